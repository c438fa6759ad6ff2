#pragma once
// The one clock every time rule of the station reads.
//
// A rule asks the clock for the time (`Now`) and for timers (`Timer`,
// `SingleShot`); it never reads std::chrono's clocks or makes a QTimer for a
// pause of its own. The program runs on the steady clock and Qt's timers
// (`SteadyClock`); a test installs a `DrivenClock` (`ScopedClock`) and moves
// time itself, so an hour of pauses passes in a millisecond and no test of a
// rule waits on the machine.
//
// `Now` may be read from any thread. Timers belong to the main thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QObject;

namespace platform {

class ClockTimerImpl;
class DrivenTimerImpl;

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint Now() const = 0;

    // The engine behind a `Timer` made on this clock.
    virtual std::unique_ptr<ClockTimerImpl> MakeTimer() = 0;
    // Runs fn once, `delay` from now, unless `context` is destroyed first
    // (no context: the application's life).
    virtual void SingleShot(Duration delay, QObject* context, std::function<void()> fn) = 0;
};

// What a clock does for one timer; `Timer` is the type the code holds.
class ClockTimerImpl {
public:
    virtual ~ClockTimerImpl() = default;
    virtual void Start(Clock::Duration interval, bool repeating, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// The clock installed for the program: the steady clock unless a test put
// its own in place.
Clock& ProgramClock();
// The steady clock and Qt's timers.
Clock& SteadyClock();

// Installs a clock for the life of this object (tests), the one before it
// again afterwards. Objects that took the clock keep the one they took, so
// install it before making what it should drive.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

// A timer on a clock: started once or repeating, stopped, restarted. The
// callback runs on the main thread's event loop (the steady clock) or inside
// `DrivenClock::Advance` (a test), never inside `Start`.
class Timer {
public:
    explicit Timer(Clock& clock = ProgramClock());
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // (Re)starts: the callback runs `interval` from now, then every
    // `interval` when repeating.
    void Start(Clock::Duration interval, bool repeating = false);
    void Stop();
    bool IsActive() const;
    Clock& GetClock() const { return clock_; }

    std::function<void()> OnTimeout;

private:
    Clock& clock_;
    std::unique_ptr<ClockTimerImpl> impl_;
};

// Runs fn once, `delay` from now on the program's clock, unless `context`
// is destroyed first.
inline void SingleShot(Clock::Duration delay, QObject* context, std::function<void()> fn)
{
    ProgramClock().SingleShot(delay, context, std::move(fn));
}

// A clock that stands still until the test moves it. `Advance` moves time
// forward to each due timer in turn, runs it, and ends at now + step; timers
// a callback starts run in the same call when they fall due within it.
class DrivenClock final : public Clock {
public:
    DrivenClock();
    ~DrivenClock() override;

    TimePoint Now() const override;
    std::unique_ptr<ClockTimerImpl> MakeTimer() override;
    void SingleShot(Duration delay, QObject* context, std::function<void()> fn) override;

    // Moves time by `step`, running every timer that falls due on the way,
    // in order of due time (and of starting, for the same due time).
    void Advance(Duration step);
    // Runs the timers due now (a zero-delay single shot, say).
    void RunDue() { Advance(Duration::zero()); }
    // When the next timer falls due, or TimePoint::max() with none.
    TimePoint NextDue() const;
    // Timers started and not yet run or stopped.
    std::size_t ActiveTimers() const;

private:
    friend class DrivenTimerImpl;
    std::uint64_t Schedule(TimePoint due, DrivenTimerImpl* owner);
    void Unschedule(TimePoint due, std::uint64_t id);

    std::atomic_int64_t nowTicks_;
    std::uint64_t nextId_ = 1;
    // Key: (due time, order of scheduling); value: the timer that runs.
    std::map<std::pair<TimePoint, std::uint64_t>, DrivenTimerImpl*> due_;
};

// The clock's time in whole milliseconds since its epoch (for rules that
// keep times as integers).
inline std::int64_t NowMs(const Clock& clock = ProgramClock())
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch()).count();
}

}  // namespace platform
