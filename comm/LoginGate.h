#pragma once
// Who may log in to this station, and when a password is checked: the gate
// of the connections the server accepts before their peer has given the
// administrator password. It knows addresses and link serials, never
// sockets: the port manager (TNetPort) asks it at every accepted connection
// and at every password answer, and does what it decides.
//
// Admission. At most kMaxLoginLinks links wait at once and
// kMaxLoginLinksPerAddress from one address. A newcomer beyond either bound
// makes room instead of being refused: the oldest waiting link of its own
// address (over the per-address bound), or of the address that holds the
// most waiting links (table full), is pushed out. A link whose peer answered
// the password request is never pushed out before its verdict (one whose
// denial went out only waits to close, and may go); when only such links
// wait, the newcomer is refused. An address this station granted before is never pushed out
// and finds kReservedLogins places beyond a full table.
//
// An address whose waiting links end unanswered kLoginFailuresToHold times
// within kDenialWindow is held (its connections refused) for a time that
// doubles with each further failure (up to kMaxHold); an address denied
// kDenialsToBlock times within kDenialWindow is shut out for kBlockTime.
//
// Checks. Password answers take tokens from one station-wide bucket of
// kCheckBurst tokens that refills by one every kCheckEvery: never more than
// kChecksPerHour checks in any hour. Answers that find the bucket empty
// wait for their turn: an address granted before goes first, then the
// address denied least lately, then the oldest answer. An answer waits at
// most kMaxAnswerWait: then it is denied unchecked (its link gets a verdict
// all the same).
//
// While anything happens, the network log gets one line of counts a minute.
// Time is read from the clock given at construction.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Clock.h"

class QObject;

class TLoginGate {
public:
    // A link waiting for its login, as the port manager lists them (oldest first).
    struct Waiting {
        std::uint64_t Serial = 0;
        std::string Address;
        bool Answered = false;  // its peer answered the password request
        bool Denied = false;    // and was denied: it only waits to close
    };
    struct Admission {
        bool Admit = false;
        // The waiting link to close first (0: none).
        std::uint64_t PushOut = 0;
    };

    explicit TLoginGate(platform::Clock& clock = platform::ProgramClock());
    ~TLoginGate();
    TLoginGate(const TLoginGate&) = delete;
    TLoginGate& operator=(const TLoginGate&) = delete;

    // Whether the link of that serial still waits for its verdict (listed,
    // open, in its login); answers of others leave the queue unchecked.
    std::function<bool(std::uint64_t serial)> StillWaiting;
    std::function<void(const std::string& line)> OnLog;

    Admission Admit(const std::string& address, const std::vector<Waiting>& waiting);
    // A link that was pushed out (Admit's PushOut), for the counts and the log.
    void PushedOut(const std::string& address, const std::string& by, bool answered);
    // A waiting link ended without its peer answering.
    void LoginFailed(const std::string& address);
    // The station denied the address's password (checked or not).
    void Denied(const std::string& address);
    // The station granted it: the address goes first from now on.
    void Granted(const std::string& address);
    bool IsBlocked(const std::string& address);
    bool IsKnown(const std::string& address) const { return known_.count(address) > 0; }

    // The peer of the link answered the password request: verdict(true)
    // checks the password, verdict(false) denies it unchecked; at once or
    // in its turn, exactly once while the link waits.
    void PasswordAnswer(std::uint64_t serial, const std::string& address, std::function<void(bool check)> verdict);
    // Whether an answer of that link waits for its turn.
    bool AnswerWaiting(std::uint64_t serial) const;
    // Whether answers wait for tokens now.
    bool ChecksLimited();
    std::uint64_t Checks() const { return checks_; }
    // A received body was refused (too large, too deep), frames dropped.
    void BodiesRefused(std::uint64_t count);

    static constexpr std::size_t kMaxLoginLinks = 16;
    static constexpr std::size_t kMaxLoginLinksPerAddress = 4;
    static constexpr std::size_t kReservedLogins = 4;
    static constexpr std::size_t kDenialsToBlock = 5;
    static constexpr std::chrono::seconds kDenialWindow{60};
    static constexpr std::chrono::seconds kBlockTime{60};
    static constexpr std::size_t kLoginFailuresToHold = 3;
    static constexpr std::chrono::seconds kMaxHold{64};
    static constexpr std::uint64_t kChecksPerHour = 3600;
    static constexpr std::uint64_t kCheckBurst = 20;
    // The bucket refills so that a full bucket and an hour of refills stay
    // within kChecksPerHour.
    static constexpr std::chrono::microseconds kCheckEvery{3600ll * 1000000 / (kChecksPerHour - kCheckBurst) + 1};
    static constexpr std::chrono::seconds kMaxAnswerWait{30};
    static constexpr std::chrono::seconds kCountsInterval{60};
    // Records of addresses kept at most; beyond, those not shut out go.
    static constexpr std::size_t kMaxAddressRecords = 4096;
    // Addresses granted before, kept at most (the oldest grant goes).
    static constexpr std::size_t kMaxKnownAddresses = 1024;

private:
    using TimePoint = platform::Clock::TimePoint;
    struct AddressRecord {
        std::deque<TimePoint> Denials;
        TimePoint BlockedUntil{};
        TimePoint LastRefusalLog{};
        bool RefusalLogged = false;
        std::deque<TimePoint> Failures;
        TimePoint HeldUntil{};
    };
    struct WaitingAnswer {
        std::uint64_t Serial = 0;
        std::string Address;
        TimePoint Since{};
        std::uint64_t Order = 0;
        std::function<void(bool)> Verdict;
    };
    void Prune(TimePoint now);
    std::size_t RecentDenials(const std::string& address, TimePoint now) const;
    // Tokens now in the bucket (refilled up to now).
    std::uint64_t Tokens(TimePoint now);
    void Turn();
    void ArmTurn();
    void CountFailure(const std::string& address);
    void ArmCounts();
    void LogCounts();
    void Log(const std::string& line) const;

    platform::Clock& clock_;
    std::unique_ptr<QObject> context_;
    platform::Timer turnTimer_;
    std::unordered_map<std::string, AddressRecord> addresses_;
    std::unordered_set<std::string> known_;
    std::deque<std::string> knownOrder_;
    std::deque<WaitingAnswer> answers_;
    std::uint64_t order_ = 0;
    std::uint64_t tokens_ = kCheckBurst;
    TimePoint refilled_{};
    bool limited_ = false;
    std::uint64_t checks_ = 0;
    // Counts for the network log's line once a minute.
    std::uint64_t countFailed_ = 0;
    std::unordered_set<std::string> countAddresses_;
    std::uint64_t countPushedOut_ = 0;
    std::uint64_t countRefused_ = 0;
    bool countsArmed_ = false;
    // Links pushed out since the last line about it, and when that went out.
    std::uint64_t pushedOut_ = 0;
    TimePoint lastPushOutLog_{};
    bool pushOutLogged_ = false;
};
