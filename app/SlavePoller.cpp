#include "app/SlavePoller.h"

#include "platform/Clock.h"
#include "platform/PaintBatch.h"

#include <atomic>
#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <memory>
#include <utility>

#include "app/VarixRoute.h"
#include "comm/CommStackPacket.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/NameTables.h"

namespace {

std::string Hex2(std::uint32_t value) { return DovraBase::IntToHexFixed(static_cast<int>(value), 2); }

// The device command of a request for a base unit of the given type; 0 when
// the type has none.
std::uint8_t CommandOf(std::uint8_t request, std::int8_t baseType)
{
    switch (request) {
    case TSlavePoller::RequestSet:
        if (baseType >= 1 && baseType <= 3) return vcSET;
        if (baseType == 4) return vcSCD;
        if (baseType == 5) return vcSMD;
        return vcNONE;
    case TSlavePoller::RequestGet:
        if (baseType >= 1 && baseType <= 3) return vcGET;
        if (baseType == 4) return vcGCD;
        if (baseType == 5) return vcGMD;
        return vcNONE;
    case TSlavePoller::RequestVersion: return vcVER;
    case TSlavePoller::RequestReset: return vcRST;
    default: return vcNONE;
    }
}

// The data length of a unit's block in a device frame.
std::size_t BlockLengthOf(std::int8_t type)
{
    return type >= 0 && type < VarixBlockTypeCount ? VarixBlockDataLengths[type] : 0;
}

// A block's text up to its first NUL byte (the parser pads short blocks).
std::string BlockText(const TVarixProtocolDataPacket& packet, std::uint8_t block)
{
    std::string text = packet.strGetDataBlock(block);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// The extension types with every "F" taken out and "F" appended to three
// characters: the k-th character is the type of the unit in frame k.
std::string Compacted(const std::string& types)
{
    std::string compact;
    for (const char c : types)
        if (c != 'F') compact.push_back(c);
    compact.resize(3, 'F');
    return compact;
}

// Whether a SET of a counter unit carries a count: a counter output not in
// auto mode whose part of the counter data is not zero.
bool CarriesCount(const TSlaveFrameModel& base)
{
    if (base.DeviceType != 4) return false;
    const std::string& data = base.CounterOutputData;
    const char* names[] = {"CO1", "CO2"};
    for (std::size_t i = 0; i < 2; ++i) {
        const TVarixPort* port = base.PortByName(names[i]);
        if (!port || port->AutoMode || data.size() < (i + 1) * 8) continue;
        if (data.substr(i * 8, 8) != "00000000") return true;
    }
    return false;
}

std::uint32_t ClampInterval(std::uint64_t ms) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, INT_MAX)); }

std::int64_t NowMs() { return platform::NowMs(); }

// Brackets one of the poller's events for its host; the end is not told to a
// host whose poller went away during the event. What the event changes on
// screen is painted at its end (or at the end of the event around it).
class TPollerEvent {
public:
    TPollerEvent(TSlavePollerHost& host, std::weak_ptr<bool> alive) : Host_(host), Alive_(std::move(alive))
    {
        Host_.BeginPollerEvent();
    }
    ~TPollerEvent()
    {
        if (!Alive_.expired()) Host_.EndPollerEvent();
    }
    TPollerEvent(const TPollerEvent&) = delete;
    TPollerEvent& operator=(const TPollerEvent&) = delete;

private:
    // First: it ends after the host was told of the end.
    platform::PaintBatch Paints_;
    TSlavePollerHost& Host_;
    std::weak_ptr<bool> Alive_;
};

}  // namespace

TPollTimer::TPollTimer()
{
    Timer_.OnTimeout = [this] {
        if (OnTimeout) OnTimeout();
    };
}

void TPollTimer::start() { Timer_.Start(std::chrono::milliseconds(Interval_), true); }

void TPollTimer::setInterval(int ms)
{
    Interval_ = ms;
    if (Timer_.IsActive()) start();
}

std::uint64_t TSlavePoller::NewRequester()
{
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

TSlavePoller::TSlavePoller(TSlavePollerHost& host, const std::array<TSlaveFrameModel*, 4>& frames)
    : Host_(host), Frames_(frames), Alive_(std::make_shared<bool>(true))
{
    RoutedChangedPorts.SetDeleteData(false);
    ChangedPorts.SetDeleteData(false);
    UpdateTime.vSetFromSeconds(1);
    UpdateTimer.setInterval(0);
    UpdateTimer.OnTimeout = [this] {
        TPollerEvent event(Host_, Alive_);
        UpdateTimerTimer();
    };
    SetPauseTimer_.OnTimeout = [this] {
        TPollerEvent event(Host_, Alive_);
        MoveSet();
    };
}

TSlavePoller::~TSlavePoller()
{
    UpdateTimer.stop();
    SetPauseTimer_.Stop();
    Alive_.reset();
    Outstanding_.clear();
}

void TSlavePoller::Changed()
{
    if (!Detached_) Host_.StateChanged();
}

void TSlavePoller::TimerOn()
{
    if (!Detached_ && !UpdateTimer.isActive()) UpdateTimer.start();
}

void TSlavePoller::TimerOff() { UpdateTimer.stop(); }

void TSlavePoller::SetTimerInterval(std::uint32_t ms)
{
    const int interval = static_cast<int>(ClampInterval(ms));
    if (UpdateTimer.interval() != interval) UpdateTimer.setInterval(interval);
}

std::uint32_t TSlavePoller::UpdateTimePeriod() const
{
    return ClampInterval(std::max<std::uint64_t>(std::uint64_t{UpdateTime.u32GetSeconds()} * 1000, 1000));
}

std::uint32_t TSlavePoller::PollPeriod() const
{
    if (LostConnectionMode) return std::max<std::uint32_t>(LostConnectionTime, 1000);
    if (UpdateMode == ModeAuto) return AutoPeriod;
    return UpdateTimePeriod();
}

// ---------------------------------------------------------------- poll cycle

void TSlavePoller::SetUpdateMode(std::uint8_t mode)
{
    UpdateMode = mode;
    const std::uint32_t timePeriod = UpdateTimePeriod();
    const bool longEnough = UpdateTime.u32GetSeconds() >= 3;
    switch (mode) {
    case ModeAuto:
        SetTimerInterval(AutoPeriod);
        SendEnabled = false;
        TimerOn();
        break;
    case ModeManual:
        SetTimerInterval(timePeriod);
        if (!SetPending) SendEnabled = true;
        ManualUpdateEnabled = Busy() ? SendEnabled : true;
        TimerOff();
        break;
    case ModeTime:
        SetTimerInterval(timePeriod);
        if (!SetPending) SendEnabled = longEnough;
        ManualUpdateEnabled = Busy() ? SendEnabled : longEnough;
        TimerOn();
        break;
    default:
        break;
    }
    Changed();
    if (!Remote) Host_.BroadcastSlaveUpdate();
}

namespace {

using TRequestState = TSlavePoller::TRequestState;

bool IsRead(TRequestState state)
{
    return state == TRequestState::Reading || state == TRequestState::ReadQueued || state == TRequestState::ReadSent;
}

bool IsAwaiting(TRequestState state)
{
    return state == TRequestState::ReadQueued || state == TRequestState::ReadSent || state == TRequestState::Queued ||
           state == TRequestState::Sent;
}

// A request leaves only after it was queued; a SET or a counter reset does
// not take the place of a read still held (the state stays a read's).
[[maybe_unused]] bool RequestMoveAllowed(TRequestState before, TRequestState next)
{
    switch (next) {
    case TRequestState::ReadSent: return before == TRequestState::ReadQueued || before == TRequestState::ReadSent;
    case TRequestState::Sent: return before == TRequestState::Queued || before == TRequestState::Sent;
    case TRequestState::Queued: return !IsRead(before);
    case TRequestState::ReadQueued: return before != TRequestState::Idle;
    default: return true;
    }
}

}  // namespace

bool TSlavePoller::Busy() const { return IsRead(Request_); }

bool TSlavePoller::AwaitingAnswer() const { return IsAwaiting(Request_); }

void TSlavePoller::MoveRequest(TRequestState next)
{
    const TRequestState before = Request_;
    assert(RequestMoveAllowed(before, next));
    Request_ = next;
    if (Remote) {
        Changed();
        return;
    }
    switch (next) {
    case TRequestState::Reading:
        // The window is held: no Send, no poll, and the outputs shown are
        // the point a failed request restores.
        SendEnabled = false;
        if (!SetPending) StoreRestorePoint();
        TimerOff();
        UpdateButtons();
        return;
    case TRequestState::Queued:
    case TRequestState::ReadQueued:
        LedEnabled = false;
        if (UpdateMode == ModeTime && LastCommand == RequestGet) TimerOff();
        Changed();
        return;
    case TRequestState::ReadSent:
    case TRequestState::Sent:
        return;
    case TRequestState::Idle:
        break;
    }
    // The request is over: the poll timer is re-armed (a period counts from
    // the end of a request), then the buttons follow.
    if (UpdateMode == ModeAuto || UpdateMode == ModeTime) {
        SetTimerInterval(PollPeriod());
        TimerOn();
    }
    if (!IsAwaiting(before)) {
        UpdateButtons();
        if (!SetPending) {
            SendEnabled = true;
            Changed();
        }
        return;
    }
    LedEnabled = true;
    TSlaveFrameModel* base = Frames_[0];
    if (base->DeviceType == 4 && LastCommand == RequestSet) {
        // A count is sent once: the next SET carries none.
        std::string state;
        for (const char* name : {"CO1", "CO2"}) {
            const TVarixPort* port = base->PortByName(name);
            state += port && port->AutoMode ? DovraBase::IntToHexFixed(static_cast<int>(port->GetValue()), 8)
                                            : std::string("00000000");
        }
        base->CounterOutputData = state;
    }
    UpdateButtons();
}

void TSlavePoller::SetBusy(bool busy) { MoveRequest(busy ? TRequestState::Reading : TRequestState::Idle); }

void TSlavePoller::SetSetPending(bool pending)
{
    SetPending = pending;
    if (!Remote) UpdateButtons();
}

void TSlavePoller::UpdateButtons()
{
    bool enabled = false;
    if (!Busy() && !SetPending) {
        switch (UpdateMode) {
        case ModeManual: enabled = true; break;
        case ModeTime: enabled = std::uint64_t{UpdateTime.u32GetSeconds()} * 1000 >= 3000; break;
        default: enabled = false; break;
        }
    }
    ManualUpdateEnabled = enabled;
    SendEnabled = enabled;
    Changed();
}

void TSlavePoller::ApplyUpdateTime()
{
    if (LostConnectionMode) {
        SetTimerInterval(std::max<std::uint32_t>(LostConnectionTime, 1000));
    } else {
        SetTimerInterval(UpdateTimePeriod());
    }
    Changed();
}

void TSlavePoller::UpdateTimerTimer()
{
    if (Remote || Detached_) return;
    // The port lost its device and the slave shows it: the timer runs on
    // (polling resumes when the port is back) and a tick costs nothing more.
    if (LostAlarmShown_ && Host_.PortLost()) return;
    // A request is out (a SET, or the counter reset that follows a read):
    // the poll waits for its end (the timer runs on). A read must neither
    // overtake a SET nor take its outputs as held, and a SET owed goes at
    // the end of the request out, before the next read.
    if (!Outstanding_.empty()) return;
    TimerOff();
    if (Busy()) return;
    StoreRestorePoint();
    MoveRequest(TRequestState::Reading);
    SendRequest(RequestGet);
}

void TSlavePoller::ManualUpdateButtonClick()
{
    if (Detached_) return;
    if (!Remote) {
        if (Host_.CheckConnection() && !Busy()) {
            MoveRequest(TRequestState::Reading);
            UpdateButtons();
            SlaveAlarm = AlarmNone;
            SendRequest(RequestGet);
        }
        return;
    }
    if (ReadOnly) {
        DovraBase::ShowErrorMessage("Slave is set to be read-only!");
    } else if (Host_.IsConnected()) {
        MoveRequest(TRequestState::Reading);
        UpdateButtons();
        SlaveAlarm = AlarmNone;
        Host_.SendRemoteGet();
    } else {
        DovraBase::ShowErrorMessage("Remote slave is not connected!");
    }
}

void TSlavePoller::ShowResponseError(std::uint8_t state)
{
    // A mirror shows the state its master reports; it processed no answer.
    if (state == AlarmInvalid && !Remote) ++InvalidAnswers;
    SlaveAlarm = state;
    LedState = state >= AlarmNoResponse && state <= AlarmInvalid;
    LedOffColor = platform::clLime;
    if (UpdateMode == ModeManual) UpdateButtons();
    if (state == AlarmNoResponse) {
        RestoreOutputs();
        Host_.AddTrackerLine("Error: Slave " + std::to_string(SlaveAddress) + " failed response!", 2);
    } else if (state == AlarmNack) {
        RestoreOutputs();
        Host_.AddTrackerLine("Error: NACK response from Slave " + std::to_string(SlaveAddress) + "!", 2);
    }
    Changed();
}

void TSlavePoller::RestoreOutputs()
{
    // A count is a command, not a state: restoring the outputs neither arms
    // an older count for the next SET again nor changes the counts shown
    // (a failed SET that carried one shows the last delivered, CountFailed).
    for (TSlaveFrameModel* frame : Frames_) {
        const std::string counts = frame->CounterOutputData;
        TVarixPort* co1 = frame->DeviceType == 4 ? frame->PortByName("CO1") : nullptr;
        TVarixPort* co2 = frame->DeviceType == 4 ? frame->PortByName("CO2") : nullptr;
        const std::uint32_t shown1 = co1 ? co1->Value : 0;
        const std::uint32_t shown2 = co2 ? co2->Value : 0;
        frame->RestoreOutputData();
        frame->CounterOutputData = counts;
        if (co1 && co1->Value != shown1) co1->SetValue(shown1);
        if (co2 && co2->Value != shown2) co2->SetValue(shown2);
    }
    // What the slave confirmed wins over the restore point of the frames.
    std::array<bool, 4> analog{};
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
        const HeldOutput& held = Held_[unit][index];
        if (!held.Known) {
            // Nothing the slave confirmed is known of it: not shown as held.
            if (!Remote && (held.Unknown || IsWanted(unit, index))) port->SetConfirmed(false);
            return;
        }
        if (port->Value != held.Value) port->SetValue(held.Value);
        port->SetConfirmed(true);
        if (port->Kind == TVarixPort::KindAnalog) analog[unit] = true;
    });
    for (std::uint32_t unit = 0; unit < 4; ++unit)
        if (analog[unit]) Frames_[unit]->AnalogOutputData = Frames_[unit]->EncodeAnalogOutputs();
}

void TSlavePoller::UpdateFrameAlarms()
{
    if (Remote) return;
    for (TSlaveFrameModel* frame : Frames_) frame->UpdateAnalogAlarms();
}

void TSlavePoller::ApplyAlarmSettings(TXMLFile* settings)
{
    if (!settings) return;
    TXMLNode* alarm = settings->GetNode("ALARM", false);
    if (!alarm) return;
    FailureCount = 0;
    const std::int32_t count = alarm->i32GetAttributeValue("LOST_CONNECTION_COUNT", "1");
    LostConnectionCount = count < 0 ? 1u : static_cast<std::uint32_t>(count);
    const std::int32_t seconds = alarm->i32GetAttributeValue("LOST_CONNECTION_TIME", "10");
    // A period of 0 (or less) would poll the radio without pause.
    const std::uint64_t ms = seconds <= 0 ? 1000 : std::uint64_t{static_cast<std::uint32_t>(seconds)} * 1000;
    LostConnectionTime = ClampInterval(ms);
    LostConnectionMode = false;
    LostConnectionEnabled = alarm->i32GetAttributeValue("LOST_CONNECTION_ENABLED", "0") != 0;
}

// ---------------------------------------------------------------- requests

void TSlavePoller::SendRequest(std::uint8_t request)
{
    // A mirror of another master's slave never talks to a device itself.
    if (Detached_ || Remote) return;
    if (request == RequestSet && CommandOf(request, Frames_[0]->DeviceType) != vcNONE) {
        HoldFirstSight();
        // A command: its outputs are wanted from now on (shown not
        // confirmed), and the SET that carries them goes as soon as the
        // cycle lets it.
        if (!PeerSetAsking) LastOwnSetMs = platform::NowMs();
        RecordWanted();
        CommandSinceMiss_ = true;
        ApplyWanted();
        MoveSet(true);
        Changed();
        return;
    }
    Send(request, true);
}

void TSlavePoller::Send(std::uint8_t request, bool command)
{
    const std::int8_t baseType = Frames_[0]->DeviceType;
    const std::uint8_t code = CommandOf(request, baseType);
    // A port that lost its device fails the request at once: no message, no
    // set-up dialog, no change of mode (the station opens the port again).
    if (code != vcNONE && Host_.PortLost()) {
        PortLostFailure(request);
        return;
    }
    // A base unit without a device type has no request to send: no packet is
    // made (one per poll would pile up unsent in the stack). A request of its
    // own (a SET sent again) checks the port quietly; an operator's or a
    // program's may ask the operator to open it.
    if (code != vcNONE && !(command ? Host_.CheckConnection() : Host_.IsConnected())) {
        // Nothing goes out. The check comes before the packet is made: it may
        // ask the operator and open the port, and the event loop that runs
        // meanwhile may age out and free any packet made before it.
        if (command && UpdateMode != ModeManual) SetUpdateMode(ModeManual);
        ShowSetPending(false);
        MoveRequest(TRequestState::Idle);
        if (request == RequestSet) OutputNotSent("its port was not open");
        return;
    }
    // The check may have run the event loop: a SET that went meanwhile
    // carries these outputs, or the next one does.
    if (request == RequestSet && SetOut()) return;
    TCommStackPacket* packet = code == vcNONE ? nullptr : Host_.NewPacket();
    if (!packet) {
        ShowSetPending(false);
        MoveRequest(TRequestState::Idle);
        return;
    }
    std::weak_ptr<bool> alive = Alive_;
    packet->OnSent = [this, alive](TCommStackPacket* p) {
        if (alive.expired()) return;
        TPollerEvent event(Host_, alive);
        PacketSent(p);
    };

    TVarixProtocolDataPacket device;
    device.vClear();
    device.vSetCommand(code);
    bool waitForAnswer = false;
    if (request == RequestSet || request == RequestGet) device.vSetBlockTypes(BlockTypes);
    if (request == RequestSet) {
        // Each unit's data go in the block the slave reports it in; a block
        // of no unit present stays empty ("F"), whatever type it had.
        device.vSetBlockType(0, static_cast<std::uint8_t>(std::max<std::int8_t>(baseType, 0)));
        std::array<std::string, 4> blocks;
        blocks[0] = Frames_[0]->GetRequestData();
        for (std::uint8_t block = 1; block < 4; ++block) device.vSetBlockType(block, 0);
        for (std::uint32_t unit = 1; unit < 4; ++unit) {
            const std::uint32_t block = BlockOfUnit(unit);
            const std::int8_t type = HasUnit(unit) ? Frames_[unit]->DeviceType : 0;
            if (block == 0 || type <= 0) continue;
            device.vSetBlockType(static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(type));
            blocks[block] = Frames_[unit]->GetRequestData();
        }
        device.vSetDataBlocks(blocks[0] + blocks[1] + blocks[2] + blocks[3]);
    } else if (request == RequestGet || request == RequestVersion) {
        waitForAnswer = true;
    }
    device.vSetSlaveAddress(Hex2(SlaveAddress));
    device.vSetMasterAddress(Hex2(MasterAddress));

    LastCommand = request;
    // A "VER" holds the window as a read does; a request that goes while a
    // read is held rides along with it.
    if (request == RequestVersion) MoveRequest(TRequestState::Reading);
    MoveRequest(Busy() ? TRequestState::ReadQueued : TRequestState::Queued);
    if (request == RequestSet) ShowSetPending(true);

    const std::string mnemonic = GetVarixCommandName(code);
    packet->WaitForAnswer = waitForAnswer;
    packet->Requester = Requester_;
    packet->PortName = PortName;
    packet->Description = mnemonic + " message to " + Hex2(SlaveAddress);
    packet->CommandName = mnemonic;
    packet->XMLText = device.strCreateFrame();
    LedText = "Waiting Delivery";
    Changed();
    std::uint64_t setSerial = 0;
    if (request == RequestSet) {
        setSerial = ++SetSerial_;
        NamedSinceSet_ = false;
        for (WantedOutput& want : Wanted_) want.Carried = setSerial;
        CarriedSerial_ = setSerial;
        ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
            CarriedImage_[unit][index] = port->Value;
        });
        ++SetsSent;
        CountOut_ = CarriesCount(*Frames_[0]);
        if (CountOut_) CarriedCounts_ = Frames_[0]->CounterOutputData;
    }
    OutstandingRequest& outstanding = Outstanding_.emplace_back();
    outstanding.SetSerial = setSerial;
    outstanding.Address = SlaveAddress;
    outstanding.Request.Start(packet, [this, alive, request = &outstanding](TCommStackPacket* p, TRequestEnd end) {
        if (alive.expired()) return;
        TPollerEvent event(Host_, alive);
        RequestEnded(request, p, end);
    });
    ++RequestsSent;
    packet->Send();
}

void TSlavePoller::RequestEnded(const OutstandingRequest* request, TCommStackPacket* packet, TRequestEnd end)
{
    if (Detached_) return;
    const std::uint64_t setSerial = request->SetSerial;
    const bool left = request->Left;
    const std::uint32_t address = request->Address;
    const bool count = setSerial != 0 && CountOut_;
    if (setSerial) CountOut_ = false;
    Outstanding_.remove_if([request](const OutstandingRequest& o) { return &o == request; });
    if (end == TRequestEnd::Answered || end == TRequestEnd::Failed) {
        AnsweredSetSerial_ = setSerial;
        ResponseReceived(packet, left, address);
    } else {
        EndedUnanswered(setSerial != 0);
    }
    if (Detached_) return;
    if (setSerial) {
        // A count is sent once: one that was not acknowledged is not
        // carried again, and the window shows it was not delivered.
        if (count && AckedSetSerial_ != setSerial) CountFailed();
        if (count && AckedSetSerial_ == setSerial) CountDelivered();
        // A SET that ended with no acknowledgement, no refusal and no
        // read-back under way: what it carried is owed, and the slave missed it.
        // A newer command may have replaced what it carried: the slave
        // missed it all the same.
        const bool readBack = VerifyingSet_ && ReadBackSetSerial_ == setSerial;
        const bool missed = AckedSetSerial_ != setSerial && RefusedSetSerial_ != setSerial;
        if (!readBack && missed) {
            ReleaseCarried(setSerial);
            SetMissed();
        }
    }
    MoveSet();
}

void TSlavePoller::EndedUnanswered(bool setEnded)
{
    if (Outstanding_.empty()) LedText = "Operation";
    if (setEnded) SetFailed("no acknowledgement");
    NoResponse(false);
    Changed();
    Host_.BroadcastSlaveUpdate();
}

void TSlavePoller::PacketSent(TCommStackPacket* packet)
{
    if (Detached_) return;
    for (OutstandingRequest& outstanding : Outstanding_)
        if (outstanding.Request.Packet() == packet) outstanding.Left = true;
    LedText = "Packet Sent";
    if (Request_ == TRequestState::ReadQueued) MoveRequest(TRequestState::ReadSent);
    if (Request_ == TRequestState::Queued) MoveRequest(TRequestState::Sent);
    Changed();
}

void TSlavePoller::NoResponse(bool unsupportedMessage)
{
    if (LastCommand == RequestVersion) {
        if (unsupportedMessage) DovraBase::ShowInformationMessage("Slave doesn't support this feature!");
    } else if (LostConnectionEnabled && UpdateMode != ModeManual) {
        if (FailureCount < LostConnectionCount) ++FailureCount;
        if (FailureCount >= LostConnectionCount) {
            LostConnectionMode = true;
            FailureCount = 0;
        }
    }
    ShowResponseError(AlarmNoResponse);
    EndFailedRequest();
}

void TSlavePoller::EndFailedRequest()
{
    // A read-back that failed leaves the restored outputs confirmed; the
    // slave was not heard, so the SET goes again after its pause.
    if (VerifyingSet_) {
        VerifyingSet_ = false;
        SetFailed("no acknowledgement");
        ReleaseCarried(ReadBackSetSerial_);
        SetMissed();
    }
    ShowSetPending(false);
    MoveRequest(TRequestState::Idle);
}

void TSlavePoller::UnknownSetOutcome()
{
    VerifyingSet_ = true;
    ++SetsReadBack;
    Host_.AddTrackerLine("Error: Slave " + std::to_string(SlaveAddress) +
                             " did not acknowledge SET in time, reading it back!",
                         2);
    // Straight to the read: the SET's request does not end here (its end
    // would take the counts as sent and confirm nothing).
    LedEnabled = true;
    ShowSetPending(true);
    MoveRequest(TRequestState::Reading);
    Send(RequestGet, false);
}

void TSlavePoller::PortLostFailure(std::uint8_t request)
{
    if (!LostAlarmShown_) {
        LostAlarmShown_ = true;
        LastCommand = request;
        NoResponse(false);
        if (request == RequestSet) SetFailed("the port lost its device");
        Host_.BroadcastSlaveUpdate();
        return;
    }
    // Shown already: the request just ends, and the timer goes on.
    VerifyingSet_ = false;
    ShowSetPending(false);
    MoveRequest(TRequestState::Idle);
    if (request == RequestSet) SetFailed("the port lost its device");
}

void TSlavePoller::DeviceLost()
{
    if (Detached_ || Remote) return;
    LostAlarmShown_ = false;
    // A request under way ends unanswered on the closed port by itself.
    if (Request_ != TRequestState::Idle || SetPending) return;
    LostAlarmShown_ = true;
    NoResponse(false);
    Host_.BroadcastSlaveUpdate();
}

void TSlavePoller::ResponseReceived(TCommStackPacket* packet, bool left, std::uint32_t address)
{
    if (Detached_ || !packet) return;
    AnswerLateFrames_ = packet->LateFrames;
    LateFrames += packet->LateFrames;
    if (left) {
        LedText = "Operation";
        switch (packet->Result) {
        case cspResultDone:
            LostConnectionMode = false;
            FailureCount = 0;
            LostAlarmShown_ = false;
            // The window's address changed while the request was out: the
            // answer is the former slave's, not this one's.
            if (address != SlaveAddress) {
                InvalidResponse();
                break;
            }
            // The stack judged the frame (the addressed slave's, to this
            // master) and parsed it; none is no answer the window can read.
            ProcessResponse(packet->Answer ? *packet->Answer : TVarixProtocolDataPacket());
            break;
        case cspResultTimedOut:
            // A SET written to an open line and not acknowledged in time may
            // have switched the slave or not; a SET already being read back
            // fails as any request.
            // (Units with counters are left out: their read is followed by a
            // counter reset, which would overtake the SET sent again.)
            if (AnsweredSetSerial_ && !VerifyingSet_ && Frames_[0]->DeviceType >= 1 &&
                Frames_[0]->DeviceType <= 3 && !Host_.PortLost() && Host_.IsConnected()) {
                ReadBackSetSerial_ = AnsweredSetSerial_;
                UnknownSetOutcome();
                break;
            }
            if (Host_.PortLost()) LostAlarmShown_ = true;
            if (AnsweredSetSerial_) SetFailed(Host_.PortLost() ? "the port lost its device" : "no acknowledgement");
            NoResponse(true);
            break;
        case cspResultRefused:
            FailureCount = 0;
            SlaveHeard();
            // The slave refuses what the SET carries: it is not sent again.
            if (AnsweredSetSerial_) RefusedSetSerial_ = AnsweredSetSerial_;
            if (AnsweredSetSerial_)
                std::erase_if(Wanted_, [&](const WantedOutput& w) { return w.Carried && w.Carried <= AnsweredSetSerial_; });
            ShowResponseError(AlarmNack);
            EndFailedRequest();
            LostConnectionMode = false;
            break;
        default:
            // No outcome the window knows: the request is over all the same,
            // so the cycle goes on.
            ShowSetPending(false);
            MoveRequest(TRequestState::Idle);
            break;
        }
        Changed();
    }
    AnsweredSetSerial_ = 0;
    if (!Detached_) {
        packet->Handled = true;
        Host_.BroadcastSlaveUpdate();
    }
}

void TSlavePoller::InvalidResponse()
{
    ShowResponseError(AlarmInvalid);
    if (LastCommand == RequestSet) ShowSetPending(false);
    MoveRequest(TRequestState::Idle);
}

void TSlavePoller::ProcessResponse(const TVarixProtocolDataPacket& answer)
{
    ++AnswersProcessed;
    Host_.AddTrackerLine(GetVarixCommandName(answer.u8Command) + " from " + Hex2(answer.u32MasterAddress) + " (" +
                             answer.strGetRawText() + ")",
                         0);
    const std::uint8_t command = answer.u8Command;
    // The stack hands over only this slave's frames: one the window can
    // read says the slave is heard.
    if (command == vcACK || command == vcSET || command == vcSCD || command == vcSMD || command == vcVRS)
        SlaveHeard();
    switch (command) {
    case vcACK:
        MoveRequest(TRequestState::Idle);
        if (LastCommand == RequestSet) {
            VerifyingSet_ = false;
            ShowSetPending(false);
        }
        if (AnsweredSetSerial_) {
            AckedSetSerial_ = AnsweredSetSerial_;
            SetAcknowledged();
        }
        ConfirmWanted(AnsweredSetSerial_);
        ShowResponseError(AlarmNone);
        break;
    case vcSET: {
        if (VerifyingSet_ && LastCommand == RequestGet) {
            // The read-back of a SET with unknown outcome. A frame of the
            // slave that came late meanwhile is the SET's acknowledgement:
            // the slave holds what it carried. Else the SET was lost and its
            // outputs go again.
            VerifyingSet_ = false;
            ShowSetPending(false);
            if (AnswerLateFrames_ > 0) {
                Host_.AddTrackerLine("Slave " + std::to_string(SlaveAddress) +
                                         " acknowledged SET late, its outputs are set",
                                     3);
                SetAcknowledged();
                ConfirmWanted(ReadBackSetSerial_);
            } else {
                // The slave answers: what it missed goes again at once the
                // first time; after more misses, when the pause ends.
                SetFailed("no acknowledgement");
                ReleaseCarried(ReadBackSetSerial_);
                SetMissed();
                SlaveHeard();
            }
        }
        MoveRequest(TRequestState::Idle);
        CollectChanges = true;
        ChangedPorts.Clear();
        RoutedChangedPorts.Clear();
        if (answer.strGetBlockTypes() != BlockTypes) SetExtensions(answer.strGetBlockTypes());
        const bool unpacked = UnpackData(answer, true);
        if (unpacked) {
            UpdateFrameAlarms();
            HandOverRoutes();
        }
        CollectChanges = false;
        ShowResponseError(unpacked ? AlarmNone : AlarmInvalid);
        ChangedPorts.Clear();
        RoutedChangedPorts.Clear();
        break;
    }
    case vcSCD:
    case vcSMD: {
        MoveRequest(TRequestState::Idle);
        if (command == vcSCD && answer.strGetBlockTypes() != BlockTypes) SetExtensions(answer.strGetBlockTypes());
        if (!UnpackData(answer, false)) {
            // Counters that could not be read are not reset either.
            ShowResponseError(AlarmInvalid);
            break;
        }
        if (command == vcSCD) UpdateFrameAlarms();
        ShowResponseError(AlarmNone);
        SendRequest(RequestReset);
        break;
    }
    case vcVRS: {
        MoveRequest(TRequestState::Idle);
        ShowResponseError(AlarmNone);
        const std::string version = answer.strGetVersionText();
        DovraBase::ShowInformationMessage("Slave version is v" + (version.size() > 1 ? version.substr(1) : ""));
        break;
    }
    default:
        InvalidResponse();
        break;
    }
}

bool TSlavePoller::UnpackData(const TVarixProtocolDataPacket& answer, bool collect)
{
    // The k-th present block belongs to the k-th unit. The parser splits the
    // data by block types of its own (a base unit block is always read as
    // long as a Varix 100 one), so the data are joined again and split by the
    // units' real data lengths; they must fit exactly and be hex.
    std::string data;
    std::uint32_t present = 0;
    for (std::uint8_t block = 0; block < 4; ++block) {
        if (answer.u8GetBlockType(block) == 0) continue;
        data += BlockText(answer, block);
        ++present;
    }
    std::vector<std::string> pieces;
    std::size_t offset = 0;
    for (std::uint32_t k = 0; k < present; ++k) {
        const std::size_t length = BlockLengthOf(Frames_[k]->DeviceType);
        if (offset + length > data.size()) return false;
        pieces.push_back(data.substr(offset, length));
        offset += length;
    }
    if (offset != data.size()) return false;
    for (const std::string& piece : pieces) {
        if (!DovraBase::IsHexString(piece)) return false;
    }
    for (std::uint32_t k = 0; k < pieces.size(); ++k) {
        TSlaveFrameModel* frame = Frames_[k];
        std::array<std::uint32_t, TSlaveFrameModel::PortCount> before{};
        for (std::uint32_t i = 0; i < TSlaveFrameModel::PortCount; ++i) before[i] = frame->Port(i)->Value;
        frame->SetInputData(pieces[k]);
        if (!collect || !CollectChanges) continue;
        for (std::uint32_t i = 0; i < TSlaveFrameModel::PortCount; ++i) {
            TVarixPort* port = frame->Port(i);
            if (port->Direction != TVarixPort::DirectionInput || port->Value == before[i]) continue;
            ChangedPorts.Add(port, port->ID);
            if (port->Routed) RoutedChangedPorts.Add(port, port->ID);
        }
    }
    return true;
}

void TSlavePoller::HandOverRoutes()
{
    TVarixRouteObjectList* routes = Host_.GetRouteList();
    if (!routes || !routes->OnPortsChanged) return;
    if (routes->ForceSendRouteData) {
        GetRoutedInputPorts(&RoutedChangedPorts, true);
        if (RoutedChangedPorts.GetCount() > 0) routes->OnPortsChanged(&RoutedChangedPorts);
    } else if (RoutedChangedPorts.GetCount() > 0) {
        routes->OnPortsChanged(&ChangedPorts);
    }
}

void TSlavePoller::ClearCounterValue(TSlaveFrameModel*, TVarixPort* port)
{
    // A mirror's counters belong to the owning master: nothing is reset there
    // and the value stays as the owner reported it.
    if (Detached_ || !port || Remote) return;
    if (!DovraBase::ShowYesNoQuestion("Are you sure you want clear value?", false)) return;
    if (!Host_.CheckConnection()) return;
    port->ClearValue();
    port->SetValue(0);
    SendRequest(RequestReset);
    if (TVarixPort* ci2 = Frames_[0]->PortByName("CI2")) ci2->SetValue(0);
}

// ---------------------------------------------------------------- outputs

namespace {
bool Refuse(const char* message)
{
    DovraBase::ShowErrorMessage(message);
    return false;
}
}  // namespace

bool TSlavePoller::SetMayGo(TSetAsker asker, TSlaveFrameModel* frame, const TVarixPort* port)
{
    // A peer's SET: a local window sends it whatever its mode; SendRequest
    // makes it wait for a request out.
    // Outputs not yet known are taken as held before the peer's values are
    // written into them.
    if (asker == TSetAsker::RemoteSet) {
        if (Remote) return false;
        HoldFirstSight();
        return true;
    }
    if (Detached_) return false;
    const bool click = asker == TSetAsker::OutputClick;
    if (click) {
        if (!frame || !port) return false;
        if (port->Routed) return Refuse("Routed ports cannot be changed!");
        if (port->Automated) return Refuse("Automated ports cannot be changed!");
    }
    if (Remote) {
        // A click hears first that the owner is away, the Send button first
        // that the window is read-only.
        if (!click && ReadOnly) return Refuse("Slave is set to be read-only!");
        if (!Host_.IsConnected()) return Refuse("Remote slave is not connected!");
        if (ReadOnly) return Refuse("Slave is set to be read-only!");
    }
    if (click) {
        if (UpdateMode == ModeAuto)
            return Refuse("Output ports cannot be changed when slave update mode is set to AUTO!");
        if (UpdateMode == ModeTime && UpdateTime.u32GetSeconds() < 3)
            return Refuse("Output ports cannot be changed when slave update mode time is less than 3 seconds!");
        // An unconfirmed output waits for the acknowledgement of its
        // command; one only read from a file (or meant for another address)
        // is commanded by the click, whose SET confirms it.
        if ((!port->Confirmed && !OnlyUnknown(port)) || SetPending || Busy()) return false;
        HoldFirstSight();
        frame->StoreDigitalOutputData();
    }
    if (Remote) return !SetPending;
    return Host_.CheckConnection() && !SetPending;
}

void TSlavePoller::OutputPortClicked(TSlaveFrameModel* frame, TVarixPort* port)
{
    if (!SetMayGo(TSetAsker::OutputClick, frame, port)) return;
    port->SetValue(port->GetValue() == 0 ? 1 : 0);
    port->SetConfirmed(false);
    if (Remote) {
        // The owner's answer confirms it (the mirror's own flag).
        PendingOutputPort = port;
        Host_.SendRemoteSet();
        return;
    }
    WantOutput(port);
    SendRequest(RequestSet);
}

void TSlavePoller::SendAnalogDataButtonClick()
{
    if (!SetMayGo(TSetAsker::SendButton)) return;
    for (TSlaveFrameModel* frame : Frames_) frame->StoreOutputData();
    if (Remote)
        Host_.SendRemoteSet();
    else
        SendRequest(RequestSet);
}

// ---------------------------------------------------------------- extensions

void TSlavePoller::SetExtensions(const std::string& text)
{
    // Three characters; one that is missing or no hex digit is an absent "F".
    std::string types = "FFF";
    for (std::size_t i = 0; i < 3 && i < text.size(); ++i) {
        const char c = text[i];
        if (DovraBase::IsHexString(std::string(1, c))) types[i] = c;
    }
    if (types == BlockTypes) {
        Host_.ExtensionsChanged(false);
        return;
    }
    // A unit is the frame it fills, whichever block carries it: a frame
    // whose unit stays (a slave first known as "1FF" from a workspace that
    // reports "F1F") keeps its values and routes.
    const std::string units = Compacted(types);
    TVarixRouteObjectList* routes = Host_.GetRouteList();
    for (std::uint32_t i = 1; i <= 3; ++i) {
        if (Extensions[i - 1] == units[i - 1]) continue;
        TSlaveFrameModel* frame = Frames_[i];
        if (routes) {
            std::vector<std::string> ids;
            frame->GetPortIds(ids, true);
            routes->DeletePortRoutes(ids);
        }
        frame->ResetPorts();
        std::erase_if(Wanted_, [i](const WantedOutput& w) { return w.Unit == i; });
        Held_[i] = {};
    }
    ExtensionCount = 0;
    BlockTypes = types;
    Extensions = units;
    for (std::uint32_t i = 1; i <= 3; ++i) {
        TSlaveFrameModel* frame = Frames_[i];
        const std::string c(1, Extensions[i - 1]);
        const std::uint32_t value = DovraBase::StringHexToInt(c);
        if (value >= 1 && value <= 14) {
            frame->SetDeviceType(static_cast<std::int8_t>(GetExtensionTypeFromChar(c)));
            frame->SetPresent(true);
            ++ExtensionCount;
        } else {
            frame->SetPresent(false);
        }
    }
    Host_.ExtensionsChanged(true);
}

bool TSlavePoller::HasUnit(std::uint32_t index) const
{
    if (index == 0) return true;
    return index < 4 && Frames_[index]->Present;
}

std::uint32_t TSlavePoller::BlockOfUnit(std::uint32_t index) const
{
    std::uint32_t unit = 0;
    for (std::uint32_t block = 1; block <= 3 && block <= BlockTypes.size(); ++block) {
        if (BlockTypes[block - 1] != 'F' && ++unit == index) return block;
    }
    return 0;
}

void TSlavePoller::GetRoutedInputPorts(TVarixPortList* list, bool localOnly) const
{
    if (!list || (localOnly && Remote)) return;
    Frames_[0]->GetRoutedInputPorts(list);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        if (HasUnit(i)) Frames_[i]->GetRoutedInputPorts(list);
    }
}

// ---------------------------------------------------------------- closing

void TSlavePoller::Detach()
{
    if (Detached_) return;
    UpdateTimer.stop();
    // Cancelled: their packets go out no more and call back no more.
    Outstanding_.clear();
    Detached_ = true;
    Alive_.reset();
    PendingOutputPort = nullptr;
    SetPauseTimer_.Stop();
    Wanted_.clear();
    SetState_ = TSetState::Settled;
}

// ---------------------------------------------------------------- wanted outputs

template <typename F> void TSlavePoller::ForEachOutput(F&& f) const
{
    for (std::uint32_t unit = 0; unit < 4; ++unit) {
        if (!HasUnit(unit)) continue;
        const TSlaveFrameModel* frame = Frames_[unit];
        for (std::uint32_t i = 0; i < TSlaveFrameModel::PortCount; ++i) {
            if (!TSlaveFrameModel::TypeHasPort(frame->DeviceType, i)) continue;
            TVarixPort* port = frame->Port(i);
            if (!port || port->Direction != TVarixPort::DirectionOutput) continue;
            if (port->Kind != TVarixPort::KindDigital && port->Kind != TVarixPort::KindAnalog) continue;
            f(unit, i, port);
        }
    }
}

void TSlavePoller::Want(std::uint32_t unit, std::uint32_t index, std::uint32_t value)
{
    for (WantedOutput& w : Wanted_) {
        if (w.Unit == unit && w.Port == index) {
            w.Value = value;
            w.Carried = 0;
            return;
        }
    }
    Wanted_.push_back({unit, index, value, 0});
}

void TSlavePoller::WantOutput(TVarixPort* port)
{
    if (Detached_ || Remote || !port) return;
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* p) {
        if (p != port) return;
        Want(unit, index, p->Value);
        NamedSinceSet_ = true;
        CommandSinceMiss_ = true;
    });
}

void TSlavePoller::OutputNotSent(const std::string& reason)
{
    // No SET went: the outputs stay shown as asked for, marked unconfirmed,
    // and go when the port is open again. The ports named for this command
    // are wanted now; a later SET that names none asks for every output.
    NamedSinceSet_ = false;
    if (Wanted_.empty()) return;
    ResendReason_ = reason;
    ApplyWanted();
    MoveSet();
    Changed();
}

std::uint32_t TSlavePoller::CommandedValue(const TVarixPort* port) const
{
    if (!port) return 0;
    for (const WantedOutput& w : Wanted_)
        if (Frames_[w.Unit]->Port(w.Port) == port) return w.Value;
    return port->GetValue();
}

void TSlavePoller::OutputsUnknown()
{
    if (Detached_ || Remote) return;
    // Commands not yet on their way were meant for what the window showed
    // before; one on its way is confirmed by its acknowledgement.
    std::erase_if(Wanted_, [](const WantedOutput& w) { return w.Carried == 0; });
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
        Held_[unit][index] = {0, false, true};
        port->HeldValue = 0;
        port->SetConfirmed(false);
    });
    MoveSet();
    Changed();
}

void TSlavePoller::RecordWanted()
{
    // No port named: the SET asks for every output as shown.
    if (!NamedSinceSet_)
        ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) { Want(unit, index, port->Value); });
    NamedSinceSet_ = false;
}

void TSlavePoller::ApplyWanted()
{
    std::array<bool, 4> analog{};
    for (const WantedOutput& w : Wanted_) {
        TVarixPort* port = Frames_[w.Unit]->Port(w.Port);
        if (port->Value != w.Value) port->SetValue(w.Value);
        const HeldOutput& held = Held_[w.Unit][w.Port];
        if (!held.Known || held.Value != w.Value) {
            port->HeldValue = held.Known ? held.Value : 0;
            port->SetConfirmed(false);
        }
        if (port->Kind == TVarixPort::KindAnalog) analog[w.Unit] = true;
    }
    for (std::uint32_t unit = 0; unit < 4; ++unit)
        if (analog[unit]) Frames_[unit]->AnalogOutputData = Frames_[unit]->EncodeAnalogOutputs();
}

bool TSlavePoller::OnlyUnknown(const TVarixPort* port) const
{
    bool unknown = false;
    if (Remote) return false;
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* p) {
        if (p == port) unknown = Held_[unit][index].Unknown && !IsWanted(unit, index);
    });
    return unknown;
}

bool TSlavePoller::IsWanted(std::uint32_t unit, std::uint32_t index) const
{
    return std::any_of(Wanted_.begin(), Wanted_.end(),
                       [&](const WantedOutput& w) { return w.Unit == unit && w.Port == index; });
}

void TSlavePoller::HoldFirstSight()
{
    if (Remote) return;
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
        const HeldOutput& held = Held_[unit][index];
        if (!held.Known && !held.Unknown && port->Confirmed && !IsWanted(unit, index)) Hold(unit, index, port->Value);
    });
}

void TSlavePoller::Hold(std::uint32_t unit, std::uint32_t index, std::uint32_t value)
{
    Held_[unit][index] = {value, true};
    Frames_[unit]->Port(index)->HeldValue = value;
}

void TSlavePoller::ConfirmWanted(std::uint64_t serial)
{
    if (serial == 0) return;
    std::erase_if(Wanted_, [&](const WantedOutput& w) {
        if (!w.Carried || w.Carried > serial) return false;
        Hold(w.Unit, w.Port, w.Value);
        TVarixPort* port = Frames_[w.Unit]->Port(w.Port);
        if (port->Value == w.Value) port->SetConfirmed(true);
        return true;
    });
    // A SET carries every output as shown: those no command asked for
    // (read from a file, say) are held now as well, as the SET carried them.
    if (CarriedSerial_ == serial) {
        ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
            if (std::any_of(Wanted_.begin(), Wanted_.end(),
                            [&](const WantedOutput& w) { return w.Unit == unit && w.Port == index; }))
                return;
            const std::uint32_t carried = CarriedImage_[unit][index];
            Hold(unit, index, carried);
            if (!port->Confirmed && port->Value == carried) port->SetConfirmed(true);
        });
    }
    if (!Wanted_.empty()) return;
    StoreRestorePoint();
    Changed();
}

void TSlavePoller::SetFailed(const std::string& reason)
{
    if (Wanted_.empty()) return;
    ResendReason_ = reason;
    // The window shows what the slave holds, not what it missed.
    RestoreOutputs();
    Changed();
}

bool TSlavePoller::ReleaseCarried(std::uint64_t serial)
{
    // The SET may have reached the slave with only its acknowledgement lost:
    // an output it changed is in doubt, shown unconfirmed (as one read from
    // a file) until a SET carrying it is acknowledged.
    if (serial != 0 && serial == CarriedSerial_) {
        ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
            HeldOutput& held = Held_[unit][index];
            if (held.Known && held.Value == CarriedImage_[unit][index]) return;
            held.Known = false;
            held.Unknown = true;
            port->SetConfirmed(false);
        });
    }
    bool released = false;
    for (WantedOutput& w : Wanted_) {
        if (serial == 0 || w.Carried != serial) continue;
        w.Carried = 0;
        released = true;
    }
    if (released && ResendReason_.empty()) ResendReason_ = "no acknowledgement";
    return released;
}

void TSlavePoller::SlaveHeard()
{
    // The pause keeps its length: only an acknowledged SET resets it.
    Silent_ = false;
}

void TSlavePoller::SetMissed()
{
    SetPauseMs_ = SetsMissed_ ? std::min(SetPauseMs_ * 2, SetPauseMostMs) : SetPauseFirstMs;
    ++SetsMissed_;
    Silent_ = true;
    SilentSinceMs_ = NowMs();
    CommandSinceMiss_ = false;
}

void TSlavePoller::SetAcknowledged()
{
    SetsMissed_ = 0;
    SetPauseMs_ = SetPauseFirstMs;
    ResentWhenHeard_ = false;
}

bool TSlavePoller::SetPauseHolds() const
{
    if (NowMs() >= SilentSinceMs_ + SetPauseMs_) return false;
    // A silent slave gets no SET before its pause ends. Once heard, it gets
    // the missed SET again at once; if it misses that one too (it answers
    // reads but does not take SETs), the next resend waits for the pause as
    // well. A newer command does not wait for it.
    return Silent_ || (ResentWhenHeard_ && !CommandSinceMiss_);
}

void TSlavePoller::CountFailed()
{
    // The slave may not have counted: each counter output shows the last
    // count the slave acknowledged (0 when none), not the failed one nor
    // whatever the restore point held, and the next SET carries none.
    TSlaveFrameModel* base = Frames_[0];
    const char* names[] = {"CO1", "CO2"};
    std::string state;
    for (std::size_t i = 0; i < 2; ++i) {
        TVarixPort* port = base->PortByName(names[i]);
        if (!port) continue;
        if (port->AutoMode) {
            state += DovraBase::IntToHexFixed(static_cast<int>(port->GetValue()), 8);
            continue;
        }
        state += "00000000";
        port->SetValue(DeliveredCounts_[i]);
    }
    base->CounterOutputData = state;
    Host_.AddTrackerLine("Error: Slave " + std::to_string(SlaveAddress) + " did not acknowledge the count, not sent again!", 2);
    Changed();
}

void TSlavePoller::CountDelivered()
{
    TSlaveFrameModel* base = Frames_[0];
    const char* names[] = {"CO1", "CO2"};
    for (std::size_t i = 0; i < 2; ++i) {
        const TVarixPort* port = base->PortByName(names[i]);
        if (!port || port->AutoMode || CarriedCounts_.size() < (i + 1) * 8) continue;
        const std::string part = CarriedCounts_.substr(i * 8, 8);
        if (part != "00000000" && DovraBase::IsHexString(part)) DeliveredCounts_[i] = DovraBase::StringHexToInt(part);
    }
}

bool TSlavePoller::SetOwed() const
{
    return std::any_of(Wanted_.begin(), Wanted_.end(), [](const WantedOutput& w) { return w.Carried == 0; });
}

bool TSlavePoller::SetOut() const
{
    return std::any_of(Outstanding_.begin(), Outstanding_.end(), [](const OutstandingRequest& o) { return o.SetSerial; });
}

void TSlavePoller::ShowSetPending(bool pending)
{
    SetPending = pending;
    if (!Remote) UpdateButtons();
}

void TSlavePoller::MoveSet(bool command)
{
    // A SET sent may end at once (a closed stack) and move the state again:
    // that move runs after this one, not inside it.
    MoveCommand_ = MoveCommand_ || command;
    if (MovingSet_) {
        MoveAgain_ = true;
        return;
    }
    MovingSet_ = true;
    do {
        MoveAgain_ = false;
        const bool asked = MoveCommand_;
        MoveCommand_ = false;
        StepSet(asked);
    } while (MoveAgain_ && !Detached_);
    MovingSet_ = false;
}

void TSlavePoller::StepSet(bool command)
{
    const TSetState before = SetState_;
    TSetState next = TSetState::Settled;
    if (Detached_ || Remote) {
        next = TSetState::Settled;
    } else if (VerifyingSet_) {
        next = TSetState::ReadBack;
    } else if (SetOut()) {
        next = TSetState::Out;
    } else if (!SetOwed()) {
        next = TSetState::Settled;
    } else if (!Outstanding_.empty()) {
        // One request of the slave at a time: the SET follows the one out.
        next = TSetState::Waiting;
        if (!SetPending) ShowSetPending(true);
    } else if (Host_.PortLost()) {
        // The port is opened again by the station; the SET goes then.
        if (!LostAlarmShown_) PortLostFailure(RequestSet);
        ResendReason_ = "the port lost its device";
        next = TSetState::Waiting;
    } else if (!command && !Host_.IsConnected()) {
        next = TSetState::Waiting;
        if (SetPending) ShowSetPending(false);
    } else if (SetPauseHolds()) {
        next = TSetState::Paused;
        if (SetPending) ShowSetPending(false);
    } else {
        SendSet(command);
        next = SetOut() ? TSetState::Out : TSetState::Waiting;
    }
    SetState_ = next;
    if (next == TSetState::Paused) {
        if (before != TSetState::Paused || !SetPauseTimer_.IsActive())
            SetPauseTimer_.Start(std::chrono::milliseconds(std::max<std::int64_t>(SilentSinceMs_ + SetPauseMs_ - NowMs(), 0)));
    } else {
        SetPauseTimer_.Stop();
    }
    if (next == TSetState::Settled && SetPending && Outstanding_.empty()) ShowSetPending(false);
}

void TSlavePoller::SendSet(bool command)
{
    if (SetsMissed_ > 0 && !Silent_) ResentWhenHeard_ = true;
    ApplyWanted();
    if (!ResendReason_.empty()) {
        const std::string line = "SET to Slave " + std::to_string(SlaveAddress) + " sent again (" + ResendReason_ + ")";
        Host_.AddTrackerLine(line, 3);
        Host_.AddActionLogLine(line);
        ++OutputsResent;
        ResendReason_.clear();
    }
    Send(RequestSet, command);
}

void TSlavePoller::PortOpened()
{
    if (Detached_ || Remote || Wanted_.empty()) return;
    if (ResendReason_.empty()) ResendReason_ = "its port is open again";
    MoveSet();
}

void TSlavePoller::StoreRestorePoint()
{
    if (!Wanted_.empty() || SetOut()) return;
    for (TSlaveFrameModel* frame : Frames_) {
        // A count goes once: the restore point does not arm the count shown
        // for the next SET again.
        const std::string counts = frame->CounterOutputData;
        frame->StoreOutputData();
        frame->CounterOutputData = counts;
    }
    // Outputs whose states are unknown (read from a file) stay unknown.
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
        if (port->Confirmed) Hold(unit, index, port->Value);
    });
}
