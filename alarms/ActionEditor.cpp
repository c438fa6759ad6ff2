#include "alarms/ActionEditor.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/Slave.h"

namespace {

std::uint8_t CodeOf(int index)
{
    return index < 0 ? 0 : static_cast<std::uint8_t>(index + 1);
}

int IndexOf(std::uint8_t code)
{
    return static_cast<int>(code) - 1;
}

}  // namespace

void TActionEditorLogic::Clear()
{
    Data.Clear();
}

void TActionEditorLogic::Load(const TActionItemData& item)
{
    Data = item;
    ActionTimeCaption = item.ActionTime.strGetTimeString();
    Valid = false;
}

void TActionEditorLogic::Store(TActionItemData& item) const
{
    item = Data;
}

void TActionEditorLogic::ClearIds()
{
    Data.EventSlaveID.clear();
    Data.ActionSlaveID.clear();
    Data.EventPortID.clear();
    Data.ActionPortID.clear();
}

TVarixPort* TActionEditorLogic::PortAt(const TVarixPortList* list, int index)
{
    return list && index >= 0 ? list->GetData(static_cast<std::uint32_t>(index)) : nullptr;
}

int TActionEditorLogic::PortIndexOf(const TVarixPortList* list, const std::string& portId)
{
    return list ? list->FindItemIndex(portId) : -1;
}

int TActionEditorLogic::SlaveIndexOf(const std::string& slaveId) const
{
    return SlaveList ? SlaveList->FindItemIndex(slaveId) : -1;
}

void TActionEditorLogic::SelectEventTriggerType(int index)
{
    Data.EventTriggerType = CodeOf(index);
    Data.ActionTimeType = 0;
    Data.ActionType = 0;
    ClearIds();
}

void TActionEditorLogic::SelectActionTimeType(int index)
{
    Data.ActionTimeType = CodeOf(index);
    Data.ActionType = 0;
    ClearIds();
}

void TActionEditorLogic::SelectSlave(int index)
{
    const TMDIChild* slave = SlaveList && index >= 0 ? SlaveList->GetData(static_cast<std::uint32_t>(index)) : nullptr;
    Data.EventSlaveID = slave ? slave->SlaveId : std::string();
    Data.ActionType = 0;
    Data.ActionSlaveID.clear();
    Data.EventPortID.clear();
    Data.ActionPortID.clear();
}

void TActionEditorLogic::SelectDigitalInputPort(int index)
{
    const TVarixPort* port = PortAt(DigitalInputPorts, index);
    Data.EventPortID = port ? port->ID : std::string();
    Data.EventSlaveID = Data.EventPortID.substr(0, 8);
}

void TActionEditorLogic::SelectAnalogInputPort(int index)
{
    const TVarixPort* port = PortAt(AnalogInputPorts, index);
    Data.EventPortID = port ? port->ID : std::string();
    Data.EventSlaveID = port ? port->GetSlaveID() : std::string();
}

void TActionEditorLogic::SelectActionType(int index)
{
    Data.ActionType = CodeOf(index);
}

void TActionEditorLogic::SelectDigitalOutputPort(int index)
{
    const TVarixPort* port = PortAt(DigitalOutputPorts, index);
    Data.ActionPortID = port ? port->ID : std::string();
    Data.ActionSlaveID = Data.ActionPortID.substr(0, 8);
}

void TActionEditorLogic::SelectPopupMessageType(int index)
{
    Data.PopupMessageType = static_cast<std::uint8_t>(std::max(index, 0));
}

void TActionEditorLogic::SetActionTime(const TTimeValue& time)
{
    Data.ActionTime = time;
    ActionTimeCaption = time.strGetTimeString();
}

TActionEditorView TActionEditorLogic::UpdateControls()
{
    TActionEditorView v;
    const std::uint8_t trigger = Data.EventTriggerType;
    const std::uint8_t action = Data.ActionType;
    v.EventTriggerTypeIndex = IndexOf(trigger);
    v.ActionTimeTypeIndex = IndexOf(Data.ActionTimeType);
    v.ActionTypeIndex = IndexOf(action);
    v.DigitalOutputPortIndex = PortIndexOf(DigitalOutputPorts, Data.ActionPortID);

    v.DigitalInputPortEnabled = trigger == 4 || trigger == 5;
    if (v.DigitalInputPortEnabled) v.DigitalInputPortIndex = PortIndexOf(DigitalInputPorts, Data.EventPortID);
    v.AnalogInputPortEnabled = trigger >= 6 && trigger <= 13;
    if (v.AnalogInputPortEnabled) v.AnalogInputPortIndex = PortIndexOf(AnalogInputPorts, Data.EventPortID);
    v.ActionTimeEnabled = trigger == 1;
    if (Data.ActionTimeType == 0) ActionTimeCaption = NoTimeCaption;
    v.ActionTimeCaption = ActionTimeCaption;

    v.SlaveEnabled =
        trigger != 0 && !v.ActionTimeEnabled && !v.DigitalInputPortEnabled && !v.AnalogInputPortEnabled;
    v.SlaveIndex = v.SlaveEnabled ? SlaveIndexOf(Data.EventSlaveID) : -1;
    v.ActionTypeEnabled = Data.ActionTimeType != 0 || !Data.EventSlaveID.empty();

    v.ProgramVisible = action == 4;
    v.EMailVisible = action == 5;
    v.PopupVisible = action == 6;
    v.Width = action >= 4 && action <= 6 ? WideWidth : NarrowWidth;

    v.DigitalOutputPortEnabled = (action >= 1 && action <= 3) ||
                                 (action == 0 && v.DigitalInputPortEnabled && !Data.EventPortID.empty());
    v.ProgramNameEnabled = action != 5;
    if (!v.ProgramNameEnabled) Data.ProgramName = BrowseProgramText;
    if (action == 6) v.PopupMessageTypeIndex = Data.PopupMessageType <= 2 ? Data.PopupMessageType : -1;

    v.PlaceholderEnabled = {trigger >= 2, true, true, trigger >= 4, trigger >= 4, trigger == 2 || trigger == 3, false};
    return v;
}

int TActionEditorLogic::InsertPlaceholder(const std::string& placeholder, int caret)
{
    std::string* text = nullptr;
    if (Data.ActionType == 5) text = &Data.EMailMessage;
    if (Data.ActionType == 4) text = &Data.ProgramParameters;
    if (!text) return -1;
    const auto at = static_cast<std::size_t>(std::clamp(caret, 0, static_cast<int>(text->size())));
    text->insert(at, placeholder);
    return static_cast<int>(at + placeholder.size());
}

std::string TActionEditorLogic::ValidateInput()
{
    Valid = false;
    switch (Data.EventTriggerType) {
    case 0:
        return "Invalid event trigger type!";
    case 1:
        if (Data.ActionTimeType == 0) return "Invalid time type!";
        try {
            TTimeValue time = Data.ActionTime;
            time.vSetFromString(ActionTimeCaption);
            Data.ActionTime = time;
        } catch (const std::exception&) {
            return "Invalid time!";
        }
        if (Data.ActionType == 0) return "Invalid action!";
        break;
    case 2:
    case 3:
        if (Data.EventSlaveID.empty() || SlaveIndexOf(Data.EventSlaveID) < 0) return "Invalid slave!";
        if (Data.ActionType == 0) return "Invalid action!";
        break;
    case 4:
    case 5:
        if (Data.EventPortID.empty()) return "Invalid digital input port!";
        if (Data.ActionType == 0) return "Invalid action!";
        break;
    default:
        break;
    }
    switch (Data.ActionType) {
    case 1:
    case 2:
    case 3:
        if (Data.ActionPortID.empty()) return "Invalid digital output port!";
        break;
    case 4: {
        std::error_code ec;
        if (Data.ProgramName.empty() || !std::filesystem::is_regular_file(Data.ProgramName, ec))
            return "Invalid program name!";
        break;
    }
    case 5:
        if (Data.EMailSubject.empty()) return "Invalid email subject!";
        if (Data.EMailMessage.empty()) return "Invalid email message!";
        if (Data.EMailReceiverAddress.empty()) return "Invalid email receiver address!";
        break;
    default:
        break;
    }
    Valid = true;
    return {};
}
