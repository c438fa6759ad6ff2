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
#include "platform/LogCategories.h"

namespace {
// What an accepted link may send before its peer is authenticated: the
// acknowledgement of the station's request and the answer to it (the link
// itself lets nothing else through).
bool AllowedBeforeAuthentication(std::uint16_t code)
{
    return code == cscServerAck || code == cscServerAuthenticationRequestResponse;
}

// Commands whose text is an XML body that the host reads.
// Bodies parsed into a tree on arrival. A "ServerSlaveUpdate" (6) stays
// text: its mirror reads only the parts that changed.
bool HasXMLBody(std::uint16_t code)
{
    return code == cscServerSlaveList || code == cscServerSlaveCreate || code == cscServerServerInfo ||
           code == cscSlaveRemoteSet;
}
}  // namespace

TCommStackPacket* TCommStack::SendNetworkMessage(const std::string& commandName, const std::string& description,
                                                 const std::string& destination, const std::string& xmlText,
                                                 bool waitForAnswer, std::uint64_t linkSerial)
{
    TCommStackPacket* packet = NewPacket();
    packet->CommandName = commandName;
    packet->Description = description;
    packet->Destination = destination;
    packet->XMLText = xmlText;
    packet->WaitForAnswer = waitForAnswer;
    packet->LinkSerial = linkSerial;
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
    const std::string source = packet->Source;
    const std::string command = packet->CommandName;
    bool listed = false;
    std::string failure;
    try {
        DispatchServerPacket(packet, listed);
        return;
    } catch (...) {
        failure = ": " + platform::CurrentExceptionText();
    }
    // One packet that cannot be processed never reaches the event loop: it
    // is logged and freed, and the next one is served as usual.
    AddLogLine("Message from " + source + " [" + command + "] not processed" + failure);
    if (!listed) {
        delete packet;
    } else {
        const std::int32_t index = PacketList->FindDataIndex(packet);
        if (index >= 0) FreePacketAt(static_cast<std::uint32_t>(index));
    }
}

void TCommStack::DispatchServerPacket(TCommStackPacket* packet, bool& listed)
{
    const std::uint16_t code = GetCommStackCommandId(packet->CommandName);
    TNetPortConnection* link = NetPort->FindPacketConnection(packet);
    if (link && link->InLogin() && !AllowedBeforeAuthentication(code)) {
        AddLogLine("Unauthenticated packet dropped from " + packet->Source + " [" + packet->CommandName + "][" +
                   packet->PacketId + "]");
        delete packet;
        return;
    }
    if (!AdmitReceived(packet)) {
        delete packet;
        return;
    }
    if (HasXMLBody(code)) {
        try {
            packet->ParseXMLText();
        } catch (const TXMLLimitError& e) {
            // A body nested too deep or with too many elements is not kept.
            AddLogLine("Message from " + packet->Source + " [" + packet->CommandName + "][" + packet->PacketId +
                       "] refused: " + e.what());
            NetPort->BodyRefused();
            delete packet;
            return;
        } catch (...) {
            // A body that is no XML leaves an empty document: readers find
            // no node and skip the message.
            qCInfo(lcProNetwork) << "body of" << packet->CommandName.c_str() << "from" << packet->Source.c_str()
                                 << "is no XML:" << platform::CurrentExceptionText().c_str();
            packet->XMLBody = std::make_unique<TXMLFile>();
        }
    }
    ApplyPacketDefaults(packet);
    AddReceivedPacket(packet);
    listed = true;
    PauseAtBound(packet);

    switch (code) {
    case cscServerAck:
        AckReceived(packet);
        break;
    case cscServerNack:
        NackReceived(packet);
        break;
    case cscServerGetServerList:
        SendAck(packet);
        packet->Handled = true;
        SendServerList(packet);
        break;
    case cscServerServerList:
        SendAck(packet);
        packet->Handled = true;
        ConnectToServerList(packet);
        break;
    case cscServerPing:
        // Answered is done: the ping holds no place for its lifetime.
        SendAck(packet);
        packet->Handled = true;
        break;
    case cscServerAuthenticationRequest:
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
        if (link) link->AwaitingVerdict = true;
        break;
    case cscServerAuthenticationRequestResponse: {
        packet->Handled = true;
        SendAck(packet);
        // The answer counts only on an accepted link still in its login.
        if (link && !link->InLogin()) {
            AddLogLine("Authentication response ignored from " + packet->Source);
            break;
        }
        // Checked now, or when the station-wide gate of password checks
        // lets it through; the packet may be gone by then.
        auto verdict = [this, source = packet->Source, serial = packet->LinkSerial, name = packet->PortName,
                        password = packet->XMLText](bool check) {
            AuthenticationVerdict(source, serial, name, check && password == AdminPassword);
        };
        if (link)
            NetPort->PasswordAnswer(link, std::move(verdict));
        else
            verdict(true);
        break;
    }
    case cscServerAuthenticationGranted:
    case cscServerAuthenticationDenied: {
        packet->Handled = true;
        // Taken only on a link this station opened and that waits for it.
        if (!link || link->ConnectionType != 2 || !link->AwaitingVerdict) {
            // Acknowledged all the same on a link past its login (the
            // gate of a link in login lets none through).
            if (!link || !link->InLogin()) SendAck(packet);
            AddLogLine("Unexpected " + packet->CommandName + " ignored from " + packet->Source);
            break;
        }
        link->AwaitingVerdict = false;
        const std::string source = packet->Source;
        const std::uint64_t serial = packet->LinkSerial;
        if (code == cscServerAuthenticationDenied) {
            // A denied station does not try the same password again by
            // itself, and sends nothing more on the link but the
            // acknowledgement of the denial.
            NetPort->LinkDenied(link, packet->PacketId);
            AddLogLine("Authentication denied to " + source);
            SendAck(packet);
            break;
        }
        SendAck(packet);
        NetPort->LinkGranted(link);
        AddLogLine("Authentication granted to " + source);
        RequestServerInfo(source, serial);
        RequestSlaveList(source, serial);
        RequestServerList(source, serial);
        break;
    }
    default:
        if (code >= cscACK && code <= cscRST) {
            packet->Handled = true;
        } else {
            SendAck(packet);
        }
        if (OnMessageReceived) OnMessageReceived(packet);
        // Nobody reads a body once its message was handled: its nodes go
        // now, while they are fresh in the cache, not seconds later with the
        // packet (the packet keeps its text for the packet view).
        if (packet->Handled || !OnMessageReceived) packet->XMLBody.reset();
        break;
    }
    // Nor its text: a large one goes once its message was handled (the
    // packet view shows none), so that the bodies of megabytes a peer may
    // send are not kept with their packets for a lifetime each.
    if (packet->Handled && packet->XMLText.size() > kKeptReceivedText)
        std::string().swap(packet->XMLText);
}

void TCommStack::SendAck(TCommStackPacket* packet)
{
    SendNetworkMessage("ServerAck",
                       "Ack response to " + packet->Source + " [" + packet->CommandName + "][" + packet->PacketId +
                           "]",
                       packet->Source, packet->PacketId, false, packet->LinkSerial);
}

void TCommStack::AcknowledgementReceived(TCommStackPacket* ack, std::uint8_t result)
{
    ack->Description += " [" + ack->CommandName + " to " + ack->XMLText + "]";
    TCommStackPacket* target = PacketList->Find(ack->XMLText);
    // An id alone may name an unrelated packet (a received one listed under
    // a fresh key, or one sent elsewhere): only a packet this station sent
    // to the acknowledging station and still waiting is marked.
    // A packet sent on one link is acknowledged only on that link.
    const bool matches = target && target != ack && target->Sent && !target->Received && !target->Delivered &&
                         target->Destination == ack->Source &&
                         (target->LinkSerial == 0 || target->LinkSerial == ack->LinkSerial);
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
                       list.strGetAsText(), false, packet->LinkSerial);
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
        list.ParseText(packet->XMLText, TCommStackPacket::kMaxBodyDepth, TCommStackPacket::kMaxBodyNodes,
                       TCommStackPacket::kMaxBodyAttributes);
    } catch (const std::exception& e) {
        AddLogLine("Server list from " + packet->Source + " not read: " + e.what());
        return;
    }
    // The addresses wait in the port manager's bounded queue and are tried
    // one at a time; what does not fit is left out.
    std::vector<std::string> addresses;
    std::size_t listed = 0;
    for (std::uint32_t i = 0; i < list.u32GetNodeCount(); ++i) {
        TXMLNode* node = list[i];
        if (!node) continue;
        const std::string address = node->strGetAttributeValue("ADDRESS", "");
        if (address.empty()) continue;
        ++listed;
        if (addresses.size() >= TNetPort::kMaxLearntAddresses) continue;
        if (IsOwnAddress(address, packet) || NetPort->IsConnectedTo(address)) continue;
        addresses.push_back(address);
    }
    const std::size_t taken = NetPort->QueueLearntAddresses(addresses);
    if (listed > TNetPort::kMaxLearntAddresses || taken < addresses.size())
        AddLogLine("Server list from " + packet->Source + ": " + std::to_string(taken) + " of " +
                   std::to_string(listed) + " addresses taken");
}

void TCommStack::RequestAuthentication(TNetPortConnection* connection)
{
    const std::string address = connection->GetRemoteAddress();
    TCommStackPacket* request = NewPacket();
    request->CommandName = "ServerAuthenticationRequest";
    request->Description = "Authentication request to " + address;
    request->Destination = address;
    request->WaitForAnswer = true;
    request->LinkSerial = connection->Serial;
    // The one acknowledgement the link lets through before its peer logs in.
    connection->HandshakeId = request->PacketId;
    request->Send();
}

void TCommStack::AuthenticationVerdict(const std::string& source, std::uint64_t serial, const std::string& portName,
                                       bool granted)
{
    TNetPortConnection* link = NetPort->FindConnectionBySerial(serial);
    // The link closed or logged in while its answer waited.
    if (serial != 0 && (!link || link->Closing || !link->InLogin())) return;
    TCommStackPacket answer;
    answer.Source = source;
    answer.LinkSerial = serial;
    if (granted) {
        if (link) {
            link->Authenticated = true;
            NetPort->LoginGranted(link);
        }
        AddLogLine("Authentication granted to connection #" + portName + " from " + source);
        SendAuthenticationGranted(&answer);
        RequestServerInfo(source, serial);
        RequestSlaveList(source, serial);
        RequestServerList(source, serial);
    } else {
        AddLogLine("Authentication denied to connection #" + portName + " from " + source);
        SendAuthenticationDenied(&answer);
        if (link) NetPort->LoginDenied(link);
    }
}

void TCommStack::SendAuthenticationResponse(TCommStackPacket* packet)
{
    SendNetworkMessage("ServerAuthenticationRequestResponse",
                       "Authentication response to " + packet->Source + "[" + packet->PacketId + "]",
                       packet->Source, AdminPassword, false, packet->LinkSerial);
}

void TCommStack::SendAuthenticationGranted(TCommStackPacket* packet)
{
    SendNetworkMessage("ServerAuthenticationGranted", "Authentication request granted to " + packet->Source,
                       packet->Source, "", false, packet->LinkSerial);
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
    // From now on the link passes only the acknowledgement of the denial.
    if (TNetPortConnection* link = NetPort->FindPacketConnection(packet)) link->HandshakeId = denial->PacketId;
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

void TCommStack::RequestServerInfo(const std::string& address, std::uint64_t linkSerial)
{
    SendNetworkMessage("ServerGetServerInfo", "Server GetServerInfo to " + address, address, "", false, linkSerial);
}

void TCommStack::RequestSlaveList(const std::string& address, std::uint64_t linkSerial)
{
    SendNetworkMessage("ServerGetSlaveList", "GetSlaveList request to " + address, address, "", false, linkSerial);
}

void TCommStack::RequestServerList(const std::string& address, std::uint64_t linkSerial)
{
    SendNetworkMessage("ServerGetServerList", "GetServerList request to " + address, address, "", false,
                       linkSerial);
}
