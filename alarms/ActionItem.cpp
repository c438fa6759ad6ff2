#include "alarms/ActionItem.h"

#include <exception>

#include "app/Slave.h"
#include "app/VarixPort.h"
#include "components/XmlRead.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/NameTables.h"

namespace {

constexpr std::int8_t kEscapeEveryByte = 4;

template <std::size_t N, std::size_t W>
std::string CodeText(const char (&table)[N][W], std::uint8_t code)
{
    return code < N ? GetNameTableText(table, code) : std::string("Unknown");
}

// True for a non-empty text made only of "\" + two upper-case hex digits,
// the form EscapeString gives when it escapes every byte.
bool IsEscapedEveryByte(const std::string& text)
{
    if (text.empty() || text.size() % 3 != 0) return false;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t i = 0; i < text.size(); i += 3)
        if (text[i] != '\\' || !hex(text[i + 1]) || !hex(text[i + 2])) return false;
    return true;
}

// The pop-up text is kept plain; one holding a line break is stored with
// every byte escaped, and so is a plain one that would read as such.
std::string PopupTextToStored(const std::string& text)
{
    const bool lineBreak = text.find_first_of("\r\n") != std::string::npos;
    return lineBreak || IsEscapedEveryByte(text) ? DovraBase::EscapeString(text, kEscapeEveryByte) : text;
}

std::string PopupTextFromStored(const std::string& stored)
{
    return IsEscapedEveryByte(stored) ? DovraBase::UnescapeString(stored) : stored;
}

}  // namespace

void TActionItemData::Clear()
{
    *this = TActionItemData();
}

std::string TActionItem::strGetEventTriggerTypeText() const
{
    return CodeText(ActionTriggerNames, EventTriggerType);
}

std::string TActionItem::strGetActionTimeTypeText() const
{
    return CodeText(ActionTimeNames, ActionTimeType);
}

std::string TActionItem::strGetActionTypeText() const
{
    return CodeText(ActionTypeNames, ActionType);
}

std::string TActionItem::strGetActionTimeText() const
{
    return ActionTime.strGetTimeString();
}

void TActionItem::SetEventSlave(TMDIChild* slave)
{
    EventSlave = slave;
    if (slave) EventSlaveID = slave->SlaveId;
}

void TActionItem::SetActionSlave(TMDIChild* slave)
{
    ActionSlave = slave;
    if (slave) ActionSlaveID = slave->SlaveId;
}

namespace {

// Binds one end of an item to a port: the port, its ID and its slave's ID.
void BindPort(TVarixPort* port, TVarixPort*& boundPort, std::string& portId, std::string& slaveId)
{
    boundPort = port;
    portId.clear();
    if (!port) return;
    portId = port->ID;
    slaveId = port->GetSlaveID();
}

}  // namespace

void TActionItem::SetEventPort(TVarixPort* port) { BindPort(port, EventPort, EventPortID, EventSlaveID); }

void TActionItem::SetActionPort(TVarixPort* port) { BindPort(port, ActionPort, ActionPortID, ActionSlaveID); }

void TActionItem::UpdateAssociation(const TActionItem& selected)
{
    Associated = false;
    if (ID == selected.ID) return;
    // The slave IDs are compared even when empty: two items without an
    // action slave count as associated.
    Associated = (!selected.EventPortID.empty() && selected.EventPortID == EventPortID) ||
                 (!selected.ActionPortID.empty() && selected.ActionPortID == ActionPortID) ||
                 selected.EventSlaveID == EventSlaveID || selected.ActionSlaveID == ActionSlaveID;
}

void TActionItem::WriteXML(TXMLNode* node) const
{
    node->AddAttribute("ACTION_ITEM_ID", ID);
    node->AddAttribute("EVENT_TRIGGER_TYPE", std::to_string(EventTriggerType));
    node->AddAttribute("ACTION_TIME_TYPE", std::to_string(ActionTimeType));
    node->AddAttribute("ACTION_TIME", ActionTime.strGetTimeString());
    node->AddAttribute("ACTION_TYPE", std::to_string(ActionType));
    node->AddAttribute("EVENT_SLAVE_ID", EventSlaveID);
    node->AddAttribute("ACTION_SLAVE_ID", ActionSlaveID);
    node->AddAttribute("EVENT_PORT_ID", EventPortID);
    node->AddAttribute("ACTION_PORT_ID", ActionPortID);
    node->AddAttribute("PROGRAM_NAME", ProgramName);
    node->AddAttribute("PROGRAM_PARAMETERS", DovraBase::EscapeString(ProgramParameters, kEscapeEveryByte));
    node->AddAttribute("EMAIL_SUBJECT", EMailSubject);
    node->AddAttribute("EMAIL_MESSAGE", DovraBase::EscapeString(EMailMessage, kEscapeEveryByte));
    node->AddAttribute("EMAIL_RECEIVER_ADDRESS", EMailReceiverAddress);
    node->AddAttribute("PREVIOUS_PORT_VALUE", std::to_string(PreviousPortValue));
    node->AddAttribute("PORT_VALUE", std::to_string(PortValue));
    node->AddAttribute("POPUP_MESSAGE_TYPE", std::to_string(PopupMessageType));
    node->AddAttribute("POPUP_MESSAGE_TEXT", PopupTextToStored(PopupMessageText));
}

void TActionItem::ReadXML(TXMLNode* node)
{
    const std::string none;
    ID = node->strGetAttributeValue("ACTION_ITEM_ID", none);
    EventTriggerType = XmlAttributeOr<std::uint8_t>(node, "EVENT_TRIGGER_TYPE", 0, xnLenient);
    ActionTimeType = XmlAttributeOr<std::uint8_t>(node, "ACTION_TIME_TYPE", 0, xnLenient);
    try {
        ActionTime.vSetFromString(node->strGetAttributeValue("ACTION_TIME", none));
    } catch (const std::exception&) {
        // A time that is no time leaves the action time as it is.
    }
    ActionType = XmlAttributeOr<std::uint8_t>(node, "ACTION_TYPE", 0, xnLenient);
    EventSlaveID = node->strGetAttributeValue("EVENT_SLAVE_ID", none);
    ActionSlaveID = node->strGetAttributeValue("ACTION_SLAVE_ID", none);
    EventPortID = node->strGetAttributeValue("EVENT_PORT_ID", none);
    ActionPortID = node->strGetAttributeValue("ACTION_PORT_ID", none);
    ProgramName = node->strGetAttributeValue("PROGRAM_NAME", none);
    ProgramParameters = DovraBase::UnescapeString(node->strGetAttributeValue("PROGRAM_PARAMETERS", none));
    EMailSubject = node->strGetAttributeValue("EMAIL_SUBJECT", none);
    EMailMessage = DovraBase::UnescapeString(node->strGetAttributeValue("EMAIL_MESSAGE", none));
    EMailReceiverAddress = node->strGetAttributeValue("EMAIL_RECEIVER_ADDRESS", none);
    PreviousPortValue = XmlAttributeOr<std::uint32_t>(node, "PREVIOUS_PORT_VALUE", PreviousPortValue, xnLenient);
    PortValue = XmlAttributeOr<std::int32_t>(node, "PORT_VALUE", PortValue, xnLenient);
    PopupMessageType = XmlAttributeOr<std::uint8_t>(node, "POPUP_MESSAGE_TYPE", PopupMessageType, xnLenient);
    if (const TXMLAttribute* text = node->GetAttribute("POPUP_MESSAGE_TEXT"))
        PopupMessageText = PopupTextFromStored(text->Value);
}
