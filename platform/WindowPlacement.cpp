#include "platform/WindowPlacement.h"

#include "platform/OperatorDialogs.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace platform {
namespace {

constexpr const char* kScrollAreaName = "WindowScrollArea";

QMainWindow* ShownMainWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->isVisible()) return main;
    return nullptr;
}

QScreen* ScreenOf(const QWidget& window)
{
    if (QScreen* screen = window.screen()) return screen;
    return QGuiApplication::primaryScreen();
}

// The frame the window manager puts round the window: the window's own once
// it was framed, else that of the main window, else a usual title bar and
// border (none without a window manager, which the main window then shows).
QMargins FrameOf(const QWidget& window)
{
    if (QWindow* handle = window.windowHandle(); handle && window.isVisible()) {
        const QMargins own = handle->frameMargins();
        if (!own.isNull()) return own;
    }
    if (window.windowFlags() & Qt::FramelessWindowHint) return {};
    if (QMainWindow* main = ShownMainWindow(); main && main != &window && main->windowHandle())
        return main->windowHandle()->frameMargins();
    return QMargins(4, 28, 4, 8);
}

QSize Bounded(QSize size, QSize bound)
{
    return QSize(std::min(size.width(), bound.width()), std::min(size.height(), bound.height()));
}

// The smallest client size the window's contents allow.
QSize Smallest(const QWidget& window)
{
    QSize smallest = window.minimumSize();
    if (window.layout()) smallest = smallest.expandedTo(window.minimumSizeHint());
    return smallest;
}

// Moves the window's own widgets and layout into a scroll area that fills
// it, so that the window may be smaller than they need.
void ScrollContents(QWidget& window)
{
    const QSize contentSize = window.size().expandedTo(Smallest(window));
    auto* content = new QWidget;
    content->setObjectName("WindowContent");
    const QList<QWidget*> children = window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow()) continue;
        // A widget hidden on purpose stays hidden; the others show with the
        // contents (those of a window not shown yet are not shown either).
        const bool hidden =
            child->testAttribute(Qt::WA_WState_ExplicitShowHide) && child->testAttribute(Qt::WA_WState_Hidden);
        child->setParent(content);
        if (!hidden && window.isVisible()) child->show();
    }
    if (QLayout* layout = window.layout()) {
        content->setLayout(layout);  // takes the layout off the window
        // The contents keep the size they had; a layout that fixed the
        // window's size would fix theirs from widgets it counts as hidden
        // while they move.
        layout->setSizeConstraint(QLayout::SetDefaultConstraint);
        layout->invalidate();
    }
    content->setMinimumSize(contentSize);
    content->resize(contentSize);
    auto* area = new QScrollArea;
    area->setObjectName(kScrollAreaName);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    auto* frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(area);
    window.resize(contentSize);
}

bool Placeable(const QWidget& window)
{
    // The offscreen platform's nominal screen is one nobody looks at: the
    // tests that draw windows there keep the windows' own sizes.
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (offscreen || !window.isWindow()) return false;
    const Qt::WindowType type = window.windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop &&
           type != Qt::SubWindow;
}

}  // namespace

QRect OpenArea(const QWidget& window)
{
    QRect area = ScreenOf(window)->availableGeometry();
    QMainWindow* main = ShownMainWindow();
    if (!main || main == &window) return area;
    const QWidget* menu = main->menuWidget();
    if (!menu || !menu->isVisible()) return area;
    const int below = menu->mapToGlobal(QPoint(0, menu->height())).y();
    // A main window moved low down on the screen would leave too little
    // room under its menus: windows may then cover it as any others.
    if (below > area.top() && below < area.center().y()) area.setTop(below);
    return area;
}

namespace {

void Fit(QWidget& window)
{
    QRect area = OpenArea(window);
    // At a fractional scale the window manager's frame, whole device pixels,
    // comes out up to a pixel larger in the station's units than reckoned
    // here: a pixel to spare on each side keeps the whole frame on the screen.
    const qreal scale = ScreenOf(window)->devicePixelRatio();
    if (scale != std::floor(scale)) area.adjust(1, 1, -1, -1);
    const QMargins frame = FrameOf(window);
    const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    if (window.width() > room.width() || window.height() > room.height()) {
        const bool isMain = qobject_cast<QMainWindow*>(&window) != nullptr;
        const QSize smallest = Smallest(window);
        if (!isMain && !ScrolledContents(window) && (smallest.width() > room.width() || smallest.height() > room.height()))
            ScrollContents(window);
        window.resize(Bounded(window.size(), room).expandedTo(isMain ? smallest : QSize()));
    }
    // A top-level window's position is that of its frame's top left corner.
    const QSize outer = window.size().grownBy(frame);
    QPoint at = window.pos();
    if (!window.testAttribute(Qt::WA_Moved)) {
        // Centred over the window it belongs to.
        const QWidget* over = window.parentWidget() ? window.parentWidget()->window() : ShownMainWindow();
        if (over == &window) over = nullptr;
        const QPoint centre = over && over->isVisible() ? over->frameGeometry().center() : area.center();
        at = centre - QPoint(outer.width() / 2, outer.height() / 2);
    }
    // The frame inside the area; a window that is wider or taller than the
    // area (the main window, whose menus and tool bars could not give) keeps
    // its top left corner in it.
    const QPoint place(std::max(area.left(), std::min(at.x(), area.right() + 1 - outer.width())),
                       std::max(area.top(), std::min(at.y(), area.bottom() + 1 - outer.height())));
    // Placed by its client area: a window that is not framed yet would
    // otherwise land a title bar's height off at a fractional scale.
    const QRect client(place + QPoint(frame.left(), frame.top()), window.size());
    if (client != window.geometry() || !window.testAttribute(Qt::WA_Moved)) window.setGeometry(client);
}

}  // namespace

void FitToScreen(QWidget& window)
{
    if (!Placeable(window)) return;
    Fit(window);
}

void KeepModalInSight(QWidget& window)
{
    if (!window.isWindow() || !window.isMinimized() || !window.isVisible()) return;
    if (!window.isModal() && &window != QApplication::activeModalWidget()) return;
    // After the window manager has finished minimising it.
    QTimer::singleShot(0, &window, [w = &window] {
        if (!w->isVisible() || !w->isMinimized()) return;
        w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
        w->show();
        w->raise();
        w->activateWindow();
    });
}

void SetFormSize(QWidget& window, QSize size)
{
    auto* area = qobject_cast<QScrollArea*>(ScrolledContents(window));
    if (!area || !area->widget()) {
        window.setFixedSize(size);
        return;
    }
    area->widget()->setMinimumSize(size);
    area->widget()->resize(size);
    window.resize(size);
    if (window.isVisible()) FitToScreen(window);
}

QWidget* ScrolledContents(const QWidget& window)
{
    return window.findChild<QScrollArea*>(kScrollAreaName, Qt::FindDirectChildrenOnly);
}

namespace {

// Makes its tool window transient for the owner whenever the tool window
// gets a native window or shows (a change of flags makes a new one).
class TransientKeeper : public QObject {
public:
    TransientKeeper(QWidget& tool, QWidget& owner) : QObject(&tool), tool_(&tool), owner_(&owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == tool_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)) {
            Apply();
            // Once more after the show has run to its end; the boxes and
            // dialogs that stand come in front of it again.
            if (event->type() == QEvent::Show)
                QTimer::singleShot(0, this, [this] {
                    Apply();
                    RaiseDialogs();
                });
        }
        return false;
    }

private:
    void Apply()
    {
        if (!tool_ || !owner_ || tool_ == owner_) return;
        QWindow* handle = tool_->windowHandle();
        if (!handle) return;
        owner_->winId();
        QWindow* ownerHandle = owner_->window()->windowHandle();
        if (ownerHandle && handle->transientParent() != ownerHandle) handle->setTransientParent(ownerHandle);
    }

    void RaiseDialogs()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window != tool_ && window->isVisible() && window->inherits("QDialog")) window->raise();
        // The alarm pop-ups last: in front of the boxes too.
        RaiseWindowsKeptInFront();
    }

    QPointer<QWidget> tool_;
    QPointer<QWidget> owner_;
};

}  // namespace

void OwnByWindow(QWidget& tool, QWidget& owner)
{
    // A plain window is told to the window manager as owned only when it is
    // a tool window.
    Qt::WindowFlags flags = tool.windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (tool.windowType() == Qt::Window) flags = (flags & ~Qt::WindowType_Mask) | Qt::Tool;
    if (flags != tool.windowFlags()) {
        const bool shown = tool.isVisible();
        tool.setWindowFlags(flags);
        if (shown) tool.show();
    }
    tool.installEventFilter(new TransientKeeper(tool, owner));
    if (tool.windowHandle()) tool.windowHandle()->setTransientParent(owner.window()->windowHandle());
}

}  // namespace platform
