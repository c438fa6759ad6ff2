#include "platform/Clock.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace platform {

namespace {

int ToTimerMs(Clock::Duration d)
{
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(d, Clock::Duration::zero())).count();
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
}

class SteadyTimerImpl final : public ClockTimerImpl {
public:
    void Start(Clock::Duration interval, bool repeating, std::function<void()> fire) override
    {
        if (!timer_) {
            timer_ = std::make_unique<QTimer>();
            // A coarse timer may fire 5 % late: 12 ms of a 250 ms poll
            // period, more than the frames of a poll take on the line.
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
                // Through a copy: the callback may start this timer again,
                // which replaces fire_ while it runs.
                if (const std::function<void()> fire = fire_) fire();
            });
        }
        fire_ = std::move(fire);
        timer_->setSingleShot(!repeating);
        timer_->start(ToTimerMs(interval));
    }
    void Stop() override
    {
        if (timer_) timer_->stop();
    }
    bool IsActive() const override { return timer_ && timer_->isActive(); }

private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> fire_;
};

class SteadyClockImpl final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<ClockTimerImpl> MakeTimer() override { return std::make_unique<SteadyTimerImpl>(); }
    void SingleShot(Duration delay, QObject* context, std::function<void()> fn) override
    {
        if (!fn) return;
        if (!context) context = QCoreApplication::instance();
        if (!context) return;
        QTimer::singleShot(ToTimerMs(delay), context, std::move(fn));
    }
};

Clock* installed = nullptr;

}  // namespace

Clock& SteadyClock()
{
    static SteadyClockImpl clock;
    return clock;
}

Clock& ProgramClock() { return installed ? *installed : SteadyClock(); }

ScopedClock::ScopedClock(Clock& clock) : previous_(installed) { installed = &clock; }
ScopedClock::~ScopedClock() { installed = previous_; }

Timer::Timer(Clock& clock) : clock_(clock), impl_(clock.MakeTimer()) {}
Timer::~Timer() = default;

void Timer::Start(Clock::Duration interval, bool repeating)
{
    impl_->Start(interval, repeating, [this] {
        if (OnTimeout) OnTimeout();
    });
}

void Timer::Stop() { impl_->Stop(); }
bool Timer::IsActive() const { return impl_->IsActive(); }

// ---------------------------------------------------------------- driven

class DrivenTimerImpl : public ClockTimerImpl {
public:
    explicit DrivenTimerImpl(DrivenClock& clock) : clock_(clock) {}
    ~DrivenTimerImpl() override { Stop(); }

    void Start(Clock::Duration interval, bool repeating, std::function<void()> fire) override
    {
        Stop();
        interval_ = std::max(interval, Clock::Duration::zero());
        repeating_ = repeating;
        fire_ = std::move(fire);
        Arm(clock_.Now() + interval_);
    }
    void Stop() override
    {
        if (id_ != 0) clock_.Unschedule(due_, id_);
        id_ = 0;
    }
    bool IsActive() const override { return id_ != 0; }

    // Called by the clock with this timer's entry already taken out. May
    // delete this object (a single shot does).
    virtual void Fire()
    {
        id_ = 0;
        if (repeating_) {
            // A repeating timer of no interval runs once per millisecond of
            // driven time, so that Advance always ends.
            Arm(clock_.Now() + std::max<Clock::Duration>(interval_, std::chrono::milliseconds(1)));
        }
        // Through a copy: the callback may start this timer again, which
        // replaces fire_ while it runs.
        if (const std::function<void()> fire = fire_) fire();
    }

protected:
    void Arm(Clock::TimePoint due)
    {
        due_ = due;
        id_ = clock_.Schedule(due, this);
    }

    DrivenClock& clock_;
    Clock::Duration interval_{};
    bool repeating_ = false;
    std::function<void()> fire_;
    Clock::TimePoint due_{};
    std::uint64_t id_ = 0;
};

namespace {

class DrivenSingleShot final : public DrivenTimerImpl {
public:
    DrivenSingleShot(DrivenClock& clock, QObject* context, std::function<void()> fn)
        : DrivenTimerImpl(clock), context_(context), hasContext_(context != nullptr), fn_(std::move(fn))
    {
    }
    void Arm(Clock::TimePoint due) { DrivenTimerImpl::Arm(due); }
    void Fire() override
    {
        id_ = 0;
        auto fn = std::move(fn_);
        const bool alive = !hasContext_ || !context_.isNull();
        delete this;
        if (alive && fn) fn();
    }

private:
    QPointer<QObject> context_;
    bool hasContext_;
    std::function<void()> fn_;
};

constexpr auto kDrivenEpoch = std::chrono::hours(24 * 10);

}  // namespace

DrivenClock::DrivenClock() : nowTicks_(std::chrono::duration_cast<Duration>(kDrivenEpoch).count()) {}

DrivenClock::~DrivenClock()
{
    // Pending single shots are owned by the clock's schedule; timers held by
    // objects are only forgotten (they must not outlive the clock in use).
    while (!due_.empty()) {
        auto* impl = due_.begin()->second;
        due_.erase(due_.begin());
        if (auto* shot = dynamic_cast<DrivenSingleShot*>(impl)) {
            delete shot;
        }
    }
}

Clock::TimePoint DrivenClock::Now() const { return TimePoint(Duration(nowTicks_.load())); }

std::unique_ptr<ClockTimerImpl> DrivenClock::MakeTimer() { return std::make_unique<DrivenTimerImpl>(*this); }

void DrivenClock::SingleShot(Duration delay, QObject* context, std::function<void()> fn)
{
    if (!fn) return;
    auto* shot = new DrivenSingleShot(*this, context, std::move(fn));
    shot->Arm(Now() + std::max(delay, Duration::zero()));
}

std::uint64_t DrivenClock::Schedule(TimePoint due, DrivenTimerImpl* owner)
{
    const auto id = nextId_++;
    due_.emplace(std::make_pair(due, id), owner);
    return id;
}

void DrivenClock::Unschedule(TimePoint due, std::uint64_t id) { due_.erase(std::make_pair(due, id)); }

void DrivenClock::Advance(Duration step)
{
    const TimePoint target = Now() + std::max(step, Duration::zero());
    while (!due_.empty() && due_.begin()->first.first <= target) {
        auto it = due_.begin();
        auto* impl = it->second;
        const TimePoint due = it->first.first;
        due_.erase(it);
        if (due > Now()) nowTicks_.store(due.time_since_epoch().count());
        impl->Fire();
    }
    if (target > Now()) nowTicks_.store(target.time_since_epoch().count());
}

Clock::TimePoint DrivenClock::NextDue() const
{
    return due_.empty() ? TimePoint::max() : due_.begin()->first.first;
}

std::size_t DrivenClock::ActiveTimers() const { return due_.size(); }

}  // namespace platform
