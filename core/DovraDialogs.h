#pragma once
// Operator dialogs and control functions of the DovraBase utility namespace.
//
// The message, question and input dialogs go through platform::Dialogs(), so
// the program shows Qt dialogs, tests answer them from a script, and a dialog
// asked for off the main thread is posted (messages) or refused (questions).
//
// Ownership of controls: a form or frame "owns" the named objects found below
// it in the object tree. The walk passes through Qt's own container widgets
// (group boxes, plain widgets, scroll areas, tab pages...) and through
// unnamed objects, so controls laid out inside a group box still belong to
// the form. It does not pass into a window or into an object of one of the
// station's own classes (a frame, a component): such an object is itself an
// owned component, and it owns the named objects below it in turn. Names
// are QObject::objectName(); Qt's internal names ("qt_...") count as unnamed.
#include <QPoint>
#include <QRect>
#include <string>

class QObject;

namespace DovraBase {

// Modal message with one OK button. Never throws.
void ShowErrorMessage(const std::string& text);
void ShowInformationMessage(const std::string& text);
void ShowWarningMessage(const std::string& text);

// Modal Yes/No question; warning asks for the warning look instead of the
// confirmation look. True only when the operator chose Yes; false on No,
// on closing the dialog, and when the dialog failed.
bool ShowYesNoQuestion(const std::string& text, bool warning);

// Input box with the given caption, the prompt "Input" and value as the
// edited text. True on OK (value then holds the entry); on Cancel or failure
// value is unchanged.
bool ShowInputQuery(const std::string& caption, std::string& value);
// The same with a prompt of the caller's.
bool ShowInputQuery(const std::string& caption, const std::string& prompt, std::string& value);

// Finds an owned component by name. A name containing "*" searches for the
// first component whose name contains the name without its first "*";
// otherwise the name must match exactly. With recursive true, components that
// own at least two components are searched first (exactly, below the first
// level). Case-sensitive; null when nothing matches.
QObject* FindComponentByName(const QObject* owner, const std::string& name, bool recursive);

// Enable or disable the owned controls (widgets) whose names match pattern:
// "*" matches all; "*X*" names containing X; "X*" or "*X" names that begin
// or end with X; anything else the exact name (only the first match at each
// level, as for "*X*"). Components owning at least two components are
// handled first with the pattern stripped of its stars (so below the first
// level it matches exactly, unless it is "*"). Objects that are not widgets
// (menu actions, for example) keep their state.
void EnableControls(const QObject* owner, const std::string& pattern);
void DisableControls(const QObject* owner, const std::string& pattern);

// Sets left, top, right and bottom to 0 and returns the rectangle.
QRect& ClearRect(QRect& rect);

// True when left <= x <= right and top <= y <= bottom: all four edges belong
// to the rectangle.
bool PointInRect(const QRect& rect, const QPoint& point);

}  // namespace DovraBase
