#include "app/SlavePoller.h"

#include "platform/Clock.h"

#include <algorithm>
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

std::uint32_t ClampInterval(std::uint64_t ms) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(ms, INT_MAX)); }

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Brackets one of the poller's events for its host; the end is not told to a
// host whose poller went away during the event.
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
    TSlavePollerHost& Host_;
    std::weak_ptr<bool> Alive_;
};

}  // namespace

TSlavePoller::TSlavePoller(TSlavePollerHost& host, const std::array<TSlaveFrameModel*, 4>& frames)
    : Host_(host), Frames_(frames), Alive_(std::make_shared<bool>(true))
{
    RoutedChangedPorts.SetDeleteData(false);
    ChangedPorts.SetDeleteData(false);
    UpdateTime.vSetFromSeconds(1);
    UpdateTimer.setSingleShot(false);
    // A coarse timer may fire up to 5 % late (12 ms of a 250 ms Auto period),
    // which would add more to each poll than the frames need on the line.
    UpdateTimer.setTimerType(Qt::PreciseTimer);
    UpdateTimer.setInterval(0);
    QObject::connect(&UpdateTimer, &QTimer::timeout, &UpdateTimer, [this] {
        TPollerEvent event(Host_, Alive_);
        UpdateTimerTimer();
    });
    ResendTimer.setSingleShot(true);
    QObject::connect(&ResendTimer, &QTimer::timeout, &ResendTimer, [this] {
        TPollerEvent event(Host_, Alive_);
        ResendWanted();
    });
}

TSlavePoller::~TSlavePoller()
{
    UpdateTimer.stop();
    ResendTimer.stop();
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
        ManualUpdateEnabled = Busy ? SendEnabled : true;
        TimerOff();
        break;
    case ModeTime:
        SetTimerInterval(timePeriod);
        if (!SetPending) SendEnabled = longEnough;
        ManualUpdateEnabled = Busy ? SendEnabled : longEnough;
        TimerOn();
        break;
    default:
        break;
    }
    Changed();
    if (!Remote) Host_.BroadcastSlaveUpdate();
}

void TSlavePoller::SetBusy(bool busy)
{
    Busy = busy;
    if (Remote) {
        Changed();
        return;
    }
    if (busy) {
        SendEnabled = false;
        if (!SetPending) StoreRestorePoint();
        TimerOff();
        UpdateButtons();
        return;
    }
    if (UpdateMode == ModeAuto || UpdateMode == ModeTime) {
        SetTimerInterval(PollPeriod());
        TimerOn();
    }
    UpdateButtons();
    if (SetPending && SetWaiting_) {
        SendWaitingSet();
    } else if (SetPending) {
        // A SET still pending after the read goes again.
        Resending_ = true;
        SendRequest(RequestSet);
        Resending_ = false;
    } else {
        SendEnabled = true;
        Changed();
    }
}

void TSlavePoller::SetSetPending(bool pending)
{
    SetPending = pending;
    if (!Remote) UpdateButtons();
}

void TSlavePoller::UpdateButtons()
{
    bool enabled = false;
    if (!Busy && !SetPending) {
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
    // A SET is out: the poll waits for its outcome (the timer runs on), so
    // that the read neither overtakes it nor takes its outputs as held.
    if (SetOut()) return;
    TimerOff();
    if (Busy) return;
    StoreRestorePoint();
    SetBusy(true);
    SendRequest(RequestGet);
}

void TSlavePoller::ManualUpdateButtonClick()
{
    if (Detached_) return;
    if (!Remote) {
        if (Host_.CheckConnection() && !Busy) {
            SetBusy(true);
            UpdateButtons();
            SlaveAlarm = AlarmNone;
            SendRequest(RequestGet);
        }
        return;
    }
    if (ReadOnly) {
        DovraBase::ShowErrorMessage("Slave is set to be read-only!");
    } else if (Host_.IsConnected()) {
        SetBusy(true);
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
    for (TSlaveFrameModel* frame : Frames_) frame->RestoreOutputData();
    // What the slave confirmed wins over the restore point of the frames.
    std::array<bool, 4> analog{};
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
        const HeldOutput& held = Held_[unit][index];
        if (!held.Known) return;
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
    const std::int8_t baseType = Frames_[0]->DeviceType;
    const std::uint8_t command = CommandOf(request, baseType);
    if (request == RequestSet && command != vcNONE) {
        if (!Resending_ && !PeerSetAsking) LastOwnSetMs = platform::NowMs();
        if (!Resending_) RecordWanted();
        ApplyWanted();
        // A read or a SET is out: the SET waits for its end, so that the
        // outcome of each is its own and one slave has one SET out at most.
        if (!Resending_ && ((Busy && !Outstanding_.empty()) || SetOut())) {
            SetWaiting_ = true;
            SetSetPending(true);
            Changed();
            return;
        }
        // The slave missed the last SET and has not taken one since: a new
        // command waits its turn, so that a silent slave's line carries one
        // SET a poll period however often its outputs are asked for.
        if (!Resending_ && ResendDue_ && LastWantedSetMs_ >= 0 &&
            NowMs() - LastWantedSetMs_ < static_cast<std::int64_t>(PollPeriod())) {
            ResendWanted();
            return;
        }
    }
    // A port that lost its device fails the request at once: no message, no
    // set-up dialog, no change of mode (the station opens the port again).
    if (command != vcNONE && Host_.PortLost()) {
        PortLostFailure(request);
        return;
    }
    // A base unit without a device type has no request to send: no packet is
    // made (one per poll would pile up unsent in the stack).
    if (command != vcNONE && !Host_.CheckConnection()) {
        // Nothing goes out. The check comes before the packet is made: it may
        // ask the operator and open the port, and the event loop that runs
        // meanwhile may age out and free any packet made before it.
        if (UpdateMode != ModeManual) SetUpdateMode(ModeManual);
        SetSetPending(false);
        SetBusy(false);
        if (request == RequestSet) OutputNotSent("its port was not open");
        return;
    }
    TCommStackPacket* packet = command == vcNONE ? nullptr : Host_.NewPacket();
    if (!packet) {
        SetSetPending(false);
        SetBusy(false);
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
    device.vSetCommand(command);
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
    if (request == RequestSet) {
        SetAwaitingAnswer(true);
        SetSetPending(true);
    } else if (request == RequestVersion) {
        SetBusy(true);
        SetAwaitingAnswer(true);
    }
    if (!AwaitingAnswer) SetAwaitingAnswer(true);

    const std::string mnemonic = GetVarixCommandName(command);
    packet->WaitForAnswer = waitForAnswer;
    packet->PortName = PortName;
    packet->Description = mnemonic + " message to " + Hex2(SlaveAddress);
    packet->CommandName = mnemonic;
    packet->XMLText = device.strCreateFrame();
    LedText = "Waiting Delivery";
    Changed();
    std::uint64_t setSerial = 0;
    if (request == RequestSet) {
        SetWaiting_ = false;
        ResendDue_ = false;
        ResendTimer.stop();
        setSerial = ++SetSerial_;
        for (WantedOutput& want : Wanted_) want.Carried = setSerial;
        if (!Wanted_.empty()) LastWantedSetMs_ = NowMs();
    }
    OutstandingRequest& outstanding = Outstanding_.emplace_back();
    outstanding.SetSerial = setSerial;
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
    Outstanding_.remove_if([request](const OutstandingRequest& o) { return &o == request; });
    if (end == TRequestEnd::Answered || end == TRequestEnd::Failed) {
        AnsweredSetSerial_ = setSerial;
        ResponseReceived(packet);
        return;
    }
    EndedUnanswered(setSerial != 0);
}

void TSlavePoller::EndedUnanswered(bool setEnded)
{
    if (Outstanding_.empty()) {
        LedText = "Operation";
        PacketSentFlag = false;
    }
    if (setEnded) SetFailed("no acknowledgement");
    NoResponse(false);
    Changed();
    Host_.BroadcastSlaveUpdate();
}

void TSlavePoller::PacketSent(TCommStackPacket*)
{
    if (Detached_) return;
    LedText = "Packet Sent";
    PacketSentFlag = true;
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
    SetAwaitingAnswer(false);
    EndFailedRequest();
}

void TSlavePoller::EndFailedRequest()
{
    // A read-back that failed leaves the restored outputs confirmed.
    if (VerifyingSet_) {
        VerifyingSet_ = false;
        if (PendingOutputPort) PendingOutputPort->SetConfirmed(true);
        PendingOutputPort = nullptr;
        SetFailed("no acknowledgement");
    }
    // A SET waiting for the failed read goes now.
    if (!SetWaiting_) SetSetPending(false);
    SetBusy(false);
}

void TSlavePoller::UnknownSetOutcome()
{
    VerifyingSet_ = true;
    ++SetsReadBack;
    Host_.AddTrackerLine("Error: Slave " + std::to_string(SlaveAddress) +
                             " did not acknowledge SET in time, reading it back!",
                         2);
    // Not SetAwaitingAnswer (false): that would confirm the output.
    AwaitingAnswer = false;
    LedEnabled = true;
    SetSetPending(true);
    SetBusy(true);
    SendRequest(RequestGet);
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
    SetSetPending(false);
    SetBusy(false);
    if (request == RequestSet) SetFailed("the port lost its device");
}

void TSlavePoller::DeviceLost()
{
    if (Detached_ || Remote) return;
    LostAlarmShown_ = false;
    // A request under way ends unanswered on the closed port by itself.
    if (Busy || SetPending || AwaitingAnswer) return;
    LostAlarmShown_ = true;
    NoResponse(false);
    Host_.BroadcastSlaveUpdate();
}

void TSlavePoller::ResponseReceived(TCommStackPacket* packet)
{
    if (Detached_ || !packet) return;
    AnswerLateFrames_ = packet->LateFrames;
    LateFrames += packet->LateFrames;
    bool answered = false;
    if (PacketSentFlag) {
        LedText = "Operation";
        PacketSentFlag = false;
        switch (packet->Result) {
        case cspResultDone:
            LostConnectionMode = false;
            FailureCount = 0;
            LostAlarmShown_ = false;
            answered = true;
            VarixProt.ParseData(packet->AnswerText);
            ProcessResponse(VarixProt.DataPacket);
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
            // The slave refuses what the SET carries: it is not sent again.
            if (AnsweredSetSerial_) {
                std::erase_if(Wanted_, [&](const WantedOutput& w) { return w.Carried && w.Carried <= AnsweredSetSerial_; });
                if (Wanted_.empty()) ResendDue_ = false;
            }
            ShowResponseError(AlarmNack);
            SetAwaitingAnswer(false);
            EndFailedRequest();
            LostConnectionMode = false;
            break;
        default:
            // No outcome the window knows: the request is over all the same,
            // so the cycle goes on.
            SetAwaitingAnswer(false);
            if (!SetWaiting_) SetSetPending(false);
            SetBusy(false);
            break;
        }
        Changed();
    }
    AnsweredSetSerial_ = 0;
    // The slave answered: an output it missed goes again.
    if (answered && ResendDue_ && !Detached_) ResendWanted();
    if (!Detached_) {
        packet->Handled = true;
        Host_.BroadcastSlaveUpdate();
    }
}

void TSlavePoller::InvalidResponse()
{
    ShowResponseError(AlarmInvalid);
    SetAwaitingAnswer(false);
    if (LastCommand == RequestSet && !SetWaiting_) SetSetPending(false);
    SetBusy(false);
}

void TSlavePoller::ProcessResponse(TVarixProtocolDataPacket answer)
{
    ++AnswersProcessed;
    Host_.AddTrackerLine(GetVarixCommandName(answer.u8Command) + " from " + Hex2(answer.u32MasterAddress) + " (" +
                             answer.strGetRawText() + ")",
                         0);
    const std::uint8_t command = answer.u8Command;
    // An addressed answer from another slave (a late answer of a neighbour
    // on the same line) is not this slave's.
    const bool addressed = command == vcACK || command == vcSET || command == vcSCD || command == vcSMD ||
                           command == vcVRS;
    if (addressed && answer.u32SlaveAddress != SlaveAddress) {
        InvalidResponse();
        return;
    }
    switch (command) {
    case vcACK:
        SetAwaitingAnswer(false);
        if (LastCommand == RequestSet) {
            VerifyingSet_ = false;
            if (!SetWaiting_) SetSetPending(false);
        }
        ConfirmWanted(AnsweredSetSerial_);
        ShowResponseError(AlarmNone);
        if (AnsweredSetSerial_) SendWaitingSet();
        break;
    case vcSET: {
        if (VerifyingSet_ && LastCommand == RequestGet) {
            // The read-back of a SET with unknown outcome. A frame of the
            // slave that came late meanwhile is the SET's acknowledgement:
            // the slave holds what it carried. Else the SET was lost and its
            // outputs go again.
            VerifyingSet_ = false;
            if (!SetWaiting_) SetSetPending(false);
            if (AnswerLateFrames_ > 0) {
                Host_.AddTrackerLine("Slave " + std::to_string(SlaveAddress) +
                                         " acknowledged SET late, its outputs are set",
                                     3);
                if (PendingOutputPort) PendingOutputPort->SetConfirmed(true);
                PendingOutputPort = nullptr;
                ConfirmWanted(ReadBackSetSerial_);
            } else {
                SetFailed("no acknowledgement");
            }
            SetAwaitingAnswer(false);
            SetBusy(false);
        } else {
            SetBusy(false);
            SetAwaitingAnswer(false);
        }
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
        SetBusy(false);
        SetAwaitingAnswer(false);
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
        SetBusy(false);
        SetAwaitingAnswer(false);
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

void TSlavePoller::SetAwaitingAnswer(bool awaiting)
{
    AwaitingAnswer = awaiting;
    if (awaiting) {
        LedEnabled = false;
        if (UpdateMode == ModeTime && LastCommand == RequestGet) TimerOff();
        Changed();
        return;
    }
    LedEnabled = true;
    if (PendingOutputPort && LastCommand == RequestSet) {
        PendingOutputPort->SetConfirmed(true);
        PendingOutputPort = nullptr;
    }
    TSlaveFrameModel* base = Frames_[0];
    if (base->DeviceType == 4 && LastCommand == RequestSet) {
        std::string state;
        for (const char* name : {"CO1", "CO2"}) {
            const TVarixPort* port = base->PortByName(name);
            state += port && port->AutoMode ? DovraBase::IntToHexFixed(static_cast<int>(port->GetValue()), 8)
                                            : std::string("00000000");
        }
        base->CounterOutputData = state;
    }
    UpdateButtons();
    if (UpdateMode == ModeTime) TimerOn();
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
    if (asker == TSetAsker::RemoteSet) return !Remote;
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
        if (!port->Confirmed || SetPending || Busy) return false;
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
    PendingOutputPort = port;
    if (Remote) {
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
    ResendTimer.stop();
    Wanted_.clear();
    ResendDue_ = false;
    SetWaiting_ = false;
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
    });
}

void TSlavePoller::OutputNotSent(const std::string& reason)
{
    // No SET went: the outputs stay shown as asked for, marked unconfirmed,
    // and go when the port is open again.
    if (Wanted_.empty()) return;
    ResendDue_ = true;
    ResendReason_ = reason;
    ApplyWanted();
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
        if (!held.Known || held.Value != w.Value) port->SetConfirmed(false);
        if (port->Kind == TVarixPort::KindAnalog) analog[w.Unit] = true;
    }
    for (std::uint32_t unit = 0; unit < 4; ++unit)
        if (analog[unit]) Frames_[unit]->AnalogOutputData = Frames_[unit]->EncodeAnalogOutputs();
}

void TSlavePoller::ConfirmWanted(std::uint64_t serial)
{
    if (serial == 0) return;
    std::erase_if(Wanted_, [&](const WantedOutput& w) {
        if (!w.Carried || w.Carried > serial) return false;
        Held_[w.Unit][w.Port] = {w.Value, true};
        TVarixPort* port = Frames_[w.Unit]->Port(w.Port);
        if (port->Value == w.Value) port->SetConfirmed(true);
        return true;
    });
    if (!Wanted_.empty()) return;
    ResendDue_ = false;
    ResendTimer.stop();
    StoreRestorePoint();
    Changed();
}

void TSlavePoller::SetFailed(const std::string& reason)
{
    if (Wanted_.empty()) return;
    ResendDue_ = true;
    ResendReason_ = reason;
    PendingOutputPort = nullptr;
    // The window shows what the slave holds, not what it missed.
    RestoreOutputs();
    Changed();
}

void TSlavePoller::ResendWanted()
{
    if (Detached_ || Remote || Wanted_.empty()) {
        ResendDue_ = false;
        return;
    }
    if (!ResendDue_) return;
    // Not idle: the end of the request under way (an answer) tries again.
    if (Busy || SetPending || AwaitingAnswer || !Outstanding_.empty() || Host_.PortLost()) return;
    const std::int64_t elapsed = NowMs() - LastWantedSetMs_;
    const std::int64_t period = PollPeriod();
    if (LastWantedSetMs_ >= 0 && elapsed < period) {
        ResendTimer.start(static_cast<int>(period - elapsed));
        return;
    }
    ResendDue_ = false;
    const std::string line = "SET to Slave " + std::to_string(SlaveAddress) + " sent again (" + ResendReason_ + ")";
    Host_.AddTrackerLine(line, 3);
    Host_.AddActionLogLine(line);
    ++OutputsResent;
    Resending_ = true;
    SendRequest(RequestSet);
    Resending_ = false;
}

bool TSlavePoller::SetOut() const
{
    return std::any_of(Outstanding_.begin(), Outstanding_.end(), [](const OutstandingRequest& o) { return o.SetSerial; });
}

void TSlavePoller::SendWaitingSet()
{
    if (!SetWaiting_) return;
    SetWaiting_ = false;
    // After a SET the slave missed, it waits its turn as a resend does.
    if (ResendDue_) {
        SetSetPending(false);
        ResendWanted();
        return;
    }
    Resending_ = true;
    SendRequest(RequestSet);
    Resending_ = false;
}

void TSlavePoller::PortOpened()
{
    if (Detached_ || Remote || Wanted_.empty()) return;
    if (!ResendDue_) {
        ResendDue_ = true;
        ResendReason_ = "its port is open again";
    }
    ResendWanted();
}

void TSlavePoller::StoreRestorePoint()
{
    if (!Wanted_.empty() || SetOut()) return;
    for (TSlaveFrameModel* frame : Frames_) frame->StoreOutputData();
    ForEachOutput([&](std::uint32_t unit, std::uint32_t index, TVarixPort* port) {
        Held_[unit][index] = {port->Value, true};
    });
}
