#pragma once
// The TCP port manager: the station's TCP side of the pro network, owned by
// the communication stack. It runs the server socket that other stations
// connect to, opens outgoing links, keeps every link (TNetPortConnection) in
// one list keyed by program ids, queues network packets on the links of
// their destination, turns socket errors into error messages, and passes
// link events and received packets on to the stack and the windows.
//
// Main thread only: QTcpServer and the links' sockets run in the event loop;
// there are no link threads. The server listens on IPv4 only, on BindAddress
// when it is set (the platform setting, see platform/NetworkBinding.h), and
// outgoing links leave from that address, so several stations can share one
// host and one port number on 127.0.0.x. The manager owns its links: a link
// that leaves the list is freed on a later turn of the event loop, never
// inside one of its own events. Events fire only while EventsEnabled.
//
// Accepted links whose peer has not logged in pass the login gate
// (TLoginGate, which see): who is admitted, and when a password is checked.
// The manager asks it at every accepted connection and every password
// answer and does what it decides; each waiting link is closed when its
// peer is not authenticated within LoginTimeout (unless its answer waits
// for its check: the gate's verdict follows), and DeniedCloseTimeout after
// a denial. When accepting fails (no descriptors left), accepting pauses
// for a second.
//
// A socket error closes and drops its link first, then goes to the network
// log and to OnLinkError (the main window shows it in its status bar): no
// message box holds the link, or the queue behind it, until an operator
// answers. A link whose peer's host is gone (see TNetPortConnection) is
// reported as "Connection to <address> lost!".
//
// Outgoing connections are dialled by the dialer (TNetDialer, which see):
// who is dialled when. The manager makes the attempts it asks for, gives
// each automatic attempt BackgroundConnectTimeout to connect, and tells it
// what became of every link this station opened (connected, granted,
// denied, ended); an operator's connect and close go to it as well. Links
// opened for addresses learnt from a peer's server list report their
// failures as lines in the network log, never as error messages.
#include <chrono>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "comm/LingeringClose.h"
#include "comm/LoginGate.h"
#include "comm/NetDialer.h"
#include "comm/NetPortConnection.h"
#include "platform/Clock.h"

class QObject;
class QTcpServer;
class QTimer;
class TCommStackPacket;
class TXMLFile;
class TXMLNode;

class TNetPort {
public:
    TNetPort();
    // Frees the server and every link without firing events; the stack has
    // closed the links first.
    ~TNetPort();

    TNetPort(const TNetPort&) = delete;
    TNetPort& operator=(const TNetPort&) = delete;

    // Server. The port is portText as a decimal number, or NetworkPort when
    // the text is empty; a text that is no number throws ConversionError. A
    // port outside 1 to 65535, or a failure to listen, returns false with
    // the reason in ServerError. An open server is closed first.
    bool OpenServer(const std::string& portText = std::string());
    // Closes every link, then the server, then fires OnServerClosed.
    void CloseServer();
    bool IsServerOpen() const;
    // Whether accepting is paused after a failed accept.
    bool AcceptPaused() const { return acceptPaused_; }
    // The port the server listens on, 0 when it is closed.
    std::uint16_t ServerPort() const;

    // Links.
    // Reconnects the link to that address when there is one, else opens a
    // new link; the remote port is NetworkPort.
    void Connect(const std::string& address);
    TNetPortConnection* NewOutgoingConnection(const std::string& address, const std::string& portText);
    // A new link around the socket (null for an outgoing link), wired to
    // this manager.
    TNetPortConnection* MakeConnection(QTcpSocket* socket);
    TNetPortConnection* FindConnection(const std::string& address) const;
    TNetPortConnection* FindConnectionBySerial(std::uint64_t serial) const;
    // The listed link a received packet came in on, or null when it is gone.
    TNetPortConnection* FindPacketConnection(const TCommStackPacket* packet) const;
    bool IsConnectedTo(const std::string& address) const;
    void CloseConnection(const std::string& address);
    // Writes each link's queue, then closes every listed link once (each
    // fires OnConnectionClosed once) and empties the list.
    void CloseAllConnections();
    // Drops the first link under the key (events cleared, no event fired).
    void RemoveConnection(const std::string& key);
    void RemoveConnection(TNetPortConnection* link);
    // Drops every link that is not connected.
    void PurgeConnections();
    // Re-keys every link; a key already taken is not overwritten.
    void SetLocalId(const std::string& id);
    void SetRemoteId(const std::string& key, const std::string& id);
    void SetRemoteId(TNetPortConnection* link, const std::string& id);

    // Packets.
    // Clears Received and queues the packet: on the link its LinkSerial
    // names when it has one (a reply goes on the link of its request;
    // nowhere when that link is gone), else on every authenticated link
    // whose remote address equals its Destination.
    void Enqueue(TCommStackPacket* packet);
    // Remote addresses of the links a broadcast reaches, in list order: the
    // connected links, an accepted one only once its peer is authenticated.
    std::vector<std::string> GetConnectedAddresses() const;
    // What a broadcast reaches: each connected authenticated link as its
    // remote address and Serial, after the test seam's addresses (Serial 0).
    std::vector<std::pair<std::string, std::uint64_t>> BroadcastLinks() const;

    // Login of accepted links.
    // The station denied the link's peer: the link takes only the
    // acknowledgement of the denial and closes after DeniedCloseTimeout;
    // the denial counts against the peer's address.
    void LoginDenied(TNetPortConnection* link);
    // The link's peer answered the password request: verdict(true) checks the
    // password, verdict(false) denies it unchecked. It runs at once, or
    // later when the station-wide gate holds the answer back; never once the
    // link is gone or past its login.
    void PasswordAnswer(TNetPortConnection* link, std::function<void(bool check)> verdict);
    // The station granted the link's peer: its address goes first at the gate.
    void LoginGranted(TNetPortConnection* link);
    // Whether password answers are held back by the station-wide gate now.
    bool PasswordChecksThrottled();
    // Password answers checked so far (the gate counts them).
    std::uint64_t PasswordChecks() const;
    TLoginGate& Gate() const;
    // A received body was refused (too large, too deep): counted for the log.
    void BodyRefused();
    // Whether new connections from the address are refused after denials.
    bool IsBlocked(const std::string& address);
    // Whether this station is re-linking to the address.
    bool IsRelinking(const std::string& address) const;
    // The scheduler of outgoing links.
    TNetDialer& Dialer() const;
    // The operator's text for an address this station keeps linked or was
    // denied by (empty when linked or wanting nothing), and those addresses.
    std::string AddressState(const std::string& address) const;
    std::vector<std::string> ShownAddresses() const;
    // The peer took this station's password on the link: broadcasts reach
    // it, and once it has stayed up kGrantSettle the address's pause starts
    // again from the first.
    void LinkGranted(TNetPortConnection* link);
    // The peer refused this station's password on the link: it sends only
    // the acknowledgement of the denial (ackId), is never opened again by
    // itself, and closes after DeniedCloseTimeout unless the peer closes it.
    void LinkDenied(TNetPortConnection* link, const std::string& ackId);
    // Whether a broadcast reaches any link at all (no list is made).
    bool HasConnectedAddresses() const;

    // Addresses learnt from a peer's server list: each one that has no link
    // and is not waiting yet waits while there is room; returns how many
    // were taken. Each is tried once, when its pause and the spacing of
    // attempts allow.
    std::size_t QueueLearntAddresses(const std::vector<std::string>& addresses);
    std::size_t LearntAddressesWaiting() const;

    // XML.
    void WriteXML(TXMLNode* node) const;
    void ReadXML(TXMLNode* node);
    void WriteConnectionsXML(TXMLNode* node) const;
    // NETWORK_PORT of PRO_NETWORK; a missing or malformed value (no
    // decimal number from 0 to 65535) gives the default 0.
    void ReadSettingsXML();

    // The text of the error message for a socket error kind.
    static std::string SocketErrorText(std::uint8_t kind);

    static constexpr std::size_t kMaxLoginLinks = TLoginGate::kMaxLoginLinks;
    static constexpr std::size_t kMaxLoginLinksPerAddress = TLoginGate::kMaxLoginLinksPerAddress;
    static constexpr std::chrono::seconds kAcceptPause{1};
    static constexpr std::size_t kMaxLearntAddresses = TNetDialer::kMaxLearntAddresses;
    // The least time between two automatic connection attempts.
    static constexpr std::chrono::milliseconds kDialSpacing = TNetDialer::kDialSpacing;
    // How long a granted link stays up before its address's pause is reset.
    static constexpr std::chrono::seconds kGrantSettle{60};

    TXMLFile* SettingsFile = nullptr;
    TNetPortConnectionList* Connections;
    QTcpServer* ServerSocket;
    std::function<void(TNetPortConnection*)> OnConnectionOpened;
    std::function<void(TNetPortConnection*)> OnConnectionClosed;
    std::function<void(TNetPortConnection*)> OnServerInfo;
    // The one taker of each packet its links received (it owns it): the
    // stack's HandleServerPacket, set by TCommStack's constructor.
    std::function<void(TCommStackPacket*)> OnPacketReceived;
    std::function<void(TNetPort* sender)> OnServerClosed;
    // A link's socket error, after the link was dropped: the error's text and the address.
    std::function<void(const std::string& text, const std::string& address)> OnLinkError;
    // A link's host stopped or went on answering (TNetPortConnection::NotAnswering).
    std::function<void(TNetPortConnection*)> OnLinkAnswering;
    // A link wants a ping (its liveness check; the stack sends it).
    std::function<void(TNetPortConnection*)> OnPingDue;
    // An address's state (AddressState) changed.
    std::function<void(const std::string& address)> OnAddressState;
    // Lines for the network log (refused connections, login time-outs,
    // dropped frames, accept errors).
    std::function<void(const std::string&)> OnLog;
    std::chrono::milliseconds LoginTimeout{10000};
    std::chrono::milliseconds DeniedCloseTimeout{2000};
    // How long a background link may take to connect.
    std::chrono::milliseconds BackgroundConnectTimeout{10000};
    // Liveness of new links (see TNetPortConnection) and the pauses between re-links.
    std::chrono::milliseconds LinkPingInterval{5000};
    std::chrono::milliseconds LinkGoneTimeout{60000};
    std::string LocalId;
    std::uint32_t NetworkPort = 0;
    bool EventsEnabled = true;
    // Local IPv4 address of the server and the outgoing links; empty: all.
    std::string BindAddress;
    // Why the last OpenServer failed.
    std::string ServerError;

    // Test seam for the stack's callers without sockets: the addresses
    // listed here count as connected links for broadcasts, and OnTestEnqueue
    // sees every packet that Enqueue queues. Production code leaves both
    // empty.
    std::vector<std::string> TestLinks;
    std::function<void(TCommStackPacket*)> OnTestEnqueue;

private:
    // A link that broadcasts reach.
    static bool ReachedByBroadcasts(const TNetPortConnection* link);
    void ClientConnect();
    // Whether a new connection from the address may become a link, after
    // making room when the login table is full (the gate decides).
    bool Admit(const std::string& address);
    // The links waiting for their login, oldest first, as the gate sees them.
    std::vector<TLoginGate::Waiting> WaitingLogins() const;
    void BackgroundConnectTimeUp(std::uint64_t serial);
    bool IsBackground(const TNetPortConnection* link) const;
    void AcceptFailed();
    void LoginTimeUp(std::uint64_t serial);
    void CloseDenied(std::uint64_t serial);
    void Log(const std::string& line) const;
    void ConnectionConnected(TNetPortConnection* link);
    void ConnectionDisconnected(TNetPortConnection* link);
    void ConnectionError(TNetPortConnection* link);
    // Takes the link out of the list and frees it on a later loop turn.
    void Retire(std::int32_t index);
    // The dialer's attempt: a new outgoing link with its connect time-out.
    void DialNow(const std::string& address, const std::string& port, bool relink, bool learnt);
    // A link this station opened left the list: the dialer hears of it once.
    void ReportEnd(TNetPortConnection* link);
    void AddressStateChanged(const std::string& address);
    // A new outgoing link to the address, listed and connecting.
    TNetPortConnection* OpenLink(const std::string& address, const std::string& portText);
    // Whether a link to the address is up or on its way.
    bool HasLiveLink(const std::string& address) const;
    void GrantSettled(std::uint64_t serial);
    void ReKey(std::uint32_t index, const std::string& key);

    // The clock every time rule of the manager reads; taken at construction.
    platform::Clock& clock_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<TNetDialer> dialer_;
    // Sockets of links this station closed, until their last frames are out.
    std::unique_ptr<TLingeringClose> linger_;
    std::unique_ptr<TLoginGate> gate_;
    // Holders of the links that left the list, each freed by a deferred
    // delete: a nested event loop (a modal dialog shown from a handler that
    // runs inside the link's event) does not free them under that handler.
    std::vector<QPointer<QObject>> retired_;
    bool acceptPaused_ = false;
    // The serials of the links opened for learnt addresses.
    std::unordered_set<std::uint64_t> background_;
};
