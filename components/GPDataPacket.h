#pragma once
// Generic packet layouts: a packet (TGPDataPacket) describes a serial frame
// as an ordered list of blocks (TGPDataBlock): start character, data, end
// character, length field. A packet cuts a received text into its blocks,
// tests whether a text matches it (its static blocks occur in the text),
// keeps a summary of its possible lengths and reports changes of itself and
// of its blocks through its event closures.
//
// A block can stand for a whole other packet (a reference); the generic
// protocol component replaces it by that packet's blocks when it publishes a
// received packet. References are kept safe:
//   - a packet knows the blocks that refer to it and clears their reference
//     when it is destroyed, and a block leaves its packet's list of referrers
//     when it is destroyed, so no reference dangles after a delete or clear;
//   - a reference that would close a cycle (a block referring to its own
//     packet, or to a packet that leads back to it) is refused where it is
//     set, so following references always ends.
//
// The code names are those of core/NameTables.h. Failures are shown as the
// library's error dialog; nothing is thrown. Main thread only; no locks.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DynamicList.h"
#include "core/ValueString.h"

// Packet formats (GetPacketFormatName).
enum TdGeneralPacketType : std::uint8_t {
    gptUndefined = 0,
    gptSTX_DATA_ETX = 1,
    gptSTX_DATA = 2,
    gptDATA_ETX = 3,
    gptSTX_DATALEN_DATA = 4,
    gptCustomDataPacket = 5
};

// Block data types (GetBlockDataTypeName).
enum : std::uint8_t { bdtUndefined = 0, bdtData = 1, bdtSTX = 2, bdtETX = 3, bdtLength = 4 };
// Data format types (GetBlockDataFormatTypeName).
enum : std::uint8_t { bdfUndefined = 0, bdfBinary = 1, bdfAscii = 2, bdfAsciiHex = 3 };
// Block kinds (GetDataLengthKindName).
enum : std::uint8_t { bdkUndefined = 0, bdkDynamic = 1, bdkStatic = 2 };
// Data length types (GetBlockDataLengthTypeName).
enum : std::uint8_t { bltUndefined = 0, bltConstant = 1, bltVariable = 2, bltDefinedByBlock = 3 };

class TGPDataPacket;

class TGPDataBlock {
public:
    explicit TGPDataBlock(const std::string& name);
    // A copy of source: its reference (unless that would close a cycle in
    // the packet the copy joins later, see TGPDataPacket::bAddBlockCopy),
    // types, data and name; the change event is not copied.
    explicit TGPDataBlock(const TGPDataBlock* source);
    ~TGPDataBlock();
    TGPDataBlock(const TGPDataBlock&) = delete;
    TGPDataBlock& operator=(const TGPDataBlock&) = delete;

    // Called with the block after each change while the block's events are on.
    std::function<void(TGPDataBlock* block)> OnBlockChanged;

    // Stores the type and the type's defaults (format, kind, length type,
    // emptied data); an unknown type changes only the type.
    void vSetBlockType(std::uint8_t type);
    void vSetDataFormatType(std::uint8_t format);
    // Data blocks accept Dynamic or Static (length type then Constant, data
    // emptied); Length blocks are always Dynamic, the others always Static.
    void vSetDataKind(std::uint8_t kind);
    // Only a Dynamic Data block takes the value; every other block gets Constant.
    void vSetDataLengthType(std::uint8_t lengthType);
    void vSetBlockData(const TValueString& data);
    void vSetName(const std::string& name);

    // Stores the reference (no event). A reference that would close a cycle
    // through the packet that holds this block is refused: the block keeps
    // its reference and the result is false. Null clears the reference.
    bool vSetReferencePacket(TGPDataPacket* packet);
    // True when referring to packet would close a cycle: packet is the
    // packet holding this block, or one of packet's references leads there.
    bool bClosesCycle(const TGPDataPacket* packet) const;

    // Empties the data of a block that is not Static.
    void vEmptyData();
    void vEnableEvents() { EventsOn_ = true; }
    void vDisableEvents() { EventsOn_ = false; }
    bool bEventsEnabled() const { return EventsOn_; }

    // Data 100, STX 1, ETX 1, Length 4; 0 with an error dialog for any other type.
    std::uint32_t u32GetMaxLength() const;
    std::uint32_t u32GetDataLength() const { return Data_.u32GetLength(); }

    TGPDataPacket* pGetReferencePacket() const { return ReferencePacket_; }
    bool bIsReference() const { return ReferencePacket_ != nullptr; }
    std::uint8_t u8GetBlockType() const { return BlockType_; }
    std::uint8_t u8GetDataFormatType() const { return DataFormatType_; }
    std::uint8_t u8GetDataKind() const { return DataKind_; }
    std::uint8_t u8GetDataLengthType() const { return DataLengthType_; }
    const TValueString& GetBlockData() const { return Data_; }
    const std::string& strGetName() const { return Name_; }
    // The packet whose block list holds this block, null while it has none.
    TGPDataPacket* pGetOwnerPacket() const { return OwnerPacket_; }

private:
    friend class TGPDataPacket;
    void Changed();

    TGPDataPacket* ReferencePacket_ = nullptr;
    TGPDataPacket* OwnerPacket_ = nullptr;
    std::uint8_t BlockType_ = bdtUndefined;
    std::uint8_t DataFormatType_ = bdfUndefined;
    std::uint8_t DataKind_ = bdkUndefined;
    std::uint8_t DataLengthType_ = bltUndefined;
    TValueString Data_;
    std::string Name_;
    bool EventsOn_ = false;
};

using TDynamicBlockList = TDynamicList<TGPDataBlock>;

class TGPDataPacket {
public:
    TGPDataPacket();
    TGPDataPacket(const std::string& name, TdGeneralPacketType format);
    // Deletes the blocks and clears the reference of every block that still
    // refers to this packet.
    ~TGPDataPacket();
    TGPDataPacket(const TGPDataPacket&) = delete;
    TGPDataPacket& operator=(const TGPDataPacket&) = delete;

    // Fired after vSetPacketData has cut a text into the blocks.
    std::function<void(TGPDataPacket* packet)> OnPacketReceived;
    // Fired when the packet's name, format or blocks changed.
    std::function<void(TGPDataPacket* packet)> OnPacketChanged;
    // Fired when one of its blocks changed.
    std::function<void(TGPDataPacket* packet, TGPDataBlock* block)> OnBlockChanged;

    // Stores the name (the packet's item in a packet list keeps its name).
    void vSetName(const std::string& name);
    const std::string& strGetName() const { return Name_; }
    // Replaces the blocks by the format's default blocks.
    void vSetPacketType(TdGeneralPacketType format);
    TdGeneralPacketType GetPacketType() const { return Format_; }

    // A new block of that name, hooked to this packet; null when the name is taken.
    TGPDataBlock* CreateBlock(const std::string& name);
    // Adds a copy of source under its name; false when the name is taken.
    // A reference of source that would close a cycle here is not copied.
    bool bAddBlockCopy(const TGPDataBlock* source);
    bool bDeleteBlock(const std::string& name);
    bool bDeleteBlock(std::uint32_t index);
    std::uint32_t u32GetBlockCount() const { return Blocks_.GetCount(); }
    TGPDataBlock* GetBlock(std::uint32_t index) const { return Blocks_.GetData(index); }
    TGPDataBlock* FindBlock(const std::string& name) const { return Blocks_.Find(name); }
    // The block list (lookups by the names the blocks were added under).
    TDynamicBlockList& Blocks() { return Blocks_; }

    // Cuts text into the blocks in order, then fires the received event.
    void vSetPacketData(const std::string& text);
    // When every Static block's data occurs in text, takes the text through
    // vSetPacketData and returns true; otherwise false.
    bool bAddData(const std::string& text);
    // False at the first Static block whose data does not occur in text
    // (compared byte by byte, zero bytes included; empty data never occurs).
    bool bMatchStaticBlocks(const std::string& text) const;
    // Sum of the data lengths of blocks index to the last one.
    std::uint32_t u32GetLengthBeforeDataBlock(std::uint32_t index) const;

    void vEnableEvents() { EventsOn_ = true; }
    void vDisableEvents() { EventsOn_ = false; }
    bool bEventsEnabled() const { return EventsOn_; }
    void vEnableBlockEvents();
    void vDisableBlockEvents();

    // Re-hooks every block, recomputes the length summary, fires the changed event.
    void vPacketChanged();
    void vUpdateLengths();

    std::uint8_t u8GetLengthClass() const { return LengthClass_; }
    std::uint32_t u32GetFixedLength() const { return FixedLength_; }
    std::uint32_t u32GetMinLength() const { return MinLength_; }
    std::uint32_t u32GetMaxLength() const { return MaxLength_; }
    std::uint32_t u32GetStaticBlockCount() const { return StaticBlockCount_; }

    // True when this packet's references, followed through, reach target.
    bool bReaches(const TGPDataPacket* target) const;

private:
    friend class TGPDataBlock;
    void vBlockChanged(TGPDataBlock* block);
    // Adds block under its name as one of this packet's blocks.
    void Adopt(TGPDataBlock* block);
    void AddDefaultBlock(const std::string& name, std::uint8_t type, std::uint8_t format,
                         std::uint8_t lengthType);

    TDynamicBlockList Blocks_;
    TdGeneralPacketType Format_ = gptUndefined;
    std::uint8_t LengthClass_ = 0;
    std::uint32_t FixedLength_ = 0;
    std::uint32_t MinLength_ = 0;
    std::uint32_t MaxLength_ = 0;
    std::uint32_t StaticBlockCount_ = 0;
    std::string Name_;
    bool EventsOn_ = true;
    // Blocks (of any packet) whose reference is this packet.
    std::vector<TGPDataBlock*> Referrers_;
};

using TDynamicPacketList = TDynamicList<TGPDataPacket>;
