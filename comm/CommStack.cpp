#include "comm/CommStack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <vector>

#include "comm/BasicLog.h"
#include "comm/ComPortConnection.h"
#include "comm/NetPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/LogCategories.h"

TCommStack::TCommStack()
    : PacketList(new TCommStackPacketList), NetPort(new TNetPort), ComPort(new TComPort),
      Timer(new platform::Timer), turnTarget_(std::make_unique<TurnTarget>(*this))
{
    PacketList->OnChange = [this] { PacketListChanged(this); };
    PacketList->OnRemoved = [this](TCommStackPacket* p) { Unlist(p); };
    NetPort->OnLog = [this](const std::string& line) { AddLogLine(line); };
    NetPort->OnConnectionOpened = [this](TNetPortConnection* c) { ConnectionOpened(c); };
    NetPort->OnConnectionClosed = [this](TNetPortConnection* c) { ConnectionClosed(c); };
    NetPort->OnPacketReceived = [this](TCommStackPacket* p) { HandleServerPacket(p); };
    NetPort->OnPingDue = [this](TNetPortConnection* c) { SendPing(c); };
    for (int n = 1; n <= 8; ++n) ComPort->AddConnection("ComPort" + std::to_string(n));
    Timer->OnTimeout = [this] { TimerTimer(); };
    Timer->Start(kTick, true);
}

TCommStack::~TCommStack()
{
    Closing = true;
    Timer->Stop();
    // Every request still open ends here, while the transports still stand;
    // a request made by a completion meanwhile ends as it is sent (RoutePacket).
    for (bool open = true; open;) {
        open = false;
        for (std::uint32_t i = 0; i < PacketList->GetCount(); ++i) {
            TCommStackPacket* packet = PacketList->GetData(i);
            if (packet && packet->RequestOpen()) {
                packet->EndRequest(TRequestEnd::Cancelled);
                open = true;
            }
        }
        RunTurn();
    }
    NetPort->CloseAllConnections();
    ComPort->CloseAllPorts();
    // Every serial worker is stopped and joined here, and their pending posts
    // are dropped, before a single packet is freed.
    delete ComPort;
    ComPort = nullptr;
    delete NetPort;
    NetPort = nullptr;
    PacketList->Notify = false;
    while (PacketList->GetCount() > 0 || !due_.empty() || !unlisted_.empty()) {
        PacketList->Clear();
        RunTurn();
    }
    PacketList->OnRemoved = nullptr;
    delete PacketList;
    PacketList = nullptr;
    delete Timer;
}

TCommStackPacket* TCommStack::NewPacket(const TCommStackPacket* templatePacket)
{
    auto* packet = new TCommStackPacket(templatePacket);
    packet->State = cspStateQueued;
    packet->OnSend = [this](TCommStackPacket* p) { RoutePacket(p); };
    packet->Turn_ = this;
    ApplyPacketDefaults(packet);
    packet->PacketId = PacketList->Add(packet, "");
    packet->Listed_ = true;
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
        // (The links are gone once the stack's destructor frees what is left.)
        if (count->second <= kResumeListedPerLink && pausedLinks_.erase(packet->LinkSerial) != 0 && NetPort) {
            if (TNetPortConnection* link = NetPort->FindConnectionBySerial(packet->LinkSerial)) link->ResumeReading();
        }
        if (count->second == 0) listedPerLink_.erase(count);
    }
}

void TCommStack::FreePacketAt(std::uint32_t index)
{
    PacketList->Delete(index);
}

void TCommStack::Unlist(TCommStackPacket* packet)
{
    if (!packet) return;
    packet->Listed_ = false;
    ReleaseLinkPlace(packet);
    packet->LeaveLinks();
    // Unlisted while its requester waits: the request ends with it.
    packet->FinishRequest(packet->EndOfResult(false), false);
    unlisted_.push_back(packet);
    ScheduleTurn();
}

void TCommStack::Defer(TCommStackPacket* packet, Completion done, TRequestEnd end)
{
    due_.push_back(DueCompletion{packet, std::move(done), end});
    ScheduleTurn();
}

// The stack's turn comes as an event of its own type (not a queued call):
// one small event, posted only when something is due.
class TCommStack::TurnTarget : public QObject {
public:
    explicit TurnTarget(TCommStack& stack) : stack_(stack) {}
    static QEvent::Type Type()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    bool event(QEvent* e) override
    {
        if (e->type() != Type()) return QObject::event(e);
        stack_.RunTurn();
        return true;
    }

private:
    TCommStack& stack_;
};

void TCommStack::BeginDelivery()
{
    if (deliveries_++ == 0) deliveryLoopLevel_ = QThread::currentThread()->loopLevel();
}

void TCommStack::EndDelivery()
{
    if (deliveries_ > 0) --deliveries_;
    RunTurn();
}

void TCommStack::ScheduleTurn()
{
    if (turnScheduled_ || inTurn_) return;
    // The delivery's end runs it.
    if (deliveries_ > 0 && QThread::currentThread()->loopLevel() == deliveryLoopLevel_) return;
    turnScheduled_ = true;
    QCoreApplication::postEvent(turnTarget_.get(), new QEvent(TurnTarget::Type()));
}

void TCommStack::RunTurn()
{
    turnScheduled_ = false;
    if (inTurn_) return;
    inTurn_ = true;
    while (!due_.empty() || !unlisted_.empty()) {
        while (!due_.empty()) {
            DueCompletion next = std::move(due_.front());
            due_.pop_front();
            try {
                next.Done(next.Packet, next.End);
            } catch (...) {
                qCWarning(lcRequests) << "completion of" << next.Packet->PacketId.c_str() << "["
                                      << next.Packet->CommandName.c_str()
                                      << "] failed:" << platform::CurrentExceptionText().c_str();
            }
        }
        // The completions have run: nothing refers to these any more. One
        // that was given a request after it was unlisted ends it first.
        std::vector<TCommStackPacket*> freeing;
        freeing.swap(unlisted_);
        for (TCommStackPacket* packet : freeing) {
            if (packet->RequestOpen()) {
                packet->EndRequest(TRequestEnd::Cancelled);
                unlisted_.push_back(packet);
                continue;
            }
            delete packet;
        }
    }
    inTurn_ = false;
}

bool TCommStack::AdmitReceived(const TCommStackPacket* packet)
{
    // A live link pauses at the bound instead (PauseAtBound); the packets
    // of a link that is gone already have nothing to pause.
    if (packet->LinkSerial == 0) return true;
    const auto count = listedPerLink_.find(packet->LinkSerial);
    if (count == listedPerLink_.end() || count->second < kMaxListedPerLink) return true;
    if (NetPort->FindConnectionBySerial(packet->LinkSerial)) return true;
    if (OverflowLogDue()) {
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
    if (OverflowLogDue()) {
        AddLogLine("Reading from " + packet->Source + " paused: " + std::to_string(kMaxListedPerLink) +
                   " packets of its link are listed");
    }
}

bool TCommStack::OverflowLogDue()
{
    const std::int64_t now = platform::NowMs(Timer->GetClock());
    if (lastOverflowLog_ >= 0 && now - lastOverflowLog_ < 1000) return false;
    lastOverflowLog_ = now;
    return true;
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
    packet->Turn_ = this;
    packet->Listed_ = true;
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
    const bool wasActive = Timer->IsActive();
    Timer->Stop();
    // The walk goes over the packets listed when it began; a handler it runs
    // may unlist some (they stay alive until the turn) or list new ones
    // (aged from the next tick). The packets whose time is up are unlisted
    // together after the walk, in one pass over the list.
    std::vector<std::pair<TCommStackPacket*, std::uint64_t>> walk;
    walk.reserve(PacketList->GetCount());
    for (std::uint32_t i = 0; i < PacketList->GetCount(); ++i)
        if (TCommStackPacket* packet = PacketList->GetData(i)) walk.emplace_back(packet, PacketList->GetSequence(i));
    std::vector<std::uint64_t> ended;
    for (const auto& [packet, sequence] : walk) {
        if (!packet->Listed()) continue;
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
        const bool inTransaction = packet->InTransaction();
        if (packet->Result == cspResultExpired && packet->RequestOpen() && !inTransaction)
            packet->EndRequest(TRequestEnd::Expired);
        if (packet->Handled) {
            if (packet->VTTL > 0)
                --packet->VTTL;
            else if (!inTransaction)  // else freed once its transaction is done
                ended.push_back(sequence);
            continue;
        }
        if (packet->Sent) {
            if (packet->TTL > 0) {
                --packet->TTL;
            } else {
                packet->State = cspStateDone;
                packet->Result = cspResultTimedOut;
                if (!packet->Delivered) packet->FireResponse();
                packet->Handled = true;
            }
        }
    }
    if (!ended.empty()) PacketList->DeleteSequences(ended, nullptr);
    if (!wasActive || Closing) return;
    // Nothing to age: no tick until a packet is listed.
    if (PacketList->GetCount() == 0)
        timerResting_ = true;
    else
        Timer->Start(kTick, true);
}

void TCommStack::WakeTimer()
{
    if (!timerResting_ || Closing) return;
    timerResting_ = false;
    Timer->Start(kTick, true);
}
