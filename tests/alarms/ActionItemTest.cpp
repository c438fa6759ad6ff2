// The action item: texts of its type codes (also outside their tables), the
// ACTION node written and read back (escaped and plain texts, line breaks,
// quotes and non-ASCII bytes), tolerant reading of damaged nodes, the
// association of grid rows, and binding to slave windows and their ports.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <functional>
#include <string>
#include <vector>

#include "alarms/ActionItem.h"
#include "app/SlaveTestSupport.h"
#include "app/VarixPort.h"
#include "components/Xmlnode.h"

using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

// The node's attributes as "NAME=value" in their order.
std::vector<std::string> Attributes(TXMLNode& node)
{
    std::vector<std::string> result;
    for (std::uint32_t i = 0; i < node.u32GetAttributeCount(); ++i) {
        const TXMLAttribute* a = node.GetAttributeAt(i);
        result.push_back(a->Name + "=" + a->Value);
    }
    return result;
}

// An ACTION node written as workspace lines and read back from them.
void WriteAndReadLines(const TActionItem& item, TActionItem& target)
{
    TXMLNode node;
    node.Name = "ACTION";
    item.WriteXML(&node);
    std::vector<std::string> lines;
    node.WriteLines(lines);
    TXMLNode back;
    std::uint32_t index = 0;
    back.ReadLines(lines, index);
    ASSERT_EQ(back.Name, "ACTION");
    target.ReadXML(&back);
}

// ---- texts of the type codes ----

struct CodeTextCase {
    std::string name;
    std::function<void(TActionItem&)> set;
    std::function<std::string(const TActionItem&)> text;
    std::string expected;
};
void PrintTo(const CodeTextCase& c, std::ostream* os) { *os << c.name; }

class ActionItemCodeText : public ::testing::TestWithParam<CodeTextCase> {};

TEST_P(ActionItemCodeText, ShowsTableTextOrUnknown)
{
    TActionItem item;
    GetParam().set(item);
    EXPECT_EQ(GetParam().text(item), GetParam().expected);
}

CodeTextCase Trigger(std::uint8_t code, std::string expected)
{
    return {"Trigger" + std::to_string(code), [code](TActionItem& i) { i.EventTriggerType = code; },
            [](const TActionItem& i) { return i.strGetEventTriggerTypeText(); }, std::move(expected)};
}
CodeTextCase TimeType(std::uint8_t code, std::string expected)
{
    return {"TimeType" + std::to_string(code), [code](TActionItem& i) { i.ActionTimeType = code; },
            [](const TActionItem& i) { return i.strGetActionTimeTypeText(); }, std::move(expected)};
}
CodeTextCase Action(std::uint8_t code, std::string expected)
{
    return {"Action" + std::to_string(code), [code](TActionItem& i) { i.ActionType = code; },
            [](const TActionItem& i) { return i.strGetActionTypeText(); }, std::move(expected)};
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ActionItemCodeText,
    ::testing::Values(Trigger(0, "None"), Trigger(1, "Time"), Trigger(2, "No response from slave alarm ON"),
                      Trigger(5, "Digital input port state changed to DOWN"),
                      Trigger(13, "Critically High analog value alarm OFF"), Trigger(14, "Unknown"),
                      Trigger(255, "Unknown"), TimeType(0, "None"), TimeType(1, "Once"), TimeType(2, "Daily"),
                      TimeType(3, "Unknown"), Action(0, "None"), Action(3, "Change digital output port STATE"),
                      Action(6, "Show PopUp Message"), Action(7, "Unknown"), Action(200, "Unknown")),
    [](const auto& info) { return info.param.name; });

TEST(ActionItemTest, ActionTimeTextHasTwoDigitFields)
{
    TActionItem item;
    EXPECT_EQ(item.strGetActionTimeText(), "00:00:00");
    item.ActionTime.vSetFromSeconds(7 * 3600 + 5 * 60 + 9);
    EXPECT_EQ(item.strGetActionTimeText(), "07:05:09");
}

TEST(ActionItemTest, ClearResetsEveryEditedField)
{
    TActionItem item;
    item.EventTriggerType = 4;
    item.ActionTimeType = 2;
    item.ActionType = 5;
    item.PopupMessageType = 1;
    item.ActionTime.vSetFromSeconds(3661);
    for (std::string* text : {&item.EventSlaveID, &item.ActionSlaveID, &item.EventPortID, &item.ActionPortID,
                              &item.ProgramName, &item.ProgramParameters, &item.EMailSubject, &item.EMailMessage,
                              &item.EMailReceiverAddress, &item.PopupMessageText})
        *text = "x";
    item.ID = "ABCD";
    item.Clear();
    TActionItem fresh;
    fresh.ID = "ABCD";  // not part of the edited record
    TXMLNode cleared, expected;
    item.WriteXML(&cleared);
    fresh.WriteXML(&expected);
    EXPECT_EQ(Attributes(cleared), Attributes(expected));
}

// ---- the ACTION node ----

TEST(ActionItemXmlTest, NewItemWritesZerosAndEmptyTextsInOrder)
{
    TActionItem item;
    TXMLNode node;
    item.WriteXML(&node);
    EXPECT_EQ(Attributes(node),
              (std::vector<std::string>{"ACTION_ITEM_ID=", "EVENT_TRIGGER_TYPE=0", "ACTION_TIME_TYPE=0",
                                        "ACTION_TIME=00:00:00", "ACTION_TYPE=0", "EVENT_SLAVE_ID=",
                                        "ACTION_SLAVE_ID=", "EVENT_PORT_ID=", "ACTION_PORT_ID=", "PROGRAM_NAME=",
                                        "PROGRAM_PARAMETERS=", "EMAIL_SUBJECT=", "EMAIL_MESSAGE=",
                                        "EMAIL_RECEIVER_ADDRESS=", "PREVIOUS_PORT_VALUE=0", "PORT_VALUE=0",
                                        "POPUP_MESSAGE_TYPE=0", "POPUP_MESSAGE_TEXT="}));
}

TEST(ActionItemXmlTest, RoundTripKeepsEveryFieldAndTheStoredForms)
{
    TActionItem item;
    item.ID = "3F0A";
    item.EventTriggerType = 12;
    item.ActionTimeType = 2;
    item.ActionTime.vSetFromSeconds(23 * 3600 + 59 * 60 + 55);
    item.ActionType = 4;
    item.EventSlaveID = "AB12CD34";
    item.ActionSlaveID = "99887766";
    item.EventPortID = "AB12CD340007";
    item.ActionPortID = "99887766000A";
    item.ProgramName = "/usr/bin/notify \"x\"";
    item.ProgramParameters = "a b";
    item.EMailSubject = "Pump \"2\" <stopped> \xC3\xA4";
    item.EMailMessage = "Line 1\r\nLine \\2 \"q\"\r\n\xC3\xB6\xE2\x82\xAC";
    item.EMailReceiverAddress = "op@example.org";
    item.PreviousPortValue = 4000000000u;
    item.PortValue = -17;
    item.PopupMessageType = 2;
    item.PopupMessageText = "Tank \"A\" is full \xC3\xBC";

    TXMLNode node;
    item.WriteXML(&node);
    EXPECT_EQ(node.strGetAttributeValue("PROGRAM_PARAMETERS", "?"), "\\61\\20\\62");
    EXPECT_EQ(node.strGetAttributeValue("EMAIL_MESSAGE", "?").substr(0, 9), "\\4C\\69\\6E");
    EXPECT_EQ(node.strGetAttributeValue("EMAIL_SUBJECT", "?"), item.EMailSubject);
    EXPECT_EQ(node.strGetAttributeValue("PROGRAM_NAME", "?"), item.ProgramName);
    EXPECT_EQ(node.strGetAttributeValue("POPUP_MESSAGE_TEXT", "?"), item.PopupMessageText);
    EXPECT_EQ(node.strGetAttributeValue("ACTION_TIME", "?"), "23:59:55");

    TActionItem back;
    WriteAndReadLines(item, back);
    TXMLNode again;
    back.WriteXML(&again);
    EXPECT_EQ(Attributes(again), Attributes(node));
    EXPECT_EQ(back.EMailMessage, item.EMailMessage);
    EXPECT_EQ(back.PreviousPortValue, 4000000000u);
    EXPECT_EQ(back.PortValue, -17);
}

// Pop-up texts: single-line ones stay plain, ones with a line break are
// stored with every byte escaped; each reads back exactly.
struct PopupCase {
    std::string name;
    std::string text;
    std::string stored;
};
void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class ActionItemPopupText : public ::testing::TestWithParam<PopupCase> {};

TEST_P(ActionItemPopupText, StoredFormAndReadBack)
{
    TActionItem item;
    item.PopupMessageText = GetParam().text;
    TXMLNode node;
    item.WriteXML(&node);
    EXPECT_EQ(node.strGetAttributeValue("POPUP_MESSAGE_TEXT", "?"), GetParam().stored);
    TActionItem back;
    back.PopupMessageText = "old";
    WriteAndReadLines(item, back);
    EXPECT_EQ(back.PopupMessageText, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ActionItemPopupText,
    ::testing::Values(PopupCase{"Plain", "Door \"3\" open", "Door \"3\" open"},
                      PopupCase{"NonAscii", "T\xC3\xBCr", "T\xC3\xBCr"},
                      PopupCase{"Backslashes", "C:\\4x\\", "C:\\4x\\"},
                      PopupCase{"Empty", "", ""},
                      PopupCase{"CrLf", "a\r\nb", "\\61\\0D\\0A\\62"},
                      PopupCase{"LoneLf", "\n", "\\0A"},
                      PopupCase{"LooksEscaped", "\\41", "\\5C\\34\\31"}),
    [](const auto& info) { return info.param.name; });

// Damaged or incomplete nodes: every value is read tolerantly and the
// attributes after a damaged one are still read.
struct ReadCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::function<void(const TActionItem&)> check;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ActionItemTolerantRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ActionItemTolerantRead, ReadsWithoutRaising)
{
    TActionItem item;
    item.ActionTime.vSetFromSeconds(3723);
    item.PreviousPortValue = 5;
    item.PortValue = 6;
    item.PopupMessageType = 2;
    item.PopupMessageText = "kept";
    item.ProgramName = "old";
    TXMLNode node;
    node.Name = "ACTION";
    for (const auto& [name, value] : GetParam().attributes) node.AddAttribute(name, value);
    EXPECT_NO_THROW(item.ReadXML(&node));
    GetParam().check(item);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, ActionItemTolerantRead,
    ::testing::Values(
        ReadCase{"EmptyNode", {},
                 [](const TActionItem& i) {
                     EXPECT_EQ(i.EventTriggerType, 0);
                     EXPECT_EQ(i.ProgramName, "");
                     EXPECT_EQ(i.strGetActionTimeText(), "01:02:03");
                     EXPECT_EQ(i.PreviousPortValue, 5u);
                     EXPECT_EQ(i.PortValue, 6);
                     EXPECT_EQ(i.PopupMessageType, 2);
                     EXPECT_EQ(i.PopupMessageText, "kept");
                 }},
        ReadCase{"NonNumericCodesGiveDefaults",
                 {{"EVENT_TRIGGER_TYPE", "abc"}, {"ACTION_TIME_TYPE", ""}, {"ACTION_TYPE", "2x"},
                  {"PREVIOUS_PORT_VALUE", "high"}, {"PORT_VALUE", "1.5"}, {"POPUP_MESSAGE_TYPE", "-"},
                  {"POPUP_MESSAGE_TEXT", "after"}},
                 [](const TActionItem& i) {
                     EXPECT_EQ(i.EventTriggerType, 0);
                     EXPECT_EQ(i.ActionTimeType, 0);
                     EXPECT_EQ(i.ActionType, 0);
                     EXPECT_EQ(i.PreviousPortValue, 5u);
                     EXPECT_EQ(i.PortValue, 6);
                     EXPECT_EQ(i.PopupMessageType, 2);
                     EXPECT_EQ(i.PopupMessageText, "after");
                 }},
        ReadCase{"CodesKeepLowEightBits",
                 {{"EVENT_TRIGGER_TYPE", "258"}, {"ACTION_TYPE", "-1"}, {"POPUP_MESSAGE_TYPE", "$101"}},
                 [](const TActionItem& i) {
                     EXPECT_EQ(i.EventTriggerType, 2);
                     EXPECT_EQ(i.ActionType, 255);
                     EXPECT_EQ(i.strGetActionTypeText(), "Unknown");
                     EXPECT_EQ(i.PopupMessageType, 1);
                 }},
        ReadCase{"DamagedTimeKeepsTime",
                 {{"ACTION_TIME", "ab:cd:ef"}, {"PROGRAM_NAME", "new"}},
                 [](const TActionItem& i) {
                     EXPECT_EQ(i.strGetActionTimeText(), "01:02:03");
                     EXPECT_EQ(i.ProgramName, "new");
                 }},
        ReadCase{"TimeRead", {{"ACTION_TIME", "6:07:08"}},
                 [](const TActionItem& i) { EXPECT_EQ(i.strGetActionTimeText(), "06:07:08"); }},
        ReadCase{"BackslashWithoutHexStays",
                 {{"PROGRAM_PARAMETERS", "\\q\\4G\\61"}, {"EMAIL_MESSAGE", "\\"}},
                 [](const TActionItem& i) {
                     EXPECT_EQ(i.ProgramParameters, "\\q\\4Ga");
                     EXPECT_EQ(i.EMailMessage, "\\");
                 }},
        ReadCase{"NegativePreviousValueWraps", {{"PREVIOUS_PORT_VALUE", "-1"}},
                 [](const TActionItem& i) { EXPECT_EQ(i.PreviousPortValue, 0xFFFFFFFFu); }},
        ReadCase{"PortValueBeyond32BitsKeepsValue", {{"PORT_VALUE", "99999999999"}},
                 [](const TActionItem& i) { EXPECT_EQ(i.PortValue, 6); }},
        ReadCase{"PortValueInHex", {{"PORT_VALUE", "$10"}},
                 [](const TActionItem& i) { EXPECT_EQ(i.PortValue, 16); }},
        ReadCase{"OnlyTableFieldsAreRead", {{"ACTION_ITEM_ID", "0B1C"}, {"HIGHLIGHT_COUNTER", "3"}},
                 [](const TActionItem& i) {
                     EXPECT_EQ(i.ID, "0B1C");
                     EXPECT_EQ(i.HighlightCounter, 0u);
                     EXPECT_EQ(i.EventSlave, nullptr);
                     EXPECT_FALSE(i.TimeLatch);
                 }}),
    [](const auto& info) { return info.param.name; });

// ---- association ----

struct AssociationCase {
    std::string name;
    std::string selectedId;
    std::vector<std::string> selected;  // event slave, action slave, event port, action port
    std::vector<std::string> other;
    bool associated;
};
void PrintTo(const AssociationCase& c, std::ostream* os) { *os << c.name; }

class ActionItemAssociation : public ::testing::TestWithParam<AssociationCase> {};

TActionItem MakeItem(const std::string& id, const std::vector<std::string>& ids)
{
    TActionItem item;
    item.ID = id;
    item.EventSlaveID = ids[0];
    item.ActionSlaveID = ids[1];
    item.EventPortID = ids[2];
    item.ActionPortID = ids[3];
    return item;
}

TEST_P(ActionItemAssociation, FlagFollowsSharedSlavesAndPorts)
{
    const AssociationCase& c = GetParam();
    const TActionItem selected = MakeItem(c.selectedId, c.selected);
    TActionItem item = MakeItem("A000", c.other);
    item.Associated = !c.associated;
    item.UpdateAssociation(selected);
    EXPECT_EQ(item.Associated, c.associated);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ActionItemAssociation,
    ::testing::Values(
        AssociationCase{"NothingShared", "B000", {"S1", "S2", "P1", "P2"}, {"S3", "S4", "P3", "P4"}, false},
        AssociationCase{"SameEventSlave", "B000", {"S1", "S2", "", ""}, {"S1", "S4", "", ""}, true},
        AssociationCase{"SameActionSlave", "B000", {"S1", "S2", "", ""}, {"S3", "S2", "", ""}, true},
        AssociationCase{"BothWithoutActionSlave", "B000", {"S1", "", "P1", ""}, {"S3", "", "P3", ""}, true},
        AssociationCase{"SameEventPort", "B000", {"S1", "S2", "P1", "P2"}, {"S3", "S4", "P1", "P4"}, true},
        AssociationCase{"SameActionPort", "B000", {"S1", "S2", "P1", "P2"}, {"S3", "S4", "P3", "P2"}, true},
        AssociationCase{"EmptyPortsDoNotCount", "B000", {"S1", "S2", "", ""}, {"S3", "S4", "", ""}, false},
        AssociationCase{"CrossedSidesDoNotCount", "B000", {"S1", "S2", "P1", "P2"}, {"S2", "S1", "P2", "P1"},
                        false},
        AssociationCase{"NeverWithItself", "A000", {"S1", "S2", "P1", "P2"}, {"S1", "S2", "P1", "P2"}, false}),
    [](const auto& info) { return info.param.name; });

// ---- binding to slave windows ----

struct BindingSide {
    std::string name;
    void (TActionItem::*setSlave)(TMDIChild*);
    void (TActionItem::*setPort)(TVarixPort*);
    TMDIChild* TActionItem::*slave;
    TVarixPort* TActionItem::*port;
    std::string TActionItemData::*slaveId;
    std::string TActionItemData::*portId;
    std::uint32_t portIndex;
};
void PrintTo(const BindingSide& c, std::ostream* os) { *os << c.name; }

class ActionItemBinding : public ::testing::TestWithParam<BindingSide> {
protected:
    ActionItemBinding()
    {
        first = OpenSlave(services, area, 1, 0, 1);
        second = OpenSlave(services, area, 1, 0, 2);
    }
    TestServices services{false};
    QMdiArea area;
    TMDIChild* first = nullptr;
    TMDIChild* second = nullptr;
};

TEST_P(ActionItemBinding, SlaveAndPortSetPointersAndIds)
{
    const BindingSide& s = GetParam();
    ASSERT_NE(first->SlaveId, second->SlaveId);
    TActionItem item;

    (item.*s.setSlave)(first);
    EXPECT_EQ(item.*s.slave, first);
    EXPECT_EQ(item.*s.slaveId, first->SlaveId);

    // Null keeps the ID.
    (item.*s.setSlave)(nullptr);
    EXPECT_EQ(item.*s.slave, nullptr);
    EXPECT_EQ(item.*s.slaveId, first->SlaveId);

    // A port of another slave takes over the slave ID, not the pointer.
    (item.*s.setSlave)(first);
    TVarixPort* port = second->Frame(0)->Port(s.portIndex);
    ASSERT_NE(port, nullptr);
    (item.*s.setPort)(port);
    EXPECT_EQ(item.*s.port, port);
    EXPECT_EQ(item.*s.portId, port->ID);
    EXPECT_EQ(item.*s.slaveId, second->SlaveId);
    EXPECT_EQ(item.*s.slaveId, port->ID.substr(0, 8));
    EXPECT_EQ(item.*s.slave, first);
    EXPECT_EQ(second->GetPort(item.*s.portId), port);

    // Null empties the port ID and keeps the slave ID.
    (item.*s.setPort)(nullptr);
    EXPECT_EQ(item.*s.port, nullptr);
    EXPECT_EQ(item.*s.portId, "");
    EXPECT_EQ(item.*s.slaveId, second->SlaveId);

    // The other side is untouched.
    const bool eventSide = s.slave == &TActionItem::EventSlave;
    EXPECT_EQ(eventSide ? item.ActionSlaveID : item.EventSlaveID, "");
    EXPECT_EQ(eventSide ? item.ActionPortID : item.EventPortID, "");
}

INSTANTIATE_TEST_SUITE_P(
    Sides, ActionItemBinding,
    ::testing::Values(BindingSide{"Event", &TActionItem::SetEventSlave, &TActionItem::SetEventPort,
                                  &TActionItem::EventSlave, &TActionItem::EventPort, &TActionItemData::EventSlaveID,
                                  &TActionItemData::EventPortID, PI::DI2},
                      BindingSide{"Action", &TActionItem::SetActionSlave, &TActionItem::SetActionPort,
                                  &TActionItem::ActionSlave, &TActionItem::ActionPort,
                                  &TActionItemData::ActionSlaveID, &TActionItemData::ActionPortID, PI::DO3}),
    [](const auto& info) { return info.param.name; });

TEST(ActionItemListTest, ItemsGetUniqueHexNames)
{
    TActionItemList list;
    auto* a = new TActionItem;
    auto* b = new TActionItem;
    a->ID = list.Add(a);
    b->ID = list.Add(b);
    EXPECT_EQ(a->ID.size(), 4u);
    EXPECT_NE(a->ID, b->ID);
    EXPECT_EQ(list.Find(b->ID), b);
}

}  // namespace
