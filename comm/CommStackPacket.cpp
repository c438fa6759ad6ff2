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

TCommStackPacket::~TCommStackPacket() = default;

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
    if (!OnResponse) return;
    const TCommStackPacketEvent handler = OnResponse;
    try {
        handler(this);
    } catch (...) {
        OnResponse = nullptr;
    }
}

void TCommStackPacket::ParseXMLText()
{
    auto body = std::make_unique<TXMLFile>();
    body->ParseText(XMLText, kMaxBodyDepth, kMaxBodyNodes, kMaxBodyAttributes);
    XMLBody = std::move(body);
}
