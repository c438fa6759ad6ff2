#pragma once
// The station's single communication stack. It owns every packet, the TCP
// port manager and the serial port manager with its eight serial
// connections. Requests and network messages are made by NewPacket, handed
// back through TCommStackPacket::Send and routed here; a one-second timer
// ages the packets and frees them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/CommStackPacket.h"

class QTimer;
class TBasicLog;
class TComPort;
class TNetPort;
class TNetPortConnection;
class TXMLFile;

class TCommStack {
public:
    // Makes the packet list, the TCP manager, the serial manager with
    // "ComPort1" to "ComPort8", and starts the timer.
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
    // Frees the packet listed under the id, if any.
    void DeletePacket(const std::string& id);
    void ApplyPacketDefaults(TCommStackPacket* packet) const;
    void SetSettingsNode(TXMLFile* settings);
    // ADMIN_PASSWORD of PRO_NETWORK, then the TCP manager's settings.
    void ReadSettingsXML();
    void SetProgramId(const std::string& id);
    void AddLogLine(const std::string& text);
    // The one-second aging step (the timer's handler; tests call it).
    void TimerTimer();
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
    // not yet given the right password only acknowledgements, ping and the
    // handshake are processed; anything else is logged and dropped.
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
    void SendAuthenticationResponse(TCommStackPacket* packet);
    void SendAuthenticationGranted(TCommStackPacket* packet);
    void SendAuthenticationDenied(TCommStackPacket* packet);
    void CloseDeniedConnection(TCommStackPacket* packet);
    void RequestServerInfo(const std::string& address);
    void RequestSlaveList(const std::string& address);
    void RequestServerList(const std::string& address);

    // Changes of the defaults for later packets; a negative value counts as
    // 0 (a packet then ends at the first tick instead of living for ever).
    void SetDefaultVTTL(std::int64_t seconds);
    void SetDefaultLifeTime(std::int64_t seconds);

    static constexpr const char* BuiltInAdminPassword = "TisMarwend";

    TCommStackPacketList* PacketList;
    TNetPort* NetPort;
    TComPort* ComPort;
    TXMLFile* SettingsFile = nullptr;
    QTimer* Timer;
    TBasicLog* Log = nullptr;
    std::function<void(TCommStack* sender)> OnPacketListChanged;
    std::function<void(TNetPortConnection*)> OnConnectionOpened;
    std::function<void(TNetPortConnection*)> OnConnectionClosed;
    std::function<void(TCommStackPacket*)> OnMessageReceived;
    std::string AdminPassword;
    std::string ProgramId;
    std::uint32_t DefaultTTL = 10;
    std::uint32_t DefaultVTTL = 3;
    std::uint32_t DefaultLifeTime = 60;
    bool Closing = false;

private:
    // Frees the packet at index i of the list.
    void FreePacketAt(std::uint32_t index);
    bool IsListed(const TCommStackPacket* packet) const;
    // Makes, describes and sends one message of the pro network.
    TCommStackPacket* SendNetworkMessage(const std::string& commandName, const std::string& description,
                                         const std::string& destination, const std::string& xmlText = std::string(),
                                         bool waitForAnswer = false);
    void AcknowledgementReceived(TCommStackPacket* packet, std::uint8_t result);
    bool IsOwnAddress(const std::string& address, const TCommStackPacket* packet) const;
};
