// The serial port and its packet reader over pseudo-terminals: framing of
// received bytes in every mode, writes, the open and close rules, the
// exclusive open, a hang-up, and the reader under load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "components/CommPort.h"
#include "components/CommPortSetupDialog.h"
#include "components/CommPortSetupDialogWin.h"
#include "components/Xmlnode.h"
#include "platform/Application.h"
#include "platform/MainThread.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

TEST(DebugText, KeepsEachPieceWithItsTimeAcrossTheCut)
{
    using namespace std::chrono_literals;
    const platform::Clock::TimePoint t0{};
    TDebugText text;
    text.Add(std::string(600, 'a'), t0);
    text.Add(std::string(500, 'b'), t0 + 1s);
    text.Add("", t0 + 2s);  // nothing: no piece
    text.Add("c", t0 + 3s);  // past 1000: cut back to the last 900 first
    text.Add("d", t0 + 3s);  // the same moment: the same piece
    EXPECT_EQ(text.Size(), 902u);
    const std::vector<TDebugPiece> pieces = text.TakePieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].At, t0);
    EXPECT_EQ(pieces[0].Text, std::string(400, 'a'));
    EXPECT_EQ(pieces[1].At, t0 + 1s);
    EXPECT_EQ(pieces[1].Text, std::string(500, 'b'));
    EXPECT_EQ(pieces[2].At, t0 + 3s);
    EXPECT_EQ(pieces[2].Text, "cd");
    EXPECT_EQ(text.Size(), 0u);
    EXPECT_EQ(text.TakeText(), "");
}


std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

const std::string kNotAvailable = "] doesn't exist on this machine or is already in use by another software!";

// A bare pseudo-terminal pair whose master end the test reads itself, to see
// exactly the bytes a port writes.
struct RawPty {
    int master = -1;
    int slave = -1;
    std::string path;
    RawPty()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[128] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~RawPty()
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Reads until count bytes arrived or the deadline passed.
    std::string Read(std::size_t count, std::chrono::milliseconds timeout = testsupport::kEventDeadline)
    {
        std::string data;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (data.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buffer[512];
                const ssize_t n = read(master, buffer, sizeof(buffer));
                if (n > 0) data.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return data;
    }
};

class CommPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = std::make_unique<TCommPort>();
        port->vSetDevicePath(line.DevicePath());
        port->vSetPacketMode(true);
    }
    void OpenPort()
    {
        port->Open();
        ASSERT_TRUE(port->bGetConnected()) << testsupport::Dialogs().Texts("error").size();
    }
    bool WaitPackets(unsigned count, std::chrono::milliseconds timeout = testsupport::kEventDeadline)
    {
        return WaitFor([&] { return port->u32GetPacketCount() >= count; }, timeout);
    }
    std::vector<std::string> TakeAll()
    {
        std::vector<std::string> packets;
        while (port->u32GetPacketCount() > 0) packets.push_back(port->GetPacket(0));
        return packets;
    }

    sim::SimSlave line;
    std::unique_ptr<TCommPort> port;  // destroyed before the line
};

TEST_F(CommPortTest, DelimiterFramingIsBinaryTransparent)
{
    OpenPort();
    // CR, LF, XON, XOFF and NUL between the delimiters arrive unchanged.
    const std::string payload = Bytes({'A', 0x0D, 0x0A, 0x11, 0x13, 0x00, 0xFF, 0x80, 'Z'});
    line.Send("\x02" + payload + "\x03");
    ASSERT_TRUE(WaitPackets(1));
    EXPECT_EQ(port->GetPacket(0), payload);
    EXPECT_EQ(port->GetDebugReadBuffer(), "\x02" + payload + "\x03");
}

TEST_F(CommPortTest, DelimiterFramingCases)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> packets;
    };
    const std::vector<Case> cases = {
        {"restart drops the unfinished packet", Bytes({0x02, 0x41, 0x02, 0x42, 0x03}), {"B"}},
        {"empty packet", Bytes({0x02, 0x03}), {""}},
        {"bytes outside packets dropped", Bytes({0x03, 0x41, 0x02, 0x43, 0x03, 0x44, 0x45, 0x02, 0x46, 0x03}),
         {"C", "F"}},
    };
    for (TdPacketModeType mode : {pmtNORMAL, pmtLENGTH, pmtEND}) {
        port->vSetPacketModeType(mode);
        OpenPort();
        for (const Case& c : cases) {
            line.Send(c.bytes);
            ASSERT_TRUE(WaitPackets(static_cast<unsigned>(c.packets.size()))) << c.name;
            // The last packet of a case may be followed by nothing: make sure
            // no extra packet is on its way by sending a marker packet.
            line.Send("\x02mark\x03");
            ASSERT_TRUE(WaitPackets(static_cast<unsigned>(c.packets.size() + 1))) << c.name;
            auto packets = TakeAll();
            ASSERT_EQ(packets.back(), "mark");
            packets.pop_back();
            EXPECT_EQ(packets, c.packets) << c.name << " mode " << int(mode);
        }
        port->Close();
    }
}

TEST_F(CommPortTest, PacketFinishedInTheRoundThatBringsTheEndByte)
{
    OpenPort();
    line.Send("\x02" "AB");
    ASSERT_TRUE(WaitFor([&] { return port->strGetReadBuffer() == "AB"; }));
    EXPECT_EQ(port->u32GetPacketCount(), 0u);
    line.Send("C\x03");
    ASSERT_TRUE(WaitPackets(1));
    EXPECT_EQ(port->GetPacket(0), "ABC");
    const auto lines = port->pGetCommunicationBuffer();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "RX: \\02\\41\\42\\43\\03");
}

TEST_F(CommPortTest, LengthFramedPacketVector)
{
    port->vSetPacketModeType(pmtDOVRA_NMS);
    OpenPort();
    line.Send(Bytes({0x55, 0x02, 0x00, 0x03, 0x41, 0x42, 0x43, 0xC1, 0xC2}));
    ASSERT_TRUE(WaitPackets(1));
    EXPECT_EQ(port->GetPacket(0), Bytes({0x41, 0x42, 0x43, 0xC1, 0xC2}));
    const auto lines = port->pGetCommunicationBuffer();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "RX: \\02\\00\\03\\41\\42\\43\\C1\\C2");
}

TEST_F(CommPortTest, LengthFramedEdges)
{
    port->vSetPacketModeType(pmtDOVRA_NMS);
    port->vSetMaxPacketLen(100);
    OpenPort();
    // Announced length 101 > 100: the frame is dropped up to the next start
    // byte. (The dropped payload holds no start byte.)
    line.Send(Bytes({0x02, 0x00, 0x65}) + std::string(101, 'x') + "yz");
    // Length 0: the packet is the two CRC bytes. A start byte inside a
    // payload is payload.
    line.Send(Bytes({0x02, 0x00, 0x00, 0xC1, 0xC2}));
    line.Send(Bytes({0x02, 0x00, 0x02, 0x02, 0x41, 0xC1, 0xC2}));
    ASSERT_TRUE(WaitPackets(2));
    ASSERT_TRUE(line.WaitUntilSent());
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(TakeAll(), (std::vector<std::string>{Bytes({0xC1, 0xC2}), Bytes({0x02, 0x41, 0xC1, 0xC2})}));
}

TEST_F(CommPortTest, ClearPacketBuffersDropsPacketsAndPendingText)
{
    OpenPort();
    line.Send("\x02one\x03\x02two\x03\x02pend");
    ASSERT_TRUE(WaitPackets(2));
    ASSERT_TRUE(WaitFor([&] { return port->strGetReadBuffer() == "pend"; }));
    port->ClearPacketBuffers();
    EXPECT_EQ(port->u32GetPacketCount(), 0u);
    EXPECT_EQ(port->strGetReadBuffer(), "");
    // The reader hunts again: the rest of the dropped packet is no packet.
    line.Send("ing\x03\x02next\x03");
    ASSERT_TRUE(WaitPackets(1));
    EXPECT_EQ(TakeAll(), std::vector<std::string>{"next"});
}

TEST_F(CommPortTest, PacketListAndPendingTextAreBounded)
{
    OpenPort();
    std::string many;
    for (int i = 0; i < 1005; ++i) many += "\x02" + std::to_string(i) + "\x03";
    line.Send(many);
    ASSERT_TRUE(line.WaitUntilSent());
    ASSERT_TRUE(WaitFor([&] { return port->GetDebugReadBuffer().find("1004") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] { return port->u32GetPacketCount() == 1000; }));
    EXPECT_EQ(port->GetPacket(0), "5");  // the five oldest were dropped
    port->ClearPacketBuffers();

    // 5000 bytes without an end byte: dropped at 4096, then hunting.
    line.Send("\x02" + std::string(5000, 'n') + "\x03\x02ok\x03");
    ASSERT_TRUE(WaitPackets(1));
    EXPECT_EQ(TakeAll(), std::vector<std::string>{"ok"});
    EXPECT_LE(port->strGetReadBuffer().size(), TPacketThread::kMaxPendingText);
}

TEST_F(CommPortTest, TrafficLinesAndDebugTextsAreBounded)
{
    OpenPort();
    for (int i = 0; i < 120; ++i) port->WriteString("w");
    const auto lines = port->pGetCommunicationBuffer();
    EXPECT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.back(), "TX: \\02\\77\\03");

    port->vSetPacketMode(false);
    port->GetDebugWriteBuffer();
    // Past 1000 characters the text keeps its newest 900, then the append.
    std::string old;
    for (int i = 0; i < 1001; ++i) old += static_cast<char>('a' + i % 26);
    port->WriteString(old);
    port->WriteString("b");
    const std::string written = port->GetDebugWriteBuffer();
    EXPECT_EQ(written, old.substr(101) + "b");
    EXPECT_EQ(port->GetDebugWriteBuffer(), "");  // reading empties it
}

TEST_F(CommPortTest, GetPacketRules)
{
    OpenPort();
    line.Send("\x02" "a\x03\x02" "b\x03");
    ASSERT_TRUE(WaitPackets(2));
    EXPECT_EQ(port->GetPacket(5), "0");
    EXPECT_EQ(port->u32GetPacketCount(), 2u);
    port->Close();
    // Closed: the count says 0, the packets are still handed out.
    EXPECT_EQ(port->u32GetPacketCount(), 0u);
    EXPECT_EQ(port->GetPacket(0), "a");
    EXPECT_EQ(port->GetPacket(0), "b");
    EXPECT_EQ(port->GetPacket(0), "0");
}

TEST_F(CommPortTest, RawModeCollectsDataAndNotifiesOnMainThread)
{
    port->vSetPacketMode(false);
    int notifications = 0;
    port->OnDataReceived = [&](TCommPort* sender) {
        EXPECT_EQ(sender, port.get());
        EXPECT_TRUE(platform::IsMainThread());
        ++notifications;
    };
    OpenPort();
    line.Send(Bytes({'x', 0x02, 'y', 0x03}));
    ASSERT_TRUE(WaitFor([&] { return notifications > 0; }));
    EXPECT_EQ(port->strGetReadBuffer(), Bytes({'x', 0x02, 'y', 0x03}));
    EXPECT_EQ(port->u32GetPacketCount(), 0u);
}

TEST_F(CommPortTest, PacketNotificationsFollowTheEventsFlag)
{
    std::atomic<int> hookCalls{0};
    int handled = 0;
    port->SetPacketArrivedHook([&] { ++hookCalls; });
    port->OnPacketReceived = [&](TCommPort*) {
        EXPECT_TRUE(platform::IsMainThread());
        ++handled;
    };
    OpenPort();
    line.Send("\x02" "1\x03");
    ASSERT_TRUE(WaitFor([&] { return handled == 1; }));

    port->DisableEvents();
    line.Send("\x02" "2\x03");
    ASSERT_TRUE(WaitPackets(2));
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(handled, 1);  // packet listed, handler not called
    EXPECT_EQ(hookCalls, 2);  // the consumer is woken either way
}

TEST_F(CommPortTest, HookMayCloseThePort)
{
    port->SetPacketArrivedHook([this] { port->Close(); });
    OpenPort();
    line.Send("\x02" "last\x03");
    ASSERT_TRUE(WaitFor([&] { return !port->bGetConnected(); }));
    EXPECT_EQ(port->GetPacket(0), "last");
}

TEST_F(CommPortTest, WaitForPacketWakesTheConsumer)
{
    OpenPort();
    EXPECT_FALSE(port->WaitForPacket(20ms));
    std::thread sender([&] {
        std::this_thread::sleep_for(30ms);
        line.Send("\x02" "go\x03");
    });
    // Woken by the packet (30 ms), not by the end of the wait: a wait of ten
    // minutes would hold the test far beyond CTest's time-out.
    EXPECT_TRUE(port->WaitForPacket(std::chrono::minutes(10)));
    sender.join();
    EXPECT_EQ(port->GetPacket(0), "go");
}

TEST_F(CommPortTest, WritesAreFramedAsConfigured)
{
    RawPty pty;
    port->vSetDevicePath(pty.path);
    std::vector<std::string> beforeSend;
    port->OnBeforeSend = [&](const std::string& s) { beforeSend.push_back(s); };

    // Closed: nothing written, logged or announced.
    port->WriteString("AB");
    EXPECT_TRUE(beforeSend.empty());
    EXPECT_TRUE(port->pGetCommunicationBuffer().empty());

    OpenPort();
    // Delimiters with the CRC text of the payload (0x02 A B crc4 0x03).
    port->vSetUseCRC(true);
    port->WriteString("010003GET");
    EXPECT_EQ(pty.Read(15), "\x02" "010003GETDF05" "\x03");
    port->vSetUseCRC(false);

    // Length framing: start, length high/low, payload, CRC-16/MCRF4XX high
    // byte first; no end byte. CRC-16/MCRF4XX("AB") is computed here
    // independently.
    port->vSetPacketModeType(pmtDOVRA_NMS);
    port->WriteString("AB");
    std::uint16_t crc = 0xFFFF;
    for (unsigned char c : std::string("AB")) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    }
    EXPECT_EQ(pty.Read(7), Bytes({0x02, 0x00, 0x02, 0x41, 0x42, crc >> 8, crc & 0xFF}));

    // Packet mode on, packet sent data off: unframed.
    port->vSetPacketSentData(false);
    port->WriteString("raw");
    EXPECT_EQ(pty.Read(3), "raw");
    ASSERT_EQ(beforeSend.size(), 3u);
    EXPECT_EQ(beforeSend[2], "raw");
    EXPECT_EQ(port->pGetCommunicationBuffer().back(), "TX: \\72\\61\\77");
    EXPECT_EQ(port->GetDebugWriteBuffer(), "\x02" "010003GETDF05" "\x03" + beforeSend[1] + "raw");
}

TEST_F(CommPortTest, OpenAndCloseEvents)
{
    int opened = 0, closed = 0;
    port->OnAfterOpen = [&](TCommPort*) { ++opened; };
    port->OnAfterClose = [&](TCommPort*) { ++closed; };
    OpenPort();
    EXPECT_EQ(opened, 1);
    port->Open();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"ComPort COM1 is already open!"});
    port->Close();
    port->Close();  // closing a closed port does nothing
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(port->bGetConnected());

    // Every failed open tells the owner: a missing device, and a file that
    // is no terminal.
    testsupport::Dialogs().Clear();
    port->vSetDevicePath("/nonexistent/device");
    port->Open();
    port->vSetDevicePath("/dev/null");
    port->Open();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              (std::vector<std::string>{"ComPort [COM1" + kNotAvailable, "GetCommState error on ComPort COM1!"}));
    EXPECT_EQ(closed, 3);
    EXPECT_FALSE(port->bGetConnected());

    // With events off: no event, also not for a failure.
    port->DisableEvents();
    port->vSetDevicePath("/nonexistent/device");
    port->Open();
    EXPECT_EQ(closed, 3);
}

TEST_F(CommPortTest, SecondOpenOfTheSameDeviceFails)
{
    // A device held elsewhere (a lock this program's ports do not know of).
    {
        const int other = ::open(line.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        port->Open();
        EXPECT_FALSE(port->bGetConnected());
        ::close(other);
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"ComPort [COM1" + kNotAvailable});
        testsupport::Dialogs().Clear();
    }

    // Held by another port of this station: the message names that port.
    port->vSetOwnerName("ComPort1");
    OpenPort();
    TCommPort second;
    second.vSetOwnerName("ComPort2");
    second.vSetDevicePath(line.DevicePath());
    second.vSetComPort(cpCOM03);
    int closed = 0;
    second.OnAfterClose = [&](TCommPort*) { ++closed; };
    second.Open();
    EXPECT_FALSE(second.bGetConnected());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"ComPort [COM3] is already in use by this station's ComPort1!"});

    // Once the first port closes, the device is free again, and its own
    // reopen works as well.
    port->Close();
    second.Open();
    EXPECT_TRUE(second.bGetConnected());
    second.Close();
    OpenPort();
}

TEST_F(CommPortTest, HangUpDoesNotSpin)
{
    OpenPort();
    line.Send("\x02" "before\x03");
    ASSERT_TRUE(WaitPackets(1));
    line.HangUp();
    // The port closes itself; then measure the process's CPU time over a
    // quiet half second: a reader that spun on the dead line would use most
    // of it.
    ASSERT_TRUE(WaitFor([&] { return !port->bGetConnected(); }));
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(500ms);
    getrusage(RUSAGE_SELF, &after);
    auto micros = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    EXPECT_LT(micros(after) - micros(before), 100000L);
    // The closed port still gives up what it received; a write does nothing.
    port->WriteString("after");
    EXPECT_EQ(port->GetPacket(0), "before");
}

TEST_F(CommPortTest, SerialPortNumberFollowsThePortsLink)
{
    namespace fs = std::filesystem;
    const fs::path ports = fs::path(platform::ProgramDirectory()) / "ports";
    fs::create_directories(ports);
    const fs::path link16 = ports / "COM16";
    const fs::path link15 = ports / "COM15";
    fs::remove(link16);
    fs::remove(link15);
    sim::SimSlave other;
    fs::create_symlink(line.DevicePath(), link16);
    fs::create_symlink(other.DevicePath(), link15);

    TCommPort linked;
    linked.vSetPacketMode(true);
    linked.vSetComPort(cpCOM14);
    EXPECT_EQ(linked.strGetDevicePath(), "/dev/ttyS13");  // no link in this process's program folder
    linked.vSetComPort(cpCOM16);
    EXPECT_EQ(linked.strGetDevicePath(), link16.string());
    int opened = 0, closed = 0;
    linked.OnAfterOpen = [&](TCommPort*) { ++opened; };
    linked.OnAfterClose = [&](TCommPort*) { ++closed; };
    linked.Open();
    ASSERT_TRUE(linked.bGetConnected());
    line.Send("\x02" "from16\x03");
    ASSERT_TRUE(WaitFor([&] { return linked.u32GetPacketCount() == 1; }));
    EXPECT_EQ(linked.GetPacket(0), "from16");

    // Another port number reopens at once, without telling the owner.
    linked.vSetComPort(cpCOM15);
    EXPECT_TRUE(linked.bGetConnected());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 0);
    other.Send("\x02" "from15\x03");
    ASSERT_TRUE(WaitFor([&] { return linked.u32GetPacketCount() == 1; }));
    EXPECT_EQ(linked.GetPacket(0), "from15");
    linked.Close();
    fs::remove(link16);
    fs::remove(link15);
}

TEST_F(CommPortTest, SettingsReachTheTerminal)
{
    // Flow control decides the RTS control again at every open.
    port->vSetFlowControl(fcHardware);
    port->vSetRTSControl(rtsEnable);
    OpenPort();
    EXPECT_EQ(port->tdGetRTSControl(), rtsHandshake);
    int fd = open(line.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    auto attributes = [&] {
        termios t{};
        tcgetattr(fd, &t);
        return t;
    };
    EXPECT_TRUE(attributes().c_cflag & CRTSCTS);
    port->vSetFlowControl(fcNone);
    port->vSetByteSize(bs7);
    port->vSetParityBits(pbEven);
    port->vSetStopBits(sbTwo);
    // (A pseudo-terminal keeps 8 data bits and no parity whatever it is
    // told; the parity check flag and the stop bits do reach it.)
    termios t = attributes();
    EXPECT_TRUE(t.c_iflag & INPCK);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(port->bGetParity());

    port->vSetFlowControl(fcHardware);
    EXPECT_TRUE(attributes().c_cflag & CRTSCTS);
    EXPECT_EQ(port->tdGetRTSControl(), rtsHandshake);
    port->vSetFlowControl(fcSoftware);
    t = attributes();
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE((t.c_iflag & IXON) && (t.c_iflag & IXOFF));

    port->vSetBaudRate(br115200);
    EXPECT_EQ(cfgetospeed(&(t = attributes())), static_cast<speed_t>(B115200));
    // Rates without a speed constant go through termios2; none is refused.
    for (TdBaudRate rate : {br14400, br56000, br128000, br256000}) {
        port->vSetBaudRate(rate);
        EXPECT_EQ(port->tdGetBaudRate(), rate);
    }
    port->vSetFlowControl(fcNone);  // rebuilds the whole setting, reporting failures
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    close(fd);

    // Rates outside the valid set are ignored.
    port->vSetValidBaudRates({br9600, br19200});
    port->vSetBaudRate(br115200);
    port->vSetBaudRate(brLAST);
    EXPECT_EQ(port->tdGetBaudRate(), br256000);
    port->vSetBaudRate(br19200);
    EXPECT_EQ(port->tdGetBaudRate(), br19200);
}

TEST_F(CommPortTest, SetupDialogItemSets)
{
    port->vSetSetupDialogItems({sdiBAUDRATE});
    EXPECT_EQ(port->GetSetupDialogItems(), TdSetupDialogItemSet{sdiBAUDRATE});
    // A set holding sdiALL adds the six to what is there.
    port->vSetSetupDialogItems({sdiALL});
    const TdSetupDialogItemSet six{sdiCOMPORT, sdiBAUDRATE, sdiBYTESIZE, sdiSTOPBITS, sdiPARITYBITS, sdiFLOWCONTROL};
    EXPECT_EQ(port->GetSetupDialogItems(), six);
    port->DeactivateSetupDialogItem(sdiSTOPBITS);
    EXPECT_FALSE(port->GetSetupDialogItems().Contains(sdiSTOPBITS));
    port->DeactivateSetupDialogItem(sdiALL);
    EXPECT_TRUE(port->GetSetupDialogItems().Empty());
    port->ActivateSetupDialogItem(sdiALL);
    EXPECT_EQ(port->GetSetupDialogItems(), six);
}

TEST_F(CommPortTest, SaveDataRoundTripAndDefaults)
{
    TCommPort source;
    source.vSetComPort(cpCOM05);
    source.vSetBaudRate(br57600);
    source.vSetRTSControl(rtsToggle);
    source.vSetDTRControl(dtrEnable);
    source.vSetByteSize(bs7);
    source.vSetStopBits(sbOnePointFive);
    source.vSetFlowControl(fcSoftware);
    TXMLNode node;
    source.GetSaveData(&node);
    EXPECT_EQ(node.strGetAttributeValue("COM_PORT", ""), "5");
    EXPECT_EQ(node.strGetAttributeValue("BAUDRATE", ""), "57600");
    EXPECT_EQ(node.strGetAttributeValue("STOP_BITS", ""), "1");
    EXPECT_EQ(node.strGetAttributeValue("FLOW_CONTROL", ""), "2");

    TCommPort target;
    target.SetSaveData(&node);
    EXPECT_EQ(target.GetSetup(), source.GetSetup());
    EXPECT_EQ(target.tdGetDTRControl(), dtrEnable);
    // Flow control comes last and sets the RTS control of its own.
    EXPECT_EQ(target.tdGetRTSControl(), rtsDisable);

    TXMLNode empty;
    TCommPort defaults;
    defaults.vSetComPort(cpCOM04);
    defaults.vSetStopBits(sbTwo);
    defaults.SetSaveData(&empty);
    EXPECT_EQ(defaults.GetSetup(), TCommPortSetup{});
}

TEST_F(CommPortTest, OpenSetupDialogAppliesTheRecordOnOk)
{
    TCommPortSetupDialog dialog;
    port->vSetSetupDialog(&dialog);
    port->vSetSetupDialogItems({sdiBAUDRATE});
    port->vSetSetupDialogItems({sdiBAUDRATE, sdiPARITYBITS});
    // Choose 19200 and "Mark" in the modal form, then OK.
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TCommPortSetupDialogForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->PortList->isEnabled());
        form->BaudRateList->setCurrentIndex(form->BaudRateList->findText("19200"));
        form->ParityBitsList->setCurrentIndex(3);
        form->OkButton->click();
    });
    EXPECT_TRUE(port->OpenSetupDialog());
    EXPECT_EQ(port->tdGetBaudRate(), br19200);
    EXPECT_EQ(port->tdGetParityBits(), pbMark);
    EXPECT_EQ(port->tdGetComPort(), cpCOM01);

    // Cancel leaves the port untouched; OpenDialog then leaves it closed.
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TCommPortSetupDialogForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->BaudRateList->setCurrentIndex(0);
        form->CancelButton->click();
    });
    EXPECT_FALSE(port->OpenDialog());
    EXPECT_EQ(port->tdGetBaudRate(), br19200);

    TCommPort unlinked;
    EXPECT_FALSE(unlinked.OpenSetupDialog());
}

// The reader, a consumer thread taking packets and the main thread reading
// the debug texts, all while the simulator streams; then the port goes away
// with its handlers set and notifications still queued.
TEST_F(CommPortTest, StressReaderConsumerAndDebugReaders)
{
    std::atomic<int> handled{0};
    port->OnPacketReceived = [&](TCommPort*) { ++handled; };
    port->SetPacketArrivedHook([] {});
    OpenPort();
    const std::string frame = "\x02" "0100FFF0ASET1000000" "0F75" "\x03";
    constexpr int kFrames = 3000;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::atomic<bool> corrupt{false};
    std::thread consumer([&] {
        while (!done) {
            if (port->WaitForPacket(50ms)) {
                const std::string p = port->GetPacket(0);
                if (p == "0") continue;
                if (p != "0100FFF0ASET10000000F75") corrupt = true;
                ++taken;
            }
        }
    });
    // Bursts of 250 frames: the list holds at most 1000 packets, so the
    // consumer is given the chance to keep up between bursts.
    std::size_t debugBytes = 0;
    bool finished = true;
    for (int burst = 1; burst <= kFrames / 250 && finished; ++burst) {
        line.Stream(frame, 250);
        finished = WaitFor(
            [&] {
                debugBytes += port->GetDebugReadBuffer().size();
                port->GetDebugWriteBuffer();
                port->pGetCommunicationBuffer();
                port->WriteString("ping");
                return taken >= burst * 250;
            });
    }
    done = true;
    consumer.join();
    EXPECT_TRUE(finished) << taken << " sent " << line.BytesSent() << " debug " << debugBytes;
    EXPECT_FALSE(corrupt);
    EXPECT_GT(debugBytes, 0u);
    EXPECT_GT(line.FrameCount(), 0u);  // the pings reached the other end
    // Destroy the port while notifications may still be queued: they are
    // dropped, nothing runs on a freed port.
    port.reset();
    testsupport::ProcessEventsFor(50ms);
    EXPECT_LE(handled.load(), kFrames);
}

}  // namespace
