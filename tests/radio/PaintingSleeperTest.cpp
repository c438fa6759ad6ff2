// The sleeper of the windows that wait on the main thread (the channel
// selector's scans, the safe-mode exchange): the window is painted once
// before the first wait, not before every one, and again after the event
// loop has run.
#include <gtest/gtest.h>

#include <QEvent>
#include <QWidget>
#include <chrono>

#include "app/ToolPort.h"
#include "support/PaintCounter.h"
#include "support/Wait.h"

using namespace std::chrono_literals;

namespace {

using testsupport::PaintCounter;

TEST(PaintingSleeper, PaintsTheWindowOnceBeforeAWaitThenSleeps)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.isVisible(); }));
    testsupport::ProcessEventsFor(20ms);
    PaintCounter counter(window);
    std::vector<unsigned> slept;
    const TToolSleeper sleep = PaintingSleeper(&window, [&](unsigned ms) { slept.push_back(ms); });

    for (int i = 0; i < 3; ++i) sleep(100);
    EXPECT_EQ(counter.Paints, 1) << "painted at once, before the first of the waits only";
    EXPECT_EQ(slept, (std::vector<unsigned>{100, 100, 100}));

    // The event loop ran (and painted what it had to): the next wait paints again.
    testsupport::ProcessEventsFor(20ms);
    counter.Paints = 0;
    sleep(500);
    EXPECT_EQ(counter.Paints, 1);

    window.hide();
    testsupport::ProcessEventsFor(20ms);
    counter.Paints = 0;
    sleep(100);
    EXPECT_EQ(counter.Paints, 0) << "a hidden window is not painted";
    EXPECT_EQ(slept.size(), 5u);
}

}  // namespace
