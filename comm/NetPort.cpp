#include "comm/NetPort.h"

#include "comm/CommStackPacket.h"

TNetPort::TNetPort() = default;

TNetPort::~TNetPort() { EventsEnabled = false; }

void TNetPort::Enqueue(TCommStackPacket* packet)
{
    if (!packet) return;
    packet->Received = false;
    if (OnTestEnqueue) OnTestEnqueue(packet);
}

void TNetPort::RemovePacket(const std::string&) {}

void TNetPort::ForgetPacket(const TCommStackPacket*) {}

void TNetPort::CloseAllConnections() {}

std::vector<std::string> TNetPort::GetConnectedAddresses() const { return TestLinks; }

void TNetPort::SetLocalId(const std::string& id) { LocalId = id; }

// The network settings belong to the TCP side.
void TNetPort::ReadSettingsXML() {}
