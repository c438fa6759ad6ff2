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
// Accepted links whose peer has not logged in are held short: at most
// kMaxLoginLinks wait at once and kMaxLoginLinksPerAddress from one address.
// A newcomer beyond either bound makes room instead of being refused: the
// oldest waiting link of its own address (over the per-address bound), or
// of the address that holds the most waiting links (table full), is closed.
// A link whose peer already answered the password request is never pushed
// out (one whose answer waits in its socket is read first); when only such
// links wait, the newcomer is closed. A pushed-out link whose peer had
// answered counts no failure against its address. Each waiting link
// is closed when its peer is not authenticated within LoginTimeout, and
// DeniedCloseTimeout after a denial. An address whose waiting links end
// unanswered (time-out or pushed out) kLoginFailuresToHold times within
// kDenialWindow has its new connections closed at once for a hold that
// doubles with each further failure (up to kMaxHold); an address denied
// kDenialsToBlock times within kDenialWindow is shut out for kBlockTime.
// When accepting fails (no descriptors left), accepting pauses for a second.
//
// Password answers pass a station-wide gate besides: once kFailuresToThrottle
// logins failed within kDenialWindow (from any addresses), at most one answer
// a kCheckInterval is checked, until a kDenialWindow passes without a failure.
// Answers wait for their turn; at each turn the answer of the address with
// the fewest recent denials is checked (the oldest of equals), and those that
// waited a whole interval without their turn are denied unchecked: an answer
// from an address that has not been guessing is checked at the next turn.
// While anything happens, the network log gets one line of counts a minute:
// failed logins and their addresses, links pushed out, bodies refused.
//
// A socket error closes and drops its link first, then goes to the network
// log and to OnLinkError (the main window shows it in its status bar): no
// message box holds the link, or the queue behind it, until an operator
// answers. A link whose peer's host is gone (see TNetPortConnection) is
// reported as "Connection to <address> lost!".
//
// Outgoing connections are dialled by one scheduler: every address has a
// record with its own pause, which starts at RelinkFirstPause and doubles
// with each attempt up to RelinkMaxPause (an operator's connect starts it
// afresh), and no automatic attempt to an address comes before its pause
// since the last attempt has passed; the record stays
// while the address is named again (server lists) or re-linked, so its pause
// is kept. Automatic attempts of all addresses together are at least
// kDialSpacing apart. A link this station opened, that was up and then lost
// (the peer closed it, an error, its host gone) and that was granted or
// opened by the operator, is opened again by itself, no sooner than
// RelinkFirstPause after the loss, until a link to the address is up again,
// the peer denies the password or the operator closes it (CloseConnection,
// CloseAllConnections). A grant puts the address's pause back to the first
// only once the link has stayed up for kGrantSettle. Addresses learnt from a
// peer's server list wait (at most kMaxLearntAddresses at once) and are each
// tried once; such background links report their failures as lines in the
// network log, never as error messages.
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

#include "comm/NetPortConnection.h"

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
    // Whether password answers are held back by the station-wide gate now.
    bool PasswordChecksThrottled();
    // Password answers checked so far (the gate counts them).
    std::uint64_t PasswordChecks() const { return passwordChecks_; }
    // A received body was refused (too large, too deep): counted for the log.
    void BodyRefused();
    // Whether new connections from the address are refused after denials.
    bool IsBlocked(const std::string& address);
    // Whether this station is re-linking to the address.
    bool IsRelinking(const std::string& address) const;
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

    static constexpr std::size_t kMaxLoginLinks = 16;
    static constexpr std::size_t kMaxLoginLinksPerAddress = 4;
    static constexpr std::size_t kDenialsToBlock = 5;
    static constexpr std::chrono::seconds kDenialWindow{60};
    static constexpr std::chrono::seconds kBlockTime{60};
    static constexpr std::chrono::seconds kAcceptPause{1};
    static constexpr std::size_t kLoginFailuresToHold = 3;
    static constexpr std::chrono::seconds kMaxHold{64};
    static constexpr std::size_t kMaxLearntAddresses = 32;
    // The least time between two automatic connection attempts.
    static constexpr std::chrono::milliseconds kDialSpacing{600};
    // How long a granted link stays up before its address's pause is reset.
    static constexpr std::chrono::seconds kGrantSettle{60};
    // Dial records kept at most.
    static constexpr std::size_t kMaxDialRecords = 1024;
    static constexpr std::size_t kFailuresToThrottle = 20;
    static constexpr std::chrono::seconds kCheckInterval{1};
    static constexpr std::chrono::seconds kCountsInterval{60};
    // Records of addresses kept at most; beyond, those not shut out go.
    static constexpr std::size_t kMaxAddressRecords = 4096;

    TXMLFile* SettingsFile = nullptr;
    TNetPortConnectionList* Connections;
    QTcpServer* ServerSocket;
    std::function<void(TNetPortConnection*)> OnConnectionOpened;
    std::function<void(TNetPortConnection*)> OnConnectionClosed;
    std::function<void(TNetPortConnection*)> OnServerInfo;
    std::function<void(TCommStackPacket*)> OnPacketReceived;
    std::function<void(TNetPort* sender)> OnServerClosed;
    // A link's socket error, after the link was dropped: the error's text and the address.
    std::function<void(const std::string& text, const std::string& address)> OnLinkError;
    // A link wants a ping (its liveness check; the stack sends it).
    std::function<void(TNetPortConnection*)> OnPingDue;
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
    std::chrono::milliseconds RelinkFirstPause{1000};
    std::chrono::milliseconds RelinkMaxPause{30000};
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
    using Clock = std::chrono::steady_clock;
    // A link that broadcasts reach.
    static bool ReachedByBroadcasts(const TNetPortConnection* link);
    void ClientConnect();
    // Whether a new connection from the address may become a link, after
    // making room when the login table is full; logs why not.
    bool Admit(const std::string& address);
    // The waiting link to push out for a newcomer from the address, or null
    // when only links whose peer answered wait.
    TNetPortConnection* PushOutCandidate(const std::string& address, bool addressFull) const;
    // A waiting link ended without its peer answering.
    void LoginFailed(const std::string& address, Clock::time_point now);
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
    // A lost link that this station opened is opened again later.
    void ScheduleRelink(TNetPortConnection* link);
    // The scheduler of outgoing attempts: arms its timer for the next one
    // due, and makes the attempts that are due.
    void ArmDial();
    void DialDue();
    // A new outgoing link to the address, listed and connecting.
    TNetPortConnection* OpenLink(const std::string& address, const std::string& portText);
    // Whether a link to the address is up or on its way.
    bool HasLiveLink(const std::string& address) const;
    void GrantSettled(std::uint64_t serial);
    void ReKey(std::uint32_t index, const std::string& key);

    std::unique_ptr<QObject> context_;
    // Holders of the links that left the list, each freed by a deferred
    // delete: a nested event loop (a modal dialog shown from a handler that
    // runs inside the link's event) does not free them under that handler.
    std::vector<QPointer<QObject>> retired_;
    bool acceptPaused_ = false;
    // Per address: times of recent denials, the end of a block, the last
    // "too many connections" line.
    // Per address also: times of recent logins that ended unanswered, and
    // the end of the hold they caused.
    struct AddressRecord {
        std::deque<Clock::time_point> Denials;
        Clock::time_point BlockedUntil{};
        Clock::time_point LastRefusalLog{};
        bool RefusalLogged = false;
        std::deque<Clock::time_point> Failures;
        Clock::time_point HeldUntil{};
    };
    std::unordered_map<std::string, AddressRecord> addresses_;
    // Outgoing attempts by address: the pause before the next one, the time
    // before which none is made, the peer's port, and what is wanted: a
    // re-link, or a first try of an address learnt from a server list.
    struct DialRecord {
        std::chrono::milliseconds Pause{0};
        Clock::time_point NotBefore{};
        Clock::time_point LastUsed{};
        std::string Port;
        bool Relink = false;
        bool Learnt = false;
    };
    std::unordered_map<std::string, DialRecord> dials_;
    // The record of the address; null when the table is full of records in use.
    DialRecord* DialRecordOf(const std::string& address, Clock::time_point now);
    // The pause's step at an attempt to the record's address.
    void Attempted(DialRecord& record, Clock::time_point now);
    QTimer* dialTimer_ = nullptr;
    Clock::time_point lastDial_{};
    std::size_t learntWaiting_ = 0;
    void PruneAddresses(Clock::time_point now);
    // The station-wide gate of password answers.
    struct WaitingAnswer {
        std::uint64_t Serial = 0;
        std::string Address;
        Clock::time_point Since{};
        std::function<void(bool)> Verdict;
    };
    std::deque<WaitingAnswer> waitingAnswers_;
    // Times of the last kFailuresToThrottle failed logins, station-wide.
    std::deque<Clock::time_point> failures_;
    bool throttled_ = false;
    bool turnScheduled_ = false;
    Clock::time_point lastCheck_{};
    std::uint64_t passwordChecks_ = 0;
    void NextPasswordTurn();
    void ScheduleTurn();
    // A failed login (a denial, checked or not) of the address.
    void CountFailure(const std::string& address, Clock::time_point now);
    // Counts for the network log's line once a minute.
    std::uint64_t countFailed_ = 0;
    std::unordered_set<std::string> countAddresses_;
    std::uint64_t countPushedOut_ = 0;
    std::uint64_t countRefused_ = 0;
    bool countsArmed_ = false;
    void ArmCounts();
    void LogCounts();
    // Links pushed out since the last line about it, and when that went out.
    std::uint64_t pushedOut_ = 0;
    Clock::time_point lastPushOutLog_{};
    bool pushOutLogged_ = false;
    // The serials of the links opened for learnt addresses.
    std::unordered_set<std::uint64_t> background_;
};
