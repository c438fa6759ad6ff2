#pragma once
// The peers' remote SETs on their way to the station's own slave windows.
// A peer's SET is done when the peer asks, or not at all:
// - one SET waits per slave: a newer one replaces the one waiting (from
//   whichever link), so a slave is never set to a value a peer has since
//   changed again;
// - a link has at most kPerLink SETs waiting; beyond, its oldest goes;
// - a SET goes to its window at its turn: when the window has no SET of its
//   own waiting or out (the window sends one at a time anyway). A SET older
//   than kMaxAge then is dropped, and so is one that arrived before the
//   window's own last SET (the operator's, an action's, a route's): the
//   later command wins.
// Age counts from when the SET's bytes had reached the station, not from
// when they were read: a link that is read slower than its peer sends
// holds a backlog in its buffers, and a SET that waited there is as old as
// its wait. The link's arrived bytes are sampled every kSampleInterval while
// it sends SETs; a SET whose frame ends within a sample is as old as it.
// Drops are counted and go to the network log once a minute.
// Every time is read from platform::ProgramClock().
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Clock.h"

class TXMLFile;
class TXMLNode;

class TRemoteSetQueue {
public:
    static constexpr std::size_t kPerLink = 32;
    static constexpr std::chrono::milliseconds kMaxAge{3000};
    static constexpr std::chrono::milliseconds kSampleInterval{250};
    static constexpr std::chrono::milliseconds kTurnInterval{50};
    // A link that sent no SET for so long is no longer sampled.
    static constexpr std::chrono::seconds kLinkQuiet{10};

    // What the queue needs of the station.
    struct Station {
        // The window of that local slave may take a SET now: null when
        // there is no such local window; turn is false while it has a SET
        // of its own waiting or out.
        std::function<bool(const std::string& slaveId, bool& turn, std::int64_t& lastOwnSetMs)> Window;
        // Gives the SET (its SLAVE node) to the window.
        std::function<void(const std::string& slaveId, TXMLNode* node)> Apply;
        // The link's arrived bytes now (see TNetPortConnection::BytesArrived);
        // false when the link is gone.
        std::function<bool(std::uint64_t link, std::uint64_t& arrived)> Arrived;
        // A drop: kind and its first line; counted is the text after the
        // count of a minute's summary.
        std::function<void(const std::string& kind, const std::string& line, const std::string& counted)> Dropped;
    };

    explicit TRemoteSetQueue(Station station);
    ~TRemoteSetQueue();
    TRemoteSetQueue(const TRemoteSetQueue&) = delete;
    TRemoteSetQueue& operator=(const TRemoteSetQueue&) = delete;

    // A SET from the link (its serial; 0 when it has none) at address whose
    // frame ended at byte frameEnd of the link's stream (its BytesReceived
    // once handed out; 0 when not known: it arrived now). body holds the
    // SLAVE node of slaveId.
    void Add(std::uint64_t link, const std::string& address, const std::string& slaveId,
             std::unique_ptr<TXMLFile> body, std::uint64_t frameEnd);
    // Gives the SETs whose turn has come to their windows (the timer calls it).
    void Work();
    // The link closed: its SETs waiting go (they are its peer's to repeat).
    void LinkClosed(std::uint64_t link);

    std::size_t Waiting() const { return waiting_.size(); }
    std::size_t WaitingOf(std::uint64_t link) const;

    // Counts since the start.
    std::uint64_t Applied = 0;
    std::uint64_t Replaced = 0;
    std::uint64_t DroppedBound = 0;
    std::uint64_t DroppedAge = 0;
    std::uint64_t DroppedOverridden = 0;

private:
    struct Entry {
        std::uint64_t Link = 0;
        std::string Address;
        std::unique_ptr<TXMLFile> Body;
        platform::Clock::TimePoint Arrived;
        // Order of arrival, for the per-link bound.
        std::uint64_t Order = 0;
    };
    struct LinkSamples {
        std::deque<std::pair<platform::Clock::TimePoint, std::uint64_t>> Samples;
        platform::Clock::TimePoint LastSet;
    };

    void Sample();
    platform::Clock::TimePoint ArrivalOf(std::uint64_t link, std::uint64_t frameEnd);
    void Drop(const Entry& entry, const std::string& slaveId, const char* kind, const std::string& why);
    void UpdateTimers();

    Station station_;
    platform::Clock& clock_;
    // By slave identifier.
    std::map<std::string, Entry> waiting_;
    std::map<std::uint64_t, LinkSamples> links_;
    std::uint64_t order_ = 0;
    platform::Timer sampleTimer_;
    platform::Timer turnTimer_;
};
