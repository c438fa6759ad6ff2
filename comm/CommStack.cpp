#include "comm/CommStack.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "comm/BasicLog.h"
#include "comm/ComPortConnection.h"
#include "comm/NetPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

TCommStack::TCommStack()
    : PacketList(new TCommStackPacketList), NetPort(new TNetPort), ComPort(new TComPort),
      Timer(new QTimer)
{
    PacketList->OnChange = [this] { PacketListChanged(this); };
    NetPort->OnLog = [this](const std::string& line) { AddLogLine(line); };
    NetPort->OnConnectionOpened = [this](TNetPortConnection* c) { ConnectionOpened(c); };
    NetPort->OnConnectionClosed = [this](TNetPortConnection* c) { ConnectionClosed(c); };
    NetPort->OnPacketReceived = [this](TCommStackPacket* p) { HandleServerPacket(p); };
    NetPort->OnPingDue = [this](TNetPortConnection* c) { SendPing(c); };
    for (int n = 1; n <= 8; ++n) ComPort->AddConnection("ComPort" + std::to_string(n));
    Timer->setInterval(1000);
    QObject::connect(Timer, &QTimer::timeout, Timer, [this] { TimerTimer(); });
    Timer->start();
}

TCommStack::~TCommStack()
{
    Closing = true;
    Timer->stop();
    // Every request still open ends here, while the transports still stand;
    // a request made by a completion meanwhile ends at once (RoutePacket).
    for (std::uint32_t i = 0; i < PacketList->GetCount(); ++i)
        if (TCommStackPacket* packet = PacketList->GetData(i)) packet->EndRequest(TRequestEnd::Cancelled);
    NetPort->CloseAllConnections();
    ComPort->CloseAllPorts();
    // Every serial worker is stopped and joined here, and their pending posts
    // are dropped, before a single packet is freed.
    delete ComPort;
    ComPort = nullptr;
    delete NetPort;
    NetPort = nullptr;
    PacketList->Notify = false;
    PacketList->Clear();
    delete PacketList;
    PacketList = nullptr;
    delete Timer;
}

TCommStackPacket* TCommStack::NewPacket(const TCommStackPacket* templatePacket)
{
    auto* packet = new TCommStackPacket(templatePacket);
    packet->State = cspStateQueued;
    packet->OnSend = [this](TCommStackPacket* p) { RoutePacket(p); };
    // A request its requester let go of, or that ended unanswered, does not
    // go out any more (a transaction under way runs to its end).
    packet->OnCancel = [this](TCommStackPacket* p) {
        if (ComPort) ComPort->RemovePacket(p->PacketId);
    };
    ApplyPacketDefaults(packet);
    packet->PacketId = PacketList->Add(packet, "");
    WakeTimer();
    return packet;
}

void TCommStack::ApplyPacketDefaults(TCommStackPacket* packet) const
{
    packet->TTL = DefaultTTL;
    packet->VTTL = DefaultVTTL;
    packet->LifeTime = DefaultLifeTime;
}

void TCommStack::RoutePacket(TCommStackPacket* packet)
{
    if (!packet) return;
    if (Closing) {
        packet->EndRequest(TRequestEnd::Cancelled);
        return;
    }
    packet->State = cspStateRouted;
    if (packet->PortName.find("ComPort") != std::string::npos) {
        ComPort->Enqueue(packet);
        return;
    }
    if (!packet->Destination.empty()) {
        NetPort->Enqueue(packet);
        return;
    }
    // A broadcast: one copy per authenticated link, sent on that link; the
    // original goes, and the last copy takes its text instead of a copy.
    // A text its sender deflated goes out as that deflated form, which the
    // copies share: they take no copy of the text (tens of kilobytes for a
    // slave's body, at every answer, for every link), since nothing reads
    // it once the copy is queued.
    const auto links = NetPort->BroadcastLinks();
    const bool deflated = packet->DeflatedXML && packet->DeflatedXML->Length == packet->XMLText.size();
    std::string body;
    if (deflated) body = std::move(packet->XMLText);
    for (std::size_t n = 0; n < links.size(); ++n) {
        const auto& [address, serial] = links[n];
        std::string text;
        if (n + 1 == links.size()) text = deflated ? std::move(body) : std::move(packet->XMLText);
        TCommStackPacket* copy = NewPacket(packet);
        if (n + 1 == links.size()) copy->XMLText = std::move(text);
        copy->Destination = address;
        copy->LinkSerial = serial;
        copy->Broadcast = true;
        copy->OnResponse = packet->OnResponse;
        copy->Description += " to " + address;
        NetPort->Enqueue(copy);
    }
    DeletePacket(packet->PacketId);
}

void TCommStack::ReleaseLinkPlace(const TCommStackPacket* packet)
{
    if (!packet) return;
    if (packet->Received && packet->LinkSerial != 0) {
        const auto count = listedPerLink_.find(packet->LinkSerial);
        if (count == listedPerLink_.end()) return;
        --count->second;
        // A link paused at the bound reads again once a quarter of its places are free.
        if (count->second <= kResumeListedPerLink && pausedLinks_.erase(packet->LinkSerial) != 0) {
            if (TNetPortConnection* link = NetPort->FindConnectionBySerial(packet->LinkSerial)) link->ResumeReading();
        }
        if (count->second == 0) listedPerLink_.erase(count);
    }
}

void TCommStack::FreePacketAt(std::uint32_t index)
{
    // The transports' queues drop the packet as it is freed (TCommStackPacketHolder).
    ReleaseLinkPlace(PacketList->GetData(index));
    PacketList->Delete(index);
}

bool TCommStack::IsListed(const TCommStackPacket* packet) const
{
    return PacketList && PacketList->Contains(packet);
}

bool TCommStack::AdmitReceived(const TCommStackPacket* packet)
{
    // A live link pauses at the bound instead (PauseAtBound); the packets
    // of a link that is gone already have nothing to pause.
    if (packet->LinkSerial == 0) return true;
    const auto count = listedPerLink_.find(packet->LinkSerial);
    if (count == listedPerLink_.end() || count->second < kMaxListedPerLink) return true;
    if (NetPort->FindConnectionBySerial(packet->LinkSerial)) return true;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (lastOverflowLog_ < 0 || now - lastOverflowLog_ >= 1000) {
        lastOverflowLog_ = now;
        AddLogLine("Packet dropped from " + packet->Source + " [" + packet->CommandName + "][" + packet->PacketId +
                   "]: " + std::to_string(kMaxListedPerLink) + " packets of its closed link are listed");
    }
    return false;
}

void TCommStack::PauseAtBound(const TCommStackPacket* packet)
{
    if (packet->LinkSerial == 0) return;
    const auto count = listedPerLink_.find(packet->LinkSerial);
    if (count == listedPerLink_.end() || count->second < kMaxListedPerLink) return;
    TNetPortConnection* link = NetPort->FindConnectionBySerial(packet->LinkSerial);
    if (!link || link->ReadPaused()) return;
    // The link's next frames wait in it and in the system's buffers (and
    // the peer's sends wait) until the aging step frees places: none is
    // dropped.
    link->PauseReading();
    pausedLinks_.insert(packet->LinkSerial);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    if (lastOverflowLog_ < 0 || now - lastOverflowLog_ >= 1000) {
        lastOverflowLog_ = now;
        AddLogLine("Reading from " + packet->Source + " paused: " + std::to_string(kMaxListedPerLink) +
                   " packets of its link are listed");
    }
}

void TCommStack::SendPing(TNetPortConnection* link)
{
    if (!link || Closing) return;
    const std::string address = link->GetRemoteAddress();
    SendNetworkMessage("ServerPing", "Ping to " + address, address, "", false, link->Serial);
}

void TCommStack::AddReceivedPacket(TCommStackPacket* packet)
{
    // Received packets have names of their own: they never take an id that
    // this station's own packets go out under.
    PacketList->Add(packet, "R" + std::to_string(++receivedNames_));
    WakeTimer();
    if (packet->Received && packet->LinkSerial != 0) ++listedPerLink_[packet->LinkSerial];
}

void TCommStack::DeletePacket(const std::string& id)
{
    const std::int32_t index = PacketList->FindItemIndex(id);
    if (index >= 0) FreePacketAt(static_cast<std::uint32_t>(index));
}

void TCommStack::SetSettingsNode(TXMLFile* settings)
{
    SettingsFile = settings;
    ComPort->SettingsFile = settings;
    NetPort->SettingsFile = settings;
}

void TCommStack::ReadSettingsXML()
{
    AdminPassword = BuiltInAdminPassword;
    if (SettingsFile) {
        if (TXMLNode* node = SettingsFile->GetNode("PRO_NETWORK", false)) {
            AdminPassword = node->strGetAttributeValue("ADMIN_PASSWORD", BuiltInAdminPassword);
        }
    }
    NetPort->ReadSettingsXML();
}

void TCommStack::SetProgramId(const std::string& id)
{
    ProgramId = id;
    NetPort->SetLocalId(id);
}

void TCommStack::AddLogLine(const std::string& text)
{
    if (Log) Log->AddLine(text);
}

void TCommStack::PacketListChanged(TCommStack* sender)
{
    if (OnPacketListChanged) OnPacketListChanged(sender);
}

void TCommStack::SetDefaultVTTL(std::int64_t seconds)
{
    DefaultVTTL = static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
}

void TCommStack::SetDefaultLifeTime(std::int64_t seconds)
{
    DefaultLifeTime = static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 0, UINT32_MAX));
}

void TCommStack::TimerTimer()
{
    // A long walk never overlaps the next tick; a timer that was off (tests,
    // shutdown) stays off.
    const bool wasActive = Timer->isActive();
    Timer->stop();
    // The packets whose time is up are freed together after the walk, in
    // one pass over the list, under the numbers they were listed with: a
    // handler run by the walk may free one of them first, and a new packet
    // may take its address.
    std::vector<std::uint64_t> ended;
    std::uint32_t i = 0;
    while (PacketList && i < PacketList->GetCount()) {
        TCommStackPacket* packet = PacketList->GetData(i);
        if (!packet) {
            ++i;
            continue;
        }
        // A lifetime already at 0 (made so) ends the packet now rather than
        // wrapping into one that never expires.
        if (packet->LifeTime > 0) --packet->LifeTime;
        if (packet->LifeTime == 0) {
            packet->State = cspStateDone;
            packet->Result = cspResultExpired;
            packet->Handled = true;
        }
        // Its requester learns of the expiry now; a transaction still working
        // on the packet gives the outcome when it ends instead.
        if (packet->Result == cspResultExpired && packet->RequestOpen() && !ComPort->IsCurrentPacket(packet)) {
            packet->EndRequest(TRequestEnd::Expired);
            // The completion may have freed packets up to this one.
            if (PacketList->GetData(i) != packet) continue;
        }
        if (packet->Handled) {
            if (packet->VTTL > 0) {
                --packet->VTTL;
                ++i;
            } else if (ComPort->IsCurrentPacket(packet)) {
                // A serial transaction still works on it: free it once done.
                ++i;
            } else {
                ended.push_back(PacketList->GetSequence(i));
                ++i;
            }
            continue;
        }
        if (packet->Sent) {
            if (packet->TTL > 0) {
                --packet->TTL;
            } else {
                packet->State = cspStateDone;
                packet->Result = cspResultTimedOut;
                if (!packet->Delivered) packet->FireResponse();
                // The handler may have freed the packet: mark it only when
                // it is still listed.
                if (IsListed(packet)) packet->Handled = true;
            }
        }
        ++i;
    }
    // Freeing takes each out of the queues that hold it as well.
    if (PacketList && !ended.empty())
        PacketList->DeleteSequences(ended, [this](TCommStackPacket* p) { ReleaseLinkPlace(p); });
    if (!wasActive || Closing) return;
    // Nothing to age: no tick until a packet is listed.
    if (PacketList && PacketList->GetCount() == 0)
        timerResting_ = true;
    else
        Timer->start();
}

void TCommStack::WakeTimer()
{
    if (!timerResting_ || Closing) return;
    timerResting_ = false;
    Timer->start();
}
