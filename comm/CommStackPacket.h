#pragma once
// The record that carries every exchange of the station: a request to a slave
// on a serial port, a pro-network message to or from another station, and the
// acknowledgements of both.
//
// Packets are made by TCommStack::NewPacket, filled by the requester and
// handed over with Send. The stack's packet list owns them; transports and
// the stack's one-second timer move them through their states on the main
// thread. No packet field is ever written from a worker thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/CommStackPacketList.h"
#include "comm/FlatIndex.h"
#include "comm/NetworkFrame.h"
#include "core/DynamicList.h"

class TXMLFile;
class TCommStackPacket;
class TCommStackRequest;
class TCommStackLink;
struct TVarixProtocolDataPacket;
class TCommStackTurn;

// An event of a packet; an empty function is an unset event.
using TCommStackPacketEvent = std::function<void(TCommStackPacket*)>;

// How a request ended: its transport reported an answer (Result done) or a
// failure (timed out, refused, no outcome), its lifetime ran out without one,
// or it was cancelled (the stack closed, or the packet was freed unanswered).
enum class TRequestEnd : std::uint8_t { Answered, Failed, Expired, Cancelled };

// Result values.
enum : std::uint8_t {
    cspResultNone = 0,
    cspResultDone = 1,
    cspResultTimedOut = 2,
    cspResultRefused = 3,
    cspResultExpired = 6,
};

// State values.
enum : std::uint8_t {
    cspStateDone = 1,
    cspStateRouted = 2,
    cspStateQueued = 3,  // new, or waiting in a serial queue
    cspStateSent = 4,    // written, waiting for the acknowledgement
    cspStateWaitAnswer = 5,
};

class TCommStackPacket {
public:
    // Defaults: texts empty, flags clear, TTL 10, VTTL 10, LifeTime 60, no
    // events. With a template, its Description, CommandName, PacketId,
    // Source, Destination, XMLText, DeflatedXML, TTL, VTTL, WaitForAnswer and
    // Received are copied; nothing else.
    explicit TCommStackPacket(const TCommStackPacket* templatePacket = nullptr);
    ~TCommStackPacket();

    TCommStackPacket(const TCommStackPacket&) = delete;
    TCommStackPacket& operator=(const TCommStackPacket&) = delete;

    // Fires OnSend (the stack's routing); nothing when it is unset.
    void Send();
    // Fires OnSent.
    void FireSent();
    // Fires OnResponse, at most once in the packet's life: a second call (the
    // timer and the transport can both end an exchange) does nothing. A
    // handler that throws is detached; its exception is logged.
    void FireResponse();
    // True once FireResponse has run for this packet.
    bool ResponseFired() const { return ResponseFired_; }
    // Ends the request a requester holds on this packet (TCommStackRequest),
    // if any: its completion runs once in the packet's life, from the stack's
    // own turn of the event loop (TCommStackTurn), never inside the call that
    // ended it; a packet made outside a stack runs it at once. FireResponse
    // ends it after OnResponse, the stack's timer when the packet expires
    // outside a transaction, the stack when it closes or unlists the packet.
    // An ending without an answer (expired, cancelled) also clears the
    // requester's events and takes the packet out of the queues of its links,
    // so that nothing of it reaches the requester.
    void EndRequest(TRequestEnd end);
    // Whether a requester's request is still open on this packet.
    bool RequestOpen() const { return Request_ != nullptr; }
    // Whether a transaction under way on one of its links works on it.
    bool InTransaction() const;
    // Whether the stack's list still holds it (an unlisted packet lives
    // until the stack's next turn, but nothing sends or ages it any more).
    bool Listed() const { return Listed_; }
    // The stack that delivers its completions; null outside a stack.
    TCommStackTurn* Turn() const { return Turn_; }
    // Parses XMLText (a received body) into a new XMLBody, within the bounds
    // below; raises TXMLLimitError, leaving no XMLBody, beyond them.
    void ParseXMLText();
    static constexpr std::uint32_t kMaxBodyDepth = 16;
    static constexpr std::uint32_t kMaxBodyNodes = 20000;
    static constexpr std::uint32_t kMaxBodyAttributes = 250000;

    std::unique_ptr<TXMLFile> XMLBody;
    std::uint8_t Result = cspResultNone;
    std::uint8_t State = 0;
    TCommStackPacketEvent OnResponse;
    TCommStackPacketEvent OnSent;
    // The stack's routing (RoutePacket), set by TCommStack::NewPacket.
    TCommStackPacketEvent OnSend;
    // Fired when a request that ended unanswered or was cancelled has left
    // the queues of its links.
    TCommStackPacketEvent OnCancel;
    std::string CommandName;
    std::string PacketId;
    std::string Destination;
    std::string Source;
    std::string XMLText;
    // XMLText already deflated by its sender, shared by the copies of a
    // broadcast: the frames are made from it without compressing the text
    // again. Whoever changes XMLText afterwards drops it.
    std::shared_ptr<const netframe::TDeflatedXML> DeflatedXML;
    std::string AnswerText;
    // Serial requests: the answer frame of AnswerText as the serial worker
    // judged it (the addressed slave's, to this master), parsed once; null
    // without an answer frame.
    std::shared_ptr<const TVarixProtocolDataPacket> Answer;
    std::string Description;
    std::string PortName;
    // On a received packet: the Serial of the TCP link it came in on (0 for
    // none). Keys are shared until the peers' ids arrive; this is not.
    std::uint64_t LinkSerial = 0;
    std::uint32_t TTL = 10;
    std::uint32_t VTTL = 10;
    std::uint32_t LifeTime = 60;
    // Serial requests: frames of the addressed slave that came too late for
    // the request they answered (or twice) and were dropped since its
    // previous request, as far as they may answer a request of this
    // packet's Requester.
    std::uint32_t LateFrames = 0;
    // Serial requests: who asks (0 for nobody in particular). A late frame
    // is taken as the answer of the oldest unanswered request of its slave
    // (a slave answers in order); it is told only to a later request of
    // that request's requester, so one window does not take the late answer
    // of another's request (one closed meanwhile, say) for its own.
    std::uint64_t Requester = 0;
    // Serial requests: the slave acknowledged the request.
    bool Acknowledged = false;
    bool WaitForAnswer = false;
    bool Handled = false;
    bool Delivered = false;
    bool Sent = false;
    bool Received = false;
    // The copy of a broadcast for one link (not copied from a template):
    // nobody waits for it, so the link may hold it for its next write.
    bool Broadcast = false;

private:
    friend class TCommStackRequest;
    friend class TCommStackLink;
    friend class TCommStack;
    // Clears the requester's events, marks the packet handled and takes it
    // out of the queues of its links.
    void Drop();
    // Ends the request, if one is open, and hands its completion to the
    // turn; drop: the packet is dropped first.
    void FinishRequest(TRequestEnd end, bool drop);
    // The end of a request reported with Result (FireResponse) or met at the
    // packet's end.
    TRequestEnd EndOfResult(bool reported) const;
    // Every link lets go of the packet (its queue, its transaction).
    void LeaveLinks();

    bool ResponseFired_ = false;
    bool Listed_ = false;
    TCommStackRequest* Request_ = nullptr;
    // The stack that delivers its completions; null outside a stack.
    TCommStackTurn* Turn_ = nullptr;
    // The links that hold it (queued, or worked on): a cancel and its end
    // reach each of them, and no other.
    std::vector<TCommStackLink*> Links_;
};

// Where completions run: the stack collects them and runs them from its own
// turn of the event loop, one after the other, so that no completion runs
// inside Send, FireResponse or the unlisting of a packet, and no packet is
// freed while a caller still holds it.
class TCommStackTurn {
public:
    using Completion = std::function<void(TCommStackPacket*, TRequestEnd)>;
    virtual void Defer(TCommStackPacket* packet, Completion done, TRequestEnd end) = 0;
    // A link that delivers an outcome brackets the delivery: what falls due
    // within it posts no turn of the stack's own, and the end runs what is
    // due (the link ends it as the last step of its event, when nothing up
    // the stack holds a packet), so that the completions run in that same
    // turn of the event loop, before the paints and other events queued
    // meanwhile, as one batch. An event loop run inside the delivery (a
    // dialog's) posts the turn as usual.
    virtual void BeginDelivery() = 0;
    virtual void EndDelivery() = 0;

protected:
    ~TCommStackTurn() = default;
};

// A link under the stack: a queue of packets that go out on one line (a
// serial connection, a TCP link). Enqueue records the link on the packet;
// from then on a cancel withdraws the packet from exactly the links that
// hold it, "is a transaction working on it" asks exactly them, and a packet
// leaving the stack is let go by each of them before anything else. A link
// that ends first lets go of its packets. Main thread only: packets are.
class TCommStackLink {
public:
    TCommStackLink() = default;
    TCommStackLink(const TCommStackLink&) = delete;
    TCommStackLink& operator=(const TCommStackLink&) = delete;

    // Queues the packet; the link sends it when its line is ready.
    virtual void Enqueue(TCommStackPacket* packet) = 0;
    // Takes the packet out of the queue; a transaction under way on it runs
    // to its end.
    virtual void Withdraw(const TCommStackPacket* packet) = 0;
    // Whether a transaction under way works on the packet.
    virtual bool IsWorkingOn(const TCommStackPacket*) const { return false; }
    // Whether the link no longer sends what it is given.
    virtual bool Closed() const = 0;

protected:
    virtual ~TCommStackLink();
    // Records that this link holds the packet, until the packet leaves the
    // stack or the link ends; holding a packet twice records it once.
    void Hold(TCommStackPacket* packet);
    // The packet leaves the stack: drop every reference to it (queue and
    // transaction). It must not free packets.
    virtual void PacketFreed(const TCommStackPacket* packet) = 0;

private:
    friend class TCommStackPacket;
    static std::uint64_t HeldKey(const TCommStackPacket* packet) { return reinterpret_cast<std::uintptr_t>(packet); }
    // The packets held, by address (a link of a mirrored station holds
    // thousands at once: a flat table, no node per packet).
    TFlatIndex<bool> Held_;
};

// A requester's hold on one request: Start ties it to a listed packet before
// the packet is sent, and the completion runs exactly once when the request
// ends (answered, failed, expired, or cancelled by the stack), however it ends.
// Cancel, or the handle's end, lets go first: the packet's events are
// cleared, it leaves its serial queue, and nothing of it calls the requester
// again (the completion does not run for the requester's own cancel). A
// handle belongs to one requester and lives where it does; main thread only.
class TCommStackRequest {
public:
    using Completion = TCommStackTurn::Completion;

    TCommStackRequest() = default;
    ~TCommStackRequest() { Cancel(); }
    TCommStackRequest(const TCommStackRequest&) = delete;
    TCommStackRequest& operator=(const TCommStackRequest&) = delete;

    // Cancels a request still open on the handle, then ties it to packet.
    // A packet carries one request: one that already carries another's is
    // refused (false, logged), and that request goes on untouched.
    bool Start(TCommStackPacket* packet, Completion done);
    void Cancel();
    bool Active() const { return Packet_ != nullptr; }
    TCommStackPacket* Packet() const { return Packet_; }

private:
    friend class TCommStackPacket;
    TCommStackPacket* Packet_ = nullptr;
    Completion Done_;
};

// The queue of a connection: it refers to packets of the stack's list
// (delete data off), under their ids, duplicates allowed. The stack's own
// list is TCommStackPacketList (comm/CommStackPacketList.h).
using TCommStackPacketQueue = TDynamicList<TCommStackPacket>;
