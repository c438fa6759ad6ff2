#pragma once
// The serial side of the communication stack: eight serial connections, each
// a worker thread that owns one serial port and runs one request/answer
// transaction at a time with a slave behind the radio modem on that port.
//
// Threads. The queue, the current packet and every packet field belong to
// the main thread. The main thread hands the worker one transaction at a time
// as a snapshot (frame, answer time, resend settings, wait-for-answer flag);
// the worker reports back with ordered posts (sent, acknowledged, done, port
// opened or closed, traffic lines), which set the packet's fields and fire
// its events on the main thread. The worker never touches a packet, so a
// packet can be freed at any time without a worker or a pending post
// reaching it. A post that arrives after shutdown began is dropped.
//
// Mailbox. A connection's worker waits for a job, a close request or a stop
// request. A close request that arrives during a transaction is kept and
// carried out after it. A stop request ends an answer wait at once.
//
// Answers. The port's reader only frames what arrives and tells the worker
// that frames wait; the worker alone judges them, against the transaction
// it runs, and posts what they end in. It posts in the order things
// happened: the sent report (with the frame's traffic line), an
// acknowledgement that comes on its own, the outcome. The sent report (and
// an acknowledgement alone) is held back for a short grace while the worker
// waits for the answer anyway: an answer within it travels in the same post,
// after them, so a quick exchange costs the main thread one wake; a slower
// one shows the sent report when the grace ends. Frames that arrive
// between transactions wake the worker too, so that the late ones are
// counted when they came. No thread reaches into another's stack frame: the
// job and its outcome are the worker's locals.
//
// Late frames. The device protocol carries no sequence number, so nothing in
// a frame tells which request it answers. A frame counts for a request only
// when it names the addressed slave and this master (the master address of
// the request's frame); frames of other masters on the channel are ignored.
// A frame of this master's slaves that no request takes (an answer after its
// request's answer time, an answer sent twice, a reply before its
// acknowledgement) is dropped and counted as late for that slave. It is
// taken as the answer of the slave's oldest request that ended unanswered (a
// slave answers in order), and its count travels back with the next request
// of that request's requester (LateFrames of the packet; a late frame no
// request was owed goes with the slave's next request, whoever asks).
// A request that ended without its ending frame (or that was resent) puts
// the slave under guard: its next request is written only after no frame of
// it was heard for the guard time (GuardTime), so that a frame still under
// way cannot pass for the answer to that request. Only that slave waits: the
// main thread hands the worker the first queued request of a slave not under
// guard, so the other slaves' requests go out meanwhile and a silent slave
// costs the line no more than its answer time. Requests answered in time
// cost no wait.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "comm/CommStackPacket.h"
#include "core/DynamicList.h"

namespace platform {
class Clock;
class Timer;
}  // namespace platform

class QObject;
class TCommPort;
class TCommPortSetupDialog;
class TXMLFile;
class TXMLNode;
class TComPortConnection;

using TComPortConnectionEvent = std::function<void(TComPortConnection*)>;

class TComPortConnection : public TCommStackLink {
public:
    // Makes the serial port (packet mode, frames between 0x02 and 0x03, DTR
    // on) and starts the worker.
    explicit TComPortConnection(const std::string& name = std::string());
    // Stops and joins the worker, then frees the port. Packets stay alive.
    ~TComPortConnection();

    TComPortConnection(const TComPortConnection&) = delete;
    TComPortConnection& operator=(const TComPortConnection&) = delete;

    // Queues the packet under its PacketId (State 3) and starts it when the
    // connection is idle.
    void Enqueue(TCommStackPacket* packet) override;
    // Drops the packet's queue entries, except while it is the current packet.
    void Withdraw(const TCommStackPacket* packet) override;
    bool IsWorkingOn(const TCommStackPacket* packet) const override { return packet && packet == CurrentPacket; }
    // The worker has ended or been asked to stop.
    bool Closed() const override { return ShuttingDown_ || Done; }
    // Whether the port is open.
    bool GetConnected() const;
    // Whether the port closed itself because its device went away (hang-up
    // or read failure) and was not opened since.
    bool GetLost() const;
    // The serial port, for windows that show its traffic or set it up.
    TCommPort* GetCommPort() const { return CommPort_.get(); }
    // Asks the worker to close the port (after a transaction under way).
    void ClosePortCommand();
    // Asks the worker to close the port and waits until it has (or the
    // timeout passed: false). The close still happens on the worker, after a
    // transaction under way, so it never races the worker's use of the port.
    bool ClosePortAndWait(std::chrono::milliseconds timeout);
    // Asks the worker to stop; it leaves an answer wait at once. The
    // destructor joins it. Posts made afterwards are dropped.
    void RequestStop();

    // Exclusive use of the port by a tool that talks to it itself on the
    // main thread (it writes and takes the received packets directly).
    // While a hold is taken the worker starts no transaction: a job handed
    // over stays in the mailbox until the last hold ends. Begin waits until a
    // transaction under way has ended (it always ends: its answer time is
    // bounded) and returns false only when that took longer than the
    // timeout; the hold is taken in either case. Holds nest; each Begin needs
    // one End.
    bool BeginExclusiveUse(std::chrono::milliseconds timeout);
    void EndExclusiveUse();
    bool InExclusiveUse() const;

    // The quiet time a slave's request waits for after that slave's previous
    // request ended without its ending frame: the answer time, within 50 ms
    // to 2 s (an answer later than twice the answer time is not waited for).
    static std::uint32_t GuardTime(std::uint32_t alarmTime);
    // Frames of this master's slaves dropped as late so far, and requests
    // that waited for the line to be quiet first (for tests and the
    // traffic figures).
    std::uint64_t LateFramesSeen() const;
    std::uint64_t GuardedRequests() const;

    // Packets waiting for this port (not owned), keyed by PacketId, in the
    // order they came; the current packet stays listed while its
    // transaction runs (the first one, unless its slave's guard let later
    // ones of other slaves pass).
    TCommStackPacketQueue* Queue;
    // The packet of the transaction under way, null between transactions.
    TCommStackPacket* CurrentPacket = nullptr;

    TComPortConnectionEvent OnPortOpened;
    TComPortConnectionEvent OnPortClosed;
    TComPortConnectionEvent OnTrafficLine;
    std::string Name;
    // The last text the port was about to send (framed).
    std::string TrafficLine;
    std::string ListName;
    // Answer time of one attempt in milliseconds; resends after the first.
    std::uint32_t AlarmTime = 2000;
    std::uint32_t ResendCount = 0;
    // How long the worker holds the sent report back waiting for the answer
    // (it then goes with the outcome in one post). Below what an eye tells
    // apart on the operation LED, well above a local slave's answer time; a
    // radio answer that takes longer shows "Packet Sent" at its end, as the
    // report would have been seen without the hold. Read at each hand-over.
    static constexpr std::chrono::milliseconds kSentReportGrace{30};
    std::chrono::milliseconds SentReportGrace = kSentReportGrace;
    // Set when the worker loop has ended.
    std::atomic<bool> Done{false};
    bool EventsEnabled = true;
    bool ResendEnabled = false;

private:
    // What the worker needs of one transaction.
    struct Job {
        std::uint64_t Serial = 0;
        std::string Frame;
        std::uint32_t AlarmTime = 0;
        std::uint32_t ResendCount = 0;
        bool ResendEnabled = false;
        bool WaitForAnswer = false;
        std::chrono::milliseconds SentReportGrace{0};
        std::uint64_t Requester = 0;
            // The addresses the frame begins with; -1 when it does not begin
        // with two hex pairs (then every frame may answer it).
        int Slave = -1;
        int Master = -1;
    };
    // How a transaction ended.
    struct Outcome {
        std::uint8_t Result = 0;
        std::uint8_t State = 0;
        bool Acknowledged = false;
        std::string AnswerText;
        std::shared_ptr<const TVarixProtocolDataPacket> Answer;
        std::uint32_t LateFrames = 0;
    };

    // Main thread.
    void Dispatch();
    void WorkerSent(std::uint64_t serial);
    void WorkerAcknowledged(std::uint64_t serial);
    void WorkerDone(std::uint64_t serial, const Outcome& outcome);
    void PortOpened();
    void PortClosed();
    void TrafficLineReady(const std::string& text);
    // Runs fn on the main thread: at once when called there, else posted.
    void RunOnMain(std::function<void()> fn);
    void RemoveQueueEntriesOf(const TCommStackPacket* packet);
    void PacketFreed(const TCommStackPacket* packet) override;

    // Worker thread.
    void Execute();
    // Runs one transaction; false when a stop request cut it short.
    bool Transaction(const Job& job, Outcome& outcome);
    // Takes received frames while they can end or advance the attempt
    // (Mutex_ held); posts an acknowledgement that does not end it.
    void TakeFrames(const Job& job, Outcome& outcome, bool& ended);
    // Posts the sent report (and an acknowledgement) held back, if any.
    void PostHeldReport();
    // Posts the outcome, after the sent report still held back: one post.
    void PostDone(std::uint64_t serial, Outcome outcome);
    // Drops every received frame still listed, counting the late ones
    // (Mutex_ held).
    void DropFrames();
    // A received frame that no request takes: counted as late for its slave
    // when it names this master (Mutex_ held).
    void NoteStrayFrame(const std::string& text);
    // Takes the slave's late count for the outcome of its request: the late
    // frames owed to the job's requester and those owed to nobody (Mutex_
    // held).
    std::uint32_t TakeLateCount(const Job& job);
    // The job ended without its answer, which may still come (Mutex_ held).
    void OweAnswer(const Job& job);
    // Before a request to a slave under guard: drops what arrives until no
    // frame of that slave was heard for the guard time; false when a stop
    // request came first.
    bool WaitForQuietLine(const Job& job);
    // Called by the port's reader when packets arrived: tells the worker.
    void PacketsArrived();

    std::unique_ptr<TCommPort> CommPort_;
    // Context of the posts to the main thread; destroyed after the worker.
    std::unique_ptr<QObject> PostContext_;
    // Main thread: dispatches again when the guard of the first waiting
    // slave ends (every queued packet's slave is under guard).
    std::unique_ptr<platform::Timer> GuardTimer_;
    // The clock of the guards (LastHeard_ and the guard timer), taken at
    // construction; read by the worker too.
    platform::Clock& Clock_;
    // Main-thread state of the hand-over.
    bool Busy_ = false;
    bool ShuttingDown_ = false;
    std::uint64_t Serial_ = 0;

    // Mailbox, guarded by Mutex_.
    mutable std::mutex Mutex_;
    // Wakes the worker: a job, a close, a stop, a hold ended, frames arrived.
    std::condition_variable WorkerWake_;
    std::optional<Job> Job_;
    bool CloseRequested_ = false;
    std::uint64_t ClosesDone_ = 0;  // closes the worker carried out
    std::condition_variable CloseDone_;
    bool StopRequested_ = false;
    unsigned Holds_ = 0;           // exclusive-use holds taken
    bool InTransaction_ = false;   // the worker runs a transaction
    std::condition_variable Idle_;
    bool FramesArrived_ = false;   // the reader framed packets the worker has not looked at
    // Worker thread: the traffic text of the frame it is writing.
    std::string SentTraffic_;
    // Worker thread: what the main thread is not told yet of the attempt
    // under way (its sent report with the frame's traffic line, and an
    // acknowledgement that came on its own), held back for the grace.
    struct HeldReport {
        bool Sent = false;
        bool Acknowledged = false;
        std::uint64_t Serial = 0;
        std::string Traffic;
    };
    HeldReport Held_;
    // Main thread: runs what a held report tells, in the order it happened.
    void RunHeldReport(const HeldReport& report);
    // Late frames and guards per slave address (Mutex_ held).
    int MasterAddress_ = -1;
    // Per slave: the requesters of its requests that ended unanswered, oldest
    // first (a late frame answers the oldest), and the late frames taken so
    // far, per requester. Both bounded: a slave that never answers cannot
    // make them grow.
    static constexpr std::size_t kOwedMost = 8;
    std::array<std::deque<std::uint64_t>, 256> Owed_{};
    std::array<std::vector<std::pair<std::uint64_t, std::uint32_t>>, 256> Late_{};
    std::array<bool, 256> Guarded_{};
    std::array<std::chrono::steady_clock::time_point, 256> LastHeard_{};
    std::uint64_t LateFramesSeen_ = 0;
    std::uint64_t GuardedRequests_ = 0;

    std::thread Worker_;
};

using TComPortConnectionList = TDynamicList<TComPortConnection>;

// The serial port manager: the connections "ComPort1" to "ComPort8", the
// serial answer-time and resend settings and the port list of workspaces and
// settings files.
class TComPort {
public:
    TComPort();
    // Stops and joins every connection's worker, then frees the connections.
    ~TComPort();

    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Makes a connection (its worker starts at once) with the manager's
    // settings and events and lists it under the name.
    TComPortConnection* AddConnection(const std::string& name);
    TComPortConnection* GetConnection(const std::string& name) const;
    // Queues the packet on the connection named by its PortName; nothing
    // when there is none.
    void Enqueue(TCommStackPacket* packet);
    // Opens that connection's port on the calling (main) thread.
    void OpenPort(const std::string& name);
    // Has that connection's worker close its port.
    void ClosePort(const std::string& name);
    void CloseAllPorts();
    void SetAlarmTime(std::uint32_t value);
    void SetResendCount(std::uint32_t value);
    void SetResendEnabled(bool value);
    // The port list: CONNECTION_LIST with one CONNECTION per connection
    // (CONNECTED, PORT, BAUD_RATE).
    void WriteXML(TXMLNode* node) const;
    // Applies the i-th child of CONNECTION_LIST to the i-th connection (PORT
    // and BAUD_RATE; a missing, non-integer or out-of-range value gives the
    // first port or rate); children beyond the last connection are ignored.
    void ReadXML(TXMLNode* node);
    // COM_PORT through ReadXML, then ALARM_TIME, RESEND_COUNT and
    // RESEND_ENABLED of the ALARM node into every connection.
    void ReadSettingsXML();

    // Range of the settings read from files; a value outside gives the default.
    static constexpr std::uint32_t MaxAlarmTime = 600000;
    static constexpr std::uint32_t MaxResendCount = 50;

    TXMLFile* SettingsFile = nullptr;
    TComPortConnectionList* Connections;
    // The setup dialog of every connection's port (not owned; none: a port
    // cannot be set up interactively). The serial engine stays free of
    // widgets: whoever shows windows makes the dialog and hands it in.
    void SetSetupDialog(TCommPortSetupDialog* dialog);
    TCommPortSetupDialog* SetupDialog = nullptr;
    TComPortConnectionEvent OnPortOpened;
    TComPortConnectionEvent OnPortClosed;
    TComPortConnectionEvent OnTrafficLine;
    std::uint32_t AlarmTime = 2000;
    std::uint32_t ResendCount = 0;
    bool ResendEnabled = false;
    bool EventsEnabled = true;
};
