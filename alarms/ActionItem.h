#pragma once
// One action of the alarm action list: an event (a time of day, a slave's
// no-response alarm, a digital input, an analog input's alarm state) tied to
// an action (switch a digital output, run a program, send an e-mail, show a
// pop-up message).
//
// TActionItemData is the part the action editor edits; TActionItem adds the
// resolved slave windows and ports (not owned), the state seen at the last
// evaluation and the grid flags. The action list owns the items and drops
// an item before the slave window it points to goes.
#include <cstdint>
#include <string>

#include "core/DynamicList.h"
#include "core/ValueTypes.h"

class TMDIChild;
class TVarixPort;
class TXMLNode;

class TActionItemData {
public:
    std::uint8_t EventTriggerType = 0;  // 0..13
    std::uint8_t ActionTimeType = 0;    // 0..2, with the time trigger only
    std::uint8_t ActionType = 0;        // 0..6
    TTimeValue ActionTime;
    std::uint8_t PopupMessageType = 0;  // 0..2
    std::string EventSlaveID;
    std::string ActionSlaveID;
    std::string EventPortID;
    std::string ActionPortID;
    std::string ProgramName;
    std::string ProgramParameters;
    std::string EMailSubject;
    std::string EMailMessage;
    std::string EMailReceiverAddress;
    std::string PopupMessageText;

    // Type codes 0, action time 00:00:00, every text empty.
    void Clear();
};

class TActionItem : public TActionItemData {
public:
    TActionItem() = default;
    ~TActionItem() = default;

    TMDIChild* EventSlave = nullptr;
    TMDIChild* ActionSlave = nullptr;
    TVarixPort* EventPort = nullptr;
    TVarixPort* ActionPort = nullptr;
    std::int8_t StoredSlaveAlarmState = 0;
    std::int8_t StoredPortAlarmState = 0;
    std::string ID;  // the item's name in the action list
    std::int32_t PortValue = 0;
    std::uint32_t PreviousPortValue = 0;
    std::uint32_t HighlightCounter = 0;
    bool TimeLatch = false;
    bool Selected = false;
    bool Associated = false;

    // Texts of the item's codes; "Unknown" for a code outside its table.
    std::string strGetEventTriggerTypeText() const;
    std::string strGetActionTimeTypeText() const;
    std::string strGetActionTypeText() const;
    // "hh:mm:ss".
    std::string strGetActionTimeText() const;

    // Keep the pointer; a slave window also gives its SlaveId to the slave
    // ID, null leaves the ID as it is.
    void SetEventSlave(TMDIChild* slave);
    void SetActionSlave(TMDIChild* slave);
    // Keep the pointer; a port gives its ID to the port ID and its first 8
    // characters to the slave ID. Null empties the port ID only.
    void SetEventPort(TVarixPort* port);
    void SetActionPort(TVarixPort* port);

    // Associated := this item is not the selected one (by ID) and shares an
    // event or action port (non-empty) or an event or action slave ID with it.
    void UpdateAssociation(const TActionItem& selected);

    // The attributes of the item's ACTION node, appended to node.
    void WriteXML(TXMLNode* node) const;
    // Reads those attributes back. Never raises: a missing attribute or a
    // damaged number gives its default (0 for the type codes, the item's
    // current value for the port values and the pop-up type), a damaged
    // time leaves the action time as it is.
    void ReadXML(TXMLNode* node);
};

using TActionItemList = TDynamicList<TActionItem>;
