#include "comm/CommStackPacket.h"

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
    if (Freed_) *Freed_ = true;
    // Its holders drop it first: the completion below may walk a queue.
    const std::vector<TCommStackPacketHolder*> holders = std::move(Holders_);
    Holders_.clear();
    for (TCommStackPacketHolder* holder : holders) {
        holder->Held_.erase(this);
        holder->PacketFreed(this);
    }
    // Freed while its requester waits: the request ends here.
    FinishRequest(EndOfResult(false), false);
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
    // Moved out first: the completion may end the requester and its handle.
    const TCommStackRequest::Completion done = std::move(request->Done_);
    request->Done_ = nullptr;
    if (drop) Drop();
    if (done) done(this, end);
}

void TCommStackPacket::Drop()
{
    OnSent = nullptr;
    OnResponse = nullptr;
    Handled = true;
    if (OnCancel) {
        const TCommStackPacketEvent cancel = OnCancel;
        cancel(this);
    }
}

void TCommStackRequest::Start(TCommStackPacket* packet, Completion done)
{
    Cancel();
    if (!packet) return;
    // A packet carries one request.
    if (packet->Request_) packet->Request_->Cancel();
    Packet_ = packet;
    Done_ = std::move(done);
    packet->Request_ = this;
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

void TCommStackPacketHolder::Hold(TCommStackPacket* packet)
{
    if (!packet || !Held_.insert(packet).second) return;
    packet->Holders_.push_back(this);
}

TCommStackPacketHolder::~TCommStackPacketHolder()
{
    for (TCommStackPacket* packet : Held_)
        std::erase(packet->Holders_, this);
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
        const TCommStackPacketEvent handler = OnResponse;
        bool freed = false;
        Freed_ = &freed;
        try {
            handler(this);
        } catch (...) {
            if (!freed) OnResponse = nullptr;
        }
        if (freed) return;
        Freed_ = nullptr;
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
