#include "platform/OperatorDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <QWindow>
#include <mutex>

#include "platform/MainThread.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"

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

constexpr const char* kKeptInFront = "stationKeptInFrontOfBoxes";
constexpr const char* kFrontKeeper = "stationFrontKeeper";

// A window's outer rectangle, frame included (before the window manager has
// framed it: with the frame of the window it is compared with).
QRect Outer(const QWidget& window, const QMargins& guess)
{
    const QRect frame = window.frameGeometry();
    return frame != window.geometry() ? frame : window.geometry().marginsAdded(guess);
}

QMargins FrameMargins(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// Moves the dialog, when it covers a window kept in front of boxes, to the
// first place beside that window (below, above, right, left) where it lies
// wholly inside the area. Some window managers refuse a window that does
// not have the focus its raise over the focused one: the dialog then covers
// no part of the window it must not hide.
void ClearOfFrontWindows(QDialog& dialog)
{
    if (!dialog.isVisible() || IsKeptInFrontOfBoxes(dialog)) return;
    const QRect area = OpenArea(dialog);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &dialog || !window->isVisible() || !IsKeptInFrontOfBoxes(*window)) continue;
        const QMargins frame = FrameMargins(*window);
        const QRect kept = Outer(*window, frame);
        QRect box = Outer(dialog, frame);
        if (!box.intersects(kept)) continue;
        constexpr int kGap = 8;
        const int x = std::clamp(box.left(), area.left(), std::max(area.left(), area.right() + 1 - box.width()));
        const int y = std::clamp(box.top(), area.top(), std::max(area.top(), area.bottom() + 1 - box.height()));
        const QPoint places[] = {QPoint(x, kept.bottom() + 1 + kGap), QPoint(x, kept.top() - kGap - box.height()),
                                 QPoint(kept.right() + 1 + kGap, y), QPoint(kept.left() - kGap - box.width(), y)};
        for (const QPoint& place : places) {
            const QRect moved(place, box.size());
            if (!area.contains(moved)) continue;
            // Placed by its client area, as a window not framed yet would
            // otherwise land a title bar's height off.
            const QMargins own = FrameMargins(dialog).isNull() ? frame : FrameMargins(dialog);
            dialog.setGeometry(QRect(place + QPoint(own.left(), own.top()), dialog.size()));
            break;
        }
    }
}

// Once its dialog has shown (the window manager has stacked it), the
// windows kept in front of boxes come in front again, and the dialog moves
// clear of them.
class FrontKeeper : public QObject {
public:
    explicit FrontKeeper(QDialog& dialog) : QObject(&dialog), dialog_(&dialog) { setObjectName(kFrontKeeper); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == dialog_ && event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] {
                if (dialog_) ClearOfFrontWindows(*dialog_);
                RaiseWindowsKeptInFront();
            });
        return false;
    }

private:
    QPointer<QDialog> dialog_;
};

void KeepBehindFrontWindows(QDialog& dialog)
{
    if (dialog.findChild<QObject*>(kFrontKeeper, Qt::FindDirectChildrenOnly)) return;
    dialog.installEventFilter(new FrontKeeper(dialog));
}

}  // namespace

void KeepInFrontOfBoxes(QWidget& window) { window.setProperty(kKeptInFront, true); }

bool IsKeptInFrontOfBoxes(const QWidget& window) { return window.property(kKeptInFront).toBool(); }

void RaiseWindowsKeptInFront()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && IsKeptInFrontOfBoxes(*window)) window->raise();
}

void PlaceDialog(QDialog& dialog)
{
    // The dialog opens centred over its parent; the stay-on-top hint puts it
    // in the top layer beside the station's stay-on-top windows. Without a
    // window manager it is the newest window, created on top of the stack.
    QWidget* parent = DialogParent();
    if (parent == &dialog) parent = nullptr;
    if (dialog.parentWidget() != parent || dialog.windowFlags() != kInFront) dialog.setParent(parent, kInFront);
    DetachFromTransientParent(dialog);
    KeepBehindFrontWindows(dialog);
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
    KeepBehindFrontWindows(dialog);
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
