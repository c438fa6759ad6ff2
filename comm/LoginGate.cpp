#include "comm/LoginGate.h"

#include <QObject>
#include <algorithm>
#include <memory>
#include <tuple>

TLoginGate::TLoginGate(platform::Clock& clock)
    : clock_(clock), context_(std::make_unique<QObject>()), turnTimer_(clock), refilled_(clock.Now())
{
    turnTimer_.OnTimeout = [this] { Turn(); };
}

TLoginGate::~TLoginGate() { turnTimer_.Stop(); }

void TLoginGate::Log(const std::string& line) const
{
    if (OnLog) OnLog(line);
}

// ---------------------------------------------------------------- admission

TLoginGate::Admission TLoginGate::Admit(const std::string& address, const std::vector<Waiting>& waiting)
{
    const TimePoint now = clock_.Now();
    Prune(now);
    Admission result;
    if (IsBlocked(address)) return result;
    const bool known = IsKnown(address);
    AddressRecord* held = nullptr;
    if (const auto found = addresses_.find(address); found != addresses_.end() && now < found->second.HeldUntil)
        held = &found->second;
    std::size_t fromAddress = 0;
    for (const Waiting& w : waiting)
        if (w.Address == address) ++fromAddress;
    const bool addressFull = fromAddress >= kMaxLoginLinksPerAddress;
    if (!held && waiting.size() < kMaxLoginLinks && !addressFull) {
        result.Admit = true;
        return result;
    }
    // Links that may go: not answered, or denied and only waiting to
    // close; never one of an address granted before.
    const auto candidate = [this](const Waiting& w) { return (!w.Answered || w.Denied) && !IsKnown(w.Address); };
    const Waiting* victim = nullptr;
    if (!held && addressFull) {
        for (const Waiting& w : waiting)
            if (w.Address == address && (!w.Answered || w.Denied)) {
                victim = &w;
                break;
            }
    } else if (!held) {
        // The address that holds the most places gives up its oldest link.
        std::unordered_map<std::string, std::size_t> places;
        std::size_t most = 0;
        for (const Waiting& w : waiting)
            if (candidate(w)) most = std::max(most, ++places[w.Address]);
        for (const Waiting& w : waiting)
            if (candidate(w) && places[w.Address] == most) {
                victim = &w;
                break;
            }
        if (!victim && known && waiting.size() < kMaxLoginLinks + kReservedLogins) {
            result.Admit = true;
            return result;
        }
    }
    if (victim) {
        result.Admit = true;
        result.PushOut = victim->Serial;
        return result;
    }
    AddressRecord& record = addresses_[address];
    if (!record.RefusalLogged || now - record.LastRefusalLog >= std::chrono::minutes(1)) {
        record.RefusalLogged = true;
        record.LastRefusalLog = now;
        Log("Connection from " + address +
            (held ? " refused: held back after logins that timed out"
                  : " refused: too many connections waiting for authentication"));
    }
    return result;
}

void TLoginGate::PushedOut(const std::string& address, const std::string& by, bool answered)
{
    const TimePoint now = clock_.Now();
    ++pushedOut_;
    ++countPushedOut_;
    ArmCounts();
    if (!pushOutLogged_ || now - lastPushOutLog_ >= std::chrono::seconds(1)) {
        Log("Connection from " + address + " closed: pushed out by a newer connection from " + by +
            (pushedOut_ > 1 ? " (" + std::to_string(pushedOut_) + " pushed out since the last line)" : std::string()));
        pushOutLogged_ = true;
        lastPushOutLog_ = now;
        pushedOut_ = 0;
    }
    if (!answered) LoginFailed(address);
}

void TLoginGate::LoginFailed(const std::string& address)
{
    const TimePoint now = clock_.Now();
    AddressRecord& record = addresses_[address];
    record.Failures.push_back(now);
    while (!record.Failures.empty() && now - record.Failures.front() >= kDenialWindow) record.Failures.pop_front();
    if (record.Failures.size() < kLoginFailuresToHold) return;
    // 1 s at the threshold, doubling with each failure beyond it.
    const std::size_t beyond = std::min<std::size_t>(record.Failures.size() - kLoginFailuresToHold, 6);
    const auto hold = std::min<std::chrono::seconds>(std::chrono::seconds(std::int64_t{1} << beyond), kMaxHold);
    if (now >= record.HeldUntil)
        Log("Connections from " + address + " held back for " + std::to_string(hold.count()) + " s after " +
            std::to_string(record.Failures.size()) + " logins without an answer");
    record.HeldUntil = std::max(record.HeldUntil, now + hold);
}

void TLoginGate::Denied(const std::string& address)
{
    const TimePoint now = clock_.Now();
    Prune(now);
    AddressRecord& record = addresses_[address];
    record.Denials.push_back(now);
    while (!record.Denials.empty() && now - record.Denials.front() >= kDenialWindow) record.Denials.pop_front();
    if (record.Denials.size() >= kDenialsToBlock && now >= record.BlockedUntil) {
        record.BlockedUntil = now + kBlockTime;
        record.Denials.clear();
        Log("Connections from " + address + " refused for 60 s after " + std::to_string(kDenialsToBlock) +
            " denied authentications");
    }
    CountFailure(address);
}

void TLoginGate::Granted(const std::string& address)
{
    if (known_.insert(address).second) {
        knownOrder_.push_back(address);
        if (knownOrder_.size() > kMaxKnownAddresses) {
            known_.erase(knownOrder_.front());
            knownOrder_.pop_front();
        }
    }
    if (const auto found = addresses_.find(address); found != addresses_.end()) found->second.Failures.clear();
}

bool TLoginGate::IsBlocked(const std::string& address)
{
    const auto found = addresses_.find(address);
    return found != addresses_.end() && clock_.Now() < found->second.BlockedUntil;
}

void TLoginGate::Prune(TimePoint now)
{
    // Records of addresses that did nothing for a while go, so that many
    // addresses cannot make the table grow for ever.
    if (addresses_.size() < 256) return;
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        const AddressRecord& r = it->second;
        const bool recent = now < r.BlockedUntil || now < r.HeldUntil ||
                            (!r.Denials.empty() && now - r.Denials.back() < kDenialWindow) ||
                            (!r.Failures.empty() && now - r.Failures.back() < kDenialWindow) ||
                            (r.RefusalLogged && now - r.LastRefusalLog < std::chrono::minutes(1));
        it = recent ? std::next(it) : addresses_.erase(it);
    }
    // Still too many: only the addresses shut out after denials are kept.
    if (addresses_.size() < kMaxAddressRecords) return;
    for (auto it = addresses_.begin(); it != addresses_.end();)
        it = now < it->second.BlockedUntil ? std::next(it) : addresses_.erase(it);
}

std::size_t TLoginGate::RecentDenials(const std::string& address, TimePoint now) const
{
    const auto found = addresses_.find(address);
    if (found == addresses_.end()) return 0;
    if (now < found->second.BlockedUntil) return kMaxAddressRecords;
    return static_cast<std::size_t>(std::count_if(found->second.Denials.begin(), found->second.Denials.end(),
                                                  [now](TimePoint t) { return now - t < kDenialWindow; }));
}

void TLoginGate::CountFailure(const std::string& address)
{
    ++countFailed_;
    // The set of addresses is bounded like the records of addresses.
    if (countAddresses_.size() < kMaxAddressRecords) countAddresses_.insert(address);
    ArmCounts();
}

// ---------------------------------------------------------------- checks

std::uint64_t TLoginGate::Tokens(TimePoint now)
{
    if (tokens_ >= kCheckBurst) {
        refilled_ = now;
        return tokens_;
    }
    const auto steps = static_cast<std::uint64_t>((now - refilled_) / kCheckEvery);
    if (steps > 0) {
        tokens_ = std::min<std::uint64_t>(kCheckBurst, tokens_ + steps);
        refilled_ = tokens_ >= kCheckBurst ? now : refilled_ + static_cast<std::int64_t>(steps) * kCheckEvery;
    }
    return tokens_;
}

bool TLoginGate::ChecksLimited()
{
    const TimePoint now = clock_.Now();
    if (limited_ && answers_.empty() && Tokens(now) >= kCheckBurst) {
        limited_ = false;
        Log("Password checks no longer limited");
    }
    return limited_;
}

void TLoginGate::PasswordAnswer(std::uint64_t serial, const std::string& address, std::function<void(bool check)> verdict)
{
    if (!verdict) return;
    const TimePoint now = clock_.Now();
    ChecksLimited();
    if (answers_.empty() && Tokens(now) > 0) {
        --tokens_;
        ++checks_;
        verdict(true);
        return;
    }
    if (!limited_) {
        limited_ = true;
        Log("Password checks limited to one a second: too many logins at once");
    }
    // At most one answer per waiting link, so at most the login table's worth wait here.
    answers_.push_back({serial, address, now, ++order_, std::move(verdict)});
    ArmTurn();
}

bool TLoginGate::AnswerWaiting(std::uint64_t serial) const
{
    return std::any_of(answers_.begin(), answers_.end(), [serial](const WaitingAnswer& a) { return a.Serial == serial; });
}

void TLoginGate::ArmTurn()
{
    if (answers_.empty()) {
        turnTimer_.Stop();
        return;
    }
    // The next token, or the first answer that waited too long.
    const TimePoint now = clock_.Now();
    TimePoint due = tokens_ > 0 ? now : refilled_ + kCheckEvery;
    for (const WaitingAnswer& a : answers_) due = std::min(due, a.Since + kMaxAnswerWait);
    turnTimer_.Start(due > now ? due - now : TimePoint::duration(0));
}

void TLoginGate::Turn()
{
    // Answers of links that closed or logged in meanwhile leave.
    answers_.erase(std::remove_if(answers_.begin(), answers_.end(),
                                  [this](const WaitingAnswer& a) { return StillWaiting && !StillWaiting(a.Serial); }),
                   answers_.end());
    const TimePoint now = clock_.Now();
    std::vector<std::function<void(bool)>> verdicts;
    std::vector<bool> checks;
    // Those that waited too long are denied unchecked.
    for (auto it = answers_.begin(); it != answers_.end();) {
        if (now - it->Since >= kMaxAnswerWait) {
            verdicts.push_back(std::move(it->Verdict));
            checks.push_back(false);
            it = answers_.erase(it);
        } else {
            ++it;
        }
    }
    // Then one answer per token: an address granted before first, then the
    // one denied least lately, then the oldest.
    while (!answers_.empty() && Tokens(now) > 0) {
        auto best = answers_.begin();
        const auto rank = [this, now](const WaitingAnswer& a) {
            return std::make_tuple(IsKnown(a.Address) ? 0 : 1, RecentDenials(a.Address, now), a.Order);
        };
        for (auto it = answers_.begin(); it != answers_.end(); ++it)
            if (rank(*it) < rank(*best)) best = it;
        --tokens_;
        ++checks_;
        verdicts.push_back(std::move(best->Verdict));
        checks.push_back(true);
        answers_.erase(best);
    }
    ArmTurn();
    // The verdicts run last: each may call back into the gate.
    for (std::size_t i = 0; i < verdicts.size(); ++i) verdicts[i](checks[i]);
}

void TLoginGate::BodiesRefused(std::uint64_t count)
{
    countRefused_ += count;
    ArmCounts();
}

// ---------------------------------------------------------------- counts

void TLoginGate::ArmCounts()
{
    if (countsArmed_) return;
    countsArmed_ = true;
    clock_.SingleShot(kCountsInterval, context_.get(), [this] { LogCounts(); });
}

void TLoginGate::LogCounts()
{
    countsArmed_ = false;
    if (countFailed_ == 0 && countPushedOut_ == 0 && countRefused_ == 0) return;
    Log("In the last minute: " + std::to_string(countFailed_) + " failed logins from " +
        std::to_string(countAddresses_.size()) + " addresses, " + std::to_string(countPushedOut_) +
        " links pushed out, " + std::to_string(countRefused_) + " bodies refused");
    countFailed_ = 0;
    countAddresses_.clear();
    countPushedOut_ = 0;
    countRefused_ = 0;
    // Once more a minute on: a minute with nothing to count ends the lines.
    ArmCounts();
}
