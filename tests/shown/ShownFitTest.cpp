// Every window the operator can open from the main window's menus and from a
// slave window's pop-up menu, shown on small screens (1024x768, 1280x800)
// and at a 1.5 scale under a window manager: each must open inside the screen, clear of
// the main menu, a modal one on top of every other window and without a
// minimise button, and show every text of its labels, buttons, columns and
// title whole.
//
// The screen size and the scale are fixed when the process starts, so the
// check runs this test program again for each of them (on a virtual display
// of that size); the run that does the work is the one that finds
// STATION_SHOWN_FIT set.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "alarms/Form_ActionEditor.h"
#include "alarms/Form_ActionListView.h"
#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Form_VisualDelay.h"
#include "app/Slave.h"
#include "app/ToolPort.h"
#include "components/Xmlnode.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/OperatorDialogs.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"
#include "shown/ShownDisplay.h"
#include "sim/SimSlave.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_ChannelSelector.h"
#include "tools/Form_MapView.h"
#include "tools/Form_UnitConversion.h"
#include "tools/Form_VarixRouteList.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

extern char** environ;

namespace {

bool FitRun() { return std::getenv("STATION_SHOWN_FIT") != nullptr; }

std::string Text(const QRect& r)
{
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

std::string Bytes(const QString& text) { return platform::ToBytes(text); }

bool OnScreen(QWidget* window)
{
    if (!window || !window->isVisible()) return false;
    QWindow* handle = window->windowHandle();
    return handle && handle->isExposed();
}

// A window the station opens, not a menu, tool tip or the like.
bool IsWindowOfTheStation(const QWidget* w)
{
    if (!w || !w->isWindow() || !w->isVisible()) return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

QString Plain(QString text)
{
    // A single & marks a mnemonic and is not drawn; && draws one.
    text.replace("&&", QString(QChar(1)));
    text.remove('&');
    text.replace(QChar(1), '&');
    return text;
}

int WidestLine(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split('\n')) widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// The texts of the window's controls that are cut: each as "kind 'text'
// needs N, has M".
std::vector<std::string> ElidedTexts(QWidget* window)
{
    std::vector<std::string> cut;
    const auto report = [&](const char* kind, const QWidget* w, const QString& text, int needs, int has) {
        if (needs <= has) return;
        std::ostringstream out;
        out << kind << " " << w->objectName().toStdString() << " '" << Bytes(text) << "' needs " << needs << " px, has "
            << has;
        cut.push_back(out.str());
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || w->width() <= 0) continue;
        const QFontMetrics metrics = w->fontMetrics();
        QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)) || !label->pixmap().isNull())
                continue;
            int indent = label->indent();
            if (indent < 0) indent = label->frameWidth() > 0 ? metrics.horizontalAdvance('x') / 2 : 0;
            report("label", label, text, WidestLine(metrics, Plain(text)),
                   label->contentsRect().width() - 2 * label->margin() - indent);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            if (box->text().isEmpty()) continue;
            const int indicator =
                style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
            report("check box", box, box->text(), indicator + WidestLine(metrics, Plain(box->text())), box->width());
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (radio->text().isEmpty()) continue;
            const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                                  style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w);
            report("radio button", radio, radio->text(), indicator + WidestLine(metrics, Plain(radio->text())),
                   radio->width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty()) continue;
            if (auto* tool = qobject_cast<QToolButton*>(button); tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            report("button", button, button->text(), WidestLine(metrics, Plain(button->text())) + icon + 4,
                   button->width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().isEmpty()) continue;
            report("group box", group, group->title(), WidestLine(metrics, Plain(group->title())) + 8, group->width());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->isTabVisible(i))
                    report("tab", tabs, tabs->tabText(i), metrics.horizontalAdvance(Plain(tabs->tabText(i))) + 8,
                           tabs->tabRect(i).width());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            QAbstractItemModel* model = view->model();
            if (!model) continue;
            QHeaderView* header = nullptr;
            if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
            if (auto* tree = qobject_cast<QTreeView*>(view)) header = tree->isHeaderHidden() ? nullptr : tree->header();
            const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int c = 0; c < model->columnCount(); ++c) {
                if (header && !header->isHidden() && !header->isSectionHidden(c)) {
                    const QString title = model->headerData(c, Qt::Horizontal).toString();
                    if (!title.isEmpty())
                        report("column title", view, title, header->fontMetrics().horizontalAdvance(title) + 2 * margin,
                               header->sectionSize(c));
                }
                for (int r = 0; r < std::min(model->rowCount(), 40); ++r) {
                    const QModelIndex index = model->index(r, c);
                    const QString text = index.data(Qt::DisplayRole).toString();
                    if (text.isEmpty()) continue;
                    const QRect cell = view->visualRect(index);
                    if (cell.width() <= 0) continue;
                    QFontMetrics cellMetrics = view->fontMetrics();
                    if (const QVariant font = index.data(Qt::FontRole); font.isValid())
                        cellMetrics = QFontMetrics(font.value<QFont>());
                    const int icon = index.data(Qt::DecorationRole).isNull() ? 0 : view->iconSize().width() + 4;
                    report("cell", view, text, cellMetrics.horizontalAdvance(text) + icon + 6, cell.width());
                }
            }
        }
    }
    return cut;
}

// The window's frame as the window manager reports it to its native window.
QRect FrameOf(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameGeometry() : window->frameGeometry();
}

// The window's title is cut when, in the bold title font, it is wider than
// the title bar less room for three buttons.
std::string CutTitle(QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint) return {};
    QFont font = QApplication::font();
    font.setBold(true);
    const int needs = QFontMetrics(font).horizontalAdvance(window->windowTitle()) + 3 * 22 + 16;
    const int has = FrameOf(window).width();
    if (needs <= has) return {};
    std::ostringstream out;
    out << "title '" << Bytes(window->windowTitle()) << "' needs " << needs << " px, has " << has;
    return out.str();
}

std::string ShotName(const std::string& name)
{
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const char* screen = std::getenv("STATION_SHOWN_SCREEN");
    std::string tag = std::string(screen ? screen : "screen") + "_x" + (scale ? scale : "1");
    for (char& c : tag)
        if (c == '.') c = '_';
    return tag + "_" + name + ".png";
}

// The whole screen of the display into the shot directory (STATION_SHOWN_SHOTS,
// else the artefact directory).
void SaveShot(const std::string& name)
{
    const char* dir = std::getenv("STATION_SHOWN_SHOTS");
    const std::string folder = dir && *dir ? dir : testsupport::ArtefactDirectory();
    std::filesystem::create_directories(folder);
    QApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(folder + "/" + ShotName(name)));
}

// The window's name in the report: its object name, else its title.
std::string NameOf(const QWidget* window)
{
    std::string name = Bytes(window->objectName().isEmpty() ? window->windowTitle() : window->objectName());
    if (name.empty()) name = window->metaObject()->className();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Checks each window of the station that shows: every one once per step,
// and a modal one is then closed again (its own loop runs the step on).
class WindowChecker {
public:
    explicit WindowChecker(TMainForm* main) : Main_(main)
    {
        // A timer does not fire again while its own handler runs: the others
        // take the modal windows that open inside a check.
        for (QTimer& timer : Timers_) {
            QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
            timer.start(25);
        }
    }

    // A new step: the windows it opens are checked under this name.
    void Begin(const std::string& step) { Step_ = step; Checked_.clear(); }
    // prepare runs on the window that which() returns before that window is
    // checked (an empty one: nothing more); close, when given, closes a modal
    // one after its check instead of a plain reject.
    void Prepare(const std::function<QWidget*()>& which, std::function<void(QWidget*)> prepare,
                 std::function<void(QWidget*)> close = {})
    {
        std::erase_if(Prepares_, [&](const Hooks& h) { return h.which() == which(); });
        if (prepare || close) Prepares_.push_back({which, std::move(prepare), std::move(close)});
    }
    // Waits until every shown window has been checked, then closes those the
    // step opened.
    void End()
    {
        EXPECT_TRUE(WaitFor([this] { return Unchecked() == nullptr && !Busy_; }, 30s))
            << Step_ << ": a window was never checked";
        for (const QPointer<QWidget>& w : Opened_)
            if (w && w->isVisible() && w != Main_) w->close();
        Opened_.clear();
        testsupport::ProcessEventsFor(50ms);
    }
    int Count() const { return Count_; }

    // Checks one window (also usable for a part of the main window).
    void Check(QWidget* window, const std::string& name, bool modal)
    {
        SCOPED_TRACE(Step_ + " / " + name);
        ++Count_;
        // A window that closes by itself (the delay bar of a port's opening)
        // may be gone before a busy display maps it.
        const QPointer<QWidget> alive(window);
        ASSERT_TRUE(WaitFor([&] { return !alive || !alive->isVisible() || OnScreen(alive->window()); }, 30s))
            << "never showed";
        if (!alive || !alive->isVisible()) return;
        const bool managed = shown::WithWindowManager() && window->isWindow();
        // The window manager frames it shortly after it maps.
        if (managed)
            WaitFor([&] { return !alive || !alive->isVisible() || !window->windowHandle()->frameMargins().isNull(); }, 30s);
        testsupport::ProcessEventsFor(150ms);
        // The frame as the window manager reports it, round the whole window.
        WaitFor([&] { return !alive || !alive->isVisible() || FrameOf(window).contains(window->geometry()); }, 30s);
        // A window that closed by itself meanwhile (the delay bar of a port's
        // opening) has nothing left to check.
        if (!alive || !window->isVisible()) return;
        if (window->isWindow()) {
            const QRect frame = FrameOf(window);
            // At a fractional scale the window manager's frame, whole device
            // pixels, comes out a pixel off in the station's units: the frame
            // must still be inside the screen, the menu may be touched.
            const int slack = window->devicePixelRatio() == static_cast<int>(window->devicePixelRatio()) ? 0 : 1;
            const QRect area = window->screen()->availableGeometry();
            std::printf("  %-40s %s in %s\n", (Step_ + " / " + name).c_str(), Text(frame).c_str(), Text(area).c_str());
            EXPECT_TRUE(area.contains(frame)) << "frame " << Text(frame) << " not inside the screen " << Text(area);
            if (window != Main_) {
                const QWidget* menu = Main_->menuBar();
                const QRect menuRect(menu->mapToGlobal(QPoint(0, 0)), menu->size());
                EXPECT_FALSE(frame.adjusted(slack, slack, -slack, -slack).intersects(menuRect))
                    << "frame " << Text(frame) << " over the main menu " << Text(menuRect);
            }
            const std::string title = CutTitle(window);
            EXPECT_TRUE(title.empty()) << title;
            if (modal && managed) {
                // On top of every window, and so again after the window
                // manager minimised it.
                const auto id = static_cast<unsigned long>(window->winId());
                const auto onTop = [&] {
                    if (!window->isVisible()) return true;  // it closed by itself
                    const std::vector<unsigned long> stack = shown::StackingOrder(true);
                    return !window->isMinimized() && !stack.empty() && stack.back() == id;
                };
                EXPECT_TRUE(WaitFor(onTop, 30s)) << "a modal window under another one";
                char command[96];
                std::snprintf(command, sizeof command, "xdotool windowminimize 0x%lx >/dev/null 2>&1", id);
                if (std::system(command) == 0) {
                    testsupport::ProcessEventsFor(300ms);
                    EXPECT_TRUE(WaitFor(onTop, 30s)) << "a modal window minimised out of sight";
                    testsupport::ProcessEventsFor(100ms);
                }
            }
        }
        // Contents put in a scroll area to fit the screen still show.
        if (auto* scrolled = qobject_cast<QScrollArea*>(platform::ScrolledContents(*window))) {
            const QWidget* contents = scrolled->widget();
            EXPECT_TRUE(contents->width() >= window->width() / 2 && contents->height() >= window->height() / 2)
                << "its scrolled contents are " << Text(contents->geometry());
        }
        for (const std::string& cut : ElidedTexts(window)) ADD_FAILURE() << cut;
        SaveShot(Step_ + "_" + name);
    }

private:
    QWidget* Unchecked() const
    {
        // The innermost modal window first: it must close before the others.
        QWidget* modal = QApplication::activeModalWidget();
        if (IsWindowOfTheStation(modal) && !Checked_.count(modal)) return modal;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != Main_ && IsWindowOfTheStation(w) && !Checked_.count(w) && !w->isModal()) return w;
        return nullptr;
    }

    void Tick()
    {
        QWidget* window = Unchecked();
        // While a window is being checked only a modal one that it opened
        // (in a loop of its own) is taken in turn.
        if (!window || (Busy_ && window != QApplication::activeModalWidget())) return;
        const bool outer = !Busy_;
        Busy_ = true;
        Checked_.insert(window);
        QPointer<QWidget> guard(window);
        const bool modal = window->isModal() || window == QApplication::activeModalWidget();
        std::function<void(QWidget*)> close;
        for (const Hooks& hooks : Prepares_) {
            if (hooks.which() != window) continue;
            WaitFor([&] { return !guard || OnScreen(guard); });
            if (guard && hooks.prepare) hooks.prepare(window);
            close = hooks.close;
            break;
        }
        if (guard) Check(window, NameOf(window), modal);
        if (guard && close) {
            close(window);
        } else if (guard && modal && window != VisualDelay) {  // the delay bar closes by itself
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        } else if (guard) {
            Opened_.push_back(guard);
        }
        if (outer) Busy_ = false;
    }

    TMainForm* Main_;
    QTimer Timers_[3];
    std::string Step_;
    std::set<QWidget*> Checked_;
    std::vector<QPointer<QWidget>> Opened_;
    struct Hooks {
        std::function<QWidget*()> which;
        std::function<void(QWidget*)> prepare, close;
    };
    std::vector<Hooks> Prepares_;
    bool Busy_ = false;
    int Count_ = 0;
};

QWidget* SlaveTypeDialog() { return SelectSlaveTypeDialogForm; }
QWidget* ActionEditor() { return ActionEditorForm; }

class ShownFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!FitRun()) GTEST_SKIP() << "run by EveryWindowFitsSmallAndScaledScreens";
        if (!shown::WithWindowManager()) GTEST_SKIP() << "no virtual display with a window manager";
        // The real dialogs: they must show as the operator sees them.
        platform::SetOperatorDialogs(std::make_unique<platform::QtOperatorDialogs>());
        stationtest::StartStationOnLine(directory.Path().string(), sim.DevicePath());
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
        ASSERT_TRUE(WaitFor([this] { return OnScreen(main); }, 30s));
        checker = std::make_unique<WindowChecker>(main);
    }
    void TearDown() override
    {
        checker.reset();
        if (MainForm)
            for (TMDIChild* child : main->SlaveWindows()) child->CloseSilently = true;
        DestroyApplicationForms();
    }

    void Step(const std::string& name, const std::function<void()>& act)
    {
        checker->Begin(name);
        act();
        checker->End();
    }
    void Trigger(const char* item) { main->MenuAction(item)->trigger(); }
    QMdiArea* Area() const { return main->findChild<QMdiArea*>(); }

    testsupport::TestDirectory directory{"shownfit"};
    sim::SimSlave sim;
    TMainForm* main = nullptr;
    std::unique_ptr<WindowChecker> checker;
};

TEST_F(ShownFitTest, EveryWindowOpensOnTheScreenInReachAndWhole)
{
    Step("main_window", [&] { checker->Check(main, "MainForm", false); });
    Step("open_port", [&] { ASSERT_TRUE(stationtest::OpenComPort1(main)); });

    // New Slave, twice: the window made last is the active one.
    const std::pair<const char*, std::function<void()>> types[] = {
        {"new_varix", [] { SelectSlaveTypeDialogForm->VX100ButtonClick(); }},
        {"new_nubra", [] { SelectSlaveTypeDialogForm->NB100ButtonClick(); }},
    };
    for (const auto& [name, choose] : types) {
        checker->Prepare(SlaveTypeDialog, {}, [choose = choose](QWidget*) {
            choose();
            SelectSlaveTypeDialogForm->Button4Click();
        });
        Step(name, [&] { Trigger("MenuItem15"); });
        const QList<QMdiSubWindow*> subs = Area()->subWindowList(QMdiArea::CreationOrder);
        ASSERT_FALSE(subs.isEmpty());
        EXPECT_EQ(Area()->activeSubWindow(), subs.back()) << name << ": the new window is not the active one";
    }
    checker->Prepare(SlaveTypeDialog, {});

    struct MenuStep {
        const char* name;
        const char* item;
    };
    const MenuStep menus[] = {
        {"close_all_slaves", "MenuItem13"},   {"load_workspace", "MenuItem16"},
        {"save_workspace", "MenuItem17"},     {"port_setup", "MenuItem213"},
        {"pro_network_view", "ProNetworkMenuItem"}, {"master_address", "MenuItem23"},
        {"settings", "MenuItem300"},          {"action_log", "MenuItem31"},
        {"route_list", "MenuItem33"},         {"channel_selector", "MenuItem34"},
        {"email_console", "MenuItem37"},      {"data_tracker", "ShowDataTrackerMenuItem"},
        {"commport_data_log", "ShowCommPortDataLogMenuItem"}, {"commstack_view", "ShowCommStackViewMenuItem"},
        {"program_id", "ChangeProgramIdMenuItem"},
        {"about", "HelpAboutMenuItem"},
    };
    // The channel selector scans once, quickly, so that its times show.
    checker->Prepare([] { return static_cast<QWidget*>(ChannelSelector); }, [](QWidget*) {
        WaitFor([] { return !ChannelSelector->Model.StartupCheckPending; });
        ChannelSelector->Model.Sleep = [](unsigned ms) { ToolSleep(ms / 10); };
        ChannelSelector->FastScanAllButtonClick();
    });
    for (const MenuStep& m : menus) Step(m.name, [&] { Trigger(m.item); });

    // The map view and its picture dialog.
    Step("map_view", [&] {
        Trigger("MenuItem35");
        ASSERT_TRUE(WaitFor([] { return OnScreen(MapViewForm); }, 30s));
        MapViewForm->findChild<QPushButton*>("LoadBackgroundImageButton")->click();
    });

    // A workspace saved on a larger screen, loaded while the window shows:
    // the window takes the saved place and size and must still fit this one.
    struct LoadedStep {
        const char* name;
        const char* item;
        QWidget* (*which)();
        void (*read)(TXMLNode*);
    };
    const LoadedStep loaded[] = {
        {"map_view_loaded", "MenuItem35", [] { return static_cast<QWidget*>(MapViewForm); },
         [](TXMLNode* node) { MapViewForm->ReadXML(node); }},
        {"action_log_loaded", "MenuItem31", [] { return static_cast<QWidget*>(ActionLogForm); },
         [](TXMLNode* node) { ActionLogForm->ReadXML(node); }},
        {"route_list_loaded", "MenuItem33", [] { return static_cast<QWidget*>(RouteListEditor); },
         [](TXMLNode* node) { RouteListEditor->ReadXML(node, true); }},
    };
    for (const LoadedStep& l : loaded) {
        checker->Prepare(l.which, [read = l.read](QWidget*) {
            TXMLNode node;
            for (const auto& [key, value] : {std::pair{"TOP", "700"}, std::pair{"LEFT", "900"},
                                             std::pair{"WIDTH", "1900"}, std::pair{"HEIGHT", "1150"},
                                             std::pair{"VISIBLE", "1"}})
                node.AddAttribute(key, value);
            read(&node);
            testsupport::ProcessEventsFor(200ms);
        });
        Step(l.name, [&] { Trigger(l.item); });
        checker->Prepare(l.which, {});
    }

    // The action list and its editor, narrow and wide (an e-mail action).
    Step("action_list", [&] { Trigger("MenuItem36"); });
    checker->Prepare(ActionEditor, {});
    Step("action_editor", [&] {
        Trigger("MenuItem36");
        ASSERT_TRUE(WaitFor([] { return OnScreen(ActionListViewForm); }, 30s));
        ActionListViewForm->findChild<QToolButton*>("CreateButton")->click();
    });
    checker->Prepare(ActionEditor, [](QWidget* w) {
        auto* editor = static_cast<TActionEditorForm*>(w);
        auto* types = editor->findChild<QComboBox*>("ActionTypeSelect");
        for (int i = 0; i < types->count() && editor->Logic.Data.ActionType != 5; ++i) {
            types->setCurrentIndex(i);
            emit types->activated(i);
        }
        testsupport::ProcessEventsFor(100ms);
    });
    Step("action_editor_email", [&] {
        Trigger("MenuItem36");
        ASSERT_TRUE(WaitFor([] { return OnScreen(ActionListViewForm); }, 30s));
        ActionListViewForm->findChild<QToolButton*>("CreateButton")->click();
    });
    checker->Prepare(ActionEditor, {});

    // A slave window's pop-up menu, on the first slave window.
    QMdiSubWindow* firstSub = Area()->subWindowList(QMdiArea::CreationOrder).front();
    auto* first = static_cast<TMDIChild*>(firstSub->widget());
    Area()->setActiveSubWindow(firstSub);
    const MenuStep popup[] = {
        {"slave_name", "NameMenuItem"},
        {"slave_address", "AddressMenuItem"},
        {"safe_mode_settings", "SafeModeSettingsMenuItem"},
        {"update_time", "UpdateTimeMenuItem"},
        {"time_update", "TimeUpdateMenuItem"},
        {"auto_update", "AutoUpdateMenuItem"},
        {"manual_update", "ManualUpdateMenuItem"},
        {"slave_version", "ShowSlaveVersionMenuItem"},
        {"slave_close", "CloseMenuItem"},
    };
    for (const MenuStep& m : popup) Step(m.name, [&] { first->PopupMenuItem(m.item)->trigger(); });
    first->SetUpdateMode(TSlavePoller::ModeManual);

    Step("unit_conversion", [&] {
        first->PopupMenuItem("UnitConversionMenuItem")->trigger();
        ASSERT_TRUE(WaitFor([] { return OnScreen(UnitConversion); }, 30s));
        EXPECT_EQ(Bytes(UnitConversion->PageControl()->tabText(0)), first->Caption())
            << "the page names another slave";
    });

    // The slave window itself in each layout.
    const MenuStep layouts[] = {
        {"layout_input_only", "LayoutTypeInputMenuItem"},
        {"layout_output_only", "LayoutTypeOutputMenuItem"},
        {"layout_normal", "LayoutTypeNormalMenuItem"},
    };
    for (const MenuStep& m : layouts)
        Step(m.name, [&] {
            first->PopupMenuItem(m.item)->trigger();
            testsupport::ProcessEventsFor(100ms);
            checker->Check(first, "slave_window", false);
        });

    // Four slave windows tiled: each stays in reach through the area's
    // scroll bars.
    checker->Prepare(SlaveTypeDialog, {}, [](QWidget*) {
        SelectSlaveTypeDialogForm->VX100ButtonClick();
        SelectSlaveTypeDialogForm->Button4Click();
    });
    Step("third_slave", [&] { Trigger("MenuItem15"); });
    Step("fourth_slave", [&] { Trigger("MenuItem15"); });
    Step("tiled", [&] {
        Trigger("WindowTileItem");
        testsupport::ProcessEventsFor(300ms);
        QMdiArea* area = Area();
        const QRect view = area->viewport()->rect();
        const QScrollBar* across = area->horizontalScrollBar();
        const QScrollBar* down = area->verticalScrollBar();
        for (QMdiSubWindow* sub : area->subWindowList()) {
            const QRect g = sub->geometry();
            const int reachRight = view.right() + (across->isVisible() ? across->maximum() - across->value() : 0);
            const int reachBottom = view.bottom() + (down->isVisible() ? down->maximum() - down->value() : 0);
            EXPECT_LE(g.right(), reachRight) << Bytes(sub->windowTitle()) << " at " << Text(g) << " beyond reach";
            EXPECT_LE(g.bottom(), reachBottom) << Bytes(sub->windowTitle()) << " at " << Text(g) << " beyond reach";
        }
        SaveShot("tiled");
    });
    std::printf("%d windows checked\n", checker->Count());
}

// The check itself: the program runs again for each screen, and the windows
// of each run must fit.
TEST(ShownFit, EveryWindowFitsSmallAndScaledScreens)
{
    if (FitRun()) GTEST_SKIP() << "the run of one screen";
    if (!shown::WithWindowManager()) GTEST_SKIP() << "no virtual display with a window manager";
    struct Screen {
        const char* size;
        const char* scale;
    };
    for (const Screen& screen :
         {Screen{"1024x768", "1"}, Screen{"1024x768", "1.5"}, Screen{"1280x800", "1"}, Screen{"1280x800", "1.5"}}) {
        SCOPED_TRACE(std::string(screen.size) + " at scale " + screen.scale);
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("STATION_SHOWN_FIT=", 0) != 0 && entry.rfind("STATION_SHOWN_SCREEN=", 0) != 0 &&
                entry.rfind("QT_SCALE_FACTOR=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("STATION_SHOWN_FIT=1");
        env.push_back(std::string("STATION_SHOWN_SCREEN=") + screen.size);
        env.push_back(std::string("QT_SCALE_FACTOR=") + screen.scale);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string filter = "--gtest_filter=ShownFitTest.*";
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t child = -1;
        ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the windows do not all fit (the run's output above names them); status " << status;
    }
}

}  // namespace
