#pragma once
// The far end of a serial line for tests: a radio modem and one or more
// slave devices behind it, on the other side of a pseudo-terminal pair.
//
// The station opens DevicePath() (or a ports/COMn link to it) like any serial
// port. The simulator runs on its own thread: it reads the station's device
// frames (0x02 text 0x03) and the modem's text commands (text CR LF), and
// answers them the way the devices do. Its frame format and CRC are written
// here from the protocol, independent of the station's code, so that a fault
// in the station's CRC cannot hide behind itself.
//
// Requests answered per device type (1 "Varix 100", 2 "Varix 200",
// 3 "Varix 300", 4 "Nubra 100", 5 "Ombra"):
//   GET -> "6" then SET with the input data;   SET -> "6" (outputs stored)
//   GCD -> "6" then SCD with the input data;   SCD -> "6" (outputs stored)
//   GMD -> "6" then SMD with the input data;   SMD -> "6" (outputs stored)
//   VER -> "6" then VRS with the version;      RST -> "6" (counters cleared)
//   a SET or SCD whose block types name a place where the slave has no
//   unit -> "F" (nothing stored)
//   CFG -> "6" then CFS with the safe mode and safe output states (those
//   the last CFS carried, else the outputs);   CFS -> "6" (both stored), or
//   "F" when its block types name a place where the slave has no unit
//   PNG -> "6";  CHC -> "6" (channel stored);  SLC -> "6" then SLR "OK"
//   anything else -> "F"
// Acknowledgements are the slave address, the master address and "6" (or
// "F"); every other answer begins with the slave address and the master
// address too and ends with its CRC. Modem commands: "SL&F?" -> "SL:<freq>
// MHz", "SL&F=<freq>" and "SL**>" -> "SL:OK", "SL@R?" and "SL@F?" -> "SL:-<n>
// dBm", others -> "SL:ERROR"; each answer is sent as one packet (0x02 ...
// 0x03).
//
// Every frame received is recorded (with its CRC verdict), also those
// addressed to no simulated slave, which are not answered. A frame with a bad
// CRC is not answered either.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// How a slave treats a request.
enum class Reply {
    Normal,        // answers as the device does
    Silent,        // does not hear it: no answer, no effect
    Refuse,        // answers "F" (slave address, master address, "F")
    Late,          // answers normally after LateDelay
    OnlyResend,    // answers only when the same frame came twice in a row
    BadCrc,        // answers with a wrong CRC on every frame that has one
    WrongAddress,  // answers as if it had the next address (valid CRC)
    Noise,         // puts noise bytes before each answer frame
    Split,         // writes each answer frame in three pieces, SplitGap apart
    HangUp,        // does not answer: the line hangs up and a new one opens at
                   // once under another device path (LinePath)
    Overdue,       // answers normally after OverdueDelay (past the station's answer time)
    Twice,         // answers normally and sends the same answer again right after it
    Foreign,       // does not answer: the line carries, instead, the answer that a slave
                   // of the same address gives another master (master address + 1)
    ForeignFirst   // the other master's answer at once, then its own after LateDelay
};

// What a slave did with the requests it heard (valid CRC, its address, its
// channel), one count per request.
struct AnswerCounts {
    std::uint64_t heard = 0;
    std::uint64_t complete = 0;  // every frame of the answer valid (Late, Noise, Split too)
    std::uint64_t overdue = 0;   // complete, but sent after OverdueDelay
    std::uint64_t refused = 0;   // answered "F"
    std::uint64_t corrupt = 0;   // at least one frame sent with a wrong CRC
    std::uint64_t silent = 0;    // not answered (Silent, OnlyResend's first)
    std::uint64_t hungUp = 0;    // not answered: the line hung up instead
    std::uint64_t other = 0;     // WrongAddress answers, and Foreign ones (no answer to us)
    // Frames written to the line that name this slave and no request can
    // take while the master keeps its answer time: every frame of an overdue
    // answer and each frame sent with a wrong CRC. Counted once the frame's
    // last byte is written (a frame dropped at a hang-up is not).
    std::uint64_t strayFrames = 0;
};

struct ReceivedFrame {
    std::string text;        // the bytes between 0x02 and 0x03
    bool crcOk = false;      // the last four characters are the frame's CRC
    int slaveAddress = -1;   // first address pair, -1 when not hex
    int masterAddress = -1;  // second address pair
    std::string mnemonic;    // the request's mnemonic, empty when unknown
};

// The frame CRC of the device protocol (CRC-16/X-25) as four upper-case hex
// digits; the simulator's own implementation.
std::string FrameCrc(const std::string& text);
// text followed by its CRC.
std::string WithCrc(const std::string& text);
// The data length of a device type's block (0 for types outside 1 to 5).
std::size_t BlockLength(int deviceType);

class SimSlave {
public:
    // Opens the pseudo-terminal pair (raw mode) and starts the thread.
    SimSlave();
    // Stops and joins the thread, closes both ends.
    ~SimSlave();
    SimSlave(const SimSlave&) = delete;
    SimSlave& operator=(const SimSlave&) = delete;

    // The station's end of the line (/dev/pts/N) as first opened.
    const std::string& DevicePath() const { return devicePath_; }
    // The station's end of the line now: another one after each HangUp reply.
    std::string LinePath() const;
    // Lines opened after hang-ups so far.
    int Reopens() const;
    // Counts of one slave (zeros for an unknown address); bytes of answers
    // still queued when a line hung up (they never reached the station).
    AnswerCounts Counts(int address) const;
    // Requests of one mnemonic that slave heard (whatever it did with them).
    std::uint64_t HeardOf(int address, const std::string& mnemonic) const;
    std::uint64_t BytesDroppedAtHangUp() const;
    // Hang-ups that left bytes written to the line unread by the station.
    int HangUpsWithUnreadBytes() const;

    // Adds a slave with its radio address and the device type of its base
    // unit; extensions holds the type characters of places 1 to 3 ("F" none,
    // "1" a Varix 200, "2" a Varix 300). Input data start as zeros.
    void AddSlave(int address, int deviceType, const std::string& extensions = "FFF");
    // The behaviour for every request without a scripted one.
    void SetBehaviour(int address, Reply reply);
    // The next count requests to that slave get this behaviour (in order).
    void ScriptNext(int address, Reply reply, int count = 1);
    // The same for the requests of one mnemonic ("SET") only: a scripted
    // behaviour of the mnemonic comes before the others, then the general
    // script, then the mnemonic's behaviour, then the slave's.
    void SetBehaviourFor(int address, const std::string& mnemonic, Reply reply);
    void ScriptNextFor(int address, const std::string& mnemonic, Reply reply, int count = 1);
    // Drops the scripted behaviours not used yet.
    void ClearScript(int address);
    void SetLateDelay(std::chrono::milliseconds delay);
    void SetSplitGap(std::chrono::milliseconds gap);
    void SetOverdueDelay(std::chrono::milliseconds delay);
    // With loopback on, a slave's digital (and analog) inputs follow the
    // outputs each SET writes.
    void SetLoopback(bool on);
    // Varying inputs: each data answer of a Varix 100 or 200 carries the
    // next value of its first analog input, 700 to 3299 and round again
    // (a new value at every poll, for comparing value logs).
    void SetVarying(bool on);

    // Input data of one block (0 base unit, 1 to 3 extensions), as the slave
    // sends it in its data answers.
    void SetInputData(int address, int block, const std::string& data);
    // Output data the last SET/SCD/SMD wrote into a block.
    std::string OutputData(int address, int block) const;
    void SetVersion(int address, const std::string& version);
    // Safe-mode text (5 characters) kept by the last CFS.
    std::string SafeMode(int address) const;
    void SetSafeMode(int address, const std::string& text);
    // Safe output states (of every unit present, in place order) that the
    // next CFG reports; the last CFS sets them too.
    std::string SafeStates(int address) const;
    void SetSafeStates(int address, const std::string& states);
    // The channel text (3 characters) of the last CHC.
    std::string Channel(int address) const;
    // Number of RST requests the slave took.
    int CounterResets(int address) const;

    // The modem's channel (MHz text, "869.4125") and the RSSI it reports.
    // Setting the frequency sets the saved channel too.
    void SetModemFrequency(const std::string& text);
    std::string ModemFrequency() const;
    void SetRssi(int rssi);

    // The simulated radio. The modem keeps a current and a saved channel
    // ("SL**>" saves the current one). "SL@F?" reports the RSSI set for the
    // modem's current channel (else the one of SetRssi); "SL@R?" the one of
    // SetRssi. A slave placed on a channel hears, and answers, only frames
    // sent while the modem is on its channel; a CHC moves it, its SLC
    // "SL**>" saves it. A slave never placed hears every channel. A power
    // cycle puts the modem and every placed slave back on their saved
    // channels.
    std::string ModemSavedFrequency() const;
    void SetChannelRssi(const std::string& frequency, int rssi);
    // The next count modem commands get no answer.
    void SilenceModem(int count);
    void SetSlaveFrequency(int address, const std::string& frequency);
    std::string SlaveFrequency(int address) const;
    std::string SlaveSavedFrequency(int address) const;
    void PowerCycle();

    // Whether received frames are kept for Frames(), FrameCount() and
    // WaitForFrames() (on at the start); a long run turns it off so that the
    // record does not grow without bound. Counts are kept either way.
    void KeepFrames(bool on);
    // Every device frame received (and kept), in order.
    std::vector<ReceivedFrame> Frames() const;
    std::size_t FrameCount() const;
    // Every modem command received (without CR LF), in order.
    std::vector<std::string> ModemCommands() const;
    // Waits until at least count frames were received (the default deadline
    // is wide: a wait that passes ends when the frames are there).
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Writes raw bytes to the station (queued, written by the thread).
    void Send(const std::string& bytes);
    // Writes the bytes times times, as fast as the line takes them.
    void Stream(const std::string& bytes, int times);
    // Waits until everything queued has been written.
    bool WaitUntilSent(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Total bytes written to the station.
    std::uint64_t BytesSent() const;

    // Closes the simulator's ends: the station sees a hang-up.
    void HangUp();

private:
    struct Block {
        int type = 0;
        std::string inputs;
        std::string outputs;
    };
    struct Slave {
        int address = 0;
        std::string extensions = "FFF";
        Block blocks[4];
        Reply behaviour = Reply::Normal;
        std::deque<Reply> script;
        std::map<std::string, Reply> behaviourFor;
        std::map<std::string, std::deque<Reply>> scriptFor;
        std::map<std::string, std::uint64_t> heardOf;  // known mnemonics only
        std::string lastFrame;
        std::string version = "V1.00";
        std::string safeMode = "10000";
        std::string safeStates;  // output states the last CFS carried
        std::string channel;
        std::string radioFrequency;  // empty: hears every channel
        std::string savedFrequency;
        int counterResets = 0;
        AnswerCounts counts;
        std::uint32_t varyStep = 0;
    };
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        int repeat = 1;
        std::size_t offset = 0;  // bytes of the current repeat already written
        int strayOf = -1;        // a stray frame of that slave ends with these bytes
    };

    void Run();
    void OnBytes(const char* data, std::size_t size);
    void OnFrame(const std::string& text);
    void OnModemCommand(const std::string& line);
    std::vector<std::string> Answer(Slave& slave, const std::string& mnemonic, const std::string& body,
                                    const std::string& master, bool apply);
    void QueueFrames(const std::vector<std::string>& frames, Reply reply, const std::string& wrongAddress);
    void WriteDue();
    // Opens a new pseudo-terminal pair in place of the current one (thread
    // only, mutex held).
    void ReopenLine();
    void WakeThread();
    Slave* FindSlave(int address);
    const Slave* FindSlave(int address) const;

    std::string devicePath_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    int wakeFd_ = -1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<int, Slave> slaves_;
    std::vector<ReceivedFrame> frames_;
    std::vector<std::string> modemCommands_;
    std::deque<Outgoing> outgoing_;
    std::chrono::milliseconds lateDelay_{300};
    std::chrono::milliseconds splitGap_{150};
    std::chrono::milliseconds overdueDelay_{2500};
    bool loopback_ = false;
    bool varying_ = false;
    bool keepFrames_ = true;
    std::string modemFrequency_ = "869.4125";
    std::string modemSavedFrequency_ = "869.4125";
    std::map<std::string, int> channelRssi_;
    int modemSilent_ = 0;
    int rssi_ = 85;
    std::uint64_t bytesSent_ = 0;
    bool hungUp_ = false;
    // A HangUp reply asked for a new line; the thread opens it.
    bool reopenPending_ = false;
    int reopens_ = 0;
    std::string linePath_;
    std::uint64_t bytesDroppedAtHangUp_ = 0;
    int hangUpsWithUnreadBytes_ = 0;

    // Receiving state (thread only).
    bool inFrame_ = false;
    std::string frame_;
    std::string line_;

    bool stop_ = false;
    std::thread thread_;
};

}  // namespace sim
