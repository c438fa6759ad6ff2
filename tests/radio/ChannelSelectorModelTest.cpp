// The channel selector's modem exchange, answer parsing, scans and slave
// frames against a scripted port (no line, no window, no real waits).
#include <gtest/gtest.h>

#include <map>

#include "core/RadioTables.h"
#include "platform/Clock.h"
#include "radio/RadioTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "tools/DataTracker.h"

using radiotest::FakeToolPort;
using radiotest::RecordingHost;
using testsupport::Dialogs;

namespace {

// A master modem behind the fake port: its channel, an RSSI per channel, and
// commands it leaves unanswered or answers wrongly.
struct FakeModem {
    std::string Frequency = "869.4125";
    std::map<std::string, std::string> RssiAnswers;  // per channel, "SL:-85 dBm" by default
    std::vector<std::string> Commands;
    // Answers in place of the normal one, by the command's ordinal (1-based).
    std::map<std::size_t, std::string> Override;

    std::vector<std::string> operator()(const std::string& command)
    {
        Commands.push_back(command);
        if (auto it = Override.find(Commands.size()); it != Override.end()) {
            if (it->second.empty()) return {};
            return {it->second};
        }
        if (command == "SL&F?") return {"SL:" + Frequency + " MHz"};
        if (command.rfind("SL&F=", 0) == 0) {
            Frequency = command.substr(5);
            return {"SL:OK"};
        }
        if (command == "SL**>") return {"SL:OK"};
        if (command == "SL@F?" || command == "SL@R?") {
            auto it = RssiAnswers.find(Frequency);
            return {it != RssiAnswers.end() ? it->second : "SL:-85 dBm"};
        }
        return {"SL:ERROR"};
    }
    std::size_t Count(const std::string& command) const
    {
        return static_cast<std::size_t>(std::count(Commands.begin(), Commands.end(), command));
    }
};

class ChannelSelectorModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dialogs().Clear();
        Port.Far = [this](const std::string& text, bool framed) -> std::vector<std::string> {
            if (framed) return SlaveFar ? SlaveFar(text) : std::vector<std::string>{};
            return Modem(text);
        };
        Model.Sleep = [this](unsigned ms) { Sleeps.push_back(ms); };
        Model.Now = [] { return std::string("12.12.2026 16:00:00"); };
        Model.MasterAddress = 0;
        Model.SelectSubBand(6);
    }
    void TearDown() override { Dialogs().Clear(); }

    std::size_t PollSleeps() const { return static_cast<std::size_t>(std::count(Sleeps.begin(), Sleeps.end(), 100u)); }

    FakeModem Modem;
    std::function<std::vector<std::string>(const std::string&)> SlaveFar;
    FakeToolPort Port;
    RecordingHost Host;
    TChannelSelectorModel Model{Host, Port};
    std::vector<unsigned> Sleeps;
};

TEST_F(ChannelSelectorModelTest, SettingTheMasterWithSaveWritesBothCommandsAndLogsEachExchange)
{
    EXPECT_TRUE(Model.SetMasterChannel(869412500, true));
    ASSERT_EQ(Port.Written.size(), 2u);
    EXPECT_EQ(Port.Written[0], "SL&F=869.4125\r\n");
    EXPECT_EQ(Port.Written[1], "SL**>\r\n");
    EXPECT_FALSE(Port.Framed[0]);
    EXPECT_FALSE(Port.Framed[1]);
    EXPECT_EQ(Host.LinesOf(dtSent), (std::vector<std::string>{"(SL&F=869.4125)", "(SL**>)"}));
    EXPECT_EQ(Host.LinesOf(dtReceived), (std::vector<std::string>{"(SL:OK)", "(SL:OK)"}));
    EXPECT_TRUE(Dialogs().Shown().empty());
    // CurrentChannel is only set by reading the channel back.
    EXPECT_EQ(Model.CurrentChannel, 0u);
}

TEST_F(ChannelSelectorModelTest, ReadingTheChannelSetsTheCurrentChannel)
{
    Modem.Frequency = "869.4125";
    ASSERT_TRUE(Model.ReadMasterChannel());
    EXPECT_EQ(Model.CurrentChannel, 869412500u);
    EXPECT_EQ(Model.StatusText, "Current Channel 1 (869.4125 MHz)");
    EXPECT_TRUE(Model.ScanControlsEnabled);
}

TEST_F(ChannelSelectorModelTest, NoAnswerPollsExactlyThirtyTimesAndKeepsTheChannel)
{
    Model.CurrentChannel = 869437500;
    Modem.Override[1] = "";
    EXPECT_FALSE(Model.ReadMasterChannel());
    EXPECT_EQ(PollSleeps(), TChannelSelectorModel::ModemPolls);
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{"Check current channel error (No response from modem)!"}));
    EXPECT_EQ(Model.CurrentChannel, 869437500u);
}

TEST_F(ChannelSelectorModelTest, StalePacketsAreDrainedBeforeTheWriteAndOtherTextsSkipped)
{
    // An old answer still waits: it must not pass as the answer.
    Port.Received.push_back("SL:868.0125 MHz");
    Modem.Override[1] = "01006";  // a slave frame arrives first ...
    const std::string answer = Model.SendModemCommand("SL&F?", false);
    EXPECT_EQ(answer, "");        // ... and is no modem answer
    Port.Far = [](const std::string&, bool) { return std::vector<std::string>{"01006", "SL:869.4125 MHz"}; };
    EXPECT_EQ(Model.SendModemCommand("SL&F?", false), "SL:869.4125 MHz");
    const auto rx = Host.LinesOf(dtReceived);
    ASSERT_GE(rx.size(), 3u);
    EXPECT_EQ(rx[0], "(SL:868.0125 MHz)");  // drained, logged
    EXPECT_EQ(rx[1], "(01006)");
}

// ---- answer kinds and parsers ----

struct AnswerCase {
    const char* name;
    const char* text;
    std::uint8_t kind;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ModemAnswerKind : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ModemAnswerKind, IsDecidedByTheFirstWordFound)
{
    EXPECT_EQ(TChannelSelectorModel::GetModemAnswerType(GetParam().text), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ModemAnswerKind,
    ::testing::Values(AnswerCase{"Empty", "", 1}, AnswerCase{"NoPrefix", "OK -85 dBm", 1},
                      AnswerCase{"Error", "SL:ERROR", 2}, AnswerCase{"Ok", "SL:OK", 3},
                      AnswerCase{"OkWithRssi", "SL:OK -85 dBm", 4}, AnswerCase{"Rssi", "SL:-85 dBm", 4},
                      AnswerCase{"Frequency", "SL:869.4125 MHz", 5}, AnswerCase{"NoWord", "SL:READY", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    const char* text;
    bool ok;
    std::uint32_t value;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// A refused answer leaves the value as it was.
void ExpectParsed(bool (*parse)(const std::string&, std::uint32_t&), const ParseCase& c)
{
    std::uint32_t value = 7;
    EXPECT_EQ(parse(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 7u);
}

class RssiAnswerParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RssiAnswerParse, ChecksItsFormBeforeReadingTheNumber)
{
    ExpectParsed(&TChannelSelectorModel::ParseRssiAnswer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RssiAnswerParse,
    ::testing::Values(ParseCase{"Plain", "SL:-85 dBm", true, 85}, ParseCase{"WithCrLf", "SL:-119 dBm\r\n", true, 119},
                      ParseCase{"NoDigits", "SL:- dBm", false, 0}, ParseCase{"Letters", "SL:-8x dBm", false, 0},
                      ParseCase{"NoSign", "SL:85 dBm", false, 0}, ParseCase{"Short", "SL:dBm", false, 0},
                      ParseCase{"TrailingText", "SL:-85 dBm OK", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class FrequencyAnswerParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FrequencyAnswerParse, ChecksItsFormBeforeReadingTheFrequency)
{
    ExpectParsed(&TChannelSelectorModel::ParseFrequencyAnswer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FrequencyAnswerParse,
    ::testing::Values(ParseCase{"Plain", "SL:869.4125 MHz", true, 869412500},
                      ParseCase{"WithCrLf", "SL:868.0125 MHz\r\n", true, 868012500},
                      ParseCase{"Letters", "SL:869.41x5 MHz", false, 0}, ParseCase{"NoDot", "SL:86941250 MHz", false, 0},
                      ParseCase{"Short", "SL:869.41 MHz", false, 0}, ParseCase{"OnlyUnit", "SL: MHz", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelSelectorModelTest, AMalformedFrequencyAnswerIsAnUnexpectedResponse)
{
    Model.CurrentChannel = 869437500;
    Modem.Override[1] = "SL:86x.4125 MHz";
    EXPECT_FALSE(Model.ReadMasterChannel());
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{"Check current channel Error (Unexpected response from modem)! "
                                        "[SL:86x.4125 MHz]"}));
    EXPECT_EQ(Model.CurrentChannel, 869437500u);
}

// ---- scans ----

struct RatingCase {
    const char* name;
    std::uint32_t rssi;
    std::uint8_t rating;
    const char* text;
};
void PrintTo(const RatingCase& c, std::ostream* os) { *os << c.name; }

class ScanRating : public ::testing::TestWithParam<RatingCase> {};

TEST_P(ScanRating, FollowsTheRssiBounds)
{
    EXPECT_EQ(TChannelSelectorModel::RateRssi(GetParam().rssi), GetParam().rating);
    EXPECT_EQ(TChannelSelectorModel::RssiText(GetParam().rssi), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bounds, ScanRating,
                         ::testing::Values(RatingCase{"None", 0, 0, "????"}, RatingCase{"Strong80", 80, 1, "-80 dBm"},
                                           RatingCase{"Busy81", 81, 2, "-81 dBm"},
                                           RatingCase{"Busy100", 100, 2, "-100 dBm"},
                                           RatingCase{"Quiet101", 101, 3, "-101 dBm"},
                                           RatingCase{"Quiet119", 119, 3, "-119 dBm"},
                                           RatingCase{"Floor120", 120, 3, "<-120 dBm"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelSelectorModelTest, SubBandSixHoldsItsTenChannelsInOrder)
{
    ASSERT_EQ(Model.ScanItemList->GetCount(), 74u);
    ASSERT_EQ(Model.ShownScanItemList->GetCount(), 10u);
    EXPECT_EQ(std::uint32_t{Model.ShownScanItemList->GetData(0)->Frequency}, 869412500u);
    EXPECT_STREQ(Model.ShownScanItemList->GetData(2)->Name, "Channel 3 (869.4625 MHz)");
    EXPECT_STREQ(Model.ShownScanItemList->GetData(9)->LastScanTime, "Not scanned");
}

TEST_F(ChannelSelectorModelTest, FastScanOfAllChannelsRatesEachAndPutsTheMasterBack)
{
    Modem.Frequency = "869.4375";
    Modem.RssiAnswers["869.4125"] = "SL:-85 dBm";
    Modem.RssiAnswers["869.4625"] = "SL:-101 dBm";
    Modem.RssiAnswers["869.4875"] = "SL:-60 dBm";
    Model.FastScanAllChannels();
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_EQ(Modem.Count("SL@F?"), 20u);
    EXPECT_EQ(Modem.Frequency, "869.4375");
    EXPECT_EQ(Modem.Count("SL**>"), 0u);  // a scan never saves
    auto* first = Model.ShownScanItemList->GetData(0);
    EXPECT_EQ(std::uint32_t{first->Rssi}, 85u);
    EXPECT_EQ(first->ResultImage, 2);
    EXPECT_STREQ(first->LastScanTime, "12.12.2026 16:00:00");
    EXPECT_EQ(Model.ShownScanItemList->GetData(2)->ResultImage, 3);
    EXPECT_EQ(Model.ShownScanItemList->GetData(3)->ResultImage, 1);
}

TEST_F(ChannelSelectorModelTest, DeepScanWithAMissingSampleFailsOnceAndStopsSampling)
{
    Modem.Frequency = "869.4375";
    // Commands: SL&F?, SL&F=, then the samples; the seventh sample is lost.
    Modem.Override[2 + 7] = "";
    TScanItem& item = *Model.ShownScanItemList->GetData(0);
    item.Rssi = 99;
    item.ResultImage = 2;
    Model.DeepScanChannel(item);
    EXPECT_EQ(Dialogs().Texts("error"), (std::vector<std::string>{"Channel Scan Error (No response from modem)!"}));
    EXPECT_EQ(Modem.Count("SL@F?"), 7u);
    EXPECT_EQ(std::uint32_t{item.Rssi}, 0u);
    EXPECT_EQ(item.ResultImage, 0);
    EXPECT_STREQ(item.LastScanTime, "12.12.2026 16:00:00");
    EXPECT_EQ(Modem.Frequency, "869.4375");  // switched back all the same
}

TEST_F(ChannelSelectorModelTest, TwoSamplesAverageDownward)
{
    Modem.Frequency = "869.4125";
    Modem.Override[3] = "SL:-85 dBm";
    Modem.Override[4] = "SL:-90 dBm";
    TScanItem& item = *Model.ShownScanItemList->GetData(0);
    Model.FastScanChannel(item);
    EXPECT_EQ(std::uint32_t{item.Rssi}, 87u);
    EXPECT_EQ(item.ResultImage, 2);
}

TEST_F(ChannelSelectorModelTest, AMasterThatCannotSwitchEndsTheScanOfAllAndReturns)
{
    Modem.Frequency = "869.4125";
    // SL&F?, then per channel SL&F= + 2 samples: the third channel's switch is refused.
    Modem.Override[1 + 3 + 3 + 1] = "SL:ERROR";
    Model.FastScanAllChannels();
    const auto errors = Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Change Master Channel Error (Unexpected response from modem)! [SL:ERROR]");
    EXPECT_EQ(errors[1], "Fast scan aborted!");
    EXPECT_EQ(Modem.Count("SL@F?"), 4u);
    EXPECT_EQ(Modem.Commands.back(), "SL&F=869.4125");
}

struct ScanAllCase {
    const char* name;
    void (TChannelSelectorModel::*scan)();
    std::size_t samples;  // RSSI samples taken per channel
};
void PrintTo(const ScanAllCase& c, std::ostream* os) { *os << c.name; }

class ScanOfAll : public ChannelSelectorModelTest, public ::testing::WithParamInterface<ScanAllCase> {};

TEST_P(ScanOfAll, NeedsTheOpenPortAndStopsAtTheFirstRefusedSwitch)
{
    const std::string kind = GetParam().name;
    const int listChanges = Host.ListChanges;
    Port.Open = false;
    (Model.*GetParam().scan)();
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{kind + " scan aborted (Port 1 must be connected)!"}));
    EXPECT_TRUE(Modem.Commands.empty());
    EXPECT_EQ(Host.ListChanges, listChanges);

    Dialogs().Clear();
    Port.Open = true;
    Modem.Frequency = "869.4125";
    // SL&F?, then the first channel's switch and samples: the second channel's switch is refused.
    Modem.Override[1 + 1 + GetParam().samples + 1] = "SL:ERROR";
    (Model.*GetParam().scan)();
    const auto errors = Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], kind + " scan aborted!");
    EXPECT_EQ(Modem.Count("SL@F?"), GetParam().samples);
    EXPECT_EQ(Modem.Commands.back(), "SL&F=869.4125");
    EXPECT_EQ(Host.ListChanges, listChanges + 2);  // the measured channel, then the list
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScanOfAll,
                         ::testing::Values(ScanAllCase{"Fast", &TChannelSelectorModel::FastScanAllChannels, 2},
                                           ScanAllCase{"Deep", &TChannelSelectorModel::DeepScanAllChannels, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- slave frames ----

TEST_F(ChannelSelectorModelTest, SlaveFramesAreBuiltExactly)
{
    std::vector<std::string> frames;
    SlaveFar = [&](const std::string& frame) -> std::vector<std::string> {
        frames.push_back(frame);
        if (frame.find("SLC") != std::string::npos) return {"01006", "0100FFF00SLR02OK868F"};
        return {"01006"};
    };
    Host.SlaveWindows = {TChannelSlave{&frames, "Pump", 1, "FFF"}};
    TFindItem item;
    item.Slave = &frames;
    Model.CurrentChannel = 869412500;
    Model.PingSlaveOnChannel(869412500, item);
    EXPECT_TRUE(Model.ChangeSlaveChannel(Host.SlaveWindows[0], 869412500, true));
    EXPECT_TRUE(Model.SaveSlaveChannel(Host.SlaveWindows[0]));
    EXPECT_EQ(frames, (std::vector<std::string>{"010003PNG1027", "0100FFF06CHC601CF89", "0100FFF0CSLC05SL**>00DF55"}));
    EXPECT_EQ(item.Found, 1);
    EXPECT_EQ(std::uint32_t{item.Frequency}, 869412500u);
    const auto tx = Host.LinesOf(dtSent);
    EXPECT_NE(std::find(tx.begin(), tx.end(), "PNG (010003PNG1027)"), tx.end());
}

TEST_F(ChannelSelectorModelTest, AFrameOfAnotherSlaveIsSkippedWithinTheSameWait)
{
    SlaveFar = [](const std::string&) { return std::vector<std::string>{"02006", "01006"}; };
    TChannelSlave slave{nullptr, "Pump", 1, "FFF"};
    EXPECT_TRUE(Model.ChangeSlaveChannel(slave, 869437500, true));
    SlaveFar = [](const std::string&) { return std::vector<std::string>{"02006"}; };
    Sleeps.clear();
    EXPECT_FALSE(Model.ChangeSlaveChannel(slave, 869437500, true));
    EXPECT_EQ(PollSleeps(), 20u + 1u);  // 20 polls, then the pause before returning
    EXPECT_EQ(Dialogs().Texts("error"), (std::vector<std::string>{"No response from slave 'Pump'!"}));
}

TEST_F(ChannelSelectorModelTest, ASaveIsConfirmedOnlyByAnOkResponse)
{
    TChannelSlave slave{nullptr, "Pump", 1, "FFF"};
    SlaveFar = [](const std::string&) { return std::vector<std::string>{"01006", "0100FFF00SLR02OK868F"}; };
    EXPECT_TRUE(Model.SaveSlaveChannel(slave));
    SlaveFar = [](const std::string&) { return std::vector<std::string>{"01006"}; };
    EXPECT_FALSE(Model.SaveSlaveChannel(slave));
    SlaveFar = [](const std::string&) { return std::vector<std::string>{"0100F"}; };
    EXPECT_FALSE(Model.SaveSlaveChannel(slave));
}

TEST_F(ChannelSelectorModelTest, CheckingAClosedPortOffersToOpenItFirst)
{
    Port.Open = false;
    Port.OpenOnDialog = false;
    Model.CheckChannelButtonClick();
    EXPECT_EQ(Dialogs().Texts("error"), (std::vector<std::string>{"Channel Check Aborted (Port 1 must be connected)!"}));
    EXPECT_TRUE(Port.Written.empty());
    EXPECT_EQ(Port.EventsOnCount, 1);  // the connection hears of an opening ...
    EXPECT_EQ(Port.EventsOffCount, 1);  // ... and gives the port back after it
    Dialogs().Clear();
    Port.OpenOnDialog = true;
    Model.CheckChannelButtonClick();
    EXPECT_TRUE(Dialogs().Shown().empty());
    EXPECT_EQ(Host.Delays, (std::vector<unsigned>{2000}));
    EXPECT_EQ(Model.CurrentChannel, 869412500u);
    EXPECT_EQ(Modem.Commands, (std::vector<std::string>{"SL&F?", "SL&F?"}));
}

TEST_F(ChannelSelectorModelTest, ThePingListPadsEachCaptionAndMarksFailures)
{
    const std::string longCaption(31, 'L');
    int windows[3];
    Host.SlaveWindows = {TChannelSlave{&windows[0], "Pump", 1, "FFF"}, TChannelSlave{&windows[1], "Valve", 2, "FFF"},
                         TChannelSlave{&windows[2], longCaption, 3, "FFF"}};
    SlaveFar = [](const std::string& frame) -> std::vector<std::string> {
        const std::string address = frame.substr(0, 2);
        return {address + "00" + (address == "02" ? "F" : "6")};
    };
    Modem.RssiAnswers["869.4125"] = "SL:-85 dBm";
    EXPECT_FALSE(Model.PingAllSlaves(true));
    EXPECT_EQ(Dialogs().Texts("information"),
              (std::vector<std::string>{"Pump:" + std::string(27, ' ') + "<OK><-85 dBm>\r\n" + "Valve:" +
                                        std::string(26, ' ') + "<FAILED>    \r\n" + longCaption + ":<OK><-85 dBm>"}));
    EXPECT_EQ(Modem.Count("SL@R?"), 2u);
}

TEST_F(ChannelSelectorModelTest, FindSlavesNeedsTheOpenPortAndStopsWhenTheMasterCannotSwitch)
{
    int windows[2];
    Host.SlaveWindows = {TChannelSlave{&windows[0], "Pump", 1, "FFF"}, TChannelSlave{&windows[1], "Valve", 2, "FFF"}};
    std::vector<std::string> frames;
    SlaveFar = [&](const std::string& frame) {
        frames.push_back(frame);
        return std::vector<std::string>{};
    };

    // A closed port that the setup dialog does not open: one message, no
    // question before it, no traffic.
    Port.Open = false;
    Model.FindSlavesButtonClick();
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Slave find aborted (ComPort1 must be connected)!"});
    EXPECT_TRUE(Dialogs().Texts("question").empty());
    EXPECT_TRUE(Port.Written.empty());
    EXPECT_EQ(Model.Progress.Text, "Slave find finished...");

    // The master modem refuses the first switch: its message and the ping's, then nothing more.
    Dialogs().Clear();
    Port.OpenOnDialog = true;
    Modem.Override[1] = "SL:ERROR";
    Dialogs().QueueAnswer(false);
    Model.FindSlavesButtonClick();
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{"Change Master Channel Error (Unexpected response from modem)! [SL:ERROR]",
                                        "Cannot ping slave (Change master freq failed)!"}));
    EXPECT_TRUE(Dialogs().Texts("information").empty());
    EXPECT_EQ(Modem.Commands.size(), 1u);
    EXPECT_TRUE(frames.empty());

    // A master that switches: every slave is pinged on every channel, and the result is listed.
    Dialogs().Clear();
    Modem.Override.clear();
    Modem.Commands.clear();
    Dialogs().QueueAnswer(false);
    Model.FindSlavesButtonClick();
    EXPECT_EQ(frames.size(), 2 * Model.ShownScanItemList->GetCount());
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Some slaves remain unfound!"});
    EXPECT_EQ(Dialogs().Texts("information").size(), 1u);
}

TEST_F(ChannelSelectorModelTest, ThePausesRunOnTheProgramClock)
{
    // The selector's own sleeper: an unanswered command waits its 30 polls of
    // 100 ms on the program's clock, here a driven one, and no real time.
    platform::DrivenClock clock;
    platform::ScopedClock scoped(clock);
    Model.Sleep = ToolSleep;
    Modem.Override[1] = "";
    const auto start = clock.Now();
    const auto wall = std::chrono::steady_clock::now();
    EXPECT_FALSE(Model.ReadMasterChannel());
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(100) * TChannelSelectorModel::ModemPolls);
    // A sleeper that also waited for real would have taken all of that time.
    EXPECT_LT(std::chrono::steady_clock::now() - wall, std::chrono::milliseconds(100) * TChannelSelectorModel::ModemPolls);
}

// ---- the slaves behind Port 1's modem ----

// Slave windows on Port 1, on Port 2 and a mirror; only Port 1's slave
// answers over the modem (on channel 2 of sub band 6). Find, move and ping
// must leave the others alone: they cannot answer through this modem.
class ModemSlavesTest : public ChannelSelectorModelTest {
protected:
    void SetUp() override
    {
        ChannelSelectorModelTest::SetUp();
        Host.SlaveWindows = {TChannelSlave{&windows[0], "Pump", 1, "FFF", "ComPort1", false},
                             TChannelSlave{&windows[1], "Tank", 2, "FFF", "ComPort2", false},
                             TChannelSlave{&windows[2], "Far pump", 3, "FFF", "ComPort1", true}};
        SlaveFar = [this](const std::string& frame) -> std::vector<std::string> {
            Frames.push_back(frame);
            if (frame.compare(0, 2, "01") != 0 || Modem.Frequency != SlaveChannel) return {};
            if (frame.find("CHC") != std::string::npos || frame.find("SLC") == std::string::npos) {
                if (frame.find("CHC") != std::string::npos) SlaveChannel = "869.4125";
                return {"01006"};
            }
            return {"01006", "0100FFF00SLR02OK868F"};
        };
        Modem.Frequency = "869.4125";
        Model.CurrentChannel = 869412500;
    }
    std::size_t FramesTo(const char* address) const
    {
        return static_cast<std::size_t>(std::count_if(Frames.begin(), Frames.end(), [&](const std::string& frame) {
            return frame.compare(0, 2, address) == 0;
        }));
    }
    int windows[3];
    std::string SlaveChannel = "869.4375";
    std::vector<std::string> Frames;
};

TEST_F(ModemSlavesTest, FindAndMoveTakeOnlyPortOnesSlaves)
{
    EXPECT_EQ(Model.SlaveScopeText(), "Slaves of Port 1: 1 of 3 slave windows");
    Dialogs().QueueAnswer(true);   // move all slaves to the current channel
    Dialogs().QueueAnswer(false);  // no ping afterwards
    Model.FindSlavesButtonClick();
    EXPECT_TRUE(Dialogs().Texts("error").empty()) << Dialogs().Texts("error").front();
    EXPECT_EQ(Dialogs().Texts("information"),
              (std::vector<std::string>{"All slaves successfully moved to current channel!"}));
    EXPECT_EQ(SlaveChannel, "869.4125");
    EXPECT_EQ(FramesTo("02"), 0u);
    EXPECT_EQ(FramesTo("03"), 0u);
    EXPECT_EQ(Modem.Frequency, "869.4125");

    // The ping of every slave (also the start-up check's) asks Port 1's alone.
    Dialogs().Clear();
    Frames.clear();
    EXPECT_TRUE(Model.PingAllSlaves(true));
    EXPECT_EQ(Frames.size(), 1u);
    EXPECT_EQ(Dialogs().Texts("information"),
              (std::vector<std::string>{"Pump:" + std::string(27, ' ') + "<OK><-85 dBm>"}));
}

TEST_F(ModemSlavesTest, WithoutSlavesOnPortOneNothingIsSent)
{
    Host.SlaveWindows.erase(Host.SlaveWindows.begin());
    EXPECT_EQ(Model.SlaveScopeText(), "Slaves of Port 1: 0 of 2 slave windows");
    Model.FindSlavesButtonClick();
    Model.CheckAllSlaves();
    EXPECT_EQ(Dialogs().Texts("error"), (std::vector<std::string>{"No slaves created!", "No slaves to ping!"}));
    EXPECT_TRUE(Frames.empty());
}

// ---- the list's sub band and the scan's end ----

TEST_F(ChannelSelectorModelTest, TheListOpensOnTheSubBandOfTheKnownChannel)
{
    struct Case {
        std::uint32_t channel;
        std::uint32_t subBand;
        std::uint32_t rows;
    };
    for (const Case& c : {Case{0, 6, 10}, Case{868012500, 1, 24}, Case{869412500, 6, 10}, Case{RadioBandTable[6].Frequency[1], 7, 2}}) {
        Model.CurrentChannel = c.channel;
        Model.SelectSubBand(3);
        Model.Show();
        EXPECT_EQ(Model.ShownSubBand, c.subBand) << c.channel;
        EXPECT_EQ(Model.ShownScanItemList->GetCount(), c.rows) << c.channel;
        if (c.channel != 0) {
            EXPECT_NE(Model.FindShownItem(c.channel), nullptr) << c.channel;
        }
        Model.StartupCheckPending = false;
        Model.Close();
    }
}

TEST_F(ChannelSelectorModelTest, TheScanSaysItFinishedOnlyWhenItHas)
{
    // The texts of the progress bar as the scan runs, with the modem
    // commands sent by then.
    std::vector<std::pair<std::string, std::size_t>> texts;
    Host.OnProgress = [&] {
        if (texts.empty() || texts.back().first != Model.Progress.Text)
            texts.emplace_back(Model.Progress.Text, Modem.Commands.size());
    };
    Modem.Frequency = "869.4375";
    Model.FastScanAllChannels();
    ASSERT_FALSE(texts.empty());
    const auto finished = std::find_if(texts.begin(), texts.end(),
                                       [](const auto& t) { return t.first == "Channel Scan finished..."; });
    ASSERT_NE(finished, texts.end());
    // Shown once, after the last sample and the master's return.
    EXPECT_EQ(finished->second, Modem.Commands.size());
    EXPECT_EQ(Modem.Commands.back(), "SL&F=869.4375");
    EXPECT_EQ(finished + 1, texts.end());

    // One channel's scan ends the same way.
    texts.clear();
    Model.FastScanChannel(*Model.ShownScanItemList->GetData(4));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().first, "Channel Scan finished...");
    EXPECT_EQ(texts.back().second, Modem.Commands.size());
}

// ---- start-up check ----

TEST_F(ChannelSelectorModelTest, TheStartUpCheckRunsOncePerShow)
{
    Dialogs().QueueAnswer(false);  // "check it now?"
    Model.Show();
    Model.Paint();
    Model.Paint();  // the message's own repaint must not ask again
    EXPECT_EQ(Dialogs().Texts("question").size(), 1u);
    EXPECT_EQ(Port.EventsOffCount, 1);
    Model.Close();
    EXPECT_EQ(Port.EventsOnCount, 1);
    Dialogs().QueueAnswer(false);
    Model.Show();
    Model.Paint();
    EXPECT_EQ(Dialogs().Texts("question").size(), 2u);
    Model.Close();
}

struct AutoMoveCase {
    const char* name;
    const char* start;  // the master's channel before the check
    const char* quiet;  // the one quiet channel of the start's sub band
    std::uint32_t subBand;
    const char* success;
};
void PrintTo(const AutoMoveCase& c, std::ostream* os) { *os << c.name; }

class StartupAutoMove : public ChannelSelectorModelTest, public ::testing::WithParamInterface<AutoMoveCase> {};

TEST_P(StartupAutoMove, MovesToTheFirstQuietChannelAndSavesTheMasterThere)
{
    // Every channel busy but one; no slaves. The check turns the list to
    // the sub band of the channel the modem reports and chooses there.
    const AutoMoveCase& c = GetParam();
    Modem.Frequency = c.start;
    Modem.RssiAnswers[c.quiet] = "SL:-110 dBm";
    for (bool yes : {true, true, true, true}) Dialogs().QueueAnswer(yes);
    Model.Show();
    EXPECT_EQ(Model.ShownSubBand, 6u);  // the channel is not known yet
    Model.Paint();
    EXPECT_EQ(Model.ShownSubBand, c.subBand);
    EXPECT_EQ(Modem.Frequency, c.quiet);
    const auto last = std::find(Modem.Commands.rbegin(), Modem.Commands.rend(), std::string("SL&F=") + c.quiet);
    ASSERT_NE(last, Modem.Commands.rend());
    ASSERT_NE(last, Modem.Commands.rbegin());
    EXPECT_EQ(*(last - 1), "SL**>");
    EXPECT_EQ(Model.CurrentChannel, GetFrequencyFromText(c.quiet));
    EXPECT_EQ(Dialogs().Texts("information"), (std::vector<std::string>{c.success}));
    // Every scanned channel was of that sub band.
    for (const std::string& command : Modem.Commands)
        if (command.rfind("SL&F=", 0) == 0) {
            EXPECT_EQ(GetBandOfFrequency(GetFrequencyFromText(command.substr(5))), c.subBand) << command;
        }
    EXPECT_EQ(Host.Closed, 0);
    Model.Close();
}

INSTANTIATE_TEST_SUITE_P(Start, StartupAutoMove,
                         ::testing::Values(AutoMoveCase{"OnABusyChannelOfSubBandSix", "869.4125", "869.4625", 6,
                                                        "Successfully changed to channel 3 (869.4625 MHz)"},
                                           AutoMoveCase{"OnSubBandOne", "868.0125", "868.0625", 1,
                                                        "Successfully changed to channel 3 (868.0625 MHz)"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
