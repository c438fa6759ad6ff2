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

#include "comm/CommStackPacketList.h"
#include "comm/NetworkFrame.h"
#include "core/DynamicList.h"

class TXMLFile;
class TCommStackPacket;

// An event of a packet; an empty function is an unset event.
using TCommStackPacketEvent = std::function<void(TCommStackPacket*)>;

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
    // handler that throws is detached and its exception swallowed.
    void FireResponse();
    // True once FireResponse has run for this packet.
    bool ResponseFired() const { return ResponseFired_; }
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
    TCommStackPacketEvent OnSend;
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
    // previous request.
    std::uint32_t LateFrames = 0;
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
    bool ResponseFired_ = false;
};

// The queue of a connection: it refers to packets of the stack's list
// (delete data off), under their ids, duplicates allowed. The stack's own
// list is TCommStackPacketList (comm/CommStackPacketList.h).
using TCommStackPacketQueue = TDynamicList<TCommStackPacket>;
