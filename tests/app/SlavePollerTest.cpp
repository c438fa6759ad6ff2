// The slave poll cycle against a fake stack and a manual clock: request
// frames per device type, unpacking of answers, timer re-arming, the
// lost-connection period, refusals and time-outs, counter resets, the route
// hand-over, undecodable answers, packets that end without an answer and
// detaching on close.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SlavePoller.h"
#include "app/VarixRoute.h"
#include "comm/CommStackPacket.h"
#include "components/VarixProtocolDataPacket.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "sim/SimSlave.h"
#include "support/CaseName.h"
#include "support/ScriptedDialogs.h"
#include "platform/Clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <map>
#include <set>

namespace {

using PI = TSlaveFrameModel::PortIndex;

// A stack that keeps every packet and records what was sent; the test plays
// the transport by firing the packets' events.
class FakeHost : public TSlavePollerHost {
public:
    TCommStackPacket* NewPacket() override
    {
        auto packet = std::make_unique<TCommStackPacket>();
        packet->PacketId = "P" + std::to_string(++ids);
        packet->State = cspStateQueued;
        packet->OnSend = [this](TCommStackPacket* p) { sent.push_back(p); };
        // What the stack does to a request let go of: out of the serial queue.
        packet->OnCancel = [this](TCommStackPacket* p) { abandoned.push_back(p->PacketId); };
        packets.push_back(std::move(packet));
        return packets.back().get();
    }
    bool IsListed(const TCommStackPacket* packet) const
    {
        for (const auto& p : packets)
            if (p.get() == packet) return true;
        return false;
    }
    // What the stack does to a packet at the end of its lifetime: its
    // request ends, unless a serial transaction still works on it.
    void Expire(TCommStackPacket* packet)
    {
        packet->State = cspStateDone;
        packet->Result = cspResultExpired;
        packet->Handled = true;
        if (packet != inTransaction) packet->EndRequest(TRequestEnd::Expired);
    }
    void Free(TCommStackPacket* packet)
    {
        std::erase(sent, packet);
        std::erase_if(packets, [packet](const auto& p) { return p.get() == packet; });
    }
    bool CheckConnection() override
    {
        ++connectionChecks;
        if (duringCheck) duringCheck();
        return connected;
    }
    bool IsConnected() override { return connected; }
    bool PortLost() override { return lost; }
    void AddTrackerLine(const std::string& text, std::uint8_t kind) override
    {
        tracker.push_back(std::to_string(kind) + " " + text);
    }
    TVarixRouteObjectList* GetRouteList() override { return &routes; }
    void BroadcastSlaveUpdate() override { ++broadcasts; }
    void ExtensionsChanged(bool changed) override { extensionChanges += changed ? 1 : 0; }

    std::vector<std::unique_ptr<TCommStackPacket>> packets;
    std::vector<TCommStackPacket*> sent;
    std::vector<std::string> abandoned;
    std::vector<std::string> tracker;
    TVarixRouteObjectList routes;
    // The packet a serial transaction works on (its outcome is still to come).
    const TCommStackPacket* inTransaction = nullptr;
    int ids = 0;
    int connectionChecks = 0;
    int broadcasts = 0;
    int extensionChanges = 0;
    bool connected = true;
    bool lost = false;
    // What the event loop does while the check asks the operator or opens
    // the port.
    std::function<void()> duringCheck;
};

// An answer frame as the serial worker hands it over: its text and the
// frame parsed (the worker takes only the addressed slave's frames).
void SetAnswer(TCommStackPacket* packet, const std::string& answer)
{
    packet->AnswerText = answer;
    auto frame = std::make_shared<TVarixProtocolDataPacket>();
    frame->vParseFrame(answer);
    packet->Answer = answer.empty() ? nullptr : std::move(frame);
}

// What the transport does with a packet: it left, and its outcome came.
void Deliver(TCommStackPacket* packet, std::uint8_t result, const std::string& answer)
{
    packet->Sent = true;
    packet->FireSent();
    packet->Result = result;
    SetAnswer(packet, answer);
    packet->Delivered = true;
    packet->FireResponse();
}

class PollerFixture : public ::testing::Test {
protected:
    PollerFixture() : poller(host, {&frames[0], &frames[1], &frames[2], &frames[3]})
    {
        std::vector<std::string> ids;
        for (int i = 0; i < 4; ++i) frames[i].AssignPortIds("ABCD0001");
        frames[0].SetDeviceType(1);
        frames[0].SetPresent(true);
        poller.SlaveAddress = 1;
        poller.MasterAddress = 0;
        poller.SetUpdateMode(TSlavePoller::ModeManual);
    }

    TCommStackPacket* Last() { return host.sent.empty() ? nullptr : host.sent.back(); }
    std::string LastFrame() { return Last() ? Last()->XMLText : std::string(); }

    // The transport's outcome of the last packet sent.
    void Outcome(std::uint8_t result, const std::string& answer = std::string())
    {
        TCommStackPacket* packet = Last();
        ASSERT_NE(packet, nullptr);
        Deliver(packet, result, answer);
    }
    void Poll()
    {
        ASSERT_TRUE(poller.UpdateTimer.isActive());
        poller.UpdateTimerTimer();
    }

    FakeHost host;
    TSlaveFrameModel frames[4];
    TSlavePoller poller;
};

// ---------------------------------------------------------------- lost port

// A port that lost its device: the slave shows its failed response once,
// as a silent slave does; the polls that follow end at once, without a
// packet, a connection check (its message and set-up dialog) or a change of
// mode; once the port is back the next tick polls again.
TEST_F(PollerFixture, LostPortShowsOneFailedResponseAndPollsAgainWhenItIsBack)
{
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    Poll();
    Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET1000000"));
    ASSERT_EQ(poller.SlaveAlarm, 0);
    const std::size_t packets = host.sent.size();
    const int checks = host.connectionChecks;
    const int broadcasts = host.broadcasts;

    host.lost = true;
    host.connected = false;
    poller.DeviceLost();
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNoResponse);
    EXPECT_EQ(host.broadcasts, broadcasts + 1);
    for (int i = 0; i < 5; ++i) Poll();
    EXPECT_EQ(host.sent.size(), packets);
    EXPECT_EQ(host.connectionChecks, checks);
    EXPECT_EQ(poller.UpdateMode, TSlavePoller::ModeAuto);
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNoResponse);
    EXPECT_FALSE(poller.Busy());
    EXPECT_EQ(std::count(host.tracker.begin(), host.tracker.end(), "2 Error: Slave 1 failed response!"), 1);
    // A SET asked for meanwhile ends at once too.
    poller.SendRequest(TSlavePoller::RequestSet);
    EXPECT_FALSE(poller.SetPending);
    EXPECT_EQ(host.sent.size(), packets);

    host.lost = false;
    host.connected = true;
    Poll();
    ASSERT_EQ(host.sent.size(), packets + 1);
    Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET1000000"));
    EXPECT_EQ(poller.SlaveAlarm, 0);
}

// ---------------------------------------------------------------- requests

struct GetCase {
    const char* name;
    std::int8_t type;
    std::string frame;
    std::string mnemonic;
};
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

class PollerGetFrames : public PollerFixture, public ::testing::WithParamInterface<GetCase> {};

TEST_P(PollerGetFrames, ReadRequestDependsOnTheBaseUnitsType)
{
    frames[0].SetDeviceType(GetParam().type);
    poller.ManualUpdateButtonClick();
    ASSERT_EQ(host.sent.size(), 1u);
    const TCommStackPacket* packet = Last();
    EXPECT_EQ(packet->XMLText, GetParam().frame);
    EXPECT_EQ(packet->CommandName, GetParam().mnemonic);
    EXPECT_EQ(packet->Description, GetParam().mnemonic + " message to 01");
    EXPECT_EQ(packet->PortName, "ComPort1");
    EXPECT_TRUE(packet->WaitForAnswer);
    EXPECT_TRUE(poller.Busy());
    EXPECT_TRUE(poller.AwaitingAnswer());
    EXPECT_FALSE(poller.LedEnabled);
    EXPECT_EQ(poller.LedText, "Waiting Delivery");
    EXPECT_FALSE(poller.ManualUpdateEnabled);

    // A second press while the read is out sends nothing.
    poller.ManualUpdateButtonClick();
    EXPECT_EQ(host.sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, PollerGetFrames,
                         ::testing::Values(GetCase{"Varix100", 1, "010003GETDF05", "GET"},
                                           GetCase{"Varix200", 2, "010003GETDF05", "GET"},
                                           GetCase{"Varix300", 3, "010003GETDF05", "GET"},
                                           GetCase{"Nubra100", 4, "010003GCD9B54", "GCD"},
                                           GetCase{"Ombra", 5, "010003GMD0144", "GMD"}),
                         testsupport::CaseName());

// The connection check may run the event loop (a question, the port set-up,
// the wait while the port opens), and the stack's aging may free any packet
// meanwhile: the request's packet is made after the check.
TEST_F(PollerFixture, RequestGoesOutOnALivePacketWhenTheCheckRunsTheEventLoop)
{
    host.duringCheck = [this] {
        while (!host.packets.empty()) host.Free(host.packets.back().get());
    };
    poller.ManualUpdateButtonClick();
    ASSERT_NE(Last(), nullptr);
    EXPECT_TRUE(host.IsListed(Last()));
    EXPECT_EQ(host.packets.size(), 1u);
}

TEST_F(PollerFixture, DataAnswerSetsInputsAndRearmsTheAutoTimer)
{
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    EXPECT_EQ(poller.UpdateTimer.interval(), 250);
    Poll();
    EXPECT_FALSE(poller.UpdateTimer.isActive());  // the period counts from the answer
    EXPECT_EQ(LastFrame(), "010003GETDF05");

    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    EXPECT_EQ(frames[0].Port(PI::DI1)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::DI2)->Value, 0u);
    EXPECT_EQ(frames[0].Port(PI::DI3)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::DI4)->Value, 0u);
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(frames[0].Port(PI::AI2)->Value, 3300u);
    EXPECT_TRUE(poller.UpdateTimer.isActive());
    EXPECT_EQ(poller.UpdateTimer.interval(), 250);
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.AwaitingAnswer());
    EXPECT_EQ(poller.SlaveAlarm, 0);
    EXPECT_FALSE(poller.LedState);
    EXPECT_EQ(poller.LedText, "Operation");
    EXPECT_TRUE(Last()->Handled);
    EXPECT_EQ(host.tracker.back(), "0 SET from 00 (0100FFF0ASET5294CE4EC39)");
    EXPECT_GE(host.broadcasts, 1);

    // The next tick polls again.
    Poll();
    EXPECT_EQ(host.sent.size(), 2u);
}

// The request cycle at each stage of a request: a read holds the window from
// its start and a SET or counter reset does not; the state says whether the
// packet left; the answer ends the cycle and re-arms the poll timer.
struct CycleCase {
    const char* name;
    std::function<void(TSlavePoller&)> start;
    TSlavePoller::TRequestState queued;
    TSlavePoller::TRequestState left;
    std::string answer;
};
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class PollerRequestCycle : public PollerFixture, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(PollerRequestCycle, MovesThroughQueuedAndSentToIdle)
{
    using RS = TSlavePoller::TRequestState;
    const CycleCase& c = GetParam();
    poller.SetUpdateMode(TSlavePoller::ModeTime);
    poller.UpdateTime.vSetFromSeconds(10);
    poller.ApplyUpdateTime();
    EXPECT_EQ(poller.RequestState(), RS::Idle);
    c.start(poller);
    ASSERT_EQ(host.sent.size(), 1u);
    const bool read = c.queued == RS::ReadQueued;
    EXPECT_EQ(poller.RequestState(), c.queued);
    EXPECT_EQ(poller.Busy(), read);
    EXPECT_TRUE(poller.AwaitingAnswer());
    EXPECT_FALSE(poller.LedEnabled);
    // A read stops the poll timer until it ends.
    EXPECT_EQ(poller.UpdateTimer.isActive(), !read);
    Last()->Sent = true;
    Last()->FireSent();
    EXPECT_EQ(poller.RequestState(), c.left);
    EXPECT_EQ(poller.LedText, "Packet Sent");
    Last()->Result = cspResultDone;
    SetAnswer(Last(), c.answer);
    Last()->Delivered = true;
    Last()->FireResponse();
    EXPECT_EQ(poller.RequestState(), RS::Idle);
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.AwaitingAnswer());
    EXPECT_TRUE(poller.LedEnabled);
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNone);
    EXPECT_TRUE(poller.UpdateTimer.isActive());
    EXPECT_EQ(poller.UpdateTimer.interval(), 10000);
    EXPECT_EQ(host.sent.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PollerRequestCycle,
    ::testing::Values(CycleCase{"Read", [](TSlavePoller& p) { p.ManualUpdateButtonClick(); },
                                TSlavePoller::TRequestState::ReadQueued, TSlavePoller::TRequestState::ReadSent,
                                "0100FFF0ASET5294CE4EC39"},
                      CycleCase{"Set", [](TSlavePoller& p) { p.SendAnalogDataButtonClick(); },
                                TSlavePoller::TRequestState::Queued, TSlavePoller::TRequestState::Sent, "01006"},
                      CycleCase{"CounterReset", [](TSlavePoller& p) { p.SendRequest(TSlavePoller::RequestReset); },
                                TSlavePoller::TRequestState::Queued, TSlavePoller::TRequestState::Sent, "01006"}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

TEST_F(PollerFixture, AnswerWithoutSentEventIsIgnoredButHandled)
{
    poller.ManualUpdateButtonClick();
    TCommStackPacket* packet = Last();
    packet->Result = cspResultDone;
    SetAnswer(packet, "0100FFF0ASET5294CE4EC39");
    packet->FireResponse();
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 0u);
    EXPECT_TRUE(poller.Busy());
    EXPECT_TRUE(packet->Handled);
}

TEST_F(PollerFixture, TimeModeSwitchesTheTimerOffWhileAReadIsOut)
{
    poller.UpdateTime.vSetFromSeconds(5);
    poller.SetUpdateMode(TSlavePoller::ModeTime);
    EXPECT_EQ(poller.UpdateTimer.interval(), 5000);
    EXPECT_TRUE(poller.ManualUpdateEnabled);
    Poll();
    EXPECT_FALSE(poller.UpdateTimer.isActive());
    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    EXPECT_TRUE(poller.UpdateTimer.isActive());
    EXPECT_EQ(poller.UpdateTimer.interval(), 5000);

    // Below 3 seconds the buttons stay off.
    poller.UpdateTime.vSetFromSeconds(2);
    poller.SetUpdateMode(TSlavePoller::ModeTime);
    EXPECT_FALSE(poller.ManualUpdateEnabled);
    EXPECT_FALSE(poller.SendEnabled);
}

// ---------------------------------------------------------------- failures

void SetLostConnection(TXMLFile& settings, const std::string& enabled, const std::string& count,
                       const std::string& seconds)
{
    TXMLNode* alarm = settings.GetNode("ALARM", true);
    alarm->AddAttribute("LOST_CONNECTION_ENABLED", enabled);
    alarm->AddAttribute("LOST_CONNECTION_COUNT", count);
    alarm->AddAttribute("LOST_CONNECTION_TIME", seconds);
}

TEST_F(PollerFixture, FailedPollsSwitchToTheLostConnectionPeriodAndAnAnswerBack)
{
    TXMLFile settings;
    SetLostConnection(settings, "1", "3", "10");
    poller.ApplyAlarmSettings(&settings);
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    for (int i = 1; i <= 3; ++i) {
        Poll();
        Outcome(cspResultTimedOut);
        EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNoResponse);
        EXPECT_TRUE(poller.LedState);
        EXPECT_FALSE(poller.Busy());
        EXPECT_EQ(poller.LostConnectionMode, i == 3) << i;
        EXPECT_EQ(poller.UpdateTimer.interval(), i == 3 ? 10000 : 250) << i;
    }
    EXPECT_EQ(host.tracker.back(), "2 Error: Slave 1 failed response!");
    Poll();
    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    EXPECT_FALSE(poller.LostConnectionMode);
    EXPECT_EQ(poller.UpdateTimer.interval(), 250);
    EXPECT_EQ(poller.FailureCount, 0u);
}

TEST_F(PollerFixture, ManualModeNeverEntersLostConnectionMode)
{
    TXMLFile settings;
    SetLostConnection(settings, "1", "1", "10");
    poller.ApplyAlarmSettings(&settings);
    for (int i = 0; i < 3; ++i) {
        poller.ManualUpdateButtonClick();
        Outcome(cspResultTimedOut);
    }
    EXPECT_FALSE(poller.LostConnectionMode);
    EXPECT_FALSE(poller.UpdateTimer.isActive());
    EXPECT_TRUE(poller.ManualUpdateEnabled);
}

TEST_F(PollerFixture, ZeroLostConnectionTimeIsRaisedToOneSecond)
{
    TXMLFile settings;
    SetLostConnection(settings, "1", "1", "0");
    poller.ApplyAlarmSettings(&settings);
    EXPECT_EQ(poller.LostConnectionTime, 1000u);
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    Poll();
    Outcome(cspResultTimedOut);
    EXPECT_TRUE(poller.LostConnectionMode);
    EXPECT_EQ(poller.UpdateTimer.interval(), 1000);

    // A zero update time never gives a zero period either.
    poller.LostConnectionMode = false;
    poller.UpdateTime.vSetFromSeconds(0);
    poller.SetUpdateMode(TSlavePoller::ModeTime);
    EXPECT_EQ(poller.UpdateTimer.interval(), 1000);
}

TEST_F(PollerFixture, OutputClickSendsSetAndAcknowledgementConfirmsIt)
{
    TVarixPort* do1 = frames[0].Port(PI::DO1);
    poller.OutputPortClicked(&frames[0], do1);
    EXPECT_EQ(LastFrame(), "0100FFF0ASET10000000F75");
    EXPECT_FALSE(Last()->WaitForAnswer);
    EXPECT_EQ(do1->Value, 1u);
    EXPECT_FALSE(do1->Confirmed);
    EXPECT_TRUE(poller.SetPending);
    EXPECT_FALSE(poller.SendEnabled);

    // A second click before the acknowledgement does nothing.
    poller.OutputPortClicked(&frames[0], do1);
    EXPECT_EQ(host.sent.size(), 1u);

    Outcome(cspResultDone, "01006");
    EXPECT_FALSE(poller.SetPending);
    EXPECT_TRUE(do1->Confirmed);
    EXPECT_EQ(do1->Value, 1u);
    EXPECT_EQ(poller.SlaveAlarm, 0);
    EXPECT_EQ(host.tracker.back(), "0 6 from 00 (01006)");
    EXPECT_TRUE(poller.SendEnabled);
}

TEST_F(PollerFixture, RefusalRaisesTheNackAlarmAndRestoresTheOutputs)
{
    TVarixPort* do1 = frames[0].Port(PI::DO1);
    poller.OutputPortClicked(&frames[0], do1);
    Outcome(cspResultRefused, "0100F");
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNack);
    EXPECT_TRUE(poller.LedState);
    EXPECT_EQ(do1->Value, 0u);
    EXPECT_TRUE(do1->Confirmed);
    EXPECT_FALSE(poller.SetPending);
    EXPECT_EQ(host.tracker.back(), "2 Error: NACK response from Slave 1!");
}

struct RefusedClick {
    const char* name;
    std::uint8_t mode;
    std::uint32_t seconds;
    std::string message;
};
void PrintTo(const RefusedClick& c, std::ostream* os) { *os << c.name; }

class PollerRefusedClicks : public PollerFixture, public ::testing::WithParamInterface<RefusedClick> {};

TEST_P(PollerRefusedClicks, OutputChangeIsRefusedWithItsMessage)
{
    poller.UpdateTime.vSetFromSeconds(GetParam().seconds);
    poller.SetUpdateMode(GetParam().mode);
    poller.OutputPortClicked(&frames[0], frames[0].Port(PI::DO2));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(frames[0].Port(PI::DO2)->Value, 0u);
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{GetParam().message});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PollerRefusedClicks,
    ::testing::Values(
        RefusedClick{"AutoMode", 0, 1, "Output ports cannot be changed when slave update mode is set to AUTO!"},
        RefusedClick{"TimeModeBelowThreeSeconds", 2, 2,
                     "Output ports cannot be changed when slave update mode time is less than 3 seconds!"}),
    testsupport::CaseName());

TEST_F(PollerFixture, RoutedOutputCannotBeChanged)
{
    frames[0].Port(PI::DO1)->SetRouted(true);
    poller.OutputPortClicked(&frames[0], frames[0].Port(PI::DO1));
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Routed ports cannot be changed!"});
}

TEST_F(PollerFixture, SetWaitingForAReadGoesOutWhenTheReadEnds)
{
    poller.ManualUpdateButtonClick();
    poller.SendRequest(TSlavePoller::RequestSet);
    EXPECT_EQ(host.sent.size(), 1u);
    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(Last()->CommandName, "SET");
    EXPECT_EQ(poller.LastCommand, TSlavePoller::RequestSet);
}

TEST_F(PollerFixture, CounterAnswerIsFollowedByTheCounterReset)
{
    frames[0].SetDeviceType(4);
    poller.ManualUpdateButtonClick();
    EXPECT_EQ(LastFrame(), "010003GCD9B54");
    Outcome(cspResultDone, sim::WithCrc("0100FFF15SCD3" "0" "0000000A" "00000005"));
    EXPECT_EQ(frames[0].Port(PI::DI1)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::DI2)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::CI1)->Value, 10u);
    EXPECT_EQ(frames[0].Port(PI::CI2)->Value, 5u);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(LastFrame(), "010003RSTA26C");
    EXPECT_FALSE(Last()->WaitForAnswer);
    Outcome(cspResultDone, "01006");
    EXPECT_FALSE(poller.AwaitingAnswer());
    EXPECT_EQ(poller.SlaveAlarm, 0);
}

TEST_F(PollerFixture, OmbraAnswerIsFollowedByTheCounterReset)
{
    frames[0].SetDeviceType(5);
    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("01000CSMD2" "00000007"));
    EXPECT_EQ(frames[0].Port(PI::DI2)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::CI1)->Value, 7u);
    EXPECT_EQ(LastFrame(), "010003RSTA26C");
}

TEST_F(PollerFixture, Varix300AnswerFillsSixDigitalInputs)
{
    frames[0].SetDeviceType(3);
    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("0100FFF05SET21"));
    // 0x21: bit 5 is DI2, bit 0 is DI5.
    EXPECT_EQ(frames[0].Port(PI::DI2)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::DI5)->Value, 1u);
    EXPECT_EQ(frames[0].Port(PI::DI1)->Value, 0u);
    EXPECT_EQ(poller.SlaveAlarm, 0);
}

// ---------------------------------------------------------------- routes

TEST_F(PollerFixture, RouteHandOverOnlyWhenARoutedPortChangedAndThenWithEveryChange)
{
    std::vector<std::vector<std::string>> handed;
    host.routes.OnPortsChanged = [&](TVarixPortList* ports) {
        std::vector<std::string> ids;
        for (std::uint32_t i = 0; i < ports->GetCount(); ++i) ids.push_back(ports->GetData(i)->ID);
        handed.push_back(ids);
    };
    TVarixPort* di1 = frames[0].Port(PI::DI1);
    TVarixPort* ai1 = frames[0].Port(PI::AI1);
    di1->SetRouted(true);

    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET0294000"));  // only AI1 changes
    EXPECT_TRUE(handed.empty());

    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET1123000"));  // DI1 and AI1 change
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], (std::vector<std::string>{di1->ID, ai1->ID}));

    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET1123000"));  // nothing changes
    EXPECT_EQ(handed.size(), 1u);

    // With the force flag every routed input goes along after every answer.
    host.routes.ForceSendRouteData = 1;
    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET1123000"));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], std::vector<std::string>{di1->ID});
}

// ---------------------------------------------------------------- extensions

TEST_F(PollerFixture, ExtensionsAreCompactedAndNonHexCountsAsAbsent)
{
    poller.SetExtensions("F2F");
    EXPECT_EQ(poller.BlockTypes, "F2F");
    EXPECT_EQ(poller.Extensions, "2FF");
    EXPECT_EQ(poller.ExtensionCount, 1u);
    EXPECT_TRUE(frames[1].Present);
    EXPECT_EQ(frames[1].DeviceType, 3);
    EXPECT_FALSE(frames[2].Present);

    poller.SetExtensions("1Z");
    EXPECT_EQ(poller.BlockTypes, "1FF");
    EXPECT_EQ(poller.Extensions, "1FF");
    EXPECT_EQ(poller.ExtensionCount, 1u);
    EXPECT_EQ(frames[1].DeviceType, 2);

    // An extension that goes away loses its values.
    frames[1].Port(PI::AI1)->SetValue(700);
    poller.SetExtensions("FFF");
    EXPECT_EQ(poller.ExtensionCount, 0u);
    EXPECT_FALSE(frames[1].Present);
    EXPECT_EQ(frames[1].Port(PI::AI1)->Value, 0u);
    EXPECT_EQ(frames[1].Port(PI::AI1)->PreviousValue, 0u);
}

TEST_F(PollerFixture, UnitThatChangesPlaceKeepsItsRoutes)
{
    // A workspace knows the compacted types; the slave reports its places.
    poller.SetExtensions("1FF");
    TVarixPort* input = frames[1].Port(PI::DI1);
    TVarixPort* output = frames[1].Port(PI::DO1);
    host.routes.AddRoute(input, output);
    input->SetRouted(true);
    output->SetRouted(true);
    poller.SetExtensions("F1F");
    EXPECT_EQ(poller.BlockTypes, "F1F");
    EXPECT_EQ(poller.Extensions, "1FF");
    EXPECT_TRUE(poller.HasUnit(1));
    EXPECT_FALSE(poller.HasUnit(2));
    EXPECT_EQ(host.routes.GetCount(), 1u);
    EXPECT_TRUE(input->Routed);
    EXPECT_TRUE(output->Routed);
    // Another unit in that frame loses the routes of the one before.
    poller.SetExtensions("F2F");
    EXPECT_EQ(host.routes.GetCount(), 0u);
}

struct UnitPlaces {
    const char* name;
    std::string blockTypes;
    std::uint32_t unit;   // the extension whose output is clicked
    std::uint32_t block;  // the block that carries it
    std::string frame;    // the SET without its CRC
};

class PollerUnitPlaces : public PollerFixture, public ::testing::WithParamInterface<UnitPlaces> {};

TEST_P(PollerUnitPlaces, SetCarriesTheSlavesBlockTypesAndEachUnitInItsPlace)
{
    const UnitPlaces& c = GetParam();
    poller.SetExtensions(c.blockTypes);
    ASSERT_TRUE(poller.HasUnit(c.unit));
    poller.OutputPortClicked(&frames[c.unit], frames[c.unit].Port(PI::DO1));
    EXPECT_EQ(LastFrame(), sim::WithCrc(c.frame));
    EXPECT_EQ(poller.BlockOfUnit(c.unit), c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Places, PollerUnitPlaces,
    ::testing::Values(UnitPlaces{"First", "1FF", 1, 1, "01001FF11SET" "0000000" "1000000"},
                      UnitPlaces{"Second", "F1F", 1, 2, "0100F1F11SET" "0000000" "1000000"},
                      UnitPlaces{"Third", "FF1", 1, 3, "0100FF111SET" "0000000" "1000000"},
                      UnitPlaces{"FirstAndThird", "1F1", 2, 3, "01001F118SET" "0000000" "0000000" "1000000"}),
    [](const ::testing::TestParamInfo<UnitPlaces>& info) { return std::string(info.param.name); });

TEST_F(PollerFixture, AnswerAnnouncingAnExtensionShowsAndFillsIt)
{
    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("01001FF11SET1000000" "4FFF000"));
    EXPECT_EQ(poller.ExtensionCount, 1u);
    EXPECT_TRUE(frames[1].Present);
    EXPECT_EQ(frames[1].DeviceType, 2);
    EXPECT_EQ(frames[0].Port(PI::DI1)->Value, 1u);
    EXPECT_EQ(frames[1].Port(PI::DI3)->Value, 1u);
    EXPECT_EQ(frames[1].Port(PI::AI1)->Value, 0xFFFu);
    EXPECT_EQ(host.extensionChanges, 1);
}

// ---------------------------------------------------------------- bad answers

struct BadAnswer {
    const char* name;
    std::string answer;
};
void PrintTo(const BadAnswer& c, std::ostream* os) { *os << c.name; }

class PollerBadAnswers : public PollerFixture, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(PollerBadAnswers, RaiseInvalidResponseAndTheCycleGoesOn)
{
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    Poll();
    Outcome(cspResultDone, GetParam().answer);
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmInvalid);
    EXPECT_EQ(poller.InvalidAnswers, 1u);
    EXPECT_TRUE(poller.LedState);
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.AwaitingAnswer());
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 0u);
    EXPECT_TRUE(poller.UpdateTimer.isActive());
    EXPECT_EQ(poller.UpdateTimer.interval(), 250);

    // Manual Update works again.
    poller.SetUpdateMode(TSlavePoller::ModeManual);
    poller.ManualUpdateButtonClick();
    EXPECT_EQ(host.sent.size(), 2u);
    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    EXPECT_EQ(poller.SlaveAlarm, 0);
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(poller.InvalidAnswers, 1u);
    EXPECT_EQ(poller.AnswersProcessed, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PollerBadAnswers,
    ::testing::Values(BadAnswer{"NotHex", sim::WithCrc("0100FFF0ASET5Z94CE4")},
                      BadAnswer{"Short", sim::WithCrc("0100FFF0ASET5294")},
                      BadAnswer{"Unexpected", sim::WithCrc("010003PNG")},
                      BadAnswer{"BareAck", "6"}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return std::string(info.param.name); });

// The window's address changes while its read is out: the answer of the
// slave it asked is not taken as the new slave's.
TEST_F(PollerFixture, AnswerOfTheFormerAddressIsNotTaken)
{
    poller.ManualUpdateButtonClick();
    poller.SlaveAddress = 2;
    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmInvalid);
    EXPECT_EQ(poller.InvalidAnswers, 1u);
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 0u);
    EXPECT_EQ(poller.RequestState(), TSlavePoller::TRequestState::Idle);

    // The next read asks the new address and takes its answer.
    poller.ManualUpdateButtonClick();
    EXPECT_EQ(LastFrame().substr(0, 2), "02");
    Outcome(cspResultDone, sim::WithCrc("0200FFF0ASET5294CE4"));
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNone);
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 660u);
}

TEST_F(PollerFixture, VersionTimeoutSaysUnsupportedThenFailedResponse)
{
    poller.SendRequest(TSlavePoller::RequestVersion);
    EXPECT_EQ(Last()->CommandName, "VER");
    Outcome(cspResultTimedOut);
    EXPECT_EQ(testsupport::Dialogs().Texts("information"),
              std::vector<std::string>{"Slave doesn't support this feature!"});
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNoResponse);
    EXPECT_FALSE(poller.Busy());
}

TEST_F(PollerFixture, ClosedPortSwitchesToManualAndSendsNothing)
{
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    host.connected = false;
    poller.UpdateTimerTimer();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.UpdateTimer.isActive());
}

TEST_F(PollerFixture, RemoteWindowNeverSendsADeviceRequest)
{
    poller.Remote = true;
    poller.SendRequest(TSlavePoller::RequestGet);
    poller.SendRequest(TSlavePoller::RequestSet);
    poller.UpdateTimerTimer();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.packets.empty());
}

// ---------------------------------------------------------------- packets without an answer

// How a packet of the poller ends without its response event.
enum class Ending { ExpiredInTheQueue, FreedByTheStack };

class PollerUnansweredPackets : public PollerFixture, public ::testing::WithParamInterface<Ending> {};

TEST_P(PollerUnansweredPackets, CountAsAFailedPollAndPollingGoesOn)
{
    TXMLFile settings;
    SetLostConnection(settings, "1", "1", "10");
    poller.ApplyAlarmSettings(&settings);
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    Poll();
    TCommStackPacket* packet = Last();
    const std::string id = packet->PacketId;
    // Still queued: the request is out until it ends.
    EXPECT_TRUE(poller.Busy());
    EXPECT_EQ(poller.RequestsOut(), 1u);

    if (GetParam() == Ending::ExpiredInTheQueue) {
        host.Expire(packet);
        // The expired one leaves its queue.
        EXPECT_EQ(host.abandoned, std::vector<std::string>{id});
    } else {
        host.Free(packet);
        packet = nullptr;
        EXPECT_TRUE(host.abandoned.empty());
    }
    EXPECT_EQ(poller.RequestsOut(), 0u);
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNoResponse);
    EXPECT_TRUE(poller.LostConnectionMode);
    EXPECT_FALSE(poller.Busy());
    EXPECT_FALSE(poller.AwaitingAnswer());
    EXPECT_EQ(poller.LedText, "Operation");
    EXPECT_EQ(host.tracker.back(), "2 Error: Slave 1 failed response!");
    EXPECT_TRUE(poller.UpdateTimer.isActive());
    EXPECT_EQ(poller.UpdateTimer.interval(), 10000);
    if (packet) {
        EXPECT_FALSE(packet->OnResponse);
        EXPECT_FALSE(packet->OnSent);
    }

    // The next poll goes out and its answer counts as usual.
    Poll();
    ASSERT_EQ(host.sent.size(), GetParam() == Ending::ExpiredInTheQueue ? 2u : 1u);
    EXPECT_NE(Last()->PacketId, id);
    Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    EXPECT_EQ(poller.SlaveAlarm, 0);
    EXPECT_FALSE(poller.LostConnectionMode);
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(poller.RequestsOut(), 0u);
    EXPECT_EQ(poller.SlaveAlarm, 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, PollerUnansweredPackets,
                         ::testing::Values(Ending::ExpiredInTheQueue, Ending::FreedByTheStack),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param == Ending::ExpiredInTheQueue ? "ExpiredInTheQueue"
                                                                                        : "FreedByTheStack");
                         });

TEST_F(PollerFixture, ExpiredPacketOfARunningTransactionWaitsForItsOutcome)
{
    poller.ManualUpdateButtonClick();
    TCommStackPacket* packet = Last();
    host.inTransaction = packet;
    packet->Sent = true;
    packet->FireSent();
    host.Expire(packet);
    EXPECT_TRUE(poller.Busy());
    EXPECT_TRUE(host.abandoned.empty());
    EXPECT_EQ(poller.RequestsOut(), 1u);

    // The transaction ends with the answer after all.
    packet->Result = cspResultDone;
    SetAnswer(packet, "0100FFF0ASET5294CE4EC39");
    packet->FireResponse();
    EXPECT_FALSE(poller.Busy());
    EXPECT_EQ(poller.SlaveAlarm, 0);
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(poller.RequestsOut(), 0u);
    EXPECT_TRUE(host.abandoned.empty());
}

// Polls in a row keep nothing of the requests answered: no record and no
// request let go, and a late expiry of an answered packet changes nothing.
TEST_F(PollerFixture, PollsInARowKeepNothingOfAnsweredRequests)
{
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    for (int i = 0; i < 5; ++i) {
        Poll();
        Outcome(cspResultDone, "0100FFF0ASET5294CE4EC39");
    }
    EXPECT_EQ(poller.AnswersProcessed, 5u);
    EXPECT_EQ(poller.RequestsOut(), 0u);
    for (TCommStackPacket* packet : host.sent) host.Expire(packet);
    EXPECT_TRUE(host.abandoned.empty());
    EXPECT_FALSE(poller.Busy());
    EXPECT_EQ(poller.SlaveAlarm, 0);
    Poll();
    EXPECT_EQ(poller.RequestsOut(), 1u);
}

TEST_F(PollerFixture, BaseUnitWithoutDeviceTypeMakesNoPacket)
{
    frames[0].SetDeviceType(0);
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    Poll();
    EXPECT_TRUE(host.packets.empty());
    EXPECT_FALSE(poller.Busy());
    EXPECT_TRUE(poller.UpdateTimer.isActive());
}

// ---------------------------------------------------------------- the SET gate

struct GateCase {
    const char* name;
    TSlavePoller::TSetAsker asker;
    std::uint8_t mode;
    bool remote;
    bool readOnly;
    bool connected;
    bool setPending;
    bool routedPort;
    // Expected:
    bool go;
    const char* message;  // the error shown, "" for none
    int connectionChecks;
};
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class SetGate : public PollerFixture, public ::testing::WithParamInterface<GateCase> {};

// One gate decides for the output click, the "Send" button and a peer's
// remote SET: the refusal the operator hears, and the port checked last.
TEST_P(SetGate, DecidesWhetherASetMayGo)
{
    const GateCase& c = GetParam();
    testsupport::InstallScriptedDialogs();
    testsupport::Dialogs().Clear();
    poller.UpdateTime.vSetFromSeconds(5);
    poller.SetUpdateMode(c.mode);
    poller.Remote = c.remote;
    poller.ReadOnly = c.readOnly;
    poller.SetPending = c.setPending;
    host.connected = c.connected;
    TVarixPort* port = frames[0].Port(PI::DO1);
    port->Routed = c.routedPort;
    const bool click = c.asker == TSlavePoller::TSetAsker::OutputClick;
    EXPECT_EQ(poller.SetMayGo(c.asker, click ? &frames[0] : nullptr, click ? port : nullptr), c.go);
    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    if (*c.message)
        EXPECT_EQ(errors, std::vector<std::string>{c.message});
    else
        EXPECT_TRUE(errors.empty());
    EXPECT_EQ(host.connectionChecks, c.connectionChecks);
}

using Asker = TSlavePoller::TSetAsker;
constexpr std::uint8_t kManual = TSlavePoller::ModeManual;
constexpr std::uint8_t kAuto = TSlavePoller::ModeAuto;
const char* const kNotConnected = "Remote slave is not connected!";
const char* const kReadOnly = "Slave is set to be read-only!";

INSTANTIATE_TEST_SUITE_P(
    Cases, SetGate,
    ::testing::Values(
        GateCase{"ClickGoesOnAnOpenPort", Asker::OutputClick, kManual, false, false, true, false, false, true, "", 1},
        GateCase{"ClickOnAClosedPortDoesNotGo", Asker::OutputClick, kManual, false, false, false, false, false,
                 false, "", 1},
        GateCase{"ClickInAutoIsRefused", Asker::OutputClick, kAuto, false, false, true, false, false, false,
                 "Output ports cannot be changed when slave update mode is set to AUTO!", 0},
        GateCase{"ClickOnARoutedPortIsRefused", Asker::OutputClick, kManual, false, false, true, false, true, false,
                 "Routed ports cannot be changed!", 0},
        GateCase{"ClickWhileASetIsPendingIsQuiet", Asker::OutputClick, kManual, false, false, true, true, false,
                 false, "", 0},
        GateCase{"ClickOnAMirrorHearsFirstThatTheOwnerIsAway", Asker::OutputClick, kManual, true, true, false, false,
                 false, false, kNotConnected, 0},
        GateCase{"ClickOnAReadOnlyMirror", Asker::OutputClick, kManual, true, true, true, false, false, false,
                 kReadOnly, 0},
        GateCase{"ClickOnAMirrorGoes", Asker::OutputClick, kManual, true, false, true, false, false, true, "", 0},
        GateCase{"SendGoesOnAnOpenPort", Asker::SendButton, kManual, false, false, true, false, false, true, "", 1},
        GateCase{"SendAsksThePortEvenWhileASetIsPending", Asker::SendButton, kManual, false, false, true, true,
                 false, false, "", 1},
        GateCase{"SendOnAMirrorHearsFirstThatItIsReadOnly", Asker::SendButton, kManual, true, true, false, false,
                 false, false, kReadOnly, 0},
        GateCase{"SendOnADisconnectedMirror", Asker::SendButton, kManual, true, false, false, false, false, false,
                 kNotConnected, 0},
        GateCase{"SendOnAMirrorWhileASetIsPendingIsQuiet", Asker::SendButton, kManual, true, false, true, true,
                 false, false, "", 0},
        GateCase{"RemoteSetGoesToALocalWindowInAnyMode", Asker::RemoteSet, kAuto, false, false, false, true, false,
                 true, "", 0},
        GateCase{"RemoteSetNeverGoesToAMirror", Asker::RemoteSet, kManual, true, false, true, false, false, false,
                 "", 0}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- closing

TEST_F(PollerFixture, DetachAbandonsPacketsAndNothingReachesTheClosedPoller)
{
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    Poll();
    TCommStackPacket* packet = Last();
    const std::string id = packet->PacketId;
    // Keep a copy of the sent event as a transport that already took it would.
    TCommStackPacketEvent sentEvent = packet->OnSent;

    poller.Detach();
    EXPECT_FALSE(poller.UpdateTimer.isActive());
    EXPECT_EQ(poller.RequestsOut(), 0u);
    EXPECT_EQ(host.abandoned, std::vector<std::string>{id});
    EXPECT_FALSE(packet->OnResponse);
    EXPECT_FALSE(packet->OnSent);
    EXPECT_FALSE(packet->RequestOpen());

    packet->Result = cspResultDone;
    SetAnswer(packet, "0100FFF0ASET5294CE4EC39");
    sentEvent(packet);
    packet->FireResponse();
    EXPECT_EQ(frames[0].Port(PI::AI1)->Value, 0u);
    EXPECT_TRUE(poller.Busy());  // untouched
    poller.UpdateTimerTimer();
    poller.ManualUpdateButtonClick();
    EXPECT_EQ(host.sent.size(), 1u);
}

}  // namespace

// ---------------------------------------------------------------- commands on the driven clock

namespace {

struct DrivenClockFirst {
    platform::DrivenClock clock;
    platform::ScopedClock scoped{clock};
};

// The poller made after the driven clock is installed, so its timers and
// pauses run on it.
class CommandFixture : public DrivenClockFirst, public PollerFixture {
protected:
    TVarixPort* Port(PI index) { return frames[0].Port(index); }
    // An action's or a route's command: the port's value is wanted.
    void Command(PI index, std::uint32_t value)
    {
        Port(index)->SetValue(value);
        poller.WantOutput(Port(index));
        poller.SendRequest(TSlavePoller::RequestSet);
    }
    std::size_t Count(const std::string& mnemonic) const
    {
        return static_cast<std::size_t>(std::count_if(host.sent.begin(), host.sent.end(),
                                                      [&](const TCommStackPacket* p) { return p->CommandName == mnemonic; }));
    }
    // The digital outputs a Varix 100 SET carries (one hex digit).
    char SetDigits() { return LastFrame().size() > 12 ? LastFrame()[12] : '?'; }
    void Fail() { Outcome(cspResultTimedOut); }
    void Ack() { Outcome(cspResultDone, "01006"); }
    void DataAnswer() { Outcome(cspResultDone, sim::WithCrc("0100FFF0ASET1000000")); }
};

struct ModeCase {
    const char* name;
    std::uint8_t mode;
    std::uint32_t seconds;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const auto kModes = ::testing::Values(ModeCase{"Auto", TSlavePoller::ModeAuto, 1},
                                      ModeCase{"Time10s", TSlavePoller::ModeTime, 10},
                                      ModeCase{"Time60s", TSlavePoller::ModeTime, 60},
                                      ModeCase{"ManualHourUpdateTime", TSlavePoller::ModeManual, 3600});

class CommandModes : public CommandFixture, public ::testing::WithParamInterface<ModeCase> {
protected:
    CommandModes()
    {
        poller.UpdateTime.vSetFromSeconds(GetParam().seconds);
        poller.SetUpdateMode(GetParam().mode);
    }
    // Handles the next request out after its time: a SET times out, a read
    // fails too or is answered (readsAnswered).
    void AnswerNext(bool readsAnswered)
    {
        using namespace std::chrono;
        TCommStackPacket* packet = host.sent[handled];
        const bool set = packet->CommandName == "SET";
        if (set) setTimes.push_back(platform::NowMs());
        clock.Advance(set || !readsAnswered ? milliseconds(800) : milliseconds(100));
        ASSERT_EQ(packet, Last()) << "one request at a time";
        ++handled;
        if (set || !readsAnswered)
            Fail();
        else
            DataAnswer();
        if (set) setEnds.push_back(platform::NowMs());
    }
    // An hour of such a slave on the driven clock.
    // From SET `first` on, each SET starts at least the pause after the end
    // of the one before; the pause starts at `pause` and doubles to a minute.
    void ExpectSetsSpacedByThePause(std::size_t first, std::int64_t pause)
    {
        for (std::size_t i = first; i < setTimes.size(); ++i) {
            EXPECT_GE(setTimes[i] - setEnds[i - 1], pause) << "SET " << i;
            pause = std::min(pause * 2, TSlavePoller::SetPauseMostMs);
        }
    }

    void RunAnHour(bool readsAnswered)
    {
        const auto start = clock.Now();
        while (clock.Now() - start < std::chrono::hours(1)) {
            if (handled < host.sent.size()) {
                AnswerNext(readsAnswered);
                if (HasFatalFailure()) return;
                continue;
            }
            const auto due = clock.NextDue();
            ASSERT_NE(due, platform::Clock::TimePoint::max()) << "nothing owed would ever go";
            clock.Advance(due - clock.Now());
        }
    }
    std::vector<std::int64_t> setTimes;
    std::vector<std::int64_t> setEnds;
    std::size_t handled = 0;
};

// A SET the slave missed goes again as soon as the slave is heard (its
// read-back answered), whatever the mode and the update time; a newer
// command then goes at once too.
TEST_P(CommandModes, MissedSetGoesAgainWhenTheSlaveIsHeardAndANewerCommandNeverWaits)
{
    Command(PI::DO1, 1);
    ASSERT_EQ(Last()->CommandName, "SET");
    EXPECT_EQ(SetDigits(), '1');
    Fail();
    ASSERT_EQ(Last()->CommandName, "GET");  // the read-back
    EXPECT_EQ(Port(PI::DO1)->Value, 1u);    // not known either way yet
    clock.Advance(std::chrono::seconds(2));
    DataAnswer();
    ASSERT_EQ(Last()->CommandName, "SET");
    EXPECT_EQ(SetDigits(), '1');
    EXPECT_EQ(poller.OutputsResent, 1u);
    Ack();
    EXPECT_TRUE(Port(PI::DO1)->Confirmed);
    EXPECT_EQ(Port(PI::DO1)->Value, 1u);

    clock.Advance(std::chrono::seconds(5));
    if (Last()->CommandName == "GET") DataAnswer();  // Auto polls meanwhile
    const std::size_t sets = Count("SET");
    Command(PI::DO2, 1);
    ASSERT_EQ(Count("SET"), sets + 1);
    EXPECT_EQ(SetDigits(), '3');
    Ack();
    EXPECT_FALSE(poller.OutputsWanted());
}

// A slave that stays silent: its SETs are spaced by a pause of their own,
// from the end of the one it missed, doubling to a minute; never by the
// update time, and never closer than the pause.
TEST_P(CommandModes, SilentSlaveGetsOneSetPerPauseDoublingToAMinute)
{
    Command(PI::DO1, 1);
    RunAnHour(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(setTimes.size(), 3u);
    ExpectSetsSpacedByThePause(1, TSlavePoller::SetPauseFirstMs);
    // About one a minute once the pause is a minute.
    EXPECT_LE(setTimes.size(), 70u);
    EXPECT_GE(setTimes.size(), 55u);
    RecordProperty("SetsPerHour", static_cast<int>(setTimes.size()));
    std::printf("SETs in an hour to a silent slave (%s): %zu\n", GetParam().name, setTimes.size());
    EXPECT_TRUE(poller.OutputsWanted());
}

// A slave that answers every read but never acknowledges a SET: the missed
// SET goes again at once when the read-back is answered the first time, and
// after that no sooner than the pause, which doubles to a minute as for a
// silent slave. A newer command still goes at once.
TEST_P(CommandModes, SlaveThatNeverAcknowledgesGetsSetsNoFasterThanThePause)
{
    Command(PI::DO1, 1);
    RunAnHour(true);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(setTimes.size(), 3u);
    // The first resend went when the read-back was answered; the pauses
    // hold from the second on.
    ExpectSetsSpacedByThePause(2, std::min(TSlavePoller::SetPauseFirstMs * 2, TSlavePoller::SetPauseMostMs));
    EXPECT_LE(setTimes.size(), 70u);
    EXPECT_TRUE(poller.OutputsWanted());

    while (handled < host.sent.size()) AnswerNext(true);
    const std::size_t sets = Count("SET");
    Command(PI::DO2, 1);
    ASSERT_EQ(Count("SET"), sets + 1) << "a newer command waited for the pause";
    EXPECT_EQ(SetDigits(), '3');
    Ack();
    EXPECT_FALSE(poller.OutputsWanted());
    EXPECT_TRUE(Port(PI::DO1)->Confirmed);
}

INSTANTIATE_TEST_SUITE_P(Modes, CommandModes, kModes, testsupport::CaseName());

// A count is a command, not a state: one whose SET failed is shown as not
// delivered and never carried again by the station itself.
TEST_F(CommandFixture, FailedCountIsShownUndeliveredAndNotSentAgain)
{
    frames[0].SetDeviceType(4);
    TVarixPort* co1 = Port(PI::CO1);
    // The count CO1 carries in a Nubra 100 SET: after the digital outputs
    // and the auto modes.
    const auto count = [](const TCommStackPacket* p) { return p->XMLText.substr(14, 8); };
    co1->SetValue(5);
    poller.SendAnalogDataButtonClick();
    ASSERT_EQ(Last()->CommandName, "SCD");
    ASSERT_EQ(count(Last()), "00000005") << LastFrame();
    Fail();
    EXPECT_EQ(co1->Value, 0u);
    EXPECT_EQ(poller.SlaveAlarm, TSlavePoller::AlarmNoResponse);
    // The digital outputs go again after the pause; the count does not.
    clock.Advance(std::chrono::minutes(1));
    ASSERT_EQ(Count("SCD"), 2u);
    EXPECT_EQ(count(Last()), "00000000") << LastFrame();
    Ack();
    EXPECT_EQ(co1->Value, 0u);
    EXPECT_FALSE(poller.OutputsWanted());
}

// An action's command while the port is closed goes when it opens; a
// peer's SET after it still asks for every output as shown and shows its
// outputs unconfirmed until the slave acknowledges them.
TEST_F(CommandFixture, CommandOnAClosedPortLeavesNoMarkOnTheNextSet)
{
    host.connected = false;
    Port(PI::DO1)->SetValue(1);
    poller.WantOutput(Port(PI::DO1));
    poller.OutputNotSent("its port was not open");
    EXPECT_EQ(Count("SET"), 0u);
    host.connected = true;
    poller.PortOpened();
    ASSERT_EQ(Count("SET"), 1u);
    EXPECT_EQ(SetDigits(), '1');
    Ack();
    ASSERT_TRUE(Port(PI::DO1)->Confirmed);

    ASSERT_TRUE(poller.SetMayGo(TSlavePoller::TSetAsker::RemoteSet));
    Port(PI::DO2)->SetValue(1);
    poller.SendRequest(TSlavePoller::RequestSet);
    ASSERT_EQ(Count("SET"), 2u) << "the peer's SET wanted nothing";
    EXPECT_EQ(SetDigits(), '3');
    EXPECT_FALSE(Port(PI::DO2)->Confirmed);
    EXPECT_EQ(Port(PI::DO2)->NetValue(), 0u);
    Ack();
    EXPECT_TRUE(Port(PI::DO2)->Confirmed);
}

// A counter unit in Auto: its read is followed by the counter reset. A
// command asked for meanwhile goes at the reset's end, before the next read,
// however slowly the line answers (a poll tick does not overtake it).
TEST_F(CommandFixture, CounterUnitInAutoSendsTheOwedSetBeforeTheNextRead)
{
    frames[0].SetDeviceType(4);
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    for (int round = 0; round < 3; ++round) {
        clock.Advance(std::chrono::milliseconds(TSlavePoller::AutoPeriod));
        ASSERT_EQ(Last()->CommandName, "GCD");
        clock.Advance(std::chrono::milliseconds(400));
        Outcome(cspResultDone, sim::WithCrc("0100FFF15SCD3" "0" "00000000" "00000000"));
        ASSERT_EQ(Last()->CommandName, "RST");
        if (round == 1) Command(PI::DO1, 1);
        clock.Advance(std::chrono::milliseconds(400));  // ticks while the reset is out
        ASSERT_EQ(Last()->CommandName, "RST") << "a read overtook the request out";
        Ack();
        if (round == 1) {
            ASSERT_EQ(Last()->CommandName, "SCD");
            Ack();
            EXPECT_FALSE(poller.OutputsWanted());
        }
    }
    EXPECT_EQ(Count("SCD"), 1u);
}

// A count the slave acknowledged stays shown through later failures: a
// failed digital SET leaves it as it is (not the restore point's count, not
// 0), a failed newer count shows it again, and neither is sent twice.
TEST_F(CommandFixture, DeliveredCountStaysShownThroughFailedSets)
{
    frames[0].SetDeviceType(4);
    TVarixPort* co1 = Port(PI::CO1);
    const auto count = [](const TCommStackPacket* p) { return p->XMLText.substr(14, 8); };
    co1->SetValue(5);
    poller.SendAnalogDataButtonClick();
    ASSERT_EQ(count(Last()), "00000005") << LastFrame();
    Ack();
    // A poll stores the restore point (its count text is the one sent, 0).
    poller.ManualUpdateButtonClick();
    Outcome(cspResultDone, sim::WithCrc("0100FFF15SCD3" "0" "00000000" "00000000"));
    Ack();  // the counter reset that follows the read
    ASSERT_EQ(co1->Value, 5u);

    poller.OutputPortClicked(&frames[0], Port(PI::DO1));
    ASSERT_EQ(count(Last()), "00000000") << LastFrame();
    Fail();
    EXPECT_EQ(co1->Value, 5u) << "a failed digital SET changed the count shown";
    EXPECT_EQ(frames[0].CounterOutputData, "0000000000000000");

    clock.Advance(std::chrono::minutes(1));
    ASSERT_EQ(Count("SCD"), 3u);
    EXPECT_EQ(count(Last()), "00000000") << LastFrame();
    Ack();
    co1->SetValue(7);
    poller.SendAnalogDataButtonClick();
    ASSERT_EQ(count(Last()), "00000007") << LastFrame();
    Fail();
    EXPECT_EQ(co1->Value, 5u) << "a failed count shows the last one delivered";
    // "Send" wanted the outputs as shown: they go again, the count not.
    clock.Advance(std::chrono::minutes(1));
    ASSERT_EQ(Count("SCD"), 5u);
    EXPECT_EQ(count(Last()), "00000000") << "a failed count was sent again";
    Ack();
    EXPECT_EQ(co1->Value, 5u);
}

// Outputs read from a file are not what the slave holds: shown unconfirmed
// (and told to peers as the slave's unknown state, 0), untouched by polls
// and failures, and nothing is sent until a command's SET is acknowledged.
TEST_F(CommandFixture, LoadedOutputsStayUnconfirmedUntilASetCarryingThemIsAcknowledged)
{
    Port(PI::DO1)->SetValue(1);
    poller.OutputsUnknown();
    EXPECT_FALSE(Port(PI::DO1)->Confirmed);
    EXPECT_FALSE(Port(PI::DO2)->Confirmed);
    EXPECT_EQ(Port(PI::DO1)->NetValue(), 0u);
    poller.SetUpdateMode(TSlavePoller::ModeAuto);
    clock.Advance(std::chrono::milliseconds(300));
    DataAnswer();
    clock.Advance(std::chrono::milliseconds(300));
    Fail();
    EXPECT_FALSE(Port(PI::DO1)->Confirmed);
    EXPECT_EQ(Port(PI::DO1)->Value, 1u);
    EXPECT_EQ(Count("SET"), 0u);

    poller.SetUpdateMode(TSlavePoller::ModeManual);
    poller.SendAnalogDataButtonClick();
    ASSERT_EQ(Last()->CommandName, "SET");
    EXPECT_EQ(SetDigits(), '1');
    Ack();
    EXPECT_TRUE(Port(PI::DO1)->Confirmed);
    EXPECT_TRUE(Port(PI::DO2)->Confirmed);
    EXPECT_EQ(Port(PI::DO1)->NetValue(), 1u);
}

// Commands that replace what the SET out carries (a route copying a
// changing source) do not hide that a silent slave missed it: the next SETs
// still wait for the doubling pause.
TEST_F(CommandFixture, CommandsReplacingTheSetOutStillWaitForThePause)
{
    using namespace std::chrono;
    Command(PI::DO1, 1);
    Command(PI::DO1, 0);
    Fail();  // the SET
    ASSERT_EQ(Last()->CommandName, "GET");
    Command(PI::DO1, 1);
    Fail();  // its read-back
    EXPECT_EQ(Count("SET"), 1u);
    EXPECT_EQ(poller.SetState(), TSlavePoller::TSetState::Paused);
    clock.Advance(milliseconds(TSlavePoller::SetPauseFirstMs));
    ASSERT_EQ(Count("SET"), 2u);
    Command(PI::DO1, 0);
    Fail();
    Fail();
    clock.Advance(milliseconds(2 * TSlavePoller::SetPauseFirstMs - 1));
    EXPECT_EQ(Count("SET"), 2u);
    clock.Advance(milliseconds(1));
    EXPECT_EQ(Count("SET"), 3u);
    EXPECT_EQ(SetDigits(), '0');
}

// An output read from a file is clicked like any other: the click commands
// it, and the acknowledgement of its SET confirms every output it carried.
// Until then a click on an output whose command is still unacknowledged does
// nothing.
TEST_F(CommandFixture, LoadedOutputIsClickedAndItsSetConfirmsEveryOutput)
{
    Port(PI::DO1)->SetValue(1);
    poller.OutputsUnknown();
    ASSERT_FALSE(Port(PI::DO2)->Confirmed);
    poller.OutputPortClicked(&frames[0], Port(PI::DO2));
    ASSERT_EQ(Count("SET"), 1u);
    EXPECT_EQ(SetDigits(), '3');
    poller.OutputPortClicked(&frames[0], Port(PI::DO2));
    EXPECT_EQ(Count("SET"), 1u);
    EXPECT_EQ(Port(PI::DO2)->Value, 1u);
    Ack();
    EXPECT_TRUE(Port(PI::DO1)->Confirmed);
    EXPECT_TRUE(Port(PI::DO2)->Confirmed);
    EXPECT_EQ(Port(PI::DO2)->NetValue(), 1u);
    poller.OutputPortClicked(&frames[0], Port(PI::DO2));
    ASSERT_EQ(Count("SET"), 2u);
    EXPECT_EQ(SetDigits(), '1');
}

// What a peer hears of an output is what the slave holds; a toggle acts on
// what was last commanded.
TEST_F(CommandFixture, PeersHearHeldOutputsAndTheCommandedValueOutlivesAFailure)
{
    poller.OutputPortClicked(&frames[0], Port(PI::DO1));
    EXPECT_EQ(Port(PI::DO1)->Value, 1u);
    EXPECT_EQ(Port(PI::DO1)->NetValue(), 0u);
    Fail();   // the SET
    Fail();   // its read-back
    // The slave may have switched with only its acknowledgement lost: the
    // output shows what it last confirmed, not as held, and peers hear that.
    EXPECT_EQ(Port(PI::DO1)->Value, 0u);
    EXPECT_FALSE(Port(PI::DO1)->Confirmed);
    EXPECT_EQ(Port(PI::DO1)->NetValue(), 0u);
    EXPECT_EQ(poller.CommandedValue(Port(PI::DO1)), 1u);
    EXPECT_EQ(poller.SetState(), TSlavePoller::TSetState::Paused);
    clock.Advance(std::chrono::milliseconds(TSlavePoller::SetPauseFirstMs));
    ASSERT_EQ(Last()->CommandName, "SET");
    EXPECT_EQ(SetDigits(), '1');
    Ack();
    EXPECT_TRUE(Port(PI::DO1)->Confirmed);
    EXPECT_EQ(Port(PI::DO1)->NetValue(), 1u);
    EXPECT_EQ(poller.SetState(), TSlavePoller::TSetState::Settled);
}

}  // namespace

// ---------------------------------------------------------------- explorer

// Random commands (clicks, set/clear/toggle actions, route copies, "Send",
// a peer's remote SETs, counts, mode and update-time changes, port close
// and open, device loss, loading, closing the window with a request out and
// opening it again from the workspace) against a slave that
// loses SETs, acknowledges late, answers with a bad checksum or goes silent
// for a while, on the driven clock. Checked after every step:
// - a confirmed output shows what the slave holds, always (an output whose
//   SET may have reached the slave unacknowledged shows unconfirmed);
// - once the slave answers normally, every wanted output reaches it within
//   a bound;
// - the station never sends a count twice;
// - a silent slave gets at most one SET per pause.
// A failure names its seed; STATION_EXPLORE_SEED=<n> replays one seed,
// STATION_EXPLORE_MINUTES=<m> runs new seeds for that long, printing each.
namespace {

enum class SlaveMood { Normal, LosesSets, LateAcks, BadChecksums, Silent };

// The fake stack, noting when each packet left.
class ExplorerHost : public FakeHost {
public:
    TCommStackPacket* NewPacket() override
    {
        TCommStackPacket* packet = FakeHost::NewPacket();
        packet->OnSend = [this, send = packet->OnSend](TCommStackPacket* p) {
            sentAtMs[p] = platform::NowMs();
            send(p);
        };
        return packet;
    }
    std::map<const TCommStackPacket*, std::int64_t> sentAtMs;
};

class OutputExplorer : public DrivenClockFirst {
public:
    explicit OutputExplorer(std::uint64_t seed) : rng_(seed), seed_(seed) {}

    // Runs the given number of steps; empty when every invariant held.
    std::string Run(int steps)
    {
        ExplorerHost host;
        TSlaveFrameModel frames[4];
        for (auto& f : frames) f.AssignPortIds("ABCD0001");
        counter_ = Pick(4) == 0;
        frames[0].SetDeviceType(counter_ ? 4 : 1);
        frames[0].SetPresent(true);
        host_ = &host;
        frames_ = {&frames[0], &frames[1], &frames[2], &frames[3]};
        base_ = &frames[0];
        Open();
        for (int step = 0; step < steps && failure_.empty(); ++step) {
            Act(step);
            Transport();
            Check(step);
        }
        if (failure_.empty()) poller_->Detach();
        owned_.reset();
        host_ = nullptr;
        poller_ = nullptr;
        return failure_;
    }

private:
    std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    TVarixPort* Output(std::uint32_t k) { return base_->Port(kOutputs[k]); }
    std::uint64_t NowMs() const { return static_cast<std::uint64_t>(platform::NowMs()); }

    // A window of the slave opens (Manual, as a new or loaded window starts).
    void Open()
    {
        owned_ = std::make_unique<TSlavePoller>(*host_, frames_);
        poller_ = owned_.get();
        poller_->SlaveAddress = 1;
        poller_->SetUpdateMode(TSlavePoller::ModeManual);
    }

    // The window closes, a request of it maybe out, and opens again from the
    // workspace: what was out meets the line with no window to hear it, and
    // the new window's outputs are the saved ones, not known to be held.
    void Reopen(std::uint32_t k)
    {
        if (Pick(2) == 0)
            Command(k, Pick(2));
        else
            poller_->ManualUpdateButtonClick();
        std::array<std::uint32_t, 4> shown{};
        for (std::uint32_t i = 0; i < 4; ++i) shown[i] = Output(i)->Value;
        poller_->Detach();
        Transport();
        owned_.reset();
        poller_ = nullptr;
        base_->SetDeviceType(counter_ ? 4 : 1);
        for (std::uint32_t i = 0; i < 4; ++i) Output(i)->SetValue(shown[i]);
        Open();
        poller_->OutputsUnknown();
        // The new window knows nothing of the old one's missed SETs. A late
        // acknowledgement of the closed window's SET answers that SET: the
        // line tells it only to later requests of the closed window (see
        // LateFrameOwner), so the new window never hears of it.
        silentSets_ = false;
        missedSets_ = 0;
        lateFrame_ = false;
    }

    void Command(std::uint32_t k, std::uint32_t value)
    {
        Output(k)->SetValue(value);
        poller_->WantOutput(Output(k));
        if (host_->connected)
            poller_->SendRequest(TSlavePoller::RequestSet);
        else
            poller_->OutputNotSent("its port was not open");
    }

    void Act(int step)
    {
        const std::uint32_t k = Pick(4);
        const std::uint32_t op = Pick(16);
        if (trace_) std::printf("%d op %u k %u mood %d state %d\n", step, op, k, static_cast<int>(mood_), static_cast<int>(poller_->SetState()));
        switch (op) {
        case 0: poller_->OutputPortClicked(base_, Output(k)); break;
        case 1: Command(k, 1); break;                                       // set action
        case 2: Command(k, 0); break;                                       // clear action
        case 3: Command(k, poller_->CommandedValue(Output(k)) ? 0 : 1); break;  // toggle action
        case 4: Command(k, Pick(2)); break;                                 // a route copy
        case 5:
            // "Send" of a counter slave carries the count shown again: the
            // operator's own repeat, left to case 11.
            if (!counter_) poller_->SendAnalogDataButtonClick();
            break;
        case 6:  // a peer's remote SET: asked, then its values written
            if (!poller_->SetMayGo(TSlavePoller::TSetAsker::RemoteSet)) break;
            Output(k)->SetValue(Pick(2));
            poller_->SendRequest(TSlavePoller::RequestSet);
            break;
        case 7: {
            static const std::uint32_t seconds[] = {1, 3, 10, 60, 3600};
            poller_->UpdateTime.vSetFromSeconds(seconds[Pick(5)]);
            poller_->ApplyUpdateTime();
            poller_->SetUpdateMode(static_cast<std::uint8_t>(Pick(3)));
            break;
        }
        case 8:  // the port closes or opens again
            if (host_->lost) break;
            host_->connected = !host_->connected;
            if (host_->connected) poller_->PortOpened();
            break;
        case 9:  // the device is lost, or back
            host_->lost = !host_->lost;
            host_->connected = !host_->lost;
            if (host_->lost)
                poller_->DeviceLost();
            else
                poller_->PortOpened();
            break;
        case 10:  // a workspace is loaded over the window
            for (std::uint32_t i = 0; i < 4; ++i) Output(i)->SetValue(Pick(2));
            poller_->OutputsUnknown();
            break;
        case 11:
            if (counter_) {  // a count the operator sends
                base_->Port(PI::CO1)->SetValue(++lastCount_);
                poller_->SendAnalogDataButtonClick();
            }
            break;
        case 12: mood_ = static_cast<SlaveMood>(Pick(5)); break;
        case 13: Reopen(k); break;
        default: clock.Advance(std::chrono::milliseconds(Pick(8000))); break;
        }
        (void)step;
    }

    // The line: each packet out gets its outcome, after the answer time.
    void Transport()
    {
        for (int guard = 0; guard < 50 && next_ < host_->sent.size(); ++guard) {
            TCommStackPacket* packet = host_->sent[next_++];
            clock.Advance(std::chrono::milliseconds(300));
            if (!host_->IsListed(packet) || packet->ResponseFired()) continue;
            Answer(packet);
        }
    }

    void Answer(TCommStackPacket* packet)
    {
        const std::string& name = packet->CommandName;
        const bool set = name == "SET" || name == "SCD";
        bool applied = false;
        std::uint8_t result = cspResultDone;
        std::string answer;
        const bool lineUp = host_->connected && !host_->lost;
        if (set) ++setsSent_;
        if (!lineUp || mood_ == SlaveMood::Silent || (set && mood_ == SlaveMood::LosesSets && Pick(2) == 0)) {
            result = cspResultTimedOut;
        } else if (set && (mood_ == SlaveMood::LateAcks || mood_ == SlaveMood::BadChecksums) && Pick(2) == 0) {
            applied = true;  // the slave took it; its acknowledgement is late or garbled
            result = cspResultTimedOut;
            doubt_ = true;
            if (mood_ == SlaveMood::LateAcks) lateFrame_ = true;
        } else if (set) {
            applied = true;
            answer = "01006";
        } else if (name == "GET") {
            answer = sim::WithCrc("0100FFF0ASET1000000");
        } else if (name == "GCD") {
            answer = sim::WithCrc("0100FFF15SCD3" "0" "00000000" "00000000");
        } else {
            answer = "01006";
        }
        const std::string& frame = packet->XMLText;
        if (applied) slaveDo_ = static_cast<std::uint32_t>(std::stoul(frame.substr(12, 1), nullptr, 16));
        if (set && counter_) {
            // Each count the operator sends is a new one: a count on the
            // line twice was sent again by the station itself.
            const auto count = static_cast<std::uint32_t>(std::stoul(frame.substr(14, 8), nullptr, 16));
            if (count != 0 && !counted_.insert(count).second) Fail("count " + std::to_string(count) + " sent twice");
        }
        if (set && silentSets_) {
            // A silent slave: one SET per pause at most, the pause doubling
            // with each SET missed since the last acknowledged one.
            std::int64_t pause = TSlavePoller::SetPauseFirstMs;
            for (std::uint32_t i = 1; i < missedSets_ && pause < TSlavePoller::SetPauseMostMs; ++i) pause *= 2;
            pause = std::min(pause, TSlavePoller::SetPauseMostMs);
            const std::int64_t sentAt = host_->sentAtMs[packet];
            if (sentAt < static_cast<std::int64_t>(lastSetEnd_) + pause)
                Fail("a SET to a silent slave came " + std::to_string(sentAt - static_cast<std::int64_t>(lastSetEnd_)) +
                     " ms after the last, its pause is " + std::to_string(pause) + " ms");
        }
        if (result == cspResultDone) {
            heardAt_ = NowMs();
            silentSets_ = false;
            // The late acknowledgement comes in before this answer; heard
            // with the read-back of its SET, it counts as that SET's.
            if (lateFrame_ && !set) {
                packet->LateFrames = 1;
                if (poller_->SetState() == TSlavePoller::TSetState::ReadBack) missedSets_ = 0;
            }
            lateFrame_ = false;
        }
        if (trace_) std::printf("  %s -> %d %s slave %x\n", frame.c_str(), result, answer.c_str(), slaveDo_);
        Deliver(packet, result, answer);
        if (set) {
            lastSetEnd_ = NowMs();
            silentSets_ = result != cspResultDone;
            missedSets_ = result == cspResultDone ? 0 : missedSets_ + 1;
        }
        if (set && result == cspResultDone) doubt_ = false;
    }

    void Check(int step)
    {
        if (!failure_.empty()) return;
        const std::string where = " (step " + std::to_string(step) + ")";
        if (trace_) {
            std::printf("   shown");
            for (std::uint32_t k = 0; k < 4; ++k)
                std::printf(" %u%s", Output(k)->Value, Output(k)->Confirmed ? "" : "?");
            std::printf(" slave %x state %d conn %d lost %d doubt %d\n", slaveDo_, static_cast<int>(poller_->SetState()),
                        host_->connected, host_->lost, doubt_);
            if (counter_)
                std::printf("   counts %s before %s\n", base_->CounterOutputData.c_str(),
                            base_->PreviousCounterOutputData.c_str());
        }
        // An output shown as held (confirmed, and so told to peers as it is)
        // is what the slave holds: at every step, whether the port is open,
        // lost or being read back, and also when a SET's acknowledgement was
        // lost after the slave took it (the station cannot know, so such an
        // output must show unconfirmed).
        for (std::uint32_t k = 0; k < 4; ++k) {
            const TVarixPort* port = Output(k);
            const std::uint32_t held = (slaveDo_ >> k) & 1u;
            if (port->Confirmed && port->Value != held)
                return Fail("DO" + std::to_string(k + 1) + " shown held as " + std::to_string(port->Value) +
                            ", the slave holds " + std::to_string(held) + where);
        }
        // Wanted outputs reach an answering slave within a bound.
        const bool answering = mood_ == SlaveMood::Normal && host_->connected && !host_->lost;
        if (!answering || !poller_->OutputsWanted()) {
            wantedSince_ = 0;
        } else if (wantedSince_ == 0) {
            wantedSince_ = NowMs();
        } else if (NowMs() - wantedSince_ > 2 * TSlavePoller::SetPauseMostMs + 10000) {
            return Fail("wanted outputs did not reach an answering slave" + where);
        }
    }

    void Fail(const std::string& what)
    {
        if (failure_.empty()) failure_ = "seed " + std::to_string(seed_) + ": " + what;
    }

    static constexpr PI kOutputs[4] = {PI::DO1, PI::DO2, PI::DO3, PI::DO4};
    std::mt19937_64 rng_;
    std::uint64_t seed_;
    ExplorerHost* host_ = nullptr;
    std::array<TSlaveFrameModel*, 4> frames_{};
    std::unique_ptr<TSlavePoller> owned_;
    TSlavePoller* poller_ = nullptr;
    TSlaveFrameModel* base_ = nullptr;
    bool counter_ = false;
    SlaveMood mood_ = SlaveMood::Normal;
    std::size_t next_ = 0;
    std::uint32_t slaveDo_ = 0;
    std::uint32_t lastCount_ = 0;
    std::set<std::uint32_t> counted_;
    std::uint64_t setsSent_ = 0;
    std::uint64_t lastSetEnd_ = 0;
    std::uint64_t heardAt_ = 0;
    std::uint64_t wantedSince_ = 0;
    bool silentSets_ = false;
    std::uint32_t missedSets_ = 0;
    bool doubt_ = false;
    bool lateFrame_ = false;
    std::string failure_;
    const bool trace_ = std::getenv("STATION_EXPLORE_TRACE") != nullptr;
};

// Steps of one seed: every seed, fixed or new, runs as many, so that any
// printed seed replays exactly.
constexpr int kExploreSteps = 3000;

std::string ExploreSeed(std::uint64_t seed) { return OutputExplorer(seed).Run(kExploreSteps); }

std::string ReplayHint(std::uint64_t seed)
{
    return "replay: STATION_EXPLORE_SEED=" + std::to_string(seed) +
           " (STATION_EXPLORE_TRACE=1 prints each step) test_app --gtest_filter=OutputExplorerTest.*";
}

// The fixed seeds, on the driven clock (well under a second of CPU);
// STATION_EXPLORE_SEED=<n> runs that seed alone instead.
TEST(OutputExplorerTest, FixedSeedsKeepEveryInvariant)
{
    if (const char* replay = std::getenv("STATION_EXPLORE_SEED")) {
        const std::uint64_t seed = std::strtoull(replay, nullptr, 10);
        EXPECT_EQ(ExploreSeed(seed), "") << ReplayHint(seed);
        return;
    }
    for (std::uint64_t seed = 1; seed <= 40; ++seed) EXPECT_EQ(ExploreSeed(seed), "") << ReplayHint(seed);
}

// Runs new seeds for STATION_EXPLORE_MINUTES of wall time (nothing without
// it), printing each seed before it runs; the first failure stops the run.
TEST(OutputExplorerTest, NewSeedsForAsLongAsAsked)
{
    const char* minutes = std::getenv("STATION_EXPLORE_MINUTES");
    if (!minutes) GTEST_SKIP() << "set STATION_EXPLORE_MINUTES to explore new seeds";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(std::atoi(minutes));
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        ++seed;
        std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        const std::string failure = ExploreSeed(seed);
        ASSERT_EQ(failure, "") << ReplayHint(seed);
        ++runs;
    }
    std::printf("%llu seeds explored\n", static_cast<unsigned long long>(runs));
}

}  // namespace
