// The communication stack without a slave: making packets, routing them, and
// the one-second aging step driven by direct calls of the timer handler.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "comm/ComPortConnection.h"
#include "comm/NetPortConnection.h"
#include "components/Xmlfile.h"
#include "platform/Clock.h"
#include "support/CaseName.h"

using namespace std::chrono_literals;

namespace {

// A stack whose timer only runs when the test calls it.
class CommStackFixture : public ::testing::Test {
protected:
    CommStackFixture() { stack.Timer->Stop(); }

    void Tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) stack.TimerTimer();
    }
    bool Listed(const TCommStackPacket* packet) const
    {
        for (std::uint32_t i = 0; i < stack.PacketList->GetCount(); ++i) {
            if (stack.PacketList->GetData(i) == packet) return true;
        }
        return false;
    }
    // A packet that counts its OnResponse calls.
    TCommStackPacket* CountedPacket(int& responses)
    {
        TCommStackPacket* packet = stack.NewPacket();
        packet->OnResponse = [&responses](TCommStackPacket*) { ++responses; };
        return packet;
    }

    TCommStack stack;
};

bool IsUpperHex(const std::string& text)
{
    for (unsigned char c : text) {
        if (!std::isdigit(c) && !(c >= 'A' && c <= 'F')) return false;
    }
    return true;
}

}  // namespace

TEST_F(CommStackFixture, NewPacketsGetFreshIdsAndTheStackDefaults)
{
    int changes = 0;
    stack.OnPacketListChanged = [&](TCommStack* sender) {
        EXPECT_EQ(sender, &stack);
        ++changes;
    };
    TCommStackPacket* a = stack.NewPacket();
    TCommStackPacket* b = stack.NewPacket();
    EXPECT_EQ(changes, 2);
    for (TCommStackPacket* p : {a, b}) {
        EXPECT_EQ(p->PacketId.size(), 4u);
        EXPECT_TRUE(IsUpperHex(p->PacketId)) << p->PacketId;
        EXPECT_EQ(stack.PacketList->Find(p->PacketId), p);
        EXPECT_EQ(p->State, cspStateQueued);
    }
    EXPECT_NE(a->PacketId, b->PacketId);

    a->CommandName = "ServerAck";
    a->Destination = "127.0.0.2";
    a->XMLText = "<X>";
    a->WaitForAnswer = true;
    a->PortName = "ComPort1";
    a->AnswerText = "answer";
    a->Result = 3;
    a->LifeTime = 5;
    a->OnResponse = [](TCommStackPacket*) {};
    a->OnSent = [](TCommStackPacket*) {};
    TCommStackPacket* copy = stack.NewPacket(a);
    EXPECT_EQ(copy->CommandName, "ServerAck");
    EXPECT_EQ(copy->Destination, "127.0.0.2");
    EXPECT_EQ(copy->XMLText, "<X>");
    EXPECT_TRUE(copy->WaitForAnswer);
    EXPECT_NE(copy->PacketId, a->PacketId);
    EXPECT_EQ(copy->State, cspStateQueued);
    EXPECT_EQ(copy->TTL, 10u);
    EXPECT_EQ(copy->VTTL, 3u);
    EXPECT_EQ(copy->LifeTime, 60u);
    EXPECT_TRUE(copy->PortName.empty());
    EXPECT_TRUE(copy->AnswerText.empty());
    EXPECT_EQ(copy->Result, 0);
    EXPECT_FALSE(copy->OnResponse);
    EXPECT_FALSE(copy->OnSent);
    EXPECT_TRUE(copy->OnSend);
}

TEST_F(CommStackFixture, RoutesByPortNameAndLeavesUnknownPortsUnrouted)
{
    TCommStackPacket* serial = stack.NewPacket();
    serial->PortName = "ComPort3";
    serial->XMLText = "010003GETDF05";
    serial->Send();
    TComPortConnection* port3 = stack.ComPort->GetConnection("ComPort3");
    ASSERT_NE(port3, nullptr);
    EXPECT_EQ(port3->Queue->Find(serial->PacketId), serial);
    EXPECT_EQ(port3->CurrentPacket, serial);  // taken at once, port open or not
    EXPECT_EQ(serial->State, cspStateQueued);

    TCommStackPacket* lost = stack.NewPacket();
    lost->PortName = "XComPort9";
    lost->Send();
    EXPECT_EQ(lost->State, cspStateRouted);
    for (std::uint32_t i = 0; i < stack.ComPort->Connections->GetCount(); ++i) {
        EXPECT_EQ(stack.ComPort->Connections->GetData(i)->Queue->Find(lost->PacketId), nullptr);
    }
    int responses = 0;
    lost->OnResponse = [&](TCommStackPacket*) { ++responses; };
    Tick(59);
    EXPECT_EQ(lost->Result, 0);
    Tick();
    EXPECT_EQ(lost->Result, cspResultExpired);
    EXPECT_EQ(lost->State, cspStateDone);
    EXPECT_TRUE(lost->Handled);
    EXPECT_EQ(responses, 0);
}

// A packet the timer frees while it still waits behind another in a serial
// queue leaves that queue too: the connection must never start it later.
TEST_F(CommStackFixture, FreedPacketLeavesTheSerialQueue)
{
    TCommStackPacket* first = stack.NewPacket();
    first->PortName = "ComPort3";
    first->Send();
    TCommStackPacket* waiting = stack.NewPacket();
    waiting->PortName = "ComPort3";
    waiting->Send();
    TComPortConnection* port3 = stack.ComPort->GetConnection("ComPort3");
    ASSERT_NE(port3, nullptr);
    ASSERT_EQ(port3->CurrentPacket, first);
    ASSERT_EQ(port3->Queue->Find(waiting->PacketId), waiting);

    const std::string id = waiting->PacketId;
    waiting->Handled = true;
    waiting->VTTL = 0;
    Tick();
    EXPECT_EQ(stack.PacketList->Find(id), nullptr);
    EXPECT_EQ(port3->Queue->Find(id), nullptr);
    EXPECT_EQ(port3->Queue->GetCount(), 1u);
    EXPECT_EQ(port3->CurrentPacket, first);
}

// A packet freed by the stack while queues refer to it: a serial queue
// (waiting behind another, or as the transaction's current packet) and a
// link's queue (twice). Every queue drops it as it is freed, nobody asks
// the transports; a link that ended first is not told (the sanitizer
// build catches a write to either).
enum class SerialPlace : std::uint8_t { None, BehindAnother, Current };
struct HeldCase {
    const char* name;
    SerialPlace serial;
    bool onLink;
    bool linkEndsFirst;
};
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class CommStackHeld : public CommStackFixture, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(CommStackHeld, FreedPacketLeavesEveryQueueThatHoldsIt)
{
    const HeldCase c = GetParam();
    TComPortConnection* port3 = stack.ComPort->GetConnection("ComPort3");
    ASSERT_NE(port3, nullptr);
    TCommStackPacket* first = nullptr;
    if (c.serial == SerialPlace::BehindAnother) {
        first = stack.NewPacket();
        first->PortName = "ComPort3";
        first->Send();
    }
    TCommStackPacket* packet = stack.NewPacket();
    if (c.serial != SerialPlace::None) {
        packet->PortName = "ComPort3";
        packet->Send();
        ASSERT_GE(port3->Queue->FindDataIndex(packet), 0);
        ASSERT_EQ(port3->CurrentPacket == packet, c.serial == SerialPlace::Current);
    }
    auto link = std::make_unique<TNetPortConnection>();
    if (c.onLink) {
        link->Enqueue(packet);
        link->Enqueue(packet);
        ASSERT_EQ(link->Queue->GetCount(), 2u);  // no socket: it stays queued
    }
    if (c.linkEndsFirst) link.reset();

    const std::string id = packet->PacketId;
    stack.DeletePacket(id);
    EXPECT_EQ(stack.PacketList->Find(id), nullptr);
    EXPECT_EQ(port3->Queue->FindDataIndex(packet), -1);  // compares the address only
    EXPECT_NE(port3->CurrentPacket, packet);
    EXPECT_EQ(port3->CurrentPacket, first);
    EXPECT_EQ(port3->Queue->GetCount(), first ? 1u : 0u);
    if (link) {
        EXPECT_EQ(link->Queue->GetCount(), 0u);
    }

    // What stays goes on: a packet made afterwards is queued and freed alike.
    TCommStackPacket* next = stack.NewPacket();
    if (link) link->Enqueue(next);
    stack.DeletePacket(next->PacketId);
    if (link) {
        EXPECT_EQ(link->Queue->GetCount(), 0u);
    }
}

const HeldCase kHeldCases[] = {
    {"SerialQueueBehindAnother", SerialPlace::BehindAnother, false, false},
    {"SerialCurrentPacket", SerialPlace::Current, false, false},
    {"LinkQueueTwice", SerialPlace::None, true, false},
    {"SerialAndLinkQueues", SerialPlace::BehindAnother, true, false},
    {"LinkEndedBeforeThePacket", SerialPlace::Current, true, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CommStackHeld, ::testing::ValuesIn(kHeldCases), testsupport::CaseName());

TEST_F(CommStackFixture, BroadcastWithoutLinksFreesThePacket)
{
    TCommStackPacket* broadcast = stack.NewPacket();
    broadcast->CommandName = "SlaveUpdate";
    const std::uint32_t before = stack.PacketList->GetCount();
    broadcast->Send();  // no TCP link is connected: nobody gets a copy
    EXPECT_EQ(stack.PacketList->GetCount(), before - 1);
}

TEST_F(CommStackFixture, PacketNeverSentExpiresWithoutResponseAndGoesOnTick63)
{
    int responses = 0;
    TCommStackPacket* packet = CountedPacket(responses);
    Tick(59);
    EXPECT_FALSE(packet->Handled);
    Tick();
    EXPECT_EQ(packet->Result, cspResultExpired);
    EXPECT_EQ(packet->State, cspStateDone);
    EXPECT_TRUE(packet->Handled);
    Tick(2);
    EXPECT_TRUE(Listed(packet));
    Tick();  // the 63rd tick
    EXPECT_FALSE(Listed(packet));
    EXPECT_EQ(responses, 0);
}

// Sent, never handled: TTL counts 10 down to 0, the 11th tick ends it with
// Result 2 and one OnResponse, unless the transport already delivered it.
struct TtlCase {
    const char* name;
    bool delivered;
    std::uint8_t resultBefore;
    int responsesExpected;
};
void PrintTo(const TtlCase& c, std::ostream* os) { *os << c.name; }

class CommStackTtl : public CommStackFixture, public ::testing::WithParamInterface<TtlCase> {};

TEST_P(CommStackTtl, SentUnhandledPacketTimesOutOnce)
{
    const TtlCase c = GetParam();
    int responses = 0;
    TCommStackPacket* packet = CountedPacket(responses);
    packet->Sent = true;
    packet->Delivered = c.delivered;
    packet->Result = c.resultBefore;
    Tick(10);
    EXPECT_EQ(packet->TTL, 0u);
    EXPECT_FALSE(packet->Handled);
    EXPECT_EQ(responses, 0);
    Tick();
    EXPECT_EQ(packet->Result, cspResultTimedOut);
    EXPECT_EQ(packet->State, cspStateDone);
    EXPECT_TRUE(packet->Handled);
    EXPECT_EQ(responses, c.responsesExpected);
    Tick(3);
    EXPECT_TRUE(Listed(packet));
    EXPECT_EQ(responses, c.responsesExpected);
    Tick();
    EXPECT_FALSE(Listed(packet));
}

INSTANTIATE_TEST_SUITE_P(Cases, CommStackTtl,
                         ::testing::Values(TtlCase{"Undelivered", false, 0, 1}, TtlCase{"Delivered", true, 1, 0}),
                         testsupport::CaseName());

TEST_F(CommStackFixture, HandledPacketShowsThreeTicksAndGoesOnTheFourth)
{
    TCommStackPacket* packet = stack.NewPacket();
    packet->Handled = true;
    Tick(3);
    EXPECT_TRUE(Listed(packet));
    EXPECT_EQ(packet->VTTL, 0u);
    Tick();
    EXPECT_FALSE(Listed(packet));
}

// A tick frees every packet whose time is up together, in one pass over the
// list and with one change event, also when a response handler run by the
// same tick frees one of them first and makes a new packet (which may take
// the freed one's address): the new packet and the living ones stay, in
// their order.
TEST_F(CommStackFixture, TickFreesTheEndedPacketsTogetherAndSafely)
{
    std::vector<TCommStackPacket*> living;
    std::vector<std::string> endedIds;
    for (int i = 0; i < 3000; ++i) {
        TCommStackPacket* packet = stack.NewPacket();
        if (i % 2 == 0) {
            packet->Handled = true;
            packet->VTTL = 0;
            endedIds.push_back(packet->PacketId);
        } else {
            living.push_back(packet);
        }
    }
    TCommStackPacket* made = nullptr;
    TCommStackPacket* timedOut = stack.NewPacket();
    timedOut->Sent = true;
    timedOut->TTL = 0;
    timedOut->OnResponse = [&](TCommStackPacket*) {
        stack.DeletePacket(endedIds.front());
        made = stack.NewPacket();
    };
    living.push_back(timedOut);
    int changes = 0;
    stack.OnPacketListChanged = [&changes](TCommStack*) { ++changes; };
    Tick();
    stack.OnPacketListChanged = nullptr;

    ASSERT_NE(made, nullptr);
    living.push_back(made);
    // The handler's free and new packet, then the tick's one pass.
    EXPECT_EQ(changes, 3);
    ASSERT_EQ(stack.PacketList->GetCount(), living.size());
    for (std::uint32_t i = 0; i < living.size(); ++i) EXPECT_EQ(stack.PacketList->GetData(i), living[i]) << i;
    for (const std::string& id : endedIds) {
        const TCommStackPacket* found = stack.PacketList->Find(id);
        EXPECT_TRUE(found == nullptr || found == made) << id;  // a freed id may be drawn again
    }
}

TEST_F(CommStackFixture, HandledPacketWhoseLifeEndsWhileShownReadsExpired)
{
    TCommStackPacket* packet = stack.NewPacket();
    packet->Result = cspResultDone;
    packet->LifeTime = 3;
    packet->Handled = true;
    Tick(2);
    EXPECT_EQ(packet->Result, cspResultDone);
    Tick();
    EXPECT_EQ(packet->Result, cspResultExpired);
    EXPECT_TRUE(Listed(packet));
    Tick();
    EXPECT_FALSE(Listed(packet));
}

TEST_F(CommStackFixture, ThrowingResponseHandlerIsNeverCalledAgain)
{
    int calls = 0;
    TCommStackPacket* packet = stack.NewPacket();
    packet->OnResponse = [&](TCommStackPacket*) {
        ++calls;
        throw std::runtime_error("handler failed");
    };
    packet->FireResponse();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(packet->OnResponse);
    packet->Sent = true;
    Tick(11);  // the TTL expiry would fire it again
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(packet->Result, cspResultTimedOut);
}

// Lifetimes and viewing times of 0, or negative entries, end packets at the
// first tick instead of wrapping into packets that live for ever.
TEST_F(CommStackFixture, ZeroOrNegativeTimesNeverWrap)
{
    stack.SetDefaultLifeTime(-5);
    stack.SetDefaultVTTL(-1);
    EXPECT_EQ(stack.DefaultLifeTime, 0u);
    EXPECT_EQ(stack.DefaultVTTL, 0u);
    TCommStackPacket* packet = stack.NewPacket();
    EXPECT_EQ(packet->LifeTime, 0u);
    Tick();
    EXPECT_FALSE(Listed(packet));  // expired, handled, no viewing time: gone

    stack.SetDefaultLifeTime(60);
    TCommStackPacket* zeroLife = stack.NewPacket();
    zeroLife->LifeTime = 0;
    zeroLife->VTTL = 2;
    Tick();
    EXPECT_EQ(zeroLife->LifeTime, 0u);
    EXPECT_EQ(zeroLife->Result, cspResultExpired);
    EXPECT_TRUE(zeroLife->Handled);
    Tick(2);
    EXPECT_FALSE(Listed(zeroLife));

    stack.SetDefaultVTTL(7);
    stack.SetDefaultLifeTime(7);
    TCommStackPacket* seven = stack.NewPacket();
    EXPECT_EQ(seven->LifeTime, 7u);
    EXPECT_EQ(seven->VTTL, 7u);
}

TEST_F(CommStackFixture, TimerHandlerKeepsAStoppedTimerStopped)
{
    Tick();
    EXPECT_FALSE(stack.Timer->IsActive());
    stack.NewPacket();
    EXPECT_FALSE(stack.Timer->IsActive()) << "a packet does not start a timer stopped from outside";
    stack.Timer->Start(TCommStack::kTick, true);
    Tick();
    EXPECT_TRUE(stack.Timer->IsActive());
}

namespace {

// A stack made on a clock the test drives: its aging timer ticks only as the
// test moves time.
class DrivenStack : public ::testing::Test {
protected:
    // A received packet of a link that is gone (serial 77).
    void ReceiveFromClosedLink(std::uint32_t count)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            auto* ping = new TCommStackPacket;
            ping->CommandName = "ServerPing";
            ping->PacketId = "0001";
            ping->Source = "127.0.0.2";
            ping->Received = true;
            ping->LinkSerial = 77;
            stack.HandleServerPacket(ping);
        }
    }
    std::size_t LinesWith(const std::string& text) const
    {
        std::size_t lines = 0;
        for (std::uint32_t i = 0; i < stack.Log->GetCount(); ++i)
            lines += stack.Log->GetItem(i)->Text.find(text) != std::string::npos ? 1 : 0;
        return lines;
    }

    platform::DrivenClock clock;
    platform::ScopedClock useClock{clock};
    TCommStack stack;
};

}  // namespace

// The packets age once a second; the timer rests while the list is empty (an
// idle station does not wake for it), and the packet that wakes it gets a
// full second before its first tick, whatever the phase of the old ticks.
TEST_F(DrivenStack, AgingTicksOnceASecondAndRestsWhileTheListIsEmpty)
{
    ASSERT_TRUE(stack.Timer->IsActive());
    clock.Advance(1s);  // the first tick finds nothing listed
    EXPECT_FALSE(stack.Timer->IsActive());
    clock.Advance(1h + 250ms);

    TCommStackPacket* packet = stack.NewPacket();
    ASSERT_TRUE(stack.Timer->IsActive());
    packet->LifeTime = 3;
    packet->VTTL = 1;
    clock.Advance(999ms);
    EXPECT_EQ(packet->LifeTime, 3u) << "no tick within the first second";
    clock.Advance(1ms);
    EXPECT_EQ(packet->LifeTime, 2u);
    clock.Advance(1999ms);
    EXPECT_EQ(packet->LifeTime, 1u);
    EXPECT_NE(packet->Result, cspResultExpired);
    clock.Advance(1ms);
    EXPECT_EQ(packet->Result, cspResultExpired);
    EXPECT_TRUE(packet->Handled);
    clock.Advance(999ms);
    EXPECT_EQ(stack.PacketList->GetCount(), 1u) << "shown for one more second";
    clock.Advance(1ms);
    EXPECT_EQ(stack.PacketList->GetCount(), 0u);
    EXPECT_FALSE(stack.Timer->IsActive()) << "rests again at the empty list";
    stack.RunTurn();  // frees it

    // A packet left to the defaults lives their 60 ticks, is shown for 2
    // more and goes at the 63rd.
    stack.NewPacket();
    clock.Advance(62s);
    EXPECT_EQ(stack.PacketList->GetCount(), 1u);
    clock.Advance(1s);
    EXPECT_EQ(stack.PacketList->GetCount(), 0u);
    stack.RunTurn();
}

// A flood from a link that is gone is refused at the bound, and the refusals
// are logged at most once a second, not once a packet.
TEST_F(DrivenStack, RefusalsOfAClosedLinkAreLoggedAtMostOnceASecond)
{
    TBasicLogCollection logs;
    logs.AddLog("CommStackLog");
    stack.Log = logs.FindLog("CommStackLog");
    stack.Timer->Stop();  // the packets stay listed while time passes
    const std::string refused = "packets of its closed link are listed";
    ReceiveFromClosedLink(TCommStack::kMaxListedPerLink + 50);
    EXPECT_EQ(LinesWith(refused), 1u);
    clock.Advance(999ms);
    ReceiveFromClosedLink(10);
    EXPECT_EQ(LinesWith(refused), 1u);
    clock.Advance(1ms);
    ReceiveFromClosedLink(10);
    EXPECT_EQ(LinesWith(refused), 2u);
    clock.Advance(1h);
    ReceiveFromClosedLink(1);
    EXPECT_EQ(LinesWith(refused), 3u);
}

TEST_F(CommStackFixture, LogsIntoTheLogItWasGiven)
{
    TBasicLogCollection logs;
    logs.AddLog("CommStackLog");
    stack.Log = logs.FindLog("CommStackLog");
    stack.AddLogLine("Opened connection to 127.0.0.2");
    ASSERT_EQ(stack.Log->GetCount(), 1u);
    EXPECT_EQ(stack.Log->GetItem(0)->Text, "Opened connection to 127.0.0.2");
}

TEST_F(CommStackFixture, ReadsTheAdminPasswordWithItsDefault)
{
    TXMLFile settings;
    stack.SetSettingsNode(&settings);
    stack.ReadSettingsXML();
    EXPECT_EQ(stack.AdminPassword, "TisMarwend");
    settings.GetNode("PRO_NETWORK", true)->AddAttribute("ADMIN_PASSWORD", "Secret");
    stack.ReadSettingsXML();
    EXPECT_EQ(stack.AdminPassword, "Secret");
    EXPECT_EQ(stack.ComPort->SettingsFile, &settings);
}

namespace {

// Context switches of every thread of this process so far: each wait that
// ends (a poll time-out included) counts one.
long ThreadWakeups()
{
    long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    closedir(tasks);
    return total;
}

long CpuMicros()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

}  // namespace

// An idle stack (eight connections, ports closed, nothing queued) keeps its
// sixteen threads asleep: no worker and no port reader wakes to poll.
TEST(CommStackIdle, IdleThreadsDoNotWake)
{
    TCommStack stack;
    stack.Timer->Stop();
    // The threads reach their waits: waited for as a tenth of a second in
    // which nothing but this thread's own sleep wakes (a busy machine starts
    // sixteen threads slowly), for 30 s at most.
    const auto settleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (long last = ThreadWakeups(); std::chrono::steady_clock::now() < settleUntil;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = ThreadWakeups();
        if (now - last <= 2) break;
        last = now;
    }
    const long wakeupsBefore = ThreadWakeups();
    const long cpuBefore = CpuMicros();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long wakeups = ThreadWakeups() - wakeupsBefore;
    const long cpu = CpuMicros() - cpuBefore;
    // Polling every 100 ms would make about 80 wakeups in this second.
    EXPECT_LT(wakeups, 20);
    EXPECT_LT(cpu, 50000L);
}
