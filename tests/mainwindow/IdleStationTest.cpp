// An idle station costs nothing: with its tool windows hidden, no slave
// window, no packet and no action item, no timer event reaches the main
// thread; a tool window shown refreshes again, and hidden again it stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <string>

#include "alarms/Form_ActionListView.h"
#include "comm/CommStack.h"
#include "comm/CommStackPacketList.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/CommPortDataLog.h"
#include "tools/CommStackView.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_MapView.h"
#include "tools/Form_ProNetworkView.h"

using namespace std::chrono_literals;

namespace {

// Counts the timer events the application delivers, by receiver.
class TimerEvents : public QObject {
public:
    TimerEvents() { qApp->installEventFilter(this); }
    ~TimerEvents() override { qApp->removeEventFilter(this); }

    int Total() const
    {
        int total = 0;
        for (const auto& [name, count] : counts_) total += count;
        return total;
    }
    std::string Text() const
    {
        std::string text;
        for (const auto& [name, count] : counts_) text += name + " x" + std::to_string(count) + "; ";
        return text;
    }
    void Clear() { counts_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer) {
            QObject* owner = watched->parent() ? watched->parent() : watched;
            ++counts_[std::string(owner->metaObject()->className()) + "/" + watched->objectName().toStdString()];
        }
        return false;
    }

private:
    std::map<std::string, int> counts_;
};

class IdleStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        stationtest::StartStation(directory.Path().string());
        main = MainForm;
        ASSERT_TRUE(main && main->WasShown());
        // The first show's own work (layouts, the packets of the start) settles.
        ASSERT_TRUE(testsupport::WaitFor([&] { return main->CommStack->PacketList->GetCount() == 0; }, 30s));
        testsupport::ProcessEventsFor(1200ms);
    }
    void TearDown() override { DestroyApplicationForms(); }

    // The timer events over a second and a half of an idle station (after
    // the one-shot follow-ups of what was just done, such as a hidden
    // grid's delayed layout).
    std::string Idle()
    {
        testsupport::ProcessEventsFor(300ms);
        events.Clear();
        testsupport::ProcessEventsFor(1500ms);
        return events.Total() == 0 ? std::string() : events.Text();
    }

    testsupport::TestDirectory directory{"idle_station"};
    TMainForm* main = nullptr;
    TimerEvents events;
};

TEST_F(IdleStationTest, HiddenToolWindowsWakeForNothing)
{
    for (QWidget* window : std::initializer_list<QWidget*>{MapViewForm, ProNetworkView, CommStackView, ActionLogForm,
                                                           ActionListViewForm, CommPortDataLogForm})
        ASSERT_FALSE(window->isVisible()) << window->metaObject()->className();
    EXPECT_EQ(Idle(), "");
}

// Each window refreshes while shown, and stops again when hidden.
TEST_F(IdleStationTest, AShownWindowRefreshesAndStopsWhenHiddenAgain)
{
    struct Case {
        const char* name;
        QWidget* window;
        QTimer* timer;
    } cases[] = {
        {"map view", MapViewForm, &MapViewForm->Updater()},
        {"pro-network view", ProNetworkView, &ProNetworkView->LayoutUpdate},
        {"packet view", CommStackView, CommStackView->Frame()->LayoutUpdate()},
        {"value log", ActionLogForm, &ActionLogForm->LogGridUpdate},
        {"action list", ActionListViewForm, &ActionListViewForm->ActionList.UpdateTimer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int ticks = 0;
        const QMetaObject::Connection counting = QObject::connect(c.timer, &QTimer::timeout, [&ticks] { ++ticks; });
        c.window->show();
        EXPECT_TRUE(c.timer->isActive());
        EXPECT_TRUE(testsupport::WaitFor([&] { return ticks >= 1; }, 30s)) << "it refreshes while shown";
        c.window->hide();
        EXPECT_FALSE(c.timer->isActive());
        QObject::disconnect(counting);
        EXPECT_EQ(Idle(), "");
    }
}

}  // namespace
