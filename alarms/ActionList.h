#pragma once
// The action list's work: every 500 ms (while it has items, programs to reap
// or a shown window; an empty list does not tick) it evaluates the trigger of
// each action item and carries out the actions of the items that fire (switch a
// digital output, start a program, send an e-mail, show a pop-up message),
// with the placeholders of the texts replaced by the values of the moment.
// The action list window owns one of these and shows its items.
//
// The tick never waits on anything and never opens a modal dialog, so one
// message on screen cannot stop the alarms:
// - programs are started directly with an argument vector (never through a
//   shell), are not waited for, and are reaped without blocking at the next
//   tick; an item does not start its program again while the one it started
//   last still runs (each skipped start is logged);
// - each item has at most one pop-up open, application-modal but shown, not
//   executed; a repeat is counted in the open one;
// - a "SET" to a slave whose serial port is closed is logged, not asked
//   about; other errors go to one non-modal box opened after the tick.
// A tick entered again from a nested event loop does nothing. Main thread only.
#include <QDateTime>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "alarms/ActionItem.h"
#include "alarms/ActionMessages.h"
#include "core/DynamicList.h"
#include "core/ValueTypes.h"

class TMDIChild;

class TActionList {
public:
    using TSlaveWindowList = TDynamicList<TMDIChild>;
    // The local date and time now.
    using TClock = std::function<QDateTime()>;
    using TSendEMailHook =
        std::function<void(const std::string& receiver, const std::string& subject, const std::string& message)>;
    // type: 0 information, 1 error, 2 warning.
    using TPopupHook = std::function<void(std::uint8_t type, const std::string& text)>;
    using TLogHook = std::function<void(const std::string& line)>;

    // Tick period in milliseconds.
    static constexpr int TickPeriod = 500;

    TActionList();
    ~TActionList();
    TActionList(const TActionList&) = delete;
    TActionList& operator=(const TActionList&) = delete;

    // The main window's slave windows (not owned; null for none). Only a
    // slave window listed here counts as resolved.
    void SetSlaveList(TSlaveWindowList* list) { SlaveList = list; }

    // Running (the timer ticks while there is work), or not running and the
    // timer off.
    void Start();
    void Stop();
    // Starts or stops the timer for the work there is: while running, it
    // ticks as long as there are items, programs to reap, or KeepTicking.
    // The item list's change calls it; so does the end of a timed tick.
    void FollowWork();

    // One tick: time of day from the clock, the triggers of all items in
    // list order, their actions, one "SET" (and update broadcast) per local
    // slave window whose outputs were switched, then the "Once" items that
    // fired are deleted.
    void UpdateTimerTimer();
    // Whether the item's trigger holds now; updates its stored states.
    bool IsTriggered(TActionItem& item);
    // The time test against the current time; clears the latch outside the
    // item's window.
    bool IsTimeTriggered(TActionItem& item);
    // Carries out the item's action and sets its time latch.
    void ExecuteAction(TActionItem& item);
    // The text with every placeholder the item has a source for replaced by
    // its value. Each placeholder is replaced once per occurrence, so a value
    // that holds its own name stays as it is.
    std::string ExpandPlaceholders(const std::string& text, const TActionItem& item) const;
    // A program's parameter text split into arguments: blanks separate,
    // double quotes group (and are dropped).
    static std::vector<std::string> SplitParameters(const std::string& text);

    // Deletes an item (its ports' automated flags are cleared, and those of
    // the remaining items set again). During a tick the deletion waits for
    // the tick's end.
    void DeleteItem(TActionItem* item);

    // Programs started and not yet reaped.
    std::size_t GetChildCount() const { return Programs_.size(); }
    // Programs of the item started and not yet reaped.
    std::size_t GetChildCount(const TActionItem* item) const;
    // Starts skipped because the item's last program still ran, in all.
    std::uint64_t GetSkippedStarts() const { return SkippedStarts_; }

    // Items named by their ID (notify, delete data, unique names).
    TActionItemList ActionItems{"ActionItems"};
    // Items that fired in the present tick (not owned).
    TActionItemList ExecutedItems{"ExecutedItems"};
    // Slave windows whose outputs changed in the present tick (not owned).
    TSlaveWindowList OutputSlaves{"OutputSlaves"};
    TSlaveWindowList* SlaveList = nullptr;
    // Time of day of the latest tick.
    TTimeValue CurrentTime;
    bool Running = false;
    QTimer UpdateTimer;
    // Ticks wanted without items: the shown window's clock and controls.
    bool KeepTicking = false;

    // The item open in the action editor: it is not evaluated.
    TActionItem* EditedItem = nullptr;

    // Replaceable for tests; the local clock by default.
    TClock Clock;
    // The e-mail window plugs in here; nothing is sent while it is empty.
    TSendEMailHook SendEMail;
    // Replaces the item's own pop-up window (Popups) when set: for tests.
    TPopupHook ShowPopup;
    // Lines for the e-mail console and the station's log; none while empty.
    TLogHook LogLine;
    // The pop-up windows of the items, and the box of the ticks' errors.
    TActionPopups Popups;
    TActionErrorBox ErrorBox;
    // Ticks evaluated so far.
    std::uint64_t TickCount = 0;

private:
    QDateTime Now() const;
    bool IsSlaveResolved(const TMDIChild* slave) const;
    void RunProgram(const TActionItem& item);
    void SendOutputs();
    void RemoveItem(TActionItem* item);
    void ReapChildren();
    void Log(const std::string& line) const;

    // A program an item started; item is null once the item is gone.
    struct TProgramRun {
        pid_t pid;
        const TActionItem* item;
        std::string name;
        std::uint32_t skipped;
    };
    std::vector<TProgramRun> Programs_;
    std::uint64_t SkippedStarts_ = 0;
    std::vector<TActionItem*> PendingDeletes_;
    // Slaves whose closed port a SET has met and been logged for; a SET
    // that goes out again takes the slave off.
    std::vector<std::string> ClosedPortLogged_;
    bool InTick_ = false;
};
