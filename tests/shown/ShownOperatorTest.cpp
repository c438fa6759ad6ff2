// An operator's first day on the real display, under the window manager:
// Tile Vertically with five slave windows of different heights on two ports
// leaves no window over another; the "Failed to execute" box stands above
// the e-mail console, also when the console shows again after it; the alarm
// pop-up is drawn in front when it opens; a new slave window is the active
// one every time; and two
// stations on one desktop, this test's and a second one as a process: this
// station's tool window stays in front of its own main window, not of the
// other station's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QMessageBox>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWindow>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Slave.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/OperatorDialogs.h"
#include "shown/ShownDisplay.h"
#include "support/FreePort.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/Form_ProNetworkView.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

std::string Text(const QRect& r)
{
    std::ostringstream out;
    out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return out.str();
}

using shown::XdoTool;

// The place of a window in the window manager's stacking order, -1 when absent.
long Level(const std::vector<unsigned long>& stack, unsigned long id)
{
    const auto it = std::find(stack.begin(), stack.end(), id);
    return it == stack.end() ? -1 : it - stack.begin();
}

std::string Order(const std::vector<unsigned long>& stack)
{
    std::ostringstream out;
    for (unsigned long w : stack) out << std::hex << " 0x" << w;
    return out.str();
}

class ShownOperatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stationtest::StartStation(directory.Path().string(), [](TMainForm* m) { m->setGeometry(40, 40, 1200, 900); });
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
        ASSERT_TRUE(WaitFor([this] { return main->windowHandle() && main->windowHandle()->isExposed(); }, 30s));
    }
    void TearDown() override
    {
        DestroyApplicationForms();
        testsupport::Dialogs().Clear();
    }

    // The action list's error box, opened by a program that cannot start,
    // once it shows on the screen (null if it never does).
    static QMessageBox* ShowFailedToExecuteBox()
    {
        ActionListViewForm->ActionList.ErrorBox.Add("Failed to execute '/no/such/program'");
        QMessageBox* box = nullptr;
        WaitFor([&] {
            box = ActionListViewForm->ActionList.ErrorBox.Box();
            return box && box->windowHandle() && box->windowHandle()->isExposed();
        }, 30s);
        return box && box->windowHandle() && box->windowHandle()->isExposed() ? box : nullptr;
    }

    testsupport::TestDirectory directory{"shown_operator"};
    TMainForm* main = nullptr;
};

TEST_F(ShownOperatorTest, TileVerticallyWithFiveWindowsLeavesNoneOverAnother)
{
    // Different types, so different sizes, on two ports.
    const std::uint8_t types[] = {1, 5, 4, 2, 1};
    std::vector<QWidget*> outer;
    for (int i = 0; i < 5; ++i) {
        TMDIChild* child = main->CreateSlave(types[i]);
        ASSERT_TRUE(child);
        child->SetConnectionType(static_cast<std::uint8_t>(i % 2));
        outer.push_back(TMainForm::OuterWindow(child));
    }
    testsupport::ProcessEventsFor(300ms);
    main->TileVertically();
    testsupport::ProcessEventsFor(300ms);
    std::vector<QRect> frames;
    for (QWidget* w : outer) frames.push_back(w->geometry());
    for (std::size_t a = 0; a < frames.size(); ++a)
        for (std::size_t b = a + 1; b < frames.size(); ++b)
            EXPECT_FALSE(frames[a].intersects(frames[b]))
                << "window " << a << " " << Text(frames[a]) << " and window " << b << " " << Text(frames[b]);
    // More than one row: a row lies below another.
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const QRect& r) { return r.top() > 0; }));
}

TEST_F(ShownOperatorTest, FailedToExecuteBoxStandsAboveTheEmailConsole)
{
    if (!shown::WithWindowManager()) GTEST_SKIP() << "needs the virtual display with a window manager";
    main->MenuAction("MenuItem37")->trigger();
    ASSERT_TRUE(WaitFor([] { return SendEMailForm->windowHandle() && SendEMailForm->windowHandle()->isExposed(); }, 30s));
    // Over the middle of the main window, where the box opens.
    SendEMailForm->move(main->geometry().center() - QPoint(SendEMailForm->width() / 2, SendEMailForm->height() / 2));
    testsupport::ProcessEventsFor(300ms);

    QMessageBox* box = ShowFailedToExecuteBox();
    ASSERT_TRUE(box);
    const auto boxId = static_cast<unsigned long>(box->windowHandle()->winId());
    const auto consoleId = static_cast<unsigned long>(SendEMailForm->windowHandle()->winId());
    auto above = [&] {
        const std::vector<unsigned long> stack = shown::StackingOrder(true);
        return Level(stack, boxId) > Level(stack, consoleId) && Level(stack, consoleId) >= 0;
    };
    EXPECT_TRUE(WaitFor(above, 30s)) << Order(shown::StackingOrder(true)) << "; box 0x" << std::hex << boxId
                                    << ", console 0x" << consoleId;
    // The console shows again for the next mail (it hid itself after the
    // last one): the box stays above it.
    SendEMailForm->hide();
    testsupport::ProcessEventsFor(200ms);
    SendEMailForm->show();
    testsupport::ProcessEventsFor(500ms);
    EXPECT_TRUE(WaitFor(above, 30s)) << Order(shown::StackingOrder(true));
    box->close();
}

// The alarm pop-up, application-modal, opens in front of the stay-on-top
// e-mail console and is drawn: exposed, on top of the stack, its text painted.
TEST_F(ShownOperatorTest, AlarmPopupIsDrawnInFrontWhenItOpens)
{
    if (!shown::WithWindowManager()) GTEST_SKIP() << "needs the virtual display with a window manager";
    main->MenuAction("MenuItem37")->trigger();
    ASSERT_TRUE(WaitFor([] { return SendEMailForm->windowHandle() && SendEMailForm->windowHandle()->isExposed(); }, 30s));
    int key = 0;
    ActionListViewForm->ActionList.Popups.Show(&key, 2, "Pump 3: level high");
    QMessageBox* popup = ActionListViewForm->ActionList.Popups.Box(&key);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(WaitFor([&] { return popup->windowHandle() && popup->windowHandle()->isExposed(); }, 30s));
    const auto id = static_cast<unsigned long>(popup->windowHandle()->winId());
    EXPECT_TRUE(WaitFor([&] {
        const auto stack = shown::StackingOrder(true);
        return !stack.empty() && stack.back() == id;
    }, 30s)) << Order(shown::StackingOrder(true)) << "; pop-up 0x" << std::hex << id;
    // Drawn: the screen under the pop-up is not one flat colour (waited
    // for: a busy machine may take a while to draw it).
    std::set<QRgb> colours;
    EXPECT_TRUE(WaitFor([&] {
        const QImage shot = QApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect area = popup->frameGeometry().intersected(shot.rect());
        colours.clear();
        for (int y = area.top(); y <= area.bottom(); y += 3)
            for (int x = area.left(); x <= area.right(); x += 3) colours.insert(shot.pixel(x, y));
        return colours.size() > 3u;
    })) << colours.size() << " colours";
    popup->close();
}

// An alarm pop-up is open when a later box opens, a modal one (a port that
// lost its device) and the non-modal box of the action list's errors: the
// pop-up stays in front of both, the window manager's stacking says so, and
// the screenshots show it whole.
TEST_F(ShownOperatorTest, ABoxOpenedLaterNeverHidesTheAlarmPopup)
{
    if (!shown::WithWindowManager()) GTEST_SKIP() << "needs the virtual display with a window manager";
    int key = 0;
    ActionListViewForm->ActionList.Popups.Show(&key, 2, "Pump 3: level high");
    QMessageBox* popup = ActionListViewForm->ActionList.Popups.Box(&key);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(WaitFor([&] { return popup->windowHandle() && popup->windowHandle()->isExposed(); }, 30s));
    const auto popupId = static_cast<unsigned long>(popup->windowHandle()->winId());
    // Nothing of the box lies over the pop-up: it stands below it in the
    // window manager's stacking, or beside it.
    auto popupOnTopOf = [&](unsigned long boxId, QWidget* box) {
        const std::vector<unsigned long> stack = shown::StackingOrder(true);
        if (Level(stack, boxId) < 0) return false;
        return Level(stack, popupId) > Level(stack, boxId) ||
               !box->frameGeometry().intersects(popup->frameGeometry());
    };
    const char* shotDir = std::getenv("STATION_SHOTS_DIR");
    const std::string shots = shotDir && *shotDir ? shotDir : directory.Path().string();

    // The modal box of a lost port, as the station shows it.
    bool modalChecked = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            box = QApplication::activeModalWidget();
            return box && box != popup && box->windowHandle() && box->windowHandle()->isExposed();
        }, 30s));
        if (box) {
            const auto boxId = static_cast<unsigned long>(box->windowHandle()->winId());
            EXPECT_TRUE(WaitFor([&] { return popupOnTopOf(boxId, box); }, 30s))
                << Order(shown::StackingOrder(true)) << "; pop-up 0x" << std::hex << popupId << ", box 0x" << boxId;
            testsupport::ProcessEventsFor(300ms);
            QApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shots + "/modal_box.png"));
            modalChecked = true;
            box->close();
        }
    });
    platform::QtOperatorDialogs().ShowError(
        "ComPort2 lost its device! Its slaves get no answer; the port is opened again when the device is back "
        "while slaves on it are in Auto or Time update.");
    EXPECT_TRUE(modalChecked);

    // The error box of the action list, not modal.
    QMessageBox* errors = ShowFailedToExecuteBox();
    ASSERT_TRUE(errors);
    const auto errorsId = static_cast<unsigned long>(errors->windowHandle()->winId());
    EXPECT_TRUE(WaitFor([&] { return popupOnTopOf(errorsId, errors); }, 30s))
        << Order(shown::StackingOrder(true)) << " pop-up " << Text(popup->frameGeometry()) << " "
        << Text(popup->geometry()) << " box " << Text(errors->frameGeometry()) << " " << Text(errors->geometry()) << "; pop-up 0x" << std::hex << popupId << ", box 0x" << errorsId;
    testsupport::ProcessEventsFor(300ms);
    QApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(shots + "/error_box.png"));
    std::fprintf(stderr, "screenshots in %s\n", shots.c_str());
    errors->close();
    popup->close();
}

// File, New Slave four times in a row: each new window is the active one
// and holds the keyboard focus once its dialog has closed, not the window
// made before it.
TEST_F(ShownOperatorTest, ANewSlaveWindowIsTheActiveOneEveryTime)
{
    if (!shown::WithWindowManager()) GTEST_SKIP() << "needs the virtual display with a window manager";
    QMdiArea* area = main->findChild<QMdiArea*>();
    ASSERT_TRUE(area);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("window " + std::to_string(i + 1));
        bool chosen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (chosen || !SelectSlaveTypeDialogForm->isVisible()) return;
            chosen = true;
            SelectSlaveTypeDialogForm->VX100ButtonClick();
            SelectSlaveTypeDialogForm->Button4Click();
        });
        poll.start(20);
        main->MenuAction("MenuItem15")->trigger();
        poll.stop();
        ASSERT_TRUE(chosen) << "the slave type dialog did not show";
        const QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::CreationOrder);
        ASSERT_EQ(subs.size(), i + 1);
        QMdiSubWindow* newest = subs.back();
        EXPECT_TRUE(WaitFor([&] {
            QWidget* focus = QApplication::focusWidget();
            return main->isActiveWindow() && area->activeSubWindow() == newest && focus &&
                   (focus == newest || newest->isAncestorOf(focus));
        }, 30s)) << "active " << (area->activeSubWindow() ? area->activeSubWindow()->windowTitle().toStdString() : "none")
                << ", newest " << newest->windowTitle().toStdString();
    }
}

// Two stations on one desktop: this test's, and a second one as a process.
// This station's tool window stays over its own main window; activating the
// other station's main window brings it over that tool window.
TEST_F(ShownOperatorTest, EachStationsToolWindowStaysOverItsOwnStationOnly)
{
    if (!shown::WithWindowManager()) GTEST_SKIP() << "needs the virtual display with a window manager";
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "second_station");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";
    const std::uint16_t port = testsupport::FreePort();
    testsupport::SettingsContainer().SaveToFile((program.Path / "Settings.dat").string(),
                                   testsupport::AutoStartSettings("", port, true));
    QProcess other;
    shown::StartStationProgram(other, program, "xcb");
    ASSERT_TRUE(other.waitForStarted(5000));
    // The other station's windows: those of the name that are not this one's.
    const auto ownMain = static_cast<unsigned long>(main->windowHandle()->winId());
    auto find = [&](const char* name) {
        const std::string out = XdoTool({"search", "--onlyvisible", "--name", name});
        std::istringstream ids(out);
        for (unsigned long id = 0; ids >> id;)
            if (id != ownMain) return id;
        return 0UL;
    };
    unsigned long otherMain = 0;
    ASSERT_TRUE(WaitFor([&] { return (otherMain = find("^Kestrovia PC Pro v")) != 0; }, 30s))
        << other.readAllStandardError().toStdString();

    // This station's own tool window.
    main->MenuAction("ProNetworkMenuItem")->trigger();
    ASSERT_TRUE(WaitFor([] { return ProNetworkView->windowHandle() && ProNetworkView->windowHandle()->isExposed(); }, 30s));
    const auto ownView = static_cast<unsigned long>(ProNetworkView->windowHandle()->winId());
    const auto ids = [&] {
        std::ostringstream out;
        out << Order(shown::StackingOrder(true)) << "; own main 0x" << std::hex << ownMain << ", own view 0x"
            << ownView << ", other main 0x" << otherMain;
        return out.str();
    };

    // This station in front: its view stays over its main window.
    XdoTool({"windowactivate", "--sync", QString::number(ownMain)});
    EXPECT_TRUE(WaitFor([&] {
        const auto stack = shown::StackingOrder(true);
        return Level(stack, ownView) > Level(stack, ownMain) && Level(stack, ownMain) > Level(stack, otherMain) &&
               Level(stack, otherMain) >= 0;
    }, 30s)) << ids();
    // The other station in front: its main window covers this station's view.
    XdoTool({"windowactivate", "--sync", QString::number(otherMain)});
    EXPECT_TRUE(WaitFor([&] {
        const auto stack = shown::StackingOrder(true);
        return Level(stack, otherMain) > Level(stack, ownView) && Level(stack, ownView) >= 0;
    }, 30s)) << ids();

    ::kill(static_cast<pid_t>(other.processId()), SIGTERM);
    EXPECT_TRUE(shown::EndedByItself(other));
}

}  // namespace
