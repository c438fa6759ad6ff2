#include "mainwindow/LostPortWatch.h"

#include <QObject>
#include <QTimer>
#include <algorithm>

#include "app/SlavePoller.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "core/DovraBase.h"

TLostPortWatch::TLostPortWatch(platform::Clock& clock) : Timer_(clock), Context_(std::make_unique<QObject>())
{
    Timer_.OnTimeout = [this] { Retry(); };
}

TLostPortWatch::~TLostPortWatch() = default;

void TLostPortWatch::PortOpened(TComPortConnection* connection)
{
    std::erase(Reported_, connection);
    if (!Reopening_ && OnOpenedByOperator) OnOpenedByOperator();
    if (OnPortStateChanged) OnPortStateChanged(connection);
    // Outputs that the slaves on it missed go again.
    if (connection && PollersOn)
        for (TSlavePoller* poller : PollersOn(connection->Name)) poller->PortOpened();
}

bool TLostPortWatch::PortClosed(TComPortConnection* connection)
{
    if (OnPortStateChanged) OnPortStateChanged(connection);
    // Reported once: an open that fails while the device is still away
    // closes the port again.
    if (!connection || !connection->GetLost() ||
        std::find(Reported_.begin(), Reported_.end(), connection) != Reported_.end())
        return false;
    Reported_.push_back(connection);
    return true;
}

void TLostPortWatch::PortLost(TComPortConnection* connection, std::chrono::milliseconds retry)
{
    if (!Stopped_ && !Timer_.IsActive()) Timer_.Start(retry, true);
    // The windows first: their alarms do not wait for the operator.
    if (PollersOn)
        for (TSlavePoller* poller : PollersOn(connection->Name)) poller->DeviceLost();
    // Shown from the event loop: the close that reports the loss is still
    // under way in the port.
    const std::string name = connection->Name;
    for (auto& [port, losses] : Boxes_)
        if (port == name) {
            // Its box still stands: it covers this loss too.
            ++losses;
            return;
        }
    Boxes_.emplace_back(name, 1);
    const std::string message = name +
                                " lost its device! Its slaves get no answer; the port is opened again when the "
                                "device is back while slaves on it are in Auto or Time update.";
    QTimer::singleShot(0, Context_.get(), [this, message, name] {
        DovraBase::ShowErrorMessage(message);
        std::erase_if(Boxes_, [&name](const auto& box) { return box.first == name; });
    });
}

void TLostPortWatch::Retry()
{
    if (Stopped_ || !Connections) {
        Timer_.Stop();
        return;
    }
    bool anyLost = false;
    for (TComPortConnection* connection : Connections()) {
        if (!connection || !connection->GetLost()) continue;
        anyLost = true;
        bool polling = false;
        if (PollersOn)
            for (const TSlavePoller* poller : PollersOn(connection->Name))
                polling = polling || poller->UpdateMode != TSlavePoller::ModeManual;
        if (!polling) continue;
        Reopening_ = true;
        connection->GetCommPort()->OpenQuietly();
        Reopening_ = false;
    }
    if (!anyLost) Timer_.Stop();
}

void TLostPortWatch::Stop()
{
    Stopped_ = true;
    Timer_.Stop();
}

bool TLostPortWatch::Retrying() const { return Timer_.IsActive(); }
