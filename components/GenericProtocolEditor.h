#pragma once
// The generic protocol's packet editor: a modal window in which the packet
// layouts of a generic protocol component are created, inspected and
// changed. Each packet is a row of the packet list and a model of the block
// model view whose blocks are the packet's blocks; a click on a block opens
// its settings, a click on a packet row the packet's settings.
//
// The editor works on a packet list it does not own. While it holds the list
// it hooks the list's change event and each packet's changed and
// block-changed events; it takes every hook back when it lets the list go
// (Exit, or its destruction), so no hook outlives it. The packet list and
// the view are kept in step: every packet has a model of its name (packets
// that exist when the list is handed over get one too), a rename renames the
// packet, its list item, its model and the references to it, and a deleted
// packet takes its model with it. A block reference that would close a
// cycle of packets is refused with a message. Main thread only.
#include <QDialog>
#include <cstdint>
#include <string>

#include "components/BlockModelView.h"
#include "components/GPDataPacket.h"
#include "components/SelectDirDialog.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;

class TGenericProtocolEditorForm : public QDialog {
public:
    explicit TGenericProtocolEditorForm(QWidget* owner = nullptr);
    ~TGenericProtocolEditorForm() override;

    // Takes the list to edit (not owned) and hooks it and its packets.
    void SetPacketList(TDynamicPacketList* packetList);
    TDynamicPacketList* GetPacketList() const { return PacketList_; }

    // Runs when the form is shown: the packet list view and the five
    // selection lists are filled.
    void FormShow();
    void RefreshPacketList();
    // The packet of the selected row becomes the current packet and the
    // view's active model; without a selection both are forgotten.
    void PacketListClick();
    void PacketListPopupMenuPopup() { PacketListClick(); }
    // A packet menu command; its number is in the action's object name.
    void PacketListMenuItemClicked(QAction* item);
    void ShowPacketSettings(bool disableList);
    void PacketSettingsOkButtonClick();
    bool bIsValidPacketName(const std::string& name) const;
    void BlockModelViewBlockClick(TModel* model, TModelBlock* modelBlock);
    void ShowBlockSettings();
    void BlockSettingsOkButtonClick();
    void BlockDataLengthEditChange();
    void BlockDataTypeSelectChange();
    // A block menu command; its number is in the action's object name.
    void BlockMenuItemClick(QAction* item);
    void PacketListResize();
    void CloseEditorButtonClick();

    TGPDataPacket* CurrentPacket() const { return CurrentPacket_; }
    TGPDataBlock* CurrentBlock() const { return CurrentBlock_; }

    TBlockModelView* BlockModelView;
    QGroupBox* PacketListBox;
    QTreeWidget* PacketList;
    QGroupBox* BlockSettingsBox;
    QLineEdit* BlockNameEdit;
    QComboBox* BlockTypeSelect;
    QComboBox* BlockDataFormatTypeSelect;
    QComboBox* BlockDataLengthTypeSelect;
    QLineEdit* BlockDataLengthEdit;
    QLabel* BlockDataLengthLabel;
    QLineEdit* BlockStaticDataEdit;
    QComboBox* BlockPacketReferenceSelect;
    QComboBox* BlockDataTypeSelect;
    QPushButton* BlockSettingsOkButton;
    QGroupBox* PacketSettingsBox;
    QLineEdit* PacketNameEdit;
    QComboBox* PacketTypeSelect;
    QPushButton* PacketSettingsOkButton;
    QFrame* MainSplitter1;
    QFrame* MainSplitter2;
    QPushButton* CloseEditorButton;
    QMenu* PacketListPopupMenu;
    QMenu* ModelBlockPopupMenu;
    TSelectDirDialog SelectDirDialog;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DetachFromList();
    void HookPacket(TGPDataPacket* packet);
    // Gives the view a model of the packet's name with its blocks.
    void AddPacketModel(TGPDataPacket* packet);
    // The packet whose name is name, null when none.
    TGPDataPacket* FindPacketByName(const std::string& name) const;
    void DeleteCurrentPacket();
    void ClearPackets();
    void ForgetCurrentBlock();
    // Renames the current block, its list item and its view block; false
    // (with a message) for an empty name or one another block has.
    bool RenameCurrentBlock(const std::string& name);
    void ApplyReference(const std::string& packetName);
    void HidePacketSettings();
    void HideBlockSettings();

    TDynamicPacketList* PacketList_ = nullptr;
    TGPDataPacket* CurrentPacket_ = nullptr;
    TGPDataBlock* CurrentBlock_ = nullptr;
    TModel* ActiveModel_ = nullptr;
    TModelBlock* ActiveBlock_ = nullptr;
};
