#include "comm/NetPort.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "comm/CommStackPacket.h"
#include "comm/NetDialer.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Errors.h"
#include "platform/NetworkBinding.h"

namespace {
// Owns a link that left the list until its deferred delete runs.
class RetiredLink : public QObject {
public:
    explicit RetiredLink(TNetPortConnection* link) : link_(link) {}

private:
    std::unique_ptr<TNetPortConnection> link_;
};
}  // namespace

TNetPort::TNetPort()
    : Connections(new TNetPortConnectionList), ServerSocket(new QTcpServer),
      BindAddress(platform::NetworkBindAddress()), clock_(platform::ProgramClock()),
      context_(std::make_unique<QObject>())
{
    Connections->SetDeleteData(false);
    gate_ = std::make_unique<TLoginGate>(clock_);
    gate_->OnLog = [this](const std::string& line) { Log(line); };
    gate_->StillWaiting = [this](std::uint64_t serial) {
        const TNetPortConnection* link = FindConnectionBySerial(serial);
        return link && !link->Closing && link->InLogin();
    };
    dialer_ = std::make_unique<TNetDialer>(clock_);
    linger_ = std::make_unique<TLingeringClose>(clock_);
    dialer_->HasLiveLink = [this](const std::string& address) { return HasLiveLink(address); };
    dialer_->Dial = [this](const std::string& address, const std::string& port, bool relink, bool learnt) {
        DialNow(address, port, relink, learnt);
    };
    dialer_->OnLog = [this](const std::string& line) { Log(line); };
    dialer_->OnStateChanged = [this](const std::string& address) { AddressStateChanged(address); };
    QObject::connect(ServerSocket, &QTcpServer::newConnection, context_.get(), [this] { ClientConnect(); });
    QObject::connect(ServerSocket, &QTcpServer::acceptError, context_.get(),
                     [this](QAbstractSocket::SocketError) { AcceptFailed(); });
}

TNetPort::~TNetPort()
{
    EventsEnabled = false;
    dialer_.reset();
    gate_.reset();
    context_.reset();
    delete ServerSocket;
    ServerSocket = nullptr;
    Connections->Notify = false;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) delete Connections->GetData(i);
    Connections->Clear();
    delete Connections;
    for (const QPointer<QObject>& holder : retired_) delete holder.data();
    // Sockets still lingering end now.
    linger_.reset();
}

// Server.

bool TNetPort::OpenServer(const std::string& portText)
{
    std::int64_t port = NetworkPort;
    if (!portText.empty() && !DovraBase::TryStringToInt(portText, port)) {
        throw platform::ConversionError("'" + portText + "' is not a valid integer value",
                                        "TNetPort::OpenServer");
    }
    ServerError.clear();
    if (port < 1 || port > 65535) {
        ServerError = "Invalid server port " + std::to_string(port);
        return false;
    }
    if (ServerSocket->isListening()) ServerSocket->close();
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!BindAddress.empty()) {
        address = QHostAddress(QString::fromLatin1(BindAddress.c_str()));
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol) {
            ServerError = "Invalid bind address " + BindAddress;
            return false;
        }
    }
    if (!ServerSocket->listen(address, static_cast<quint16>(port))) {
        ServerError = ServerSocket->errorString().toStdString();
        return false;
    }
    return true;
}

void TNetPort::CloseServer()
{
    CloseAllConnections();
    ServerSocket->close();
    if (EventsEnabled && OnServerClosed) {
        const auto handler = OnServerClosed;
        handler(this);
    }
}

bool TNetPort::IsServerOpen() const { return ServerSocket->isListening(); }

std::uint16_t TNetPort::ServerPort() const
{
    return ServerSocket->isListening() ? ServerSocket->serverPort() : 0;
}

void TNetPort::ClientConnect()
{
    while (ServerSocket && ServerSocket->hasPendingConnections()) {
        QTcpSocket* socket = ServerSocket->nextPendingConnection();
        if (!socket) break;
        bool ok = false;
        const quint32 v4 = socket->peerAddress().toIPv4Address(&ok);
        const std::string address =
            ok ? QHostAddress(v4).toString().toStdString() : socket->peerAddress().toString().toStdString();
        if (!Admit(address)) {
            QObject::disconnect(socket, nullptr, nullptr, nullptr);
            socket->abort();
            delete socket;
            continue;
        }
        socket->setReadBufferSize(TNetPortConnection::kLoginReadBuffer);
        TNetPortConnection* link = MakeConnection(socket);
        link->ConnectionType = 1;
        Connections->Add(link, link->GetConnectionKey());
        const std::uint64_t serial = link->Serial;
        clock_.SingleShot(LoginTimeout, context_.get(), [this, serial] { LoginTimeUp(serial); });
        if (EventsEnabled && OnConnectionOpened) {
            const auto handler = OnConnectionOpened;
            handler(link);
        }
    }
}

std::vector<TLoginGate::Waiting> TNetPort::WaitingLogins() const
{
    std::vector<TLoginGate::Waiting> waiting;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        const TNetPortConnection* link = Connections->GetData(i);
        if (link && !link->Closing && link->InLogin())
            waiting.push_back({link->Serial, link->GetRemoteAddress(), link->Answered, link->Denied});
    }
    return waiting;
}

bool TNetPort::Admit(const std::string& address)
{
    std::vector<TLoginGate::Waiting> waiting = WaitingLogins();
    if (waiting.size() >= kMaxLoginLinks) {
        // A waiting link whose password answer already lies in its socket is
        // read first: once answered, it is not pushed out.
        std::vector<std::uint64_t> unread;
        for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
            const TNetPortConnection* link = Connections->GetData(i);
            if (link && !link->Closing && link->InLogin() && !link->Answered && link->HasUnreadBytes())
                unread.push_back(link->Serial);
        }
        for (const std::uint64_t serial : unread)
            if (TNetPortConnection* link = FindConnectionBySerial(serial)) link->ReadWaiting();
        if (!unread.empty()) waiting = WaitingLogins();
    }
    const TLoginGate::Admission admission = gate_->Admit(address, waiting);
    if (!admission.Admit) return false;
    if (TNetPortConnection* victim = FindConnectionBySerial(admission.PushOut)) {
        const std::string victimAddress = victim->GetRemoteAddress();
        const bool answered = victim->Answered;
        victim->Close();
        RemoveConnection(victim);
        gate_->PushedOut(victimAddress, address, answered);
    }
    return true;
}

bool TNetPort::IsBlocked(const std::string& address) { return gate_->IsBlocked(address); }

void TNetPort::LoginDenied(TNetPortConnection* link)
{
    if (!link) return;
    link->Denied = true;
    gate_->Denied(link->GetRemoteAddress());
    const std::uint64_t serial = link->Serial;
    clock_.SingleShot(DeniedCloseTimeout, context_.get(), [this, serial] { CloseDenied(serial); });
}

void TNetPort::LoginGranted(TNetPortConnection* link)
{
    if (link) gate_->Granted(link->GetRemoteAddress());
}

bool TNetPort::PasswordChecksThrottled() { return gate_->ChecksLimited(); }

std::uint64_t TNetPort::PasswordChecks() const { return gate_->Checks(); }

TLoginGate& TNetPort::Gate() const { return *gate_; }

void TNetPort::PasswordAnswer(TNetPortConnection* link, std::function<void(bool check)> verdict)
{
    if (!verdict) return;
    if (!link) {
        verdict(true);
        return;
    }
    gate_->PasswordAnswer(link->Serial, link->GetRemoteAddress(), std::move(verdict));
}

void TNetPort::BodyRefused() { gate_->BodiesRefused(1); }

void TNetPort::LoginTimeUp(std::uint64_t serial)
{
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || !link->InLogin() || link->Closing) return;
    // An answer waiting for its check gets its verdict from the gate.
    if (gate_->AnswerWaiting(serial)) {
        clock_.SingleShot(TLoginGate::kMaxAnswerWait, context_.get(), [this, serial] { LoginTimeUp(serial); });
        return;
    }
    Log("Connection from " + link->GetRemoteAddress() + " closed: not authenticated within " +
        std::to_string(LoginTimeout.count() / 1000) + " s (" + std::to_string(link->DroppedFrames) +
        " packets dropped)");
    const std::string address = link->GetRemoteAddress();
    const bool answered = link->Answered;
    link->Close();
    RemoveConnection(link);
    if (!answered) gate_->LoginFailed(address);
}

void TNetPort::CloseDenied(std::uint64_t serial)
{
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || link->Closing) return;
    link->Close();
    RemoveConnection(link);
}

void TNetPort::AcceptFailed()
{
    // Out of descriptors, most likely: the pending connection stays in the
    // system's queue, so accepting again at once would fail again at once.
    if (!ServerSocket || acceptPaused_) return;
    Log("Cannot accept connection: " + ServerSocket->errorString().toStdString());
    acceptPaused_ = true;
    ServerSocket->pauseAccepting();
    clock_.SingleShot(kAcceptPause, context_.get(), [this] {
        acceptPaused_ = false;
        if (ServerSocket && ServerSocket->isListening()) ServerSocket->resumeAccepting();
    });
}

void TNetPort::Log(const std::string& line) const
{
    if (EventsEnabled && OnLog) OnLog(line);
}

// Links.

TNetPortConnection* TNetPort::MakeConnection(QTcpSocket* socket)
{
    auto* link = new TNetPortConnection;
    link->Linger = linger_.get();
    link->PingInterval = LinkPingInterval;
    link->GoneTimeout = LinkGoneTimeout;
    if (socket) link->SetSocket(socket);
    link->LocalId = LocalId.empty() ? link->LocalId : LocalId;
    link->OnConnected = [this](TNetPortConnection* c) { ConnectionConnected(c); };
    link->OnDisconnected = [this](TNetPortConnection* c) { ConnectionDisconnected(c); };
    link->OnSocketError = [this](TNetPortConnection* c) { ConnectionError(c); };
    link->OnServerInfo = [this](TNetPortConnection* c) {
        if (EventsEnabled && OnServerInfo) {
            const auto handler = OnServerInfo;
            handler(c);
        }
    };
    link->OnFrameDropped = [this](TNetPortConnection* c, const std::string& command, const std::string& id,
                                  std::uint64_t dropped) {
        Log("Unauthenticated packet dropped from " + c->GetRemoteAddress() + " [" + command + "][" + id + "]" +
            (dropped > 1 ? " (" + std::to_string(dropped) + " dropped since the last line)" : std::string()));
        gate_->BodiesRefused(dropped);
    };
    link->OnAnsweringChanged = [this](TNetPortConnection* c) {
        if (c->NotAnswering) Log("Connection to " + c->GetRemoteAddress() + " not answering");
        if (EventsEnabled && OnLinkAnswering) {
            const auto handler = OnLinkAnswering;
            handler(c);
        }
    };
    link->OnPingDue = [this](TNetPortConnection* c) {
        if (EventsEnabled && OnPingDue) {
            const auto handler = OnPingDue;
            handler(c);
        }
    };
    link->OnPacketReceived = [this](TCommStackPacket* p) {
        if (EventsEnabled && OnPacketReceived) {
            const auto handler = OnPacketReceived;
            handler(p);
        } else {
            delete p;
        }
    };
    return link;
}

void TNetPort::Connect(const std::string& address)
{
    if (TNetPortConnection* link = FindConnection(address)) {
        link->Authenticated = true;  // now a link this station opened
        link->Relink = true;
        link->ConnectionType = 2;
        dialer_->OperatorDialled(address);
        link->Connect(address, std::to_string(NetworkPort), BindAddress);
        return;
    }
    NewOutgoingConnection(address, std::to_string(NetworkPort));
}

TNetPortConnection* TNetPort::NewOutgoingConnection(const std::string& address, const std::string& portText)
{
    // The operator's connect starts the address's pauses afresh, and counts
    // as the attempt the next pause follows.
    dialer_->OperatorDialled(address);
    return OpenLink(address, portText);
}

TNetPortConnection* TNetPort::OpenLink(const std::string& address, const std::string& portText)
{
    TNetPortConnection* link = MakeConnection(nullptr);
    link->ConnectionType = 2;
    // The station chose this peer; the peer checks this station's password.
    link->Authenticated = true;
    Connections->Add(link, link->GetConnectionKey());
    link->Connect(address, portText, BindAddress);
    return link;
}

TNetPortConnection* TNetPort::FindConnection(const std::string& address) const
{
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link && link->GetRemoteAddress() == address) return link;
    }
    return nullptr;
}

TNetPortConnection* TNetPort::FindConnectionBySerial(std::uint64_t serial) const
{
    if (serial == 0) return nullptr;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link && link->Serial == serial) return link;
    }
    return nullptr;
}

TNetPortConnection* TNetPort::FindPacketConnection(const TCommStackPacket* packet) const
{
    return packet ? FindConnectionBySerial(packet->LinkSerial) : nullptr;
}

bool TNetPort::IsConnectedTo(const std::string& address) const
{
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link && link->IsConnected() && link->GetRemoteAddress() == address) return true;
    }
    return false;
}

void TNetPort::CloseConnection(const std::string& address)
{
    dialer_->Cancel(address);
    if (TNetPortConnection* link = FindConnection(address)) {
        link->Close();
        // A link without a socket has no close of its own to report.
        const std::int32_t index = Connections->FindDataIndex(link);
        if (index >= 0) Retire(index);
    }
}

void TNetPort::CloseAllConnections()
{
    // Nothing is opened again by itself after this; the pauses are kept.
    dialer_->CancelAll();
    std::vector<TNetPortConnection*> snapshot;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (TNetPortConnection* link = Connections->GetData(i)) snapshot.push_back(link);
    }
    // What is queued (close messages of windows, for example) still goes out.
    for (TNetPortConnection* link : snapshot) link->FlushQueue();
    for (TNetPortConnection* link : snapshot) {
        if (Connections->FindDataIndex(link) < 0) continue;  // gone through an earlier event
        if (link->HasSocket() && !link->Closing) {
            link->Close();  // fires the closed event and retires the link
        }
        const std::int32_t index = Connections->FindDataIndex(link);
        if (index < 0) continue;
        if (EventsEnabled && OnConnectionClosed && link->EventsEnabled) {
            const auto handler = OnConnectionClosed;
            handler(link);
        }
        const std::int32_t again = Connections->FindDataIndex(link);
        if (again >= 0) Retire(again);
    }
    // Links added by a handler meanwhile leave as well, without events.
    while (Connections->GetCount() > 0) Retire(0);
}

void TNetPort::RemoveConnection(const std::string& key)
{
    const std::int32_t index = Connections->FindItemIndex(key);
    if (index >= 0) Retire(index);
}

void TNetPort::RemoveConnection(TNetPortConnection* link)
{
    const std::int32_t index = Connections->FindDataIndex(link);
    if (index >= 0) Retire(index);
}

void TNetPort::PurgeConnections()
{
    std::uint32_t i = 0;
    while (i < Connections->GetCount()) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link && link->IsConnected()) {
            ++i;
        } else {
            Retire(static_cast<std::int32_t>(i));
        }
    }
}

void TNetPort::Retire(std::int32_t index)
{
    TNetPortConnection* link = Connections->GetData(static_cast<std::uint32_t>(index));
    Connections->Delete(static_cast<std::uint32_t>(index));
    if (!link) return;
    link->EventsEnabled = false;
    link->OnConnected = nullptr;
    link->OnDisconnected = nullptr;
    link->OnSocketError = nullptr;
    link->OnServerInfo = nullptr;
    link->OnPacketReceived = nullptr;
    link->OnFrameDropped = nullptr;
    link->OnPingDue = nullptr;
    link->OnAnsweringChanged = nullptr;
    link->Close();
    ReportEnd(link);
    background_.erase(link->Serial);
    // Forget holders already freed, then hand this link to a new one.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), [](const QPointer<QObject>& h) { return h.isNull(); }),
                   retired_.end());
    auto* holder = new RetiredLink(link);
    retired_.emplace_back(holder);
    holder->deleteLater();
}

void TNetPort::ReportEnd(TNetPortConnection* link)
{
    // Every link this station opened tells the dialer once that it ended,
    // however it ended: the dialer decides whether the address is tried again.
    if (!link || link->ConnectionType != 2 || link->EndReported) return;
    link->EndReported = true;
    if (dialer_) dialer_->Ended(link->GetRemoteAddress(), link->WasConnected);
}

void TNetPort::ReKey(std::uint32_t index, const std::string& key)
{
    if (Connections->FindItemIndex(key) >= 0) return;  // never overwrite a taken key
    if (auto* item = Connections->GetItem(index)) item->SetName(key);
}

void TNetPort::SetLocalId(const std::string& id)
{
    LocalId = id;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (!link) continue;
        link->LocalId = id;
        ReKey(i, link->GetConnectionKey());
    }
}

void TNetPort::SetRemoteId(const std::string& key, const std::string& id)
{
    const std::int32_t index = Connections->FindItemIndex(key);
    if (index < 0) return;
    SetRemoteId(Connections->GetData(static_cast<std::uint32_t>(index)), id);
}

void TNetPort::SetRemoteId(TNetPortConnection* link, const std::string& id)
{
    const std::int32_t index = Connections->FindDataIndex(link);
    if (index < 0 || !link) return;
    link->RemoteId = id;
    ReKey(static_cast<std::uint32_t>(index), link->GetConnectionKey());
}

void TNetPort::ConnectionConnected(TNetPortConnection* link)
{
    if (link && link->ConnectionType == 2 && !IsBackground(link))
        dialer_->Connected(link->GetRemoteAddress(), link->GetRemotePort());
    if (EventsEnabled && OnConnectionOpened) {
        const auto handler = OnConnectionOpened;
        handler(link);
    }
}

void TNetPort::ConnectionDisconnected(TNetPortConnection* link)
{
    if (EventsEnabled && OnConnectionClosed) {
        const auto handler = OnConnectionClosed;
        handler(link);
    }
    RemoveConnection(link);
}

void TNetPort::ConnectionError(TNetPortConnection* link)
{
    const std::string text = link->HostGone ? "Connection to " + link->GetRemoteAddress() + " lost!"
                                            : SocketErrorText(link->ErrorKind);
    const std::string address = link->GetRemoteAddress();
    // Only an operator's own connect that failed gets a message box; the
    // errors of a link that was up, of re-links and of the links opened for
    // learnt addresses do not.
    const bool background = IsBackground(link);
    const bool ask = !link->WasConnected && !IsRelinking(address) && !background;
    // The link goes first, and no message box waits for an operator: a
    // peer that stopped reading must not keep its queue growing meanwhile.
    if (Connections->FindDataIndex(link) >= 0) {
        // Lost: the dialer hears of its end and tries a kept address again.
        link->Lost = true;
        link->Close();
        RemoveConnection(link);
    }
    if (background && !link->WasConnected)
        Log("Connection to " + address + " failed: " + text);
    else if (link->HostGone)
        Log(text);
    else
        Log(text + " [" + address + (link->Dead ? ": no answer" : "") + "]");
    if (ask) {
        DovraBase::ShowErrorMessage(text);
        return;
    }
    if (EventsEnabled && OnLinkError) {
        const auto handler = OnLinkError;
        handler(text, address);
    }
}

void TNetPort::LinkGranted(TNetPortConnection* link)
{
    if (!link) return;
    link->Granted = true;
    if (link->ConnectionType == 2) dialer_->Granted(link->GetRemoteAddress(), link->GetRemotePort());
    const std::uint64_t serial = link->Serial;
    clock_.SingleShot(kGrantSettle, context_.get(), [this, serial] { GrantSettled(serial); });
}

void TNetPort::GrantSettled(std::uint64_t serial)
{
    // A grant counts once the link has stayed up: a peer that grants and
    // drops the link at once does not reset the pause with each grant.
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || !link->IsConnected()) return;
    dialer_->GrantSettled(link->GetRemoteAddress());
}

void TNetPort::LinkDenied(TNetPortConnection* link, const std::string& ackId)
{
    if (!link) return;
    link->Relink = false;
    link->Denied = true;
    link->HandshakeId = ackId;
    // What was queued before the denial stays unsent.
    for (std::uint32_t i = 0; i < link->Queue->GetCount();) {
        const TCommStackPacket* packet = link->Queue->GetData(i);
        if (packet && packet->CommandName == "ServerAck" && packet->XMLText == ackId)
            ++i;
        else
            link->Queue->Delete(i);
    }
    if (link->ConnectionType == 2) dialer_->Denied(link->GetRemoteAddress());
    const std::uint64_t serial = link->Serial;
    clock_.SingleShot(DeniedCloseTimeout, context_.get(), [this, serial] { CloseDenied(serial); });
}

bool TNetPort::IsRelinking(const std::string& address) const { return dialer_->IsRelinking(address); }

std::size_t TNetPort::LearntAddressesWaiting() const { return dialer_->LearntWaiting(); }

TNetDialer& TNetPort::Dialer() const { return *dialer_; }

std::string TNetPort::AddressState(const std::string& address) const { return dialer_->Describe(address); }

std::vector<std::string> TNetPort::ShownAddresses() const { return dialer_->ShownAddresses(); }

void TNetPort::AddressStateChanged(const std::string& address)
{
    if (EventsEnabled && OnAddressState) {
        const auto handler = OnAddressState;
        handler(address);
    }
}

bool TNetPort::HasLiveLink(const std::string& address) const
{
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        const TNetPortConnection* link = Connections->GetData(i);
        if (!link || link->Closing || link->GetRemoteAddress() != address) continue;
        // Connected, or an outgoing link still connecting.
        if (link->IsConnected() || (link->ConnectionType == 2 && link->HasSocket())) return true;
    }
    return false;
}

void TNetPort::DialNow(const std::string& address, const std::string& port, bool relink, bool learnt)
{
    if (!EventsEnabled) return;
    TNetPortConnection* link = OpenLink(address, !learnt && !port.empty() ? port : std::to_string(NetworkPort));
    link->Relinked = relink;
    if (learnt) background_.insert(link->Serial);
    // An attempt that gets no answer ends here and the next follows after
    // the address's pause: a host that drops packets leaves the connect
    // waiting far longer than that.
    const std::uint64_t serial = link->Serial;
    clock_.SingleShot(BackgroundConnectTimeout, context_.get(), [this, serial] { BackgroundConnectTimeUp(serial); });
}

bool TNetPort::IsBackground(const TNetPortConnection* link) const
{
    return link && background_.count(link->Serial) > 0;
}

std::size_t TNetPort::QueueLearntAddresses(const std::vector<std::string>& addresses)
{
    return dialer_->QueueLearnt(addresses, [this](const std::string& address) { return FindConnection(address) != nullptr; });
}

void TNetPort::BackgroundConnectTimeUp(std::uint64_t serial)
{
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || link->IsConnected() || link->Closing) return;
    Log("Connection to " + link->GetRemoteAddress() + " failed: no answer within " +
        std::to_string(BackgroundConnectTimeout.count() / 1000) + " s");
    link->Lost = true;
    link->Close();
    RemoveConnection(link);
}

std::string TNetPort::SocketErrorText(std::uint8_t kind)
{
    switch (kind) {
    case eeSend: return "Socket Error: 'Cannot write to socket connection'!";
    case eeReceive: return "Socket Error: 'Cannot read from socket connection'!";
    case eeConnect: return "Socket Error: 'Cannot open socket connection'!";
    case eeDisconnect: return "Socket Error: 'Cannot disconnect socket connection'!";
    case eeAccept: return "Socket Error: 'Cannot accept socket connection request'!";
    default: return "Socket Error: 'General error'!";
    }
}

// Packets.

void TNetPort::Enqueue(TCommStackPacket* packet)
{
    if (!packet) return;
    packet->Received = false;
    if (OnTestEnqueue) OnTestEnqueue(packet);
    if (packet->LinkSerial != 0) {
        TNetPortConnection* link = FindConnectionBySerial(packet->LinkSerial);
        if (link && !link->Closing) link->Enqueue(packet);
        return;
    }
    // A peer that has not logged in gets nothing it did not ask for.
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link && !link->Closing && !link->InLogin() && link->GetRemoteAddress() == packet->Destination)
            link->Enqueue(packet);
    }
}

std::vector<std::string> TNetPort::GetConnectedAddresses() const
{
    std::vector<std::string> addresses = TestLinks;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (ReachedByBroadcasts(link)) addresses.push_back(link->GetRemoteAddress());
    }
    return addresses;
}

std::vector<std::pair<std::string, std::uint64_t>> TNetPort::BroadcastLinks() const
{
    std::vector<std::pair<std::string, std::uint64_t>> links;
    for (const std::string& address : TestLinks) links.emplace_back(address, 0);
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (ReachedByBroadcasts(link)) links.emplace_back(link->GetRemoteAddress(), link->Serial);
    }
    return links;
}

bool TNetPort::HasConnectedAddresses() const
{
    if (!TestLinks.empty()) return true;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (ReachedByBroadcasts(Connections->GetData(i))) return true;
    }
    return false;
}

bool TNetPort::ReachedByBroadcasts(const TNetPortConnection* link)
{
    // A link this station opened, once the peer took its password.
    return link && link->IsConnected() && link->Authenticated && (link->ConnectionType != 2 || link->Granted);
}

// XML.

void TNetPort::WriteXML(TXMLNode* node) const
{
    if (!node) return;
    TXMLNode* list = node->AddNode("CONNECTION_LIST");
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (TNetPortConnection* link = Connections->GetData(i)) {
            link->WriteServerInfoXML(list->AddNode("NET_PORT_CONNECTION"));
        }
    }
}

void TNetPort::ReadXML(TXMLNode*) {}

void TNetPort::WriteConnectionsXML(TXMLNode* node) const
{
    if (!node) return;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (TNetPortConnection* link = Connections->GetData(i)) link->WriteXML(node->AddNode("CONNECTION"));
    }
}

void TNetPort::ReadSettingsXML()
{
    if (!SettingsFile) return;
    TXMLNode* node = SettingsFile->GetNode("PRO_NETWORK", false);
    if (!node) return;
    std::uint32_t port = 0;
    const std::string text = node->strGetAttributeValue("NETWORK_PORT", "0");
    NetworkPort = DovraBase::TryDigitsToInt(text, port) && port <= 65535 ? port : 0;
    ReadXML(node);
}
