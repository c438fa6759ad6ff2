// What a peer's messages may do to a station's windows: only the mirrors of
// the sending station follow its slave messages, a remote read or write is
// served only by a local window, unreadable messages are dropped, and the
// program ID is refused where it would break the link keys or the files.
#include <gtest/gtest.h>

#include <functional>

#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "comm/CommStackPacket.h"
#include "components/Xmlnode.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"

using namespace std::chrono_literals;
using pronettest::Station;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

std::string SlaveBody(const std::string& slaveId, const std::string& name)
{
    TXMLNode node;
    node.Name = "SLAVE";
    node.AddAttribute("SLAVE_ID", slaveId);
    node.AddAttribute("NAME", name);
    node.AddAttribute("CONNECTION_STATE", "1");
    node.AddNode("EXTENSION_0")->AddAttribute("DO1", "1");
    return node.strGetAsText();
}

// Sends a message from one station to another and waits for its acknowledgement.
bool SendAndWait(Station& from, const Station& to, const std::string& command, const std::string& body)
{
    TCommStackPacket* packet = from.Form->CommStack->NewPacket();
    packet->CommandName = command;
    packet->Destination = to.Address;
    packet->Description = "test " + command;
    packet->XMLText = body;
    packet->WaitForAnswer = true;
    bool acknowledged = false;
    packet->OnResponse = [&acknowledged](TCommStackPacket* p) { acknowledged = p->Result == cspResultDone; };
    packet->Send();
    return WaitFor([&] { return acknowledged; });
}

// Station A with a local window; station B with a local window that A
// mirrors; a rogue station R with A's own program ID, linked to A.
class PeerMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        ASSERT_TRUE(pronettest::Join(a, b));
        ASSERT_TRUE(r.Listen());
        r.ConnectTo(a);
        ASSERT_TRUE(WaitFor([&] { return a.LinkTo(r) && r.LinkTo(a); }, 30s));
        local = a.Form->CreateSlave(1);
        owned = b.Form->CreateSlave(1);
        ASSERT_TRUE(local && owned);
        ASSERT_TRUE(WaitFor([&] { return (mirror = a.Window(owned->SlaveId)) != nullptr; }, 30s));
        // The rogue has A's program ID: A's own slaves' identifiers are its to name.
        ASSERT_EQ(local->SlaveId.substr(0, 4), r.Form->ProgramId);
    }

    std::uint16_t port = pronettest::FreePort();
    Station a{"AAAA", "127.0.0.1", port};
    Station b{"BBBB", "127.0.0.2", port};
    Station r{"AAAA", "127.0.0.3", port};
    TMDIChild* local = nullptr;
    TMDIChild* owned = nullptr;
    TMDIChild* mirror = nullptr;
};

struct RogueCase {
    std::string name;
    std::string command;
    bool targetsLocal;  // the local window of A, else A's mirror of B's window
    bool slaveNode;     // the body is a SLAVE node, else the bare identifier
};

void PrintTo(const RogueCase& c, std::ostream* os) { *os << c.name; }

class RogueMessage : public PeerMessages, public ::testing::WithParamInterface<RogueCase> {};

TEST_P(RogueMessage, LeavesTheWindowsOfOthersAlone)
{
    const RogueCase& c = GetParam();
    TMDIChild* target = c.targetsLocal ? local : mirror;
    const std::string id = target->SlaveId;
    const std::string name = target->SlaveName;
    const int windows = a.Form->ChildWindowCount();
    const std::uint32_t do1 = target->Frame(0)->Port(PI::DO1)->Value;

    ASSERT_TRUE(SendAndWait(r, a, c.command, c.slaveNode ? SlaveBody(id, "Hijacked") : id));
    testsupport::ProcessEventsFor(50ms);

    EXPECT_EQ(a.Window(id), target);
    EXPECT_EQ(target->SlaveName, name);
    EXPECT_EQ(target->Poller.Remote, !c.targetsLocal);
    EXPECT_EQ(a.Form->ChildWindowCount(), windows);
    EXPECT_EQ(target->Frame(0)->Port(PI::DO1)->Value, do1);
    EXPECT_FALSE(target->Poller.Busy());
    EXPECT_FALSE(target->Poller.SetPending);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RogueMessage,
    ::testing::Values(RogueCase{"UpdateOfLocal", "ServerSlaveUpdate", true, true},
                      RogueCase{"UpdateOfOthersMirror", "ServerSlaveUpdate", false, true},
                      RogueCase{"ListNamingLocal", "ServerSlaveList", true, true},
                      RogueCase{"ListNamingOthersMirror", "ServerSlaveList", false, true},
                      RogueCase{"CreateNamingLocal", "ServerSlaveCreate", true, true},
                      RogueCase{"CloseOfLocal", "ServerSlaveClose", true, false},
                      RogueCase{"CloseOfOthersMirror", "ServerSlaveClose", false, false},
                      RogueCase{"RemoteSetOfMirror", "SlaveRemoteSet", false, true},
                      RogueCase{"RemoteGetOfMirror", "SlaveRemoteGet", false, false}),
    [](const ::testing::TestParamInfo<RogueCase>& info) { return info.param.name; });

TEST_F(PeerMessages, UnreadableMessagesAreDroppedAndTheNextOneWorks)
{
    const int windows = a.Form->ChildWindowCount();
    // No SLAVE node, no SERVER node, a slave without identifier, numbers that are none.
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveUpdate", "<OTHER>\n</OTHER>"));
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveCreate", "garbage"));
    ASSERT_TRUE(SendAndWait(r, a, "ServerServerInfo", ""));
    ASSERT_TRUE(SendAndWait(r, a, "SlaveRemoteSet", "<X>"));
    // A program ID that would break the link keys is not taken.
    TXMLNode server;
    server.Name = "SERVER";
    server.AddAttribute("SERVER_ID", "R:01");
    ASSERT_TRUE(SendAndWait(r, a, "ServerServerInfo", server.strGetAsText()));
    EXPECT_EQ(a.Net()->FindConnection("127.0.0.3")->RemoteId, "AAAA");
    TXMLNode node;
    node.Name = "SLAVE";
    node.AddAttribute("NAME", "No identifier");
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveCreate", node.strGetAsText()));
    node.AddAttribute("SLAVE_ID", "EEEE0001");
    node.AddAttribute("LAYOUT", "many");
    node.AddAttribute("LEFT", "x");
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveCreate", node.strGetAsText()));
    // Only the last one made a window: a mirror of R at the default place.
    EXPECT_EQ(a.Form->ChildWindowCount(), windows + 1);
    TMDIChild* made = a.Window("EEEE0001");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Poller.Remote);
    EXPECT_EQ(made->RemoteAddress, "127.0.0.3");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    bool logged = false;
    for (const std::string& line : a.LogLines()) logged = logged || line.find("ServerSlaveUpdate from 127.0.0.3") != std::string::npos;
    EXPECT_TRUE(logged);
    // The rogue's close closes its own mirror.
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveClose", "EEEE0001"));
    EXPECT_TRUE(WaitFor([&] { return a.Window("EEEE0001") == nullptr; }, 30s));
}

TEST_F(PeerMessages, RequestForTheSlaveListIsAnsweredOnlyWithLocalWindows)
{
    // B asks A, which has one local window and one mirror: the list names only the local one.
    const std::size_t before = b.Mirrors().size();
    ASSERT_TRUE(SendAndWait(b, a, "ServerGetSlaveList", ""));
    ASSERT_TRUE(WaitFor([&] { return b.Window(local->SlaveId) != nullptr; }));
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(b.Mirrors().size(), before);  // the mirror of A's window already existed
    EXPECT_EQ(b.Window(owned->SlaveId), owned);
    EXPECT_FALSE(owned->Poller.Remote);
}

// A slave-list answer whose request has ended (acknowledged, timed out)
// but whose completion has not run yet (it runs in the stack's own turn)
// no longer answers the next request of its link: a request that comes in
// between is answered with a list of its own, and the station goes on.
TEST_F(PeerMessages, SlaveListRequestRightAfterTheLastAnswerEndedIsAnsweredAgain)
{
    TNetPortConnection* link = a.LinkTo(b);
    ASSERT_TRUE(link);
    const auto request = [&] {
        auto* packet = new TCommStackPacket;
        packet->CommandName = "ServerGetSlaveList";
        packet->Source = b.Address;
        packet->PacketId = "0ABC";
        packet->Received = true;
        packet->LinkSerial = link->Serial;
        a.Form->CommStack->HandleServerPacket(packet);
    };
    const auto answers = [&] {
        std::vector<TCommStackPacket*> found;
        TCommStackPacketList& list = *a.Form->CommStack->PacketList;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            if (TCommStackPacket* p = list.GetData(i); p->CommandName == "ServerSlaveList" && !p->Received)
                found.push_back(p);
        return found;
    };
    const std::size_t before = answers().size();
    request();
    const auto first = answers();
    ASSERT_EQ(first.size(), before + 1);
    TCommStackPacket* answer = first.back();
    // Acknowledged: its request ends now, its completion in the stack's turn.
    answer->Delivered = true;
    answer->Handled = true;
    answer->Result = cspResultDone;
    answer->FireResponse();
    request();
    EXPECT_EQ(answers().size(), before + 2) << "answered again";
    // A request while the new answer waits is answered by it.
    request();
    EXPECT_EQ(answers().size(), before + 2);
    // The ended request's completion takes away its own record only.
    testsupport::ProcessEventsFor(100ms);
    EXPECT_TRUE(a.LinkTo(b));
}

TEST_F(PeerMessages, LostLinkClosesTheMirrorsOfItsStationByAddressOrIdentifier)
{
    // R announces a slave under B's program ID and one under an ID of its own.
    TXMLNode node;
    node.Name = "SLAVE";
    node.AddAttribute("SLAVE_ID", "BBBB0001");
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveCreate", node.strGetAsText()));
    TXMLNode other;
    other.Name = "SLAVE";
    other.AddAttribute("SLAVE_ID", "EEEE0002");
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveCreate", other.strGetAsText()));
    ASSERT_NE(a.Window("BBBB0001"), nullptr);
    const std::string ownedId = owned->SlaveId;

    b.Net()->CloseServer();
    EXPECT_TRUE(WaitFor([&] { return !a.Window(ownedId) && !a.Window("BBBB0001"); }, 30s));
    testsupport::ProcessEventsFor(50ms);
    EXPECT_NE(a.Window("EEEE0002"), nullptr);
    EXPECT_EQ(a.Window(local->SlaveId), local);
}

struct PlaceCase {
    std::string name;
    std::uint8_t toRemotePosition;  // OPEN_SLAVES_TO_REMOTE_POSITION
    bool withPlace;                 // the body has LEFT and TOP
    bool atMainCorner;              // expected at the main window's corner
    QPoint expected;                // else expected here
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class MirrorPlace : public PeerMessages, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(MirrorPlace, FollowsTheSetting)
{
    const PlaceCase& c = GetParam();
    a.Form->OpenSlavesToRemotePosition = c.toRemotePosition;
    a.Form->move(30, 40);
    TXMLNode node;
    node.Name = "SLAVE";
    node.AddAttribute("SLAVE_ID", "EEEE0003");
    if (c.withPlace) {
        node.AddAttribute("LEFT", "120");
        node.AddAttribute("TOP", "80");
    }
    ASSERT_TRUE(SendAndWait(r, a, "ServerSlaveCreate", node.strGetAsText()));
    TMDIChild* made = a.Window("EEEE0003");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TMainForm::OuterWindow(made)->pos(), c.atMainCorner ? a.Form->pos() : c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorPlace,
                         ::testing::Values(PlaceCase{"OffIgnoresThePlace", 0, true, false, QPoint(0, 0)},
                                           PlaceCase{"OnTakesThePlace", 1, true, false, QPoint(120, 80)},
                                           PlaceCase{"OnWithoutPlace", 1, false, true, QPoint()}),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- program ID

struct IdCase {
    std::string name;
    bool ok;
    std::string entered;
    bool accepted;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class ProgramIdEntry : public ::testing::TestWithParam<IdCase> {};

TEST_P(ProgramIdEntry, ChangesOnlyToAUsableIdentifier)
{
    const IdCase& c = GetParam();
    testsupport::Dialogs().Clear();
    const std::uint16_t port = pronettest::FreePort();
    Station a("AAAA", "127.0.0.1", port);
    Station b("BBBB", "127.0.0.2", port);
    Station d("DDDD", "127.0.0.3", port);
    ASSERT_TRUE(pronettest::Join(a, b));
    d.Listen();
    d.ConnectTo(a);
    ASSERT_TRUE(WaitFor([&] { return a.LinkTo(d) && d.LinkTo(a); }, 30s));

    testsupport::Dialogs().QueueInput(c.ok, c.entered);
    a.Form->ChangeProgramIdMenuItemClick();

    const std::vector<testsupport::ShownDialog> shown = testsupport::Dialogs().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].caption, "Insert new Program ID");
    const std::string expectedId = c.accepted ? c.entered : "AAAA";
    EXPECT_EQ(a.Form->ProgramId, expectedId);
    EXPECT_EQ(a.Form->StatusPanelText(2), "Program ID: " + expectedId);
    if (c.accepted) {
        EXPECT_EQ(testsupport::Dialogs().Texts("information"),
                  std::vector<std::string>{"Changing Program ID to " + c.entered});
        // Both linked stations hear of it and key their links anew.
        EXPECT_TRUE(WaitFor([&] {
            return b.LinkTo(a) && d.LinkTo(a) && b.LinkTo(a)->GetConnectionKey() == "BBBB" + c.entered &&
                   d.LinkTo(a)->GetConnectionKey() == "DDDD" + c.entered;
        }));
        EXPECT_EQ(a.LinkTo(b)->GetConnectionKey(), c.entered + "BBBB");
    } else {
        EXPECT_TRUE(testsupport::Dialogs().Texts("information").empty());
        EXPECT_EQ(testsupport::Dialogs().Texts("error"),
                  c.ok ? std::vector<std::string>{"Invalid Program ID!"} : std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramIdEntry,
                         ::testing::Values(IdCase{"FourCharacters", true, "C0DE", true},
                                           IdCase{"AnyFourPrintable", true, "a b!", true},
                                           IdCase{"Cancelled", false, "C0DE", false},
                                           IdCase{"ThreeCharacters", true, "C0D", false},
                                           IdCase{"FiveCharacters", true, "C0DE1", false},
                                           IdCase{"Empty", true, "", false},
                                           IdCase{"LinkKeySeparator", true, "C0:E", false},
                                           IdCase{"LineBreak", true, "C0\nE", false},
                                           IdCase{"Tab", true, "C0\tE", false}),
                         [](const ::testing::TestParamInfo<IdCase>& info) { return info.param.name; });

}  // namespace
