#pragma once
// The poll cycle of one slave and its requests and answers, without a window.
//
// A slave window owns one poller and shows its state (the operation LED, the
// "Manual Update" and "Send" buttons, the status bar). The poller keeps one
// read request at a time: the poll timer (Auto every 250 ms, Time every
// UpdateTime, Manual never) starts a "GET" (or "GCD", "GMD" by the base
// unit's device type) only when no read is outstanding, and only the end of
// a request re-arms the timer, so a period counts from the end of the
// previous request. Answers are unpacked into the four unit models (base
// unit and extensions 1 to 3); failed answers count towards the
// lost-connection mode, in which the timer uses the lost-connection period.
//
// Outputs: a command (a click, "Send", an action, a route copy, a peer's
// remote SET) makes its outputs wanted; one SET carries every wanted output
// and goes as soon as no request of the slave is out (TSetState, moved only
// by MoveSet). A SET that fails is sent again as soon as the slave is heard
// (any answer), in every update mode; while the slave stays silent its SETs
// are spaced by a pause of their own that doubles up to a minute. A counter
// output's count is a one-shot command: a failed one is shown as not
// delivered and never sent again by itself.
//
// The poller reaches the stack, the connection check, the traffic tracker
// and the route list through its host (the slave window, or a test's fake).
// Each packet it hands to the stack is one request (TCommStackRequest) whose
// completion ends it exactly once: an answer or a failure as reported, and an
// ending without one (the packet expired in a serial queue before it was ever
// written, or the stack freed it or closed) as a failed request, which
// re-arms the poll timer. Detach (the window closing) cancels its requests
// and stops the timers, so no answer or expiry reaches a closed window.
// Its pauses and timers read the program's clock (platform/Clock.h).
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/SlaveFrameModel.h"
#include "comm/CommStackPacket.h"
#include "components/VarixProtocol.h"
#include "core/ValueTypes.h"
#include "platform/Clock.h"
#include "platform/WindowColors.h"

class TVarixRouteObjectList;
class TXMLFile;

class TSlavePollerHost {
public:
    virtual ~TSlavePollerHost() = default;
    // A new packet of the stack (state queued, listed); null without a stack.
    virtual TCommStackPacket* NewPacket() = 0;
    // Whether the slave's serial port is open, after offering to open it.
    virtual bool CheckConnection() = 0;
    // Remote windows: whether the owning master is connected.
    virtual bool IsConnected() = 0;
    // Whether the slave's serial port lost its device (it hung up or failed
    // to read) and is not open again yet.
    virtual bool PortLost() { return false; }
    virtual void AddTrackerLine(const std::string& text, std::uint8_t kind) = 0;
    // A line of the station's action log (an output sent again).
    virtual void AddActionLogLine(const std::string&) {}
    virtual TVarixRouteObjectList* GetRouteList() = 0;
    // Tells the pro network about the slave's new state.
    virtual void BroadcastSlaveUpdate() {}
    // Remote windows: hand a read or an output change to the owning master.
    virtual void SendRemoteGet() {}
    virtual void SendRemoteSet() {}
    // Something the window shows changed (LED, buttons, mode, timer).
    virtual void StateChanged() {}
    // The poller handles one of its own events (its timer, a request sent,
    // an answer) between these two calls: what changed in it can be shown
    // at its end, in the same turn of the event loop.
    virtual void BeginPollerEvent() {}
    virtual void EndPollerEvent() {}
    // SetExtensions ran (the window lays itself out anew); changed is false
    // when the text was the one already shown.
    virtual void ExtensionsChanged(bool changed) {}
};

// The poll timer: repeating, on the program's clock, its interval kept apart
// from its running (a running timer restarts with a new interval).
class TPollTimer {
public:
    TPollTimer();
    std::function<void()> OnTimeout;
    void start();
    void stop() { Timer_.Stop(); }
    bool isActive() const { return Timer_.IsActive(); }
    int interval() const { return Interval_; }
    void setInterval(int ms);

private:
    platform::Timer Timer_;
    int Interval_ = 0;
};

class TSlavePoller {
public:
    // Update modes.
    static constexpr std::uint8_t ModeAuto = 0;
    static constexpr std::uint8_t ModeManual = 1;
    static constexpr std::uint8_t ModeTime = 2;
    // Requests of SendRequest.
    static constexpr std::uint8_t RequestSet = 5;
    static constexpr std::uint8_t RequestGet = 6;
    static constexpr std::uint8_t RequestVersion = 12;
    static constexpr std::uint8_t RequestReset = 25;
    // Alarm states.
    static constexpr std::uint8_t AlarmNone = 0;
    static constexpr std::uint8_t AlarmNoResponse = 1;
    static constexpr std::uint8_t AlarmNack = 2;
    static constexpr std::uint8_t AlarmInvalid = 3;
    // Poll period of the Auto mode in milliseconds.
    static constexpr std::uint32_t AutoPeriod = 250;
    // The pause between SETs to a slave that stays silent: the first after a
    // missed SET, doubled after each one missed again, at most the last.
    static constexpr std::int64_t SetPauseFirstMs = 1000;
    static constexpr std::int64_t SetPauseMostMs = 60000;

    // Where the outputs' SET stands.
    enum class TSetState : std::uint8_t {
        Settled,   // nothing owed: no output wanted, or each carried by the SET out
        Waiting,   // owed: waits for the request out to end, or for its port
        Paused,    // owed to a silent slave: goes when the pause ends or the slave is heard
        Out,       // a SET is out
        ReadBack,  // a SET got no acknowledgement in time: the slave is read back
    };

    // Where the request cycle stands. A read ("GET", or "VER") holds the
    // window from its start (buttons off, poll timer stopped) until it ends;
    // a SET or a counter reset does not. A request asked for while another
    // is out rides along: the state follows the latest one, and each
    // request's own packet says whether it left.
    enum class TRequestState : std::uint8_t {
        Idle,        // nothing under way
        Reading,     // a read was started: its port is checked, no packet yet
        ReadQueued,  // the read is with the stack and has not left
        ReadSent,    // the read left: its answer is awaited
        Queued,      // a SET or counter reset is with the stack, not yet left
        Sent,        // it left: its answer is awaited
    };

    // frames: the base unit and extensions 1 to 3 (not owned; all four set).
    TSlavePoller(TSlavePollerHost& host, const std::array<TSlaveFrameModel*, 4>& frames);
    ~TSlavePoller();
    TSlavePoller(const TSlavePoller&) = delete;
    TSlavePoller& operator=(const TSlavePoller&) = delete;

    // ---- poll cycle ----
    void SetUpdateMode(std::uint8_t mode);
    // A read starts (true: the window is held, nothing is sent) or the
    // cycle's request is over (false: the poll timer is re-armed). A mirror:
    // its remote GET is out or over.
    void SetBusy(bool busy);
    // The shown "SET pending" flag and the buttons that follow it; sends
    // nothing (a SET is asked for by SendRequest). Mirror: its remote SET is
    // out.
    void SetSetPending(bool pending);
    TRequestState RequestState() const { return Request_; }
    // A read (or a mirror's remote GET) holds the window.
    bool Busy() const;
    // A request of the cycle is with the stack or left, its answer awaited.
    bool AwaitingAnswer() const;
    void UpdateButtons();
    // After the update time changed: the interval follows, the timer's on/off
    // state stays.
    void ApplyUpdateTime();
    // The poll timer's handler.
    void UpdateTimerTimer();
    void ManualUpdateButtonClick();
    void ShowResponseError(std::uint8_t state);
    // The slave's serial port lost its device: the slave shows its failed
    // response now (once), as a silent slave would; the requests that follow
    // while the port is lost fail at once and quietly, and the window keeps
    // its mode, so that polling goes on by itself when the port is back.
    void DeviceLost();
    void RestoreOutputs();
    void UpdateFrameAlarms();
    // Lost-connection settings from the ALARM node of the settings document
    // (nothing without the node). A period of 0 counts as 1 second.
    void ApplyAlarmSettings(TXMLFile* settings);

    // ---- requests and answers ----
    // 5 write outputs, 6 read, 12 version, 25 counter reset.
    void SendRequest(std::uint8_t request);
    // The stack's sent event of the poller's packets.
    void PacketSent(TCommStackPacket* packet);
    // An answer the stack judged to be this slave's (parsed once, there).
    void ProcessResponse(const TVarixProtocolDataPacket& answer);
    // A counter input's clear button: asks, then clears and resets the counters.
    void ClearCounterValue(TSlaveFrameModel* frame, TVarixPort* port);

    // ---- outputs ----
    // Who asks for a SET.
    enum class TSetAsker : std::uint8_t { OutputClick, SendButton, RemoteSet };
    // The one gate of a SET asked for now: whether it may go. A click names
    // its frame and output port; a peer's remote SET goes to a local window
    // only. Refusals the operator is to hear are shown here, the others are
    // quiet. A local window checks its port last (that may ask the operator
    // and open it, running the event loop), and a pending SET again after it;
    // a click's digital outputs are kept as the restore point before that.
    // Asked before the command changes any output: outputs not yet known
    // are taken as held as they show then (a click's, a peer's).
    bool SetMayGo(TSetAsker asker, TSlaveFrameModel* frame = nullptr, const TVarixPort* port = nullptr);
    void OutputPortClicked(TSlaveFrameModel* frame, TVarixPort* port);
    void SendAnalogDataButtonClick();
    // The port's current value is the wanted output of a command (an
    // action, a route copy), replacing an older one of that port; the next
    // SET carries it. A SET with no port named this way wants every output
    // as shown (the operator's "Send", a mirror's SET).
    void WantOutput(TVarixPort* port);
    // Whether an output is wanted and not yet acknowledged.
    bool OutputsWanted() const { return !Wanted_.empty(); }
    // What the port was last commanded to (a toggle acts on it): its wanted
    // value, else its value.
    std::uint32_t CommandedValue(const TVarixPort* port) const;
    TSetState SetState() const { return SetState_; }
    // The outputs shown were read from a file or belong to another address:
    // the slave's own states are unknown, so they show as not confirmed
    // until a SET carrying them is acknowledged. Nothing is sent.
    void OutputsUnknown();
    // When (platform::NowMs) the station last asked for a SET of its own (the
    // operator's, an action's, a route's), -1 never: a peer's SET that
    // waited from before it is not sent after it. A peer's SET sets
    // PeerSetAsking while it asks and does not count.
    std::int64_t LastOwnSetMs = -1;
    bool PeerSetAsking = false;
    // The slave's serial port is open again: an output owed sends again.
    void PortOpened();
    // A command's SET could not be sent, its port being closed (reason for
    // the log): the outputs stay shown unconfirmed and go when it opens.
    void OutputNotSent(const std::string& reason);

    // ---- extensions ----
    // One character per extension 1 to 3; "F", a missing character or one
    // that is not a hex digit means absent.
    void SetExtensions(const std::string& text);
    // Routed digital, analog and counter inputs of the base unit and the
    // present extensions (nothing for a remote window with localOnly).
    void GetRoutedInputPorts(TVarixPortList* list, bool localOnly) const;
    // Whether the slave has unit index (0 the base unit, 1 to 3 the
    // extensions): the base unit always, an extension when its frame is
    // present. Every lookup, enumeration and frame of a slave asks this.
    bool HasUnit(std::uint32_t index) const;
    // The block (1 to 3) of a device frame that carries extension unit index
    // (1 to 3): the slave reports its units in the places of BlockTypes that
    // are not "F", so "F1F" puts extension 1 in block 2. 0 when there is none.
    std::uint32_t BlockOfUnit(std::uint32_t index) const;
    TSlaveFrameModel* Frame(std::uint32_t index) const { return index < 4 ? Frames_[index] : nullptr; }

    // Cancels every request still out, stops the timer and ignores every
    // later event and request.
    void Detach();
    bool Detached() const { return Detached_; }
    // The requests of the poller still out.
    std::size_t RequestsOut() const { return Outstanding_.size(); }

    // The interval a re-arm gives the timer in Auto and Time mode.
    std::uint32_t PollPeriod() const;

    TPollTimer UpdateTimer;

    // A mirror: the output clicked whose remote SET is out. A local window
    // confirms its outputs by the acknowledgement of a SET carrying them.
    TVarixPort* PendingOutputPort = nullptr;
    // Ports changed by the data answer being unpacked (those routed also in
    // RoutedChangedPorts); not owned.
    TVarixPortList RoutedChangedPorts{"RoutedChangedPorts"};
    TVarixPortList ChangedPorts{"ChangedPorts"};

    TTimeValue UpdateTime;
    std::string BlockTypes = "FFF";
    std::string Extensions = "FFF";
    std::string PortName = "ComPort1";
    std::uint32_t SlaveAddress = 0;
    std::uint32_t MasterAddress = 0;
    std::uint32_t LostConnectionTime = 0;  // milliseconds
    std::uint32_t LostConnectionCount = 0;
    std::uint32_t FailureCount = 0;
    std::uint32_t ExtensionCount = 0;
    std::uint8_t LastCommand = 0;
    std::uint8_t UpdateMode = ModeManual;
    std::uint8_t SlaveAlarm = AlarmNone;
    // The shown "SET pending" flag (a display flag: the Send and Manual
    // Update buttons and a click wait while it is set); the SET's own state
    // is SetState(). A mirror: its remote SET is out.
    bool SetPending = false;
    bool Remote = false;
    bool ReadOnly = false;
    bool CollectChanges = false;
    bool LostConnectionMode = false;
    bool LostConnectionEnabled = false;

    // What the window shows.
    bool LedState = false;
    bool LedEnabled = true;
    std::string LedText = "Operation";
    platform::WindowColor LedOffColor = platform::clSilver;
    bool ManualUpdateEnabled = true;
    bool SendEnabled = true;

    // Frames sent so far (for the window's and the benchmark's counters).
    std::uint64_t RequestsSent = 0;
    std::uint64_t AnswersProcessed = 0;
    // Answers processed that could not be used (alarm 3: another slave's
    // answer, data that do not fit the units, an unknown reply).
    std::uint64_t InvalidAnswers = 0;
    // Frames of this slave that came too late for their request (or twice)
    // and were dropped.
    std::uint64_t LateFrames = 0;
    // SETs whose outcome was unknown (no acknowledgement in time) and that
    // were read back.
    std::uint64_t SetsReadBack = 0;
    // SETs sent again for wanted outputs.
    std::uint64_t OutputsResent = 0;
    // SETs sent (first and again).
    std::uint64_t SetsSent = 0;

private:
    struct OutstandingRequest {
        TCommStackRequest Request;
        // The serial of the SET it carries, 0 for other requests.
        std::uint64_t SetSerial = 0;
        // The slave address its frame named.
        std::uint32_t Address = 0;
        // The stack reported that its packet left: an outcome is processed
        // only then.
        bool Left = false;
    };
    struct WantedOutput {
        std::uint32_t Unit;
        std::uint32_t Port;
        std::uint32_t Value;
        // The serial of the last SET that carried this value, 0 for none.
        std::uint64_t Carried;
    };
    struct HeldOutput {
        std::uint32_t Value = 0;
        bool Known = false;
        // Read from a file or meant for another address: shown unconfirmed
        // until a SET carrying it is acknowledged.
        bool Unknown = false;
    };

    void Changed();
    // The one move of the request cycle: what the window shows and the poll
    // timer follow (a read held or over, an answer awaited or not). A move
    // to Idle ends the cycle's request even when it was Idle already.
    void MoveRequest(TRequestState next);
    void TimerOn();
    void TimerOff();
    void SetTimerInterval(std::uint32_t ms);
    // The period of the time mode: the update time, at least one second.
    std::uint32_t UpdateTimePeriod() const;
    // Ends a read or write whose answer could not be used: alarm 3, flags
    // cleared, timer re-armed.
    void InvalidResponse();
    // Ends a request that got no answer: failure counted towards the
    // lost-connection mode (not for "VER"), alarm 1, flags cleared, timer
    // re-armed. unsupportedMessage: a "VER" says the slave lacks it.
    void NoResponse(bool unsupportedMessage);
    // A SET that was written but not acknowledged in time: the slave may or
    // may not have switched. Nothing is restored or confirmed; the slave is
    // read back (its next request waits until its line is quiet) and the SET,
    // still pending, goes again after the read, so that the acknowledgement
    // of the whole output image says what the slave holds.
    void UnknownSetOutcome();
    // Ends a request that failed or was refused: a SET being read back
    // leaves its restored outputs confirmed, and the cycle goes on.
    void EndFailedRequest();
    // A request on a port that lost its device.
    void PortLostFailure(std::uint8_t request);
    // Puts the data blocks of a data answer into the units; false, and no
    // port changed, when they do not fit the units or are not hex.
    bool UnpackData(const TVarixProtocolDataPacket& answer, bool collect);
    void HandOverRoutes();
    // The completion of a request: it leaves the requests out, and an answer
    // or a failure is processed, an ending without one counts as unanswered.
    void RequestEnded(const OutstandingRequest* request, TCommStackPacket* packet, TRequestEnd end);
    // A request's reported outcome (AnsweredSetSerial_ names its SET).
    // address: the slave address the request's frame named.
    void ResponseReceived(TCommStackPacket* packet, bool left, std::uint32_t address);
    // A request that ended without an outcome (expired or cancelled).
    void EndedUnanswered(bool setEnded);
    // The output ports (digital and analog) of the units present.
    template <typename F> void ForEachOutput(F&& f) const;
    // A SET of a command: records its wanted outputs.
    void RecordWanted();
    void Want(std::uint32_t unit, std::uint32_t index, std::uint32_t value);
    // Puts every wanted value into its port (shown unconfirmed).
    void ApplyWanted();
    // The SET of that serial was acknowledged: what it carried is held.
    void ConfirmWanted(std::uint64_t serial);
    // A SET ended unacknowledged: the window shows what the slave holds and
    // the wanted outputs are owed a resend.
    void SetFailed(const std::string& reason);
    // Moves the SET state: sends the owed SET when nothing stops it, else
    // says what it waits for. command: an operator's or a program's command
    // asked for it now (its port is checked with the operator's dialog).
    void MoveSet(bool command = false);
    void StepSet(bool command);
    // Sends the SET of every wanted output now.
    void SendSet(bool command);
    // Builds and sends one request (command: asked for by an operator or a
    // program, whose closed port may be offered to the operator).
    void Send(std::uint8_t request, bool command);
    // The shown "SET pending" flag and the buttons that follow it.
    void ShowSetPending(bool pending);
    // Whether an output is wanted and no SET out carries it.
    bool SetOwed() const;
    // The SET of that serial ended without an outcome: what it carried is
    // owed again.
    bool ReleaseCarried(std::uint64_t serial);
    // The slave answered (any answer): a pause between SETs ends.
    void SlaveHeard();
    // A SET of the slave got no answer: the pause before the next grows.
    void SetMissed();
    // A SET carrying a count failed: the count shows as not delivered and is
    // not carried again.
    void CountFailed();
    // A SET carrying a count was acknowledged: the count is the last delivered.
    void CountDelivered();
    // Takes the outputs shown as what the slave holds, unless a SET is out
    // or an output is wanted.
    void StoreRestorePoint();
    // Whether a SET of the poller is out.
    bool SetOut() const;
    void Hold(std::uint32_t unit, std::uint32_t index, std::uint32_t value);
    bool IsWanted(std::uint32_t unit, std::uint32_t index) const;
    // Whether the port is unconfirmed only because what it shows was read
    // from a file or meant for another address (no command wants it).
    bool OnlyUnknown(const TVarixPort* port) const;
    // A SET of the slave was acknowledged: the pause starts afresh.
    void SetAcknowledged();
    // Whether the pause after missed SETs keeps the owed SET back now.
    bool SetPauseHolds() const;
    // Outputs of which nothing is known yet and that show as confirmed are
    // taken as held (a window not yet polled), before a command changes any.
    void HoldFirstSight();

    TSlavePollerHost& Host_;
    std::array<TSlaveFrameModel*, 4> Frames_;
    // A list: a request's handle stays where it is while others come and go.
    std::list<OutstandingRequest> Outstanding_;
    // Alive while the poller is attached; the packets' events hold it weakly.
    std::shared_ptr<bool> Alive_;
    // Who asks, to the serial line: a late answer to another window's
    // request (one closed meanwhile) is not taken for one of this poller's.
    static std::uint64_t NewRequester();
    const std::uint64_t Requester_ = NewRequester();
    bool Detached_ = false;
    TRequestState Request_ = TRequestState::Idle;
    // A SET with unknown outcome is being read back and sent again.
    bool VerifyingSet_ = false;
    // The failed response of a lost port was shown.
    bool LostAlarmShown_ = false;

    std::vector<WantedOutput> Wanted_;
    // What the slave last confirmed, per unit and port (outputs only).
    std::array<std::array<HeldOutput, TSlaveFrameModel::PortCount>, 4> Held_{};
    // A port was named by WantOutput since the last SET.
    bool NamedSinceSet_ = false;
    TSetState SetState_ = TSetState::Settled;
    bool MovingSet_ = false;
    bool MoveAgain_ = false;
    bool MoveCommand_ = false;
    // The slave missed a SET and has not been heard since; the next SET
    // goes SetPauseMs_ after SilentSinceMs_ (the end of the missed one).
    bool Silent_ = false;
    // SETs missed one after another since the last acknowledged one, and
    // whether a command came since the last miss.
    std::uint32_t SetsMissed_ = 0;
    bool CommandSinceMiss_ = false;
    // A SET went to the slave after a miss while it was heard: the next
    // resend waits for the pause even while it is heard.
    bool ResentWhenHeard_ = false;
    std::int64_t SilentSinceMs_ = 0;
    std::int64_t SetPauseMs_ = SetPauseFirstMs;
    platform::Timer SetPauseTimer_;
    // Why the owed SET goes again (empty: it is a first SET).
    std::string ResendReason_;
    std::uint64_t SetSerial_ = 0;
    // The SET serial of the packet whose response is handled (0 none), the
    // SET being read back, and the late frames the response brought.
    std::uint64_t AnsweredSetSerial_ = 0;
    std::uint64_t ReadBackSetSerial_ = 0;
    std::uint32_t AnswerLateFrames_ = 0;
    // The outputs the last SET carried (CarriedSerial_), as it carried them.
    std::uint64_t CarriedSerial_ = 0;
    std::array<std::array<std::uint32_t, TSlaveFrameModel::PortCount>, 4> CarriedImage_{};
    // The serial of the last SET acknowledged.
    std::uint64_t AckedSetSerial_ = 0;
    // The serial of the last SET the slave refused.
    std::uint64_t RefusedSetSerial_ = 0;
    // The SET out carries a count (a counter output not in auto mode).
    bool CountOut_ = false;
    // The counter data text the SET out carries, and per counter output the
    // last count the slave acknowledged (0 when none).
    std::string CarriedCounts_;
    std::array<std::uint32_t, 2> DeliveredCounts_{};
};
