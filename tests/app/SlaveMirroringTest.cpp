// Slave outputs and the pro-network mirroring of slave windows: the checks of
// an output click, the Send button, the mirroring messages with their bodies,
// a mirror's remote SET and GET reaching the serving window through a fake
// network link, remote requests that are never answered, and hostile
// message bodies. The serving window talks to the simulated slave over a
// pseudo-terminal; the fake link is the TCP manager's test seam.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SlaveTestSupport.h"
#include "app/Frame_PortAnalog.h"
#include "components/ValueBar.h"
#include "comm/ComPortConnection.h"
#include "comm/NetPort.h"
#include "comm/NetworkFrame.h"
#include "components/CommPort.h"
#include "components/Xmlnode.h"
#include "platform/Random.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

constexpr const char* kOwnerAddress = "10.0.0.1";
constexpr const char* kPeerAddress = "10.0.0.2";

// What the fake link saw of a packet queued for it.
struct LinkPacket {
    TCommStackPacket* packet;  // still listed in its stack while the test runs
    std::string command;
    std::string destination;
    std::string description;
    std::string body;
    bool waitForAnswer;
};

// Lists the address as a connected link of the stack and records every
// packet queued for a link.
void AttachFakeLink(TCommStack& stack, const std::string& address, std::vector<LinkPacket>& seen)
{
    stack.NetPort->TestLinks = {address};
    stack.NetPort->OnTestEnqueue = [&seen](TCommStackPacket* p) {
        seen.push_back({p, p->CommandName, p->Destination, p->Description, p->XMLText, p->WaitForAnswer});
    };
}

std::vector<std::string> Commands(const std::vector<LinkPacket>& seen)
{
    std::vector<std::string> commands;
    for (const LinkPacket& p : seen) commands.push_back(p.command);
    return commands;
}

// The last packet of that command, null when there is none.
const LinkPacket* LastOf(const std::vector<LinkPacket>& seen, const std::string& command)
{
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (it->command == command) return &*it;
    return nullptr;
}

// A received message body as the main window reads it: the document and
// its SLAVE node.
struct Body {
    explicit Body(const std::string& text) { document.LoadFromString(text); }
    TXMLNode* Slave() { return document.GetNode("SLAVE", false); }
    TXMLFile document;
};

class MirroringFixture : public ::testing::Test {
protected:
    MirroringFixture()
    {
        area.resize(1400, 700);
        area.show();
        // No test here waits out a silent slave: a long answer time keeps a
        // busy machine's delays from being taken for one.
        owner.stack->ComPort->SetAlarmTime(10000);
        AttachFakeLink(*owner.stack, kPeerAddress, ownerLink);
        AttachFakeLink(*peer.stack, kOwnerAddress, peerLink);
    }

    // The owner's serving window on ComPort1 with the simulated slave.
    TMDIChild* OpenServing(int deviceType)
    {
        sim.AddSlave(1, deviceType);
        TCommPort* port = owner.stack->ComPort->GetConnection("ComPort1")->GetCommPort();
        port->vSetDevicePath(sim.DevicePath());
        owner.stack->ComPort->OpenPort("ComPort1");
        EXPECT_TRUE(owner.stack->ComPort->GetConnection("ComPort1")->GetConnected());
        return OpenSlave(owner, area, static_cast<std::int8_t>(deviceType));
    }

    // The peer's mirror of a serving window, made from the serving window's
    // "ServerSlaveCreate" as the peer's main window does.
    TMDIChild* OpenMirror(TMDIChild* serving)
    {
        serving->BroadcastSlaveCreate();
        const LinkPacket* create = LastOf(ownerLink, "ServerSlaveCreate");
        EXPECT_NE(create, nullptr);
        auto* mirror = new TMDIChild(&peer, nullptr, TMDIChild::LayoutNormal, QPoint(0, 0));
        area.addSubWindow(mirror);
        mirror->SetRemote(true);
        mirror->RemoteAddress = kOwnerAddress;
        Body body(create ? create->body : std::string());
        mirror->ReadNetworkXML(body.Slave());
        mirror->Ready = true;
        mirror->parentWidget()->show();
        return mirror;
    }

    // Output commands ("SET", "SCD") the slave has heard.
    std::size_t OutputCommands() const
    {
        const auto frames = sim.Frames();
        return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [](const sim::ReceivedFrame& f) {
            return f.mnemonic == "SET" || f.mnemonic == "SCD";
        }));
    }

    bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
    }

    sim::SimSlave sim;
    TestServices owner{true};
    TestServices peer{true};
    std::vector<LinkPacket> ownerLink;
    std::vector<LinkPacket> peerLink;
    QMdiArea area;
};

// ---------------------------------------------------------------- output click

struct ClickCase {
    std::string name;
    bool remote = false;
    std::function<void(TMDIChild*, TVarixPort*)> setup;
    std::string error;     // the message shown, empty for none
    bool changes = false;  // the output toggles and a "SET" goes out
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

void Mode(TMDIChild* c, std::uint8_t mode, std::uint32_t seconds)
{
    c->Poller.UpdateTime.vSetFromSeconds(seconds);
    c->SetUpdateMode(mode);
}

class OutputClick : public MirroringFixture, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(OutputClick, ChecksInOrder)
{
    const ClickCase& c = GetParam();
    TMDIChild* serving = OpenServing(1);
    TMDIChild* window = c.remote ? OpenMirror(serving) : serving;
    TVarixPort* do3 = window->Frame(0)->Port(PI::DO3);
    if (c.setup) c.setup(window, do3);
    const std::uint32_t before = do3->Value;
    const std::size_t remoteSetsBefore = peerLink.size();

    window->Frame(0)->OnOutputClick(window->Frame(0), do3);

    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    EXPECT_EQ(errors, c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    EXPECT_EQ(do3->Value, c.changes ? 1 - before : before);
    if (!c.changes) {
        EXPECT_EQ(peerLink.size(), remoteSetsBefore);
        // No output command goes out; a window in Auto or Time polls on its
        // own meanwhile, so reads are not counted.
        testsupport::ProcessEventsFor(100ms);
        EXPECT_EQ(OutputCommands(), 0u);
        return;
    }
    EXPECT_FALSE(do3->Confirmed);
    if (c.remote) {
        // The owner's answer confirms the mirror's output.
        EXPECT_EQ(window->Poller.PendingOutputPort, do3);
        ASSERT_EQ(Commands(peerLink), std::vector<std::string>{"SlaveRemoteSet"});
        EXPECT_EQ(sim.FrameCount(), 0u);
        return;
    }
    // The slave takes the output and the acknowledgement confirms it.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(window) && do3->Confirmed; }, 30s));
    EXPECT_EQ(sim.OutputData(1, 0).substr(0, 1), "4");
    EXPECT_EQ(do3->Value, 1u);
}

const auto kRouted = [](TMDIChild*, TVarixPort* p) { p->SetRouted(true); };
const auto kAutomated = [](TMDIChild*, TVarixPort* p) { p->SetAutomated(true); };

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputClick,
    ::testing::Values(
        ClickCase{"RoutedPort", false, kRouted, "Routed ports cannot be changed!"},
        ClickCase{"RoutedBeforeAutomated", false,
                  [](TMDIChild* w, TVarixPort* p) {
                      p->SetRouted(true);
                      p->SetAutomated(true);
                  },
                  "Routed ports cannot be changed!"},
        ClickCase{"AutomatedPort", false, kAutomated, "Automated ports cannot be changed!"},
        ClickCase{"AutomatedBeforeRemoteChecks", true,
                  [](TMDIChild* w, TVarixPort* p) {
                      p->SetAutomated(true);
                      w->SetRemoteConnected(false);
                  },
                  "Automated ports cannot be changed!"},
        ClickCase{"RemoteNotConnectedBeforeReadOnly", true,
                  [](TMDIChild* w, TVarixPort*) {
                      w->SetRemoteConnected(false);
                      w->SetReadOnly(true);
                  },
                  "Remote slave is not connected!"},
        ClickCase{"RemoteReadOnly", true, [](TMDIChild* w, TVarixPort*) { w->SetReadOnly(true); },
                  "Slave is set to be read-only!"},
        ClickCase{"RemoteReadOnlyBeforeAutoMode", true,
                  [](TMDIChild* w, TVarixPort*) {
                      w->SetReadOnly(true);
                      Mode(w, TSlavePoller::ModeAuto, 1);
                  },
                  "Slave is set to be read-only!"},
        ClickCase{"AutoMode", false, [](TMDIChild* w, TVarixPort*) { Mode(w, TSlavePoller::ModeAuto, 1); },
                  "Output ports cannot be changed when slave update mode is set to AUTO!"},
        ClickCase{"TimeModeBelowThreeSeconds", false,
                  [](TMDIChild* w, TVarixPort*) { Mode(w, TSlavePoller::ModeTime, 2); },
                  "Output ports cannot be changed when slave update mode time is less than 3 seconds!"},
        ClickCase{"UnconfirmedPortIsIgnored", false, [](TMDIChild*, TVarixPort* p) { p->SetConfirmed(false); }, ""},
        ClickCase{"PendingSetIsIgnored", false, [](TMDIChild* w, TVarixPort*) { w->Poller.SetPending = true; }, ""},
        ClickCase{"BusyWindowIsIgnored", false, [](TMDIChild* w, TVarixPort*) { w->Poller.SetBusy(true); }, ""},
        ClickCase{"BusyMirrorIsIgnored", true, [](TMDIChild* w, TVarixPort*) { w->SetBusy(true); }, ""},
        ClickCase{"TimeModeOfThreeSecondsSends", false,
                  [](TMDIChild* w, TVarixPort*) { Mode(w, TSlavePoller::ModeTime, 3); }, "", true},
        ClickCase{"ManualModeSends", false, nullptr, "", true},
        ClickCase{"MirrorSendsRemoteSet", true, nullptr, "", true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- Send button

TEST_F(MirroringFixture, SendWritesTheAnalogOutputsToTheSlave)
{
    TMDIChild* window = OpenServing(1);
    window->Frame(0)->Port(PI::AO1)->SetValue(0x123);
    window->Frame(0)->Port(PI::AO2)->SetValue(0xFFF);
    window->Frame(0)->Port(PI::DO2)->SetValue(1);
    window->SendAnalogDataButton()->click();
    EXPECT_TRUE(window->Poller.SetPending);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(window); }, 30s));
    ASSERT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(sim.Frames()[0].mnemonic, "SET");
    EXPECT_EQ(sim.OutputData(1, 0), "2123FFF");
    EXPECT_EQ(window->Poller.SlaveAlarm, 0);
    EXPECT_EQ(window->Frame(0)->Port(PI::AO1)->Value, 0x123u);
}

TEST_F(MirroringFixture, SendWritesTheCounterOutputsToTheSlave)
{
    TMDIChild* window = OpenServing(4);
    EXPECT_EQ(window->SendAnalogDataButton()->text(), "Send Counter Data");
    window->Frame(0)->Port(PI::CO1)->SetAutoMode(true);
    window->Frame(0)->Port(PI::CO1)->SetValue(0x2A);
    window->Frame(0)->Port(PI::CO2)->SetValue(7);
    window->SendAnalogDataButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(window); }, 30s));
    ASSERT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(sim.Frames()[0].mnemonic, "SCD");
    // Digital outputs, the auto-mode digit (CO1 on), then CO1 and CO2.
    const std::string written = sim.OutputData(1, 0);
    ASSERT_EQ(written.size(), 18u);
    EXPECT_EQ(written.substr(0, 2), "01");
    EXPECT_EQ(written.substr(10), "00000007");
    EXPECT_EQ(window->Poller.SlaveAlarm, 0);
}

TEST_F(MirroringFixture, MirrorSendIsRefusedWhenReadOnlyOrDisconnectedAndOtherwiseGoesToTheOwner)
{
    TMDIChild* mirror = OpenMirror(OpenServing(1));
    mirror->SetReadOnly(true);
    mirror->SendAnalogDataButtonClick();
    mirror->SetReadOnly(false);
    mirror->SetRemoteConnected(false);
    mirror->SendAnalogDataButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              (std::vector<std::string>{"Slave is set to be read-only!", "Remote slave is not connected!"}));
    EXPECT_TRUE(peerLink.empty());

    mirror->SetRemoteConnected(true);
    mirror->Frame(0)->Port(PI::AO1)->SetValue(0x2AB);
    mirror->SendAnalogDataButtonClick();
    EXPECT_TRUE(mirror->Poller.SetPending);
    mirror->SendAnalogDataButtonClick();  // pending: nothing more
    ASSERT_EQ(Commands(peerLink), std::vector<std::string>{"SlaveRemoteSet"});
    EXPECT_EQ(sim.FrameCount(), 0u);
}

// ---------------------------------------------------------------- message bodies

// The SLAVE body as it must read: the keys in order, then the four frames'
// network form.
std::string ExpectedBody(TMDIChild* w, const std::string& left, const std::string& top,
                         const std::string& connected)
{
    std::string text = "<SLAVE>\r\n<LEFT>" + left + "</LEFT>\r\n<TOP>" + top + "</TOP>\r\n<LAYOUT>1</LAYOUT>\r\n" +
                       "<PROGRAM_ID>A1B2</PROGRAM_ID>\r\n<SLAVE_ID>" + w->SlaveId + "</SLAVE_ID>\r\n" +
                       "<SLAVE_ADDRESS>1</SLAVE_ADDRESS>\r\n<UPDATE_TIME>00:00:05</UPDATE_TIME>\r\n" +
                       "<SLAVE_UPDATE_MODE>2</SLAVE_UPDATE_MODE>\r\n<NAME>Pump house</NAME>\r\n" +
                       "<EXTENSIONS>FFF</EXTENSIONS>\r\n<CONNECTION_TYPE>0</CONNECTION_TYPE>\r\n" +
                       "<SAFE_MODE_TYPE>2</SAFE_MODE_TYPE>\r\n<SAFE_MODE_TIME>00:01:00</SAFE_MODE_TIME>\r\n" +
                       "<SLAVE_ALARM>0</SLAVE_ALARM>\r\n<CONNECTION_STATE>" + connected + "</CONNECTION_STATE>\r\n";
    for (int i = 0; i < 4; ++i) {
        TXMLNode unit;
        unit.Name = "EXTENSION_" + std::to_string(i);
        w->Frame(static_cast<std::uint32_t>(i))->WriteNetXML(&unit);
        text += unit.strGetAsText();
    }
    return text + "</SLAVE>\r\n";
}

TEST_F(MirroringFixture, BroadcastsCarryTheSlaveInItsNetworkForm)
{
    TMDIChild* w = OpenSlave(owner, area, 1);  // ComPort1 stays closed
    w->SetSlaveName("Pump house");
    w->SafeModeType = 2;
    w->Poller.UpdateTime.vSetFromSeconds(5);
    w->Poller.SetUpdateMode(TSlavePoller::ModeTime);
    w->parentWidget()->move(40, 60);
    ownerLink.clear();

    w->BroadcastSlaveUpdate(false);
    w->BroadcastSlaveCreate();
    w->BroadcastSlaveClose();

    ASSERT_EQ(ownerLink.size(), 3u);
    const std::string body = ExpectedBody(w, "40", "60", "0");
    const LinkPacket expected[3] = {
        {nullptr, "ServerSlaveUpdate", kPeerAddress, "Broadcasted SlaveUpdate message to 10.0.0.2", body, false},
        {nullptr, "ServerSlaveCreate", kPeerAddress, "Broadcasted SlaveCreate message to 10.0.0.2", body, false},
        {nullptr, "ServerSlaveClose", kPeerAddress, "Broadcasted SlaveClose message to 10.0.0.2", w->SlaveId, false},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].command);
        EXPECT_EQ(ownerLink[i].command, expected[i].command);
        EXPECT_EQ(ownerLink[i].destination, expected[i].destination);
        EXPECT_EQ(ownerLink[i].description, expected[i].description);
        EXPECT_EQ(ownerLink[i].body, expected[i].body);
        EXPECT_EQ(ownerLink[i].waitForAnswer, expected[i].waitForAnswer);
        EXPECT_EQ(ownerLink[i].packet->PortName, "");
    }
}

// FNV-1a, 64 bits: a stable digest of a body too long to write out here.
std::uint64_t Digest(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// A slave with extensions, escaped texts and changed values, made the same
// way each time (fixed random seed for its identifiers).
TMDIChild* OpenFixedSlave(TestServices& services, QMdiArea& area)
{
    platform::SeedRandom(4242);
    TMDIChild* w = OpenSlave(services, area, 2);
    w->SetSlaveName("Pump <3>\\0A\r\nend");
    w->SetExtensions("21F");
    w->SafeModeType = 3;
    w->Poller.UpdateTime.vSetFromSeconds(3725);
    w->Poller.SetUpdateMode(TSlavePoller::ModeTime);
    w->Frame(0)->Port(PI::AO1)->SetValue(0x2AB);
    w->Frame(0)->Port(PI::DO2)->SetValue(1);
    w->Frame(1)->Port(0)->SetLabel("Tank > level");
    w->Frame(2)->Port(1)->SetRouted(true);
    w->parentWidget()->move(17, 23);
    return w;
}

// What a peer receives must not change by a byte: the digest was taken from
// the body as the station has always sent it, and the text written straight
// from the window equals the text of the node tree the window fills.
TEST_F(MirroringFixture, UpdateBodyOfAFixedSlaveIsByteForByteAsBefore)
{
    TMDIChild* w = OpenFixedSlave(owner, area);
    ownerLink.clear();
    w->BroadcastSlaveUpdate(false);
    ASSERT_EQ(ownerLink.size(), 1u);
    const std::string& body = ownerLink[0].body;
    EXPECT_EQ(body.size(), 45536u) << body;
    EXPECT_EQ(Digest(body), 14628766837000760273ull);
    TXMLNode node;
    node.Name = "SLAVE";
    w->WriteNetworkXML(&node);
    EXPECT_EQ(node.strGetAsText(), body);
}

// A broadcast is deflated once for all the links it reaches, and not again
// while the window's body stays the same; each link's frame inflates to the
// body itself under that link's packet id.
TEST_F(MirroringFixture, BroadcastIsDeflatedOnceForAllPeersAndAgainOnlyWhenItsBodyChanges)
{
    TMDIChild* w = OpenFixedSlave(owner, area);
    owner.stack->NetPort->TestLinks = {kPeerAddress, "10.0.0.3"};
    const auto broadcast = [&]() -> std::shared_ptr<const netframe::TDeflatedXML> {
        ownerLink.clear();
        w->BroadcastSlaveUpdate(false);
        EXPECT_EQ(ownerLink.size(), 2u);
        std::shared_ptr<const netframe::TDeflatedXML> deflated = ownerLink.at(0).packet->DeflatedXML;
        EXPECT_TRUE(deflated);
        // The copies share the deflated form; only the last keeps the text.
        const std::string body = ownerLink.back().body;
        EXPECT_FALSE(body.empty());
        for (const LinkPacket& sent : ownerLink) {
            EXPECT_EQ(sent.packet->DeflatedXML, deflated) << sent.destination;
            const std::string frame = netframe::EncodeFrame(sent.command, sent.packet->PacketId, *deflated).value();
            const auto decoded = netframe::DecodeBody(frame.substr(5));
            if (!decoded) {
                ADD_FAILURE() << "no body";
                continue;
            }
            EXPECT_EQ(decoded->CommandName, "ServerSlaveUpdate");
            EXPECT_EQ(decoded->PacketId, sent.packet->PacketId);
            EXPECT_EQ(decoded->XMLText, body) << sent.destination;
        }
        return deflated;
    };
    const auto first = broadcast();
    EXPECT_EQ(broadcast(), first);
    w->Frame(2)->Port(1)->SetLabel("Pressure");
    const auto changed = broadcast();
    EXPECT_NE(changed, first);
    EXPECT_NE(ownerLink.back().body.find("Pressure"), std::string::npos);
}

// Answers that change nothing cost no text work: no unit is written again
// and the deflated body is the same object. The answer that changes an
// input brings the peer the new value in the very next update, and only
// that unit is written again.
TEST_F(MirroringFixture, UnchangedAnswersWriteNoUnitAgainAndAChangedInputReachesTheNextUpdate)
{
    TMDIChild* serving = OpenServing(1);
    TMDIChild* mirror = OpenMirror(serving);
    struct Update {
        std::string body;
        std::shared_ptr<const netframe::TDeflatedXML> deflated;
    };
    const auto poll = [&] {
        ownerLink.clear();
        serving->ManualUpdateButtonClick();
        EXPECT_TRUE(testsupport::WaitFor(
            [&] { return Idle(serving) && LastOf(ownerLink, "ServerSlaveUpdate") != nullptr; }));
        const LinkPacket* update = LastOf(ownerLink, "ServerSlaveUpdate");
        return update ? Update{update->body, update->packet->DeflatedXML} : Update{};
    };
    const auto writes = [&] {
        std::array<std::uint64_t, 4> counts{};
        for (std::uint32_t i = 0; i < 4; ++i) counts[i] = serving->Frame(i)->NetTextWrites;
        return counts;
    };
    const Update first = poll();
    ASSERT_TRUE(first.deflated);
    const auto written = writes();
    for (int answer = 0; answer < 3; ++answer) {
        const Update again = poll();
        EXPECT_EQ(again.body, first.body);
        EXPECT_EQ(again.deflated, first.deflated);
    }
    EXPECT_EQ(writes(), written);
    EXPECT_EQ(serving->Poller.AnswersProcessed, 4u);

    sim.SetInputData(1, 0, "5ABC123");
    const Update changed = poll();
    EXPECT_NE(changed.body, first.body);
    EXPECT_NE(changed.deflated, first.deflated);
    TXMLNode node;
    node.Name = "SLAVE";
    serving->WriteNetworkXML(&node);
    EXPECT_EQ(changed.body, node.strGetAsText());
    EXPECT_EQ(writes(), (std::array<std::uint64_t, 4>{written[0] + 1, written[1], written[2], written[3]}));
    Body body(changed.body);
    mirror->ReadNetworkXML(body.Slave());
    EXPECT_EQ(mirror->Frame(0)->Port(PI::DI1)->GetValue(), 1u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::DI3)->GetValue(), 1u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->GetValue(), serving->Frame(0)->Port(PI::AI1)->GetValue());
    EXPECT_NE(mirror->Frame(0)->Port(PI::AI1)->GetValue(), 0u);
}

TEST_F(MirroringFixture, AMirrorDrawsTheOwnersAnalogAlarms)
{
    TMDIChild* serving = OpenServing(1);
    TMDIChild* mirror = OpenMirror(serving);
    TVarixPort* owned = serving->Frame(0)->Port(PI::AI1);
    owned->SetMinValue(0);
    owned->SetMaxValue(100);
    owned->SetLowAlarmValue(20);
    owned->SetHighAlarmValue(80);
    struct Case {
        std::uint32_t raw;
        std::int8_t state;
    };
    // Under 4 mA, under the low alarm, between, over the high alarm, over 20 mA.
    for (const Case& c : {Case{500, 2}, Case{900, 4}, Case{1980, 0}, Case{3000, 3}, Case{3500, 1}, Case{1980, 0}}) {
        owned->SetValue(c.raw);
        serving->Poller.UpdateFrameAlarms();
        ASSERT_EQ(owned->AlarmState, c.state) << c.raw;
        TXMLNode node;
        node.Name = "SLAVE";
        serving->WriteNetworkXML(&node);
        mirror->ReadNetworkXML(&node);
        EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->AlarmState, c.state) << c.raw;
        EXPECT_EQ(mirror->Frame(0)->AnalogInputPortFrame(1)->ValueBar()->MainColor(),
                  serving->Frame(0)->AnalogInputPortFrame(1)->ValueBar()->MainColor())
            << c.raw;
        EXPECT_EQ(mirror->Frame(0)->AnalogInputPortFrame(1)->Edit()->text(),
                  serving->Frame(0)->AnalogInputPortFrame(1)->Edit()->text())
            << c.raw;
    }
}

TEST_F(MirroringFixture, BroadcastsReachNobodyWithoutLinksOrStackAndNeverComeFromAMirror)
{
    TMDIChild* serving = OpenServing(1);
    TMDIChild* mirror = OpenMirror(serving);
    peerLink.clear();
    mirror->BroadcastSlaveUpdate(false);
    mirror->BroadcastSlaveCreate();
    mirror->BroadcastSlaveClose();
    EXPECT_TRUE(peerLink.empty());

    // Without a connected link no message is even made: the packet list
    // does not change, and the window is polled without any broadcast work.
    owner.stack->NetPort->TestLinks.clear();
    const std::uint32_t listed = owner.stack->PacketList->GetCount();
    int listChanges = 0;
    owner.stack->OnPacketListChanged = [&listChanges](TCommStack*) { ++listChanges; };
    serving->BroadcastSlaveUpdate(false);
    serving->BroadcastSlaveCreate();
    serving->BroadcastSlaveClose();
    EXPECT_EQ(owner.stack->PacketList->GetCount(), listed);
    EXPECT_EQ(listChanges, 0);
    serving->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(serving); }, 30s));
    EXPECT_EQ(serving->Poller.AnswersProcessed, 1u);
    // The request's packet only: made, and nothing else listed.
    EXPECT_EQ(owner.stack->PacketList->GetCount(), listed + 1);
    owner.stack->OnPacketListChanged = nullptr;

    TestServices stackless(false);
    TMDIChild* alone = OpenSlave(stackless, area, 1);
    EXPECT_NO_THROW(alone->BroadcastSlaveUpdate(false));
    EXPECT_NO_THROW(alone->BroadcastSlaveCreate());
    EXPECT_NO_THROW(alone->BroadcastSlaveClose());
    alone->CloseSilently = true;
    alone->parentWidget()->close();
}

TEST_F(MirroringFixture, MirrorRequestsGoToTheOwnerWithTheirBodies)
{
    TMDIChild* mirror = OpenMirror(OpenServing(1));
    EXPECT_EQ(mirror->Caption(), "Varix 100 1 [remote on A1B2]");
    EXPECT_TRUE(mirror->IsConnected());

    mirror->ManualUpdateButtonClick();
    mirror->Frame(0)->OnOutputClick(mirror->Frame(0), mirror->Frame(0)->Port(PI::DO1));  // busy: ignored
    ASSERT_EQ(Commands(peerLink), std::vector<std::string>{"SlaveRemoteGet"});
    EXPECT_EQ(peerLink[0].destination, kOwnerAddress);
    EXPECT_EQ(peerLink[0].description, "Remote Slave GET message to 10.0.0.1");
    EXPECT_EQ(peerLink[0].body, mirror->SlaveId);
    EXPECT_TRUE(peerLink[0].waitForAnswer);
    EXPECT_EQ(mirror->Poller.LastCommand, TSlavePoller::RequestGet);
    peerLink[0].packet->Result = cspResultDone;
    peerLink[0].packet->FireResponse();
    peer.stack->RunTurn();  // the request's completion runs in the stack's turn
    EXPECT_FALSE(mirror->Poller.Busy());

    mirror->Frame(0)->OnOutputClick(mirror->Frame(0), mirror->Frame(0)->Port(PI::DO1));
    ASSERT_EQ(peerLink.size(), 2u);
    const LinkPacket& set = peerLink[1];
    EXPECT_EQ(set.command, "SlaveRemoteSet");
    EXPECT_EQ(set.destination, kOwnerAddress);
    EXPECT_EQ(set.description, "Remote Slave SET message to 10.0.0.1");
    EXPECT_EQ(set.body, mirror->NetworkXMLText());
    EXPECT_TRUE(set.waitForAnswer);
    EXPECT_EQ(mirror->Poller.LastCommand, TSlavePoller::RequestSet);
    Body body(set.body);
    ASSERT_NE(body.Slave(), nullptr);
    EXPECT_EQ(body.Slave()->GetNode("EXTENSION_0")->GetNode("DO1")->strGetAttributeValue("VALUE", ""), "1");
}

// ---------------------------------------------------------------- through the fake link

TEST_F(MirroringFixture, RemoteSetReachesTheSlaveWithOnlyValuesAndTheUpdateEndsThePendingSet)
{
    TMDIChild* serving = OpenServing(1);
    TMDIChild* mirror = OpenMirror(serving);
    TSlaveFrame* own = serving->Frame(0);
    TSlaveFrame* far = mirror->Frame(0);
    const std::string ownDo2Id = own->Port(PI::DO2)->ID;
    own->Port(PI::AO2)->SetRouted(true);
    // What a mirror may not change on the serving side.
    far->Port(PI::DO2)->SetLabel("Mirror label");
    far->Port(PI::DO2)->ID = "FFFFFFFF0000";
    far->Port(PI::AO1)->SetRouted(true);
    far->Port(PI::AO1)->SetMaxValue(5.0);
    far->Port(PI::AO1)->SetValue(0x2AB);
    far->Port(PI::AO2)->SetValue(0x0F0);
    mirror->SendAnalogDataButtonClick();
    far->OnOutputClick(far, far->Port(PI::DO2));  // pending: ignored
    ASSERT_EQ(Commands(peerLink), std::vector<std::string>{"SlaveRemoteSet"});
    EXPECT_TRUE(mirror->Poller.SetPending);

    // The owner's main window hands the SLAVE node to the serving window.
    ownerLink.clear();
    Body set(peerLink[0].body);
    serving->ApplyRemoteSet(set.Slave());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(serving); }, 30s));
    ASSERT_EQ(sim.FrameCount(), 1u);
    // AO2's 0x0F0 lies below the frame's range: the slave is asked for 660.
    EXPECT_EQ(sim.OutputData(1, 0), "02AB294");
    EXPECT_EQ(own->Port(PI::AO2)->Value, 660u);
    EXPECT_EQ(own->Port(PI::AO1)->Value, 0x2ABu);
    EXPECT_EQ(own->Port(PI::AO1)->MaxValue, 100.0);
    EXPECT_FALSE(own->Port(PI::AO1)->Routed);
    EXPECT_TRUE(own->Port(PI::AO2)->Routed);
    EXPECT_NE(own->Port(PI::DO2)->Label, "Mirror label");
    EXPECT_EQ(own->Port(PI::DO2)->ID, ownDo2Id);
    EXPECT_TRUE(serving->Ready);
    EXPECT_EQ(serving->Poller.SlaveAlarm, 0);

    // The answer's broadcast brings the mirror the state and ends its "SET".
    mirror->Poller.SlaveAlarm = TSlavePoller::AlarmNack;
    const LinkPacket* update = LastOf(ownerLink, "ServerSlaveUpdate");
    ASSERT_NE(update, nullptr);
    Body state(update->body);
    mirror->ReadNetworkXML(state.Slave());
    EXPECT_FALSE(mirror->Poller.SetPending);
    EXPECT_EQ(mirror->Poller.SlaveAlarm, 0);
    EXPECT_EQ(far->Port(PI::AO1)->Value, 0x2ABu);
    EXPECT_EQ(far->Port(PI::DO2)->ID, ownDo2Id);

    // A click on the mirror now toggles the slave's output.
    peerLink.clear();
    far->OnOutputClick(far, far->Port(PI::DO2));
    ASSERT_EQ(Commands(peerLink), std::vector<std::string>{"SlaveRemoteSet"});
    Body click(peerLink[0].body);
    serving->ApplyRemoteSet(click.Slave());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(serving) && sim.FrameCount() == 2; }, 30s)) << sim.FrameCount();
    EXPECT_EQ(sim.OutputData(1, 0), "22AB294");
    EXPECT_EQ(own->Port(PI::DO2)->Value, 1u);
    EXPECT_TRUE(own->Port(PI::DO2)->Confirmed);
}

TEST_F(MirroringFixture, RemoteGetReadsTheSlaveAndTheUpdateShowsItOnTheMirror)
{
    TMDIChild* serving = OpenServing(1);
    sim.SetInputData(1, 0, "5294CE4");
    TMDIChild* mirror = OpenMirror(serving);
    mirror->ManualUpdateButtonClick();
    EXPECT_TRUE(mirror->Poller.Busy());
    EXPECT_FALSE(mirror->ManualUpdateButton()->isEnabled());
    const LinkPacket* get = LastOf(peerLink, "SlaveRemoteGet");
    ASSERT_NE(get, nullptr);

    // The owner's main window finds the serving window by the body.
    ASSERT_EQ(get->body, serving->SlaveId);
    ownerLink.clear();
    serving->ApplyRemoteGet();
    EXPECT_TRUE(serving->Poller.Busy());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(serving); }, 30s));
    ASSERT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(sim.Frames()[0].text, "010003GETDF05");

    const LinkPacket* update = LastOf(ownerLink, "ServerSlaveUpdate");
    ASSERT_NE(update, nullptr);
    Body state(update->body);
    mirror->ReadNetworkXML(state.Slave());
    EXPECT_EQ(mirror->Frame(0)->Port(PI::DI1)->Value, 1u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI2)->Value, 3300u);
}

// ---------------------------------------------------------------- remote requests that end

enum class Ending { Answered, Refused, NeverAnswered };

class RemoteRequestEnding : public MirroringFixture, public ::testing::WithParamInterface<Ending> {
protected:
    // Ends the last request on the peer's link the way the case says.
    void End()
    {
        TCommStackPacket* packet = peerLink.back().packet;
        switch (GetParam()) {
        case Ending::Answered:
        case Ending::Refused:
            packet->Sent = true;
            packet->Result = GetParam() == Ending::Answered ? cspResultDone : cspResultRefused;
            packet->FireResponse();
            break;
        case Ending::NeverAnswered:
            // Unsent, it expires in the stack; the window's guard notices.
            break;
        }
    }
};

TEST_P(RemoteRequestEnding, MirrorIsReadyAgain)
{
    peer.stack->SetDefaultLifeTime(1);
    TMDIChild* mirror = OpenMirror(OpenServing(1));

    mirror->ManualUpdateButtonClick();
    ASSERT_TRUE(mirror->Poller.Busy());
    End();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !mirror->Poller.Busy(); }, 30s));
    EXPECT_TRUE(mirror->ManualUpdateButton()->isEnabled());

    TVarixPort* do1 = mirror->Frame(0)->Port(PI::DO1);
    mirror->Frame(0)->OnOutputClick(mirror->Frame(0), do1);
    ASSERT_TRUE(mirror->Poller.SetPending);
    EXPECT_FALSE(mirror->SendAnalogDataButton()->isEnabled());
    End();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !mirror->Poller.SetPending; }, 30s));
    EXPECT_TRUE(do1->Confirmed);
    // A change the owner did not take is taken back.
    EXPECT_EQ(do1->Value, GetParam() == Ending::Answered ? 1u : 0u);
    EXPECT_TRUE(mirror->SendAnalogDataButton()->isEnabled());
    EXPECT_FALSE(mirror->RemoteRequestOut());
}

INSTANTIATE_TEST_SUITE_P(Endings, RemoteRequestEnding,
                         ::testing::Values(Ending::Answered, Ending::Refused, Ending::NeverAnswered),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             switch (info.param) {
                             case Ending::Answered: return std::string("Answered");
                             case Ending::Refused: return std::string("Refused");
                             default: return std::string("NeverAnswered");
                             }
                         });

TEST_F(MirroringFixture, MirrorWithoutOwnerAddressSendsNothingAndStaysReady)
{
    TMDIChild* mirror = OpenMirror(OpenServing(1));
    mirror->RemoteAddress.clear();
    mirror->ManualUpdateButtonClick();
    mirror->Frame(0)->OnOutputClick(mirror->Frame(0), mirror->Frame(0)->Port(PI::DO1));
    EXPECT_TRUE(peerLink.empty());
    EXPECT_TRUE(Idle(mirror));
    EXPECT_EQ(mirror->Frame(0)->Port(PI::DO1)->Value, 0u);
}

// ---------------------------------------------------------------- hostile bodies

struct HostileCase {
    std::string name;
    std::string body;  // the lines inside <SLAVE> ... </SLAVE>
    // Whether the mirror reads it too (a mirror takes whole port nodes from
    // its owner: partial ones are for the serving side only).
    bool mirrorReads = true;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileBody : public MirroringFixture, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileBody, ChangesNothingOnServingWindowOrMirror)
{
    TMDIChild* serving = OpenServing(1);
    TMDIChild* mirror = OpenMirror(serving);
    serving->Frame(0)->Port(PI::AO1)->SetValue(0x111);
    serving->Frame(0)->Port(PI::DO1)->SetValue(1);
    serving->UpdateOutputData();
    // The slave holds them: what the serving window tells its peers.
    serving->SendAnalogDataButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(serving) && !serving->Poller.OutputsWanted(); }, 30s));
    const std::string servingBefore = serving->NetworkXMLText();
    const std::string mirrorBefore = mirror->NetworkXMLText();
    Body body("<SLAVE>\r\n" + GetParam().body + "</SLAVE>\r\n");
    ASSERT_NE(body.Slave(), nullptr);

    EXPECT_NO_THROW(serving->ApplyRemoteSet(body.Slave()));
    if (GetParam().mirrorReads) {
        EXPECT_NO_THROW(mirror->ReadNetworkXML(body.Slave()));
    }

    EXPECT_EQ(serving->NetworkXMLText(), servingBefore);
    EXPECT_EQ(mirror->NetworkXMLText(), mirrorBefore);
    EXPECT_TRUE(serving->Ready);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, HostileBody,
    ::testing::Values(
        HostileCase{"Empty", ""},
        HostileCase{"NonIntegerSlaveValues",
                    "<SLAVE_ADDRESS>one</SLAVE_ADDRESS>\r\n<SLAVE_UPDATE_MODE>auto</SLAVE_UPDATE_MODE>\r\n"
                    "<CONNECTION_TYPE>2x</CONNECTION_TYPE>\r\n<SAFE_MODE_TYPE>1.5</SAFE_MODE_TYPE>\r\n"
                    "<SLAVE_ALARM>red</SLAVE_ALARM>\r\n<CONNECTION_STATE>yes</CONNECTION_STATE>\r\n"
                    "<UPDATE_TIME>soon</UPDATE_TIME>\r\n<SAFE_MODE_TIME>-</SAFE_MODE_TIME>\r\n"},
        HostileCase{"NonIntegerPortValues",
                    "<EXTENSION_0>\r\n<DO1>\r\n<VALUE>on</VALUE>\r\n</DO1>\r\n<AO1>\r\n<VALUE>12x</VALUE>\r\n"
                    "</AO1>\r\n<CO1>\r\n<AUTO_MODE>maybe</AUTO_MODE>\r\n</CO1>\r\n</EXTENSION_0>\r\n",
                    false},
        HostileCase{"OutOfRangeValues",
                    "<SLAVE_ADDRESS>300</SLAVE_ADDRESS>\r\n<SLAVE_UPDATE_MODE>7</SLAVE_UPDATE_MODE>\r\n"
                    "<CONNECTION_TYPE>-1</CONNECTION_TYPE>\r\n<SAFE_MODE_TYPE>999</SAFE_MODE_TYPE>\r\n"
                    "<SLAVE_ALARM>9</SLAVE_ALARM>\r\n"},
        HostileCase{"UnitsWithoutPorts",
                    "<EXTENSION_0>\r\n</EXTENSION_0>\r\n<EXTENSION_3>\r\n<NOPORT>\r\n</NOPORT>\r\n</EXTENSION_3>\r\n"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(MirroringFixture, MissingNodesAreIgnored)
{
    TMDIChild* serving = OpenServing(1);
    const std::string before = serving->NetworkXMLText();
    EXPECT_NO_THROW(serving->ApplyRemoteSet(nullptr));
    EXPECT_NO_THROW(serving->ReadNetworkXML(nullptr));
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(sim.FrameCount(), 0u);
    EXPECT_EQ(serving->NetworkXMLText(), before);
}

// ---------------------------------------------------------------- mirror counters

TEST_F(MirroringFixture, CounterResetOnAMirrorSendsNothingAndKeepsTheValue)
{
    sim.SetInputData(1, 0, "10" "0000002A" "00000003");
    TMDIChild* serving = OpenServing(4);
    serving->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return sim.CounterResets(1) == 1 && Idle(serving); }, 30s));
    TMDIChild* mirror = OpenMirror(serving);
    TVarixPort* ci1 = mirror->Frame(0)->Port(PI::CI1);
    ci1->Value = 42;
    mirror->Frame(0)->Port(PI::CI2)->Value = 3;
    peerLink.clear();

    mirror->Frame(0)->OnCounterClear(mirror->Frame(0), ci1);

    EXPECT_TRUE(testsupport::Dialogs().Texts("question").empty());
    EXPECT_EQ(ci1->Value, 42u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::CI2)->Value, 3u);
    EXPECT_TRUE(peerLink.empty());
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(sim.CounterResets(1), 1);
}

}  // namespace
