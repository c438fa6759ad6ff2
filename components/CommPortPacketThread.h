#pragma once
// The receiving half of a serial port: a thread that waits on the device,
// reads what arrives, assembles packets by the port's framing and keeps the
// traffic lines and debug texts of the port.
//
// Sharing: everything that the reader and the port's callers share (packet
// list, pending text, traffic lines, debug texts, assembly flags, device
// handle and connected flag) is guarded by the one lock of the hand-over
// record. The settings the reader reads while it works are atomics, so a
// change takes effect at once. Reading the device and acting on what was read
// is serialised by a second lock (the receive lock), so that clearing the
// buffers from another thread never interleaves with a round in progress.
// Nothing is called back while the port lock is held.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/Commporttools.h"
#include "platform/Clock.h"

// A piece of serial traffic and when it passed (the program's clock).
struct TDebugPiece {
    platform::Clock::TimePoint At;
    std::string Text;
};

// A debug text that keeps about its last 1000 characters as the pieces they
// came in, each with its time, so that traffic taken long after it passed
// is still told by its own time. Not locked: its owner guards it.
class TDebugText {
public:
    // Appends a piece; first cuts the text back to its last 900 characters
    // when it holds more than 1000.
    void Add(const std::string& text, platform::Clock::TimePoint at);
    // The text and its pieces, oldest first; both empty the text.
    std::string TakeText();
    std::vector<TDebugPiece> TakePieces();
    void Clear();
    std::size_t Size() const { return size_; }

private:
    void CutTo(std::size_t size);
    std::deque<TDebugPiece> pieces_;
    std::size_t size_ = 0;
};

// What the reader shares with its TCommPort. The port owns it; it outlives
// the reader thread.
struct TPacketHandOver {
    // The port lock: guards every non-atomic field here and the texts and
    // flags of the reader.
    mutable std::mutex Lock;
    // Signalled when the last device user leaves and when packets arrive.
    mutable std::condition_variable Signal;

    // Device: the handle and the connected flag are published together once
    // the port is fully set up, and withdrawn together on close.
    int Handle = -1;
    bool Connected = false;
    bool HungUp = false;     // the device reported a hang-up since the open
    std::uint64_t OpenCount = 0;  // opens so far: tells one open of the port from the next
    int DeviceUsers = 0;     // reads and writes in progress on Handle

    // Finished packets, oldest first.
    std::deque<std::string> Packets;

    // Settings the reader reads at the moment it needs them.
    std::atomic<TdPacketModeType> PacketModeType{pmtNORMAL};
    std::atomic<std::uint16_t> MaxPacketLen{100};
    std::atomic<unsigned char> PacketStartChar{0x02};
    std::atomic<unsigned char> PacketEndChar{0x03};
    std::atomic<bool> PacketMode{false};
    std::atomic<bool> EventsEnabled{true};
};

// A use of the device handle: taken while the port is connected, it keeps a
// close from closing the handle until the use ends.
class TDeviceUse {
public:
    // Takes a use when the port is connected (and, with forReading, not hung
    // up); Handle() is -1 otherwise.
    TDeviceUse(TPacketHandOver& handOver, bool forReading = false);
    ~TDeviceUse();
    TDeviceUse(const TDeviceUse&) = delete;
    TDeviceUse& operator=(const TDeviceUse&) = delete;
    int Handle() const { return handle_; }

private:
    TPacketHandOver& handOver_;
    int handle_ = -1;
};

class TPacketThread {
public:
    // Limits that keep noise on a line from exhausting memory.
    static constexpr std::size_t kMaxPendingText = 4096;      // delimiter modes
    static constexpr std::size_t kMaxRawText = 65536;         // packet mode off
    static constexpr std::size_t kMaxPackets = 1000;          // oldest dropped
    static constexpr std::size_t kMaxTrafficLines = 100;
    static constexpr int kRoundMilliseconds = 100;            // round without a wake-up descriptor

    // packetsArrived(n) is called on the reader thread, outside the port lock,
    // after a round finished n packets; dataArrived() after raw data was read
    // with packet mode off; hungUp(openCount) once when the line of that open
    // hung up (the device reported a hang-up or an error, or a read failed),
    // after which the reader stops watching the device. Starts the thread.
    TPacketThread(TPacketHandOver* handOver, std::function<void(unsigned)> packetsArrived,
                  std::function<void()> dataArrived, std::function<void(std::uint64_t)> hungUp = {});
    // Tells the thread to end and joins it.
    ~TPacketThread();
    TPacketThread(const TPacketThread&) = delete;
    TPacketThread& operator=(const TPacketThread&) = delete;

    // Wakes the reader out of its wait (after an open, before a close).
    void Wake();

    // Bytes waiting in the driver's input queue, 0 when closed or on failure.
    unsigned u32GetWaitingCount();
    // Reads up to n waiting bytes (0: all); they reach the debug read text.
    std::string strReadData(unsigned n);
    std::string strReadString() { return strReadData(0); }

    unsigned u32GetPacketCount() const;
    // Removes and returns the packet at index, or "0" when there is none.
    std::string strGetPacket(unsigned index);
    // Reads and drops the waiting bytes (they reach the debug read text),
    // empties the pending text and the packet list, clears the assembly
    // flags. The device is read only when bytes can be waiting (inputSeen_).
    void vClearPacketBuffers();

    std::string strGetDebugReadBuffer();
    std::string strGetDebugWriteBuffer();
    // The same texts as pieces with their times.
    std::vector<TDebugPiece> TakeDebugReadPieces();
    std::vector<TDebugPiece> TakeDebugWritePieces();
    void vClearDebugBuffers();
    // Appends a written text to the debug write text (cut to its last 900
    // characters first when it holds more than 1000).
    void vAddDebugWriteText(const std::string& text);
    // Adds a traffic line, dropping the oldest beyond 100 lines.
    void vAddTrafficLine(const std::string& line);
    // A copy of the traffic lines, oldest first.
    std::vector<std::string> GetCommunicationBuffer() const;
    // A copy of the pending packet text.
    std::string strGetPendingText() const;

private:
    // The fuzzing harness drives the packet assembly without a device.
    friend struct TPacketThreadProbe;

    struct RoundResult {
        unsigned finished = 0;  // packets finished
        bool raw = false;       // raw data read (packet mode off)
        bool hungUp = false;    // the line hung up in this round
        std::uint64_t openCount = 0;
    };
    void Execute();
    // Reads what waits and assembles it; lineTrouble: the wait reported a
    // hang-up or an error.
    RoundResult Round(int handle, bool lineTrouble);
    // Reads every waiting byte without blocking. A read of 0 bytes means
    // nothing is waiting (the port is raw with VMIN and VTIME 0), not an end
    // of file; failed is set when a read fails (EIO and the like).
    static std::string ReadAvailable(int handle, unsigned limit, bool& failed);
    // The following run with the port lock held.
    void AddDebugRead(const std::string& data);
    void AddTrafficLineLocked(const std::string& line);
    void StartPacket(bool lengthFramed);
    void FinishPacket();
    unsigned Assemble(const std::string& data);

    TPacketHandOver* handOver_;
    std::function<void(unsigned)> packetsArrived_;
    std::function<void()> dataArrived_;
    std::function<void(std::uint64_t)> hungUp_;

    // Serialises reading the device and acting on what was read.
    std::mutex receiveLock_;

    // Guarded by handOver_->Lock.
    std::deque<std::string> communicationBuffer_;
    std::string pendingText_;
    std::string rawFrameText_;
    TDebugText debugReadText_;
    TDebugText debugWriteText_;
    std::uint16_t expectedLength_ = 0;
    bool lengthKnown_ = false;
    bool inPacket_ = false;

    // Whether the driver holds input: the device reported input that no
    // read has taken yet. Set by the reader after its wait, cleared by the
    // read that drains the device.
    std::atomic<bool> inputSeen_{false};
    // Reader thread: poll keeps failing (reported once per run of failures).
    bool pollFailing_ = false;
    bool ReaderStoppedWatching() const;

    std::atomic<bool> terminate_{false};
    int wakeFd_ = -1;
    std::thread thread_;
};
