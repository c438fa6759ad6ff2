// The refresh timer of a window runs only while its owner has it switched on
// and the widget shows: a hidden window, or a hidden page of a shown one,
// does not wake the main thread; a show brings it up to date at once.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QWidget>
#include <chrono>

#include "platform/ShownTimer.h"
#include "support/Wait.h"

using namespace std::chrono_literals;

namespace {

struct Counts {
    int ticks = 0;
    int shown = 0;
    int hidden = 0;
};

void Count(platform::ShownTimer& timer, Counts& counts)
{
    QObject::connect(&timer, &QTimer::timeout, [&counts] { ++counts.ticks; });
    timer.OnShown = [&counts] { ++counts.shown; };
    timer.OnHidden = [&counts] { ++counts.hidden; };
}

TEST(ShownTimer, RunsOnlyWhileShownAndSwitchedOn)
{
    QWidget window;
    platform::ShownTimer timer(&window, 20);
    Counts counts;
    Count(timer, counts);
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.isActive()) << "hidden";
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(counts.ticks, 0);

    window.show();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(counts.shown, 1) << "a show refreshes at once";
    EXPECT_TRUE(testsupport::WaitFor([&] { return counts.ticks >= 2; }, 30s));

    window.hide();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(counts.hidden, 1);
    const int ticks = counts.ticks;
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(counts.ticks, ticks);

    // The owner's switch: off, a show starts nothing and calls nothing.
    timer.SetEnabled(false);
    window.show();
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(counts.shown, 1);
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.isActive()) << "switched on while shown";
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.isActive());
    window.hide();
    EXPECT_EQ(counts.hidden, 1) << "hidden while switched off";
}

// A page of a tab widget shows only while it is the current page, and only
// while its window shows.
TEST(ShownTimer, FollowsThePageAndItsWindow)
{
    QTabWidget window;
    auto* first = new QWidget;
    auto* second = new QWidget;
    window.addTab(first, "first");
    window.addTab(second, "second");
    platform::ShownTimer timer(second, 20);
    Counts counts;
    Count(timer, counts);

    window.show();
    EXPECT_FALSE(timer.isActive()) << "not the current page";
    window.setCurrentIndex(1);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(counts.shown, 1);
    window.hide();
    EXPECT_FALSE(timer.isActive()) << "its window hidden";
    window.show();
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(counts.shown, 2);
    window.setCurrentIndex(0);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(counts.hidden, 2);
}

}  // namespace
