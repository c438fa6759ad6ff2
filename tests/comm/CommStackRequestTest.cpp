// The request layer under the packet: however a request ends (answered on
// the line, failed, refused, expired, freed by the stack, its port closed,
// the stack destroyed, cancelled by its requester, or its requester gone),
// its completion runs exactly once, or never after the requester let go; the
// packet's OnResponse fires as it always did (never for an expired packet).
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/Wait.h"

using namespace std::chrono_literals;

namespace {

const std::string kGet = "010003GETDF05";
constexpr std::uint32_t kAnswerTime = 200;

// A requester: one request, its completions and responses counted.
struct Requester {
    TCommStackRequest Request;
    std::vector<TRequestEnd> Ends;
    int Responses = 0;

    void Start(TCommStackPacket* packet)
    {
        packet->OnResponse = [this](TCommStackPacket*) { ++Responses; };
        Request.Start(packet, [this](TCommStackPacket* p, TRequestEnd end) {
            EXPECT_FALSE(Request.Active()) << "the handle is free when its completion runs";
            EXPECT_NE(p, nullptr);
            Ends.push_back(end);
        });
    }
};

// A stack whose "ComPort1" is open on the simulator's line (slave 1); the
// aging timer runs only when a case calls it.
class RequestFixture : public ::testing::Test {
public:
    RequestFixture()
    {
        sim.AddSlave(1, 1);
        stack = std::make_unique<TCommStack>();
        stack->Timer->Stop();
        stack->ComPort->SetAlarmTime(kAnswerTime);
        stack->ComPort->SetResendEnabled(false);
        line = stack->ComPort->GetConnection("ComPort1");
        line->GetCommPort()->vSetDevicePath(sim.DevicePath());
        stack->ComPort->OpenPort("ComPort1");
    }

    // A serial GET of slave 1, started by the requester and sent.
    TCommStackPacket* SerialGet(Requester& requester)
    {
        TCommStackPacket* packet = stack->NewPacket();
        packet->PortName = "ComPort1";
        packet->XMLText = kGet;
        packet->WaitForAnswer = true;
        requester.Start(packet);
        packet->Send();
        return packet;
    }
    // A pro-network message to an address no link leads to: it waits unsent.
    TCommStackPacket* NetworkMessage(Requester& requester)
    {
        TCommStackPacket* packet = stack->NewPacket();
        packet->CommandName = "SlaveRemoteGet";
        packet->Destination = "127.0.0.9";
        packet->WaitForAnswer = true;
        requester.Start(packet);
        packet->Send();
        return packet;
    }
    void Tick(std::uint32_t times = 1)
    {
        for (std::uint32_t i = 0; i < times; ++i) stack->TimerTimer();
    }

    sim::SimSlave sim;
    std::unique_ptr<TCommStack> stack;
    TComPortConnection* line = nullptr;
};

struct EndingCase {
    const char* name;
    // Makes the request and ends it the way the case says.
    std::function<void(RequestFixture&, Requester&)> run;
    TRequestEnd end;
    int responses;  // OnResponse, as before the request layer
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class RequestEndsOnce : public RequestFixture, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RequestEndsOnce, CompletionRunsOnceAndOnResponseAsBefore)
{
    const EndingCase& c = GetParam();
    Requester requester;
    c.run(*this, requester);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !requester.Ends.empty(); }, 30s));
    // Whatever comes later (ticks, the stack's end) ends nothing again.
    if (stack) Tick(stack->DefaultLifeTime + stack->DefaultVTTL + 2);
    testsupport::ProcessEventsFor(50ms);
    stack.reset();
    ASSERT_EQ(requester.Ends.size(), 1u);
    EXPECT_EQ(requester.Ends.front(), c.end);
    EXPECT_EQ(requester.Responses, c.responses);
    EXPECT_FALSE(requester.Request.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RequestEndsOnce,
    ::testing::Values(
        EndingCase{"AnsweredOnTheLine", [](RequestFixture& f, Requester& r) { f.SerialGet(r); },
                   TRequestEnd::Answered, 1},
        EndingCase{"SilentSlave",
                   [](RequestFixture& f, Requester& r) {
                       f.sim.SetBehaviour(1, sim::Reply::Silent);
                       f.SerialGet(r);
                   },
                   TRequestEnd::Failed, 1},
        EndingCase{"RefusedBySlave",
                   [](RequestFixture& f, Requester& r) {
                       f.sim.SetBehaviour(1, sim::Reply::Refuse);
                       f.SerialGet(r);
                   },
                   TRequestEnd::Failed, 1},
        EndingCase{"NetworkAnswerTimedOut",
                   [](RequestFixture& f, Requester& r) {
                       TCommStackPacket* packet = f.NetworkMessage(r);
                       packet->Sent = true;  // as its link writes it
                       f.Tick(packet->TTL + 1);
                   },
                   TRequestEnd::Failed, 1},
        EndingCase{"ExpiredUnsent",
                   [](RequestFixture& f, Requester& r) {
                       TCommStackPacket* packet = f.NetworkMessage(r);
                       f.Tick(packet->LifeTime);
                   },
                   TRequestEnd::Expired, 0},
        EndingCase{"ExpiredInTheSerialQueue",
                   [](RequestFixture& f, Requester& r) {
                       // Behind a silent slave's request on a long answer time.
                       f.sim.SetBehaviour(1, sim::Reply::Silent);
                       f.stack->ComPort->SetAlarmTime(3000);
                       Requester first;
                       f.SerialGet(first);
                       TCommStackPacket* queued = f.SerialGet(r);
                       queued->LifeTime = 1;
                       f.Tick();
                       EXPECT_EQ(f.line->Queue->FindDataIndex(queued), -1) << "it left the queue";
                       first.Request.Cancel();
                   },
                   TRequestEnd::Expired, 0},
        EndingCase{"FreedByTheStack",
                   [](RequestFixture& f, Requester& r) {
                       TCommStackPacket* packet = f.NetworkMessage(r);
                       f.stack->DeletePacket(packet->PacketId);
                   },
                   TRequestEnd::Cancelled, 0},
        EndingCase{"StackDestroyed",
                   [](RequestFixture& f, Requester& r) {
                       f.NetworkMessage(r);
                       f.stack.reset();
                   },
                   TRequestEnd::Cancelled, 0}),
    [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// A closed port ends every request queued on it, each once, and fast.
TEST_F(RequestFixture, PortClosedWithRequestsQueuedEndsEachOnce)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(3000);
    std::vector<std::unique_ptr<Requester>> requesters;
    for (int i = 0; i < 4; ++i) SerialGet(*requesters.emplace_back(std::make_unique<Requester>()));
    ASSERT_TRUE(sim.WaitForFrames(1));
    ASSERT_TRUE(line->ClosePortAndWait(testsupport::kEventDeadline));
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            for (const auto& r : requesters)
                if (r->Ends.empty()) return false;
            return true;
        }))
        << "the queue behind the closed port ends together, not one answer time after another";
    Tick(stack->DefaultLifeTime + 2);
    stack.reset();
    for (const auto& r : requesters) {
        ASSERT_EQ(r->Ends.size(), 1u);
        EXPECT_EQ(r->Ends.front(), TRequestEnd::Failed);
        EXPECT_EQ(r->Responses, 1);
    }
}

// The stack's end ends every request still out, serial and network alike,
// once, while the requesters live on.
TEST_F(RequestFixture, StackDestroyedEndsEveryRequestOut)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(3000);
    Requester onTheLine, queued, network;
    SerialGet(onTheLine);
    SerialGet(queued);
    NetworkMessage(network);
    ASSERT_TRUE(sim.WaitForFrames(1));
    stack.reset();
    for (Requester* r : {&onTheLine, &queued, &network}) {
        ASSERT_EQ(r->Ends.size(), 1u);
        EXPECT_EQ(r->Ends.front(), TRequestEnd::Cancelled);
        EXPECT_EQ(r->Responses, 0);
        EXPECT_FALSE(r->Request.Active());
    }
}

// A completion that asks again while the stack closes gets an ending too,
// and the stack still ends.
TEST_F(RequestFixture, RequestMadeByACompletionWhileTheStackClosesEnds)
{
    TCommStack* closing = stack.get();
    Requester first, second;
    int endings = 0;
    TCommStackPacket* packet = closing->NewPacket();
    packet->Destination = "127.0.0.9";
    first.Request.Start(packet, [&](TCommStackPacket*, TRequestEnd end) {
        ++endings;
        EXPECT_EQ(end, TRequestEnd::Cancelled);
        TCommStackPacket* again = closing->NewPacket();
        again->Destination = "127.0.0.9";
        second.Start(again);
        again->Send();
    });
    packet->Send();
    stack.reset();
    EXPECT_EQ(endings, 1);
    ASSERT_EQ(second.Ends.size(), 1u);
    EXPECT_EQ(second.Ends.front(), TRequestEnd::Cancelled);
    EXPECT_EQ(second.Responses, 0);
}

// Cancelled by its requester: no completion, no event, and the packet does
// not go out; a transaction under way runs to its end without calling it.
TEST_F(RequestFixture, CancelledRequestCallsNothingAndLeavesItsQueue)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    Requester onTheLine, queued;
    TCommStackPacket* current = SerialGet(onTheLine);
    TCommStackPacket* waiting = SerialGet(queued);
    ASSERT_TRUE(sim.WaitForFrames(1));
    onTheLine.Request.Cancel();
    queued.Request.Cancel();
    EXPECT_EQ(line->Queue->FindDataIndex(waiting), -1);
    EXPECT_FALSE(current->OnResponse);
    EXPECT_FALSE(waiting->OnSent);
    testsupport::ProcessEventsFor(std::chrono::milliseconds(kAnswerTime * 2));
    Tick(stack->DefaultLifeTime + stack->DefaultVTTL + 2);
    stack.reset();
    for (Requester* r : {&onTheLine, &queued}) {
        EXPECT_TRUE(r->Ends.empty());
        EXPECT_EQ(r->Responses, 0);
    }
    EXPECT_EQ(sim.Frames().size(), 1u) << "the queued request was never written";
}

// Completions run from the stack's own turn, never inside the call that
// ended their request: not inside DeletePacket, the aging step or the
// transport's report; the packet is still there (unlisted) when they run.
TEST_F(RequestFixture, CompletionsRunAfterTheCallThatEndedThem)
{
    struct Case {
        const char* name;
        std::function<void(RequestFixture&, TCommStackPacket*)> end;
    };
    const Case cases[] = {
        {"Unlisted", [](RequestFixture& f, TCommStackPacket* p) { f.stack->DeletePacket(p->PacketId); }},
        {"Expired",
         [](RequestFixture& f, TCommStackPacket* p) {
             p->LifeTime = 1;
             f.Tick();
         }},
        {"TimedOut",
         [](RequestFixture& f, TCommStackPacket* p) {
             p->Sent = true;
             p->TTL = 0;
             f.Tick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Requester requester;
        TCommStackPacket* packet = NetworkMessage(requester);
        c.end(*this, packet);
        EXPECT_TRUE(requester.Ends.empty()) << "ran inside the call";
        ASSERT_TRUE(testsupport::WaitFor([&] { return !requester.Ends.empty(); }, 30s));
        EXPECT_EQ(requester.Ends.size(), 1u);
    }
}

// A completion may send, unlist packets (its own and others ending in the
// same turn) or throw: every request still ends exactly once, a throw is
// logged and the next completion runs, and nothing escapes into the loop.
TEST_F(RequestFixture, CompletionThatSendsFreesOrThrows)
{
    Requester first, second, third, again;
    const auto unsent = [this] {
        TCommStackPacket* p = stack->NewPacket();
        p->Destination = "127.0.0.9";
        return p;
    };
    TCommStackPacket* p1 = unsent();
    TCommStackPacket* p2 = unsent();
    TCommStackPacket* p3 = unsent();
    third.Start(p3);
    int ran = 0;
    ASSERT_TRUE(first.Request.Start(p1, [&](TCommStackPacket* p, TRequestEnd end) {
        ++ran;
        EXPECT_EQ(end, TRequestEnd::Expired);
        EXPECT_EQ(p, p1);
        // Frees its own packet and the next one's, then asks again.
        stack->DeletePacket(p1->PacketId);
        stack->DeletePacket(p2->PacketId);
        NetworkMessage(again);
        throw std::runtime_error("requester failed");
    }));
    // The second's completion throws something that is no exception class.
    ASSERT_TRUE(second.Request.Start(p2, [&](TCommStackPacket*, TRequestEnd) {
        ++ran;
        throw 42;
    }));
    for (TCommStackPacket* p : {p1, p2, p3}) p->LifeTime = 1;
    Tick();
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(third.Ends.empty());
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(ran, 2);
    ASSERT_EQ(third.Ends.size(), 1u);
    EXPECT_EQ(third.Ends.front(), TRequestEnd::Expired);
    EXPECT_TRUE(again.Ends.empty()) << "the request made by a completion is still out";
    EXPECT_TRUE(again.Request.Active());
    Tick(stack->DefaultLifeTime + stack->DefaultVTTL + 2);
    testsupport::ProcessEventsFor(50ms);
    ASSERT_EQ(again.Ends.size(), 1u);
    EXPECT_EQ(again.Ends.front(), TRequestEnd::Expired);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(stack->PacketList->GetCount(), 0u);
}

// A packet carries one request: a second one started on it is refused, and
// the first goes on as if nothing happened (the packet is not dropped, it
// goes out and its answer reaches the first requester).
TEST_F(RequestFixture, RequestStartedOnAPacketThatCarriesOneIsRefused)
{
    Requester owner, intruder;
    TCommStackPacket* packet = stack->NewPacket();
    packet->PortName = "ComPort1";
    packet->XMLText = kGet;
    packet->WaitForAnswer = true;
    owner.Start(packet);
    bool intruderRan = false;
    EXPECT_FALSE(intruder.Request.Start(packet, [&](TCommStackPacket*, TRequestEnd) { intruderRan = true; }));
    EXPECT_FALSE(intruder.Request.Active());
    EXPECT_TRUE(owner.Request.Active());
    EXPECT_FALSE(packet->Handled);
    EXPECT_TRUE(packet->OnResponse);
    packet->Send();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !owner.Ends.empty(); }, 30s));
    EXPECT_EQ(owner.Ends.front(), TRequestEnd::Answered);
    EXPECT_EQ(owner.Responses, 1);
    EXPECT_FALSE(intruderRan);
    EXPECT_EQ(sim.Frames().size(), 1u);
}

// A requester freed while its request is out: the transaction's end, the
// expiry and the stack's end reach nothing (a sanitizer build checks it).
TEST_F(RequestFixture, RequesterDestroyedWhileItsRequestIsOut)
{
    auto onTheLine = std::make_unique<Requester>();
    auto queued = std::make_unique<Requester>();
    auto network = std::make_unique<Requester>();
    SerialGet(*onTheLine);
    TCommStackPacket* waiting = SerialGet(*queued);
    NetworkMessage(*network);
    onTheLine.reset();
    queued.reset();
    network.reset();
    EXPECT_EQ(line->Queue->FindDataIndex(waiting), -1);
    // The answer comes for the request on the line; the others age out.
    testsupport::ProcessEventsFor(std::chrono::milliseconds(kAnswerTime * 2));
    Tick(stack->DefaultLifeTime + stack->DefaultVTTL + 2);
    EXPECT_EQ(stack->PacketList->GetCount(), 0u);
}

}  // namespace
