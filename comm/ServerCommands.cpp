// The pro network's own commands: the dispatcher of received packets, the
// acknowledgements, server lists, ping and the password handshake between
// stations. Part of TCommStack; main thread only.
#include <QHostAddress>
#include <QNetworkInterface>
#include <exception>

#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/NameTables.h"

namespace {
// Codes of the command table that the dispatcher treats itself.
enum : std::uint16_t {
    cmdServerAck = 2,
    cmdServerNack = 3,
    cmdGetServerList = 9,
    cmdServerList = 10,
    cmdPing = 13,
    cmdAuthRequest = 14,
    cmdAuthResponse = 15,
    cmdAuthGranted = 16,
    cmdAuthDenied = 17,
    cmdFirstDevice = 20,
    cmdLastDevice = 41,
};

// What an accepted link may send before its peer is authenticated.
bool AllowedBeforeAuthentication(std::uint16_t code)
{
    return code == cmdServerAck || code == cmdServerNack || code == cmdPing ||
           (code >= cmdAuthRequest && code <= cmdAuthDenied);
}
}  // namespace

TCommStackPacket* TCommStack::SendNetworkMessage(const std::string& commandName, const std::string& description,
                                                 const std::string& destination, const std::string& xmlText,
                                                 bool waitForAnswer)
{
    TCommStackPacket* packet = NewPacket();
    packet->CommandName = commandName;
    packet->Description = description;
    packet->Destination = destination;
    packet->XMLText = xmlText;
    packet->WaitForAnswer = waitForAnswer;
    packet->Send();
    return packet;
}

void TCommStack::ConnectionOpened(TNetPortConnection* connection)
{
    if (!connection) return;
    const std::string address = connection->GetRemoteAddress();
    if (connection->ConnectionType == 1) {
        AddLogLine("Incoming connection from " + address);
        AddLogLine("Requesting authentication from " + address);
        RequestAuthentication(connection);
    } else {
        AddLogLine("Opened connection to " + address);
    }
    if (OnConnectionOpened) OnConnectionOpened(connection);
}

void TCommStack::ConnectionClosed(TNetPortConnection* connection)
{
    if (!connection) return;
    AddLogLine("Connection #" + connection->GetConnectionKey() + " closed to " + connection->GetRemoteAddress());
    // While the stack itself closes, its owner's windows are gone already.
    if (!Closing && OnConnectionClosed) OnConnectionClosed(connection);
}

void TCommStack::HandleServerPacket(TCommStackPacket* packet)
{
    if (!packet || !PacketList) {
        delete packet;
        return;
    }
    const std::uint16_t code = GetCommStackCommandId(packet->CommandName);
    TNetPortConnection* link = NetPort->FindPacketConnection(packet);
    if (link && link->ConnectionType == 1 && !link->Authenticated && !AllowedBeforeAuthentication(code)) {
        AddLogLine("Unauthenticated packet dropped from " + packet->Source + " [" + packet->CommandName + "][" +
                   packet->PacketId + "]");
        delete packet;
        return;
    }

    ApplyPacketDefaults(packet);
    PacketList->Add(packet, "");

    switch (code) {
    case cmdServerAck:
        AckReceived(packet);
        break;
    case cmdServerNack:
        NackReceived(packet);
        break;
    case cmdGetServerList:
        SendAck(packet);
        packet->Handled = true;
        SendServerList(packet);
        break;
    case cmdServerList:
        SendAck(packet);
        packet->Handled = true;
        ConnectToServerList(packet);
        break;
    case cmdPing:
        SendAck(packet);
        break;
    case cmdAuthRequest:
        SendAck(packet);
        packet->Handled = true;
        // Only the station that accepted a link asks for the password; a
        // request arriving on an accepted link would make this station give
        // its password to any host that reaches the port.
        if (link && link->ConnectionType == 1) {
            AddLogLine("Authentication request refused from " + packet->Source);
            break;
        }
        AddLogLine("Authentication request from " + packet->Source);
        SendAuthenticationResponse(packet);
        break;
    case cmdAuthResponse: {
        SendAck(packet);
        const std::string source = packet->Source;
        if (packet->XMLText == AdminPassword) {
            if (link) link->Authenticated = true;
            AddLogLine("Authentication granted to connection #" + packet->PortName + " from " + source);
            SendAuthenticationGranted(packet);
            RequestServerInfo(source);
            RequestSlaveList(source);
            RequestServerList(source);
        } else {
            AddLogLine("Authentication denied to connection #" + packet->PortName + " from " + source);
            SendAuthenticationDenied(packet);
        }
        packet->Handled = true;
        break;
    }
    case cmdAuthGranted: {
        SendAck(packet);
        packet->Handled = true;
        const std::string source = packet->Source;
        AddLogLine("Authentication granted to " + source);
        RequestServerInfo(source);
        RequestSlaveList(source);
        RequestServerList(source);
        break;
    }
    case cmdAuthDenied:
        AddLogLine("Authentication denied to " + packet->Source);
        SendAck(packet);
        packet->Handled = true;
        break;
    default:
        if (code >= cmdFirstDevice && code <= cmdLastDevice) {
            packet->Handled = true;
        } else {
            SendAck(packet);
        }
        if (OnMessageReceived) {
            const std::string source = packet->Source;
            const std::string command = packet->CommandName;
            try {
                OnMessageReceived(packet);
            } catch (const std::exception& e) {
                // One malformed message never stops the station.
                AddLogLine("Message from " + source + " [" + command + "] not processed: " + e.what());
            } catch (...) {
                AddLogLine("Message from " + source + " [" + command + "] not processed");
            }
        }
        break;
    }
}

void TCommStack::SendAck(TCommStackPacket* packet)
{
    SendNetworkMessage("ServerAck",
                       "Ack response to " + packet->Source + " [" + packet->CommandName + "][" + packet->PacketId +
                           "]",
                       packet->Source, packet->PacketId);
}

void TCommStack::AcknowledgementReceived(TCommStackPacket* ack, std::uint8_t result)
{
    ack->Description += " [" + ack->CommandName + " to " + ack->XMLText + "]";
    const std::int32_t index = PacketList->FindItemIndex(ack->XMLText);
    TCommStackPacket* target = index >= 0 ? PacketList->GetData(static_cast<std::uint32_t>(index)) : nullptr;
    // An id alone may name an unrelated packet (a received one listed under
    // a fresh key, or one sent elsewhere): only a packet this station sent
    // to the acknowledging station and still waiting is marked.
    const bool matches = target && target != ack && target->Sent && !target->Received && !target->Delivered &&
                         target->Destination == ack->Source;
    ack->Handled = true;
    if (!matches) return;
    target->Delivered = true;
    target->Handled = true;
    target->Result = result;
    target->FireResponse();
}

void TCommStack::AckReceived(TCommStackPacket* packet) { AcknowledgementReceived(packet, cspResultDone); }

void TCommStack::NackReceived(TCommStackPacket* packet) { AcknowledgementReceived(packet, cspResultRefused); }

void TCommStack::SendServerList(TCommStackPacket* packet)
{
    if (NetPort->Connections->GetCount() <= 1) return;
    TXMLFile list;
    for (std::uint32_t i = 0; i < NetPort->Connections->GetCount(); ++i) {
        TNetPortConnection* link = NetPort->Connections->GetData(i);
        if (!link || !link->IsConnected() || !link->Authenticated) continue;
        const std::string address = link->GetRemoteAddress();
        if (address == packet->Source) continue;
        TXMLNode* node = list.AddNode("CONNECTION");
        node->AddAttribute("ADDRESS", address);
        node->AddAttribute("PORT", link->GetRemotePort());
    }
    SendNetworkMessage("ServerServerList",
                       "Server ServerList to " + packet->Source + " [" + packet->CommandName + "]", packet->Source,
                       list.strGetAsText());
}

bool TCommStack::IsOwnAddress(const std::string& address, const TCommStackPacket* packet) const
{
    if (const TNetPortConnection* link = NetPort->FindPacketConnection(packet)) {
        if (link->GetLocalAddress() == address) return true;
    }
    if (!NetPort->BindAddress.empty()) return address == NetPort->BindAddress;
    // Listening on every address: any address of this host leads back here.
    const QHostAddress host(QString::fromLatin1(address.c_str()));
    if (host.isLoopback()) return true;
    for (const QHostAddress& local : QNetworkInterface::allAddresses()) {
        if (local.isEqual(host, QHostAddress::TolerantConversion)) return true;
    }
    return false;
}

void TCommStack::ConnectToServerList(TCommStackPacket* packet)
{
    TXMLFile list;
    try {
        list.LoadFromString(packet->XMLText);
    } catch (const std::exception& e) {
        AddLogLine("Server list from " + packet->Source + " not read: " + e.what());
        return;
    }
    for (std::uint32_t i = 0; i < list.u32GetNodeCount(); ++i) {
        TXMLNode* node = list[i];
        if (!node) continue;
        const std::string address = node->strGetAttributeValue("ADDRESS", "");
        if (address.empty() || IsOwnAddress(address, packet)) continue;
        if (!NetPort->IsConnectedTo(address)) NetPort->Connect(address);
    }
}

void TCommStack::RequestAuthentication(TNetPortConnection* connection)
{
    const std::string address = connection->GetRemoteAddress();
    SendNetworkMessage("ServerAuthenticationRequest", "Authentication request to " + address, address, "", true);
}

void TCommStack::SendAuthenticationResponse(TCommStackPacket* packet)
{
    SendNetworkMessage("ServerAuthenticationRequestResponse",
                       "Authentication response to " + packet->Source + "[" + packet->PacketId + "]",
                       packet->Source, AdminPassword);
}

void TCommStack::SendAuthenticationGranted(TCommStackPacket* packet)
{
    SendNetworkMessage("ServerAuthenticationGranted", "Authentication request granted to " + packet->Source,
                       packet->Source);
}

void TCommStack::SendAuthenticationDenied(TCommStackPacket* packet)
{
    TCommStackPacket* denial = NewPacket();
    denial->CommandName = "ServerAuthenticationDenied";
    denial->Description = "Authentication request denied to " + packet->Source;
    denial->Destination = packet->Source;
    // The link that gave the wrong password is the one to close, not any
    // other link to the same address.
    denial->LinkSerial = packet->LinkSerial;
    denial->OnResponse = [this](TCommStackPacket* p) { CloseDeniedConnection(p); };
    denial->Send();
}

void TCommStack::CloseDeniedConnection(TCommStackPacket* packet)
{
    if (!packet || packet->CommandName != "ServerAuthenticationDenied" || Closing) return;
    if (TNetPortConnection* link = NetPort->FindPacketConnection(packet)) {
        link->Close();
        NetPort->RemoveConnection(link);
        return;
    }
    if (packet->LinkSerial == 0) NetPort->CloseConnection(packet->Destination);
}

void TCommStack::RequestServerInfo(const std::string& address)
{
    SendNetworkMessage("ServerGetServerInfo", "Server GetServerInfo to " + address, address);
}

void TCommStack::RequestSlaveList(const std::string& address)
{
    SendNetworkMessage("ServerGetSlaveList", "GetSlaveList request to " + address, address);
}

void TCommStack::RequestServerList(const std::string& address)
{
    SendNetworkMessage("ServerGetServerList", "GetServerList request to " + address, address);
}
