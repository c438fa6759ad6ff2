// Mirroring between stations over loopback TCP: a slave that station A polls
// over a pseudo-terminal appears as a mirror window on station B, follows
// A's updates, and B's reads and output changes reach the simulated slave
// through A. Several stations run in this process, each bound to its own
// 127.0.0.x address on one port number.
#include <gtest/gtest.h>

#include <QMdiSubWindow>

#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "pronet/ProNetStations.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"

using namespace std::chrono_literals;
using pronettest::Station;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

class MirroringTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }

    // A polls the simulated slave at address 1 on its serial port 1.
    TMDIChild* ServeSlave(Station& station)
    {
        sim.AddSlave(1, 1);
        sim.SetInputData(1, 0, "5294CE4");
        TComPortConnection* connection = station.Form->ComPort->GetConnection("ComPort1");
        connection->GetCommPort()->vSetDevicePath(sim.DevicePath());
        station.Form->ComPort->OpenPort("ComPort1");
        EXPECT_TRUE(connection->GetConnected());
        TMDIChild* serving = station.Form->CreateSlave(1);
        EXPECT_NE(serving, nullptr);
        return serving;
    }

    sim::SimSlave sim;
    std::uint16_t port = pronettest::FreePort();
};

bool Idle(TMDIChild* w) { return !w->Poller.Busy() && !w->Poller.AwaitingAnswer() && !w->Poller.SetPending; }

TEST_F(MirroringTest, SlaveOfOneStationIsMirroredAndDrivenFromTheOther)
{
    Station a("AAAA", "127.0.0.1", port);
    Station b("BBBB", "127.0.0.2", port);
    ASSERT_TRUE(pronettest::Join(a, b));
    TMDIChild* serving = ServeSlave(a);
    ASSERT_TRUE(serving);
    ASSERT_EQ(serving->SlaveId.substr(0, 4), "AAAA");

    // The new window's announcement makes a mirror on B, under the same identifier.
    TMDIChild* mirror = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (mirror = b.Window(serving->SlaveId)) != nullptr; }, 30s));
    EXPECT_TRUE(mirror->Poller.Remote);
    EXPECT_EQ(mirror->RemoteAddress, "127.0.0.1");
    EXPECT_EQ(mirror->ProgramId, "AAAA");
    EXPECT_EQ(mirror->Caption(), serving->SlaveName + " [remote on AAAA]");
    EXPECT_EQ(b.Form->CountLocalSlaves(), 0);

    // A's poll brings the inputs; its update brings them to the mirror.
    serving->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return mirror->Frame(0)->Port(PI::AI1)->Value == 660u; }, 30s));
    EXPECT_TRUE(mirror->IsConnected());

    // B's read goes to the slave through A and the new values come back.
    sim.SetInputData(1, 0, "3123456");
    const std::size_t framesBefore = sim.FrameCount();
    mirror->ManualUpdateButtonClick();
    EXPECT_TRUE(mirror->Poller.Busy());
    ASSERT_TRUE(WaitFor([&] { return mirror->Frame(0)->Port(PI::AI1)->Value == 0x123u && !mirror->Poller.Busy(); }));
    EXPECT_GT(sim.FrameCount(), framesBefore);

    // A digital output set on B reaches the slave and comes back confirmed.
    ASSERT_TRUE(WaitFor([&] { return Idle(serving) && Idle(mirror); }));
    TVarixPort* do1 = mirror->Frame(0)->Port(PI::DO1);
    mirror->Frame(0)->OnOutputClick(mirror->Frame(0), do1);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    EXPECT_TRUE(mirror->Poller.SetPending);
    ASSERT_TRUE(WaitFor([&] { return sim.OutputData(1, 0).substr(0, 1) == "1"; }, 30s));
    ASSERT_TRUE(WaitFor([&] { return Idle(mirror) && do1->Confirmed; }, 30s));
    EXPECT_EQ(do1->Value, 1u);
    EXPECT_EQ(serving->Frame(0)->Port(PI::DO1)->Value, 1u);

    // Closing the serving window closes its mirror.
    serving->CloseSilently = true;
    TMainForm::OuterWindow(serving)->close();
    EXPECT_TRUE(WaitFor([&] { return b.Mirrors().empty(); }, 30s));
}

// A broadcast goes to each linked station as a copy of its own: every
// peer gets each update whole, whichever link's copy took the text.
TEST_F(MirroringTest, EveryPeerGetsEachUpdateOfTheSlave)
{
    Station a("AAAA", "127.0.0.1", port);
    Station b("BBBB", "127.0.0.2", port);
    Station c("CCCC", "127.0.0.3", port);
    ASSERT_TRUE(pronettest::Join(a, b));
    ASSERT_TRUE(pronettest::Join(a, c));
    TMDIChild* serving = ServeSlave(a);
    ASSERT_TRUE(serving);
    TMDIChild* mirrors[2] = {nullptr, nullptr};
    ASSERT_TRUE(WaitFor([&] { return (mirrors[0] = b.Window(serving->SlaveId)) && (mirrors[1] = c.Window(serving->SlaveId)); }));
    for (const char* data : {"5294CE4", "3123456", "2ABC000"}) {
        SCOPED_TRACE(data);
        sim.SetInputData(1, 0, data);
        ASSERT_TRUE(WaitFor([&] { return Idle(serving); }, 30s));
        serving->ManualUpdateButtonClick();
        ASSERT_TRUE(WaitFor([&] { return Idle(serving); }, 30s));
        const std::uint32_t shown = serving->Frame(0)->Port(PI::AI1)->Value;
        for (TMDIChild* mirror : mirrors) {
            ASSERT_TRUE(WaitFor([&] { return mirror->Frame(0)->Port(PI::AI1)->Value == shown; }, 30s))
                << mirror->Frame(0)->Port(PI::AI1)->Value << " shown, " << shown << " sent";
            EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->Label, serving->Frame(0)->Port(PI::AI1)->Label);
        }
    }
}

TEST_F(MirroringTest, StationThatJoinsLaterGetsTheSlaveListAndLosesItWithTheLink)
{
    Station a("AAAA", "127.0.0.1", port);
    TMDIChild* first = ServeSlave(a);
    TMDIChild* second = a.Form->CreateSlave(4);
    ASSERT_TRUE(first && second);

    Station b("BBBB", "127.0.0.2", port);
    ASSERT_TRUE(pronettest::Join(a, b));
    // The handshake asks for the slave list: both windows in A's order.
    ASSERT_TRUE(WaitFor([&] { return b.Mirrors().size() == 2; }, 30s));
    EXPECT_EQ(b.Mirrors()[0]->SlaveId, first->SlaveId);
    EXPECT_EQ(b.Mirrors()[1]->SlaveId, second->SlaveId);
    // B has no local slave: A gets no list from it.
    EXPECT_TRUE(a.Mirrors().empty());

    // A new program ID reaches B: its link is keyed anew and the mirrors take it.
    a.Form->SetProgramId("CCCC");
    ASSERT_TRUE(WaitFor([&] { return b.LinkTo(a) != nullptr; }, 30s));
    EXPECT_EQ(b.LinkTo(a)->GetConnectionKey(), "BBBBCCCC");
    for (TMDIChild* mirror : b.Mirrors()) EXPECT_EQ(mirror->ProgramId, "CCCC");

    // The lost link takes the mirrors with it.
    a.Net()->CloseServer();
    EXPECT_TRUE(WaitFor([&] { return b.Mirrors().empty(); }, 30s));
    EXPECT_EQ(b.Form->ChildWindowCount(), 0);
}

}  // namespace
