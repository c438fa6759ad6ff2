// The simulated slave and modem, through a real serial port: its CRC, its
// answers per device type, and each scripted fault; a line that stays alive
// through floods, partial frames and buffer clears, and one that hangs up.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <sys/resource.h>

#include <atomic>
#include <random>
#include <thread>

#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

class CommPortSimSlaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = std::make_unique<TCommPort>();
        port->vSetDevicePath(line.DevicePath());
        port->vSetPacketMode(true);
        port->Open();
        ASSERT_TRUE(port->bGetConnected());
    }
    // Writes a frame (its CRC appended) and collects the answers that come
    // within the wait.
    std::vector<std::string> Exchange(const std::string& frame, unsigned expected,
                                      std::chrono::milliseconds wait = testsupport::kEventDeadline)
    {
        port->WriteString(sim::WithCrc(frame));
        WaitFor([&] { return port->u32GetPacketCount() >= expected; }, wait);
        std::vector<std::string> answers;
        while (port->u32GetPacketCount() > 0) answers.push_back(port->GetPacket(0));
        return answers;
    }

    sim::SimSlave line;
    std::unique_ptr<TCommPort> port;
};

TEST(SimSlaveCrcTest, FrameCrcOfTheProtocolExamples)
{
    EXPECT_EQ(sim::FrameCrc("010003GET"), "DF05");
    EXPECT_EQ(sim::FrameCrc("0100FFF0ASET1000000"), "0F75");
    EXPECT_EQ(sim::FrameCrc("123456789"), "906E");
}

TEST_F(CommPortSimSlaveTest, AnswersPerDeviceType)
{
    line.AddSlave(1, 1);
    line.AddSlave(2, 4, "1FF");
    line.AddSlave(3, 5);
    line.SetInputData(1, 0, "5294CE4");
    line.SetInputData(2, 0, "5F0000000A00000014");
    line.SetVersion(1, "V2.10");

    EXPECT_EQ(Exchange("010003GET", 2), (std::vector<std::string>{"01006", sim::WithCrc("0100FFF0ASET5294CE4")}));
    EXPECT_EQ(Exchange("0100FFF0ASET1000000", 1), std::vector<std::string>{"01006"});
    EXPECT_EQ(line.OutputData(1, 0), "1000000");
    EXPECT_EQ(Exchange("020003GCD", 2),
              (std::vector<std::string>{"02006", sim::WithCrc("02001FF1CSCD5F0000000A000000140000000")}));
    EXPECT_EQ(Exchange("030003GMD", 2), (std::vector<std::string>{"03006", sim::WithCrc("03000CSMD000000000")}));
    EXPECT_EQ(Exchange("030003RST", 1), std::vector<std::string>{"03006"});
    EXPECT_EQ(line.CounterResets(3), 1);
    EXPECT_EQ(Exchange("010003VER", 2), (std::vector<std::string>{"01006", sim::WithCrc("0100FFF08VRSV2.10")}));
    EXPECT_EQ(Exchange("010003PNG", 1), std::vector<std::string>{"01006"});
    EXPECT_EQ(Exchange("0100FFF06CHC312", 1), std::vector<std::string>{"01006"});
    EXPECT_EQ(line.Channel(1), "312");
    EXPECT_EQ(Exchange("0100FFF0FCFS20123" "1000000", 1), std::vector<std::string>{"01006"});
    EXPECT_EQ(Exchange("010003CFG", 2), (std::vector<std::string>{"01006", sim::WithCrc("0100FFF0FCFS201231000000")}));
    EXPECT_EQ(Exchange("0100FFF0ASLC05SL**>00", 2), (std::vector<std::string>{"01006", sim::WithCrc("0100FFF00SLR02OK")}));
    EXPECT_EQ(Exchange("010003XYZ", 1), std::vector<std::string>{"0100F"});
    // Another address, or a bad CRC: recorded, not answered.
    EXPECT_TRUE(Exchange("090003GET", 1, 300ms).empty());
    port->WriteString("010003GETDF06");
    ASSERT_TRUE(WaitFor([&] { return line.FrameCount() == 14; }));
    const auto frames = line.Frames();
    EXPECT_EQ(frames[0].mnemonic, "GET");
    EXPECT_EQ(frames[1].mnemonic, "SET");
    EXPECT_TRUE(frames[12].crcOk);
    EXPECT_EQ(frames[12].slaveAddress, 9);
    EXPECT_FALSE(frames[13].crcOk);
}

TEST_F(CommPortSimSlaveTest, ModemCommands)
{
    port->vSetPacketSentData(false);
    port->WriteString("SL&F?\r\n");
    ASSERT_TRUE(WaitFor([&] { return port->u32GetPacketCount() == 1; }));
    EXPECT_EQ(port->GetPacket(0), "SL:869.4125 MHz");
    port->WriteString("SL&F=869.5000\r\n");
    port->WriteString("SL@R?\r\n");
    port->WriteString("SL??\r\n");
    ASSERT_TRUE(WaitFor([&] { return port->u32GetPacketCount() == 3; }));
    EXPECT_EQ(port->GetPacket(0), "SL:OK");
    EXPECT_EQ(port->GetPacket(0), "SL:-85 dBm");
    EXPECT_EQ(port->GetPacket(0), "SL:ERROR");
    EXPECT_EQ(line.ModemFrequency(), "869.5000");
    EXPECT_EQ(line.ModemCommands(), (std::vector<std::string>{"SL&F?", "SL&F=869.5000", "SL@R?", "SL??"}));
}

TEST_F(CommPortSimSlaveTest, ScriptedFaults)
{
    line.AddSlave(1, 1);
    // Delays long beside what a busy machine may hold the test's thread, so
    // that "not yet" and "in pieces" are seen as such.
    line.SetLateDelay(1000ms);
    line.SetSplitGap(500ms);
    const std::string data = sim::WithCrc("0100FFF0ASET0000000");

    line.ScriptNext(1, sim::Reply::Silent);
    EXPECT_TRUE(Exchange("010003GET", 1, 300ms).empty());
    line.ScriptNext(1, sim::Reply::Refuse);
    EXPECT_EQ(Exchange("010003GET", 1), std::vector<std::string>{"0100F"});
    line.ScriptNext(1, sim::Reply::BadCrc);
    const auto bad = Exchange("010003GET", 2);
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_EQ(bad[0], "01006");
    EXPECT_NE(bad[1], data);
    EXPECT_NE(sim::FrameCrc(bad[1].substr(0, bad[1].size() - 4)), bad[1].substr(bad[1].size() - 4));
    line.ScriptNext(1, sim::Reply::WrongAddress);
    EXPECT_EQ(Exchange("010003GET", 2), (std::vector<std::string>{"02006", sim::WithCrc("0200FFF0ASET0000000")}));
    line.ScriptNext(1, sim::Reply::Noise);
    EXPECT_EQ(Exchange("010003GET", 2), (std::vector<std::string>{"01006", data}));

    // Late: nothing at first, the answer after the delay.
    line.ScriptNext(1, sim::Reply::Late);
    port->WriteString(sim::WithCrc("010003PNG"));
    EXPECT_FALSE(port->WaitForPacket(100ms));
    EXPECT_TRUE(port->WaitForPacket(testsupport::kEventDeadline));
    EXPECT_EQ(port->GetPacket(0), "01006");

    // Split: the answer comes in pieces over several reader rounds.
    line.ScriptNext(1, sim::Reply::Split);
    port->WriteString(sim::WithCrc("010003PNG"));
    ASSERT_TRUE(WaitFor([&] { return !port->strGetReadBuffer().empty(); }));
    EXPECT_EQ(port->u32GetPacketCount(), 0u);
    ASSERT_TRUE(WaitFor([&] { return port->u32GetPacketCount() == 1; }));
    EXPECT_EQ(port->GetPacket(0), "01006");

    // Overdue: the answer after the overdue delay. Its frames and the
    // wrong-CRC one above are those no request can take in its answer time;
    // the others are not.
    line.SetOverdueDelay(200ms);
    line.ScriptNext(1, sim::Reply::Overdue);
    EXPECT_EQ(Exchange("010003VER", 2), (std::vector<std::string>{"01006", sim::WithCrc("0100FFF08VRSV1.00")}));
    WaitFor([&] { return line.Counts(1).strayFrames >= 3; });
    EXPECT_EQ(line.Counts(1).strayFrames, 3u);

    // Only the resend is answered.
    line.SetBehaviour(1, sim::Reply::OnlyResend);
    EXPECT_TRUE(Exchange("010003GET", 1, 300ms).empty());
    EXPECT_EQ(Exchange("010003GET", 2), (std::vector<std::string>{"01006", data}));
}

TEST_F(CommPortSimSlaveTest, LoopbackInputsFollowOutputs)
{
    line.AddSlave(4, 2, "2FF");
    line.SetLoopback(true);
    EXPECT_EQ(Exchange("04002FF0CSET5294CE481", 1), std::vector<std::string>{"04006"});
    EXPECT_EQ(line.OutputData(4, 1), "81");
    EXPECT_EQ(Exchange("040003GET", 2), (std::vector<std::string>{"04006", sim::WithCrc("04002FF0CSET5294CE481")}));
}

// Process CPU time (user and system) in microseconds.
long CpuMicros()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

// Bytes the reader was woken for may be taken by a buffer clear on another
// thread before the reader reads them; the reader then reads nothing, which
// is no hang-up. Frames arrive every 0.5 to 2 ms while the buffers are
// cleared in a loop: the line stays open and is answered afterwards.
TEST_F(CommPortSimSlaveTest, BufferClearsRacingTheReaderNeverSilenceTheLine)
{
    line.AddSlave(1, 1);
    int closes = 0;
    port->OnAfterClose = [&](TCommPort*) { ++closes; };
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap(500, 2000);
        while (!stop) {
            line.Send("\x02" "01006\x03");
            std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
        }
    });
    std::thread clearer([&] {
        while (!stop) port->ClearPacketBuffers();
    });
    testsupport::ProcessEventsFor(2500ms);
    stop = true;
    feeder.join();
    clearer.join();
    ASSERT_TRUE(line.WaitUntilSent());
    testsupport::ProcessEventsFor(100ms);
    EXPECT_TRUE(port->bGetConnected());
    EXPECT_EQ(closes, 0);
    port->ClearPacketBuffers();
    EXPECT_EQ(Exchange("010003PNG", 1), std::vector<std::string>{"01006"});
    port->OnAfterClose = nullptr;
}

TEST_F(CommPortSimSlaveTest, LineSurvivesFloodsAndBrokenFrames)
{
    line.AddSlave(1, 1);
    // 10 MB of noise, frame bytes included.
    std::string noise(1 << 20, '\0');
    std::mt19937 random(11);
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    line.Stream(noise, 10);
    ASSERT_TRUE(line.WaitUntilSent(60s));
    ASSERT_TRUE(WaitFor([&] { return port->u32GetInputCount() == 0; }, 30s));
    testsupport::ProcessEventsFor(50ms);
    ASSERT_TRUE(port->bGetConnected());
    port->ClearPacketBuffers();
    EXPECT_EQ(Exchange("010003PNG", 1), std::vector<std::string>{"01006"});

    // A start byte without its end: the next frame's start byte restarts.
    line.Send("\x02" "0100FFF0");
    ASSERT_TRUE(WaitFor([&] { return port->strGetReadBuffer() == "0100FFF0"; }));
    EXPECT_EQ(Exchange("010003PNG", 1), std::vector<std::string>{"01006"});
}

// The far end going away closes the port, once, through the close event, and
// the reader does not spin on the dead line.
TEST_F(CommPortSimSlaveTest, HangUpClosesThePortOnce)
{
    line.AddSlave(1, 1);
    int closes = 0;
    port->OnAfterClose = [&](TCommPort*) { ++closes; };
    EXPECT_EQ(Exchange("010003PNG", 1), std::vector<std::string>{"01006"});
    line.HangUp();
    ASSERT_TRUE(WaitFor([&] { return !port->bGetConnected(); }));
    testsupport::ProcessEventsFor(200ms);
    EXPECT_EQ(closes, 1);
    const long before = CpuMicros();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(CpuMicros() - before, 50000L);
    port->OnAfterClose = nullptr;
}

// A hang-up reply opens a new line; the simulator tells whether bytes it
// wrote to the old one were left unread there.
TEST(SimSlaveHangUpTest, TellsWhetherAHangUpLeftWrittenBytesUnread)
{
    sim::SimSlave line;
    line.AddSlave(1, 1);
    const int fd = ::open(line.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    auto write = [fd](const std::string& frame) {
        const std::string bytes = "\x02" + sim::WithCrc(frame) + "\x03";
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    // The acknowledgement read before the hang-up: nothing unread.
    write("010003PNG");
    std::string read;
    ASSERT_TRUE(WaitFor([&] {
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) read.append(buffer, static_cast<std::size_t>(n));
        return read.find('\x03') != std::string::npos;
    }));
    line.ScriptNext(1, sim::Reply::HangUp);
    write("010003PNG");
    ASSERT_TRUE(WaitFor([&] { return line.Reopens() == 1; }));
    EXPECT_EQ(line.HangUpsWithUnreadBytes(), 0);
    ::close(fd);

    // On the new line the acknowledgement stays unread.
    const int next = ::open(line.LinePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(next, 0);
    const std::string ping = "\x02" + sim::WithCrc("010003PNG") + "\x03";
    ASSERT_EQ(::write(next, ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
    ASSERT_TRUE(WaitFor([&] { return line.Counts(1).heard == 3; }));
    ASSERT_TRUE(line.WaitUntilSent());
    line.ScriptNext(1, sim::Reply::HangUp);
    ASSERT_EQ(::write(next, ping.data(), ping.size()), static_cast<ssize_t>(ping.size()));
    ASSERT_TRUE(WaitFor([&] { return line.Reopens() == 2; }));
    EXPECT_EQ(line.HangUpsWithUnreadBytes(), 1);
    ::close(next);
}

// A hang-up marks the port lost. A quiet open says nothing and raises no
// close event while the device is away, tries only the path the port was
// lost on, and opens the device when it is back there; an open clears the
// mark, an operator's close never sets it.
TEST_F(CommPortSimSlaveTest, LostPortOpensQuietlyOnlyWhereItWasLost)
{
    line.AddSlave(1, 1, "FFF");
    line.SetBehaviour(1, sim::Reply::HangUp);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("lostport-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path link = dir / "ttyUSB0";
    std::filesystem::create_symlink(line.DevicePath(), link);
    port->Close();
    EXPECT_FALSE(port->bGetLost());
    port->vSetDevicePath(link.string());
    port->Open();
    ASSERT_TRUE(port->bGetConnected());
    int closes = 0;
    port->OnAfterClose = [&](TCommPort*) { ++closes; };
    testsupport::Dialogs().Clear();
    port->WriteString(sim::WithCrc("010003PNG"));
    ASSERT_TRUE(WaitFor([&] { return !port->bGetConnected(); }));
    EXPECT_TRUE(port->bGetLost());
    EXPECT_EQ(closes, 1);

    // Away: the link dangles; quiet opens fail without a word.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(dir / "gone", link);
    EXPECT_FALSE(port->OpenQuietly());
    EXPECT_FALSE(port->OpenQuietly());
    EXPECT_TRUE(port->bGetLost());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    // Another path than the lost one is not tried.
    port->vSetDevicePath(line.LinePath());
    EXPECT_FALSE(port->OpenQuietly());
    EXPECT_FALSE(port->bGetConnected());

    // Back on the same link: open, no longer lost.
    port->vSetDevicePath(link.string());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(line.LinePath(), link);
    line.SetBehaviour(1, sim::Reply::Normal);
    EXPECT_TRUE(port->OpenQuietly());
    EXPECT_FALSE(port->bGetLost());
    EXPECT_EQ(Exchange("010003PNG", 1), std::vector<std::string>{"01006"});
    port->Close();
    EXPECT_FALSE(port->bGetLost());
    EXPECT_EQ(closes, 2);
    port->OnAfterClose = nullptr;
    std::filesystem::remove_all(dir);
}

}  // namespace
