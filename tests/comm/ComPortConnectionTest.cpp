// Serial connections over a pseudo-terminal with the simulated slave: the
// transaction's outcomes, resends and answer times, close requests during a
// transaction, packets freed or stacks destroyed mid-transaction, and the
// port settings read from documents.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/CommStack.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/VarixProtocolDataPacket.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/Clock.h"
#include "sim/SimSlave.h"
#include "support/CaseName.h"
#include "support/PostCounter.h"
#include "support/ThreadSleeps.h"
#include "support/Wait.h"

using namespace std::chrono_literals;

namespace {

const std::string kGet = "010003GETDF05";
// SET for a Varix 100 at address 1, block 0 data "1000000".
const std::string kSet = "0100FFF0ASET10000000F75";

using testsupport::SleepsOf;

// A stack whose "ComPort1" is open on the simulator's line; the timer only
// runs when a test calls it.
class SerialFixture : public ::testing::Test {
protected:
    SerialFixture()
    {
        sim.AddSlave(1, 1);
        stack = std::make_unique<TCommStack>();
        stack->Timer->Stop();
        connection = stack->ComPort->GetConnection("ComPort1");
        connection->GetCommPort()->vSetDevicePath(sim.DevicePath());
        stack->ComPort->OpenPort("ComPort1");
    }

    // Makes and sends a request on "ComPort1" that records its events.
    TCommStackPacket* Request(const std::string& frame, bool waitForAnswer, std::uint64_t requester = 0)
    {
        TCommStackPacket* packet = stack->NewPacket();
        packet->Requester = requester;
        packet->PortName = "ComPort1";
        packet->XMLText = frame;
        packet->WaitForAnswer = waitForAnswer;
        packet->OnSent = [this](TCommStackPacket*) {
            ++sentCount;
            events.push_back("sent");
        };
        packet->OnResponse = [this](TCommStackPacket* p) {
            ++responseCount;
            responseMs = clock.elapsed();
            resultAtResponse = p->Result;
            events.push_back("response");
        };
        clock.start();
        packet->Send();
        return packet;
    }

    sim::SimSlave sim;
    std::unique_ptr<TCommStack> stack;
    TComPortConnection* connection = nullptr;
    QElapsedTimer clock;
    int sentCount = 0;
    int responseCount = 0;
    qint64 responseMs = -1;
    int resultAtResponse = -1;
    std::vector<std::string> events;
};

struct TransactionCase {
    const char* name;
    std::string frame;
    bool waitForAnswer;
    sim::Reply reply;
    bool resendEnabled;
    std::uint32_t resendCount;
    // Expected:
    std::size_t framesWritten;
    int sentEvents;
    std::uint8_t result;
    std::string answerPrefix;  // AnswerText starts with it
    bool acknowledged;
    int answerTimes;  // the transaction lasts about this many answer times
};
void PrintTo(const TransactionCase& c, std::ostream* os) { *os << c.name; }

// The answer time of the exchanges that time out.
constexpr std::uint32_t kAnswerTime = 1000;
// The answer time of exchanges that must end without it: far beyond the
// test's 30 s wait for their end, which only an exchange ended by its
// answer (or at once) meets.
constexpr std::uint32_t kNeverWaitedAnswerTime = 600000;

class SerialTransaction : public SerialFixture, public ::testing::WithParamInterface<TransactionCase> {};

TEST_P(SerialTransaction, EndsAsTheSlaveAnswers)
{
    const TransactionCase c = GetParam();
    ASSERT_TRUE(connection->GetConnected());
    sim.SetBehaviour(1, c.reply);
    stack->ComPort->SetAlarmTime(c.answerTimes == 0 ? kNeverWaitedAnswerTime : kAnswerTime);
    stack->ComPort->SetResendEnabled(c.resendEnabled);
    stack->ComPort->SetResendCount(c.resendCount);
    std::vector<std::string> trafficLines;
    stack->ComPort->OnTrafficLine = [&](TComPortConnection* from) {
        EXPECT_EQ(from, connection);
        trafficLines.push_back(from->TrafficLine);
    };

    TCommStackPacket* packet = Request(c.frame, c.waitForAnswer);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > 0; }, 30s));
    testsupport::ProcessEventsFor(50ms);  // nothing more may come

    EXPECT_EQ(responseCount, 1);
    EXPECT_EQ(sentCount, c.sentEvents);
    // A frame that went unanswered left an answer time before the end, yet a
    // busy machine may not have let the slave's side read it.
    EXPECT_TRUE(sim.WaitForFrames(c.framesWritten));
    EXPECT_EQ(sim.FrameCount(), c.framesWritten);
    for (const sim::ReceivedFrame& frame : sim.Frames()) EXPECT_EQ(frame.text, c.frame);
    ASSERT_EQ(trafficLines.size(), c.framesWritten);
    for (const std::string& line : trafficLines) EXPECT_EQ(line, "\x02" + c.frame + "\x03");

    EXPECT_EQ(resultAtResponse, c.result);
    EXPECT_EQ(packet->Result, c.result);
    EXPECT_EQ(packet->State, cspStateDone);
    EXPECT_TRUE(packet->Sent);
    EXPECT_TRUE(packet->Delivered);
    EXPECT_FALSE(packet->Handled);  // the requester's business
    EXPECT_EQ(packet->Acknowledged, c.acknowledged);
    EXPECT_EQ(packet->AnswerText.compare(0, c.answerPrefix.size(), c.answerPrefix), 0) << packet->AnswerText;
    if (c.answerPrefix.empty()) {
        EXPECT_TRUE(packet->AnswerText.empty());
    }

    // An exchange that times out waits its answer times out (an answered
    // one ended within the wait above, long before its answer time).
    const qint64 expectedMs = static_cast<qint64>(c.answerTimes) * kAnswerTime;
    if (c.answerTimes > 0) {
        EXPECT_GE(responseMs, expectedMs - 5);
    }
    EXPECT_EQ(connection->CurrentPacket, nullptr);
    EXPECT_EQ(connection->Queue->GetCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Slave, SerialTransaction,
    ::testing::Values(
        // The GET frame goes out between 0x02 and 0x03; "01006" then the SET
        // reply ends it with the reply.
        TransactionCase{"GetAnswered", kGet, true, sim::Reply::Normal, false, 0, 1, 1, cspResultDone, "0100", true,
                        0},
        // Silent slave, resend on with count 1: two attempts.
        TransactionCase{"SilentWithResend", kGet, true, sim::Reply::Silent, true, 1, 2, 2, cspResultTimedOut, "",
                        false, 2},
        // Resend off: one attempt whatever the count says.
        TransactionCase{"SilentWithoutResend", kGet, true, sim::Reply::Silent, false, 3, 1, 1, cspResultTimedOut,
                        "", false, 1},
        // No answer expected: the acknowledgement ends it.
        TransactionCase{"SetAcknowledged", kSet, false, sim::Reply::Normal, true, 1, 1, 1, cspResultDone, "01006",
                        true, 0},
        // Refusal ends it at once, also when an answer was expected, no resend.
        TransactionCase{"Refused", kGet, true, sim::Reply::Refuse, true, 2, 1, 1, cspResultRefused, "0100F", true,
                        0},
        // A reply with a bad CRC is ignored: acknowledged, then silence.
        TransactionCase{"ReplyWithBadCrc", kGet, true, sim::Reply::BadCrc, false, 0, 1, 1, cspResultTimedOut, "",
                        true, 1}),
    [](const ::testing::TestParamInfo<TransactionCase>& info) { return std::string(info.param.name); });

TEST_F(SerialFixture, GetAnswerCarriesTheSetReplyFrame)
{
    sim.SetInputData(1, 0, "1234567");
    stack->ComPort->SetAlarmTime(1000);
    TCommStackPacket* packet = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > 0; }, 30s));
    EXPECT_EQ(packet->Result, cspResultDone);
    EXPECT_EQ(packet->AnswerText, sim::WithCrc("0100FFF0ASET1234567"));
    EXPECT_EQ(events, (std::vector<std::string>{"sent", "response"}));
}

// Answers that come at once, framed while the worker may still be posting
// the sent report; each request still reports its traffic line, then sent, then its response, and
// an acknowledgement that comes with the reply ends up in the outcome.
TEST_F(SerialFixture, QuickAnswersKeepTheOrderOfTheEvents)
{
    stack->ComPort->SetAlarmTime(2000);
    stack->ComPort->OnTrafficLine = [this](TComPortConnection*) { events.push_back("traffic"); };
    for (int i = 0; i < 100; ++i) {
        events.clear();
        const int responsesBefore = responseCount;
        TCommStackPacket* packet = Request(kGet, true);
        ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > responsesBefore; }, 30s)) << "round " << i;
        EXPECT_EQ(events, (std::vector<std::string>{"traffic", "sent", "response"})) << "round " << i;
        EXPECT_EQ(packet->Result, cspResultDone) << "round " << i;
        EXPECT_EQ(packet->State, cspStateDone) << "round " << i;
        EXPECT_TRUE(packet->Acknowledged) << "round " << i;
        EXPECT_TRUE(packet->Sent) << "round " << i;
        stack->DeletePacket(packet->PacketId);
    }
    EXPECT_EQ(sim.FrameCount(), 100u);
}

// What the hand-over between the main thread and a connection's threads
// costs. An open line with nothing to send keeps its reader and worker
// asleep. A request answered within the grace posts once to the main
// thread: the sent report with its traffic line, then the outcome. (How
// often each poll wakes the reader and the worker depends on the machine's
// load as well: bench_serial_handover prints it.) The grace is the whole
// answer time here, so that a slow turn of the simulated slave on a busy
// machine still counts as a quick answer.
TEST_F(SerialFixture, HandOverOfAPollPostsOnceAndAQuietLineSleeps)
{
    ASSERT_TRUE(connection->GetConnected());
    stack->ComPort->SetAlarmTime(2000);
    connection->SentReportGrace = 2000ms;
    int traffic = 0;
    stack->ComPort->OnTrafficLine = [&](TComPortConnection*) { ++traffic; };
    // A first exchange brings every thread to its wait: waited for as a
    // fifth of a second in which neither the reader nor the worker sleeps
    // again (on a busy machine they finish the exchange late), for 30 s at
    // most. A thread that wakes by itself never settles and fails below.
    Request(kSet, false);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    const auto settleUntil = std::chrono::steady_clock::now() + 30s;
    for (long last = -1; std::chrono::steady_clock::now() < settleUntil;) {
        const long now = SleepsOf("port reader") + SleepsOf("port worker");
        if (now == last) break;
        last = now;
        testsupport::ProcessEventsFor(200ms);
    }

    const long readerIdle = SleepsOf("port reader");
    const long workerIdle = SleepsOf("port worker");
    testsupport::ProcessEventsFor(1000ms);
    EXPECT_LE(SleepsOf("port reader") - readerIdle, 1) << "an idle open line's reader wakes";
    EXPECT_LE(SleepsOf("port worker") - workerIdle, 1) << "an idle connection's worker wakes";

    constexpr int kPolls = 40;
    testsupport::PostCounter counter(*qApp);
    for (int i = 0; i < kPolls; ++i) {
        const int responsesBefore = responseCount;
        TCommStackPacket* packet = Request(kSet, false);
        ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > responsesBefore; }, 30s)) << "round " << i;
        EXPECT_EQ(packet->Result, cspResultDone) << "round " << i;
        stack->DeletePacket(packet->PacketId);
    }
    counter.Stop();
    EXPECT_EQ(traffic, kPolls + 1);
    EXPECT_EQ(counter.Posts, kPolls);
}

// The sent report held back for a quick answer keeps its place: the traffic
// line, the sent report and the outcome reach the main thread in that order,
// in one post when the answer came within the grace, and in two when it came
// after it (the slave here answers only once "sent" was seen: order, not
// time).
struct SentReportCase {
    const char* name;
    std::chrono::milliseconds grace;
    bool answerAfterSentSeen;
    int posts;
};
void PrintTo(const SentReportCase& c, std::ostream* os) { *os << c.name; }

class SentReport : public SerialFixture, public ::testing::WithParamInterface<SentReportCase> {};

TEST_P(SentReport, ReachesTheMainThreadBeforeItsOutcome)
{
    const SentReportCase& c = GetParam();
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    connection->SentReportGrace = c.grace;
    stack->ComPort->OnTrafficLine = [&](TComPortConnection*) { events.push_back("traffic"); };
    testsupport::PostCounter counter(*qApp);
    TCommStackPacket* packet = Request(kSet, false);
    if (c.answerAfterSentSeen) {
        ASSERT_TRUE(testsupport::WaitFor([&] { return sentCount == 1; }, 30s));
        EXPECT_EQ(packet->State, cspStateSent);
        EXPECT_EQ(responseCount, 0);
    } else {
        ASSERT_TRUE(sim.WaitForFrames(1, 30s));
    }
    sim.Send("\x02" "01006\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    counter.Stop();
    EXPECT_EQ(packet->Result, cspResultDone);
    EXPECT_EQ(events, (std::vector<std::string>{"traffic", "sent", "response"}));
    EXPECT_EQ(counter.Posts, c.posts);
}

INSTANTIATE_TEST_SUITE_P(
    Serial, SentReport,
    ::testing::Values(SentReportCase{"AnswerWithinTheGrace", 600s, false, 1},
                      SentReportCase{"AnswerAfterTheGrace", TComPortConnection::kSentReportGrace, true, 2},
                      SentReportCase{"NoGrace", 0ms, false, 2}),
    [](const ::testing::TestParamInfo<SentReportCase>& info) { return std::string(info.param.name); });

// A worker that has just ended an exchange on its answer still comes
// for whatever needs it next: the next request, an exclusive hold or a close
// is served at once, not after the exchange's answer time.
class AfterAnAnswer;
struct AfterAnswerCase {
    const char* name;
    // Does it on the connection; true when it was served.
    std::function<bool(AfterAnAnswer&)> act;
};
void PrintTo(const AfterAnswerCase& c, std::ostream* os) { *os << c.name; }

class AfterAnAnswer : public SerialFixture, public ::testing::WithParamInterface<AfterAnswerCase> {
public:
    using SerialFixture::Request;
    using SerialFixture::connection;
    using SerialFixture::responseCount;
    using SerialFixture::stack;
};

// After an answer the worker is free at once: what comes next is served
// within the 30 s waits, far within the answer time it must not wait out.
TEST_P(AfterAnAnswer, TheWorkerComesAtOnce)
{
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    EXPECT_TRUE(GetParam().act(*this)) << "not served";
}

INSTANTIATE_TEST_SUITE_P(
    Serial, AfterAnAnswer,
    ::testing::Values(AfterAnswerCase{"NextRequest",
                                      [](AfterAnAnswer& t) {
                                          TCommStackPacket* next = t.Request(kGet, true);
                                          return testsupport::WaitFor([&] { return t.responseCount == 2; }, 30s) &&
                                                 next->Result == cspResultDone;
                                      }},
                      AfterAnswerCase{"ExclusiveHold",
                                      [](AfterAnAnswer& t) {
                                          const bool held = t.connection->BeginExclusiveUse(30s);
                                          t.connection->EndExclusiveUse();
                                          return held;
                                      }},
                      AfterAnswerCase{"CloseAndWait",
                                      [](AfterAnAnswer& t) {
                                          return t.connection->ClosePortAndWait(30s) && !t.connection->GetConnected();
                                      }}),
    [](const ::testing::TestParamInfo<AfterAnswerCase>& info) { return std::string(info.param.name); });

// An acknowledgement that comes on its own is reported at once (the packet
// waits for the answer, acknowledged); the reply that follows ends it.
TEST_F(SerialFixture, AcknowledgementAloneIsReportedBeforeTheReply)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(3000);
    TCommStackPacket* packet = Request(kGet, true);
    ASSERT_TRUE(sim.WaitForFrames(1, 30s));
    sim.Send("\x02" "01006\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return packet->Acknowledged; }, 30s));
    EXPECT_EQ(packet->State, cspStateWaitAnswer);
    EXPECT_TRUE(packet->Sent);
    EXPECT_EQ(responseCount, 0);
    sim.Send("\x02" + sim::WithCrc("0100FFF0ASET0000000") + "\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > 0; }, 30s));
    EXPECT_EQ(packet->Result, cspResultDone);
    EXPECT_EQ(packet->AnswerText, sim::WithCrc("0100FFF0ASET0000000"));
    EXPECT_EQ(events, (std::vector<std::string>{"sent", "response"}));
}

// A reply that comes before any "6" is dropped while the packet waits for
// the acknowledgement; only a reply after it can end the transaction.
TEST_F(SerialFixture, ReplyBeforeTheAcknowledgementIsDropped)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(kAnswerTime);
    TCommStackPacket* packet = Request(kGet, true);
    ASSERT_TRUE(sim.WaitForFrames(1, 30s));
    sim.Send("\x02" + sim::WithCrc("0100FFF0ASET0000000") + "\x03\x02" "01006\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > 0; }, 30s));
    EXPECT_EQ(packet->Result, cspResultTimedOut);
    EXPECT_TRUE(packet->Acknowledged);
    EXPECT_TRUE(packet->AnswerText.empty());
}

// Frames of another slave (the acknowledgement and reply of an earlier
// request, come after its answer time) neither acknowledge nor answer the
// request under way, nor refuse it; the asked slave's own frames still end it.
TEST_F(SerialFixture, FramesOfAnotherSlaveDoNotEndTheExchange)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(3000);
    TCommStackPacket* get = Request(kGet, true);
    ASSERT_TRUE(sim.WaitForFrames(1, 30s));
    sim.Send("\x02" "02006\x03\x02" + sim::WithCrc("0200FFF0ASET1000000") + "\x03");
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(responseCount, 0);
    EXPECT_FALSE(get->Acknowledged);
    sim.Send("\x02" "01006\x03\x02" + sim::WithCrc("0100FFF0ASET0000000") + "\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > 0; }, 30s));
    EXPECT_EQ(get->Result, cspResultDone);
    EXPECT_EQ(get->AnswerText, sim::WithCrc("0100FFF0ASET0000000"));
    // The frame is handed over parsed: the poller judges it no more.
    ASSERT_TRUE(get->Answer);
    EXPECT_EQ(get->Answer->u8Command, vcSET);
    EXPECT_EQ(get->Answer->u32SlaveAddress, 1u);

    // A write acknowledged only by another slave, or refused by it, stays open.
    TCommStackPacket* set = Request(kSet, false);
    ASSERT_TRUE(sim.WaitForFrames(2, 30s));
    sim.Send("\x02" "02006\x03\x02" "0200F\x03");
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(responseCount, 1);
    sim.Send("\x02" "01006\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > 1; }, 30s));
    EXPECT_EQ(set->Result, cspResultDone);
    EXPECT_EQ(set->AnswerText, "01006");
    ASSERT_TRUE(set->Answer);
    EXPECT_EQ(set->Answer->u8Command, vcACK);
    EXPECT_EQ(set->Answer->u32SlaveAddress, 1u);
}

// A late frame answers the oldest unanswered request of its slave (a slave
// answers in order), and only a later request of that request's requester
// hears of it: a window does not take the late acknowledgement of another
// window's SET (one closed meanwhile) for the acknowledgement of its own.
// Two SETs to a silent slave, by the requesters of the case; then the slave's
// late acknowledgements, and a read by the second SET's requester.
struct LateOwnerCase {
    const char* name;
    std::uint64_t first;   // requester of the first SET
    std::uint64_t second;  // requester of the second SET and of the read
    int lateAcks;          // acknowledgements that come after both ended
    std::uint32_t told;    // late frames the read is told of
};
void PrintTo(const LateOwnerCase& c, std::ostream* os) { *os << c.name; }

class LateFrameOwner : public SerialFixture, public ::testing::WithParamInterface<LateOwnerCase> {};

TEST_P(LateFrameOwner, IsToldOnlyToTheRequesterWhoseRequestItAnswers)
{
    const LateOwnerCase& c = GetParam();
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(kAnswerTime);
    for (const std::uint64_t requester : {c.first, c.second}) {
        const int before = responseCount;
        TCommStackPacket* set = Request(kSet, false, requester);
        ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > before; }, 30s));
        EXPECT_EQ(set->Result, cspResultTimedOut);
        stack->DeletePacket(set->PacketId);
    }
    for (int i = 0; i < c.lateAcks; ++i) sim.Send("\x02" "01006\x03");
    // The read goes once the station has taken the late frames in: one still
    // on the line when the read leaves would be taken for its acknowledgement.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return connection->LateFramesSeen() >= static_cast<std::uint64_t>(c.lateAcks); }, 30s));
    sim.SetBehaviour(1, sim::Reply::Normal);
    // The read is answered: its answer time lies far beyond the wait, so a
    // busy machine's slow round trip does not end it.
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    const int before = responseCount;
    TCommStackPacket* get = Request(kGet, true, c.second);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > before; }, 30s));
    EXPECT_EQ(get->Result, cspResultDone);
    EXPECT_EQ(connection->LateFramesSeen(), static_cast<std::uint64_t>(c.lateAcks));
    EXPECT_EQ(get->LateFrames, c.told);
}

INSTANTIATE_TEST_SUITE_P(
    Requesters, LateFrameOwner,
    ::testing::Values(
        // The first SET's acknowledgement: another window's, not told.
        LateOwnerCase{"AnotherWindowsSet", 1, 2, 1, 0},
        // Both acknowledged late: the second is the reader's own.
        LateOwnerCase{"BothSets", 1, 2, 2, 1},
        // One window's two SETs: its late frames are its own.
        LateOwnerCase{"OneWindowsSets", 1, 1, 1, 1},
        // Requests of nobody in particular (the line's other users) hear
        // every late frame of the slave, as they always did.
        LateOwnerCase{"NoRequester", 0, 0, 1, 1}),
    [](const ::testing::TestParamInfo<LateOwnerCase>& info) { return std::string(info.param.name); });

// No request takes another's answer. Each case runs requests one after the
// other to slave 1; before each, the slave's inputs get a value of that
// request, so a data answer shows which request it answered. The slave
// answers as the case scripts it: after the answer time, twice, for another
// master, or a SET's acknowledgement after its answer time.
struct BelongingRequest {
    std::string frame;
    sim::Reply reply;
    std::uint8_t result;
    std::string answer;  // the AnswerText of a request that ends answered
};
struct BelongingCase {
    const char* name;
    std::vector<BelongingRequest> requests;
    bool resend;
    std::chrono::milliseconds delay;  // of Late and ForeignFirst answers, and of Overdue ones
    bool lateFramesCounted;           // frames of slave 1 were dropped as late
};
void PrintTo(const BelongingCase& c, std::ostream* os) { *os << c.name; }

// kGet and kSet are for master 0; the answer to a GET carries the inputs.
std::string DataAnswer(const std::string& inputs) { return sim::WithCrc("0100FFF0ASET" + inputs); }

// A late frame comes half an answer time after the answer time: well after
// the request ended, and well before the quiet time it then waits for has
// passed (the guard is one answer time).
constexpr std::chrono::milliseconds kLateBy{kAnswerTime + kAnswerTime / 2};

class AnswerBelongsToItsRequest : public SerialFixture, public ::testing::WithParamInterface<BelongingCase> {};

TEST_P(AnswerBelongsToItsRequest, NoRequestTakesAnothersAnswer)
{
    const BelongingCase& c = GetParam();
    stack->ComPort->SetAlarmTime(kAnswerTime);
    stack->ComPort->SetResendEnabled(c.resend);
    stack->ComPort->SetResendCount(c.resend ? 1 : 0);
    sim.SetLateDelay(c.delay);
    sim.SetOverdueDelay(c.delay);
    std::uint32_t lateReported = 0;
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
        const BelongingRequest& r = c.requests[i];
        sim.SetInputData(1, 0, std::to_string(i + 1) + "000000");
        // A resent frame is scripted again.
        sim.ScriptNext(1, r.reply, c.resend ? 2 : 1);
        const int before = responseCount;
        TCommStackPacket* packet = Request(r.frame, r.frame == kGet);
        ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount > before; }, 30s)) << "request " << i;
        EXPECT_EQ(packet->Result, r.result) << "request " << i;
        EXPECT_EQ(packet->AnswerText, r.answer) << "request " << i;
        lateReported += packet->LateFrames;
        stack->DeletePacket(packet->PacketId);
        sim.ClearScript(1);
    }
    // What is still under way arrives and is counted (waited for: a busy
    // machine may take longer than the delay); nothing answers it.
    if (c.lateFramesCounted) {
        EXPECT_TRUE(testsupport::WaitFor([&] { return connection->LateFramesSeen() > 0; }));
    } else {
        testsupport::ProcessEventsFor(c.delay + 200ms);
        EXPECT_EQ(connection->LateFramesSeen(), 0u);
    }
    EXPECT_LE(lateReported, connection->LateFramesSeen());
}

INSTANTIATE_TEST_SUITE_P(
    Line, AnswerBelongsToItsRequest,
    ::testing::Values(
        // Answered half an answer time after the answer time: the next read waits for the
        // line to be quiet and gets its own data.
        BelongingCase{"LateAnswer",
                      {{kGet, sim::Reply::Late, cspResultTimedOut, ""},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("2000000")},
                       {kGet, sim::Reply::Late, cspResultTimedOut, ""},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("4000000")}},
                      false, kLateBy, true},
        // A late answer of a read does not acknowledge the SET after it.
        BelongingCase{"LateAnswerBeforeASet",
                      {{kGet, sim::Reply::Late, cspResultTimedOut, ""},
                       {kSet, sim::Reply::Silent, cspResultTimedOut, ""},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("3000000")}},
                      false, kLateBy, true},
        // Resends on and the slave over the time: the answer to the
        // first attempt counts for its own request (the same frame); the
        // answer to the resend is dropped as late, not taken by the next.
        BelongingCase{"LateAnswerWithResends",
                      {{kGet, sim::Reply::Late, cspResultDone, DataAnswer("1000000")},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("2000000")},
                       {kGet, sim::Reply::Late, cspResultDone, DataAnswer("3000000")},
                       {kSet, sim::Reply::Silent, cspResultTimedOut, ""}},
                      true, kLateBy, true},
        // Every answer twice: the copy answers nothing.
        BelongingCase{"DoubleAnswer",
                      {{kGet, sim::Reply::Twice, cspResultDone, DataAnswer("1000000")},
                       {kSet, sim::Reply::Silent, cspResultTimedOut, ""},
                       {kGet, sim::Reply::Twice, cspResultDone, DataAnswer("3000000")},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("4000000")}},
                      false, 0ms, true},
        // Another master's exchange with a slave of the same address: its
        // acknowledgements and answers are none of this master's requests.
        BelongingCase{"AnotherMasterOnly",
                      {{kGet, sim::Reply::Foreign, cspResultTimedOut, ""},
                       {kSet, sim::Reply::Foreign, cspResultTimedOut, ""},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("3000000")}},
                      false, 0ms, false},
        BelongingCase{"AnotherMasterFirst",
                      {{kGet, sim::Reply::ForeignFirst, cspResultDone, DataAnswer("1000000")},
                       {kSet, sim::Reply::ForeignFirst, cspResultDone, "01006"}},
                      false, 100ms, false},
        // A SET acknowledged after its answer time: timed out, and its
        // acknowledgement reaches no later request.
        BelongingCase{"SetAcknowledgedLate",
                      {{kSet, sim::Reply::Overdue, cspResultTimedOut, ""},
                       {kSet, sim::Reply::Silent, cspResultTimedOut, ""},
                       {kGet, sim::Reply::Normal, cspResultDone, DataAnswer("3000000")}},
                      false, kLateBy, true}),
    [](const ::testing::TestParamInfo<BelongingCase>& info) { return std::string(info.param.name); });

// Requests answered in time cost no wait for a quiet line; one after a
// request that went unanswered does.
TEST_F(SerialFixture, OnlyAnUnansweredRequestGuardsTheNext)
{
    stack->ComPort->SetAlarmTime(kAnswerTime);
    auto run = [&](sim::Reply reply) {
        sim.ScriptNext(1, reply);
        const int before = responseCount;
        TCommStackPacket* packet = Request(kGet, true);
        EXPECT_TRUE(testsupport::WaitFor([&] { return responseCount > before; }, 30s));
        stack->DeletePacket(packet->PacketId);
    };
    for (int i = 0; i < 5; ++i) run(sim::Reply::Normal);
    EXPECT_EQ(connection->GuardedRequests(), 0u);
    run(sim::Reply::Silent);
    EXPECT_EQ(connection->GuardedRequests(), 0u);
    run(sim::Reply::Normal);
    EXPECT_EQ(connection->GuardedRequests(), 1u);
    run(sim::Reply::Normal);
    EXPECT_EQ(connection->GuardedRequests(), 1u);
    EXPECT_EQ(connection->LateFramesSeen(), 0u);
}

// The guard's pause runs on the program's clock, here one the test drives.
// A slave whose request went unanswered waits the guard time (the answer
// time) from then before its next request goes out, however long the line
// stays quiet meanwhile in real time; another slave's request passes it.
struct DrivenGuardClock {
    platform::DrivenClock driven;
    platform::ScopedClock scoped{driven};
};
class GuardOnTheClock : public DrivenGuardClock, public SerialFixture {};

TEST_F(GuardOnTheClock, AnUnansweredSlaveWaitsItsGuardTimeAndAnotherPassesIt)
{
    // The longest guard: the answer time of the requests that are answered
    // here too, which a busy machine's round trip stays well within.
    constexpr std::uint32_t kGuard = 2000;
    stack->ComPort->SetAlarmTime(kGuard);
    ASSERT_EQ(TComPortConnection::GuardTime(kGuard), kGuard);
    sim.AddSlave(2, 1);
    sim.ScriptNext(1, sim::Reply::Silent);
    TCommStackPacket* silent = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    EXPECT_EQ(silent->Result, cspResultTimedOut);
    stack->DeletePacket(silent->PacketId);
    // Counted once the slave has read the unanswered frame (on a busy
    // machine that may come after the answer time).
    ASSERT_TRUE(sim.WaitForFrames(1));
    const std::uint64_t heard = sim.HeardOf(1, "GET");

    // Slave 1's next request waits; slave 2's goes and is answered.
    TCommStackPacket* guarded = Request(kGet, true);
    TCommStackPacket* other = stack->NewPacket();
    other->PortName = "ComPort1";
    other->XMLText = sim::WithCrc("020003GET");
    other->WaitForAnswer = true;
    other->Send();
    ASSERT_TRUE(testsupport::WaitFor([&] { return other->Result == cspResultDone; }, 30s));
    testsupport::ProcessEventsFor(std::chrono::milliseconds(kGuard) + 500ms);
    EXPECT_EQ(sim.HeardOf(1, "GET"), heard) << "sent before its guard ended";
    EXPECT_EQ(responseCount, 1);

    // The guard runs from the unanswered request's end; its last
    // millisecond still holds the request.
    const auto due = driven.NextDue() - driven.Now();
    ASSERT_EQ(due, std::chrono::milliseconds(kGuard));
    driven.Advance(due - 1ms);
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(sim.HeardOf(1, "GET"), heard) << "sent before its guard ended";
    driven.Advance(1ms);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 2; }, 30s));
    EXPECT_EQ(guarded->Result, cspResultDone);
    EXPECT_EQ(sim.HeardOf(1, "GET"), heard + 1);
    EXPECT_EQ(connection->GuardedRequests(), 1u);
    stack->DeletePacket(guarded->PacketId);
    stack->DeletePacket(other->PacketId);
}

// One silent slave among three live ones on one line, each polled again as
// soon as its answer (or its answer time) is in. The silent slave costs the
// line its answer time and nothing more: while its guard holds its next
// request (the guard's clock stands still here), the live slaves are polled
// on and on, all answered; when the guard ends, its request goes once and
// times out, and the live slaves go on after it. (How many polls a minute
// the live slaves get beside it is printed, not bounded.)
TEST_F(GuardOnTheClock, SilentSlaveCostsTheLineOnlyItsAnswerTime)
{
    // The longest guard, and an answer time the live slaves' answers stay
    // well within on a busy machine.
    constexpr std::uint32_t kAnswer = 2000;
    constexpr int kLiveRoundsPerGuard = 20;
    stack->ComPort->SetAlarmTime(kAnswer);
    for (int address = 2; address <= 4; ++address) sim.AddSlave(address, 1);
    sim.SetBehaviour(4, sim::Reply::Silent);
    sim.KeepFrames(false);
    std::map<int, int> polls;
    std::map<int, int> answered;
    bool running = true;
    std::function<void(int)> poll = [&](int address) {
        TCommStackPacket* packet = stack->NewPacket();
        packet->PortName = "ComPort1";
        char head[8];
        std::snprintf(head, sizeof head, "%02X0003", address);
        packet->XMLText = sim::WithCrc(std::string(head) + "GET");
        packet->WaitForAnswer = true;
        packet->OnResponse = [&, address](TCommStackPacket* p) {
            p->Handled = true;
            ++polls[address];
            if (p->Result == cspResultDone) ++answered[address];
            if (running) poll(address);
        };
        packet->Send();
    };
    auto leastLive = [&] { return std::min({answered[1], answered[2], answered[3]}); };

    QElapsedTimer elapsed;
    elapsed.start();
    for (int address : {1, 2, 3, 4}) poll(address);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(testsupport::WaitFor([&] { return polls[4] == round; }, 30s)) << "round " << round;
        EXPECT_EQ(answered[4], 0);
        // Its next request waits out the guard; the live slaves are polled on.
        const int liveBefore = leastLive();
        ASSERT_TRUE(testsupport::WaitFor([&] { return leastLive() >= liveBefore + kLiveRoundsPerGuard; }, 30s))
            << "round " << round << ": the live slaves wait behind the silent slave's guard";
        EXPECT_EQ(sim.HeardOf(4, "GET"), static_cast<std::uint64_t>(round)) << "sent before its guard ended";
        EXPECT_EQ(polls[4], round);
        driven.Advance(std::chrono::milliseconds(TComPortConnection::GuardTime(kAnswer)));
    }
    running = false;  // the requests on the line end, and none follows
    ASSERT_TRUE(testsupport::WaitFor([&] { return polls[4] == 4; }, 30s)) << "sent once its guard ended";
    const double seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
    ASSERT_TRUE(testsupport::WaitFor([&] { return connection->Queue->GetCount() == 0; }, 30s));
    EXPECT_EQ(answered[4], 0);
    // The last request may have been the line's last frame: waited for
    // until the slave has read it.
    EXPECT_TRUE(testsupport::WaitFor([&] { return sim.HeardOf(4, "GET") >= 4u; }));
    EXPECT_EQ(sim.HeardOf(4, "GET"), 4u) << "one frame a request: no resend";
    for (int address : {1, 2, 3}) {
        EXPECT_EQ(answered[address], polls[address]) << "slave " << address;
        EXPECT_GE(answered[address], 3 * kLiveRoundsPerGuard) << "slave " << address;
        RecordProperty("LivePollsPerMinute" + std::to_string(address),
                       std::to_string(answered[address] * 60.0 / seconds));
    }
    std::printf("live slaves' polls a minute beside a silent one whose guard waits for the test: %.0f %.0f %.0f\n",
                answered[1] * 60.0 / seconds, answered[2] * 60.0 / seconds, answered[3] * 60.0 / seconds);
}

// Queued packets run one after the other, each with its own outcome.
TEST_F(SerialFixture, QueuedPacketsRunInOrder)
{
    stack->ComPort->SetAlarmTime(1000);
    std::vector<std::string> order;
    std::vector<TCommStackPacket*> packets;
    for (const std::string& frame : {kGet, kSet, kGet}) {
        TCommStackPacket* packet = stack->NewPacket();
        packet->PortName = "ComPort1";
        packet->XMLText = frame;
        packet->WaitForAnswer = frame == kGet;
        packet->OnResponse = [&order](TCommStackPacket* p) { order.push_back(p->PacketId); };
        packet->Send();
        packets.push_back(packet);
    }
    EXPECT_EQ(connection->Queue->GetCount(), 3u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return order.size() == 3; }, 30s));
    EXPECT_EQ(order, (std::vector<std::string>{packets[0]->PacketId, packets[1]->PacketId, packets[2]->PacketId}));
    for (TCommStackPacket* packet : packets) EXPECT_EQ(packet->Result, cspResultDone);
    EXPECT_EQ(sim.FrameCount(), 3u);
}

// The close request is kept while the transaction runs and carried out
// after it, and the port events come in that order.
TEST_F(SerialFixture, CloseDuringATransactionClosesThePortAfterIt)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    // The transaction waits until the test lets the slave answer.
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    stack->ComPort->OnPortClosed = [this](TComPortConnection* from) {
        EXPECT_EQ(from, connection);
        events.push_back("closed");
    };
    TCommStackPacket* packet = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return sentCount == 1; }, 30s));
    ASSERT_TRUE(sim.WaitForFrames(1, 30s));
    stack->ComPort->ClosePort("ComPort1");
    testsupport::ProcessEventsFor(100ms);
    EXPECT_TRUE(connection->GetConnected());  // the transaction is still waiting
    sim.Send("\x02" "01006\x03");
    sim.Send("\x02" + sim::WithCrc("0100FFF0ASET0000000") + "\x03");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !connection->GetConnected(); }, 30s));
    ASSERT_TRUE(testsupport::WaitFor([&] { return events.size() == 3; }, 30s));
    EXPECT_EQ(events, (std::vector<std::string>{"sent", "response", "closed"}));
    EXPECT_EQ(packet->Result, cspResultDone);

    // Packets queued on a closed port still end, timed out.
    responseCount = 0;
    TCommStackPacket* next = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    EXPECT_EQ(next->Result, cspResultTimedOut);
    EXPECT_EQ(sim.FrameCount(), 1u);
}

// A closed port brings no answer, so an attempt on it fails at once instead
// of waiting out the answer time: after a hang-up the requests that queued up
// behind it end together, not one answer time (and its resends) after another.
struct ClosedPortCase {
    const char* name;
    bool hangUpDuringTheWait;  // else the port is closed before the requests
};
void PrintTo(const ClosedPortCase& c, std::ostream* os) { *os << c.name; }

class ClosedPortAttempts : public SerialFixture, public ::testing::WithParamInterface<ClosedPortCase> {};

TEST_P(ClosedPortAttempts, EndAtOnceTimedOut)
{
    const ClosedPortCase c = GetParam();
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    stack->ComPort->SetResendEnabled(true);
    stack->ComPort->SetResendCount(2);
    if (c.hangUpDuringTheWait) {
        sim.SetBehaviour(1, sim::Reply::HangUp);
    } else {
        stack->ComPort->ClosePort("ComPort1");
        ASSERT_TRUE(testsupport::WaitFor([&] { return !connection->GetConnected(); }, 30s));
    }
    std::vector<TCommStackPacket*> packets;
    for (int i = 0; i < 3; ++i) packets.push_back(Request(kGet, true));
    // Ended at once: within the wait, far within one answer time.
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 3; }, 30s));
    EXPECT_FALSE(connection->GetConnected());
    for (TCommStackPacket* packet : packets) {
        EXPECT_EQ(packet->Result, cspResultTimedOut);
        EXPECT_TRUE(packet->Sent);  // each requester saw its request go
    }
    EXPECT_EQ(sim.FrameCount(), c.hangUpDuringTheWait ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Port, ClosedPortAttempts,
                         ::testing::Values(ClosedPortCase{"ClosedBeforehand", false},
                                           ClosedPortCase{"HungUpDuringTheWait", true}),
                         [](const ::testing::TestParamInfo<ClosedPortCase>& info) { return std::string(info.param.name); });

TEST_F(SerialFixture, CloseWhileIdleClosesAtOnceAndReportsIt)
{
    int opened = 0;
    int closed = 0;
    stack->ComPort->OnPortOpened = [&](TComPortConnection*) { ++opened; };
    stack->ComPort->OnPortClosed = [&](TComPortConnection*) { ++closed; };
    stack->ComPort->ClosePort("ComPort1");
    ASSERT_TRUE(testsupport::WaitFor([&] { return closed == 1; }, 30s));
    EXPECT_FALSE(connection->GetConnected());
    stack->ComPort->OpenPort("ComPort1");
    EXPECT_TRUE(connection->GetConnected());
    EXPECT_EQ(opened, 1);  // fired on the main thread during the open

    // With the manager's events off nothing is passed on.
    stack->ComPort->EventsEnabled = false;
    stack->ComPort->CloseAllPorts();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !connection->GetConnected(); }, 30s));
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(closed, 1);
    stack->ComPort->ClosePort("ComPort42");  // no such connection: nothing
}

// The stack keeps a packet that a transaction still works on, even when its
// viewing time has ended, and frees it at the first tick after.
TEST_F(SerialFixture, AgingWaitsForTheTransactionBeforeFreeing)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    // Still under way when the main thread has heard that it was sent, even
    // on a busy machine.
    stack->ComPort->SetAlarmTime(1000);
    TCommStackPacket* packet = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return sentCount == 1; }, 30s));
    packet->Handled = true;
    packet->VTTL = 0;
    stack->TimerTimer();
    EXPECT_EQ(stack->PacketList->Find(packet->PacketId), packet);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    const std::string id = packet->PacketId;
    stack->TimerTimer();
    EXPECT_EQ(stack->PacketList->Find(id), nullptr);
}

// A packet deleted while its transaction runs is forgotten: the outcome is
// dropped and the next packet still runs (sanitizer build: no stale access).
TEST_F(SerialFixture, PacketDeletedMidTransactionIsForgotten)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    // The first still under way when the main thread has heard that it was
    // sent, even on a busy machine.
    stack->ComPort->SetAlarmTime(1000);
    TCommStackPacket* first = Request(kGet, true);
    TCommStackPacket* second = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return sentCount == 1; }, 30s));
    stack->DeletePacket(first->PacketId);
    EXPECT_EQ(connection->CurrentPacket, nullptr);
    EXPECT_EQ(connection->Queue->GetCount(), 1u);
    ASSERT_TRUE(testsupport::WaitFor([&] { return responseCount == 1; }, 30s));
    EXPECT_EQ(second->Result, cspResultTimedOut);
    EXPECT_TRUE(sim.WaitForFrames(2));  // the second left an answer time ago; read by now or soon
    EXPECT_EQ(sim.FrameCount(), 2u);
}

// The timer's expiry and the transaction can both end a packet: OnResponse
// fires once, and the late outcome does not overwrite what was reported.
TEST_F(SerialFixture, ResponseFiresOnceWhenTheTimerEndsTheExchangeFirst)
{
    sim.SetBehaviour(1, sim::Reply::Late);
    sim.SetLateDelay(300ms);
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    TCommStackPacket* packet = Request(kGet, true);
    ASSERT_TRUE(testsupport::WaitFor([&] { return sentCount == 1; }, 30s));
    packet->TTL = 0;
    stack->TimerTimer();
    EXPECT_EQ(responseCount, 1);
    EXPECT_EQ(packet->Result, cspResultTimedOut);
    EXPECT_TRUE(packet->Handled);
    // The late answer ends the transaction (within the wait, not at the end
    // of its answer time), but the packet keeps what its requester was told.
    ASSERT_TRUE(testsupport::WaitFor([&] { return connection->CurrentPacket == nullptr; }, 30s));
    EXPECT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(responseCount, 1);
    EXPECT_EQ(packet->Result, cspResultTimedOut);
    EXPECT_FALSE(packet->Delivered);
}

// Destroying the stack in the middle of a long answer wait neither hangs nor
// runs a handler afterwards. (A teardown that waited out the answer times
// would hold the test far beyond CTest's time-out; the time it took is
// printed.)
TEST_F(SerialFixture, DestroyingTheStackMidTransactionStopsAtOnce)
{
    sim.SetBehaviour(1, sim::Reply::Silent);
    stack->ComPort->SetAlarmTime(kNeverWaitedAnswerTime);
    stack->ComPort->SetResendEnabled(true);
    stack->ComPort->SetResendCount(5);
    Request(kGet, true);
    for (int n = 2; n <= 8; ++n) {
        TCommStackPacket* other = stack->NewPacket();
        other->PortName = "ComPort" + std::to_string(n);
        other->XMLText = kGet;
        other->WaitForAnswer = true;
        other->OnResponse = [this](TCommStackPacket*) { ++responseCount; };
        other->Send();
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return sentCount == 1; }, 30s));
    // The requests on the closed ports may have ended already; none may end
    // after the stack is gone.
    testsupport::ProcessEventsFor(50ms);
    const int endedBefore = responseCount;
    QElapsedTimer teardown;
    teardown.start();
    stack.reset();
    std::printf("[ figures ] the stack's teardown mid-transaction took %lld ms\n",
                static_cast<long long>(teardown.elapsed()));
    testsupport::ProcessEventsFor(100ms);  // posts still queued are dropped
    EXPECT_EQ(responseCount, endedBefore);
}

// A write that the line holds off (nobody reads the far end, as with flow
// control held off) does not keep the stack's shutdown waiting for the write
// time-out.
TEST(ComPortConnectionShutdown, StopEndsAWriteTheLineHoldsOff)
{
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, &raw, nullptr), 0);
    auto stack = std::make_unique<TCommStack>();
    stack->Timer->Stop();
    TComPortConnection* connection = stack->ComPort->GetConnection("ComPort1");
    connection->GetCommPort()->vSetDevicePath(name);
    stack->ComPort->OpenPort("ComPort1");
    ASSERT_TRUE(connection->GetConnected());
    int traffic = 0;
    stack->ComPort->OnTrafficLine = [&](TComPortConnection*) { ++traffic; };
    TCommStackPacket* packet = stack->NewPacket();
    packet->PortName = "ComPort1";
    packet->XMLText = std::string(1 << 20, 'A');  // far more than the line buffers
    packet->Send();
    ASSERT_TRUE(testsupport::WaitFor([&] { return traffic == 1; }, 30s));  // the write has begun
    testsupport::ProcessEventsFor(100ms);
    QElapsedTimer teardown;
    teardown.start();
    stack.reset();
    EXPECT_LT(teardown.elapsed(), 5000);  // under half the port's 10 s write time-out
    close(master);
    close(slave);
}

// Port list and serial settings read from documents.
TEST(ComPortSettings, PortListRoundTripsAndStopsAtTheEighthConnection)
{
    TCommStack source;
    source.Timer->Stop();
    for (std::uint32_t i = 0; i < 8; ++i) {
        TCommPort* port = source.ComPort->Connections->GetData(i)->GetCommPort();
        port->vSetComPort(static_cast<TdComPort>(i + 3));
        port->vSetBaudRate(static_cast<TdBaudRate>(i));
    }
    TXMLNode node;
    source.ComPort->WriteXML(&node);
    TXMLNode* list = node.GetNode("CONNECTION_LIST");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->u32GetNodeCount(), 8u);
    EXPECT_EQ(list->GetNodeAt(0)->strGetAttributeValue("CONNECTED", ""), "0");
    EXPECT_EQ(list->GetNodeAt(7)->strGetAttributeValue("PORT", ""), "10");
    EXPECT_EQ(list->GetNodeAt(7)->strGetAttributeValue("BAUD_RATE", ""), "7");
    // Two more children than connections: ignored.
    list->AddNode("CONNECTION")->AddAttribute("PORT", "1");
    list->AddNode("CONNECTION")->AddAttribute("PORT", "2");

    TCommStack target;
    target.Timer->Stop();
    target.ComPort->ReadXML(&node);
    for (std::uint32_t i = 0; i < 8; ++i) {
        TCommPort* port = target.ComPort->Connections->GetData(i)->GetCommPort();
        EXPECT_EQ(port->tdGetComPort(), static_cast<TdComPort>(i + 3));
        EXPECT_EQ(port->tdGetBaudRate(), static_cast<TdBaudRate>(i));
        EXPECT_FALSE(target.ComPort->Connections->GetData(i)->GetConnected());
    }
}

TEST(ComPortSettings, BadPortAndRateValuesGiveTheFirstPortAndRate)
{
    TCommStack stack;
    stack.Timer->Stop();
    TXMLNode node;
    TXMLNode* list = node.AddNode("CONNECTION_LIST");
    const char* ports[] = {"16", "-1", "x", "", "15", "3", "2", "1"};
    const char* rates[] = {"12", "-3", "9600", "1.5", "11", "5", "2", "1"};
    for (int i = 0; i < 8; ++i) {
        TXMLNode* child = list->AddNode(i == 5 ? "OTHER" : "CONNECTION");
        child->AddAttribute("PORT", ports[i]);
        child->AddAttribute("BAUD_RATE", rates[i]);
    }
    stack.ComPort->ReadXML(&node);
    const TdComPort expectedPorts[] = {cpCOM01, cpCOM01, cpCOM01, cpCOM01, cpCOM16, cpCOM04, cpCOM03, cpCOM02};
    const TdBaudRate expectedRates[] = {br1200, br1200, br1200, br1200, br256000, br19200, br4800, br2400};
    for (std::uint32_t i = 0; i < 8; ++i) {
        TCommPort* port = stack.ComPort->Connections->GetData(i)->GetCommPort();
        EXPECT_EQ(port->tdGetComPort(), expectedPorts[i]) << i;
        EXPECT_EQ(port->tdGetBaudRate(), expectedRates[i]) << i;
    }
}

struct AlarmSettingsCase {
    const char* name;
    bool hasNode;
    const char* alarmTime;  // null: attribute missing
    const char* resendCount;
    const char* resendEnabled;
    std::uint32_t expectedAlarmTime;
    std::uint32_t expectedResendCount;
    bool expectedResendEnabled;
};
void PrintTo(const AlarmSettingsCase& c, std::ostream* os) { *os << c.name; }

class ComPortAlarmSettings : public ::testing::TestWithParam<AlarmSettingsCase> {};

TEST_P(ComPortAlarmSettings, ReachEveryConnection)
{
    const AlarmSettingsCase c = GetParam();
    TXMLFile settings;
    if (c.hasNode) {
        TXMLNode* alarm = settings.GetNode("ALARM", true);
        if (c.alarmTime) alarm->AddAttribute("ALARM_TIME", c.alarmTime);
        if (c.resendCount) alarm->AddAttribute("RESEND_COUNT", c.resendCount);
        if (c.resendEnabled) alarm->AddAttribute("RESEND_ENABLED", c.resendEnabled);
    }
    TCommStack stack;
    stack.Timer->Stop();
    stack.SetSettingsNode(&settings);
    stack.ComPort->ReadSettingsXML();
    EXPECT_NE(settings.GetNode("COM_PORT"), nullptr);  // made when missing
    for (std::uint32_t i = 0; i < 8; ++i) {
        TComPortConnection* connection = stack.ComPort->Connections->GetData(i);
        EXPECT_EQ(connection->AlarmTime, c.expectedAlarmTime);
        EXPECT_EQ(connection->ResendCount, c.expectedResendCount);
        EXPECT_EQ(connection->ResendEnabled, c.expectedResendEnabled);
    }
    // A connection made later gets the manager's values.
    TComPortConnection* extra = stack.ComPort->AddConnection("Extra");
    EXPECT_EQ(extra->AlarmTime, c.expectedAlarmTime);
    EXPECT_EQ(extra->ResendCount, c.expectedResendCount);
    EXPECT_EQ(extra->ResendEnabled, c.expectedResendEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortAlarmSettings,
    ::testing::Values(AlarmSettingsCase{"NoNode", false, nullptr, nullptr, nullptr, 2000, 1, false},
                      AlarmSettingsCase{"AllSet", true, "5000", "3", "1", 5000, 3, true},
                      // An answer time of 0 would end every request: the default.
                      AlarmSettingsCase{"Zeros", true, "0", "0", "0", 2000, 0, false},
                      AlarmSettingsCase{"NotNumbers", true, "abc", "x", "yes", 2000, 1, false},
                      AlarmSettingsCase{"Negative", true, "-5", "-1", "-1", 2000, 1, true},
                      AlarmSettingsCase{"TooLarge", true, "99999999999", "51", "2", 2000, 1, true},
                      AlarmSettingsCase{"Empty", true, "", "", "", 2000, 1, false},
                      AlarmSettingsCase{"TrailingSpace", true, "2500 ", "2", "0", 2000, 2, false}),
    testsupport::CaseName());

}  // namespace
