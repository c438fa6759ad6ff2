#pragma once
// How a link the station closes ends its socket.
//
// A socket closed while its peer's bytes wait unread is reset by the system,
// and a reset throws away what the system had not yet sent: the last frames
// a closing link wrote (its "ServerSlaveClose", say) would never reach the
// peer, and a peer writing to a reset socket loses what it had not yet read.
// So a closed link's socket lingers: the frames it still holds go out, then
// the end of the stream after them, and whatever the peer sends meanwhile is
// read and thrown away, until the peer closes too or kLingerTime passes.
//
// Bounded: at most kMaxSockets linger (the oldest is cut off for a new one),
// a socket holding more than kMaxUnsent unsent bytes is not kept (a peer that
// took nothing for so long takes no more), nothing read is kept, and the
// time rule reads the clock it is given. Main thread only.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

#include "platform/Clock.h"

class QObject;
class QTcpSocket;

class TLingeringClose {
public:
    static constexpr std::chrono::seconds kLingerTime{5};
    static constexpr std::int64_t kMaxUnsent = 1 << 20;
    static constexpr std::size_t kMaxSockets = 32;

    // Where a lingering socket stands: its frames still going out, or ended
    // (the end of the stream sent) and waiting for the peer's close.
    enum class TState { Sending, Ended };

    explicit TLingeringClose(platform::Clock& clock = platform::ProgramClock());
    // Ends every socket still lingering at once (EndNow).
    ~TLingeringClose();
    TLingeringClose(const TLingeringClose&) = delete;
    TLingeringClose& operator=(const TLingeringClose&) = delete;

    // Takes the socket of a link that closed (its signals no longer reach
    // the link). A socket that is not connected, or holds too much, ends now.
    void Take(std::unique_ptr<QTcpSocket> socket);

    // Ends a socket without lingering, as well as that can be done at once:
    // what it holds is pushed out with the end of the stream, what the peer
    // sent is read away, then it is closed.
    static void EndNow(QTcpSocket& socket);

    // Sockets still lingering.
    std::size_t Count() const;
    // The state of the n-th socket held, oldest first (tests).
    TState StateOf(std::size_t n) const;

private:
    struct TEntry;
    // Reads what arrived, sends the end once all is written, and moves the
    // entry's state; false once the socket is done with (the peer closed).
    bool Step(TEntry& entry);
    void Move(TEntry& entry, TState state);
    void Remove(std::uint64_t id);
    // Removes the entry after the signal that is running returns.
    void RemoveLater(std::uint64_t id);

    platform::Clock& clock_;
    std::unique_ptr<QObject> context_;
    std::list<std::unique_ptr<TEntry>> entries_;
    std::uint64_t nextId_ = 1;
};
