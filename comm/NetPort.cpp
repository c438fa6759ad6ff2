#include "comm/NetPort.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "comm/CommStackPacket.h"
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
      BindAddress(platform::NetworkBindAddress()), context_(std::make_unique<QObject>())
{
    Connections->SetDeleteData(false);
    dialTimer_ = new QTimer(context_.get());
    dialTimer_->setSingleShot(true);
    QObject::connect(dialTimer_, &QTimer::timeout, context_.get(), [this] { DialDue(); });
    QObject::connect(ServerSocket, &QTcpServer::newConnection, context_.get(), [this] { ClientConnect(); });
    QObject::connect(ServerSocket, &QTcpServer::acceptError, context_.get(),
                     [this](QAbstractSocket::SocketError) { AcceptFailed(); });
}

TNetPort::~TNetPort()
{
    EventsEnabled = false;
    context_.reset();
    delete ServerSocket;
    ServerSocket = nullptr;
    Connections->Notify = false;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) delete Connections->GetData(i);
    Connections->Clear();
    delete Connections;
    for (const QPointer<QObject>& holder : retired_) delete holder.data();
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
        QTimer::singleShot(LoginTimeout, context_.get(), [this, serial] { LoginTimeUp(serial); });
        if (EventsEnabled && OnConnectionOpened) {
            const auto handler = OnConnectionOpened;
            handler(link);
        }
    }
}

bool TNetPort::Admit(const std::string& address)
{
    const Clock::time_point now = Clock::now();
    PruneAddresses(now);
    if (IsBlocked(address)) return false;
    AddressRecord* held = nullptr;
    if (const auto found = addresses_.find(address); found != addresses_.end() && now < found->second.HeldUntil)
        held = &found->second;
    std::size_t waiting = 0;
    std::size_t fromAddress = 0;
    for (std::uint32_t i = 0; !held && i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (!link || link->Closing || !link->InLogin()) continue;
        ++waiting;
        if (link->GetRemoteAddress() == address) ++fromAddress;
    }
    if (!held && waiting < kMaxLoginLinks && fromAddress < kMaxLoginLinksPerAddress) return true;
    // A waiting link whose password answer already lies in its socket is
    // read first: once answered, it is not pushed out.
    if (!held) {
        std::vector<std::uint64_t> unread;
        for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
            const TNetPortConnection* link = Connections->GetData(i);
            if (link && !link->Closing && link->InLogin() && !link->Answered && link->HasUnreadBytes())
                unread.push_back(link->Serial);
        }
        for (const std::uint64_t serial : unread)
            if (TNetPortConnection* link = FindConnectionBySerial(serial)) link->ReadWaiting();
    }
    TNetPortConnection* victim = held ? nullptr : PushOutCandidate(address, fromAddress >= kMaxLoginLinksPerAddress);
    if (!victim) {
        AddressRecord& record = addresses_[address];
        if (!record.RefusalLogged || now - record.LastRefusalLog >= std::chrono::minutes(1)) {
            record.RefusalLogged = true;
            record.LastRefusalLog = now;
            Log("Connection from " + address +
                (held ? " refused: held back after logins that timed out"
                      : " refused: too many connections waiting for authentication"));
        }
        return false;
    }
    // Room is made: the pushed-out link's address counts a failed login,
    // unless its peer had answered (a denied link waiting to close).
    const std::string victimAddress = victim->GetRemoteAddress();
    const bool victimAnswered = victim->Answered;
    ++pushedOut_;
    ++countPushedOut_;
    ArmCounts();
    if (!pushOutLogged_ || now - lastPushOutLog_ >= std::chrono::seconds(1)) {
        Log("Connection from " + victimAddress + " closed: pushed out by a newer connection from " + address +
            (pushedOut_ > 1 ? " (" + std::to_string(pushedOut_) + " pushed out since the last line)" : std::string()));
        pushOutLogged_ = true;
        lastPushOutLog_ = now;
        pushedOut_ = 0;
    }
    victim->Close();
    RemoveConnection(victim);
    if (!victimAnswered) LoginFailed(victimAddress, now);
    return true;
}

TNetPortConnection* TNetPort::PushOutCandidate(const std::string& address, bool addressFull) const
{
    // Links are listed oldest first. A link whose peer answered the
    // password request stays, unless it was denied (it only waits to close).
    const auto candidate = [](const TNetPortConnection* link) {
        return link && !link->Closing && link->InLogin() && (!link->Answered || link->Denied);
    };
    if (addressFull) {
        for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
            TNetPortConnection* link = Connections->GetData(i);
            if (candidate(link) && link->GetRemoteAddress() == address) return link;
        }
        return nullptr;
    }
    // The address that holds the most places gives up its oldest link; of
    // addresses holding as many, the one with the oldest link.
    std::unordered_map<std::string, std::size_t> held;
    std::size_t most = 0;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        const TNetPortConnection* link = Connections->GetData(i);
        if (candidate(link)) most = std::max(most, ++held[link->GetRemoteAddress()]);
    }
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (candidate(link) && held[link->GetRemoteAddress()] == most) return link;
    }
    return nullptr;
}

void TNetPort::LoginFailed(const std::string& address, Clock::time_point now)
{
    AddressRecord& record = addresses_[address];
    record.Failures.push_back(now);
    while (!record.Failures.empty() && now - record.Failures.front() >= kDenialWindow) record.Failures.pop_front();
    if (record.Failures.size() < kLoginFailuresToHold) return;
    // 1 s at the threshold, doubling with each failure beyond it.
    const std::size_t beyond = std::min<std::size_t>(record.Failures.size() - kLoginFailuresToHold, 6);
    const auto hold = std::min<std::chrono::seconds>(std::chrono::seconds(std::int64_t{1} << beyond), kMaxHold);
    if (now >= record.HeldUntil)
        Log("Connections from " + address + " held back for " + std::to_string(hold.count()) + " s after " +
            std::to_string(record.Failures.size()) + " logins without an answer");
    record.HeldUntil = std::max(record.HeldUntil, now + hold);
}

bool TNetPort::IsBlocked(const std::string& address)
{
    const auto found = addresses_.find(address);
    return found != addresses_.end() && Clock::now() < found->second.BlockedUntil;
}

void TNetPort::PruneAddresses(Clock::time_point now)
{
    // Records of addresses that did nothing for a while go, so that many
    // addresses cannot make the table grow for ever.
    if (addresses_.size() < 256) return;
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        const AddressRecord& r = it->second;
        const bool recent = now < r.BlockedUntil || now < r.HeldUntil ||
                            (!r.Denials.empty() && now - r.Denials.back() < kDenialWindow) ||
                            (!r.Failures.empty() && now - r.Failures.back() < kDenialWindow) ||
                            (r.RefusalLogged && now - r.LastRefusalLog < std::chrono::minutes(1));
        it = recent ? std::next(it) : addresses_.erase(it);
    }
    // Still too many: only the addresses shut out after denials are kept.
    if (addresses_.size() < kMaxAddressRecords) return;
    for (auto it = addresses_.begin(); it != addresses_.end();)
        it = now < it->second.BlockedUntil ? std::next(it) : addresses_.erase(it);
}

void TNetPort::LoginDenied(TNetPortConnection* link)
{
    if (!link) return;
    link->Denied = true;
    const std::string address = link->GetRemoteAddress();
    const Clock::time_point now = Clock::now();
    PruneAddresses(now);
    AddressRecord& record = addresses_[address];
    record.Denials.push_back(now);
    while (!record.Denials.empty() && now - record.Denials.front() >= kDenialWindow) record.Denials.pop_front();
    if (record.Denials.size() >= kDenialsToBlock && now >= record.BlockedUntil) {
        record.BlockedUntil = now + kBlockTime;
        record.Denials.clear();
        Log("Connections from " + address + " refused for 60 s after " + std::to_string(kDenialsToBlock) +
            " denied authentications");
    }
    CountFailure(address, now);
    const std::uint64_t serial = link->Serial;
    QTimer::singleShot(DeniedCloseTimeout, context_.get(), [this, serial] { CloseDenied(serial); });
}

void TNetPort::CountFailure(const std::string& address, Clock::time_point now)
{
    failures_.push_back(now);
    if (failures_.size() > kFailuresToThrottle) failures_.pop_front();
    ++countFailed_;
    // The set of addresses is bounded like the records of addresses.
    if (countAddresses_.size() < kMaxAddressRecords) countAddresses_.insert(address);
    ArmCounts();
    PasswordChecksThrottled();
}

bool TNetPort::PasswordChecksThrottled()
{
    const Clock::time_point now = Clock::now();
    while (!failures_.empty() && now - failures_.front() >= kDenialWindow) failures_.pop_front();
    if (!throttled_ && failures_.size() >= kFailuresToThrottle) {
        throttled_ = true;
        Log("Password checks limited to one a second: " + std::to_string(kFailuresToThrottle) +
            " failed logins within a minute");
    } else if (throttled_ && failures_.empty()) {
        throttled_ = false;
        Log("Password checks no longer limited: no failed login for a minute");
    }
    return throttled_;
}

void TNetPort::PasswordAnswer(TNetPortConnection* link, std::function<void(bool check)> verdict)
{
    if (!verdict) return;
    const Clock::time_point now = Clock::now();
    if (!link || !PasswordChecksThrottled() || (waitingAnswers_.empty() && now - lastCheck_ >= kCheckInterval)) {
        lastCheck_ = now;
        ++passwordChecks_;
        verdict(true);
        return;
    }
    // At most one answer per link (the login gate passes one), so at most
    // the login table's worth wait here.
    waitingAnswers_.push_back({link->Serial, link->GetRemoteAddress(), now, std::move(verdict)});
    ScheduleTurn();
}

void TNetPort::ScheduleTurn()
{
    if (turnScheduled_) return;
    turnScheduled_ = true;
    const auto due = lastCheck_ + kCheckInterval - Clock::now();
    const auto wait = std::max<std::chrono::milliseconds>(std::chrono::ceil<std::chrono::milliseconds>(due),
                                                          std::chrono::milliseconds(1));
    QTimer::singleShot(wait, context_.get(), [this] {
        turnScheduled_ = false;
        NextPasswordTurn();
    });
}

void TNetPort::NextPasswordTurn()
{
    // Answers of links that closed or logged in meanwhile leave.
    waitingAnswers_.erase(std::remove_if(waitingAnswers_.begin(), waitingAnswers_.end(),
                                         [this](const WaitingAnswer& w) {
                                             const TNetPortConnection* link = FindConnectionBySerial(w.Serial);
                                             return !link || link->Closing || !link->InLogin();
                                         }),
                          waitingAnswers_.end());
    if (waitingAnswers_.empty()) return;
    const Clock::time_point now = Clock::now();
    std::vector<WaitingAnswer> checked;
    std::vector<WaitingAnswer> denied;
    if (!PasswordChecksThrottled()) {
        checked.assign(std::make_move_iterator(waitingAnswers_.begin()), std::make_move_iterator(waitingAnswers_.end()));
        waitingAnswers_.clear();
    } else if (now - lastCheck_ < kCheckInterval) {
        ScheduleTurn();
        return;
    } else {
        // The address that guessed least lately goes first: a peer that
        // has not been guessing is not kept waiting behind those that are.
        const auto recent = [this, now](const std::string& address) {
            const auto found = addresses_.find(address);
            if (found == addresses_.end()) return std::size_t{0};
            if (now < found->second.BlockedUntil) return kMaxAddressRecords;
            return static_cast<std::size_t>(std::count_if(found->second.Denials.begin(), found->second.Denials.end(),
                                                          [now](Clock::time_point t) { return now - t < kDenialWindow; }));
        };
        std::size_t best = 0;
        std::size_t bestRecent = recent(waitingAnswers_[0].Address);
        for (std::size_t i = 1; i < waitingAnswers_.size(); ++i) {
            const std::size_t r = recent(waitingAnswers_[i].Address);
            if (r < bestRecent) {
                best = i;
                bestRecent = r;
            }
        }
        checked.push_back(std::move(waitingAnswers_[best]));
        waitingAnswers_.erase(waitingAnswers_.begin() + static_cast<std::ptrdiff_t>(best));
        // Those that waited a whole turn in vain are denied unchecked.
        for (auto it = waitingAnswers_.begin(); it != waitingAnswers_.end();) {
            if (now - it->Since >= kCheckInterval) {
                denied.push_back(std::move(*it));
                it = waitingAnswers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (WaitingAnswer& w : checked) {
        lastCheck_ = now;
        ++passwordChecks_;
        w.Verdict(true);
    }
    for (WaitingAnswer& w : denied) w.Verdict(false);
    if (!waitingAnswers_.empty()) ScheduleTurn();
}

void TNetPort::BodyRefused()
{
    ++countRefused_;
    ArmCounts();
}

void TNetPort::ArmCounts()
{
    if (countsArmed_) return;
    countsArmed_ = true;
    QTimer::singleShot(kCountsInterval, context_.get(), [this] { LogCounts(); });
}

void TNetPort::LogCounts()
{
    countsArmed_ = false;
    if (countFailed_ == 0 && countPushedOut_ == 0 && countRefused_ == 0) return;
    Log("In the last minute: " + std::to_string(countFailed_) + " failed logins from " +
        std::to_string(countAddresses_.size()) + " addresses, " + std::to_string(countPushedOut_) +
        " links pushed out, " + std::to_string(countRefused_) + " bodies refused");
    countFailed_ = 0;
    countAddresses_.clear();
    countPushedOut_ = 0;
    countRefused_ = 0;
    // Once more a minute on: a minute with nothing to count ends the lines.
    ArmCounts();
}

void TNetPort::LoginTimeUp(std::uint64_t serial)
{
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || !link->InLogin() || link->Closing) return;
    Log("Connection from " + link->GetRemoteAddress() + " closed: not authenticated within " +
        std::to_string(LoginTimeout.count() / 1000) + " s (" + std::to_string(link->DroppedFrames) +
        " packets dropped)");
    const std::string address = link->GetRemoteAddress();
    const bool answered = link->Answered;
    link->Close();
    RemoveConnection(link);
    if (!answered) LoginFailed(address, Clock::now());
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
    QTimer::singleShot(kAcceptPause, context_.get(), [this] {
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
        countRefused_ += dropped;
        ArmCounts();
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
        link->Connect(address, std::to_string(NetworkPort), BindAddress);
        return;
    }
    NewOutgoingConnection(address, std::to_string(NetworkPort));
}

TNetPortConnection* TNetPort::NewOutgoingConnection(const std::string& address, const std::string& portText)
{
    // The operator's connect starts the address's pauses afresh, and counts
    // as the attempt the next pause follows.
    const Clock::time_point now = Clock::now();
    if (DialRecord* record = DialRecordOf(address, now)) {
        record->Pause = std::chrono::milliseconds(0);
        Attempted(*record, now);
    }
    return OpenLink(address, portText);
}

TNetPortConnection* TNetPort::OpenLink(const std::string& address, const std::string& portText)
{
    lastDial_ = Clock::now();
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
    if (const auto found = dials_.find(address); found != dials_.end()) {
        if (found->second.Learnt) --learntWaiting_;
        found->second.Relink = found->second.Learnt = false;
    }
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
    for (auto& [address, record] : dials_) record.Relink = record.Learnt = false;
    learntWaiting_ = 0;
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
    link->Close();
    background_.erase(link->Serial);
    // Forget holders already freed, then hand this link to a new one.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), [](const QPointer<QObject>& h) { return h.isNull(); }),
                   retired_.end());
    auto* holder = new RetiredLink(link);
    retired_.emplace_back(holder);
    holder->deleteLater();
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
    // Linked: no re-link is wanted while the link is up.
    if (link && link->ConnectionType == 2) {
        if (const auto found = dials_.find(link->GetRemoteAddress()); found != dials_.end())
            found->second.Relink = false;
    }
    if (EventsEnabled && OnConnectionOpened) {
        const auto handler = OnConnectionOpened;
        handler(link);
    }
}

void TNetPort::ConnectionDisconnected(TNetPortConnection* link)
{
    if (link->Lost) ScheduleRelink(link);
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
        // Lost: a re-link follows its close when the link was up (or was an
        // attempt of a re-link); a failed first connect is not tried again.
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
    const std::uint64_t serial = link->Serial;
    QTimer::singleShot(kGrantSettle, context_.get(), [this, serial] { GrantSettled(serial); });
}

void TNetPort::GrantSettled(std::uint64_t serial)
{
    // A grant counts once the link has stayed up: a peer that grants and
    // drops the link at once does not reset the pause with each grant.
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || !link->IsConnected()) return;
    if (const auto found = dials_.find(link->GetRemoteAddress()); found != dials_.end())
        found->second.Pause = std::chrono::milliseconds(0);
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
    if (const auto found = dials_.find(link->GetRemoteAddress()); found != dials_.end())
        found->second.Relink = false;
    const std::uint64_t serial = link->Serial;
    QTimer::singleShot(DeniedCloseTimeout, context_.get(), [this, serial] { CloseDenied(serial); });
}

bool TNetPort::IsRelinking(const std::string& address) const
{
    const auto found = dials_.find(address);
    return found != dials_.end() && found->second.Relink;
}

std::size_t TNetPort::LearntAddressesWaiting() const { return learntWaiting_; }

TNetPort::DialRecord* TNetPort::DialRecordOf(const std::string& address, Clock::time_point now)
{
    if (const auto found = dials_.find(address); found != dials_.end()) return &found->second;
    if (dials_.size() >= kMaxDialRecords) {
        // Records that want nothing and whose pause has long run out go.
        for (auto it = dials_.begin(); it != dials_.end();) {
            const DialRecord& r = it->second;
            const bool idle = !r.Relink && !r.Learnt && now - r.LastUsed >= 2 * RelinkMaxPause;
            it = idle ? dials_.erase(it) : std::next(it);
        }
        if (dials_.size() >= kMaxDialRecords) return nullptr;
    }
    DialRecord& record = dials_[address];
    record.LastUsed = now;
    return &record;
}

void TNetPort::Attempted(DialRecord& record, Clock::time_point now)
{
    if (record.Pause < RelinkFirstPause) record.Pause = RelinkFirstPause;
    record.NotBefore = now + record.Pause;
    record.Pause = std::min(record.Pause * 2, RelinkMaxPause);
    record.LastUsed = now;
}

void TNetPort::ScheduleRelink(TNetPortConnection* link)
{
    if (!link || link->ConnectionType != 2 || !link->Relink || !EventsEnabled) return;
    const std::string address = link->GetRemoteAddress();
    const auto pending = dials_.find(address);
    const bool relinking = pending != dials_.end() && pending->second.Relink;
    // A link that was up, or an attempt of a re-link still pending. A link
    // opened for a learnt address is opened again only once it was granted.
    if (!relinking && !link->WasConnected) return;
    if (!relinking && IsBackground(link) && !link->Granted) return;
    // Another link to the address is up or on its way: nothing to do.
    if (HasLiveLink(address)) return;
    const Clock::time_point now = Clock::now();
    DialRecord* record = DialRecordOf(address, now);
    if (!record) return;
    record->Relink = true;
    record->Port = link->GetRemotePort();
    record->NotBefore = std::max(record->NotBefore, now + RelinkFirstPause);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(record->NotBefore, lastDial_ + kDialSpacing) - now);
    Log("Link to " + address + " lost: linking again in " + std::to_string(wait.count() / 1000.0).substr(0, 4) +
        " s");
    ArmDial();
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

void TNetPort::ArmDial()
{
    if (!EventsEnabled || !dialTimer_) return;
    bool any = false;
    Clock::time_point due{};
    for (const auto& [address, record] : dials_) {
        if (!record.Relink && !record.Learnt) continue;
        if (!any || record.NotBefore < due) due = record.NotBefore;
        any = true;
    }
    if (!any) {
        dialTimer_->stop();
        return;
    }
    due = std::max(due, lastDial_ + kDialSpacing);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - Clock::now(), Clock::duration(0)));
    dialTimer_->start(wait);
}

void TNetPort::DialDue()
{
    const Clock::time_point now = Clock::now();
    if (!EventsEnabled || now < lastDial_ + kDialSpacing) {
        ArmDial();
        return;
    }
    // The wanted address whose pause ran out first; addresses linked
    // meanwhile (the peer linked to this station, or an operator did) want
    // nothing more.
    std::string chosen;
    DialRecord* record = nullptr;
    for (auto& [address, r] : dials_) {
        if (!r.Relink && !r.Learnt) continue;
        if (HasLiveLink(address)) {
            if (r.Learnt) --learntWaiting_;
            r.Relink = r.Learnt = false;
            continue;
        }
        if (r.NotBefore > now || (record && r.NotBefore >= record->NotBefore)) continue;
        chosen = address;
        record = &r;
    }
    if (record) {
        const bool learnt = record->Learnt && !record->Relink;
        if (record->Learnt) --learntWaiting_;
        record->Learnt = false;
        Attempted(*record, now);
        const std::string port = !learnt && !record->Port.empty() ? record->Port : std::to_string(NetworkPort);
        const bool relink = record->Relink;
        TNetPortConnection* link = OpenLink(chosen, port);
        link->Relinked = relink;
        if (learnt) background_.insert(link->Serial);
        const std::uint64_t serial = link->Serial;
        QTimer::singleShot(BackgroundConnectTimeout, context_.get(), [this, serial] { BackgroundConnectTimeUp(serial); });
    }
    ArmDial();
}

bool TNetPort::IsBackground(const TNetPortConnection* link) const
{
    return link && background_.count(link->Serial) > 0;
}

std::size_t TNetPort::QueueLearntAddresses(const std::vector<std::string>& addresses)
{
    std::size_t taken = 0;
    const Clock::time_point now = Clock::now();
    for (const std::string& address : addresses) {
        if (learntWaiting_ >= kMaxLearntAddresses) break;
        if (address.empty() || FindConnection(address)) continue;
        // An address already waiting keeps its place; one named again keeps
        // its pause.
        DialRecord* record = DialRecordOf(address, now);
        if (!record || record->Learnt || record->Relink) continue;
        record->Learnt = true;
        record->LastUsed = now;
        ++learntWaiting_;
        ++taken;
    }
    if (taken > 0) ArmDial();
    return taken;
}

void TNetPort::BackgroundConnectTimeUp(std::uint64_t serial)
{
    TNetPortConnection* link = FindConnectionBySerial(serial);
    if (!link || link->IsConnected() || link->Closing) return;
    Log("Connection to " + link->GetRemoteAddress() + " failed: no answer within " +
        std::to_string(BackgroundConnectTimeout.count() / 1000) + " s");
    // A re-link that timed out is tried again after its pause.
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
