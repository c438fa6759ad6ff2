#include "app/SlavePopupMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QMenu>
#include <cstdint>

#include "app/Form_SafeModeSettings.h"
#include "app/MainWindowServices.h"
#include "app/Slave.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/OperatorDialogs.h"

namespace {

constexpr const char* kDutyCycleQuestion =
    "The Auto setting is so fast that it does not fulfil the 10% duty cycle required for the 869MHz band.\n"
    "To fulfil the requirement, select 'Set update mode --> Time --> Select time' and set the update time.\n\n"
    "Do you want to select this mode anyway?";

constexpr const char* kSafeModeTimeQuestion =
    "Warning! Auto Update Time is more than Safe Mode Time. This means that Safe Mode Reset will occur if Safe "
    "Mode Time is less than Auto Update Time and Safe Mode is in use.\n\n"
    "Do you want to set new Auto Update Time now?";

QAction* AddItem(QMenu* menu, const char* name, const char* caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

// A submenu; its item in the parent menu carries the name.
QMenu* AddSubmenu(QMenu* menu, const char* name, const char* caption)
{
    QMenu* submenu = menu->addMenu(caption);
    submenu->menuAction()->setObjectName(name);
    return submenu;
}

QAction* AddRadioItem(QMenu* menu, QActionGroup* group, const std::string& name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromStdString(name));
    action->setCheckable(true);
    group->addAction(action);
    return action;
}

}  // namespace

std::string slavemenu::ShortenSlaveName(const std::string& name)
{
    if (name.size() <= LongestWholeName) return name;
    return name.substr(0, ShortNameLength) + "..";
}

// ---------------------------------------------------------------- the menu

void TMDIChild::CreatePopupMenu()
{
    PopupMenu_ = new QMenu(this);
    PopupMenu_->setObjectName("PopupMenu");
    QMenu* menu = PopupMenu_;

    connect(AddItem(menu, "NameMenuItem", "Name"), &QAction::triggered, this, [this] { NameMenuItemClick(); });
    connect(AddItem(menu, "AddressMenuItem", "Address"), &QAction::triggered, this,
            [this] { AddressMenuItemClick(); });
    menu->addSeparator();
    connect(AddItem(menu, "SafeModeSettingsMenuItem", "Safe Mode Settings"), &QAction::triggered, this,
            [this] { SafeModeSettingsMenuItemClick(); });
    menu->addSeparator();

    QMenu* modes = AddSubmenu(menu, "UpdateModeMenuItem", "Update Mode");
    auto* modeGroup = new QActionGroup(modes);
    QAction* manual = AddRadioItem(modes, modeGroup, "ManualUpdateMenuItem", "Manual");
    manual->setChecked(true);
    connect(manual, &QAction::triggered, this, [this] { ManualUpdateMenuItemClick(); });
    connect(AddRadioItem(modes, modeGroup, "TimeUpdateMenuItem", "Time"), &QAction::triggered, this,
            [this] { TimeUpdateMenuItemClick(); });
    connect(AddRadioItem(modes, modeGroup, "AutoUpdateMenuItem", "Auto"), &QAction::triggered, this,
            [this] { AutoUpdateMenuItemClick(); });
    connect(AddItem(menu, "UpdateTimeMenuItem", "Update Time"), &QAction::triggered, this,
            [this] { UpdateTimeMenuItemClick(); });
    menu->addSeparator();

    QMenu* layouts = AddSubmenu(menu, "LayoutTypeMenuItem", "Layout Style");
    auto* layoutGroup = new QActionGroup(layouts);
    const char* layoutItems[3][2] = {{"LayoutTypeNormalMenuItem", "Normal"},
                                     {"LayoutTypeInputMenuItem", "Input only"},
                                     {"LayoutTypeOutputMenuItem", "Output only"}};
    for (const auto& item : layoutItems) {
        QAction* action = AddRadioItem(layouts, layoutGroup, item[0], item[1]);
        connect(action, &QAction::triggered, this, [this, action] { LayoutTypeMenuItemClicked(action); });
    }
    layoutGroup->actions().first()->setChecked(true);
    connect(AddItem(menu, "UnitConversionMenuItem", "Unit Conversion"), &QAction::triggered, this,
            [this] { UnitConversionMenuItemClick(); });

    QMenu* connections = AddSubmenu(menu, "ConnectionTypeMenuItem", "Connection Type");
    auto* connectionGroup = new QActionGroup(connections);
    for (int port = 1; port <= 8; ++port) {
        QAction* action = AddRadioItem(connections, connectionGroup,
                                       "Port" + std::to_string(port) + "ConnectionTypeMenuItem",
                                       QString("Port %1").arg(port));
        connect(action, &QAction::triggered, this, [this, action] { ConnectionTypeMenuItemClicked(action); });
    }
    connectionGroup->actions().first()->setChecked(true);
    menu->addSeparator();

    connect(AddItem(menu, "ShowSlaveVersionMenuItem", "Show Slave Version"), &QAction::triggered, this,
            [this] { ShowSlaveVersionMenuItemClick(); });
    menu->addSeparator();

    QAction* load = AddItem(menu, "LoadSettingsMenuItem", "Load Settings");
    load->setEnabled(false);
    connect(load, &QAction::triggered, this, [this] { LoadSettingsMenuItemClick(); });
    QAction* save = AddItem(menu, "SaveSettingsMenuItem", "Save Settings");
    save->setEnabled(false);
    connect(save, &QAction::triggered, this, [this] { SaveSettingsMenuItemClick(); });
    menu->addSeparator();
    connect(AddItem(menu, "CloseMenuItem", "Close"), &QAction::triggered, this, [this] { CloseMenuItemClick(); });

    connect(PopupMenu_, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    if (SettingsMenuItemsHidden_) ApplyHiddenSettingsMenuItems();
}

QMenu* TMDIChild::PopupMenu() const
{
    if (!PopupMenu_) const_cast<TMDIChild*>(this)->CreatePopupMenu();
    return PopupMenu_;
}

void TMDIChild::HideSettingsMenuItems()
{
    SettingsMenuItemsHidden_ = true;
    if (PopupMenu_) ApplyHiddenSettingsMenuItems();
}

void TMDIChild::ApplyHiddenSettingsMenuItems()
{
    QAction* save = PopupMenuItem("SaveSettingsMenuItem");
    const QList<QAction*> items = PopupMenu_->actions();
    const qsizetype at = items.indexOf(save);
    if (at >= 0 && at + 1 < items.size() && items[at + 1]->isSeparator()) items[at + 1]->setVisible(false);
    save->setVisible(false);
    PopupMenuItem("LoadSettingsMenuItem")->setVisible(false);
}

QAction* TMDIChild::PopupMenuItem(const std::string& name) const
{
    return PopupMenu()->findChild<QAction*>(QString::fromStdString(name));
}

void TMDIChild::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu()->popup(event->globalPos());
    event->accept();
}

void TMDIChild::PopupMenuPopup()
{
    if (QAction* port = PopupMenuItem("Port" + std::to_string(ConnectionType + 1) + "ConnectionTypeMenuItem"))
        port->setChecked(true);
    const char* modeItems[3] = {"AutoUpdateMenuItem", "ManualUpdateMenuItem", "TimeUpdateMenuItem"};
    if (Poller.UpdateMode < 3) PopupMenuItem(modeItems[Poller.UpdateMode])->setChecked(true);
    const char* layoutItems[4] = {nullptr, "LayoutTypeNormalMenuItem", "LayoutTypeOutputMenuItem",
                                  "LayoutTypeInputMenuItem"};
    if (LayoutType >= 1 && LayoutType <= 3) PopupMenuItem(layoutItems[LayoutType])->setChecked(true);

    // A remote window's slave belongs to another master: only its layout is
    // the operator's here.
    const bool local = !Poller.Remote;
    for (const char* name : {"NameMenuItem", "AddressMenuItem", "SafeModeSettingsMenuItem", "UpdateModeMenuItem",
                             "ConnectionTypeMenuItem",
                             "ShowSlaveVersionMenuItem", "CloseMenuItem"})
        PopupMenuItem(name)->setEnabled(local);
    PopupMenuItem("UpdateTimeMenuItem")->setEnabled(local && Poller.UpdateMode == TSlavePoller::ModeTime);
    PopupMenuItem("UnitConversionMenuItem")->setEnabled(local);
    PopupMenuItem("LayoutTypeMenuItem")->setEnabled(true);
}

// ---------------------------------------------------------------- name, address

void TMDIChild::NameMenuItemClick()
{
    std::string name = SlaveName;
    if (!DovraBase::ShowInputQuery("Set slave name", "Insert new name", name)) return;
    if (name.empty()) {
        DovraBase::ShowErrorMessage("Illegal name for slave!");
        return;
    }
    SetSlaveName(slavemenu::ShortenSlaveName(name));
}

void TMDIChild::AddressMenuItemClick()
{
    std::string text = std::to_string(Poller.SlaveAddress);
    if (!DovraBase::ShowInputQuery("Set Slave address", "Insert new address", text)) return;
    std::int32_t entered = 0;
    if (!DovraBase::TryStringToInt(text, entered)) {
        DovraBase::ShowErrorMessage("'" + text + "' is not a valid integer value");
        return;
    }
    const auto address = static_cast<std::uint32_t>(entered);
    if (entered < 0 || entered > 127) {
        DovraBase::ShowErrorMessage("Address must be 0 - 127!");
    } else if (entered == 0) {
        // 0 is the master's default address, and a stored address 0 reads
        // back as "the lowest free one".
        DovraBase::ShowErrorMessage("Address 0 is reserved for the master!");
    } else if (Services_ && Services_->IsSlaveAddressHeld(address) && address != Poller.SlaveAddress) {
        if (DovraBase::ShowYesNoQuestion(
                "Address " + text + " is already in use!\n\nAutomatically get next free address?", false)) {
            const std::uint32_t former = Poller.SlaveAddress;
            SetSlaveAddress(0);  // the lowest free address, registered
            if (former != Poller.SlaveAddress) Services_->ReleaseSlaveAddress(former);
            DovraBase::ShowInformationMessage("Address is set to " + std::to_string(Poller.SlaveAddress) + ".");
            BroadcastSlaveUpdate(false);
        }
    } else if (address != Poller.SlaveAddress) {
        SetSlaveAddress(address);
        BroadcastSlaveUpdate(false);
    }
    UpdateStatusBar();
}

// ---------------------------------------------------------------- update mode and time

// ---------------------------------------------------------------- safe mode

void TMDIChild::SafeModeSettingsMenuItemClick()
{
    if (!CheckConnection()) {
        DovraBase::ShowErrorMessage("You need to be connected to read or set safe mode settings!");
        return;
    }
    if (Poller.UpdateMode != TSlavePoller::ModeManual) {
        if (!DovraBase::ShowYesNoQuestion("Slave update mode must be manual while changing safe mode settings.\n\n"
                                          "Do you want to automatically change it to manual?",
                                          false))
            return;
        SetUpdateMode(TSlavePoller::ModeManual);
    }
    TSafeModeSettingsForm* dialog = Services_ ? Services_->GetSafeModeSettingsForm() : nullptr;
    if (!dialog) return;
    dialog->SlaveWindow = this;
    platform::KeepDialogInFront(*dialog);
    dialog->exec();
    dialog->SlaveWindow = nullptr;
    dialog->Port.SetConnection(nullptr);
}

void TMDIChild::ManualUpdateMenuItemClick()
{
    if (Poller.UpdateMode != TSlavePoller::ModeManual) SetUpdateMode(TSlavePoller::ModeManual);
}

void TMDIChild::AutoUpdateMenuItemClick()
{
    if (Poller.UpdateMode == TSlavePoller::ModeAuto) return;
    if (DovraBase::ShowYesNoQuestion(kDutyCycleQuestion, true) && CheckConnection())
        SetUpdateMode(TSlavePoller::ModeAuto);
}

void TMDIChild::TimeUpdateMenuItemClick()
{
    if (Poller.UpdateMode == TSlavePoller::ModeTime) return;
    SelectUpdateTime();
    SetUpdateMode(CheckConnection() ? TSlavePoller::ModeTime : TSlavePoller::ModeManual);
}

void TMDIChild::UpdateTimeMenuItemClick() { SelectUpdateTime(); }

void TMDIChild::SelectUpdateTime()
{
    // Asked again for as long as the operator wants to correct a time above
    // the safe-mode time; Cancel keeps the time as it is.
    for (;;) {
        SelectTimeDialog.Time = Poller.UpdateTime;
        const QPoint corner = OuterWindow()->mapToGlobal(QPoint(10, 10));
        SelectTimeDialog.Left = corner.x();
        SelectTimeDialog.Top = corner.y();
        if (!SelectTimeDialog.Execute()) break;
        const TTimeValue chosen = SelectTimeDialog.Time;
        if (chosen > SafeModeTime) {
            if (DovraBase::ShowYesNoQuestion(kSafeModeTimeQuestion, false)) continue;
            Poller.UpdateTime = chosen;
            DovraBase::ShowInformationMessage("Update Time set to " + chosen.strGetTimeString() + ".");
        } else {
            Poller.UpdateTime = chosen;
        }
        ApplyUpdateTime();
        break;
    }
    UpdateButtons();
    if (!Poller.Remote) BroadcastSlaveUpdate(false);
}

// ---------------------------------------------------------------- layout, connection

void TMDIChild::LayoutTypeMenuItemClicked(QObject* sender)
{
    if (!sender) return;
    const QString name = sender->objectName();
    std::uint8_t layout = 0;
    if (name == "LayoutTypeNormalMenuItem")
        layout = LayoutNormal;
    else if (name == "LayoutTypeInputMenuItem")
        layout = LayoutInputOnly;
    else if (name == "LayoutTypeOutputMenuItem")
        layout = LayoutOutputOnly;
    if (layout != 0 && layout != LayoutType) SetLayoutType(layout);
}

void TMDIChild::ConnectionTypeMenuItemClicked(QObject* sender)
{
    if (!sender) return;
    // "Port3ConnectionTypeMenuItem": the fifth character is the port number.
    const QString name = sender->objectName();
    const int port = name.size() > 4 ? name.at(4).digitValue() : -1;
    if (port < 1 || port > 8) return;
    // The LED and the status bar show whether the new connection is open.
    SetConnectionType(static_cast<std::uint8_t>(port - 1));
}

// ---------------------------------------------------------------- version, close

void TMDIChild::ShowSlaveVersionMenuItemClick()
{
    if (CheckConnection()) SendRequest(TSlavePoller::RequestVersion);
}

void TMDIChild::CloseMenuItemClick() { OuterWindow()->close(); }
