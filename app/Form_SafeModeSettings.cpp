#include "app/Form_SafeModeSettings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Slave.h"
#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "comm/ComPortConnection.h"
#include "components/Led.h"
#include "components/Thelpfilehandler.h"
#include "components/ValueBar.h"
#include "core/DovraDialogs.h"
#include "platform/FontStyles.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"

namespace {

const char* const kSafeModeNames[5] = {"Normal", "Alarm Only", "Ports Low", "Ports High", "Defined Ports"};

constexpr const char* kTimeQuestion =
    "Warning! Safe Mode Time is less than Auto Update Time! Safe Mode Reset will occur if Safe Mode Time is less "
    "than Auto Update Time.\r\n\r\nDo you want to set new Safe Mode Time now?";

}  // namespace

TSafeModeSettingsForm::TSafeModeSettingsForm(QWidget* parent) : QDialog(parent), Exchange(Port)
{
    setObjectName("SafeModeSettingsForm");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* top = new QHBoxLayout;
    ValueBar_ = new TValueBar(this);
    ValueBar_->setObjectName("ValueBar");
    ValueBar_->vSetMax(100);
    ValueBar_->vSetHighPoint(100);
    ValueBar_->vSetTextEnabled(true);
    ValueBar_->setFixedHeight(20);
    top->addWidget(ValueBar_, 1);
    HelpLed_ = new TLed(this, "?", lsCircle);
    HelpLed_->setObjectName("HelpLed");
    HelpLed_->vSetLedTextFontStyle(platform::fsBold);
    HelpLed_->setFixedSize(20, 20);
    HelpLed_->OnLedClick = [this](TLed*) { HelpLedLedClick(); };
    top->addWidget(HelpLed_);
    layout->addLayout(top);

    auto* settings = new QHBoxLayout;
    SafeModeSelect_ = new QComboBox(this);
    SafeModeSelect_->setObjectName("SafeModeSelect");
    for (const char* name : kSafeModeNames) SafeModeSelect_->addItem(name);
    QObject::connect(SafeModeSelect_, &QComboBox::activated, this, [this] { SafeModeSelectChange(); });
    settings->addWidget(SafeModeSelect_);
    SafeModeTimePanel_ = new QPushButton("00:01:00", this);
    SafeModeTimePanel_->setObjectName("SafeModeTimePanel");
    QObject::connect(SafeModeTimePanel_, &QPushButton::clicked, this, [this] { SafeModeTimePanelClick(); });
    settings->addWidget(SafeModeTimePanel_);
    settings->addStretch(1);
    layout->addLayout(settings);

    auto* frames = new QGridLayout;
    const char* labels[4] = {"Slave", "Extension 1", "Extension 2", "Extension 3"};
    for (int i = 0; i < 4; ++i) {
        const auto n = static_cast<std::size_t>(i);
        ExtLabel_[n] = new QLabel(labels[i], this);
        ExtLabel_[n]->setObjectName(QString("Ext%1Label").arg(i));
        Ext_[n] = new TSlaveFrame(this);
        Ext_[n]->setObjectName(QString("Ext%1").arg(i));
        Ext_[n]->SetPresent(true);
        Ext_[n]->SetPortsReadOnly(false);
        Ext_[n]->SetDeviceType(1);
        Ext_[n]->setMinimumSize(329, 243);
        Ext_[n]->OnOutputClick = [this](TSlaveFrame* frame, TVarixPort* port) { TogglePort(frame, port); };
        frames->addWidget(ExtLabel_[n], (i / 2) * 2, i % 2);
        frames->addWidget(Ext_[n], (i / 2) * 2 + 1, i % 2);
    }
    layout->addLayout(frames);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    SetButton_ = new QPushButton("Set Settings", this);
    SetButton_->setObjectName("SetButton");
    QObject::connect(SetButton_, &QPushButton::clicked, this, [this] { SetButtonClick(); });
    GetButton_ = new QPushButton("Get Settings", this);
    GetButton_->setObjectName("GetButton");
    QObject::connect(GetButton_, &QPushButton::clicked, this, [this] { GetButtonClick(); });
    CloseButton_ = new QPushButton("Close", this);
    CloseButton_->setObjectName("CloseButton");
    QObject::connect(CloseButton_, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(SetButton_);
    buttons->addWidget(GetButton_);
    buttons->addWidget(CloseButton_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SelectTimeDialog.Caption = "Select time";
    SelectTimeDialog.TimeSelectionItems = {tsiHOUR, tsiMIN};
    SelectTimeDialog.vSetMinMins(1);
    Time.vSetFromSeconds(60);
    Exchange.Sleep = PaintingSleeper(this);
    Exchange.OnProgress = [this](int value, const std::string& text) {
        ValueBar_->vSetValue(value);
        if (!text.empty()) ValueBar_->vSetText(text);
    };
}

TSafeModeSettingsForm::~TSafeModeSettingsForm() = default;

TSafeModeSlave TSafeModeSettingsForm::SlaveInfo() const
{
    TSafeModeSlave slave;
    if (!SlaveWindow) return slave;
    slave.SlaveAddress = SlaveWindow->Poller.SlaveAddress;
    slave.MasterAddress = SlaveWindow->Poller.MasterAddress;
    slave.Extensions = SlaveWindow->Poller.Extensions;
    slave.BlockTypes = SlaveWindow->Poller.BlockTypes;
    slave.BaseType = SlaveWindow->Frame(0)->DeviceType;
    slave.ConnectionName = "ComPort" + std::to_string(SlaveWindow->ConnectionType + 1);
    return slave;
}

void TSafeModeSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TSafeModeSettingsForm::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TSafeModeSettingsForm::resizeEvent(QResizeEvent* event) { QDialog::resizeEvent(event); }

void TSafeModeSettingsForm::CopyFrame(int index)
{
    TSlaveFrame* source = SlaveWindow->Frame(static_cast<std::uint32_t>(index));
    TSlaveFrame* target = Ext_[static_cast<std::size_t>(index)];
    target->SetDeviceType(source->DeviceType);
    target->SetOutputStates(source->SafeModeSettings);
    if (source->DeviceType == 4 || source->DeviceType == 5) {
        for (const char* name : {"CO1", "CO2"})
            if (TVarixPort* port = target->PortByName(name)) port->SetEnabled(false);
    }
    for (std::uint32_t i = 0; i < TSlaveFrameModel::PortCount; ++i) {
        TVarixPort* from = source->Port(i);
        TVarixPort* to = target->Port(i);
        if (!from || !to) continue;
        to->SetLabel(from->Label);
        if (i >= TSlaveFrameModel::AO1 && i <= TSlaveFrameModel::AI2) {
            to->SetMaxValue(from->MaxValue);
            to->SetMinValue(from->MinValue);
        }
    }
}

void TSafeModeSettingsForm::FormShow()
{
    if (!SlaveWindow) return;
    Port.SetConnection(SlaveWindow->GetComPortConnection());
    Mode = SlaveWindow->SafeModeType;
    Time = SlaveWindow->SafeModeTime;
    for (int i = 0; i < 4; ++i) CopyFrame(i);
    UpdateView();
    EnableButtons(true);
    RefreshCaption();
}

void TSafeModeSettingsForm::FormClose()
{
    if (!SlaveWindow) return;
    SlaveWindow->SafeModeType = Mode;
    SlaveWindow->SafeModeTime = Time;
    for (std::uint32_t i = 0; i < 4; ++i) SlaveWindow->Frame(i)->SafeModeSettings = Ext_[i]->GetOutputStates();
}

void TSafeModeSettingsForm::RefreshCaption()
{
    if (SlaveWindow) setWindowTitle(platform::FromBytes(SlaveWindow->Caption() + " - Safe Mode Settings"));
    SafeModeTimePanel_->setText(platform::FromBytes(Time.strGetTimeString()));
    SafeModeSelect_->setCurrentIndex(Mode < 5 ? Mode : 0);
}

void TSafeModeSettingsForm::UpdateView()
{
    const std::string extensions = SlaveWindow ? SlaveWindow->Poller.Extensions : std::string("FFF");
    for (std::size_t i = 0; i < 4; ++i) {
        bool enabled = Mode == 4 && i == 0;
        if (Mode == 4 && i > 0 && i - 1 < extensions.size() && extensions[i - 1] != 'F') {
            // A new type resets the frame's states: only when it differs.
            const std::int8_t type =
                SlaveWindow ? SlaveWindow->Frame(static_cast<std::uint32_t>(i))->DeviceType : Ext_[i]->DeviceType;
            if (type != Ext_[i]->DeviceType) Ext_[i]->SetDeviceType(type);
            enabled = true;
        }
        Ext_[i]->setEnabled(enabled);
        ExtLabel_[i]->setEnabled(enabled);
        for (std::uint32_t p = 0; p < TSlaveFrameModel::PortCount; ++p)
            if (TVarixPort* port = Ext_[i]->Port(p)) port->SetConfirmed(enabled);
    }
}

void TSafeModeSettingsForm::SafeModeSelectChange()
{
    Mode = static_cast<std::uint8_t>(std::max(0, SafeModeSelect_->currentIndex()));
    UpdateView();
}

void TSafeModeSettingsForm::SafeModeTimePanelClick()
{
    for (;;) {
        SelectTimeDialog.Time = Time;
        if (!SelectTimeDialog.Execute()) return;
        const TTimeValue chosen = SelectTimeDialog.Time;
        if (!SlaveWindow || chosen > SlaveWindow->Poller.UpdateTime ||
            SlaveWindow->Poller.UpdateMode != TSlavePoller::ModeTime) {
            Time = chosen;
            break;
        }
        if (DovraBase::ShowYesNoQuestion(kTimeQuestion, false)) continue;
        Time = SlaveWindow->Poller.UpdateTime;
        DovraBase::ShowInformationMessage("Safe Mode Time set to " + Time.strGetTimeString() + ".");
        break;
    }
    RefreshCaption();
    UpdateView();
}

void TSafeModeSettingsForm::EnableButtons(bool enabled)
{
    SetButton_->setEnabled(enabled);
    GetButton_->setEnabled(enabled);
    CloseButton_->setEnabled(enabled);
}

void TSafeModeSettingsForm::SetButtonClick()
{
    EnableButtons(false);
    const TSafeModeSlave slave = SlaveInfo();
    std::array<TSlaveFrameModel*, 4> frames{Ext_[0], Ext_[1], Ext_[2], Ext_[3]};
    Exchange.SendSetFrame(slave, TSafeModeExchange::BuildSetFrame(slave, Mode, Time, frames));
    EnableButtons(true);
}

void TSafeModeSettingsForm::GetButtonClick()
{
    EnableButtons(false);
    const TSafeModeSlave slave = SlaveInfo();
    TSafeModeAnswer answer;
    if (Exchange.SendGetFrame(slave, TSafeModeExchange::BuildGetFrame(slave), answer) && SlaveWindow) {
        if (answer.BlockTypes != SlaveWindow->Poller.BlockTypes) SlaveWindow->SetExtensions(answer.BlockTypes);
        Mode = answer.Mode;
        Time = answer.Time();
        Ext_[0]->SetOutputStates(answer.States[0]);
        for (std::size_t i = 1; i < 4; ++i) {
            if (answer.Types[i] != 0) {
                if (Ext_[i]->DeviceType != answer.Types[i]) Ext_[i]->SetDeviceType(static_cast<std::int8_t>(answer.Types[i]));
                Ext_[i]->SetOutputStates(answer.States[i]);
            }
        }
    }
    UpdateView();
    RefreshCaption();
    EnableButtons(true);
}

void TSafeModeSettingsForm::HelpLedLedClick()
{
    if (HelpFileHandler) HelpFileHandler->ShowHelp("SafeModeSettings");
}

void TSafeModeSettingsForm::TogglePort(TSlaveFrame*, TVarixPort* port)
{
    if (port) port->SetValue(port->GetValue() == 0 ? 1 : 0);
}

QImage TSafeModeSettingsForm::Picture() { return platform::WidgetPicture(*this); }
