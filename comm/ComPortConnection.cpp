#include "comm/ComPortConnection.h"

#include <pthread.h>

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <utility>

#include "components/CommPort.h"
#include "components/VarixProtocolDataPacket.h"
#include "components/XmlRead.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "platform/PaintBatch.h"
#include "platform/LogCategories.h"

namespace {

// Device replies that end a transaction that waits for an answer.
bool IsAnswerCommand(std::uint8_t command)
{
    return command == vcSET || command == vcSCD || command == vcSMD || command == vcVRS;
}

// The address in the two hex digits at offset of a device frame; -1 when
// they are not hex.
int AddressAt(const std::string& frame, std::size_t offset)
{
    if (frame.size() < offset + 2) return -1;
    const std::string pair = frame.substr(offset, 2);
    if (!DovraBase::IsHexString(pair)) return -1;
    return static_cast<int>(DovraBase::StringHexToInt(pair));
}

}  // namespace

// ---------------------------------------------------------------------------
// TComPortConnection

TComPortConnection::TComPortConnection(const std::string& name)
    : Queue(new TCommStackPacketQueue), Name(name), CommPort_(std::make_unique<TCommPort>()),
      PostContext_(std::make_unique<QObject>()), Clock_(platform::ProgramClock())
{
    Queue->SetDeleteData(false);
    CommPort_->vSetOwnerName(name);
    CommPort_->vSetPacketMode(true);
    CommPort_->vSetPacketModeType(pmtNORMAL);
    CommPort_->vSetPacketStartChar(0x02);
    CommPort_->vSetPacketEndChar(0x03);
    CommPort_->vSetDTRControl(dtrEnable);
    CommPort_->OnAfterOpen = [this](TCommPort*) { RunOnMain([this] { PortOpened(); }); };
    CommPort_->OnAfterClose = [this](TCommPort*) {
        // An attempt waiting for its answer can get none now: wake it.
        {
            std::lock_guard<std::mutex> lock(Mutex_);
        }
        WorkerWake_.notify_one();
        RunOnMain([this] { PortClosed(); });
    };
    CommPort_->OnBeforeSend = [this](const std::string& text) {
        // The worker's own frame travels with its sent report: one post.
        if (std::this_thread::get_id() == Worker_.get_id()) {
            SentTraffic_ = text;
            return;
        }
        RunOnMain([this, text] { TrafficLineReady(text); });
    };
    CommPort_->SetPacketArrivedHook([this] { PacketsArrived(); });
    Worker_ = std::thread([this] { Execute(); });
}

TComPortConnection::~TComPortConnection()
{
    RequestStop();
    GuardTimer_.reset();
    // Closing here makes a write that waits for the line (flow control held
    // off) give up at once, so the join never waits for the write time-out.
    // What the close reports is dropped: the connection is shutting down.
    CommPort_->Close();
    if (Worker_.joinable()) Worker_.join();
    // The port may still report its close; nobody listens any more.
    CommPort_->SetPacketArrivedHook(nullptr);
    CommPort_->OnAfterOpen = nullptr;
    CommPort_->OnAfterClose = nullptr;
    CommPort_->OnBeforeSend = nullptr;
    CommPort_.reset();
    PostContext_.reset();
    Queue->Clear();
    delete Queue;
}

void TComPortConnection::RequestStop()
{
    ShuttingDown_ = true;
    std::lock_guard<std::mutex> lock(Mutex_);
    StopRequested_ = true;
    WorkerWake_.notify_one();
}

bool TComPortConnection::BeginExclusiveUse(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(Mutex_);
    ++Holds_;
    return Idle_.wait_for(lock, timeout, [this] { return !InTransaction_ || Done; });
}

void TComPortConnection::EndExclusiveUse()
{
    std::lock_guard<std::mutex> lock(Mutex_);
    if (Holds_ > 0) --Holds_;
    WorkerWake_.notify_one();
}

bool TComPortConnection::InExclusiveUse() const
{
    std::lock_guard<std::mutex> lock(Mutex_);
    return Holds_ > 0;
}

void TComPortConnection::Enqueue(TCommStackPacket* packet)
{
    if (!packet) return;
    Queue->Add(packet, packet->PacketId);
    Hold(packet);
    packet->State = cspStateQueued;
    Dispatch();
}

void TComPortConnection::Withdraw(const TCommStackPacket* packet)
{
    if (packet != CurrentPacket) RemoveQueueEntriesOf(packet);
}

void TComPortConnection::RemoveQueueEntriesOf(const TCommStackPacket* packet)
{
    for (std::int32_t i; (i = Queue->FindDataIndex(packet)) >= 0;)
        Queue->Delete(static_cast<std::uint32_t>(i));
}

// A packet being freed leaves the queue; when it is the current packet the
// outcome of its transaction is dropped (the transaction runs to its end).
void TComPortConnection::PacketFreed(const TCommStackPacket* packet)
{
    RemoveQueueEntriesOf(packet);
    if (CurrentPacket == packet) CurrentPacket = nullptr;
}

bool TComPortConnection::GetConnected() const { return CommPort_->bGetConnected(); }

bool TComPortConnection::GetLost() const { return !CommPort_->bGetConnected() && CommPort_->bGetLost(); }

void TComPortConnection::ClosePortCommand()
{
    std::lock_guard<std::mutex> lock(Mutex_);
    CloseRequested_ = true;
    WorkerWake_.notify_one();
}

bool TComPortConnection::ClosePortAndWait(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(Mutex_);
    if (Done) return !CommPort_->bGetConnected();
    const std::uint64_t target = ClosesDone_ + 1;
    CloseRequested_ = true;
    WorkerWake_.notify_one();
    return CloseDone_.wait_for(lock, timeout, [&] { return ClosesDone_ >= target || Done; }) &&
           ClosesDone_ >= target;
}

void TComPortConnection::RunOnMain(std::function<void()> fn)
{
    if (platform::IsMainThread()) {
        if (!ShuttingDown_) fn();
        return;
    }
    platform::PostToMain(PostContext_.get(), [this, fn = std::move(fn)] {
        if (!ShuttingDown_) fn();
    });
}

// Hands the worker the first queued packet whose slave is not under guard,
// when it is idle. A slave under guard waits for its line to be quiet on its
// own: requests to the other slaves go out meanwhile (their answers name
// their own slave), and its own requests keep their order. When every queued
// packet waits, the guard timer dispatches again when the first guard ends.
void TComPortConnection::Dispatch()
{
    if (Busy_ || ShuttingDown_ || Queue->GetCount() == 0) return;
    using Clock = std::chrono::steady_clock;
    const auto guard = std::chrono::milliseconds(GuardTime(AlarmTime));
    TCommStackPacket* packet = nullptr;
    int slave = -1;
    int master = -1;
    auto firstQuiet = Clock::time_point::max();
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        // A closed line brings nothing more: no slave waits on it.
        const bool connected = CommPort_->bGetConnected();
        const auto now = Clock_.Now();
        bool found = false;
        for (std::uint32_t i = 0; i < Queue->GetCount() && !found; ++i) {
            TCommStackPacket* candidate = Queue->GetData(i);
            int s = candidate ? AddressAt(candidate->XMLText, 0) : -1;
            const int m = s < 0 ? -1 : AddressAt(candidate->XMLText, 2);
            if (m < 0) s = -1;
            const auto quietFrom = s >= 0 && connected && Guarded_[static_cast<std::size_t>(s)]
                                       ? LastHeard_[static_cast<std::size_t>(s)] + guard
                                       : Clock::time_point::min();
            if (quietFrom <= now) {
                packet = candidate;
                slave = s;
                master = m;
                found = true;
            } else {
                firstQuiet = std::min(firstQuiet, quietFrom);
            }
        }
        if (found) {
            CurrentPacket = packet;
            Busy_ = true;
            Job job;
            job.Serial = ++Serial_;
            if (packet) {
                job.Frame = packet->XMLText;
                job.Slave = slave;
                job.Master = master;
                job.WaitForAnswer = packet->WaitForAnswer;
                job.SentReportGrace = SentReportGrace;
                job.Requester = packet->Requester;
            }
            job.AlarmTime = AlarmTime;
            job.ResendCount = ResendCount;
            job.ResendEnabled = ResendEnabled;
            Job_ = std::move(job);
        }
    }
    if (Busy_) {
        // Notified after the lock is let go, so the worker does not wake into it.
        WorkerWake_.notify_one();
        return;
    }
    if (!GuardTimer_) {
        GuardTimer_ = std::make_unique<platform::Timer>(Clock_);
        GuardTimer_->OnTimeout = [this] { Dispatch(); };
    }
    // The first guard may end later than now foreseen (a frame of its slave
    // still comes): the timer's dispatch looks again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(firstQuiet - Clock_.Now());
    GuardTimer_->Start(std::chrono::milliseconds(std::clamp<std::int64_t>(wait.count(), 0, 10000)));
}

void TComPortConnection::WorkerSent(std::uint64_t serial)
{
    if (serial != Serial_ || !CurrentPacket) return;
    TCommStackPacket* packet = CurrentPacket;
    packet->Result = cspResultNone;
    packet->State = cspStateSent;
    packet->Sent = true;
    try {
        packet->FireSent();
    } catch (...) {
        qCWarning(lcSerial) << Name.c_str() << ": sent handler of" << packet->PacketId.c_str()
                            << "failed:" << platform::CurrentExceptionText().c_str();
    }
}

void TComPortConnection::WorkerAcknowledged(std::uint64_t serial)
{
    if (serial != Serial_ || !CurrentPacket) return;
    CurrentPacket->Acknowledged = true;
    CurrentPacket->State = cspStateWaitAnswer;
}

void TComPortConnection::WorkerDone(std::uint64_t serial, const Outcome& outcome)
{
    if (serial != Serial_ || !Busy_) return;
    TCommStackPacket* packet = CurrentPacket;
    if (packet) RemoveQueueEntriesOf(packet);
    CurrentPacket = nullptr;
    Busy_ = false;
    // An exchange that the stack's timer already ended keeps what it was told.
    const bool report = packet && !packet->ResponseFired();
    if (report) {
        packet->Result = outcome.Result;
        packet->State = outcome.State;
        packet->Acknowledged = outcome.Acknowledged;
        packet->AnswerText = outcome.AnswerText;
        packet->Answer = outcome.Answer;
        packet->LateFrames = outcome.LateFrames;
        packet->Delivered = true;
    }
    Dispatch();
    // Last: the handler may close this connection (the packet outlives it).
    if (report) packet->FireResponse();
}

void TComPortConnection::PortOpened()
{
    if (EventsEnabled && OnPortOpened) OnPortOpened(this);
}

void TComPortConnection::PortClosed()
{
    if (EventsEnabled && OnPortClosed) OnPortClosed(this);
}

void TComPortConnection::TrafficLineReady(const std::string& text)
{
    TrafficLine = text;
    if (EventsEnabled && OnTrafficLine) OnTrafficLine(this);
}

void TComPortConnection::PacketsArrived()
{
    // On the reader thread: the frames are the worker's to judge.
    {
        std::lock_guard<std::mutex> lock(Mutex_);
        FramesArrived_ = true;
    }
    WorkerWake_.notify_one();
}

void TComPortConnection::RunHeldReport(const HeldReport& report)
{
    if (ShuttingDown_) return;
    if (!report.Traffic.empty()) TrafficLineReady(report.Traffic);
    if (!ShuttingDown_) WorkerSent(report.Serial);
    if (report.Acknowledged && !ShuttingDown_) WorkerAcknowledged(report.Serial);
}

void TComPortConnection::PostHeldReport()
{
    if (!Held_.Sent) return;
    platform::PostToMain(PostContext_.get(), [this, report = std::exchange(Held_, HeldReport{})] {
        const platform::PaintBatch paints;
        RunHeldReport(report);
    });
}

void TComPortConnection::PostDone(std::uint64_t serial, Outcome outcome)
{
    platform::PostToMain(PostContext_.get(), [this, serial, outcome = std::move(outcome),
                                              held = std::exchange(Held_, HeldReport{})] {
        if (ShuttingDown_) return;
        // What the sent report and the outcome change on screen is painted
        // once, when both were told.
        const platform::PaintBatch paints;
        if (held.Sent) {
            // A handler of the sent report may end this connection: the
            // outcome then goes nowhere, as a post of its own would.
            const QPointer<QObject> context(PostContext_.get());
            RunHeldReport(held);
            if (!context || ShuttingDown_) return;
        }
        // The stack outlives its connections; a handler of the response may
        // close this one, so nothing of it is used after WorkerDone.
        TCommStackTurn* turn = CurrentPacket ? CurrentPacket->Turn() : nullptr;
        struct Delivery {
            TCommStackTurn* Turn;
            explicit Delivery(TCommStackTurn* turn) : Turn(turn)
            {
                if (Turn) Turn->BeginDelivery();
            }
            ~Delivery()
            {
                if (Turn) Turn->EndDelivery();
            }
        } delivery(turn);
        WorkerDone(serial, outcome);
    });
}

void TComPortConnection::Execute()
{
    // Named so that profilers and tests can tell the port's threads apart.
    pthread_setname_np(pthread_self(), "port worker");
    for (;;) {
        std::unique_lock<std::mutex> lock(Mutex_);
        WorkerWake_.wait(lock, [this] {
            return StopRequested_ || CloseRequested_ || (Holds_ == 0 && (Job_.has_value() || FramesArrived_));
        });
        if (StopRequested_) break;
        if (CloseRequested_) {
            CloseRequested_ = false;
            lock.unlock();
            try {
                CommPort_->Close();
            } catch (...) {
                qCWarning(lcSerial) << Name.c_str() << ": close failed:" << platform::CurrentExceptionText().c_str();
            }
            lock.lock();
            ++ClosesDone_;
            CloseDone_.notify_all();
            continue;
        }
        if (!Job_) {
            // Between transactions no frame answers anything: it is counted
            // now, when it came. A tool holding the port takes its own.
            DropFrames();
            continue;
        }
        const Job job = std::move(*Job_);
        Job_.reset();
        InTransaction_ = true;
        lock.unlock();

        Outcome outcome;
        bool finished = false;
        try {
            finished = Transaction(job, outcome);
        } catch (...) {
            // A failing port ends the attempt as silence would.
            qCWarning(lcSerial) << Name.c_str() << ": transaction failed:" << platform::CurrentExceptionText().c_str();
            finished = true;
            outcome.State = cspStateDone;
            outcome.Result = cspResultTimedOut;
        }
        if (!finished) break;
        PostDone(job.Serial, std::move(outcome));
        lock.lock();
        InTransaction_ = false;
        Idle_.notify_all();
    }
    std::lock_guard<std::mutex> lock(Mutex_);
    Done = true;
    CloseDone_.notify_all();
    Idle_.notify_all();
}

void TComPortConnection::DropFrames()
{
    FramesArrived_ = false;
    // Bounded per call: a flood of frames cannot hold the lock for long.
    for (int i = 0; i < 1000 && CommPort_->u32GetPacketCount() > 0; ++i) NoteStrayFrame(CommPort_->GetPacket(0));
    if (CommPort_->u32GetPacketCount() > 0) FramesArrived_ = true;
}

void TComPortConnection::NoteStrayFrame(const std::string& text)
{
    const int slave = AddressAt(text, 0);
    if (slave < 0 || MasterAddress_ < 0 || AddressAt(text, 2) != MasterAddress_ || text.size() < 5) return;
    const auto index = static_cast<std::size_t>(slave);
    // The answer of the oldest request of the slave still owed one, if any.
    std::uint64_t requester = 0;
    if (!Owed_[index].empty()) {
        requester = Owed_[index].front();
        Owed_[index].pop_front();
    }
    auto& late = Late_[index];
    const auto it = std::find_if(late.begin(), late.end(), [requester](const auto& l) { return l.first == requester; });
    if (it != late.end()) {
        if (it->second < UINT32_MAX) ++it->second;
    } else if (late.size() < kOwedMost) {
        late.emplace_back(requester, 1u);
    }
    ++LateFramesSeen_;
    // A slave under guard waits for the line to be quiet from here on.
    LastHeard_[index] = Clock_.Now();
}

std::uint32_t TComPortConnection::TakeLateCount(const Job& job)
{
    if (job.Slave < 0) return 0;
    // The late frames of this requester's requests and those no request was
    // owed for; the others' are not this request's and are let go.
    std::uint32_t count = 0;
    for (const auto& [requester, n] : Late_[static_cast<std::size_t>(job.Slave)])
        if (requester == job.Requester || requester == 0) count = n > UINT32_MAX - count ? UINT32_MAX : count + n;
    Late_[static_cast<std::size_t>(job.Slave)].clear();
    return count;
}

void TComPortConnection::OweAnswer(const Job& job)
{
    if (job.Slave < 0) return;
    auto& owed = Owed_[static_cast<std::size_t>(job.Slave)];
    if (owed.size() >= kOwedMost) owed.pop_front();
    owed.push_back(job.Requester);
}

std::uint32_t TComPortConnection::GuardTime(std::uint32_t alarmTime)
{
    return std::clamp<std::uint32_t>(alarmTime, 50, 2000);
}

std::uint64_t TComPortConnection::LateFramesSeen() const
{
    std::lock_guard<std::mutex> lock(Mutex_);
    return LateFramesSeen_;
}

std::uint64_t TComPortConnection::GuardedRequests() const
{
    std::lock_guard<std::mutex> lock(Mutex_);
    return GuardedRequests_;
}

bool TComPortConnection::WaitForQuietLine(const Job& job)
{
    std::unique_lock<std::mutex> lock(Mutex_);
    if (job.Master >= 0) MasterAddress_ = job.Master;
    DropFrames();
    if (job.Slave < 0 || !Guarded_[static_cast<std::size_t>(job.Slave)]) return !StopRequested_;
    const auto index = static_cast<std::size_t>(job.Slave);
    ++GuardedRequests_;
    const auto guard = std::chrono::milliseconds(GuardTime(job.AlarmTime));
    for (;;) {
        if (StopRequested_) return false;
        DropFrames();
        const auto quietFrom = LastHeard_[index] + guard;
        // A closed line brings nothing more: no wait.
        const auto now = Clock_.Now();
        if (now >= quietFrom || !CommPort_->bGetConnected()) break;
        // What arrives meanwhile is counted (and moves LastHeard_).
        WorkerWake_.wait_for(lock, quietFrom - now,
                             [this] { return StopRequested_ || FramesArrived_ || !CommPort_->bGetConnected(); });
    }
    Guarded_[index] = false;
    return true;
}

void TComPortConnection::TakeFrames(const Job& job, Outcome& outcome, bool& ended)
{
    FramesArrived_ = false;
    TVarixProtocolDataPacket frame;
    // The acknowledgement of an answer that ends the transaction in the same
    // take is not reported on its own: the outcome carries it.
    bool acknowledged = false;
    // Only the addressed slave's frames to this master answer the request.
    auto ours = [&job](const std::string& text) {
        return job.Slave < 0 || IsVarixFrameFrom(text, static_cast<std::uint32_t>(job.Slave),
                                                 static_cast<std::uint32_t>(job.Master));
    };
    while (!ended && CommPort_->u32GetPacketCount() > 0) {
        if (outcome.State == cspStateSent) {
            std::string text = CommPort_->GetPacket(0);
            if (!ours(text)) {
                NoteStrayFrame(text);
                continue;
            }
            frame.vParseFrame(text);
            if (frame.u8Command == vcACK) {
                outcome.Acknowledged = true;
                if (job.WaitForAnswer) {
                    outcome.State = cspStateWaitAnswer;
                    acknowledged = true;
                } else {
                    outcome.Result = cspResultDone;
                    outcome.AnswerText = std::move(text);
                    outcome.Answer = std::make_shared<const TVarixProtocolDataPacket>(frame);
                    DropFrames();
                    outcome.State = cspStateDone;
                    ended = true;
                }
            } else if (frame.u8Command == vcNACK) {
                outcome.Result = cspResultRefused;
                outcome.Acknowledged = true;
                outcome.AnswerText = std::move(text);
                outcome.Answer = std::make_shared<const TVarixProtocolDataPacket>(frame);
                DropFrames();
                outcome.State = cspStateDone;
                ended = true;
            } else {
                // A reply before its acknowledgement: an earlier request's.
                NoteStrayFrame(text);
            }
        } else {
            // Acknowledged: only a request that waits for its answer is
            // still open here.
            std::string text = CommPort_->GetPacket(0);
            if (!ours(text)) {
                NoteStrayFrame(text);
                continue;
            }
            frame.vParseFrame(text);
            if (IsAnswerCommand(frame.u8Command)) {
                outcome.Result = cspResultDone;
                outcome.AnswerText = std::move(text);
                outcome.Answer = std::make_shared<const TVarixProtocolDataPacket>(frame);
                DropFrames();
                outcome.State = cspStateDone;
                ended = true;
            } else {
                NoteStrayFrame(text);
            }
        }
    }
    if (ended) outcome.LateFrames += TakeLateCount(job);
    if (acknowledged && !ended && Held_.Sent) {
        // Goes with the sent report it follows.
        Held_.Acknowledged = true;
    } else if (acknowledged && !ended) {
        const std::uint64_t serial = job.Serial;
        platform::PostToMain(PostContext_.get(), [this, serial] {
            if (!ShuttingDown_) WorkerAcknowledged(serial);
        });
    }
}

bool TComPortConnection::Transaction(const Job& job, Outcome& outcome)
{
    using Clock = std::chrono::steady_clock;
    outcome = Outcome{};
    Held_ = HeldReport{};
    std::uint32_t resendsLeft = job.ResendCount;
    const std::uint64_t serial = job.Serial;
    if (!WaitForQuietLine(job)) return false;
    // Set when an attempt ended without its ending frame: its frames may
    // still come.
    bool unanswered = false;
    for (;;) {
        outcome.Result = cspResultNone;
        // A resend: the attempt before it is reported before this one's line.
        PostHeldReport();
        {
            std::lock_guard<std::mutex> lock(Mutex_);
            DropFrames();
        }
        CommPort_->ClearPacketBuffers();
        outcome.State = cspStateSent;
        SentTraffic_.clear();
        // A write the line holds off shows its traffic line before the wait.
        CommPort_->WriteString(job.Frame, [this] {
            if (!SentTraffic_.empty()) RunOnMain([this, text = std::move(SentTraffic_)] { TrafficLineReady(text); });
            SentTraffic_.clear();
        });
        // The sent report, with the frame's traffic line, goes before
        // anything the answer brings: held back for the grace, and posted
        // with the outcome when the attempt ends within it.
        Held_.Sent = true;
        Held_.Serial = serial;
        Held_.Traffic = std::move(SentTraffic_);
        SentTraffic_.clear();
        if (job.SentReportGrace <= std::chrono::milliseconds::zero()) PostHeldReport();

        if (job.AlarmTime > 0) {
            const auto written = Clock::now();
            const auto deadline = written + std::chrono::milliseconds(job.AlarmTime);
            const auto graceEnd = written + job.SentReportGrace;
            // The same moment on the guards' clock.
            const auto guardFrom = Clock_.Now() + std::chrono::milliseconds(job.AlarmTime);
            bool ended = false;
            std::unique_lock<std::mutex> lock(Mutex_);
            for (;;) {
                if (StopRequested_) return false;
                TakeFrames(job, outcome, ended);
                // A closed port (hung up, or closed by the operator) brings
                // no answer: the attempt fails without waiting out its time.
                const auto now = Clock::now();
                if (ended || now >= deadline || !CommPort_->bGetConnected()) break;
                if (Held_.Sent && now >= graceEnd) PostHeldReport();
                // The grace ends on the same wait as the answer time.
                WorkerWake_.wait_until(lock, Held_.Sent ? std::min(graceEnd, deadline) : deadline, [this] {
                    return StopRequested_ || FramesArrived_ || !CommPort_->bGetConnected();
                });
            }
            if (ended) {
                // Answered in a resend's time: the last attempt's own answer
                // may come up to its answer time after it was written.
                if (unanswered && job.Slave >= 0) {
                    const auto index = static_cast<std::size_t>(job.Slave);
                    Guarded_[index] = true;
                    LastHeard_[index] = std::max(LastHeard_[index], guardFrom);
                }
                return true;
            }
        }

        const bool open = outcome.State == cspStateSent || outcome.State == cspStateWaitAnswer;
        if (open) {
            unanswered = true;
            // Guarded from now on: an answer of this attempt may still come
            // (it counts for this request when it comes in a resend's time).
            if (job.Slave >= 0) {
                std::lock_guard<std::mutex> lock(Mutex_);
                Guarded_[static_cast<std::size_t>(job.Slave)] = true;
                LastHeard_[static_cast<std::size_t>(job.Slave)] = Clock_.Now();
            }
        }
        if (open && job.ResendEnabled && resendsLeft > 0) {
            --resendsLeft;
            continue;
        }
        break;
    }
    if (outcome.State == cspStateSent || outcome.State == cspStateWaitAnswer) {
        outcome.State = cspStateDone;
        outcome.Result = cspResultTimedOut;
        std::lock_guard<std::mutex> lock(Mutex_);
        outcome.LateFrames += TakeLateCount(job);
        // Its answer may still come: the next late frame of the slave is
        // taken as this request's.
        OweAnswer(job);
    }
    return true;
}

// ---------------------------------------------------------------------------
// TComPort

TComPort::TComPort()
    : Connections(new TComPortConnectionList)
{
    Connections->SetDeleteData(true);
}

TComPort::~TComPort()
{
    // Stop every worker first so that they wind down together, then free the
    // connections (each joins its worker before its port is freed).
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (auto* connection = Connections->GetData(i)) {
            connection->ClosePortCommand();
            connection->RequestStop();
        }
    }
    Connections->Clear();
    delete Connections;
}

void TComPort::SetSetupDialog(TCommPortSetupDialog* dialog)
{
    SetupDialog = dialog;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i)
        if (auto* connection = Connections->GetData(i)) connection->GetCommPort()->vSetSetupDialog(dialog);
}

TComPortConnection* TComPort::AddConnection(const std::string& name)
{
    auto* connection = new TComPortConnection(name);
    connection->GetCommPort()->vSetSetupDialog(SetupDialog);
    connection->OnPortOpened = [this](TComPortConnection* c) {
        if (EventsEnabled && OnPortOpened) OnPortOpened(c);
    };
    connection->OnPortClosed = [this](TComPortConnection* c) {
        if (EventsEnabled && OnPortClosed) OnPortClosed(c);
    };
    connection->OnTrafficLine = [this](TComPortConnection* c) {
        if (EventsEnabled && OnTrafficLine) OnTrafficLine(c);
    };
    connection->AlarmTime = AlarmTime;
    connection->ResendCount = ResendCount;
    connection->ResendEnabled = ResendEnabled;
    connection->ListName = Connections->Add(connection, name);
    return connection;
}

TComPortConnection* TComPort::GetConnection(const std::string& name) const
{
    return Connections->Find(name);
}

void TComPort::Enqueue(TCommStackPacket* packet)
{
    if (!packet) return;
    if (auto* connection = GetConnection(packet->PortName)) connection->Enqueue(packet);
}

void TComPort::OpenPort(const std::string& name)
{
    if (auto* connection = GetConnection(name)) connection->GetCommPort()->Open();
}

void TComPort::ClosePort(const std::string& name)
{
    if (auto* connection = GetConnection(name)) connection->ClosePortCommand();
}

void TComPort::CloseAllPorts()
{
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (auto* connection = Connections->GetData(i)) connection->ClosePortCommand();
    }
}

void TComPort::SetAlarmTime(std::uint32_t value)
{
    AlarmTime = value;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (auto* connection = Connections->GetData(i)) connection->AlarmTime = value;
    }
}

void TComPort::SetResendCount(std::uint32_t value)
{
    ResendCount = value;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (auto* connection = Connections->GetData(i)) connection->ResendCount = value;
    }
}

void TComPort::SetResendEnabled(bool value)
{
    ResendEnabled = value;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        if (auto* connection = Connections->GetData(i)) connection->ResendEnabled = value;
    }
}

void TComPort::WriteXML(TXMLNode* node) const
{
    if (!node) return;
    TXMLNode* list = node->AddNode("CONNECTION_LIST");
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        auto* connection = Connections->GetData(i);
        if (!connection) continue;
        TCommPort* port = connection->GetCommPort();
        TXMLNode* child = list->AddNode("CONNECTION");
        child->AddAttribute("CONNECTED", connection->GetConnected() ? "1" : "0");
        child->AddAttribute("PORT", std::to_string(static_cast<unsigned>(port->tdGetComPort())));
        child->AddAttribute("BAUD_RATE", std::to_string(static_cast<unsigned>(port->tdGetBaudRate())));
    }
}

void TComPort::ReadXML(TXMLNode* node)
{
    if (!node) return;
    TXMLNode* list = node->GetNode("CONNECTION_LIST", true);
    if (!list) return;
    const std::uint32_t count = std::min<std::uint32_t>(list->u32GetNodeCount(), Connections->GetCount());
    for (std::uint32_t i = 0; i < count; ++i) {
        TXMLNode* child = list->GetNodeAt(i);
        auto* connection = Connections->GetData(i);
        if (!child || !connection) continue;
        TCommPort* port = connection->GetCommPort();
        port->vSetComPort(static_cast<TdComPort>(XmlAttributeOr(child, "PORT", 0u, 0, cpCOM16)));
        port->vSetBaudRate(static_cast<TdBaudRate>(XmlAttributeOr(child, "BAUD_RATE", 0u, 0, brLAST - 1)));
    }
}

void TComPort::ReadSettingsXML()
{
    if (!SettingsFile) return;
    ReadXML(SettingsFile->GetNode("COM_PORT", true));
    TXMLNode* alarm = SettingsFile->GetNode("ALARM", false);
    // An answer time of 0 would end every request unanswered.
    const std::uint32_t alarmTime = XmlAttributeOr<std::uint32_t>(alarm, "ALARM_TIME", 2000, 0, MaxAlarmTime);
    SetAlarmTime(alarmTime == 0 ? 2000 : alarmTime);
    SetResendCount(XmlAttributeOr<std::uint32_t>(alarm, "RESEND_COUNT", 1, 0, MaxResendCount));
    SetResendEnabled(XmlAttributeOr<bool>(alarm, "RESEND_ENABLED", false));
}
