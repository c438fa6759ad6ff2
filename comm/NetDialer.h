#pragma once
// Who this station dials, and when: the one scheduler of outgoing links of
// the pro network. It knows addresses, never sockets: the port manager
// (TNetPort) tells it what became of each link it opened and makes the
// attempts it asks for.
//
// Every address has a record with its own pause, which starts at FirstPause
// and doubles with each attempt up to MaxPause; an operator's connect starts
// it afresh. No automatic attempt to an address comes before its pause since
// its last attempt has run out, and automatic attempts of all addresses
// together are at least kDialSpacing apart.
//
// An address is kept linked (Wanted) once the operator's link to it was up,
// or once its peer granted this station's password. A kept address whose
// link ends without a grant, for whatever reason (no answer to the connect,
// refused, lost after it was up), is tried again after its pause, for as
// long as it takes: the chain ends only with a grant, a denial (the address
// then stays Denied until the operator acts) or the operator's disconnect.
// Addresses learnt from a peer's server list wait (at most
// kMaxLearntAddresses at once) and are each tried once.
//
// States move only through SetState, so what the operator sees (Describe)
// follows the record. Time is read from the clock given at construction.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"

class TNetDialer {
public:
    enum class State {
        Idle,      // nothing wanted
        Waiting,   // the next attempt follows when the pause has run out
        Dialling,  // a link of this station is on its way, or up and awaiting the peer's verdict
        Linked,    // the peer granted this station's password
        Denied,    // the peer denied it: nothing more until the operator acts
    };

    explicit TNetDialer(platform::Clock& clock = platform::ProgramClock());
    ~TNetDialer();
    TNetDialer(const TNetDialer&) = delete;
    TNetDialer& operator=(const TNetDialer&) = delete;

    // What the dialer asks of its owner.
    // Whether some link to the address is up or on its way (one of either kind).
    std::function<bool(const std::string& address)> HasLiveLink;
    // Open a link to the address now; relink: a kept address, learnt: a
    // first try of an address from a server list.
    std::function<void(const std::string& address, const std::string& port, bool relink, bool learnt)> Dial;
    std::function<void(const std::string& line)> OnLog;
    // The address's state changed (the operator's displays follow it).
    std::function<void(const std::string& address)> OnStateChanged;

    // The operator opened a link to the address: its pause starts afresh
    // and the link counts as its attempt. A denied address is tried again.
    void OperatorDialled(const std::string& address);
    // A link this station opened to the address connected: the operator's
    // link makes the address kept.
    void Connected(const std::string& address, const std::string& port);
    // The peer granted this station's password on a link to the address.
    void Granted(const std::string& address, const std::string& port);
    // The granted link has stayed up long enough: the pause starts again from the first.
    void GrantSettled(const std::string& address);
    // The peer denied it: the chain ends until the operator acts.
    void Denied(const std::string& address);
    // A link this station opened to the address left (whatever the reason):
    // a kept address is tried again after its pause.
    void Ended(const std::string& address, bool wasUp);
    // The operator closed the link to the address, or all links.
    void Cancel(const std::string& address);
    void CancelAll();
    // Addresses learnt from a server list; those for which hasLink is false
    // and that are not waiting yet wait while there is room. Returns how
    // many were taken.
    std::size_t QueueLearnt(const std::vector<std::string>& addresses,
                            const std::function<bool(const std::string&)>& hasLink);
    std::size_t LearntWaiting() const { return learntWaiting_; }

    State StateOf(const std::string& address) const;
    bool IsKept(const std::string& address) const;
    // Whether the address is in a chain of re-links (kept and not linked).
    bool IsRelinking(const std::string& address) const;
    // When the next attempt to the address is due (Waiting only).
    platform::Clock::TimePoint NextAttempt(const std::string& address) const;
    // The addresses that have a record worth showing (not Idle), in no order.
    std::vector<std::string> ShownAddresses() const;
    // The operator's text for the address's state; empty when Idle or Linked.
    std::string Describe(const std::string& address) const;
    // Attempts made so far, automatic ones only.
    std::size_t Attempts() const { return attempts_; }
    // When the last attempt (automatic or the operator's) was made: its
    // address is Dialling when OnStateChanged reports it.
    platform::Clock::TimePoint LastAttempt() const { return lastDial_; }

    std::chrono::milliseconds FirstPause{1000};
    std::chrono::milliseconds MaxPause{30000};
    // The least time between two automatic connection attempts.
    static constexpr std::chrono::milliseconds kDialSpacing{600};
    static constexpr std::size_t kMaxLearntAddresses = 32;
    static constexpr std::size_t kMaxRecords = 1024;

private:
    using TimePoint = platform::Clock::TimePoint;
    struct Record {
        State Now = State::Idle;
        std::chrono::milliseconds Pause{0};
        TimePoint NotBefore{};
        TimePoint LastUsed{};
        std::string Port;
        // Kept linked by this station (see above); a first try of a learnt address.
        bool Wanted = false;
        bool Learnt = false;
        // The link of the current attempt was opened by the operator.
        bool ByOperator = false;
    };
    // The record of the address; null when the table is full of records in use.
    Record* RecordOf(const std::string& address);
    const Record* Find(const std::string& address) const;
    void SetState(const std::string& address, Record& record, State state);
    // The pause's step at an attempt.
    void Attempted(Record& record, TimePoint now);
    void Arm();
    void Due();
    void Log(const std::string& line) const;

    platform::Clock& clock_;
    platform::Timer timer_;
    std::unordered_map<std::string, Record> records_;
    TimePoint lastDial_{};
    bool dialled_ = false;
    std::size_t learntWaiting_ = 0;
    std::size_t attempts_ = 0;
};
