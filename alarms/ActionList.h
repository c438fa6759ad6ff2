#pragma once
// The action list's work: every 500 ms it evaluates the trigger of each
// action item and carries out the actions of the items that fire (switch a
// digital output, start a program, send an e-mail, show a pop-up message),
// with the placeholders of the texts replaced by the values of the moment.
// The action list window owns one of these and shows its items.
//
// Programs are started directly with an argument vector (never through a
// shell), are not waited for, and are reaped without blocking at the next
// tick. Pop-ups are opened, not executed, so the tick never runs a nested
// event loop itself; the error message of a program that cannot be started
// is shown after the tick's work is done. A tick entered again from a nested
// event loop does nothing. Main thread only.
#include <QDateTime>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "alarms/ActionItem.h"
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

    // Tick period in milliseconds.
    static constexpr int TickPeriod = 500;

    TActionList();
    ~TActionList();
    TActionList(const TActionList&) = delete;
    TActionList& operator=(const TActionList&) = delete;

    // The main window's slave windows (not owned; null for none). Only a
    // slave window listed here counts as resolved.
    void SetSlaveList(TSlaveWindowList* list) { SlaveList = list; }

    // Timer on and running, or timer off and not running.
    void Start();
    void Stop();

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
    std::size_t GetChildCount() const { return Children_.size(); }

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

    // The item open in the action editor: it is not evaluated.
    TActionItem* EditedItem = nullptr;

    // Replaceable for tests; the local clock by default.
    TClock Clock;
    // The e-mail window plugs in here; nothing is sent while it is empty.
    TSendEMailHook SendEMail;
    // Opens a pop-up message; a non-modal message box by default.
    TPopupHook ShowPopup;

private:
    QDateTime Now() const;
    bool IsSlaveResolved(const TMDIChild* slave) const;
    void RunProgram(const TActionItem& item);
    void SendOutputs();
    void RemoveItem(TActionItem* item);
    void ReapChildren();
    void ShowPendingErrors();

    std::vector<pid_t> Children_;
    std::vector<TActionItem*> PendingDeletes_;
    std::deque<std::string> PendingErrors_;
    bool InTick_ = false;
    bool ShowingErrors_ = false;
};
