#include "components/GenericProtocolEditor.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "core/NameTables.h"
#include "platform/Errors.h"
#include "platform/Text.h"

using platform::FromBytes;
using platform::ToBytes;

namespace {

const char kNoAssociation[] = "<NO ASSOCIATION>";
constexpr int kSideWidth = 237;

// A titled box holding one control (and an optional trailing label).
QGroupBox* FieldBox(const char* title, QWidget* field, QWidget* trailing = nullptr)
{
    auto* box = new QGroupBox(QString::fromLatin1(title));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->addWidget(field, 1);
    if (trailing) layout->addWidget(trailing);
    return box;
}

QFrame* Splitter(const char* name)
{
    auto* splitter = new QFrame;
    splitter->setObjectName(QString::fromLatin1(name));
    splitter->setFrameShape(QFrame::VLine);
    splitter->setFixedWidth(3);
    splitter->hide();
    return splitter;
}

// The decimal number in the two characters at position (1-based) of the
// object's name; -1 when they are not digits.
int CommandNumber(const QObject* item, std::size_t position)
{
    if (!item) return -1;
    const std::string name = ToBytes(item->objectName());
    if (name.size() < position + 1) return -1;
    int number = -1;
    return DovraBase::TryDigitsToInt(name.substr(position - 1, 2), number) ? number : -1;
}

template <std::size_t N, std::size_t W>
void FillSelect(QComboBox* select, const char (&table)[N][W])
{
    const QSignalBlocker blocker(select);
    select->clear();
    for (std::size_t i = 0; i < N; ++i)
        select->addItem(FromBytes(GetNameTableText(table, static_cast<long long>(i))));
    select->setCurrentIndex(0);
}

std::uint8_t SelectedCode(const QComboBox* select)
{
    const int index = select->currentIndex();
    return static_cast<std::uint8_t>(index < 0 ? 0 : index);
}

void ShowEditorError(const std::string& what, const std::string& where)
{
    DovraBase::ShowErrorMessage(platform::FormatLibraryErrorText(what, where));
}

}  // namespace

TGenericProtocolEditorForm::TGenericProtocolEditorForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("GenericProtocolEditorForm"));
    setWindowTitle(QStringLiteral("Generic Protocol Editor"));
    resize(835, 620);
    setMinimumHeight(620);

    // The packet menu and the block menu.
    PacketListPopupMenu = new QMenu(this);
    PacketListPopupMenu->setObjectName(QStringLiteral("PacketListPopupMenu"));
    const auto packetItem = [this](const char* name, const char* text) {
        QAction* action = PacketListPopupMenu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, action] { PacketListMenuItemClicked(action); });
    };
    packetItem("PacketMenuItem01", "Create Packet");
    packetItem("PacketMenuItem02", "Delete Packet");
    PacketListPopupMenu->addSeparator();
    packetItem("PacketMenuItem03", "Load Packet");
    packetItem("PacketMenuItem04", "Save Packet");
    PacketListPopupMenu->addSeparator();
    packetItem("PacketMenuItem05", "Load Packet List");
    packetItem("PacketMenuItem06", "Save Packet List");
    PacketListPopupMenu->addSeparator();
    packetItem("PacketMenuItem07", "Clear Packets");
    connect(PacketListPopupMenu, &QMenu::aboutToShow, this, [this] { PacketListPopupMenuPopup(); });

    ModelBlockPopupMenu = new QMenu(this);
    ModelBlockPopupMenu->setObjectName(QStringLiteral("ModelBlockPopupMenu"));
    for (const auto& [name, text] :
         {std::pair{"BlockMenuItem01", "Create Block"}, std::pair{"BlockMenuItem02", "Delete Block"}}) {
        QAction* action = ModelBlockPopupMenu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, action] { BlockMenuItemClick(action); });
    }

    // The view along the top.
    BlockModelView = new TBlockModelView(this);
    BlockModelView->setObjectName(QStringLiteral("BlockModelView"));
    BlockModelView->resize(835, 89);
    BlockModelView->vSetColor(platform::clWhite);
    BlockModelView->vSetBlockColor(platform::clGreen);
    BlockModelView->vSetActiveBlockColor(platform::clLime);
    BlockModelView->vSetReferenceBlockColor(platform::clYellow);
    BlockModelView->vSetReferenceLineColor(platform::clBlue);
    BlockModelView->vSetActiveModelColor(platform::clRed);
    BlockModelView->vSetModelHeight(20);
    BlockModelView->vSetModelSpace(30);
    BlockModelView->vSetViewMinWidth(835);
    BlockModelView->vSetViewMinHeight(89);
    BlockModelView->vSetAutoSize(true);
    BlockModelView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    BlockModelView->PopupMenu = PacketListPopupMenu;
    BlockModelView->BlockPopupMenu = ModelBlockPopupMenu;
    BlockModelView->OnBlockClick = [this](TModel* model, TModelBlock* block) {
        BlockModelViewBlockClick(model, block);
    };

    // The packet list.
    PacketListBox = new QGroupBox(QStringLiteral("Packet List"));
    PacketListBox->setObjectName(QStringLiteral("PacketListBox"));
    PacketList = new QTreeWidget;
    PacketList->setObjectName(QStringLiteral("PacketList"));
    PacketList->setRootIsDecorated(false);
    PacketList->setSelectionBehavior(QAbstractItemView::SelectRows);
    PacketList->setSelectionMode(QAbstractItemView::SingleSelection);
    PacketList->setHeaderLabels({QStringLiteral("No"), QStringLiteral("Name")});
    PacketList->header()->setStretchLastSection(true);
    PacketList->setContextMenuPolicy(Qt::CustomContextMenu);
    PacketList->installEventFilter(this);
    connect(PacketList, &QTreeWidget::itemClicked, this, [this] { PacketListClick(); });
    connect(PacketList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PacketListPopupMenu->popup(PacketList->viewport()->mapToGlobal(at));
    });
    auto* listLayout = new QVBoxLayout(PacketListBox);
    listLayout->setContentsMargins(4, 4, 4, 4);
    listLayout->addWidget(PacketList);

    // The block settings.
    BlockSettingsBox = new QGroupBox(QStringLiteral("Data Block Settings"));
    BlockSettingsBox->setObjectName(QStringLiteral("BlockSettingsBox"));
    BlockSettingsBox->setFixedWidth(kSideWidth);
    BlockNameEdit = new QLineEdit;
    BlockNameEdit->setObjectName(QStringLiteral("BlockNameEdit"));
    BlockTypeSelect = new QComboBox;
    BlockTypeSelect->setObjectName(QStringLiteral("BlockTypeSelect"));
    BlockDataFormatTypeSelect = new QComboBox;
    BlockDataFormatTypeSelect->setObjectName(QStringLiteral("BlockDataFormatTypeSelect"));
    BlockDataLengthTypeSelect = new QComboBox;
    BlockDataLengthTypeSelect->setObjectName(QStringLiteral("BlockDataLengthTypeSelect"));
    BlockDataLengthEdit = new QLineEdit;
    BlockDataLengthEdit->setObjectName(QStringLiteral("BlockDataLengthEdit"));
    BlockDataLengthLabel = new QLabel(QStringLiteral("bytes"));
    BlockStaticDataEdit = new QLineEdit;
    BlockStaticDataEdit->setObjectName(QStringLiteral("BlockStaticDataEdit"));
    BlockPacketReferenceSelect = new QComboBox;
    BlockPacketReferenceSelect->setObjectName(QStringLiteral("BlockPacketReferenceSelect"));
    BlockDataTypeSelect = new QComboBox;
    BlockDataTypeSelect->setObjectName(QStringLiteral("BlockDataTypeSelect"));
    BlockSettingsOkButton = new QPushButton(QStringLiteral("Close"));
    BlockSettingsOkButton->setObjectName(QStringLiteral("BlockSettingsOkButton"));
    auto* blockLayout = new QVBoxLayout(BlockSettingsBox);
    blockLayout->addWidget(FieldBox("Block Name", BlockNameEdit));
    blockLayout->addWidget(FieldBox("Block Type", BlockTypeSelect));
    blockLayout->addWidget(FieldBox("Block Data Format Type", BlockDataFormatTypeSelect));
    blockLayout->addWidget(FieldBox("Block Data Length Type", BlockDataLengthTypeSelect));
    blockLayout->addWidget(FieldBox("Block Data Length", BlockDataLengthEdit, BlockDataLengthLabel));
    blockLayout->addWidget(FieldBox("Block Static Data", BlockStaticDataEdit));
    blockLayout->addWidget(FieldBox("Block Reference Packet", BlockPacketReferenceSelect));
    blockLayout->addWidget(FieldBox("Block Data Type", BlockDataTypeSelect));
    blockLayout->addStretch(1);
    auto* blockBar = new QHBoxLayout;
    blockBar->addStretch(1);
    blockBar->addWidget(BlockSettingsOkButton);
    blockLayout->addLayout(blockBar);
    BlockSettingsBox->hide();
    connect(BlockSettingsOkButton, &QPushButton::clicked, this, [this] { BlockSettingsOkButtonClick(); });
    connect(BlockDataLengthEdit, &QLineEdit::textChanged, this, [this] { BlockDataLengthEditChange(); });
    connect(BlockDataTypeSelect, &QComboBox::currentIndexChanged, this,
            [this] { BlockDataTypeSelectChange(); });

    // The packet settings.
    PacketSettingsBox = new QGroupBox(QStringLiteral("Packet Settings"));
    PacketSettingsBox->setObjectName(QStringLiteral("PacketSettingsBox"));
    PacketSettingsBox->setFixedWidth(kSideWidth);
    PacketNameEdit = new QLineEdit;
    PacketNameEdit->setObjectName(QStringLiteral("PacketNameEdit"));
    PacketTypeSelect = new QComboBox;
    PacketTypeSelect->setObjectName(QStringLiteral("PacketTypeSelect"));
    PacketSettingsOkButton = new QPushButton(QStringLiteral("Close"));
    PacketSettingsOkButton->setObjectName(QStringLiteral("PacketSettingsOkButton"));
    auto* packetLayout = new QVBoxLayout(PacketSettingsBox);
    packetLayout->addWidget(FieldBox("Packet Name", PacketNameEdit));
    packetLayout->addWidget(FieldBox("Packet Type", PacketTypeSelect));
    packetLayout->addStretch(1);
    auto* packetBar = new QHBoxLayout;
    packetBar->addStretch(1);
    packetBar->addWidget(PacketSettingsOkButton);
    packetLayout->addLayout(packetBar);
    PacketSettingsBox->hide();
    connect(PacketSettingsOkButton, &QPushButton::clicked, this, [this] { PacketSettingsOkButtonClick(); });

    MainSplitter1 = Splitter("MainSplitter1");
    MainSplitter2 = Splitter("MainSplitter2");

    CloseEditorButton = new QPushButton(QStringLiteral("Exit"));
    CloseEditorButton->setObjectName(QStringLiteral("CloseEditorButton"));
    connect(CloseEditorButton, &QPushButton::clicked, this, [this] { CloseEditorButtonClick(); });

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(PacketListBox, 1);
    middle->addWidget(MainSplitter1);
    middle->addWidget(PacketSettingsBox);
    middle->addWidget(MainSplitter2);
    middle->addWidget(BlockSettingsBox);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(CloseEditorButton);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(0, 0, 0, 4);
    form->addWidget(BlockModelView);
    form->addLayout(middle, 1);
    form->addLayout(bottom);

    SelectDirDialog.Caption = "Select Directory";
    PacketListResize();
}

TGenericProtocolEditorForm::~TGenericProtocolEditorForm()
{
    DetachFromList();
    BlockModelView->OnBlockClick = nullptr;
}

// ---------------------------------------------------------------------------
// The list and its hooks

void TGenericProtocolEditorForm::HookPacket(TGPDataPacket* packet)
{
    packet->OnPacketChanged = [this](TGPDataPacket*) { RefreshPacketList(); };
    packet->OnBlockChanged = [this](TGPDataPacket* changed, TGPDataBlock* block) {
        if (changed == CurrentPacket_ && block == CurrentBlock_) ShowBlockSettings();
    };
}

void TGenericProtocolEditorForm::AddPacketModel(TGPDataPacket* packet)
{
    const std::string& name = packet->strGetName();
    BlockModelView->CreateModel(name);
    for (std::uint32_t i = 0; i < packet->u32GetBlockCount(); ++i) {
        const TGPDataBlock* block = packet->GetBlock(i);
        BlockModelView->CreateBlockToModel(name, block->strGetName());
    }
}

void TGenericProtocolEditorForm::SetPacketList(TDynamicPacketList* packetList)
{
    DetachFromList();
    ActiveModel_ = nullptr;
    ActiveBlock_ = nullptr;
    BlockModelView->Clear();
    PacketList_ = packetList;
    if (!PacketList_) return;
    PacketList_->OnChange = [this] { RefreshPacketList(); };
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) {
        TGPDataPacket* packet = PacketList_->GetData(i);
        HookPacket(packet);
        AddPacketModel(packet);
    }
    // The reference texts of the view's blocks, now that every model exists.
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) {
        const TGPDataPacket* packet = PacketList_->GetData(i);
        TModel* model = BlockModelView->FindModel(packet->strGetName());
        for (std::uint32_t b = 0; model && b < packet->u32GetBlockCount(); ++b) {
            const TGPDataBlock* block = packet->GetBlock(b);
            TModelBlock* modelBlock = model->Blocks().Find(block->strGetName());
            if (modelBlock && block->pGetReferencePacket())
                modelBlock->vSetReference(block->pGetReferencePacket()->strGetName());
        }
    }
    RefreshPacketList();
}

void TGenericProtocolEditorForm::DetachFromList()
{
    if (!PacketList_) return;
    PacketList_->OnChange = nullptr;
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) {
        TGPDataPacket* packet = PacketList_->GetData(i);
        packet->OnPacketChanged = nullptr;
        packet->OnBlockChanged = nullptr;
    }
    PacketList_ = nullptr;
    CurrentPacket_ = nullptr;
    CurrentBlock_ = nullptr;
}

TGPDataPacket* TGenericProtocolEditorForm::FindPacketByName(const std::string& name) const
{
    if (!PacketList_) return nullptr;
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i)
        if (PacketList_->GetData(i)->strGetName() == name) return PacketList_->GetData(i);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Showing

void TGenericProtocolEditorForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

bool TGenericProtocolEditorForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PacketList && event->type() == QEvent::Resize) PacketListResize();
    return QDialog::eventFilter(watched, event);
}

void TGenericProtocolEditorForm::FormShow()
{
    RefreshPacketList();
    FillSelect(PacketTypeSelect, PacketFormatNames);
    FillSelect(BlockTypeSelect, BlockDataTypeNames);
    FillSelect(BlockDataLengthTypeSelect, BlockDataLengthTypeNames);
    FillSelect(BlockDataTypeSelect, DataLengthKindNames);
    FillSelect(BlockDataFormatTypeSelect, BlockDataFormatTypeNames);
}

void TGenericProtocolEditorForm::PacketListResize()
{
    PacketList->setColumnWidth(0, 30);
}

void TGenericProtocolEditorForm::RefreshPacketList()
{
    const QSignalBlocker blocker(PacketList);
    PacketList->clear();
    if (!PacketList_) return;
    for (std::uint32_t i = 0; i < PacketList_->GetCount(); ++i) {
        const TGPDataPacket* packet = PacketList_->GetData(i);
        auto* row = new QTreeWidgetItem(PacketList, {QString::number(i), FromBytes(packet->strGetName())});
        if (packet == CurrentPacket_) PacketList->setCurrentItem(row);
    }
}

void TGenericProtocolEditorForm::HidePacketSettings()
{
    PacketSettingsBox->hide();
    MainSplitter1->hide();
}

void TGenericProtocolEditorForm::HideBlockSettings()
{
    BlockSettingsBox->hide();
    MainSplitter2->hide();
}

// ---------------------------------------------------------------------------
// Packets

void TGenericProtocolEditorForm::PacketListClick()
{
    QTreeWidgetItem* row = PacketList->currentItem();
    const int index = row && row->isSelected() ? PacketList->indexOfTopLevelItem(row) : -1;
    CurrentPacket_ =
        (PacketList_ && index >= 0) ? PacketList_->GetData(static_cast<std::uint32_t>(index)) : nullptr;
    if (!CurrentPacket_) {
        BlockModelView->SetActiveModel(std::string());
        ActiveModel_ = nullptr;
        HidePacketSettings();
        return;
    }
    // The name box shows the selected packet's name, so that "Close" never
    // gives it the name of the packet shown before. The type box keeps its
    // choice: it is the format of the next "Create Packet".
    PacketNameEdit->setText(FromBytes(CurrentPacket_->strGetName()));
    HideBlockSettings();
    PacketSettingsBox->show();
    MainSplitter1->show();
    if (!BlockModelView->SetActiveModel(CurrentPacket_->strGetName())) {
        ShowEditorError("Cannot set active model", "TGenericProtocolEditorForm::PacketListClick");
        return;
    }
    ActiveModel_ = BlockModelView->GetActiveModel();
}

void TGenericProtocolEditorForm::PacketListMenuItemClicked(QAction* item)
{
    PacketListClick();
    switch (CommandNumber(item, 15)) {
    case 1: {
        if (!PacketList_) return;
        const auto format = static_cast<TdGeneralPacketType>(SelectedCode(PacketTypeSelect));
        std::string name;
        for (int number = 1;; ++number) {
            name = "NewPacket" + std::to_string(number);
            if (!PacketList_->Exists(name) && !FindPacketByName(name)) break;
        }
        auto* packet = new TGPDataPacket();
        packet->vSetName(name);
        packet->vSetPacketType(format);
        CurrentPacket_ = packet;
        CurrentBlock_ = nullptr;
        HookPacket(packet);
        PacketList_->Add(packet, name);
        AddPacketModel(packet);
        if (PacketList->topLevelItemCount() > 0)
            PacketList->setCurrentItem(PacketList->topLevelItem(PacketList->topLevelItemCount() - 1));
        PacketListBox->setEnabled(false);
        ShowPacketSettings(true);
        MainSplitter1->show();
        break;
    }
    case 2:
        DeleteCurrentPacket();
        break;
    case 7:
        ClearPackets();
        break;
    default:  // loading and saving packets and lists: nothing
        break;
    }
}

void TGenericProtocolEditorForm::DeleteCurrentPacket()
{
    if (!PacketList_ || !CurrentPacket_) return;
    const std::int32_t index = PacketList_->FindDataIndex(CurrentPacket_);
    if (index < 0) {
        CurrentPacket_ = nullptr;
        return;
    }
    const std::string name = CurrentPacket_->strGetName();
    // The view's blocks that referred to the packet lose their reference,
    // as the packet's blocks do when it is destroyed.
    for (std::uint32_t m = 0; m < BlockModelView->Models().GetCount(); ++m) {
        TModelBlockList& blocks = BlockModelView->Models().GetData(m)->Blocks();
        for (std::uint32_t b = 0; b < blocks.GetCount(); ++b)
            if (blocks.GetData(b)->strGetReference() == name) blocks.GetData(b)->vSetReference(std::string());
    }
    BlockModelView->DeleteModel(name);
    ActiveModel_ = nullptr;
    ActiveBlock_ = nullptr;
    ForgetCurrentBlock();
    CurrentPacket_ = nullptr;
    HidePacketSettings();
    PacketListBox->setEnabled(true);
    PacketList_->Delete(static_cast<std::uint32_t>(index));
}

void TGenericProtocolEditorForm::ClearPackets()
{
    if (!PacketList_) return;
    ActiveModel_ = nullptr;
    ActiveBlock_ = nullptr;
    ForgetCurrentBlock();
    CurrentPacket_ = nullptr;
    HidePacketSettings();
    PacketListBox->setEnabled(true);
    BlockModelView->Clear();
    PacketList_->Clear();
    RefreshPacketList();
}

void TGenericProtocolEditorForm::ShowPacketSettings(bool disableList)
{
    if (!CurrentPacket_) return;
    PacketNameEdit->setText(FromBytes(CurrentPacket_->strGetName()));
    PacketTypeSelect->setCurrentIndex(CurrentPacket_->GetPacketType());
    HideBlockSettings();
    if (disableList) PacketListBox->setEnabled(false);
    PacketSettingsBox->show();
}

bool TGenericProtocolEditorForm::bIsValidPacketName(const std::string& name) const
{
    if (name.empty()) return false;
    const TGPDataPacket* holder = FindPacketByName(name);
    if (!holder && PacketList_) holder = PacketList_->Find(name);
    return !holder || holder == CurrentPacket_;
}

void TGenericProtocolEditorForm::PacketSettingsOkButtonClick()
{
    if (CurrentPacket_) {
        const std::string name = ToBytes(PacketNameEdit->text());
        if (!bIsValidPacketName(name)) return;
        const std::string oldName = CurrentPacket_->strGetName();
        if (name != oldName) {
            BlockModelView->RenameModel(oldName, name);
            const std::int32_t index = PacketList_->FindDataIndex(CurrentPacket_);
            if (index >= 0) PacketList_->GetItem(static_cast<std::uint32_t>(index))->SetName(name);
            CurrentPacket_->vSetName(name);
        }
    }
    HidePacketSettings();
    PacketListBox->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Blocks

void TGenericProtocolEditorForm::ForgetCurrentBlock()
{
    CurrentBlock_ = nullptr;
    ActiveBlock_ = nullptr;
    HideBlockSettings();
}

void TGenericProtocolEditorForm::BlockModelViewBlockClick(TModel* model, TModelBlock* modelBlock)
{
    TGPDataPacket* packet = model ? FindPacketByName(model->strGetName()) : nullptr;
    TGPDataBlock* block = (packet && modelBlock) ? packet->FindBlock(modelBlock->LedText()) : nullptr;
    if (!block) {
        ForgetCurrentBlock();
        return;
    }
    CurrentPacket_ = packet;
    CurrentBlock_ = block;
    ActiveModel_ = model;
    ActiveBlock_ = modelBlock;
    ShowBlockSettings();
    HidePacketSettings();
    // The block settings replace the packet settings, so the list that a
    // new packet's settings held disabled is free again.
    PacketListBox->setEnabled(true);
    BlockSettingsBox->show();
    MainSplitter2->show();
}

void TGenericProtocolEditorForm::ShowBlockSettings()
{
    if (!CurrentBlock_) return;
    const TGPDataBlock& block = *CurrentBlock_;
    const QSignalBlocker b1(BlockDataLengthEdit);
    const QSignalBlocker b2(BlockDataTypeSelect);
    BlockNameEdit->setText(FromBytes(block.strGetName()));
    BlockTypeSelect->setCurrentIndex(block.u8GetBlockType());
    BlockDataFormatTypeSelect->setCurrentIndex(block.u8GetDataFormatType());
    BlockDataLengthTypeSelect->setCurrentIndex(block.u8GetDataLengthType());
    BlockDataTypeSelect->setCurrentIndex(block.u8GetDataKind());
    if (block.u8GetDataLengthType() == bltVariable)
        BlockDataLengthEdit->setText(QStringLiteral("<UNKNOWN>"));
    else if (block.u8GetDataLengthType() == bltDefinedByBlock)
        BlockDataLengthEdit->setText(QStringLiteral("<DEFINED>"));
    else
        BlockDataLengthEdit->setText(QString::number(block.u32GetDataLength()));
    if (block.u8GetDataKind() != bdkStatic) {
        BlockStaticDataEdit->setText(QStringLiteral("<UNKNOWN>"));
    } else {
        const std::string data = block.GetBlockData().strGetString();
        BlockStaticDataEdit->setText(
            FromBytes(block.u8GetDataFormatType() == bdfBinary ? DovraBase::EscapeString(data, 4) : data));
    }
    const QSignalBlocker b3(BlockPacketReferenceSelect);
    BlockPacketReferenceSelect->clear();
    BlockPacketReferenceSelect->addItem(QString::fromLatin1(kNoAssociation));
    int selected = 0;
    for (std::uint32_t i = 0; PacketList_ && i < PacketList_->GetCount(); ++i) {
        const TGPDataPacket* packet = PacketList_->GetData(i);
        BlockPacketReferenceSelect->addItem(FromBytes(packet->strGetName()));
        if (packet == block.pGetReferencePacket()) selected = static_cast<int>(i) + 1;
    }
    BlockPacketReferenceSelect->setCurrentIndex(selected);
}

bool TGenericProtocolEditorForm::RenameCurrentBlock(const std::string& name)
{
    const std::string oldName = CurrentBlock_->strGetName();
    if (name == oldName) return true;
    if (name.empty() || CurrentPacket_->FindBlock(name)) {
        ShowEditorError("Cannot rename block " + oldName + " to \"" + name + "\"",
                        "TGenericProtocolEditorForm::BlockSettingsOkButtonClick");
        return false;
    }
    TDynamicBlockList& blocks = CurrentPacket_->Blocks();
    const std::int32_t index = blocks.FindDataIndex(CurrentBlock_);
    if (index >= 0) blocks.GetItem(static_cast<std::uint32_t>(index))->SetName(name);
    if (TModel* model = BlockModelView->FindModel(CurrentPacket_->strGetName())) {
        const std::int32_t blockIndex = model->Blocks().FindItemIndex(oldName);
        if (blockIndex >= 0) {
            model->Blocks().GetItem(static_cast<std::uint32_t>(blockIndex))->SetName(name);
            model->Blocks().GetData(static_cast<std::uint32_t>(blockIndex))->vSetLedText(name);
            model->vArrangeBlocks();
            BlockModelView->Paint();
        }
    }
    CurrentBlock_->vSetName(name);
    return true;
}

void TGenericProtocolEditorForm::ApplyReference(const std::string& packetName)
{
    TModel* model = BlockModelView->FindModel(CurrentPacket_->strGetName());
    TModelBlock* modelBlock = model ? model->Blocks().Find(CurrentBlock_->strGetName()) : nullptr;
    TGPDataPacket* target = packetName == kNoAssociation ? nullptr : FindPacketByName(packetName);
    if (!target) {
        CurrentBlock_->vSetReferencePacket(nullptr);
        if (modelBlock) modelBlock->vSetReference(std::string());
        return;
    }
    if (!CurrentBlock_->vSetReferencePacket(target)) {
        ShowEditorError("Block " + CurrentBlock_->strGetName() + " cannot refer to packet " + packetName +
                            ": the packets would refer to each other in a circle",
                        "TGenericProtocolEditorForm::BlockSettingsOkButtonClick");
        return;
    }
    if (modelBlock) modelBlock->vSetReference(target->strGetName());
}

void TGenericProtocolEditorForm::BlockSettingsOkButtonClick()
{
    if (CurrentPacket_ && CurrentBlock_ && PacketList_ && PacketList_->FindDataIndex(CurrentPacket_) >= 0) {
        // Everything is read before anything is applied: each setter fires
        // the block's change event, which refills these controls.
        const std::string name = ToBytes(BlockNameEdit->text());
        const std::uint8_t type = SelectedCode(BlockTypeSelect);
        const std::uint8_t kind = SelectedCode(BlockDataTypeSelect);
        const std::uint8_t lengthType = SelectedCode(BlockDataLengthTypeSelect);
        const std::uint8_t format = SelectedCode(BlockDataFormatTypeSelect);
        const std::string reference = BlockPacketReferenceSelect->currentIndex() < 0
                                          ? std::string(kNoAssociation)
                                          : ToBytes(BlockPacketReferenceSelect->currentText());
        TGPDataBlock* block = CurrentBlock_;
        RenameCurrentBlock(name);
        block->vSetBlockType(type);
        block->vSetDataKind(kind);
        block->vSetDataLengthType(lengthType);
        block->vSetDataFormatType(format);
        ApplyReference(reference);
    }
    HideBlockSettings();
}

void TGenericProtocolEditorForm::BlockDataLengthEditChange()
{
    if (!CurrentBlock_ || CurrentBlock_->u8GetDataKind() != bdkStatic) return;
    const QSignalBlocker blocker(BlockDataLengthEdit);
    BlockDataLengthEdit->setText(QString::number(CurrentBlock_->u32GetDataLength()));
}

void TGenericProtocolEditorForm::BlockDataTypeSelectChange()
{
    BlockDataLengthEdit->setEnabled(CurrentBlock_ && CurrentBlock_->u8GetDataKind() != bdkStatic);
}

void TGenericProtocolEditorForm::BlockMenuItemClick(QAction* item)
{
    TModel* model = BlockModelView->GetActiveModel();
    TGPDataPacket* packet = model ? FindPacketByName(model->strGetName()) : nullptr;
    if (!packet) return;
    switch (CommandNumber(item, 14)) {
    case 1: {
        const std::string name = "NewBlock_" + DovraBase::RandomHexString(4);
        if (packet->CreateBlock(name)) BlockModelView->CreateBlockToModel(model->strGetName(), name);
        break;
    }
    case 2: {
        const TModelBlock* modelBlock = BlockModelView->GetActiveBlock();
        if (!modelBlock) return;
        const std::string name = modelBlock->LedText();
        if (CurrentBlock_ && CurrentBlock_ == packet->FindBlock(name)) ForgetCurrentBlock();
        ActiveBlock_ = nullptr;
        packet->bDeleteBlock(name);
        BlockModelView->DeleteBlockFromModel(model->strGetName(), name);
        break;
    }
    default:
        break;
    }
}

void TGenericProtocolEditorForm::CloseEditorButtonClick()
{
    DetachFromList();
    close();
}
