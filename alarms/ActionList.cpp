#include "alarms/ActionList.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <spawn.h>
#include <sys/wait.h>

#include "alarms/ProgramSearch.h"
#include "app/Slave.h"
#include "app/VarixPort.h"
#include "comm/ComPortConnection.h"
#include "core/NameTables.h"
#include "platform/OperatorDialogs.h"

extern char** environ;

namespace {

// Every occurrence of name replaced by value, left to right; the inserted
// value is not searched again.
std::string ReplaceEach(const std::string& text, const std::string& name, const std::string& value)
{
    std::string result;
    std::size_t from = 0;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, from)) {
        result.append(text, from, at - from);
        result.append(value);
        from = at + name.size();
    }
    result.append(text, from, std::string::npos);
    return result;
}

}  // namespace

TActionList::TActionList()
{
    ExecutedItems.SetDeleteData(false);
    OutputSlaves.SetDeleteData(false);
    UpdateTimer.setInterval(TickPeriod);
    QObject::connect(&UpdateTimer, &QTimer::timeout, [this] { UpdateTimerTimer(); });
    ActionItems.OnChange = [this] { FollowWork(); };
    Clock = [] { return QDateTime::currentDateTime(); };
}

TActionList::~TActionList()
{
    UpdateTimer.stop();
    ReapChildren();
}

void TActionList::Start()
{
    Running = true;
    FollowWork();
}

void TActionList::FollowWork()
{
    // An idle list (no items, no program to reap, no window to refresh)
    // does not wake the main thread.
    const bool work = Running && (ActionItems.GetCount() > 0 || !Programs_.empty() || KeepTicking);
    if (work && !UpdateTimer.isActive())
        UpdateTimer.start();
    else if (!work && UpdateTimer.isActive())
        UpdateTimer.stop();
}

void TActionList::Stop()
{
    UpdateTimer.stop();
    Running = false;
}

QDateTime TActionList::Now() const
{
    return Clock ? Clock() : QDateTime::currentDateTime();
}

bool TActionList::IsSlaveResolved(const TMDIChild* slave) const
{
    return slave && SlaveList && SlaveList->FindDataIndex(slave) >= 0;
}

void TActionList::UpdateTimerTimer()
{
    // Entered again from a nested event loop (a dialog opened by a hook).
    if (InTick_) return;
    InTick_ = true;
    ++TickCount;
    try {
        ReapChildren();

        const QTime now = Now().time();
        CurrentTime.vSetFromSeconds(static_cast<std::uint32_t>(now.msecsSinceStartOfDay() / 1000));
        ExecutedItems.Clear();

        for (std::uint32_t i = 0; Running && i < ActionItems.GetCount(); ++i) {
            TActionItem* item = ActionItems.GetData(i);
            if (!item || item == EditedItem) continue;
            if (std::find(PendingDeletes_.begin(), PendingDeletes_.end(), item) != PendingDeletes_.end()) continue;
            if (IsTriggered(*item)) {
                item->HighlightCounter = 3;
                ExecutedItems.Add(item, item->ID);
                ExecuteAction(*item);
                // A "Once" item stays until the tick's last step has read it.
                if (item->ActionTimeType == 1) PendingDeletes_.push_back(item);
            } else if (item->HighlightCounter > 0) {
                --item->HighlightCounter;
            }
        }

        if (ExecutedItems.GetCount() > 0 && Running) SendOutputs();
    } catch (const std::exception& e) {
        // The next tick runs whatever this one met.
        ErrorBox.Add(e.what());
    }

    InTick_ = false;
    std::vector<TActionItem*> deletes;
    deletes.swap(PendingDeletes_);
    for (TActionItem* item : deletes) RemoveItem(item);
    // The last item gone and the last program reaped, the timer stops.
    if (UpdateTimer.isActive()) FollowWork();
}

void TActionList::Log(const std::string& line) const
{
    if (LogLine) LogLine(line);
}

void TActionList::SendOutputs()
{
    OutputSlaves.Clear();
    for (std::uint32_t i = 0; i < ExecutedItems.GetCount(); ++i) {
        const TActionItem* item = ExecutedItems.GetData(i);
        if (item->ActionType < 1 || item->ActionType > 3 || !IsSlaveResolved(item->ActionSlave)) continue;
        const std::string& id = item->ActionSlave->SlaveId;
        // The output is the slave's wanted one until a SET carrying it is
        // acknowledged: a SET the slave misses goes again.
        if (item->ActionPort && !item->ActionPortID.empty()) item->ActionSlave->Poller.WantOutput(item->ActionPort);
        if (OutputSlaves.FindItemIndex(id) < 0) OutputSlaves.Add(item->ActionSlave, id);
    }
    while (OutputSlaves.GetCount() > 0) {
        TMDIChild* slave = OutputSlaves.GetData(0);
        OutputSlaves.Delete(0);
        if (slave->Poller.Remote) continue;
        const auto logged = std::find(ClosedPortLogged_.begin(), ClosedPortLogged_.end(), slave->SlaveId);
        if (slave->IsConnected()) {
            if (logged != ClosedPortLogged_.end()) ClosedPortLogged_.erase(logged);
            slave->SendRequest(TSlavePoller::RequestSet);
        } else if (logged == ClosedPortLogged_.end()) {
            // Asking here would stop every alarm until the operator answers;
            // one line per closed spell is enough.
            const TComPortConnection* connection = slave->GetComPortConnection();
            Log(slave->SlaveName + ": SET not sent, " + (connection ? connection->Name : slave->Poller.PortName) +
                " is not connected!");
            ClosedPortLogged_.push_back(slave->SlaveId);
        }
        if (!slave->IsConnected()) slave->Poller.OutputNotSent("its port was not open");
        slave->BroadcastSlaveUpdate(false);
    }
}

bool TActionList::IsTriggered(TActionItem& item)
{
    const std::uint8_t type = item.EventTriggerType;
    if (type == 1) return IsTimeTriggered(item);
    if (type == 2 || type == 3) {
        if (item.EventSlaveID.empty() || !IsSlaveResolved(item.EventSlave)) return false;
        const auto a = static_cast<std::int8_t>(item.EventSlave->Poller.SlaveAlarm);
        const bool fires = type == 2 ? (a == 1 && item.StoredSlaveAlarmState != 1)
                                     : (a != 1 && item.StoredSlaveAlarmState == 1);
        item.StoredSlaveAlarmState = a;
        return fires;
    }
    if (type < 4 || type > 13) return false;
    if (item.EventPortID.empty() || !item.EventPort) return false;
    if (type == 4 || type == 5) {
        const std::uint32_t v = item.EventPort->GetValue();
        const bool fires = type == 4 ? (v == 1 && item.PreviousPortValue == 0)
                                     : (v == 0 && item.PreviousPortValue == 1);
        item.PreviousPortValue = v;
        return fires;
    }
    const std::int8_t s = item.EventPort->AlarmState;
    const std::int8_t level = static_cast<std::int8_t>(4 - (type - 6) / 2);
    const bool fires = type % 2 == 0 ? (s == level && item.StoredPortAlarmState != level)
                                     : (s != level && item.StoredPortAlarmState == level);
    item.StoredPortAlarmState = s;
    return fires;
}

bool TActionList::IsTimeTriggered(TActionItem& item)
{
    const std::uint64_t n = CurrentTime.u32GetSeconds();
    const std::uint64_t t = item.ActionTime.u32GetSeconds();
    if (item.TimeLatch && (n < t || n > t + 10)) item.TimeLatch = false;
    if (item.TimeLatch) return false;
    return t < n && n < t + 10;
}

void TActionList::ExecuteAction(TActionItem& item)
{
    switch (item.ActionType) {
    case 1:
    case 2:
    case 3:
        if (item.ActionPort && !item.ActionPortID.empty()) {
            std::uint32_t value = item.ActionType == 1 ? 1 : 0;
            // A toggle inverts what was last commanded: an earlier command
            // the slave has not taken yet counts, not the state it confirmed.
            if (item.ActionType == 3) {
                const TMDIChild* slave = IsSlaveResolved(item.ActionSlave) ? item.ActionSlave : nullptr;
                const std::uint32_t commanded =
                    slave ? slave->Poller.CommandedValue(item.ActionPort) : item.ActionPort->GetValue();
                value = commanded == 0 ? 1 : 0;
            }
            item.ActionPort->SetValue(value);
        }
        break;
    case 4:
        RunProgram(item);
        break;
    case 5:
        if (SendEMail)
            SendEMail(item.EMailReceiverAddress, item.EMailSubject, ExpandPlaceholders(item.EMailMessage, item));
        break;
    case 6:
        if (item.PopupMessageType > 2) break;
        if (ShowPopup)
            ShowPopup(item.PopupMessageType, ExpandPlaceholders(item.PopupMessageText, item));
        else
            Popups.Show(&item, item.PopupMessageType, ExpandPlaceholders(item.PopupMessageText, item));
        break;
    default:
        break;
    }
    item.TimeLatch = true;
}

std::string TActionList::ExpandPlaceholders(const std::string& text, const TActionItem& item) const
{
    const TMDIChild* slave = IsSlaveResolved(item.EventSlave) ? item.EventSlave : nullptr;
    const TVarixPort* port = item.EventPortID.empty() ? nullptr : item.EventPort;
    std::string result = text;
    for (const TTextMacroItem& macro : TextMacroTable) {
        if (macro.Code == EndRecordCode) break;
        const std::string name = macro.strGetName();
        if (result.find(name) == std::string::npos) continue;
        std::string value;
        bool known = true;
        switch (macro.Code) {
        case 0: known = slave; if (slave) value = slave->SlaveName; break;
        case 1: known = port; if (port) value = port->Label; break;
        case 2: known = port; if (port) value = port->GetFullName(); break;
        case 3: value = QLocale::system().toString(Now().date(), QLocale::ShortFormat).toStdString(); break;
        case 4: value = QLocale::system().toString(Now().time(), QLocale::LongFormat).toStdString(); break;
        case 6:
            known = slave;
            if (slave) value = GetSlaveAlarmText(slave->Poller.SlaveAlarm);
            break;
        case 7:
            known = port;
            if (port) value = GetAnalogAlarmText(static_cast<std::uint16_t>(port->AlarmState));
            break;
        case 5: known = port; if (port) value = std::to_string(port->GetValue()); break;
        default: known = false; break;
        }
        if (known) result = ReplaceEach(result, name, value);
    }
    return result;
}

std::vector<std::string> TActionList::SplitParameters(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current.push_back(c);
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

std::size_t TActionList::GetChildCount(const TActionItem* item) const
{
    return static_cast<std::size_t>(
        std::count_if(Programs_.begin(), Programs_.end(), [item](const TProgramRun& run) { return run.item == item; }));
}

void TActionList::RunProgram(const TActionItem& item)
{
    // One program per item at a time: a flapping event must not pile up copies.
    for (TProgramRun& run : Programs_) {
        if (run.item != &item) continue;
        ++run.skipped;
        ++SkippedStarts_;
        // Said at each start, so a hung program shows while it hangs.
        Log("'" + run.name + "' is still running: start skipped" +
            (run.skipped == 1 ? std::string() : " (" + std::to_string(run.skipped) + " while it runs)"));
        return;
    }
    std::vector<std::string> args{item.ProgramName};
    for (const std::string& parameter : SplitParameters(item.ProgramParameters))
        args.push_back(ExpandPlaceholders(parameter, item));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Found as the action editor's check finds it.
    const std::string file = alarms::FindProgramFile(item.ProgramName);
    int error = ENOENT;
    pid_t pid = 0;
    if (!file.empty()) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The station's own descriptors (serial lines, sockets) stay with it.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        error = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    if (error == 0) {
        Programs_.push_back({pid, &item, item.ProgramName, 0});
        return;
    }
    std::string line;
    for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    ErrorBox.Add("Failed to execute '" + line + "'");
}

void TActionList::ReapChildren()
{
    std::erase_if(Programs_, [this](const TProgramRun& run) {
        int status = 0;
        const pid_t r = ::waitpid(run.pid, &status, WNOHANG);
        return r == run.pid || (r < 0 && errno == ECHILD);
    });
}

void TActionList::DeleteItem(TActionItem* item)
{
    if (!item || ActionItems.FindDataIndex(item) < 0) return;
    if (InTick_) {
        if (std::find(PendingDeletes_.begin(), PendingDeletes_.end(), item) == PendingDeletes_.end())
            PendingDeletes_.push_back(item);
        return;
    }
    RemoveItem(item);
}

void TActionList::RemoveItem(TActionItem* item)
{
    const std::int32_t index = ActionItems.FindDataIndex(item);
    if (index < 0) return;
    if (item->EventPort) item->EventPort->SetAutomated(false);
    if (item->ActionPort) item->ActionPort->SetAutomated(false);
    const std::int32_t executed = ExecutedItems.FindDataIndex(item);
    if (executed >= 0) ExecutedItems.Delete(static_cast<std::uint32_t>(executed));
    if (EditedItem == item) EditedItem = nullptr;
    for (TProgramRun& run : Programs_)
        if (run.item == item) run.item = nullptr;
    Popups.Release(item);
    ActionItems.Delete(static_cast<std::uint32_t>(index));
    for (std::uint32_t i = 0; i < ActionItems.GetCount(); ++i) {
        TActionItem* other = ActionItems.GetData(i);
        if (other->EventPort) other->EventPort->SetAutomated(true);
        if (other->ActionPort) other->ActionPort->SetAutomated(true);
    }
}
