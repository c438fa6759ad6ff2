#include "components/GenericProtocol.h"

#include <QWidget>
#include <algorithm>

#include "components/GenericProtocolEditor.h"
#include "core/DovraDialogs.h"
#include "platform/Errors.h"
#include "platform/OperatorDialogs.h"

TGenericProtocol::TGenericProtocol(QObject* owner)
    : QObject(owner), PacketList_(std::make_unique<TDynamicPacketList>())
{
    PacketList_->OnChange = [this] { vPacketListChanged(); };
}

TGenericProtocol::~TGenericProtocol()
{
    PacketList_->OnChange = nullptr;
    PacketList_.reset();
}

void TGenericProtocol::HookPacket(TGPDataPacket* packet)
{
    packet->OnPacketChanged = [this](TGPDataPacket* changed) { vDataPacketChanged(changed); };
    packet->OnPacketReceived = [this](TGPDataPacket* received) { vPacketReceived(received); };
}

void TGenericProtocol::HookAll()
{
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) HookPacket(PacketList_->GetData(i));
}

TGPDataPacket* TGenericProtocol::CreatePacket(const std::string& name, TdGeneralPacketType format)
{
    auto* packet = new TGPDataPacket(name, format);
    HookPacket(packet);
    PacketList_->Add(packet, name);
    return packet;
}

void TGenericProtocol::AddData(const std::string& text)
{
    // A handler may change the list: the count is read again each round.
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) {
        TGPDataPacket* packet = PacketList_->GetData(i);
        if (packet->GetPacketType() == gptCustomDataPacket || packet->u32GetBlockCount() == 0) continue;
        packet->bAddData(text);
    }
}

void TGenericProtocol::vPacketListChanged()
{
    HookAll();
    if (OnPacketListChanged) OnPacketListChanged();
}

void TGenericProtocol::vDataPacketChanged(TGPDataPacket* packet)
{
    if (OnDataPacketChanged) OnDataPacketChanged(packet);
}

void TGenericProtocol::vPacketReceived(TGPDataPacket* packet)
{
    if (!PacketEventsOn_ || !OnPacketReceived || !packet) return;
    auto published = std::make_unique<TGPDataPacket>(packet->strGetName(), packet->GetPacketType());
    published->Blocks().Clear();
    published->vDisableEvents();
    published->vDisableBlockEvents();
    DeletePacket_ = true;
    TGPDataPacket* target = published.get();
    if (!bCreatePublishedPacket(target, packet)) {
        DovraBase::ShowErrorMessage(platform::FormatLibraryErrorText("Cannot create FinalDataPacket",
                                                                     "TGenericProtocol::vPacketReceived"));
        return;
    }
    OnPacketReceived(published.get(), &DeletePacket_);
    if (!DeletePacket_) published.release();  // the handler owns it now
}

bool TGenericProtocol::Flatten(TGPDataPacket& target, const TGPDataPacket& source,
                               std::vector<const TGPDataPacket*>& path)
{
    if (std::find(path.begin(), path.end(), &source) != path.end()) return false;
    path.push_back(&source);
    for (std::uint32_t i = 0; i < source.u32GetBlockCount(); ++i) {
        const TGPDataBlock* block = source.GetBlock(i);
        const bool ok = block->pGetReferencePacket() ? Flatten(target, *block->pGetReferencePacket(), path)
                                                     : target.bAddBlockCopy(block);
        if (!ok) return false;
    }
    path.pop_back();
    return true;
}

bool TGenericProtocol::bCreatePublishedPacket(TGPDataPacket*& target, TGPDataPacket* source)
{
    if (!target || !source) return false;
    std::vector<const TGPDataPacket*> path;
    return Flatten(*target, *source, path);
}

bool TGenericProtocol::CreateCompleteDataPacket(TGPDataPacket*& target, TGPDataPacket* source)
{
    return bCreatePublishedPacket(target, source);
}

void TGenericProtocol::EnablePacketEvents()
{
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) PacketList_->GetData(i)->vEnableEvents();
}

void TGenericProtocol::DisablePacketEvents()
{
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) PacketList_->GetData(i)->vDisableEvents();
}

void TGenericProtocol::EnableBlockEvents()
{
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) PacketList_->GetData(i)->vEnableBlockEvents();
}

void TGenericProtocol::DisableBlockEvents()
{
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i)
        PacketList_->GetData(i)->vDisableBlockEvents();
}

void TGenericProtocol::ShowPacketEditor()
{
    {
        TGenericProtocolEditorForm form(qobject_cast<QWidget*>(parent()));
        form.SetPacketList(PacketList_.get());
        platform::PlaceDialog(form);
        form.exec();
        // The form takes its hooks off the list and the packets as it goes.
    }
    PacketList_->OnChange = [this] { vPacketListChanged(); };
    HookAll();
}

bool TGenericProtocol::LoadPacketFromFile(const std::string&)
{
    return true;
}

bool TGenericProtocol::SavePacketToFile(const std::string&, const std::string&)
{
    return true;
}

bool TGenericProtocol::bFastCC(TGPDataPacket*)
{
    return false;
}

void TGenericProtocol::vPacketReady(TGPDataPacket*) {}
