#pragma once
// The operator's modal dialogs: messages, the Yes/No question and the input
// box. The program installs the Qt implementation; tests install a scripted
// fake so that an unexpected dialog fails the test instead of blocking it.
//
// Messages asked for off the main thread are posted to it; questions and the
// input box are refused off the main thread (they answer "No" / cancel).
#include <functional>
#include <memory>
#include <string>

class QDialog;
class QWidget;

namespace platform {

class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;
    virtual void ShowError(const std::string& text) = 0;
    virtual void ShowInformation(const std::string& text) = 0;
    virtual void ShowWarning(const std::string& text) = 0;
    // true for Yes. With warning set the question shows a warning icon,
    // otherwise a confirmation icon.
    virtual bool AskYesNo(const std::string& text, bool warning = false) = 0;
    // Shows an input box with a caption, a prompt and a default value; true
    // and the entered value when the operator pressed OK.
    virtual bool InputBox(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
};

// The Qt message boxes and input dialog.
class QtOperatorDialogs : public OperatorDialogs {
public:
    void ShowError(const std::string& text) override;
    void ShowInformation(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text, bool warning = false) override;
    bool InputBox(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
};

// Where every dialog of the station opens: over the active window of the
// station, else over its topmost visible window. Null when none shows.
QWidget* DialogParent();

// Makes a dialog about to open a child of DialogParent() that stays in front
// of every station window, the stay-on-top tool windows included, with or
// without a window manager. Call it before the dialog is shown.
void PlaceDialog(QDialog& dialog);

// Keeps a dialog of the station's own that has its parent for life (an
// application-wide form) in front of every station window as PlaceDialog
// does, without changing its parent. Call it before the dialog is shown.
void KeepDialogInFront(QDialog& dialog);

// Keeps a window (an alarm pop-up) in front of the station's boxes and
// dialogs: every box or dialog placed by PlaceDialog or KeepDialogInFront
// that shows later lets it come in front again once it has shown, so the
// box never hides it.
void KeepInFrontOfBoxes(QWidget& window);
bool IsKeptInFrontOfBoxes(const QWidget& window);
// Raises the shown windows that KeepInFrontOfBoxes holds.
void RaiseWindowsKeptInFront();

// The file dialogs of the station, placed by PlaceDialog. The chosen file's
// path, or empty when the operator cancelled. filter is in the form
// "Text files (*.txt)"; a save dialog asks before it overwrites a file
// unless confirmOverwrite is false.
std::string OpenFileName(const std::string& caption, const std::string& directory, const std::string& filter);
std::string SaveFileName(const std::string& caption, const std::string& directory, const std::string& filter,
                         bool confirmOverwrite = true);

// Installs the dialogs that Dialogs() hands out (ownership passes here).
void SetOperatorDialogs(std::unique_ptr<OperatorDialogs> dialogs);

// Names the dialogs Dialogs() installs on first use when nothing was
// installed: the station's application names the Qt dialogs. Without one,
// messages go to standard error and questions answer No, so code that links
// no widgets (the protocol library) still reports.
void SetDefaultOperatorDialogs(std::function<std::unique_ptr<OperatorDialogs>()> make);

// The installed dialogs, wrapped so that a call off the main thread is posted
// (messages) or refused (questions). Installs the default dialogs on first
// use if nothing was installed.
OperatorDialogs& Dialogs();

}  // namespace platform
