#include "comm/CommStackPacket.h"

#include <algorithm>

#include "platform/LogCategories.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

TCommStackPacket::TCommStackPacket(const TCommStackPacket* templatePacket)
{
    if (!templatePacket) return;
    Description = templatePacket->Description;
    CommandName = templatePacket->CommandName;
    PacketId = templatePacket->PacketId;
    Source = templatePacket->Source;
    Destination = templatePacket->Destination;
    XMLText = templatePacket->XMLText;
    DeflatedXML = templatePacket->DeflatedXML;
    TTL = templatePacket->TTL;
    VTTL = templatePacket->VTTL;
    WaitForAnswer = templatePacket->WaitForAnswer;
    Received = templatePacket->Received;
}

TCommStackPacket::~TCommStackPacket()
{
    // Its links drop it first: the completion below may walk a queue.
    LeaveLinks();
    // A packet of a stack has no request open here (unlisting ended it);
    // one made outside a stack ends its request now.
    Turn_ = nullptr;
    FinishRequest(EndOfResult(false), false);
}

void TCommStackPacket::LeaveLinks()
{
    const std::vector<TCommStackLink*> links = std::move(Links_);
    Links_.clear();
    for (TCommStackLink* link : links) {
        link->Held_.Erase(TCommStackLink::HeldKey(this));
        link->PacketFreed(this);
    }
}

bool TCommStackPacket::InTransaction() const
{
    return std::any_of(Links_.begin(), Links_.end(), [this](const TCommStackLink* l) { return l->IsWorkingOn(this); });
}

TRequestEnd TCommStackPacket::EndOfResult(bool reported) const
{
    switch (Result) {
    case cspResultDone: return TRequestEnd::Answered;
    case cspResultExpired: return TRequestEnd::Expired;
    case cspResultNone: return reported ? TRequestEnd::Failed : TRequestEnd::Cancelled;
    default: return TRequestEnd::Failed;
    }
}

void TCommStackPacket::EndRequest(TRequestEnd end)
{
    FinishRequest(end, end == TRequestEnd::Expired || end == TRequestEnd::Cancelled);
}

void TCommStackPacket::FinishRequest(TRequestEnd end, bool drop)
{
    if (!Request_) return;
    TCommStackRequest* request = Request_;
    Request_ = nullptr;
    request->Packet_ = nullptr;
    TCommStackRequest::Completion done = std::move(request->Done_);
    request->Done_ = nullptr;
    if (drop) Drop();
    if (!done) return;
    if (Turn_)
        Turn_->Defer(this, std::move(done), end);
    else
        done(this, end);
}

void TCommStackPacket::Drop()
{
    OnSent = nullptr;
    OnResponse = nullptr;
    Handled = true;
    for (TCommStackLink* link : std::vector<TCommStackLink*>(Links_)) link->Withdraw(this);
    if (OnCancel) {
        const TCommStackPacketEvent cancel = OnCancel;
        cancel(this);
    }
}

bool TCommStackRequest::Start(TCommStackPacket* packet, Completion done)
{
    Cancel();
    if (!packet) return false;
    if (packet->Request_) {
        qCWarning(lcRequests) << "request refused: packet" << packet->PacketId.c_str() << "["
                              << packet->CommandName.c_str() << "] already carries one";
        return false;
    }
    Packet_ = packet;
    Done_ = std::move(done);
    packet->Request_ = this;
    return true;
}

void TCommStackRequest::Cancel()
{
    TCommStackPacket* packet = Packet_;
    if (!packet) return;
    Packet_ = nullptr;
    Done_ = nullptr;
    packet->Request_ = nullptr;
    packet->Drop();
}

void TCommStackLink::Hold(TCommStackPacket* packet)
{
    if (!packet || !Held_.Insert(HeldKey(packet), true)) return;
    packet->Links_.push_back(this);
}

TCommStackLink::~TCommStackLink()
{
    Held_.ForEach([this](std::uint64_t key, bool) {
        std::erase(reinterpret_cast<TCommStackPacket*>(static_cast<std::uintptr_t>(key))->Links_, this);
    });
}

// The handlers run from copies: a handler may free the packet (a broadcast
// is freed by its routing) or replace the event.
void TCommStackPacket::Send()
{
    if (!OnSend) return;
    const TCommStackPacketEvent handler = OnSend;
    handler(this);
}

void TCommStackPacket::FireSent()
{
    if (!OnSent) return;
    const TCommStackPacketEvent handler = OnSent;
    handler(this);
}

void TCommStackPacket::FireResponse()
{
    if (ResponseFired_) return;
    ResponseFired_ = true;
    if (OnResponse) {
        // The packet outlives the handler: only the stack's turn frees it.
        const TCommStackPacketEvent handler = OnResponse;
        try {
            handler(this);
        } catch (...) {
            OnResponse = nullptr;
            qCWarning(lcRequests) << "response handler of" << PacketId.c_str() << "[" << CommandName.c_str()
                                  << "] failed:" << platform::CurrentExceptionText().c_str();
        }
    }
    // OnResponse has run; the requester's completion follows.
    EndRequest(EndOfResult(true));
}

void TCommStackPacket::ParseXMLText()
{
    auto body = std::make_unique<TXMLFile>();
    body->ParseText(XMLText, kMaxBodyDepth, kMaxBodyNodes, kMaxBodyAttributes);
    XMLBody = std::move(body);
}
