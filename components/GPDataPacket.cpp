#include "components/GPDataPacket.h"

#include <algorithm>
#include <set>

#include "core/DovraDialogs.h"
#include "platform/Errors.h"

namespace {

void ShowLibraryError(const std::string& what, const std::string& where)
{
    DovraBase::ShowErrorMessage(platform::FormatLibraryErrorText(what, where));
}

}  // namespace

// ---------------------------------------------------------------------------
// TGPDataBlock

TGPDataBlock::TGPDataBlock(const std::string& name)
{
    EventsOn_ = false;
    Name_ = name;
    EventsOn_ = true;
}

TGPDataBlock::TGPDataBlock(const TGPDataBlock* source)
{
    EventsOn_ = false;
    if (source) {
        // The copy has no packet yet, so no cycle can run through it; the
        // packet that adopts it checks the reference again.
        if (source->ReferencePacket_) {
            ReferencePacket_ = source->ReferencePacket_;
            ReferencePacket_->Referrers_.push_back(this);
        }
        vSetBlockType(source->BlockType_);
        vSetDataFormatType(source->DataFormatType_);
        vSetDataKind(source->DataKind_);
        vSetDataLengthType(source->DataLengthType_);
        vSetBlockData(TValueString(source->Data_));
        vSetName(source->Name_);
    }
    EventsOn_ = true;
}

TGPDataBlock::~TGPDataBlock()
{
    if (ReferencePacket_) std::erase(ReferencePacket_->Referrers_, this);
}

void TGPDataBlock::Changed()
{
    if (EventsOn_ && OnBlockChanged) OnBlockChanged(this);
}

void TGPDataBlock::vSetBlockType(std::uint8_t type)
{
    BlockType_ = type;
    switch (type) {
    case bdtData:
        DataFormatType_ = bdfBinary;
        DataKind_ = bdkDynamic;
        DataLengthType_ = bltVariable;
        Data_ = TValueString();
        break;
    case bdtSTX:
    case bdtETX:
        DataFormatType_ = bdfBinary;
        DataKind_ = bdkStatic;
        DataLengthType_ = bltConstant;
        Data_ = TValueString();
        break;
    case bdtLength:
        DataFormatType_ = bdfBinary;
        DataKind_ = bdkDynamic;
        DataLengthType_ = bltConstant;
        Data_ = TValueString();
        break;
    default:
        break;
    }
    Changed();
}

void TGPDataBlock::vSetDataFormatType(std::uint8_t format)
{
    DataFormatType_ = format;
    Changed();
}

void TGPDataBlock::vSetDataKind(std::uint8_t kind)
{
    if (BlockType_ == bdtData) {
        if (kind == bdkDynamic || kind == bdkStatic) {
            DataKind_ = kind;
            DataLengthType_ = bltConstant;
            Data_ = TValueString();
        }
    } else if (BlockType_ == bdtLength) {
        DataKind_ = bdkDynamic;
    } else {
        DataKind_ = bdkStatic;
    }
    Changed();
}

void TGPDataBlock::vSetDataLengthType(std::uint8_t lengthType)
{
    DataLengthType_ = (BlockType_ == bdtData && DataKind_ == bdkDynamic)
                          ? lengthType
                          : static_cast<std::uint8_t>(bltConstant);
    Changed();
}

void TGPDataBlock::vSetBlockData(const TValueString& data)
{
    Data_ = data;
    Changed();
}

void TGPDataBlock::vSetName(const std::string& name)
{
    Name_ = name;
    Changed();
}

bool TGPDataBlock::bClosesCycle(const TGPDataPacket* packet) const
{
    if (!packet || !OwnerPacket_) return false;
    return packet == OwnerPacket_ || packet->bReaches(OwnerPacket_);
}

bool TGPDataBlock::vSetReferencePacket(TGPDataPacket* packet)
{
    if (packet == ReferencePacket_) return true;
    if (bClosesCycle(packet)) return false;
    if (ReferencePacket_) std::erase(ReferencePacket_->Referrers_, this);
    ReferencePacket_ = packet;
    if (ReferencePacket_) ReferencePacket_->Referrers_.push_back(this);
    return true;
}

void TGPDataBlock::vEmptyData()
{
    if (DataKind_ != bdkStatic) Data_ = TValueString();
}

std::uint32_t TGPDataBlock::u32GetMaxLength() const
{
    switch (BlockType_) {
    case bdtData:
        return 100;
    case bdtSTX:
    case bdtETX:
        return 1;
    case bdtLength:
        return 4;
    default:
        ShowLibraryError("Cannot get maximum length of block which type is UNDEFINED",
                         "__fastcall TGPDataBlock::vSetBlockData");
        return 0;
    }
}

// ---------------------------------------------------------------------------
// TGPDataPacket

TGPDataPacket::TGPDataPacket() = default;

TGPDataPacket::TGPDataPacket(const std::string& name, TdGeneralPacketType format)
{
    EventsOn_ = false;
    vSetName(name);
    vSetPacketType(format);
    EventsOn_ = true;
}

TGPDataPacket::~TGPDataPacket()
{
    for (TGPDataBlock* referrer : Referrers_) referrer->ReferencePacket_ = nullptr;
    Referrers_.clear();
    Blocks_.Clear();
}

void TGPDataPacket::vSetName(const std::string& name)
{
    Name_ = name;
    vPacketChanged();
}

void TGPDataPacket::Adopt(TGPDataBlock* block)
{
    block->OwnerPacket_ = this;
    if (block->ReferencePacket_ && block->bClosesCycle(block->ReferencePacket_))
        block->vSetReferencePacket(nullptr);
    block->OnBlockChanged = [this](TGPDataBlock* changed) { vBlockChanged(changed); };
    Blocks_.Add(block, block->strGetName());
}

void TGPDataPacket::AddDefaultBlock(const std::string& name, std::uint8_t type, std::uint8_t format,
                                    std::uint8_t lengthType)
{
    auto* block = new TGPDataBlock(name);
    block->vSetBlockType(type);
    if (format != bdfUndefined) block->vSetDataFormatType(format);
    if (lengthType != bltUndefined) block->vSetDataLengthType(lengthType);
    Adopt(block);
}

void TGPDataPacket::vSetPacketType(TdGeneralPacketType format)
{
    Blocks_.Clear();
    Format_ = format;
    switch (format) {
    case gptSTX_DATA_ETX:
        AddDefaultBlock("STX", bdtSTX, bdfUndefined, bltUndefined);
        AddDefaultBlock("DATA", bdtData, bdfAscii, bltVariable);
        AddDefaultBlock("ETX", bdtETX, bdfUndefined, bltUndefined);
        break;
    case gptSTX_DATA:
        AddDefaultBlock("STX", bdtSTX, bdfUndefined, bltUndefined);
        AddDefaultBlock("DATA", bdtData, bdfAscii, bltConstant);
        break;
    case gptDATA_ETX:
        AddDefaultBlock("DATA", bdtData, bdfAscii, bltConstant);
        AddDefaultBlock("ETX", bdtETX, bdfUndefined, bltUndefined);
        break;
    case gptSTX_DATALEN_DATA:
        AddDefaultBlock("STX", bdtSTX, bdfUndefined, bltUndefined);
        AddDefaultBlock("DATA LEN", bdtLength, bdfUndefined, bltUndefined);
        AddDefaultBlock("DATA", bdtData, bdfUndefined, bltDefinedByBlock);
        break;
    default:
        break;
    }
    vPacketChanged();
}

TGPDataBlock* TGPDataPacket::CreateBlock(const std::string& name)
{
    if (Blocks_.Exists(name)) return nullptr;
    auto* block = new TGPDataBlock(name);
    Adopt(block);
    vPacketChanged();
    return block;
}

bool TGPDataPacket::bAddBlockCopy(const TGPDataBlock* source)
{
    if (!source || Blocks_.Exists(source->strGetName())) return false;
    Adopt(new TGPDataBlock(source));
    vPacketChanged();
    return true;
}

bool TGPDataPacket::bDeleteBlock(const std::string& name)
{
    if (!Blocks_.DeleteByName(name)) return false;
    vPacketChanged();
    return true;
}

bool TGPDataPacket::bDeleteBlock(std::uint32_t index)
{
    if (!Blocks_.Delete(index)) return false;
    vPacketChanged();
    return true;
}

std::uint32_t TGPDataPacket::u32GetLengthBeforeDataBlock(std::uint32_t index) const
{
    const std::uint32_t count = Blocks_.GetCount();
    if (index > count) {
        ShowLibraryError("There are no DataBlock[" + std::to_string(index) + "] (DataBlockCount:+" +
                             std::to_string(count) + " )",
                         "__fastcall TGPDataPacket::u32GetLengthBeforeDataBlock");
        return 0;
    }
    if (count > 0 && index == count - 1) {
        ShowLibraryError("There are no DataBlocks after last block",
                         "__fastcall TGPDataPacket::u32GetLengthBeforeDataBlock");
        return 0;
    }
    std::uint32_t sum = 0;
    for (std::uint32_t i = index; i < count; ++i) sum += Blocks_.GetData(i)->u32GetDataLength();
    return sum;
}

void TGPDataPacket::vSetPacketData(const std::string& text)
{
    const std::uint32_t count = Blocks_.GetCount();
    if (count == 0) {
        ShowLibraryError("Cannot set PacketData (DataBlockCount:0)",
                         "__fastcall TGPDataPacket::vSetPacketData");
        return;
    }
    std::string remaining = text;
    for (std::uint32_t i = 0; i < count; ++i) {
        TGPDataBlock* block = Blocks_.GetData(i);
        const bool eventsWere = block->bEventsEnabled();
        block->vDisableEvents();
        block->vEmptyData();
        std::int64_t take = -1;  // nothing for a block of any other type
        switch (block->u8GetBlockType()) {
        case bdtData:
            if (block->u8GetDataLengthType() == bltVariable)
                take = static_cast<std::int64_t>(remaining.size()) -
                       static_cast<std::int64_t>(u32GetLengthBeforeDataBlock(i));
            else
                take = block->u32GetDataLength();
            break;
        case bdtSTX:
        case bdtETX:
            take = 1;
            break;
        case bdtLength:
            take = block->u32GetDataLength();
            break;
        default:
            break;
        }
        if (take > 0) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(take, static_cast<std::int64_t>(remaining.size())));
            block->vSetBlockData(TValueString(remaining.substr(0, n)));
            remaining.erase(0, n);
        }
        if (eventsWere) block->vEnableEvents();
    }
    if (EventsOn_ && OnPacketReceived) OnPacketReceived(this);
}

bool TGPDataPacket::bMatchStaticBlocks(const std::string& text) const
{
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) {
        const TGPDataBlock* block = Blocks_.GetData(i);
        if (block->u8GetDataKind() != bdkStatic) continue;
        const std::string data = block->GetBlockData().strGetString();
        if (data.empty() || text.find(data) == std::string::npos) return false;
    }
    return true;
}

bool TGPDataPacket::bAddData(const std::string& text)
{
    if (!bMatchStaticBlocks(text)) return false;
    vSetPacketData(text);
    return true;
}

void TGPDataPacket::vEnableBlockEvents()
{
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->vEnableEvents();
}

void TGPDataPacket::vDisableBlockEvents()
{
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i) Blocks_.GetData(i)->vDisableEvents();
}

void TGPDataPacket::vBlockChanged(TGPDataBlock* block)
{
    vUpdateLengths();
    if (EventsOn_ && OnBlockChanged) OnBlockChanged(this, block);
}

void TGPDataPacket::vPacketChanged()
{
    for (std::uint32_t i = 0; i < Blocks_.GetCount(); ++i)
        Blocks_.GetData(i)->OnBlockChanged = [this](TGPDataBlock* changed) { vBlockChanged(changed); };
    vUpdateLengths();
    if (EventsOn_ && OnPacketChanged) OnPacketChanged(this);
}

void TGPDataPacket::vUpdateLengths()
{
    LengthClass_ = 0;
    FixedLength_ = 0;
    MinLength_ = 0;
    MaxLength_ = 0;
    StaticBlockCount_ = 0;
    const std::uint32_t count = Blocks_.GetCount();
    bool allConstant = true;
    bool allConstantOrDefined = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TGPDataBlock* block = Blocks_.GetData(i);
        const std::uint8_t lengthType = block->u8GetDataLengthType();
        if (lengthType != bltConstant) allConstant = false;
        if (lengthType != bltConstant && lengthType != bltDefinedByBlock) allConstantOrDefined = false;
        if (block->u8GetDataKind() == bdkStatic) ++StaticBlockCount_;
    }
    if (count == 0) return;
    LengthClass_ = allConstant ? 2 : (allConstantOrDefined ? 1 : 0);
    if (LengthClass_ == 0) return;
    std::uint32_t minimum = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const TGPDataBlock* block = Blocks_.GetData(i);
        minimum += block->u8GetDataLengthType() == bltVariable ? 1 : block->u32GetDataLength();
    }
    if (LengthClass_ == 2) {
        FixedLength_ = minimum;
        return;
    }
    MinLength_ = minimum;
    for (std::uint32_t i = 0; i < count; ++i) MaxLength_ += Blocks_.GetData(i)->u32GetMaxLength();
}

bool TGPDataPacket::bReaches(const TGPDataPacket* target) const
{
    std::set<const TGPDataPacket*> seen;
    std::vector<const TGPDataPacket*> pending{this};
    while (!pending.empty()) {
        const TGPDataPacket* packet = pending.back();
        pending.pop_back();
        if (!seen.insert(packet).second) continue;
        for (std::uint32_t i = 0; i < packet->Blocks_.GetCount(); ++i) {
            const TGPDataPacket* next = packet->Blocks_.GetData(i)->ReferencePacket_;
            if (!next) continue;
            if (next == target) return true;
            pending.push_back(next);
        }
    }
    return false;
}
