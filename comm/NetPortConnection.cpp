#include "comm/NetPortConnection.h"

#include "comm/LingeringClose.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <sys/ioctl.h>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/NameTables.h"
#include "platform/Heap.h"
#include "platform/LogCategories.h"

namespace {
std::atomic<std::uint64_t> nextSerial{1};

// Addresses are dotted IPv4 everywhere; an IPv4-mapped IPv6 address is shown
// as its IPv4 form.
std::string DottedAddress(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok) return QHostAddress(v4).toString().toStdString();
    return address.toString().toStdString();
}
}  // namespace

// Links whose received frames wait to be decoded take turns: one turn of
// the event loop decodes for at most kDecodeSlice in all, each waiting link
// in order, and the next turn follows from the event loop (after what came
// meanwhile: a serial answer, a poll). Main thread only.
class TDecodeTurns {
public:
    static TDecodeTurns& Instance()
    {
        // Never destroyed: links may go after the application's last turn.
        static TDecodeTurns* turns = new TDecodeTurns;
        return *turns;
    }
    // A link in the middle of a body goes first: it finishes that body
    // before other links start theirs, so that few inflated bodies are held
    // at once.
    void Want(TNetPortConnection* link, bool midBody)
    {
        Forget(link);
        if (midBody)
            waiting_.push_front(link);
        else
            waiting_.push_back(link);
        if (scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, &context_, [this] { Run(); });
    }
    void Forget(TNetPortConnection* link)
    {
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), link), waiting_.end());
    }
    // Whether links wait for their turns.
    bool Busy() const { return !waiting_.empty(); }

private:
    void Run()
    {
        scheduled_ = false;
        const auto deadline = std::chrono::steady_clock::now() + TNetPortConnection::kDecodeSlice;
        // Each link once a turn at most; one that is not done asks again.
        for (std::size_t n = waiting_.size(); n > 0 && !waiting_.empty(); --n) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            TNetPortConnection* link = waiting_.front();
            waiting_.pop_front();
            link->DecodeTurn(deadline);
        }
        if (!waiting_.empty() && !scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, &context_, [this] { Run(); });
        }
    }
    std::deque<TNetPortConnection*> waiting_;
    bool scheduled_ = false;
    QObject context_;
};

TNetPortConnection::TNetPortConnection()
    : Queue(new TCommStackPacketQueue),
      Serial(nextSerial++),
      context_(std::make_unique<QObject>()),
      clock_(platform::ProgramClock()),
      flushTimer_(clock_),
      livenessTimer_(clock_)
{
    Queue->SetDeleteData(false);
    Queue->Notify = false;
    flushTimer_.OnTimeout = [this] {
        flushScheduled_ = false;
        FlushQueue();
    };
}

TNetPortConnection::~TNetPortConnection()
{
    TDecodeTurns::Instance().Forget(this);
    EventsEnabled = false;
    OnConnected = nullptr;
    OnDisconnected = nullptr;
    OnSocketError = nullptr;
    OnServerInfo = nullptr;
    OnPacketReceived = nullptr;
    OnFrameDropped = nullptr;
    OnPingDue = nullptr;
    context_.reset();
    if (ownedSocket_) {
        QObject::disconnect(ownedSocket_.get(), nullptr, nullptr, nullptr);
        ownedSocket_->abort();
        ownedSocket_.reset();
    }
    Socket = nullptr;
    delete Queue;
}

void TNetPortConnection::WireSocket()
{
    QTcpSocket* s = ownedSocket_.get();
    QObject::connect(s, &QTcpSocket::readyRead, context_.get(), [this] { ReadSocket(); });
    QObject::connect(s, &QTcpSocket::connected, context_.get(), [this] { SocketConnected(); });
    QObject::connect(s, &QTcpSocket::disconnected, context_.get(), [this] { SocketDisconnected(); });
    QObject::connect(s, &QTcpSocket::errorOccurred, context_.get(),
                     [this](QAbstractSocket::SocketError e) { SocketErrorRaised(static_cast<int>(e)); });
    // Sent bytes are those the socket really handed to the system.
    QObject::connect(s, &QTcpSocket::bytesWritten, context_.get(), [this](qint64 n) { BytesWritten(n); });
}

void TNetPortConnection::SetSocket(QTcpSocket* socket)
{
    ownedSocket_.reset(socket);
    Socket = socket;
    ++socketGeneration_;
    unsentOverflow_ = false;
    stallWatch_ = false;
    if (!socket) return;
    socket->setParent(nullptr);
    WireSocket();
    if (socket->state() == QAbstractSocket::ConnectedState) {
        connected_ = true;
        WasConnected = true;
        StoreAddresses();
        ApplySocketOptions();
        lastReceive_ = clock_.Now();
        ArmLiveness(PingInterval);
    }
}

void TNetPortConnection::StoreAddresses()
{
    if (!Socket) return;
    peerAddress_ = DottedAddress(Socket->peerAddress());
    RemoteAddress = peerAddress_;
    RemotePort = std::to_string(Socket->peerPort());
    LocalAddress = DottedAddress(Socket->localAddress());
    LocalPort = std::to_string(Socket->localPort());
}

void TNetPortConnection::Connect(const std::string& host, const std::string& port,
                                 const std::string& bindAddress)
{
    if (ownedSocket_) {
        QObject::disconnect(ownedSocket_.get(), nullptr, nullptr, nullptr);
        ownedSocket_->abort();
        ownedSocket_.reset();
    }
    reader_.Reset();
    pendingBodies_.clear();
    pendingBytes_ = 0;
    inflater_.Reset();
    readPaused_ = false;
    connected_ = false;
    Closing = false;
    Lost = false;
    Dead = false;
    HostGone = false;
    Granted = false;
    Denied = false;
    HandshakeId.clear();
    goneOnce_ = false;
    NotAnswering = false;
    ++socketGeneration_;
    unsentOverflow_ = false;
    stallWatch_ = false;
    RemoteAddress = host;
    RemotePort = port;
    Command = 1;
    ConnectionType = 2;
    ownedSocket_ = std::make_unique<QTcpSocket>();
    Socket = ownedSocket_.get();
    WireSocket();

    // Addresses are dotted IPv4 texts throughout; anything else (an empty
    // text, a name) could never be found again by its text, so it is a
    // failed connect rather than a link that connects for ever.
    const QHostAddress remote(QString::fromLatin1(host.c_str()));
    std::uint16_t portNumber = 0;
    bool valid = remote.protocol() == QAbstractSocket::IPv4Protocol && DottedAddress(remote) == host &&
                 DovraBase::TryDigitsToInt(port, portNumber) && portNumber > 0;
    if (valid && !bindAddress.empty()) {
        const QHostAddress local(QString::fromLatin1(bindAddress.c_str()));
        valid = !local.isNull() && Socket->bind(local, 0);
    }
    if (!valid) {
        // Reported like any failed connect, once the caller has listed the link.
        QTimer::singleShot(0, context_.get(), [this] { RaiseError(eeConnect); });
        return;
    }
    Socket->connectToHost(remote, portNumber, QIODevice::ReadWrite);
}

void TNetPortConnection::Close()
{
    if (Closing || !Socket) return;
    FlushQueue();
    // A handler fired by the sends may have closed the link already.
    if (Closing || !Socket) return;
    Socket->flush();
    // So may the flush: a write error or the peer's close runs the
    // disconnect handler, which lets go of the socket and reports the close.
    if (Closing || !Socket) return;
    Closing = true;
    Command = 7;
    Finished = true;
    QObject::disconnect(Socket, nullptr, nullptr, nullptr);
    // The socket ends after what it still holds has gone out; a reset now
    // would throw that away.
    std::unique_ptr<QTcpSocket> socket = std::move(ownedSocket_);
    Socket = nullptr;
    if (socket && Linger) {
        Linger->Take(std::move(socket));
    } else if (socket) {
        TLingeringClose::EndNow(*socket);
    }
    Fire(OnDisconnected);
}

bool TNetPortConnection::IsConnected() const
{
    return !Closing && Socket && connected_ && Socket->state() == QAbstractSocket::ConnectedState;
}

std::string TNetPortConnection::GetRemoteAddress() const
{
    return IsConnected() ? peerAddress_ : RemoteAddress;
}

std::string TNetPortConnection::GetLocalAddress() const
{
    return IsConnected() ? DottedAddress(Socket->localAddress()) : LocalAddress;
}

std::string TNetPortConnection::GetRemotePort() const
{
    return IsConnected() ? std::to_string(Socket->peerPort()) : RemotePort;
}

std::string TNetPortConnection::GetLocalPort() const
{
    return IsConnected() ? std::to_string(Socket->localPort()) : LocalPort;
}

std::uint32_t TNetPortConnection::GetBytesInBuffer() const
{
    return IsConnected() ? static_cast<std::uint32_t>(Socket->bytesAvailable()) : 0;
}

std::uint64_t TNetPortConnection::BytesArrived() const
{
    std::uint64_t arrived = BytesReceived + HeldBytes() + 5 * HeldFrames();
    if (!Socket || Closing) return arrived;
    arrived += static_cast<std::uint64_t>(std::max<qint64>(Socket->bytesAvailable(), 0));
    int waiting = 0;
    const qintptr fd = Socket->socketDescriptor();
    if (fd >= 0 && ::ioctl(static_cast<int>(fd), FIONREAD, &waiting) == 0 && waiting > 0)
        arrived += static_cast<std::uint64_t>(waiting);
    return arrived;
}

void TNetPortConnection::Enqueue(TCommStackPacket* packet)
{
    if (!packet) return;
    // Denied: only the acknowledgement of the denial goes out.
    if (Denied && ConnectionType == 2 && !(packet->CommandName == "ServerAck" && packet->XMLText == HandshakeId))
        return;
    if (packet->PacketId.empty()) packet->PacketId = DovraBase::RandomHexString(4);
    Queue->Add(packet, packet->PacketId);
    Hold(packet);
    // A peer that takes far less than it is sent: the link is cut before
    // its queue holds the station's memory.
    if (Queue->GetCount() > kMaxQueuedPackets) {
        ReportUnsentOverflow();
        return;
    }
    ScheduleFlush(packet->Broadcast);
}

void TNetPortConnection::Withdraw(const TCommStackPacket* packet)
{
    for (std::int32_t i = Queue->FindDataIndex(packet); i >= 0; i = Queue->FindDataIndex(packet))
        Queue->Delete(static_cast<std::uint32_t>(i));
}

void TNetPortConnection::PacketFreed(const TCommStackPacket* packet) { Withdraw(packet); }

void TNetPortConnection::ScheduleFlush(bool mayWait)
{
    if (flushScheduled_) {
        // A packet that may not wait brings a later flush forward.
        if (!mayWait && flushTimer_.IsActive()) flushTimer_.Start(std::chrono::milliseconds(0));
        return;
    }
    flushScheduled_ = true;
    const auto since = clock_.Now() - lastFlush_;
    const auto wait = !mayWait || since >= FlushInterval
                          ? std::chrono::milliseconds(0)
                          : std::chrono::ceil<std::chrono::milliseconds>(FlushInterval - since);
    flushTimer_.Start(wait);
}

void TNetPortConnection::FlushQueue()
{
    if (Queue->GetCount() > 0) lastFlush_ = clock_.Now();
    // A handler fired by a send may close this link or queue more packets;
    // the queue is read afresh each round.
    while (IsConnected() && Queue->GetCount() > 0) {
        // A peer that does not take what it was sent: the rest of the queue
        // waits for it to read, and stays in the stack meanwhile.
        if (Socket->bytesToWrite() > kMaxUnsentBytes) {
            WatchStall();
            return;
        }
        TCommStackPacket* packet = Queue->GetData(0);
        Queue->Delete(0);
        Command = 4;
        if (packet) SendPacket(packet);
        Command = 0;
    }
}

void TNetPortConnection::SendPacket(TCommStackPacket* packet)
{
    // A text deflated by its sender is framed as it is (its length is the
    // check that it still is the text of the packet; a broadcast copy
    // carries the deflated form alone).
    const netframe::TDeflatedXML* deflated = packet->DeflatedXML.get();
    const auto frame = deflated && (deflated->Length == packet->XMLText.size() || packet->XMLText.empty())
                           ? netframe::EncodeFrame(packet->CommandName, packet->PacketId, *deflated)
                           : netframe::EncodeFrame(packet->CommandName, packet->PacketId, packet->XMLText);
    // A message that cannot be framed is not sent; it times out in the stack.
    if (!frame) return;
    if (Socket->write(frame->data(), static_cast<qint64>(frame->size())) < 0) {
        return;
    }
    ++PacketsSent;
    // Nothing reads the text of a packet once its frame is out, while the
    // packet stays listed for its VTTL: a broadcast of a slave body would
    // hold tens of kilobytes for each of those seconds.
    std::string().swap(packet->XMLText);
    packet->DeflatedXML.reset();
    packet->Sent = true;
    packet->State = cspStateSent;
    packet->FireSent();
    if (!packet->WaitForAnswer) {
        if (packet->CommandName == "ServerAck" || packet->CommandName == "ServerNack") {
            packet->Delivered = true;
            packet->Handled = true;
            packet->Result = cspResultDone;
            packet->FireResponse();
        }
    } else {
        packet->State = cspStateWaitAnswer;
    }
}

void TNetPortConnection::BytesWritten(std::int64_t count)
{
    BytesSent += static_cast<std::uint64_t>(count);
    // The peer took some: what waits in the queue may go once there is room
    // (what waits only for the next write keeps waiting for it).
    if (Socket && Queue->GetCount() > 0 && Socket->bytesToWrite() <= kMaxUnsentBytes) ScheduleFlush(true);
}

void TNetPortConnection::WatchStall()
{
    if (stallWatch_ || unsentOverflow_) return;
    stallWatch_ = true;
    stallMark_ = BytesSent;
    const std::uint32_t generation = socketGeneration_;
    clock_.SingleShot(StallTimeout, context_.get(), [this, generation] { CheckStall(generation); });
}

void TNetPortConnection::CheckStall(std::uint32_t generation)
{
    stallWatch_ = false;
    if (generation != socketGeneration_ || Closing || !Socket) return;
    if (Socket->bytesToWrite() <= kMaxUnsentBytes) {
        ScheduleFlush();
        return;
    }
    // Still above the cap: cut only when the peer took nothing meanwhile.
    if (BytesSent != stallMark_) {
        WatchStall();
        return;
    }
    ReportUnsentOverflow();
}

void TNetPortConnection::ReadSocket()
{
    // While links take turns decoding, a link that has something to read
    // joins them after a step instead of taking a slice of its own.
    const auto now = std::chrono::steady_clock::now();
    ReadSocket(TDecodeTurns::Instance().Busy() ? now : now + kDecodeSlice);
}

void TNetPortConnection::ReadSocket(TimePoint deadline)
{
    // A paused link leaves its bytes in the socket (and the system's buffers).
    if (readPaused_) return;
    // While received frames wait to be decoded, the socket takes no more
    // than a login link does: the rest waits in the system's buffers. Its
    // buffer is never left unbounded: between two turns of this link the
    // socket keeps reading from the system, and a peer sending without
    // pause would otherwise fill it with all it sends meanwhile.
    const bool holding = !pendingBodies_.empty() || inflater_.Busy();
    if (Socket) Socket->setReadBufferSize(InLogin() || holding ? kLoginReadBuffer : kMaxSocketBuffer);
    if (holding) return;
    while (Socket && !Closing && !readPaused_ && Socket->bytesAvailable() > 0) {
        // What the socket holds, a piece at a time into the link's own
        // buffer: no read allocates, and the frames waiting to be inflated
        // never hold much more than one piece.
        if (!readPiece_) readPiece_ = std::make_unique<char[]>(kReadPiece);
        const qint64 want = std::min<qint64>(Socket->bytesAvailable(), static_cast<qint64>(kReadPiece));
        const qint64 got = Socket->read(readPiece_.get(), want);
        if (got <= 0) break;
        lastReceive_ = clock_.Now();
        pingAsked_ = false;
        if (!FramingOn) continue;
        // The limit is taken when a frame's length is read: a frame that
        // began in login is held to it.
        reader_.BodyLimit = InLogin() ? kLoginBodyLimit : 0;
        const std::uint64_t skippedBefore = reader_.SkippedFrames;
        std::vector<std::string> bodies = reader_.Feed(readPiece_.get(), static_cast<std::size_t>(got));
        StartFound = reader_.StartFound;
        LengthKnown = reader_.LengthKnown;
        FrameLength = reader_.FrameLength;
        for (std::uint64_t n = skippedBefore; n < reader_.SkippedFrames; ++n) DropFrame("oversized frame", "");
        for (std::string& body : bodies) {
            pendingBytes_ += body.size();
            pendingBodies_.push_back(std::move(body));
        }
        if (!DecodePending(deadline)) return;
    }
}

void TNetPortConnection::DecodeTurn(TimePoint deadline)
{
    // Then what the socket holds meanwhile.
    if (DecodePending(deadline)) ReadSocket(deadline);
}

bool TNetPortConnection::HasUnreadBytes() const
{
    if (!Socket || Closing) return false;
    if (!pendingBodies_.empty() || inflater_.Busy() || Socket->bytesAvailable() > 0) return true;
    int waiting = 0;
    const qintptr fd = Socket->socketDescriptor();
    return fd >= 0 && ::ioctl(static_cast<int>(fd), FIONREAD, &waiting) == 0 && waiting > 0;
}

void TNetPortConnection::ReadWaiting()
{
    if (!Socket || Closing || readPaused_) return;
    // What the system holds goes into the socket's buffer without waiting
    // (there is something: the socket is readable at once).
    if (Socket->bytesAvailable() == 0 && HasUnreadBytes()) Socket->waitForReadyRead(0);
    if (Socket && !Closing && DecodePending()) ReadSocket();
}

bool TNetPortConnection::DecodePending() { return DecodePending(std::chrono::steady_clock::now() + kDecodeSlice); }

bool TNetPortConnection::DecodePending(TimePoint deadline)
{
    // Frames are decoded until the deadline, and a body is inflated a step
    // at a time: a peer sending bodies that inflate to megabytes each does
    // not hold the main thread (serial polls, other links) for more than a
    // few milliseconds at once.
    while (!pendingBodies_.empty() || inflater_.Busy()) {
        // A handler may close this link: what is left is not delivered.
        if (Closing || !Socket) {
            pendingBodies_.clear();
            pendingBytes_ = 0;
            inflater_.Reset();
            return false;
        }
        // Paused by the packet before: the rest waits, in order, until
        // reading resumes.
        if (readPaused_) return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            if (draining_) {
                // The link is closing: what is left is not delivered.
                pendingBodies_.clear();
                pendingBytes_ = 0;
                inflater_.Reset();
                return false;
            }
            // The rest in a later turn.
            TDecodeTurns::Instance().Want(this, inflater_.Busy());
            return false;
        }
        if (!inflater_.Busy()) {
            std::string body = std::move(pendingBodies_.front());
            pendingBodies_.pop_front();
            pendingBytes_ -= body.size();
            BytesReceived += body.size() + 5;
            if (body.empty()) continue;
            ReceiveActivity = 3;
            ++PacketsReceived;
            if (InLogin()) {
                DecodeLoginFrame(body);
                continue;
            }
            inflater_.Start(std::move(body));
        }
        if (!inflater_.Step(kInflateStep)) continue;
        auto decoded = inflater_.Take();
        const bool large = decoded && decoded->XMLText.size() >= kInflateStep;
        Deliver(std::move(decoded));
        // After a large body the links waiting for their turns go first.
        if (large && !draining_ && !pendingBodies_.empty() && TDecodeTurns::Instance().Busy()) {
            TDecodeTurns::Instance().Want(this, false);
            return false;
        }
    }
    return !Closing && Socket;
}

void TNetPortConnection::PauseReading()
{
    if (readPaused_) return;
    readPaused_ = true;
    if (Socket) Socket->setReadBufferSize(kPausedReadBuffer);
}

void TNetPortConnection::ResumeReading()
{
    if (!readPaused_) return;
    readPaused_ = false;
    // From the event loop: the caller may be walking the packet list.
    const std::uint32_t generation = socketGeneration_;
    QTimer::singleShot(0, context_.get(), [this, generation] {
        if (generation == socketGeneration_ && !readPaused_ && DecodePending()) ReadSocket();
    });
}

void TNetPortConnection::ArmLiveness(std::chrono::milliseconds wait)
{
    if (wait < std::chrono::milliseconds(1)) wait = std::chrono::milliseconds(1);
    const std::uint32_t generation = socketGeneration_;
    livenessTimer_.OnTimeout = [this, generation] { CheckLiveness(generation); };
    livenessTimer_.Start(wait);
}

void TNetPortConnection::CheckLiveness(std::uint32_t generation)
{
    if (generation != socketGeneration_ || Closing || !IsConnected()) return;
    const auto now = clock_.Now();
    // Gone only when two checks in a row find it: a window probe of a peer
    // that reads nothing may be on its way at one of them.
    const HostSilence silence = Silence();
    if (silence.Outstanding && silence.SinceAck >= GoneTimeout) {
        if (goneOnce_) {
            MarkHostGone();
            return;
        }
        goneOnce_ = true;
    } else {
        goneOnce_ = false;
    }
    // Not answering before it is found gone: data unacknowledged for
    // kNotAnsweringAfter, or a keep-alive probe left unanswered past its
    // round trip.
    const bool silent =
        (silence.Outstanding && silence.SinceAck >= std::min<std::chrono::milliseconds>(kNotAnsweringAfter, GoneTimeout)) ||
        (silence.Probing && silence.SinceAck >= kKeepAliveIdle + kKeepAliveInterval / 2);
    if (silent != NotAnswering) {
        NotAnswering = silent;
        Fire(OnAnsweringChanged);
        if (generation != socketGeneration_ || Closing) return;
    }
    // A paused link is not quiet, nor one whose frames wait to be decoded:
    // it is the station that does not read.
    if (readPaused_ || !pendingBodies_.empty() || inflater_.Busy()) lastReceive_ = now;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReceive_);
    // A peer still in its login has nothing to be asked.
    if (quiet >= PingInterval && !InLogin() && (!pingAsked_ || now - lastPing_ >= PingInterval)) {
        pingAsked_ = true;
        lastPing_ = now;
        Fire(OnPingDue);
        if (generation != socketGeneration_ || Closing) return;
    }
    auto wait = quiet < PingInterval ? PingInterval - quiet : PingInterval;
    // The check of unacknowledged data runs at least this often.
    wait = std::min<std::chrono::milliseconds>(wait, std::max(GoneTimeout / 4, std::chrono::milliseconds(100)));
    wait = std::min<std::chrono::milliseconds>(wait, kNotAnsweringAfter / 4);
    ArmLiveness(wait);
}

void TNetPortConnection::ApplySocketOptions()
{
    if (!Socket) return;
    // A frame is written whole, at once: the system sends it without
    // waiting for the peer's acknowledgement of the one before (which a
    // peer may hold back for tens of milliseconds).
    Socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef __linux__
    const int fd = static_cast<int>(Socket->socketDescriptor());
    if (fd < 0) return;
    const int idle = static_cast<int>(kKeepAliveIdle.count());
    const int interval = static_cast<int>(kKeepAliveInterval.count());
    const int count = kKeepAliveCount;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
}

TNetPortConnection::HostSilence TNetPortConnection::Silence() const
{
    HostSilence silence;
#ifdef __linux__
    if (!Socket) return silence;
    const int fd = static_cast<int>(Socket->socketDescriptor());
    if (fd < 0) return silence;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return silence;
    // Segments in flight or probes unanswered, and how long no
    // acknowledgement came from the peer's host. A peer that reads nothing
    // still acknowledges (its window stays shut, its host answers the probes).
    silence.Outstanding = info.tcpi_unacked > 0 || info.tcpi_probes > 0;
    silence.Probing = info.tcpi_probes > 0;
    silence.SinceAck = std::chrono::milliseconds(info.tcpi_last_ack_recv);
#endif
    return silence;
}

void TNetPortConnection::MarkHostGone()
{
    HostGone = true;
    Dead = true;
    RaiseError(eeReceive);
}

void TNetPortConnection::DecodeLoginFrame(const std::string& body)
{
    // Only the head is inflated until the frame is known to be one the
    // handshake needs.
    const auto head = netframe::PeekBodyHead(body);
    if (!head || !PassesLoginGate(head->Code)) {
        DropFrame(head ? head->CommandName : std::string("?"), head ? head->PacketId : std::string());
        return;
    }
    auto decoded = netframe::DecodeBody(body, kLoginBodyLimit);
    if (!decoded || decoded->Code != head->Code || (decoded->Code == cscServerAck && decoded->XMLText != HandshakeId)) {
        DropFrame(head->CommandName, head->PacketId);
        return;
    }
    if (decoded->Code == cscServerAuthenticationRequestResponse) Answered = true;
    Deliver(std::move(decoded));
}

void TNetPortConnection::Deliver(std::optional<netframe::TDecodedBody> decoded)
{
    if (!decoded || !Socket) return;
    auto packet = std::make_unique<TCommStackPacket>();
    packet->PortName = GetConnectionKey();
    packet->LinkSerial = Serial;
    packet->CommandName = decoded->CommandName;
    packet->PacketId = decoded->PacketId;
    packet->Source = GetRemoteAddress();
    packet->Description = "Remote packet from " + packet->Source;
    packet->Received = true;
    packet->Result = cspResultDone;
    packet->State = cspStateDone;
    // A body of megabytes (a whole station's slave list, or a peer's abuse)
    // leaves its inflated text, parse and copies behind as freed heap, which
    // goes back to the system once the burst is handled.
    if (decoded->XMLText.size() >= kLargeBody) platform::TrimHeapSoon(std::chrono::milliseconds(100));
    packet->XMLText = std::move(decoded->XMLText);
    // The XML body is parsed by the stack, once the packet has passed its checks.
    if (!EventsEnabled || !OnPacketReceived) return;  // nobody takes it: freed here
    const auto handler = OnPacketReceived;
    try {
        handler(packet.release());
    } catch (...) {
        // One message that cannot be processed never stops the link.
        qCWarning(lcProNetwork) << "received message dropped:" << platform::CurrentExceptionText().c_str();
    }
}

bool TNetPortConnection::PassesLoginGate(std::uint16_t code) const
{
    if (code == cscServerAck) return !HandshakeId.empty();
    return code == cscServerAuthenticationRequestResponse && !Answered && !Denied;
}

void TNetPortConnection::DropFrame(const std::string& command, const std::string& packetId)
{
    ++DroppedFrames;
    ++dropsSinceReport_;
    const auto now = clock_.Now();
    if (dropReported_ && now - lastDropReport_ < std::chrono::seconds(1)) return;
    dropReported_ = true;
    lastDropReport_ = now;
    const std::uint64_t dropped = dropsSinceReport_;
    dropsSinceReport_ = 0;
    if (EventsEnabled && OnFrameDropped) {
        const TFrameDroppedEvent handler = OnFrameDropped;
        handler(this, command, packetId, dropped);
    }
}

void TNetPortConnection::SocketConnected()
{
    connected_ = true;
    WasConnected = true;
    Command = 0;
    StoreAddresses();
    ApplySocketOptions();
    lastReceive_ = clock_.Now();
    pingAsked_ = false;
    goneOnce_ = false;
    NotAnswering = false;
    ArmLiveness(PingInterval);
    Fire(OnConnected);
    ScheduleFlush();
}

void TNetPortConnection::SocketDisconnected()
{
    if (Closing) return;
    // Frames and bytes that arrived with the close are still read now, as
    // much as kDrainLimit takes: a peer that sends bodies of megabytes and
    // closes does not hold the main thread for their inflating.
    if (Socket && (!pendingBodies_.empty() || inflater_.Busy() || Socket->bytesAvailable() > 0)) {
        draining_ = true;
        const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
        if (DecodePending(deadline)) ReadSocket(deadline);
        draining_ = false;
    }
    if (Closing) return;
    Lost = true;
    Closing = true;
    Finished = true;
    Command = 7;
    if (Socket) QObject::disconnect(Socket, nullptr, nullptr, nullptr);
    Socket = nullptr;
    Fire(OnDisconnected);
}

void TNetPortConnection::SocketErrorRaised(int error)
{
    if (Closing) return;
    const auto e = static_cast<QAbstractSocket::SocketError>(error);
    // The peer's close is reported by the disconnected signal.
    if (e == QAbstractSocket::RemoteHostClosedError) return;
    if (!connected_) {
        // Refused, unreachable, timed out or not resolvable: a failed connect.
        RaiseError(eeConnect);
        return;
    }
    // The keep-alive or the retransmissions ran out: the peer's host is gone.
    if (e == QAbstractSocket::SocketTimeoutError || e == QAbstractSocket::NetworkError) {
        MarkHostGone();
        return;
    }
    RaiseError(eeGeneral);
}

void TNetPortConnection::RaiseError(std::uint8_t kind)
{
    ErrorKind = kind;
    if (kind == eeLookup) return;
    Fire(OnSocketError);
}

void TNetPortConnection::ReportUnsentOverflow()
{
    if (unsentOverflow_) return;
    unsentOverflow_ = true;
    // A peer that does not take what it is sent is as good as dead.
    Dead = true;
    // Reported from the event loop, never from inside a flush: the error
    // handler closes the link, and closing flushes the queue. The context
    // object dies with the link, which drops the report of a freed link.
    const std::uint32_t generation = socketGeneration_;
    QTimer::singleShot(0, context_.get(), [this, generation] {
        if (generation != socketGeneration_ || Closing || !Socket) return;
        RaiseError(eeSend);
    });
}

void TNetPortConnection::Fire(const TConnectionEvent& event)
{
    if (!EventsEnabled || !event) return;
    const TConnectionEvent handler = event;
    handler(this);
}

void TNetPortConnection::ReadServerInfoXML(TXMLNode* node)
{
    if (!node) return;
    SoftwareVersion = node->strGetAttributeValue("SOFTWARE_VERSION", "?.??");
    std::uint32_t number = 0;
    SoftwareVersionNumber =
        DovraBase::TryDigitsToInt(node->strGetAttributeValue("SOFTWARE_VERSION_NUMBER", "0"), number) ? number : 0;
    Fire(OnServerInfo);
}

void TNetPortConnection::WriteServerInfoXML(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("SOFTWARE_VERSION", SoftwareVersion);
    node->AddAttribute("SOFTWARE_VERSION_NUMBER", std::to_string(SoftwareVersionNumber));
    node->AddAttribute("REMOTE_ADDRESS", GetRemoteAddress());
    node->AddAttribute("REMOTE_PORT", GetRemotePort());
}

void TNetPortConnection::WriteXML(TXMLNode* node) const
{
    if (!node) return;
    WriteServerInfoXML(node);
    node->AddAttribute("PACKETS_RECEIVED", std::to_string(PacketsReceived));
    node->AddAttribute("PACKETS_SENT", std::to_string(PacketsSent));
    node->AddAttribute("BYTES_RECEIVED", std::to_string(BytesReceived));
    node->AddAttribute("BYTES_SENT", std::to_string(BytesSent));
    node->AddAttribute("LOCAL_ID", LocalId);
    node->AddAttribute("REMOTE_ID", RemoteId);
    node->AddAttribute("LOCAL_ADDRESS", GetLocalAddress());
    node->AddAttribute("LOCAL_PORT", GetLocalPort());
    node->AddAttribute("REMOTE_ADDRESS", GetRemoteAddress());
    node->AddAttribute("REMOTE_PORT", GetRemotePort());
    node->AddAttribute("CONNECTED", IsConnected() ? "1" : "0");
    node->AddAttribute("CONNECTION_TYPE", std::to_string(ConnectionType));
}
