#include "mainwindow/RemoteSetQueue.h"

#include <algorithm>
#include <vector>

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

TRemoteSetQueue::TRemoteSetQueue(Station station)
    : station_(std::move(station)), clock_(platform::ProgramClock()), sampleTimer_(clock_), turnTimer_(clock_)
{
    sampleTimer_.OnTimeout = [this] { Sample(); };
    turnTimer_.OnTimeout = [this] { Work(); };
}

TRemoteSetQueue::~TRemoteSetQueue() = default;

std::size_t TRemoteSetQueue::WaitingOf(std::uint64_t link) const
{
    return static_cast<std::size_t>(
        std::count_if(waiting_.begin(), waiting_.end(), [link](const auto& w) { return w.second.Link == link; }));
}

void TRemoteSetQueue::Add(std::uint64_t link, const std::string& address, const std::string& slaveId,
                          std::unique_ptr<TXMLFile> body, std::uint64_t frameEnd)
{
    if (!body) return;
    const platform::Clock::TimePoint arrived = ArrivalOf(link, frameEnd);
    const auto found = waiting_.find(slaveId);
    if (found != waiting_.end()) {
        // The newer SET is the one the peers want now.
        ++Replaced;
        waiting_.erase(found);
    } else if (WaitingOf(link) >= kPerLink) {
        auto oldest = waiting_.end();
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
            if (it->second.Link == link && (oldest == waiting_.end() || it->second.Order < oldest->second.Order))
                oldest = it;
        ++DroppedBound;
        Drop(oldest->second, oldest->first, "bound",
             std::to_string(kPerLink) + " SETs of its link were waiting for their slaves");
        waiting_.erase(oldest);
    }
    Entry& entry = waiting_[slaveId];
    entry.Link = link;
    entry.Address = address;
    entry.Body = std::move(body);
    entry.Arrived = arrived;
    entry.Order = ++order_;
    Work();
}

void TRemoteSetQueue::Work()
{
    const platform::Clock::TimePoint now = clock_.Now();
    const std::int64_t nowMs = platform::NowMs(clock_);
    const std::int64_t maxAgeMs = kMaxAge.count();
    std::vector<std::string> due;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        bool turn = false;
        std::int64_t lastOwnSetMs = -1;
        if (!station_.Window || !station_.Window(it->first, turn, lastOwnSetMs)) {
            // The window closed meanwhile: nothing to set.
            it = waiting_.erase(it);
            continue;
        }
        const Entry& entry = it->second;
        const std::int64_t arrivedMs = nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(now - entry.Arrived).count();
        if (lastOwnSetMs >= 0 && lastOwnSetMs >= arrivedMs) {
            ++DroppedOverridden;
            Drop(entry, it->first, "overridden", "the station set that slave itself after it");
            it = waiting_.erase(it);
            continue;
        }
        if (!turn) {
            ++it;
            continue;
        }
        if (now - entry.Arrived > kMaxAge) {
            ++DroppedAge;
            Drop(entry, it->first, "age",
                 "it was older than " + std::to_string(maxAgeMs / 1000) + " s when its slave could take it");
            it = waiting_.erase(it);
            continue;
        }
        due.push_back(it->first);
        ++it;
    }
    // Applied after the walk: a window's SET may run the event loop.
    for (const std::string& slaveId : due) {
        const auto it = waiting_.find(slaveId);
        if (it == waiting_.end()) continue;
        std::unique_ptr<TXMLFile> body = std::move(it->second.Body);
        waiting_.erase(it);
        ++Applied;
        if (station_.Apply) station_.Apply(slaveId, body ? body->GetNode("SLAVE", false) : nullptr);
    }
    UpdateTimers();
}

void TRemoteSetQueue::LinkClosed(std::uint64_t link)
{
    std::erase_if(waiting_, [link](const auto& w) { return w.second.Link == link; });
    links_.erase(link);
    UpdateTimers();
}

platform::Clock::TimePoint TRemoteSetQueue::ArrivalOf(std::uint64_t link, std::uint64_t frameEnd)
{
    const platform::Clock::TimePoint now = clock_.Now();
    if (link == 0) return now;
    auto [it, added] = links_.try_emplace(link);
    LinkSamples& samples = it->second;
    samples.LastSet = now;
    platform::Clock::TimePoint arrived = now;
    for (const auto& [at, bytes] : samples.Samples) {
        if (frameEnd == 0) break;
        if (bytes >= frameEnd) {
            arrived = at;
            break;
        }
    }
    if (added) {
        // The first SET of a link: what has arrived by now is marked at once.
        std::uint64_t bytes = 0;
        if (station_.Arrived && station_.Arrived(link, bytes)) samples.Samples.emplace_back(now, bytes);
    }
    UpdateTimers();
    return arrived;
}

void TRemoteSetQueue::Sample()
{
    const platform::Clock::TimePoint now = clock_.Now();
    for (auto it = links_.begin(); it != links_.end();) {
        LinkSamples& samples = it->second;
        std::uint64_t bytes = 0;
        if (now - samples.LastSet > kLinkQuiet || !station_.Arrived || !station_.Arrived(it->first, bytes)) {
            it = links_.erase(it);
            continue;
        }
        // Only what can still be young enough to be sent is kept, and one
        // sample older than that (everything at or below it is too old).
        while (samples.Samples.size() > 1 && now - samples.Samples[1].first > kMaxAge) samples.Samples.pop_front();
        if (samples.Samples.empty() || samples.Samples.back().second != bytes) samples.Samples.emplace_back(now, bytes);
        ++it;
    }
    UpdateTimers();
}

void TRemoteSetQueue::Drop(const Entry& entry, const std::string& slaveId, const char* kind, const std::string& why)
{
    (void)slaveId;
    if (!station_.Dropped) return;
    station_.Dropped(std::string("set ") + kind + " " + entry.Address,
                     "A remote SET from " + entry.Address + " was dropped: " + why,
                     "more remote SETs from " + entry.Address + " dropped in the last minute: " + why);
}

void TRemoteSetQueue::UpdateTimers()
{
    if (links_.empty())
        sampleTimer_.Stop();
    else if (!sampleTimer_.IsActive())
        sampleTimer_.Start(kSampleInterval, true);
    if (waiting_.empty())
        turnTimer_.Stop();
    else if (!turnTimer_.IsActive())
        turnTimer_.Start(kTurnInterval, true);
}
