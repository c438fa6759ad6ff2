#include "comm/NetDialer.h"

#include <algorithm>

TNetDialer::TNetDialer(platform::Clock& clock) : clock_(clock), timer_(clock)
{
    timer_.OnTimeout = [this] { Due(); };
}

TNetDialer::~TNetDialer() { timer_.Stop(); }

void TNetDialer::Log(const std::string& line) const
{
    if (OnLog) OnLog(line);
}

const TNetDialer::Record* TNetDialer::Find(const std::string& address) const
{
    const auto found = records_.find(address);
    return found == records_.end() ? nullptr : &found->second;
}

TNetDialer::Record* TNetDialer::RecordOf(const std::string& address)
{
    if (const auto found = records_.find(address); found != records_.end()) return &found->second;
    const TimePoint now = clock_.Now();
    if (records_.size() >= kMaxRecords) {
        // Records that want nothing and whose pause has long run out go.
        for (auto it = records_.begin(); it != records_.end();) {
            const Record& r = it->second;
            const bool idle = (r.Now == State::Idle || r.Now == State::Linked) && !r.Wanted && !r.Learnt &&
                              now - r.LastUsed >= 2 * MaxPause;
            it = idle ? records_.erase(it) : std::next(it);
        }
        if (records_.size() >= kMaxRecords) return nullptr;
    }
    Record& record = records_[address];
    record.LastUsed = now;
    return &record;
}

void TNetDialer::SetState(const std::string& address, Record& record, State state)
{
    if (record.Now == state) return;
    record.Now = state;
    if (OnStateChanged) OnStateChanged(address);
}

void TNetDialer::Attempted(Record& record, TimePoint now)
{
    if (record.Pause < FirstPause) record.Pause = FirstPause;
    record.NotBefore = now + record.Pause;
    record.Pause = std::min(record.Pause * 2, MaxPause);
    record.LastUsed = now;
}

void TNetDialer::OperatorDialled(const std::string& address)
{
    Record* record = RecordOf(address);
    if (!record) return;
    if (record->Learnt) --learntWaiting_;
    record->Learnt = false;
    record->Pause = std::chrono::milliseconds(0);
    record->ByOperator = true;
    const TimePoint now = clock_.Now();
    Attempted(*record, now);
    lastDial_ = now;
    dialled_ = true;
    SetState(address, *record, State::Dialling);
    Arm();
}

void TNetDialer::Connected(const std::string& address, const std::string& port)
{
    Record* record = RecordOf(address);
    if (!record || record->Now == State::Denied) return;
    if (!port.empty()) record->Port = port;
    if (record->ByOperator) record->Wanted = true;
}

void TNetDialer::Granted(const std::string& address, const std::string& port)
{
    Record* record = RecordOf(address);
    if (!record) return;
    if (!port.empty()) record->Port = port;
    record->Wanted = true;
    if (record->Learnt) --learntWaiting_;
    record->Learnt = false;
    SetState(address, *record, State::Linked);
    Arm();
}

void TNetDialer::GrantSettled(const std::string& address)
{
    if (const auto found = records_.find(address); found != records_.end() && found->second.Now == State::Linked)
        found->second.Pause = std::chrono::milliseconds(0);
}

void TNetDialer::Denied(const std::string& address)
{
    Record* record = RecordOf(address);
    if (!record) return;
    record->Wanted = false;
    if (record->Learnt) --learntWaiting_;
    record->Learnt = false;
    SetState(address, *record, State::Denied);
    Arm();
}

void TNetDialer::Ended(const std::string& address, bool wasUp)
{
    const auto found = records_.find(address);
    if (found == records_.end()) return;
    Record& record = found->second;
    if (record.Now == State::Denied || record.Now == State::Idle) return;
    // Another link of this station to the address may still be on its way
    // (Dialling) or granted (Linked): its own end follows.
    if (record.Now == State::Waiting) return;
    if (!record.Wanted) {
        SetState(address, record, State::Idle);
        Arm();
        return;
    }
    const TimePoint now = clock_.Now();
    record.NotBefore = std::max(record.NotBefore, now + (wasUp ? FirstPause : std::chrono::milliseconds(0)));
    const auto due = std::max(record.NotBefore, dialled_ ? lastDial_ + kDialSpacing : now);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(due - now, TimePoint::duration(0)));
    if (wasUp)
        Log("Link to " + address + " lost: linking again in " + std::to_string(wait.count() / 1000.0).substr(0, 4) +
            " s");
    SetState(address, record, State::Waiting);
    Arm();
}

void TNetDialer::Cancel(const std::string& address)
{
    const auto found = records_.find(address);
    if (found == records_.end()) return;
    Record& record = found->second;
    if (record.Learnt) --learntWaiting_;
    record.Learnt = record.Wanted = record.ByOperator = false;
    SetState(address, record, State::Idle);
    Arm();
}

void TNetDialer::CancelAll()
{
    // The pauses are kept.
    std::vector<std::string> addresses;
    for (const auto& entry : records_) addresses.push_back(entry.first);
    for (const std::string& address : addresses) Cancel(address);
    learntWaiting_ = 0;
    timer_.Stop();
}

std::size_t TNetDialer::QueueLearnt(const std::vector<std::string>& addresses,
                                    const std::function<bool(const std::string&)>& hasLink)
{
    std::size_t taken = 0;
    for (const std::string& address : addresses) {
        if (learntWaiting_ >= kMaxLearntAddresses) break;
        if (address.empty() || (hasLink && hasLink(address))) continue;
        // An address already waiting keeps its place; one named again keeps its pause.
        Record* record = RecordOf(address);
        if (!record || record->Learnt || record->Now != State::Idle) continue;
        record->Learnt = true;
        record->ByOperator = false;
        record->LastUsed = clock_.Now();
        ++learntWaiting_;
        ++taken;
        SetState(address, *record, State::Waiting);
    }
    if (taken > 0) Arm();
    return taken;
}

TNetDialer::State TNetDialer::StateOf(const std::string& address) const
{
    const Record* record = Find(address);
    return record ? record->Now : State::Idle;
}

bool TNetDialer::IsKept(const std::string& address) const
{
    const Record* record = Find(address);
    return record && record->Wanted;
}

bool TNetDialer::IsRelinking(const std::string& address) const
{
    const Record* record = Find(address);
    return record && record->Wanted && (record->Now == State::Waiting || record->Now == State::Dialling);
}

platform::Clock::TimePoint TNetDialer::NextAttempt(const std::string& address) const
{
    const Record* record = Find(address);
    if (!record || record->Now != State::Waiting) return TimePoint::max();
    return std::max(record->NotBefore, dialled_ ? lastDial_ + kDialSpacing : record->NotBefore);
}

std::vector<std::string> TNetDialer::ShownAddresses() const
{
    std::vector<std::string> addresses;
    for (const auto& [address, record] : records_) {
        if (record.Now == State::Denied || (record.Wanted && record.Now != State::Linked)) addresses.push_back(address);
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

std::string TNetDialer::Describe(const std::string& address) const
{
    const Record* record = Find(address);
    if (!record) return {};
    switch (record->Now) {
    case State::Denied: return "Authentication denied by " + address + "!";
    case State::Waiting: {
        if (!record->Wanted) return {};
        const auto wait = std::chrono::ceil<std::chrono::seconds>(
            std::max(NextAttempt(address) - clock_.Now(), TimePoint::duration(0)));
        return "Linking again to " + address + " in " + std::to_string(wait.count()) + " s";
    }
    case State::Dialling: return record->Wanted ? "Linking again to " + address + "..." : std::string();
    default: return {};
    }
}

void TNetDialer::Arm()
{
    bool any = false;
    TimePoint due{};
    for (const auto& [address, record] : records_) {
        if (record.Now != State::Waiting) continue;
        if (!any || record.NotBefore < due) due = record.NotBefore;
        any = true;
    }
    if (!any) {
        timer_.Stop();
        return;
    }
    if (dialled_) due = std::max(due, lastDial_ + kDialSpacing);
    const TimePoint now = clock_.Now();
    timer_.Start(due > now ? due - now : TimePoint::duration(0));
}

void TNetDialer::Due()
{
    const TimePoint now = clock_.Now();
    if (dialled_ && now < lastDial_ + kDialSpacing) {
        Arm();
        return;
    }
    // The waiting address whose pause ran out first.
    std::string chosen;
    Record* record = nullptr;
    for (auto& [address, r] : records_) {
        if (r.Now != State::Waiting || r.NotBefore > now) continue;
        if (HasLiveLink && HasLiveLink(address)) {
            // A link to it is up anyway (the peer linked to this station):
            // a learnt address wants nothing more; a kept one looks again
            // after its pause, for that link may go.
            if (r.Learnt) {
                --learntWaiting_;
                r.Learnt = false;
            }
            if (!r.Wanted) {
                SetState(address, r, State::Idle);
                continue;
            }
            r.NotBefore = now + std::max(r.Pause, FirstPause);
            continue;
        }
        if (record && r.NotBefore >= record->NotBefore) continue;
        chosen = address;
        record = &r;
    }
    if (record) {
        const bool relink = record->Wanted;
        const bool learnt = record->Learnt && !relink;
        if (record->Learnt) --learntWaiting_;
        record->Learnt = false;
        record->ByOperator = false;
        Attempted(*record, now);
        lastDial_ = now;
        dialled_ = true;
        ++attempts_;
        SetState(chosen, *record, State::Dialling);
        if (Dial) Dial(chosen, record->Port, relink, learnt);
    }
    Arm();
}
