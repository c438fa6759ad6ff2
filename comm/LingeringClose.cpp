#include "comm/LingeringClose.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>

namespace {
// What is read from a lingering socket at once, and thrown away.
constexpr qint64 kDiscardPiece = 16 * 1024;
// What EndNow reads away before it closes: a peer still sending is reset
// after that much.
constexpr qint64 kEndNowDrain = 256 * 1024;

bool Connected(const QTcpSocket& socket) { return socket.state() == QAbstractSocket::ConnectedState; }

// Sends the end of the stream after what the system holds: the system
// pushes every byte it still held back (to gather small writes) out with it.
void SendEnd(QTcpSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd >= 0) ::shutdown(static_cast<int>(fd), SHUT_WR);
}

// Reads up to `limit` bytes the peer sent (from the socket's buffer and the
// system's) and throws them away; returns what it read.
qint64 Discard(QTcpSocket& socket, qint64 limit)
{
    char piece[kDiscardPiece];
    qint64 total = 0;
    while (total < limit && socket.isOpen()) {
        const qint64 got = socket.read(piece, std::min<qint64>(kDiscardPiece, limit - total));
        if (got <= 0) break;
        total += got;
    }
    return total;
}
}  // namespace

struct TLingeringClose::TEntry {
    std::uint64_t Id = 0;
    std::unique_ptr<QTcpSocket> Socket;
    TState State = TState::Sending;
    std::unique_ptr<platform::Timer> Deadline;
    bool Removing = false;
};

TLingeringClose::TLingeringClose(platform::Clock& clock) : clock_(clock), context_(std::make_unique<QObject>()) {}

TLingeringClose::~TLingeringClose()
{
    context_.reset();
    for (auto& entry : entries_) {
        QObject::disconnect(entry->Socket.get(), nullptr, nullptr, nullptr);
        EndNow(*entry->Socket);
    }
}

void TLingeringClose::EndNow(QTcpSocket& socket)
{
    if (Connected(socket)) {
        socket.flush();
        SendEnd(socket);
        // Closed with the peer's bytes unread, the socket would be reset;
        // what the peer sent before is read away first.
        qint64 drained = Discard(socket, kEndNowDrain);
        while (drained < kEndNowDrain && Connected(socket) && socket.waitForReadyRead(0))
            drained += Discard(socket, kEndNowDrain - drained);
    }
    socket.abort();
}

void TLingeringClose::Take(std::unique_ptr<QTcpSocket> socket)
{
    if (!socket) return;
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    socket->flush();
    if (!Connected(*socket) || socket->bytesToWrite() > kMaxUnsent) {
        EndNow(*socket);
        return;
    }
    // The oldest lingering socket makes room: it had its time.
    while (entries_.size() >= kMaxSockets) Remove(entries_.front()->Id);

    auto entry = std::make_unique<TEntry>();
    TEntry& e = *entry;
    e.Id = nextId_++;
    e.Socket = std::move(socket);
    // What the peer sends is thrown away as it comes; the socket's own
    // buffer need not hold much of it.
    e.Socket->setReadBufferSize(kDiscardPiece);
    const std::uint64_t id = e.Id;
    auto step = [this, id] {
        for (auto& candidate : entries_) {
            if (candidate->Id != id) continue;
            if (!candidate->Removing && !Step(*candidate)) RemoveLater(id);
            return;
        }
    };
    QObject::connect(e.Socket.get(), &QTcpSocket::readyRead, context_.get(), step);
    QObject::connect(e.Socket.get(), &QTcpSocket::bytesWritten, context_.get(), step);
    QObject::connect(e.Socket.get(), &QTcpSocket::disconnected, context_.get(), [this, id] { RemoveLater(id); });
    QObject::connect(e.Socket.get(), &QTcpSocket::errorOccurred, context_.get(),
                     [this, id](QAbstractSocket::SocketError) { RemoveLater(id); });
    e.Deadline = std::make_unique<platform::Timer>(clock_);
    // At the deadline the socket ends at once; the entry (and this timer)
    // goes a turn later.
    e.Deadline->OnTimeout = [this, id] {
        for (auto& candidate : entries_) {
            if (candidate->Id != id) continue;
            QObject::disconnect(candidate->Socket.get(), nullptr, nullptr, nullptr);
            EndNow(*candidate->Socket);
            RemoveLater(id);
            return;
        }
    };
    e.Deadline->Start(kLingerTime);
    entries_.push_back(std::move(entry));
    if (!Step(e)) RemoveLater(id);
}

bool TLingeringClose::Step(TEntry& entry)
{
    QTcpSocket& socket = *entry.Socket;
    if (!Connected(socket)) return false;
    while (socket.bytesAvailable() > 0 && Discard(socket, kDiscardPiece) > 0) {
    }
    if (!Connected(socket)) return false;
    if (entry.State == TState::Sending && socket.bytesToWrite() == 0) Move(entry, TState::Ended);
    return true;
}

void TLingeringClose::Move(TEntry& entry, TState state)
{
    if (entry.State == state) return;
    entry.State = state;
    if (state == TState::Ended) SendEnd(*entry.Socket);
}

void TLingeringClose::Remove(std::uint64_t id)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if ((*it)->Id != id) continue;
        std::unique_ptr<TEntry> entry = std::move(*it);
        entries_.erase(it);
        QObject::disconnect(entry->Socket.get(), nullptr, nullptr, nullptr);
        entry->Deadline->Stop();
        EndNow(*entry->Socket);
        return;
    }
}

void TLingeringClose::RemoveLater(std::uint64_t id)
{
    for (auto& entry : entries_) {
        if (entry->Id != id || entry->Removing) continue;
        entry->Removing = true;
        QTimer::singleShot(0, context_.get(), [this, id] { Remove(id); });
        return;
    }
}

std::size_t TLingeringClose::Count() const
{
    std::size_t count = 0;
    for (const auto& entry : entries_) count += entry->Removing ? 0 : 1;
    return count;
}

TLingeringClose::TState TLingeringClose::StateOf(std::size_t n) const
{
    auto it = entries_.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(n));
    return (*it)->State;
}
