#pragma once
// The TCP port manager as the communication stack sees it: the operations
// with which the stack routes network packets to the TCP links, drops
// packets from their queues, closes the links and reads the network
// settings.
//
// This holds no TCP link yet: it lists no connection, so a network packet
// stays unrouted and expires in the stack, and a broadcast reaches nobody.
// The server socket, the links and their threads complete this class.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TCommStackPacket;
class TNetPortConnection;
class TXMLFile;

class TNetPort {
public:
    TNetPort();
    ~TNetPort();

    TNetPort(const TNetPort&) = delete;
    TNetPort& operator=(const TNetPort&) = delete;

    // Queues the packet (its Received flag cleared) on every link whose
    // remote address equals its Destination.
    void Enqueue(TCommStackPacket* packet);
    // Drops the packet id from every link's queue.
    void RemovePacket(const std::string& id);
    // Forgets a packet that is about to be freed: no link refers to it
    // afterwards.
    void ForgetPacket(const TCommStackPacket* packet);
    // Closes every link and empties the link list.
    void CloseAllConnections();
    // Remote addresses of the connected links, in list order (one entry per
    // link, for the stack's broadcasts).
    std::vector<std::string> GetConnectedAddresses() const;
    // Stores this station's program id.
    void SetLocalId(const std::string& id);
    // Reads the network settings (nothing yet without the TCP side).
    void ReadSettingsXML();

    TXMLFile* SettingsFile = nullptr;
    std::function<void(TNetPortConnection*)> OnConnectionOpened;
    std::function<void(TNetPortConnection*)> OnConnectionClosed;
    std::function<void(TCommStackPacket*)> OnPacketReceived;
    std::string LocalId;
    std::uint32_t NetworkPort = 0;
    bool EventsEnabled = true;

    // Test seam until the TCP links exist: the addresses listed here count
    // as connected links (GetConnectedAddresses), and OnTestEnqueue sees
    // every packet that Enqueue queues for a link. Production code leaves
    // both empty.
    std::vector<std::string> TestLinks;
    std::function<void(TCommStackPacket*)> OnTestEnqueue;
};
