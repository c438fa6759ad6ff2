#pragma once
// A peer station made from the network's rules alone, on a loopback address
// of its own: it takes the password handshake from either side, acknowledges
// every message, answers pings (when told, late), never pings by itself,
// keeps mirrors of the slaves that a station's slave lists name and closes
// them all when a link of that station closes. Ways to misbehave: grant and
// drop the link, deny the password, send server lists without end, handle
// the close of a link late. It counts every connection it accepts.
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "comm/NetPortConnection.h"
#include "comm/NetworkFrame.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

namespace pronettest {

class RulesPeer {
public:
    enum class Verdict { Grant, Deny };
    using Clock = std::chrono::steady_clock;

    RulesPeer(const std::string& address, std::uint16_t port, const std::string& id = "CCCC")
        : Address(address), Id(id), port_(port)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                AcceptTimes.push_back(Clock::now());
                Wire(socket, true);
            }
        });
    }
    ~RulesPeer()
    {
        for (auto& link : links_) {
            QObject::disconnect(link->Socket.get(), nullptr, nullptr, nullptr);
            link->Socket->abort();
        }
    }

    bool Listen() { return server_.isListening() || server_.listen(QHostAddress(QString::fromStdString(Address)), port_); }
    void StopListening() { server_.close(); }
    // Opens a link to the station at the address.
    void ConnectTo(const std::string& station)
    {
        auto* socket = new QTcpSocket;
        socket->bind(QHostAddress(QString::fromStdString(Address)), 0);
        Wire(socket, false);
        socket->connectToHost(QHostAddress(QString::fromStdString(station)), port_);
    }
    // Ends every link at once, as a host that is gone and back: the station
    // sees its link reset. With CloseLate the peer handles the close of
    // these links only after its next slave list, that much later.
    void DropLinks()
    {
        for (auto& link : links_) {
            QObject::disconnect(link->Socket.get(), nullptr, nullptr, nullptr);
            link->Socket->abort();
            if (CloseLate.count() > 0)
                lateCloses_.push_back(link->Station);
            else
                LinkClosed(link->Station);
        }
        retired_.insert(retired_.end(), std::make_move_iterator(links_.begin()), std::make_move_iterator(links_.end()));
        links_.clear();
    }
    std::size_t Links() const { return links_.size(); }
    // Sends a message on every link (a peer's own commands, a flood).
    void SendToAll(const std::string& command, const std::string& text)
    {
        for (auto& link : links_) Send(*link, command, text);
    }
    // Writes bytes (frames made beforehand) on every link as they are.
    void WriteToAll(const std::string& bytes)
    {
        for (auto& link : links_) link->Socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // Makes each link's system send buffer small: what the peer writes then
    // waits in its own process until the station's side takes it.
    void SetSystemSendBuffer(int bytes)
    {
        for (auto& link : links_) {
            const auto fd = static_cast<int>(link->Socket->socketDescriptor());
            if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        }
    }
    // Bytes written to the links' sockets that have not left this process yet.
    std::int64_t Unsent() const
    {
        std::int64_t bytes = 0;
        for (const auto& link : links_) bytes += link->Socket->bytesToWrite();
        return bytes;
    }
    std::size_t Count(const std::string& command) const
    {
        const auto found = counts_.find(command);
        return found == counts_.end() ? 0 : found->second;
    }

    // Behaviour.
    Verdict Answer = Verdict::Grant;
    std::string Password = TCommStack::BuiltInAdminPassword;
    std::chrono::milliseconds PingDelay{0};
    // A granted link is dropped this long after the grant (0: kept).
    std::chrono::milliseconds DropAfterGrant{0};
    // Server lists naming these addresses go to a granted link this often (0: none).
    std::vector<std::string> ListedAddresses;
    std::chrono::milliseconds ServerListEvery{0};
    std::chrono::milliseconds CloseLate{0};
    // The verdict on a password comes this late (a busy station), and a
    // denied link is closed this long after the denial's acknowledgement.
    std::chrono::milliseconds VerdictDelay{0};
    std::chrono::milliseconds CloseAfterDenial{0};

    // What it saw.
    std::string Address;
    std::string Id;
    std::vector<Clock::time_point> AcceptTimes;
    std::set<std::string> Mirrors;
    std::size_t UpdatesWithoutMirror = 0;
    std::size_t UpdatesToMirrors = 0;
    // Commands received after this peer denied the password.
    std::vector<std::string> AfterDenial;
    // Ids of the pings answered, and when the last slave list arrived.
    std::vector<std::string> PingsAnswered;
    std::function<void(const std::string& command, const std::string& text)> OnMessage;

private:
    struct Link {
        std::unique_ptr<QTcpSocket> Socket;
        netframe::TNetworkFrameReader Reader;
        std::string Station;
        bool Accepted = false;
        bool Denied = false;
        int NextId = 0;
    };

    void Wire(QTcpSocket* socket, bool accepted)
    {
        auto link = std::make_unique<Link>();
        link->Socket.reset(socket);
        link->Accepted = accepted;
        Link* l = link.get();
        links_.push_back(std::move(link));
        const auto begin = [this, l] {
            l->Station = l->Socket->peerAddress().toString().toStdString();
            if (l->Accepted) Send(*l, "ServerAuthenticationRequest", "");
        };
        if (accepted)
            begin();
        else
            QObject::connect(socket, &QTcpSocket::connected, socket, begin);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, l] { Read(*l); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, l] {
            const std::string station = l->Station;
            Forget(l);
            LinkClosed(station);
        });
    }
    void Forget(Link* l)
    {
        for (auto it = links_.begin(); it != links_.end(); ++it) {
            if (it->get() != l) continue;
            QObject::disconnect((*it)->Socket.get(), nullptr, nullptr, nullptr);
            retired_.push_back(std::move(*it));
            links_.erase(it);
            return;
        }
    }
    bool Listed(const Link* l) const
    {
        for (const auto& link : links_)
            if (link.get() == l) return true;
        return false;
    }
    void LinkClosed(const std::string&) { Mirrors.clear(); }

    std::string Send(Link& l, const std::string& command, const std::string& text)
    {
        const std::string id = "P" + std::to_string(100 + (l.NextId++ % 900));
        if (auto frame = netframe::EncodeFrame(command, id, text))
            l.Socket->write(frame->data(), static_cast<qint64>(frame->size()));
        return id;
    }
    void Ack(Link& l, const std::string& id) { Send(l, "ServerAck", id); }

    void Read(Link& l)
    {
        const QByteArray bytes = l.Socket->readAll();
        for (const std::string& body : l.Reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
            const auto decoded = netframe::DecodeBody(body);
            if (!decoded) continue;
            Handle(l, *decoded);
            if (!Listed(&l)) return;
        }
    }

    void Handle(Link& l, const netframe::TDecodedBody& m)
    {
        ++counts_[m.CommandName];
        if (l.Denied) AfterDenial.push_back(m.CommandName);
        if (OnMessage) OnMessage(m.CommandName, m.XMLText);
        const std::string& c = m.CommandName;
        if (c == "ServerAck" || c == "ServerNack") {
            if (l.Denied) {
                Link* gone = &l;
                QTimer::singleShot(CloseAfterDenial, &server_, [this, gone] {
                    if (!Listed(gone)) return;
                    gone->Socket->disconnectFromHost();
                });
            }
            return;
        }
        if (c == "ServerPing") {
            if (PingDelay.count() == 0) {
                Ack(l, m.PacketId);
                PingsAnswered.push_back(m.PacketId);
                return;
            }
            Link* target = &l;
            const std::string id = m.PacketId;
            QTimer::singleShot(PingDelay, &server_, [this, target, id] {
                if (!Listed(target)) return;
                Ack(*target, id);
                PingsAnswered.push_back(id);
            });
            return;
        }
        Ack(l, m.PacketId);
        if (c == "ServerAuthenticationRequest") {
            Send(l, "ServerAuthenticationRequestResponse", Password);
        } else if (c == "ServerAuthenticationRequestResponse" && l.Accepted) {
            Link* target = &l;
            const bool deny = Answer == Verdict::Deny || m.XMLText != Password;
            QTimer::singleShot(VerdictDelay, &server_, [this, target, deny] {
                if (!Listed(target)) return;
                if (deny) {
                    Send(*target, "ServerAuthenticationDenied", "");
                    target->Denied = true;
                    return;
                }
                Send(*target, "ServerAuthenticationGranted", "");
                Granted(*target);
            });
        } else if (c == "ServerAuthenticationGranted") {
            Granted(l);
        } else if (c == "ServerGetServerInfo") {
            TXMLFile info;
            info.AddNode("SERVER")->AddAttribute("SERVER_ID", Id);
            Send(l, "ServerServerInfo", info.strGetAsText());
        } else if (c == "ServerGetServerList" && !ListedAddresses.empty()) {
            SendServerList(l);
        } else if (c == "ServerSlaveList") {
            TXMLFile list;
            list.LoadFromString(m.XMLText);
            for (std::uint32_t i = 0; i < list.u32GetNodeCount(); ++i)
                Mirrors.insert(list[i]->strGetAttributeValue("SLAVE_ID", ""));
            // The close of an old link handled only now, after the new list.
            if (!lateCloses_.empty()) {
                auto closes = std::move(lateCloses_);
                lateCloses_.clear();
                QTimer::singleShot(CloseLate, &server_, [this, closes] {
                    for (const std::string& station : closes) LinkClosed(station);
                });
            }
        } else if (c == "ServerSlaveUpdate") {
            TXMLFile update;
            update.LoadFromString(m.XMLText);
            TXMLNode* slave = update.GetNode("SLAVE", false);
            const std::string id = slave ? slave->strGetAttributeValue("SLAVE_ID", "") : "";
            if (Mirrors.count(id))
                ++UpdatesToMirrors;
            else
                ++UpdatesWithoutMirror;
        }
    }

    void Granted(Link& l)
    {
        Send(l, "ServerGetServerInfo", "");
        Send(l, "ServerGetSlaveList", "");
        Send(l, "ServerGetServerList", "");
        Link* target = &l;
        if (DropAfterGrant.count() > 0)
            QTimer::singleShot(DropAfterGrant, &server_, [this, target] {
                if (Listed(target)) target->Socket->abort();
            });
        if (ServerListEvery.count() > 0) ListAgain(target);
    }
    void ListAgain(Link* target)
    {
        if (!Listed(target)) return;
        SendServerList(*target);
        QTimer::singleShot(ServerListEvery, &server_, [this, target] { ListAgain(target); });
    }
    void SendServerList(Link& l)
    {
        TXMLFile list;
        for (const std::string& address : ListedAddresses) {
            TXMLNode* node = list.AddNode("CONNECTION");
            node->AddAttribute("ADDRESS", address);
            node->AddAttribute("PORT", std::to_string(port_));
        }
        Send(l, "ServerServerList", list.strGetAsText());
    }

    std::uint16_t port_;
    QTcpServer server_;
    std::vector<std::unique_ptr<Link>> links_;
    // Links gone, kept until the peer goes (a handler may still run on them).
    std::vector<std::unique_ptr<Link>> retired_;
    std::vector<std::string> lateCloses_;
    std::map<std::string, std::size_t> counts_;
};

// Hosts that accept every connection on the port and close it at once,
// counting the connections.
class ClosingHosts {
public:
    ClosingHosts(const std::vector<std::string>& addresses, std::uint16_t port)
    {
        for (const std::string& address : addresses) {
            auto server = std::make_unique<QTcpServer>();
            QTcpServer* s = server.get();
            QObject::connect(s, &QTcpServer::newConnection, s, [this, s] {
                while (QTcpSocket* socket = s->nextPendingConnection()) {
                    Times.push_back(std::chrono::steady_clock::now());
                    socket->abort();
                    socket->deleteLater();
                }
            });
            Listening += s->listen(QHostAddress(QString::fromStdString(address)), port) ? 1 : 0;
            servers_.push_back(std::move(server));
        }
    }
    std::size_t Listening = 0;
    std::vector<std::chrono::steady_clock::time_point> Times;

private:
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};

// Every outgoing connection attempt of a station: each new link it opens,
// with the time it appeared in its list (Times), and each attempt its dialer
// decided on, at the time the dialer read for it (Attempts). A busy machine
// may delay a link's appearance after the decision by any amount, so rules
// of time are read off Attempts; Times shows the links really opened.
class DialWatch {
public:
    explicit DialWatch(TNetPort* net) : net_(net)
    {
        previous_ = net->Connections->OnChange;
        net->Connections->OnChange = [this] {
            Scan();
            if (previous_) previous_();
        };
        TNetDialer& dialer = net->Dialer();
        previousState_ = dialer.OnStateChanged;
        dialer.OnStateChanged = [this, &dialer](const std::string& address) {
            if (dialer.StateOf(address) == TNetDialer::State::Dialling) Attempts.push_back(dialer.LastAttempt());
            if (previousState_) previousState_(address);
        };
    }
    ~DialWatch()
    {
        net_->Connections->OnChange = previous_;
        net_->Dialer().OnStateChanged = previousState_;
    }
    void Scan()
    {
        TNetPortConnectionList* list = net_->Connections;
        for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
            const TNetPortConnection* link = list->GetData(i);
            if (link && link->ConnectionType == 2 && seen_.insert(link->Serial).second)
                Times.push_back(std::chrono::steady_clock::now());
        }
    }
    std::vector<std::chrono::steady_clock::time_point> Times;
    std::vector<std::chrono::steady_clock::time_point> Attempts;

private:
    TNetPort* net_;
    std::function<void()> previous_;
    std::function<void(const std::string&)> previousState_;
    std::set<std::uint64_t> seen_;
};

// How many of the times fall in [from, to).
inline std::size_t CountBetween(const std::vector<std::chrono::steady_clock::time_point>& times,
                                std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    std::size_t n = 0;
    for (const auto& t : times) n += t >= from && t < to ? 1 : 0;
    return n;
}

}  // namespace pronettest
