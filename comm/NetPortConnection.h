#pragma once
// One TCP link of the pro network to another station: a link that the own
// server accepted (ConnectionType 1) or one that this station opened
// (ConnectionType 2). It owns its socket and a queue of stack packets
// (referred to, never owned), sends each queued packet as one frame, and
// turns every frame it receives into a new packet handed out through
// OnPacketReceived. It keeps the link's counters, addresses, program ids
// and the peer's software version.
//
// Main thread only: the socket is a QTcpSocket driven by the event loop.
// Enqueue returns at once; the queue is written from a single-shot timer,
// so OnSent fires after Enqueue has returned. The timer runs out on the next
// turn of the event loop; for a copy of a broadcast, which nobody waits
// for, FlushInterval after the last write when that is later: a link that
// carries many (a peer mirroring every slave gets an update after each
// answer) writes what gathered meanwhile in one go, once per interval,
// instead of one socket write and one wake-up per packet. Any other packet
// takes the waiting ones along on the next turn.
// TNetPort creates, lists, removes and frees the links; a link is freed on a
// later turn of the event loop than its removal, so handlers that run inside
// one of its events never see it freed under them. Events fire only while
// EventsEnabled.
//
// The socket buffers what the system does not take yet. A peer that stays
// connected but stops reading would make that buffer grow without end, so
// no packet is written while more than kMaxUnsentBytes are still unsent: the
// queue waits until the peer has taken enough. When the unsent bytes stay
// above the cap for StallTimeout without the peer taking a single byte, the
// link reports eeSend once (from the event loop), which makes the port
// manager close and drop it; a large burst to a peer that reads is not cut.
//
// Queued packets are bounded as well: a queue longer than kMaxQueuedPackets
// (a peer that takes far less than it is sent) reports eeSend the same way.
//
// Reading pauses while the stack holds as many received packets of the link
// as it takes (PauseReading): frames already read wait in the link, the rest
// waits in the system's buffers, and the peer's sends wait on it; nothing is
// dropped. ResumeReading goes on from the event loop.
//
// Received bodies are inflated a step (kInflateStep plain bytes) at a time,
// for at most kDecodeSlice per turn of the event loop on all links together
// (links of both kinds take turns): peers or servers sending bodies that
// inflate to megabytes cost the main thread short turns only. The socket is read in pieces (kReadPiece), and not
// at all while frames wait to be inflated, so they hold about
// kMaxPendingBytes at most (and the frame being reassembled).
//
// Liveness: silence alone never cuts a link. A connected link that received
// nothing for PingInterval asks for a ping through OnPingDue (the stack sends
// "ServerPing"), and again every PingInterval while it stays quiet; the
// answers are not awaited in any time, since a peer whose main thread is
// busy, or whose process is stopped, answers when it goes on. A link is cut
// when the peer's host is gone: the system's keep-alive (kKeepAliveIdle,
// then kKeepAliveCount probes kKeepAliveInterval apart) finds an idle link
// whose host no longer answers, and data sent and not acknowledged by the
// peer's host for GoneTimeout (checked at two liveness checks in a row) ends
// a busy one. Both set HostGone and Dead and report eeReceive. Before that,
// a link whose host has acknowledged nothing for kNotAnsweringAfter (or has
// left the first keep-alive probe unanswered) is NotAnswering, and says so
// through OnAnsweringChanged, and again when the host answers. A peer whose
// host is there acknowledges what it is sent even while it reads nothing; a
// peer that stops reading is cut by the bound of unsent bytes (see above).
//
// An accepted link whose peer has not logged in yet (InLogin) is read for
// its frame headers only: the frame's length and the command code and id at
// the head of its body. Bodies above kLoginBodyLimit are read past without
// being kept; only the peer's answer to the authentication request (once)
// and the acknowledgement of the station's handshake packet (HandshakeId)
// are inflated, also within kLoginBodyLimit, and handed out. Every other
// frame is dropped there and counted, and reported through OnFrameDropped
// at most once a second.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "comm/CommStackPacket.h"
#include "comm/NetworkFrame.h"
#include "core/DynamicList.h"
#include "platform/Clock.h"

class QObject;
class QTcpSocket;
class QTimer;
class TLingeringClose;
class TXMLNode;

// Ordinals of the socket error kinds.
enum : std::uint8_t {
    eeGeneral = 0,
    eeSend = 1,
    eeReceive = 2,
    eeConnect = 3,
    eeDisconnect = 4,
    eeAccept = 5,
    eeLookup = 6,
};

class TNetPortConnection : public TCommStackLink {
public:
    using TConnectionEvent = std::function<void(TNetPortConnection*)>;

    // Unsent bytes above which no further packet is written; the buffer
    // holds at most this plus one frame.
    static constexpr std::int64_t kMaxUnsentBytes = 32 * 1024 * 1024;
    // Bodies of a link in login are refused above this, compressed and inflated.
    static constexpr std::uint32_t kLoginBodyLimit = 4096;
    // A received body this large (a whole station's slave list, or a peer's
    // abuse) is followed by a trim of the heap.
    static constexpr std::size_t kLargeBody = 1u << 20;
    // What the socket of a link in login takes from the system per read: a
    // flood waits in the system's buffers, and the peer's sends block.
    static constexpr std::int64_t kLoginReadBuffer = 64 * 1024;
    // Queue entries above which the link reports eeSend.
    static constexpr std::uint32_t kMaxQueuedPackets = 32768;
    // A link takes no more from its socket while its frames waiting to be
    // inflated hold this many bytes: the rest waits in the system's buffers.
    static constexpr std::size_t kMaxPendingBytes = 2u * 1024u * 1024u;
    // The socket is read into the link's own buffer of this size, a piece
    // at a time (at most what the socket holds).
    static constexpr std::size_t kReadPiece = 64u * 1024u;
    // Plain bytes inflated in one step of a received body.
    static constexpr std::size_t kInflateStep = 128u * 1024u;
    // What the socket of a link reading freely takes from the system.
    static constexpr std::int64_t kMaxSocketBuffer = static_cast<std::int64_t>(kMaxPendingBytes);
    // What the socket of a paused link takes from the system.
    static constexpr std::int64_t kPausedReadBuffer = 64 * 1024;
    using TFrameDroppedEvent = std::function<void(TNetPortConnection*, const std::string& command,
                                                  const std::string& packetId, std::uint64_t dropped)>;

    TNetPortConnection();
    // Aborts the socket if still open; fires nothing.
    ~TNetPortConnection();

    TNetPortConnection(const TNetPortConnection&) = delete;
    TNetPortConnection& operator=(const TNetPortConnection&) = delete;

    // Takes an accepted, connected socket (owned from now on) and stores
    // its addresses and ports.
    void SetSocket(QTcpSocket* socket);
    // Opens an outgoing link to host (a dotted IPv4 address) on the decimal
    // port, leaving from bindAddress when that is not empty. A host that is
    // no such address (empty, a name), a bad port or a failed bind end in
    // OnSocketError with eeConnect, fired from the event loop.
    void Connect(const std::string& host, const std::string& port, const std::string& bindAddress = "");
    // Writes what is queued, hands the socket to Linger (or ends it at once
    // without one) and fires OnDisconnected once. Nothing when already
    // closing or without a socket.
    void Close();
    // Writes every queued packet now (instead of on the next loop turn).
    void FlushQueue();

    bool IsConnected() const;
    std::string GetRemoteAddress() const;
    std::string GetLocalAddress() const;
    std::string GetRemotePort() const;
    std::string GetLocalPort() const;
    std::string GetConnectionKey() const { return LocalId + RemoteId; }
    // Bytes received by the socket and not yet read.
    std::uint32_t GetBytesInBuffer() const;
    // How far the link's byte stream has reached the station: the bytes of
    // the frames handed out (as counted in BytesReceived) plus those held
    // in the link, in the socket and in the system's buffer. A frame whose
    // bytes end at or below the figure read at some time had arrived then.
    std::uint64_t BytesArrived() const;
    bool HasSocket() const { return Socket != nullptr; }
    // An accepted link whose peer has not given the password yet.
    bool InLogin() const { return ConnectionType == 1 && !Authenticated; }

    // Queues the packet (a fresh id when it has none); the send follows from
    // the event loop.
    void Enqueue(TCommStackPacket* packet) override;
    // Drops the packet's queue entries: it is not written.
    void Withdraw(const TCommStackPacket* packet) override;
    bool Closed() const override { return Closing; }
    void SetCommand(std::uint8_t value) { Command = value; }
    // Whether received bytes wait to be read: in the system's buffers for
    // the socket, in the socket, or as frames not decoded yet.
    bool HasUnreadBytes() const;
    // Reads and decodes what waits now, without waiting for its event (the
    // port manager reads a password answer before it would push the link out).
    void ReadWaiting();
    // Stops handing out received packets (see above) and goes on.
    void PauseReading();
    void ResumeReading();
    bool ReadPaused() const { return readPaused_; }
    // Frames read and held while reading is paused (the one being inflated too).
    std::size_t HeldFrames() const { return pendingBodies_.size() + (inflater_.Busy() ? 1 : 0); }
    // Bytes of received frames waiting to be inflated, the one being inflated too.
    std::size_t HeldBytes() const { return pendingBytes_ + inflater_.InputSize(); }

    // SOFTWARE_VERSION and SOFTWARE_VERSION_NUMBER of the peer's server
    // information, then OnServerInfo.
    void ReadServerInfoXML(TXMLNode* node);
    void WriteServerInfoXML(TXMLNode* node) const;
    void WriteXML(TXMLNode* node) const;

    TCommStackPacketQueue* Queue;
    QTcpSocket* Socket = nullptr;
    std::uint8_t Command = 0;
    std::uint8_t ConnectionType = 0;
    TConnectionEvent OnConnected;
    TConnectionEvent OnDisconnected;
    TConnectionEvent OnSocketError;
    TConnectionEvent OnServerInfo;
    // The one taker of each packet received (it owns it): the port manager,
    // which sets this when it makes the link (TNetPort::MakeConnection).
    std::function<void(TCommStackPacket*)> OnPacketReceived;
    // A frame dropped in login; dropped counts the drops since the last
    // report, this one included. At most once a second.
    TFrameDroppedEvent OnFrameDropped;
    // The link has been quiet for PingInterval: a ping is wanted.
    TConnectionEvent OnPingDue;
    // NotAnswering changed.
    TConnectionEvent OnAnsweringChanged;
    std::uint8_t ErrorKind = eeGeneral;
    std::string RemoteAddress;
    std::string RemotePort;
    std::string LocalAddress;
    std::string LocalPort;
    std::string LocalId = "0000";
    std::string RemoteId = "0000";
    std::string SoftwareVersion = "v?.??";
    std::uint32_t SoftwareVersionNumber = 0;
    std::uint32_t MaxFrameLength = netframe::MaxFrameLength;
    std::uint32_t FrameLength = 0;
    std::uint64_t BytesReceived = 0;
    std::uint64_t BytesSent = 0;
    std::uint64_t PacketsReceived = 0;
    std::uint64_t PacketsSent = 0;
    // Frames dropped in login.
    std::uint64_t DroppedFrames = 0;
    std::uint32_t ReceiveActivity = 0;
    bool Closing = false;
    // Where the socket of a link closed by this station lingers until its
    // last frames are out (the port's); none: the socket ends at once.
    TLingeringClose* Linger = nullptr;
    bool Finished = false;
    bool StartFound = false;
    bool LengthKnown = false;
    bool FramingOn = true;
    bool EventsEnabled = true;
    bool CompressionOn = true;
    // An accepted link is trusted once its peer has sent the right
    // administrator password; a link this station opened is trusted from the
    // start.
    bool Authenticated = false;
    // Login of an accepted link: the id of the station's packet (its
    // authentication request, after a denial the denial) whose
    // acknowledgement the peer may send, whether the peer's answer came,
    // and whether it was denied (then only that acknowledgement passes).
    std::string HandshakeId;
    bool Answered = false;
    bool Denied = false;
    // On a link this station opened: its password went out, and the grant
    // or denial is awaited on this link.
    bool AwaitingVerdict = false;
    // How long the unsent bytes may stay above kMaxUnsentBytes with nothing
    // taken by the peer before the link reports eeSend.
    std::chrono::milliseconds StallTimeout{30000};
    // The shortest time between two writes of the queue.
    std::chrono::milliseconds FlushInterval{10};
    // Liveness: quiet this long, a ping is asked for (and again after as
    // long); sent data unacknowledged by the peer's host this long, it is gone.
    std::chrono::milliseconds PingInterval{5000};
    std::chrono::milliseconds GoneTimeout{60000};
    static constexpr std::chrono::seconds kKeepAliveIdle{20};
    static constexpr std::chrono::seconds kKeepAliveInterval{10};
    static constexpr int kKeepAliveCount = 4;
    // The link ended without this station choosing it: the peer closed it,
    // an error, or it was dead. Dead: it ended without a close (its host is
    // gone, or the peer took nothing it was sent); HostGone: the host is gone.
    bool Lost = false;
    bool Dead = false;
    bool HostGone = false;
    // The peer's host has acknowledged nothing for a while (see above): the
    // link is up but may be found gone; cleared when it acknowledges again.
    bool NotAnswering = false;
    static constexpr std::chrono::seconds kNotAnsweringAfter{20};
    // On a link this station opened: the peer granted this station's
    // password (broadcasts reach the link from then on), or denied it (from
    // then on the link sends only the acknowledgement of the denial, whose
    // id is HandshakeId, and closes).
    bool Granted = false;
    // A link this station opened again by itself after losing one.
    bool Relinked = false;
    // The socket has been connected once.
    bool WasConnected = false;
    // The port manager told its dialer that this link ended.
    bool EndReported = false;
    // A lost link this station opened is opened again (TNetPort); cleared
    // when the peer denied the password.
    bool Relink = true;
    // Unique in the process; a received packet names its link by it.
    const std::uint64_t Serial;

private:
    // A packet being freed: every queue entry of it goes.
    void PacketFreed(const TCommStackPacket* packet) override;
    void WireSocket();
    void StoreAddresses();
    // A flush on the next turn, or for a packet that may wait, no sooner
    // than FlushInterval after the last one.
    void ScheduleFlush(bool mayWait = false);
    void SendPacket(TCommStackPacket* packet);
    using TimePoint = std::chrono::steady_clock::time_point;
    void ReadSocket();
    void ReadSocket(TimePoint deadline);
    // Decodes waiting frames for at most kDecodeSlice; true when all are
    // done and the link is still open, false when the rest follows from
    // the event loop (or the link closed).
    bool DecodePending();
    bool DecodePending(TimePoint deadline);
    // A turn of decoding shared by every link (see the .cpp): decodes until
    // the deadline, then reads on when nothing is left.
    void DecodeTurn(TimePoint deadline);
    friend class TDecodeTurns;
    void ArmLiveness(std::chrono::milliseconds wait);
    void CheckLiveness(std::uint32_t generation);
    // The system's keep-alive and no delay of small writes on the
    // connected socket.
    void ApplySocketOptions();
    // What the system knows of the peer's host's acknowledgements.
    struct HostSilence {
        bool Outstanding = false;  // data or probes unacknowledged
        bool Probing = false;      // probes (keep-alive or window) unanswered
        std::chrono::milliseconds SinceAck{0};
    };
    HostSilence Silence() const;
    void MarkHostGone();
    // A frame of a link in login, through its gate.
    void DecodeLoginFrame(const std::string& body);
    // Turns a decoded body into a packet and hands it out.
    void Deliver(std::optional<netframe::TDecodedBody> decoded);
    void SocketConnected();
    void SocketDisconnected();
    void SocketErrorRaised(int error);
    void RaiseError(std::uint8_t kind);
    void ReportUnsentOverflow();
    void WatchStall();
    void CheckStall(std::uint32_t generation);
    void BytesWritten(std::int64_t count);
    // Whether a frame of that code may pass the login gate.
    bool PassesLoginGate(std::uint16_t code) const;
    void DropFrame(const std::string& command, const std::string& packetId);
    void Fire(const TConnectionEvent& event);

    std::unique_ptr<QObject> context_;  // owns posted work; dies with the link
    std::unique_ptr<QTcpSocket> ownedSocket_;
    netframe::TNetworkFrameReader reader_;
    // The piece of the socket being read (kReadPiece bytes, made at the first read).
    std::unique_ptr<char[]> readPiece_;
    // Frames received and not decoded yet, oldest first.
    std::deque<std::string> pendingBodies_;
    std::size_t pendingBytes_ = 0;
    // The body being inflated, a step at a time.
    netframe::TBodyInflater inflater_;
    // Decoding takes at most this long per turn of the event loop, on all
    // links together.
    static constexpr std::chrono::milliseconds kDecodeSlice{2};
    // What a link closed by its peer may still spend on the frames that came
    // with the close; the rest is dropped.
    static constexpr std::chrono::milliseconds kDrainLimit{100};
    // Decoding everything at once (the peer closed the link).
    bool draining_ = false;
    bool flushScheduled_ = false;
    // The clock of the link's time rules (flush spacing, stall watch, drop
    // reports, pings): the program's, or a test's.
    platform::Clock& clock_;
    // Runs the next write of the queue.
    platform::Timer flushTimer_;
    platform::Clock::TimePoint lastFlush_{};
    bool connected_ = false;
    // The peer's dotted address as the socket had it when it connected:
    // every broadcast and received packet names it, and a connected socket
    // keeps its peer.
    std::string peerAddress_;
    // Counts the sockets this link has had, so a report meant for one
    // socket never lands on the next.
    std::uint32_t socketGeneration_ = 0;
    // The current socket passed kMaxUnsentBytes and its send error is
    // reported (or on its way).
    bool unsentOverflow_ = false;
    // A stall check is pending; BytesSent when it was armed.
    bool stallWatch_ = false;
    std::uint64_t stallMark_ = 0;
    // Drops not yet reported, and when the last report went out.
    std::uint64_t dropsSinceReport_ = 0;
    platform::Clock::TimePoint lastDropReport_{};
    bool dropReported_ = false;
    // Reading paused, and the frames read but not yet decoded.
    bool readPaused_ = false;
    // Liveness: the last receive, whether a ping was asked for since, the check's timer.
    platform::Clock::TimePoint lastReceive_{};
    platform::Clock::TimePoint lastPing_{};
    bool pingAsked_ = false;
    // The last liveness check found data unacknowledged for GoneTimeout.
    bool goneOnce_ = false;
    platform::Timer livenessTimer_;
};

using TNetPortConnectionList = TDynamicList<TNetPortConnection>;
