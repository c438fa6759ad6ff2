// The station's windows as they really show: on a virtual X display with a
// window manager when one is installed (else offscreen), every window that
// the main window's menus open is shown on its own for two seconds, its
// geometry must hold and the process must stay near idle; and every kind of
// operator dialog opened while the stay-on-top windows show must come up on
// top of them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Slave.h"
#include "app/ToolPort.h"
#include "components/ValueBar.h"
#include "app/about.h"
#include "app/Form_Settings.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/OperatorDialogs.h"
#include "shown/ShownDisplay.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "tools/CommPortDataLog.h"
#include "tools/CommStackView.h"
#include "tools/DataTracker.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_ChannelSelector.h"
#include "tools/Form_VarixRouteList.h"
#include "tools/Form_MapView.h"
#include "tools/Form_ProNetworkView.h"

using namespace std::chrono_literals;
using testsupport::Dialogs;
using testsupport::WaitFor;

namespace {

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A window that shows and is drawn on the display.
bool OnScreen(QWidget* window)
{
    if (!window || !window->isVisible()) return false;
    QWindow* handle = window->window()->windowHandle();
    return handle && handle->isExposed();
}

std::string Text(const QRect& r)
{
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

// The whole screen of the virtual display (the window drawn by itself
// offscreen) into the artefact directory.
void SavePicture(QWidget* window, const std::string& name)
{
    const std::string file = testsupport::ArtefactDirectory() + "/shown_" + name + ".png";
    if (shown::OnVirtualDisplay()) {
        QApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file));
    } else if (window) {
        window->window()->grab().save(QString::fromStdString(file));
    }
}

struct Watched {
    bool shown = false;
    QRect settled, frameSettled, after, frameAfter;
    double cpu = 0, wall = 0;
};

// Waits until the window is on the screen, lets it settle, then watches it
// for two seconds: its geometry then and after, and the CPU time the whole
// process used meanwhile.
Watched Watch(QWidget* window, const std::string& name)
{
    Watched w;
    w.shown = WaitFor([&] { return OnScreen(window); }, 30s);
    if (!w.shown) return w;
    testsupport::ProcessEventsFor(400ms);
    w.settled = window->geometry();
    w.frameSettled = window->frameGeometry();
    QElapsedTimer clock;
    clock.start();
    const double cpu = ProcessCpuSeconds();
    // A plain event loop, which sleeps while nothing happens, so that the CPU
    // time is the station's own and not that of a polling wait.
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    w.cpu = ProcessCpuSeconds() - cpu;
    w.wall = static_cast<double>(clock.elapsed()) / 1000.0;
    w.after = window->geometry();
    w.frameAfter = window->frameGeometry();
    SavePicture(window, name);
    return w;
}

// Runs open (which blocks in the modal window's own loop) and watches the
// window that find returns once it shows; close then ends it.
Watched WatchModal(const std::string& name, const std::function<QWidget*()>& find,
                   const std::function<void()>& open, const std::function<void(QWidget*)>& close)
{
    Watched result;
    bool done = false;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) return;
        QWidget* window = find();
        if (window && window->isVisible()) {
            done = true;
            poll.stop();
            result = Watch(window, name);
            close(window);
        } else if (clock.elapsed() > 30000) {
            done = true;
            poll.stop();
            ADD_FAILURE() << name << " never came up";
        }
    });
    poll.start(10);
    open();
    EXPECT_TRUE(done) << name << " closed before it was watched";
    return result;
}

// The shown top-level dialog of that class, or null.
template <typename Dialog>
QDialog* VisibleDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<Dialog*>(w); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

class ShownWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dialogs().Clear();
        stationtest::StartStationOnLine(directory.Path().string(), sim.DevicePath(),
                                        [](TMainForm* m) { m->setGeometry(40, 40, 1024, 768); });
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
        ASSERT_TRUE(stationtest::OpenComPort1(main));
        ASSERT_TRUE(WaitFor([this] { return OnScreen(main); }, 30s));
    }
    void TearDown() override
    {
        DestroyApplicationForms();
        Dialogs().Clear();
    }

    void Trigger(const char* item) { main->MenuAction(item)->trigger(); }

    testsupport::TestDirectory directory{"shown"};
    sim::SimSlave sim;
    TMainForm* main = nullptr;
};

// A window watched for two seconds keeps its place and size, and the station
// uses at most a tenth of one processor meanwhile (about 1 % when idle).
void ExpectSteadyAndIdle(const std::string& name, const Watched& w)
{
    SCOPED_TRACE(name);
    std::printf("%-20s %s, then %s; %.3f s of CPU time in %.3f s\n", name.c_str(), Text(w.settled).c_str(),
                Text(w.after).c_str(), w.cpu, w.wall);
    ASSERT_TRUE(w.shown) << "never showed";
    EXPECT_GT(w.settled.width(), 0);
    EXPECT_GT(w.settled.height(), 0);
    EXPECT_EQ(Text(w.after), Text(w.settled)) << "the window's place and size";
    EXPECT_EQ(Text(w.frameAfter), Text(w.frameSettled)) << "its frame";
    EXPECT_LT(w.cpu, 0.10 * w.wall) << w.cpu << " s of CPU time in " << w.wall << " s";
}

TEST_F(ShownWindowsTest, EveryWindowOfTheMenusHoldsItsGeometryAndStaysIdle)
{
    struct Plain {
        const char* name;
        const char* item;
        std::function<QWidget*()> window;
    };
    const Plain plain[] = {
        {"pro_network_view", "ProNetworkMenuItem", [] { return static_cast<QWidget*>(ProNetworkView); }},
        {"action_log", "MenuItem31", [] { return static_cast<QWidget*>(ActionLogForm); }},
        {"route_list", "MenuItem33", [] { return static_cast<QWidget*>(RouteListEditor); }},
        {"map_view", "MenuItem35", [] { return static_cast<QWidget*>(MapViewForm); }},
        {"action_list", "MenuItem36", [] { return static_cast<QWidget*>(ActionListViewForm); }},
        {"email_console", "MenuItem37", [] { return static_cast<QWidget*>(SendEMailForm); }},
        {"data_tracker", "ShowDataTrackerMenuItem", [] { return static_cast<QWidget*>(DataTracker); }},
        {"commport_data_log", "ShowCommPortDataLogMenuItem", [] { return static_cast<QWidget*>(CommPortDataLogForm); }},
        {"commstack_view", "ShowCommStackViewMenuItem", [] { return static_cast<QWidget*>(CommStackView); }},
    };
    for (const Plain& p : plain) {
        Trigger(p.item);
        QWidget* window = p.window();
        ExpectSteadyAndIdle(p.name, Watch(window, p.name));
        window->close();
    }

    struct Modal {
        const char* name;
        const char* item;
        std::function<QWidget*()> window;
        std::function<void(QWidget*)> close;
    };
    const auto reject = [](QWidget* w) { static_cast<QDialog*>(w)->reject(); };
    const Modal modal[] = {
        {"settings", "MenuItem300", [] { return static_cast<QWidget*>(SettingsForm); }, reject},
        {"channel_selector", "MenuItem34", [] { return static_cast<QWidget*>(ChannelSelector); }, reject},
        {"about", "HelpAboutMenuItem", [] { return static_cast<QWidget*>(AboutBox); }, reject},
        {"select_slave_type", "MenuItem15", [] { return static_cast<QWidget*>(SelectSlaveTypeDialogForm); },
         [](QWidget*) {
             SelectSlaveTypeDialogForm->VX100ButtonClick();
             SelectSlaveTypeDialogForm->Button4Click();
         }},
    };
    for (const Modal& m : modal) {
        // The channel selector's start-up check asks whether to check the channel.
        if (std::string(m.item) == "MenuItem34") Dialogs().QueueAnswer(false);
        ExpectSteadyAndIdle(m.name, WatchModal(m.name, m.window, [&] { Trigger(m.item); }, m.close));
    }

    // The slave window that the last dialog created, in its sub-window.
    const QList<QMdiSubWindow*> subs = main->findChild<QMdiArea*>()->subWindowList();
    ASSERT_EQ(subs.size(), 1);
    ExpectSteadyAndIdle("slave_window", Watch(subs.front(), "slave_window"));
}

// Each kind of operator dialog, opened while the stay-on-top Pro Network View
// and Map View show over the main window, comes up as the topmost window.
TEST_F(ShownWindowsTest, DialogsOpenOverTheStayOnTopWindows)
{
    Trigger("ProNetworkMenuItem");
    ASSERT_TRUE(WaitFor([] { return OnScreen(ProNetworkView); }, 30s));
    Trigger("MenuItem35");
    ASSERT_TRUE(WaitFor([] { return OnScreen(MapViewForm); }, 30s));
    // The map covers the middle of the main window, where a dialog opens.
    MapViewForm->move(main->geometry().center() - QPoint(MapViewForm->width() / 2, MapViewForm->height() / 2));
    testsupport::ProcessEventsFor(300ms);

    struct Kind {
        const char* name;
        std::function<void()> open;
        std::function<QDialog*()> find;
    };
    const Kind kinds[] = {
        {"message_box", [] { platform::QtOperatorDialogs().ShowError("Bitmap image is not valid"); },
         &VisibleDialog<QMessageBox>},
        {"question", [] { platform::QtOperatorDialogs().AskYesNo("Are you sure you want to close all slaves?"); },
         &VisibleDialog<QMessageBox>},
        {"input_box",
         [] {
             std::string value = "127.0.0.1";
             platform::QtOperatorDialogs().InputBox("Remote Address Input", "", value);
         },
         &VisibleDialog<QInputDialog>},
        {"file_dialog", [] { platform::OpenFileName("", "", "Bitmap Image (*.bmp)"); },
         &VisibleDialog<QFileDialog>},
        {"select_slave_type", [this] { Trigger("MenuItem15"); }, &VisibleDialog<TSelectSlaveTypeDialogForm>},
        {"about", [this] { Trigger("HelpAboutMenuItem"); }, &VisibleDialog<TAboutBox>},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        bool checked = false;
        std::vector<unsigned long> stack;
        unsigned long id = 0;
        std::string parentName;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* dialog = kind.find();
            if (checked || !dialog) return;
            checked = true;
            poll.stop();
            EXPECT_TRUE(WaitFor([&] { return OnScreen(dialog); }, 30s));
            EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
            if (shown::OnVirtualDisplay()) {
                id = static_cast<unsigned long>(dialog->winId());
                // The window manager stacks a window shortly after it maps.
                WaitFor([&] {
                    stack = shown::StackingOrder(shown::WithWindowManager());
                    return !stack.empty() && stack.back() == id;
                }, 3s);
                SavePicture(dialog, std::string("over_map_") + kind.name);
            }
            parentName = dialog->parentWidget() ? dialog->parentWidget()->objectName().toStdString() : "none";
            dialog->reject();
        });
        poll.start(10);
        kind.open();
        ASSERT_TRUE(checked) << "no dialog came up";
        if (shown::OnVirtualDisplay()) {
            ASSERT_FALSE(stack.empty());
            std::ostringstream order;
            for (unsigned long w : stack) order << std::hex << " 0x" << w;
            EXPECT_EQ(stack.back(), id) << "stack from the bottom:" << order.str() << "; map 0x" << std::hex
                                        << MapViewForm->winId() << ", pro network view 0x"
                                        << ProNetworkView->winId() << "; parent " << parentName;
        }
    }
}

// Through a channel scan the main thread waits between its modem commands;
// the progress bar must still move on the screen. At every wait the screen
// (the X server's picture, not the widget's own) shows the bar as long as
// its value says.
TEST_F(ShownWindowsTest, ChannelSelectorBarMovesOnTheScreenThroughAScan)
{
    if (!shown::OnVirtualDisplay()) GTEST_SKIP() << "no virtual display: nothing but the widget to look at";
    sim.SetModemFrequency("869.4375");
    sim.SetRssi(85);
    Dialogs().QueueAnswer(false);  // check the channel now?
    struct Sample {
        int expected, shown;
    };
    std::vector<Sample> samples;
    bool scanned = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TChannelSelector* selector = ChannelSelector;
        if (scanned || !selector || !OnScreen(selector) || selector->Model.StartupCheckPending) return;
        scanned = true;
        poll.stop();
        testsupport::ProcessEventsFor(300ms);
        TValueBar* bar = selector->ProgressValueBar();
        selector->Model.Sleep = PaintingSleeper(selector, [&](unsigned ms) {
            // The bar's top rows on the screen: its length is the run of
            // pixels that are not the white background.
            const QPoint at = bar->mapToGlobal(QPoint(0, 0));
            const QImage screen =
                QApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), bar->width(), bar->height()).toImage();
            int shown = 0;
            for (int x = 1; x < screen.width() - 1; ++x)
                if (screen.pixelColor(x, 2) != QColor(Qt::white)) shown = x + 1;
            samples.push_back({bar->Value() * bar->width() / bar->Max(), shown});
            if (samples.size() == 12) SavePicture(selector, "channel_selector_scanning");
            ToolSleep(ms / 5);
        });
        selector->FastScanAllButtonClick();
        SavePicture(selector, "channel_selector_scanned");
        selector->reject();
    });
    poll.start(10);
    Trigger("MenuItem34");
    ASSERT_TRUE(scanned);
    ASSERT_FALSE(samples.empty());
    std::set<int> lengths;
    for (const Sample& sample : samples) {
        EXPECT_NEAR(sample.shown, sample.expected, 3) << "the screen lags the bar";
        lengths.insert(sample.shown);
    }
    std::ostringstream seen;
    for (const Sample& sample : samples) seen << " " << sample.shown;
    EXPECT_GE(lengths.size(), 2u) << "the bar moved on the screen through the scan:" << seen.str();
}

}  // namespace
