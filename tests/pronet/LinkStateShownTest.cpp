// What the operator sees of a link this station keeps: the main window's
// status bar and the pro-network view's rows follow the address's state. An
// error of a re-link gives way to the linked state once the link is back;
// a peer's denial shows in both places and stays until the operator acts.
// Real sockets on loopback: the waits are for events, with long deadlines.
#include <gtest/gtest.h>

#include <string>

#include "comm/NetPortConnection.h"
#include "pronet/ProNetStations.h"
#include "pronet/RulesPeer.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "tools/Form_ProNetworkView.h"

using namespace std::chrono_literals;
using pronettest::RulesPeer;
using pronettest::Station;
using testsupport::WaitFor;
using Frame = TProNetworkConnectionListView;

namespace {

class LinkStateShown : public ::testing::Test {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::string Status() const { return station.Form->StatusPanelText(0); }
    // The text of the view's row for an address without a link, or "".
    std::string Row(const std::string& address) const
    {
        for (const auto& row : view.ProNetworkConnectionListView->AddressRows())
            if (row.Address == address) return row.Text;
        return {};
    }

    std::uint16_t port = pronettest::FreePort();
    Station station{"AAAA", "127.0.0.1", port};
    TProNetworkView view;
};

TEST_F(LinkStateShown, AReLinkReplacesTheErrorOfItsAttemptsWithTheLinkedState)
{
    view.SetNetPort(station.Net());
    RulesPeer peer("127.0.0.2", port);
    ASSERT_TRUE(peer.Listen());
    station.ConnectTo(std::string("127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return station.Net()->Dialer().StateOf("127.0.0.2") == TNetDialer::State::Linked; }, 30s));

    // The peer is gone: the attempts are refused, and the bar says so.
    peer.StopListening();
    peer.DropLinks();
    ASSERT_TRUE(WaitFor([&] { return Status().find("Cannot open socket connection") != std::string::npos; }, 30s))
        << Status();
    EXPECT_NE(Status().find("127.0.0.2"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Row("127.0.0.2").rfind("Linking again to 127.0.0.2", 0) == 0; }, 30s))
        << "the view shows no row for the address being linked again";

    // It is back: the bar shows the linked state in place of the error.
    ASSERT_TRUE(peer.Listen());
    ASSERT_TRUE(WaitFor([&] { return Status() == "Linked to 127.0.0.2"; }, 60s)) << Status();
    EXPECT_EQ(Row("127.0.0.2"), "");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty()) << "a re-link asks nobody";
}

TEST_F(LinkStateShown, ADenialShowsInTheBarAndTheViewUntilTheOperatorActs)
{
    view.SetNetPort(station.Net());
    RulesPeer peer("127.0.0.2", port);
    peer.Answer = RulesPeer::Verdict::Deny;
    ASSERT_TRUE(peer.Listen());
    station.ConnectTo(std::string("127.0.0.2"));
    const std::string denied = "Authentication denied by 127.0.0.2!";
    ASSERT_TRUE(WaitFor([&] { return Status() == denied; }, 30s)) << Status();
    // The link closes; the address keeps its row with the denial.
    ASSERT_TRUE(WaitFor([&] { return station.Net()->FindConnection("127.0.0.2") == nullptr; }, 30s));
    EXPECT_EQ(Row("127.0.0.2"), denied);
    EXPECT_EQ(view.ProNetworkConnectionListView->ConnectionListGrid->RowCount(), 2);

    // Errors of other addresses do not hide it, and nothing is dialled.
    station.Form->ShowNetworkError("Connection to 127.0.0.9 lost!", "127.0.0.9");
    testsupport::ProcessEventsFor(3s);
    EXPECT_EQ(Status(), denied);
    EXPECT_EQ(Row("127.0.0.2"), denied);
    EXPECT_EQ(peer.AcceptTimes.size(), 1u);

    // The operator closes the address: the denial is gone from both.
    station.Net()->CloseConnection("127.0.0.2");
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Row("127.0.0.2"), "");
}

// A link whose peer's host stops answering (as the link's liveness check
// finds it) shows so in its row, and the peer's mirrors are marked not
// connected until the host answers again.
TEST_F(LinkStateShown, ALinkNotAnsweringShowsInItsRowAndMarksItsMirrors)
{
    view.SetNetPort(station.Net());
    Station peer("BBBB", "127.0.0.2", port);
    sim::SimSlave sim;
    TMDIChild* served = pronettest::PolledSlave(peer, sim);
    ASSERT_TRUE(served);
    ASSERT_TRUE(pronettest::Join(peer, station));
    ASSERT_TRUE(WaitFor([&] { return station.Mirrors().size() == 1 && station.Mirrors()[0]->IsConnected(); }, 30s));
    TMDIChild* mirror = station.Mirrors()[0];
    TNetPortConnection* link = station.LinkTo(peer);
    ASSERT_TRUE(link);
    const auto* frame = view.ProNetworkConnectionListView;
    ASSERT_EQ(frame->CellText(link, Frame::NetworkId), "AAAABBBB");

    for (const bool silent : {true, false}) {
        link->NotAnswering = silent;
        link->OnAnsweringChanged(link);
        EXPECT_EQ(mirror->IsConnected(), !silent);
        EXPECT_EQ(frame->CellText(link, Frame::NetworkId), silent ? "AAAABBBB - Not answering" : "AAAABBBB");
        EXPECT_EQ(frame->RowColor(link).tdGetColor() == frame->ClosedColor.tdGetColor(), silent);
    }
}

}  // namespace
