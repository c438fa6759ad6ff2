#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/Wait.h"

using namespace platform;
using namespace std::chrono_literals;

TEST(DrivenClock, RunsTimersInOrderOfDueTimeAtTheirOwnTime)
{
    DrivenClock clock;
    const auto start = clock.Now();
    std::vector<std::pair<std::string, Clock::Duration>> fired;
    Timer a(clock), b(clock), c(clock);
    a.OnTimeout = [&] { fired.emplace_back("a", clock.Now() - start); };
    b.OnTimeout = [&] { fired.emplace_back("b", clock.Now() - start); };
    c.OnTimeout = [&] { fired.emplace_back("c", clock.Now() - start); };
    a.Start(30s);
    b.Start(10s, true);
    c.Start(10s);  // same due time as b: started later, runs after it
    clock.Advance(25s);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(std::string("b"), Clock::Duration(10s)));
    EXPECT_EQ(fired[1], std::make_pair(std::string("c"), Clock::Duration(10s)));
    EXPECT_EQ(fired[2], std::make_pair(std::string("b"), Clock::Duration(20s)));
    EXPECT_EQ(clock.Now() - start, 25s);
    EXPECT_TRUE(a.IsActive());
    EXPECT_FALSE(c.IsActive());
    b.Stop();
    clock.Advance(1h);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3].first, "a");
    EXPECT_EQ(fired[3].second, 30s);
}

TEST(DrivenClock, RestartMovesTheDueTimeAndACallbackMayStartAndStopTimers)
{
    DrivenClock clock;
    Timer t(clock), other(clock);
    int runs = 0, otherRuns = 0;
    t.OnTimeout = [&] {
        ++runs;
        if (runs < 5) t.Start(1s);  // a pause that restarts itself
    };
    other.OnTimeout = [&] { ++otherRuns; };
    t.Start(1s);
    other.Start(2500ms);
    clock.Advance(2s);
    EXPECT_EQ(runs, 2);
    other.Start(10s);  // restarted before it fell due
    clock.Advance(10s);
    EXPECT_EQ(runs, 5);
    EXPECT_EQ(otherRuns, 1);
    EXPECT_EQ(clock.ActiveTimers(), 0u);
}

TEST(DrivenClock, SingleShotIsDroppedWithItsContextAndAZeroRepeatEnds)
{
    DrivenClock clock;
    auto context = std::make_unique<QObject>();
    int kept = 0, dropped = 0;
    clock.SingleShot(5s, nullptr, [&] { ++kept; });
    clock.SingleShot(5s, context.get(), [&] { ++dropped; });
    context.reset();
    Timer spin(clock);
    int spins = 0;
    spin.OnTimeout = [&] { ++spins; };
    spin.Start(0s, true);
    clock.Advance(10ms);
    EXPECT_GE(spins, 10);
    spin.Stop();
    clock.Advance(5s);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(clock.NextDue(), Clock::TimePoint::max());
}

TEST(DrivenClock, ATimerDestroyedBeforeItIsDueNeverRuns)
{
    DrivenClock clock;
    int runs = 0;
    {
        Timer t(clock);
        t.OnTimeout = [&] { ++runs; };
        t.Start(1s);
    }
    clock.Advance(2s);
    EXPECT_EQ(runs, 0);
}

TEST(ScopedClock, InstallsTheTestsClockAndPutsTheProgramsBack)
{
    EXPECT_EQ(&ProgramClock(), &SteadyClock());
    {
        DrivenClock clock;
        ScopedClock use(clock);
        EXPECT_EQ(&ProgramClock(), &clock);
        const auto before = NowMs();
        clock.Advance(90min);
        EXPECT_EQ(NowMs() - before, 90 * 60 * 1000);
    }
    EXPECT_EQ(&ProgramClock(), &SteadyClock());
}

TEST(SteadyClock, TimersRunFromTheEventLoop)
{
    Timer t(SteadyClock());
    bool ran = false;
    t.OnTimeout = [&] { ran = true; };
    t.Start(0ms);
    EXPECT_FALSE(ran);  // never inside Start
    EXPECT_TRUE(testsupport::WaitFor([&] { return ran; }, std::chrono::seconds(30)));
}
