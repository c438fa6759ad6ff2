#pragma once
// The station's single communication stack. It owns every packet, the TCP
// port manager and the serial port manager with its eight serial
// connections. Requests and network messages are made by NewPacket, handed
// back through TCommStackPacket::Send and routed here to a link
// (TCommStackLink); a one-second timer on the program's clock ages the
// packets and unlists them (it rests while the list is empty, and the next
// packet listed starts it again, a full second ahead).
//
// The stack's turn. Completions of requests and the freeing of packets
// happen only in the stack's own turn of the event loop: a packet taken off
// the list leaves its links at once and is freed there, after the
// completions due; so a packet handed to any call outlives that call, and
// no completion runs inside the call that ended its request. A completion
// that throws is logged and the next one runs. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "comm/CommStackPacket.h"
#include "platform/Clock.h"

class TBasicLog;
class TComPort;
class TNetPort;
class TNetPortConnection;
class TXMLFile;

class TCommStack : private TCommStackTurn {
public:
    // Makes the packet list, the TCP manager, the serial manager with
    // "ComPort1" to "ComPort8", and starts the timer on the program's clock
    // (a test installs its clock first).
    TCommStack();
    // Stops the timer, closes the links and ports, stops and joins every
    // serial worker, and only then frees the packets.
    ~TCommStack();

    TCommStack(const TCommStack&) = delete;
    TCommStack& operator=(const TCommStack&) = delete;

    // A new listed packet in state 3 with a fresh 4-digit id and the stack's
    // defaults, copied from the template when one is given.
    TCommStackPacket* NewPacket(const TCommStackPacket* templatePacket = nullptr);
    // The routing handler that Send fires.
    void RoutePacket(TCommStackPacket* packet);
    // Unlists the packet listed under the id, if any (freed in the turn).
    void DeletePacket(const std::string& id);
    // Runs the completions due and frees the unlisted packets, until none
    // is left (the event loop runs it after each change; tests may call it).
    void RunTurn();
    void ApplyPacketDefaults(TCommStackPacket* packet) const;
    void SetSettingsNode(TXMLFile* settings);
    // ADMIN_PASSWORD of PRO_NETWORK, then the TCP manager's settings.
    void ReadSettingsXML();
    void SetProgramId(const std::string& id);
    void AddLogLine(const std::string& text);
    // The one-second aging step (the timer's handler; tests call it).
    void TimerTimer();
    static constexpr platform::Clock::Duration kTick = std::chrono::seconds(1);
    void PacketListChanged(TCommStack* sender);

    // TCP link events of the port manager.
    // An accepted link is logged and asked for authentication; a link this
    // station opened is logged. Then OnConnectionOpened.
    void ConnectionOpened(TNetPortConnection* connection);
    // Logs the close, then OnConnectionClosed (not while the stack closes).
    void ConnectionClosed(TNetPortConnection* connection);

    // Server commands (comm/ServerCommands.cpp).
    // The dispatcher of every packet received over TCP: lists it,
    // acknowledges it and answers the pro network's own commands; the rest
    // leaves through OnMessageReceived. On an accepted link whose peer has
    // not yet given the right password only the handshake is processed (the
    // link drops everything else before it gets here). A link with
    // kMaxListedPerLink received packets listed pauses its reading until
    // no more than kResumeListedPerLink are (nothing is dropped). XML bodies are parsed here, after these
    // checks. An exception from handling a packet is logged with its
    // command and address, and the packet is freed.
    void HandleServerPacket(TCommStackPacket* packet);
    void SendAck(TCommStackPacket* packet);
    // Marks the acknowledged packet done: only a packet this station sent to
    // the acknowledgement's source and that is not yet delivered.
    void AckReceived(TCommStackPacket* packet);
    void NackReceived(TCommStackPacket* packet);
    void SendServerList(TCommStackPacket* packet);
    // Connects to every listed address not yet connected, skipping empty
    // addresses and this station's own.
    void ConnectToServerList(TCommStackPacket* packet);
    void RequestAuthentication(TNetPortConnection* connection);
    // The verdict on a password answer from the link (serial 0: none).
    void AuthenticationVerdict(const std::string& source, std::uint64_t serial, const std::string& portName,
                               bool granted);
    void SendAuthenticationResponse(TCommStackPacket* packet);
    void SendAuthenticationGranted(TCommStackPacket* packet);
    void SendAuthenticationDenied(TCommStackPacket* packet);
    void CloseDeniedConnection(TCommStackPacket* packet);
    // A linkSerial other than 0 sends the request on that link only.
    void RequestServerInfo(const std::string& address, std::uint64_t linkSerial = 0);
    void RequestSlaveList(const std::string& address, std::uint64_t linkSerial = 0);
    void RequestServerList(const std::string& address, std::uint64_t linkSerial = 0);

    // Changes of the defaults for later packets; a negative value counts as
    // 0 (a packet then ends at the first tick instead of living for ever).
    void SetDefaultVTTL(std::int64_t seconds);
    void SetDefaultLifeTime(std::int64_t seconds);

    static constexpr const char* BuiltInAdminPassword = "TisMarwend";
    static constexpr std::uint32_t kMaxListedPerLink = 4096;
    // A received packet keeps a text this long at most once it was handled.
    static constexpr std::size_t kKeptReceivedText = 4096;
    static constexpr std::uint32_t kResumeListedPerLink = kMaxListedPerLink * 3 / 4;
    // The liveness ping of a quiet link, sent on that link.
    void SendPing(TNetPortConnection* link);

    TCommStackPacketList* PacketList;
    TNetPort* NetPort;
    TComPort* ComPort;
    TXMLFile* SettingsFile = nullptr;
    // The aging timer (kTick, repeating); a test may stop it and age the
    // packets itself, or start it again.
    platform::Timer* Timer;
    TBasicLog* Log = nullptr;
    std::function<void(TCommStack* sender)> OnPacketListChanged;
    std::function<void(TNetPortConnection*)> OnConnectionOpened;
    std::function<void(TNetPortConnection*)> OnConnectionClosed;
    // A received message the stack does not answer itself; the main window
    // takes it (TMainForm::CommStackMessageReceived, set in its constructor).
    std::function<void(TCommStackPacket*)> OnMessageReceived;
    std::string AdminPassword;
    std::string ProgramId;
    std::uint32_t DefaultTTL = 10;
    std::uint32_t DefaultVTTL = 3;
    std::uint32_t DefaultLifeTime = 60;
    bool Closing = false;

private:
    void Defer(TCommStackPacket* packet, Completion done, TRequestEnd end) override;
    void BeginDelivery() override;
    void EndDelivery() override;
    void ScheduleTurn();
    // A packet taken off the list: it leaves its links and its link's
    // count, a request still open on it ends, and the turn frees it.
    void Unlist(TCommStackPacket* packet);
    // Unlists the packet at index i of the list.
    void FreePacketAt(std::uint32_t index);
    // Takes a received packet about to be freed out of the count of its
    // link, and lets a link paused at the bound read again.
    void ReleaseLinkPlace(const TCommStackPacket* packet);
    void DispatchServerPacket(TCommStackPacket* packet, bool& listed);
    // Whether a received packet may be listed: false only at the bound of a
    // link that is gone (a live link pauses instead). Logs a refusal at most
    // once a second (OverflowLogDue).
    bool AdmitReceived(const TCommStackPacket* packet);
    // Pauses the reading of a received packet's link at its bound; logs it
    // at most once a second.
    void PauseAtBound(const TCommStackPacket* packet);
    // Lists a received packet under a name of its own and counts it for its link.
    void AddReceivedPacket(TCommStackPacket* packet);
    // Makes, describes and sends one message of the pro network.
    TCommStackPacket* SendNetworkMessage(const std::string& commandName, const std::string& description,
                                         const std::string& destination, const std::string& xmlText = std::string(),
                                         bool waitForAnswer = false, std::uint64_t linkSerial = 0);
    void AcknowledgementReceived(TCommStackPacket* packet, std::uint8_t result);
    bool IsOwnAddress(const std::string& address, const TCommStackPacket* packet) const;

    // Received packets listed per link Serial, and the names they get.
    std::unordered_map<std::uint64_t, std::uint32_t> listedPerLink_;
    std::unordered_set<std::uint64_t> pausedLinks_;
    std::uint64_t receivedNames_ = 0;
    // Whether a line about the bound may be logged now (and then the last
    // one is now): at most one a second, on the aging timer's clock.
    bool OverflowLogDue();
    std::int64_t lastOverflowLog_ = -1;  // ms of that clock
    struct DueCompletion {
        TCommStackPacket* Packet;
        Completion Done;
        TRequestEnd End;
    };
    std::deque<DueCompletion> due_;
    std::vector<TCommStackPacket*> unlisted_;
    class TurnTarget;
    std::unique_ptr<TurnTarget> turnTarget_;
    bool turnScheduled_ = false;
    bool inTurn_ = false;
    // Deliveries of links under way and the event loop level of the first.
    int deliveries_ = 0;
    int deliveryLoopLevel_ = 0;
    // The aging timer stopped itself at an empty list: a packet listed
    // starts it again (a timer stopped from outside stays stopped).
    bool timerResting_ = false;
    void WakeTimer();
};
