#pragma once
// Generic protocol component: keeps a list of packet layouts, lets a
// received text be matched against them, and hands each matched packet to
// the application as a flattened copy, in which every reference block is
// replaced by the blocks of the packet it stands for. It opens the packet
// editor on its list.
//
// The component owns its packet list and the packets in it; a published
// copy belongs to the handler of OnPacketReceived only when the handler
// clears the delete flag it is given. Flattening refuses a duplicate block
// name and a reference cycle (which the packets already refuse to form), so
// it always ends. Everything runs on the calling (main) thread; no locks.
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "components/GPDataPacket.h"

class TGenericProtocol : public QObject {
public:
    explicit TGenericProtocol(QObject* owner = nullptr);
    ~TGenericProtocol() override;

    using PacketHandler = std::function<void(TGPDataPacket* p_DataPacket, bool* _pb_delete_packet)>;
    PacketHandler OnPacketReceived;
    PacketHandler OnPacketReady;  // never fired by the component
    std::function<void()> OnPacketListChanged;
    std::function<void(TGPDataPacket* p_DataPacket)> OnDataPacketChanged;
    std::function<void(TGPDataPacket* p_DataPacket, TGPDataBlock* p_DataBlock)>
        OnBlockChanged;  // never fired

    // A packet of that name and format (with the format's default blocks),
    // hooked to this component and appended to the list; the list's change
    // event follows. The packet stays owned by the list.
    TGPDataPacket* CreatePacket(const std::string& name, TdGeneralPacketType format);
    // Offers text to every packet in order, except Custom packets and
    // packets without blocks (which would match every text).
    void AddData(const std::string& text);

    void vPacketListChanged();
    void vDataPacketChanged(TGPDataPacket* packet);
    // A packet has cut a text into its blocks: its flattened copy goes to
    // OnPacketReceived.
    void vPacketReceived(TGPDataPacket* packet);
    // Appends the blocks of source to target, each reference block replaced
    // by the flattened blocks of the packet it refers to. False at the first
    // block whose name target already holds, or at a reference that leads
    // back to a packet being flattened.
    bool bCreatePublishedPacket(TGPDataPacket*& target, TGPDataPacket* source);
    bool CreateCompleteDataPacket(TGPDataPacket*& target, TGPDataPacket* source);

    void EnablePacketEvents();
    void DisablePacketEvents();
    void EnableBlockEvents();
    void DisableBlockEvents();

    // Shows the packet editor modally on the list, then hooks the list and
    // the packets to this component again.
    void ShowPacketEditor();

    // No file format exists for packets: both succeed and do nothing.
    bool LoadPacketFromFile(const std::string& fileName);
    bool SavePacketToFile(const std::string& first, const std::string& second);
    // No effect.
    bool bFastCC(TGPDataPacket* packet);
    void vPacketReady(TGPDataPacket* packet);

    TDynamicPacketList& PacketList() { return *PacketList_; }

private:
    void HookPacket(TGPDataPacket* packet);
    void HookAll();
    bool Flatten(TGPDataPacket& target, const TGPDataPacket& source, std::vector<const TGPDataPacket*>& path);

    std::unique_ptr<TDynamicPacketList> PacketList_;
    bool PacketEventsOn_ = true;
    bool DeletePacket_ = true;
};
