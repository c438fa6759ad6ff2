#include "platform/OperatorDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <QWindow>
#include <mutex>

#include "platform/MainThread.h"
#include "platform/Text.h"

namespace platform {
namespace {

QString Title()
{
    return QApplication::applicationName();
}

}  // namespace

namespace {

// A window that a dialog may open over: a shown window of the station, not a
// menu, tool tip or the splash of a drag.
bool CanOwnDialogs(const QWidget* window)
{
    if (!window || !window->isWindow() || !window->isVisible()) return false;
    const Qt::WindowType type = window->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// Runs a dialog made on the heap, placed by PlaceDialog; done reads its
// outcome while it still exists. A parent that goes away while the dialog
// is open takes the dialog with it, so it is deleted here only when it still
// exists (and done is not called).
template <typename Dialog, typename Done>
int Run(Dialog* dialog, Done done)
{
    QPointer<Dialog> guard(dialog);
    PlaceDialog(*dialog);
    const int result = dialog->exec();
    if (!guard) return QDialog::Rejected;
    done(*dialog);
    delete guard.data();
    return result;
}

template <typename Dialog>
int Run(Dialog* dialog)
{
    return Run(dialog, [](Dialog&) {});
}

int Message(QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton)
{
    auto* box = new QMessageBox(icon, Title(), FromBytes(text), buttons);
    if (defaultButton != QMessageBox::NoButton) box->setDefaultButton(defaultButton);
    return Run(box);
}

}  // namespace

QWidget* DialogParent()
{
    QWidget* active = QApplication::activeWindow();
    if (CanOwnDialogs(active)) return active;
    // No window has the focus (no window manager, or another program is
    // active): the modal dialog, else the main window, else any shown one.
    if (QWidget* modal = QApplication::activeModalWidget(); CanOwnDialogs(modal)) return modal;
    QWidget* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!CanOwnDialogs(window)) continue;
        if (window->inherits("QMainWindow")) return window;
        if (!shown) shown = window;
    }
    return shown;
}

namespace {

constexpr Qt::WindowFlags kInFront = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                     Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                     Qt::WindowStaysOnTopHint;

// The dialog is transient for no window of its own: the window manager then
// holds it above every window of the station (it is transient for the
// station's group), and activating a window under it (as happens when
// another dialog has just closed) does not raise that window over it.
void DetachFromTransientParent(QDialog& dialog)
{
    dialog.winId();
    if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(nullptr);
}

}  // namespace

void PlaceDialog(QDialog& dialog)
{
    // The dialog opens centred over its parent; the stay-on-top hint puts it
    // in the top layer beside the station's stay-on-top windows. Without a
    // window manager it is the newest window, created on top of the stack.
    QWidget* parent = DialogParent();
    if (parent == &dialog) parent = nullptr;
    if (dialog.parentWidget() != parent || dialog.windowFlags() != kInFront) dialog.setParent(parent, kInFront);
    DetachFromTransientParent(dialog);
    if (dialog.isVisible()) dialog.raise();
}

void KeepDialogInFront(QDialog& dialog)
{
    // Only the hints the form lacks are added, and a minimise button taken
    // away (a minimised modal window would leave the station blocked with
    // nothing on the screen to say why): a fixed-size form keeps its own
    // title bar buttons.
    const Qt::WindowFlags flags =
        (dialog.windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowMinimizeButtonHint;
    if (dialog.windowFlags() != flags) dialog.setWindowFlags(flags);
    DetachFromTransientParent(dialog);
    if (dialog.isVisible()) dialog.raise();
}

void QtOperatorDialogs::ShowError(const std::string& text)
{
    Message(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void QtOperatorDialogs::ShowInformation(const std::string& text)
{
    Message(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void QtOperatorDialogs::ShowWarning(const std::string& text)
{
    Message(QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool QtOperatorDialogs::AskYesNo(const std::string& text, bool warning)
{
    const auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (warning) return Message(QMessageBox::Warning, text, buttons, QMessageBox::No) == QMessageBox::Yes;
    return Message(QMessageBox::Question, text, buttons, QMessageBox::NoButton) == QMessageBox::Yes;
}

bool QtOperatorDialogs::InputBox(const std::string& caption, const std::string& prompt, std::string& value)
{
    auto* dialog = new QInputDialog;
    dialog->setWindowTitle(FromBytes(caption));
    dialog->setLabelText(FromBytes(prompt));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setTextEchoMode(QLineEdit::Normal);
    dialog->setTextValue(FromBytes(value));
    // As wide as its whole title: the title is often all that says what is
    // asked. The window manager draws the title in a font of its own, often
    // bold and larger than the dialog's, beside an icon and up to four
    // buttons: the room is reckoned for a font a quarter larger and bold.
    QFont titleFont = dialog->font();
    titleFont.setBold(true);
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    else if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(titleFont.pixelSize() * 5 / 4);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(dialog->windowTitle()) + 5 * 24 + 32;
    int widest = titleWidth;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        widest = std::min(widest, screen->availableGeometry().width() * 9 / 10);
    // The dialog's layout sets its size from its controls: the line edit
    // widens it.
    if (auto* edit = dialog->findChild<QLineEdit*>()) edit->setMinimumWidth(widest - 24);
    QString entered;
    const bool ok = Run(dialog, [&](QInputDialog& d) { entered = d.textValue(); }) == QDialog::Accepted;
    if (ok) value = ToBytes(entered);
    return ok;
}

namespace {

std::string RunFileDialog(QFileDialog* dialog)
{
    QString chosen;
    const bool accepted = Run(dialog, [&](QFileDialog& d) {
        const QStringList files = d.selectedFiles();
        if (!files.isEmpty()) chosen = files.front();
    }) == QDialog::Accepted;
    return accepted ? ToFileName(chosen) : std::string();
}

}  // namespace

std::string OpenFileName(const std::string& caption, const std::string& directory, const std::string& filter)
{
    auto* dialog = new QFileDialog(nullptr, FromBytes(caption), FromFileName(directory), FromBytes(filter));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog);
}

std::string SaveFileName(const std::string& caption, const std::string& directory, const std::string& filter,
                         bool confirmOverwrite)
{
    auto* dialog = new QFileDialog(nullptr, FromBytes(caption), FromFileName(directory), FromBytes(filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!confirmOverwrite) dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return RunFileDialog(dialog);
}

}  // namespace platform
