#include "alarms/ActionEditor.h"

#include <algorithm>
#include <exception>

#include "alarms/ProgramSearch.h"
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

TActionEditorChoices PortChoices(const TVarixPortList* list)
{
    TActionEditorChoices choices;
    for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
        if (const TVarixPort* port = list->GetData(i))
            choices.push_back({port->ID, port->GetSlaveID(), port->GetFullName()});
    return choices;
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

void TActionEditorLogic::TakeOffers()
{
    OfferedSlaves.clear();
    for (std::uint32_t i = 0; SlaveList && i < SlaveList->GetCount(); ++i)
        if (const TMDIChild* slave = SlaveList->GetData(i))
            OfferedSlaves.push_back({slave->SlaveId, slave->SlaveId, slave->SlaveName});
    OfferedDigitalInputs = PortChoices(DigitalInputPorts);
    OfferedAnalogInputs = PortChoices(AnalogInputPorts);
    OfferedDigitalOutputs = PortChoices(DigitalOutputPorts);
}

const TActionEditorChoice* TActionEditorLogic::ChoiceAt(const TActionEditorChoices& choices, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < choices.size() ? &choices[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}

int TActionEditorLogic::ChoiceIndexOf(const TActionEditorChoices& choices, const std::string& id)
{
    if (id.empty()) return -1;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].Id == id) return static_cast<int>(i);
    return -1;
}

bool TActionEditorLogic::IsListed(const TVarixPortList* list, const std::string& portId)
{
    return list && !portId.empty() && list->FindItemIndex(portId) >= 0;
}

bool TActionEditorLogic::IsSlaveOpen(const std::string& slaveId) const
{
    return SlaveList && !slaveId.empty() && SlaveList->FindItemIndex(slaveId) >= 0;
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
    const TActionEditorChoice* slave = ChoiceAt(OfferedSlaves, index);
    Data.EventSlaveID = slave ? slave->Id : std::string();
    Data.ActionType = 0;
    Data.ActionSlaveID.clear();
    Data.EventPortID.clear();
    Data.ActionPortID.clear();
}

void TActionEditorLogic::SelectDigitalInputPort(int index)
{
    const TActionEditorChoice* port = ChoiceAt(OfferedDigitalInputs, index);
    Data.EventPortID = port ? port->Id : std::string();
    Data.EventSlaveID = Data.EventPortID.substr(0, 8);
}

void TActionEditorLogic::SelectAnalogInputPort(int index)
{
    const TActionEditorChoice* port = ChoiceAt(OfferedAnalogInputs, index);
    Data.EventPortID = port ? port->Id : std::string();
    Data.EventSlaveID = port ? port->SlaveId : std::string();
}

void TActionEditorLogic::SelectActionType(int index)
{
    Data.ActionType = CodeOf(index);
}

void TActionEditorLogic::SelectDigitalOutputPort(int index)
{
    const TActionEditorChoice* port = ChoiceAt(OfferedDigitalOutputs, index);
    Data.ActionPortID = port ? port->Id : std::string();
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
    v.DigitalOutputPortIndex = ChoiceIndexOf(OfferedDigitalOutputs, Data.ActionPortID);

    v.DigitalInputPortEnabled = trigger == 4 || trigger == 5;
    if (v.DigitalInputPortEnabled) v.DigitalInputPortIndex = ChoiceIndexOf(OfferedDigitalInputs, Data.EventPortID);
    v.AnalogInputPortEnabled = trigger >= 6 && trigger <= 13;
    if (v.AnalogInputPortEnabled) v.AnalogInputPortIndex = ChoiceIndexOf(OfferedAnalogInputs, Data.EventPortID);
    v.ActionTimeEnabled = trigger == 1;
    if (Data.ActionTimeType == 0) ActionTimeCaption = NoTimeCaption;
    v.ActionTimeCaption = ActionTimeCaption;

    v.SlaveEnabled =
        trigger != 0 && !v.ActionTimeEnabled && !v.DigitalInputPortEnabled && !v.AnalogInputPortEnabled;
    v.SlaveIndex = v.SlaveEnabled ? ChoiceIndexOf(OfferedSlaves, Data.EventSlaveID) : -1;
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
        if (!IsSlaveOpen(Data.EventSlaveID)) return "Invalid slave!";
        if (Data.ActionType == 0) return "Invalid action!";
        break;
    case 4:
    case 5:
        // Checked in the live list: the port's slave may have gone meanwhile.
        if (!IsListed(DigitalInputPorts, Data.EventPortID)) return "Invalid digital input port!";
        if (Data.ActionType == 0) return "Invalid action!";
        break;
    default:
        // No port is needed here, but a chosen port whose slave went away is not taken.
        if (!Data.EventPortID.empty() && !IsListed(AnalogInputPorts, Data.EventPortID)) return "Invalid slave!";
        break;
    }
    switch (Data.ActionType) {
    case 1:
    case 2:
    case 3:
        if (!IsListed(DigitalOutputPorts, Data.ActionPortID)) return "Invalid digital output port!";
        break;
    case 4:
        // Found the way the start finds it: a bare name through PATH.
        if (alarms::FindProgramFile(Data.ProgramName).empty()) return "Invalid program name!";
        break;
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
