// Route copying without the route list editor: a bare copier handles the
// route list's events for real slave windows on the simulated line (slaves
// 1 and 2 on an open port), beside a mirror window of another master's
// slave. A fake link records what goes to the pro network.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/RouteCopier.h"
#include "app/SlaveTestSupport.h"
#include "app/VarixRoute.h"
#include "comm/CommStackPacket.h"
#include "comm/ComPortConnection.h"
#include "comm/NetPort.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

const char* const kOwnerAddress = "127.0.0.2";

class RouteCopierFixture : public ::testing::Test {
protected:
    RouteCopierFixture()
    {
        testsupport::Dialogs().Clear();
        area.resize(1400, 700);
        area.show();
        services.stack->NetPort->TestLinks = {kOwnerAddress};
        services.stack->NetPort->OnTestEnqueue = [this](TCommStackPacket* p) {
            network.push_back(p->CommandName + " " + p->XMLText.substr(0, 400));
        };
        slaves.SetDeleteData(false);
        // Every slave here answers: an answer time far above what a slow,
        // busy machine takes, so that an answered SET is never taken for a
        // missed one (and sent again when the slave is next heard).
        services.stack->ComPort->SetAlarmTime(10000);
        copier.RouteList = &services.routes;
        copier.SlaveList = &slaves;
        copier.OpenPortDialog = [this](TCommPort*) {
            ++portDialogs;
            return false;
        };
        slavetest::HandRouteEvents(services.routes, copier);
        line.AddSlave(1, 1);
        line.AddSlave(2, 1);
        services.stack->ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(line.DevicePath());
        services.stack->ComPort->OpenPort("ComPort1");
        one = Add(OpenSlave(services, area, 1, 0, 1));
        two = Add(OpenSlave(services, area, 1, 0, 2));
        // The mirror of a slave of the master at kOwnerAddress.
        mirror = new TMDIChild(&services, nullptr, TMDIChild::LayoutNormal, QPoint(0, 0));
        area.addSubWindow(mirror);
        mirror->Frame(0)->SetDeviceType(1);
        mirror->NewSlaveId();
        mirror->SetRemote(true);
        mirror->RemoteAddress = kOwnerAddress;
        mirror->SetRemoteConnected(true);
        mirror->Ready = true;
        mirror->parentWidget()->show();
        Add(mirror);
    }
    ~RouteCopierFixture() override { services.routes.Notify = 0; }

    TMDIChild* Add(TMDIChild* child)
    {
        slaves.Add(child, child->SlaveId);
        return child;
    }
    // "SET" frames the simulated slave of that address received.
    std::size_t Sets(int address) const
    {
        const std::vector<sim::ReceivedFrame> frames = line.Frames();
        return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [address](const auto& f) {
            return f.slaveAddress == address && f.mnemonic == "SET";
        }));
    }
    // Messages to the pro network of that command whose body names the slave.
    std::size_t Sent(const std::string& command, const TMDIChild* about) const
    {
        std::size_t count = 0;
        for (const std::string& m : network)
            if (m.rfind(command + " ", 0) == 0 && m.find(about->SlaveId) != std::string::npos) ++count;
        return count;
    }
    void Settle()
    {
        WaitFor([&] { return slavetest::IsIdle(one) && slavetest::IsIdle(two); });
        WaitFor([] { return false; }, 300ms);
    }

    sim::SimSlave line;
    TestServices services{true};
    TRouteCopier::TSlaveWindowList slaves{"SlaveList"};
    QMdiArea area;
    TRouteCopier copier;
    std::vector<std::string> network;
    int portDialogs = 0;
    TMDIChild* one = nullptr;
    TMDIChild* two = nullptr;
    TMDIChild* mirror = nullptr;
};

// ---------------------------------------------------------------- copying to kinds of targets

struct Target {
    bool onMirror;
    PI port;
};

struct CopyCase {
    const char* name;
    std::vector<Target> targets;
    // "SET"s slave 2 gets for one changed source, and whether its window
    // broadcasts its update.
    std::size_t setsToTwo;
};

class CopyToTargets : public RouteCopierFixture, public ::testing::WithParamInterface<CopyCase> {};

// Routes read from a workspace send nothing; a changed source then gives
// each local target window one "SET" and one update broadcast, and a mirror
// target its value alone: no "SET", no broadcast, no message to its owner.
TEST_P(CopyToTargets, EachLocalWindowSendsOnceAndAMirrorOnlyTakesTheValue)
{
    TVarixPort* source = one->Frame(0)->Port(PI::DI1);
    std::vector<TVarixPort*> targets;
    copier.Loading = true;
    for (const Target& t : GetParam().targets) {
        targets.push_back((t.onMirror ? mirror : two)->Frame(0)->Port(t.port));
        services.routes.AddRoute(source, targets.back());
        EXPECT_TRUE(targets.back()->Routed);
    }
    copier.Loading = false;
    Settle();
    EXPECT_EQ(Sets(2), 0u);
    EXPECT_EQ(portDialogs, 0);

    network.clear();
    source->SetValue(1);
    TVarixPortList changed("changed");
    changed.SetDeleteData(false);
    changed.Add(source, source->ID);
    services.routes.OnPortsChanged(&changed);
    for (TVarixPort* target : targets) EXPECT_EQ(target->Value, 1u) << target->ID;
    // Before any answer: the broadcasts of the copy itself.
    EXPECT_EQ(Sent("ServerSlaveUpdate", two), GetParam().setsToTwo);
    EXPECT_EQ(Sent("ServerSlaveUpdate", mirror), 0u);
    EXPECT_EQ(Sent("SlaveRemoteSet", mirror), 0u);
    EXPECT_EQ(two->Poller.OutputsWanted(), GetParam().setsToTwo > 0);

    Settle();
    EXPECT_EQ(Sets(2), GetParam().setsToTwo);
    EXPECT_EQ(Sets(1), 0u);
    EXPECT_EQ(Sent("SlaveRemoteSet", mirror), 0u);
    EXPECT_FALSE(two->Poller.OutputsWanted());
}

INSTANTIATE_TEST_SUITE_P(RouteCopier, CopyToTargets,
                         ::testing::ValuesIn(std::vector<CopyCase>{
                             {"OneLocalTarget", {{false, PI::DO1}}, 1},
                             {"TwoTargetsOfOneWindow", {{false, PI::DO1}, {false, PI::DO2}}, 1},
                             {"MirrorTarget", {{true, PI::DO1}}, 0},
                             {"MirrorAndLocalTargets", {{true, PI::DO1}, {false, PI::DO3}, {true, PI::DO2}}, 1},
                         }),
                         [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- a route's first copy

// A new route copies at once and its target's slave sends a "SET"; a route
// changed to another target copies there and sends one "SET" more, and the
// old target is released.
TEST_F(RouteCopierFixture, NewRouteSendsAtOnceAndAChangedRouteLeavesAPendingSet)
{
    TVarixPort* source = one->Frame(0)->Port(PI::DI2);
    TVarixPort* first = two->Frame(0)->Port(PI::DO1);
    TVarixPort* second = two->Frame(0)->Port(PI::DO4);
    source->SetValue(1);
    services.routes.AddRoute(source, first);
    EXPECT_EQ(first->Value, 1u);
    ASSERT_TRUE(WaitFor([&] { return Sets(2) >= 1; }, 30s));
    Settle();
    EXPECT_EQ(Sets(2), 1u);
    EXPECT_EQ(portDialogs, 0);

    services.routes.ReplaceRoute(0, source, second);
    EXPECT_FALSE(first->Routed);
    EXPECT_TRUE(second->Routed);
    EXPECT_TRUE(source->Routed);
    EXPECT_EQ(second->Value, 1u);
    EXPECT_TRUE(two->Poller.SetPending);
    // The SET goes at once (its port's threads may have written it before
    // this line runs): one more for the new target, and no other.
    EXPECT_TRUE(slavetest::SetsSettleAt(line, 2, 2, {one, two}));
}

}  // namespace
