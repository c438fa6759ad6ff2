#include "app/ToolPort.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <memory>
#include <thread>

#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "platform/Clock.h"

void ToolSleep(unsigned milliseconds)
{
    platform::Clock& clock = platform::ProgramClock();
    const std::chrono::milliseconds pause(milliseconds);
    // A driven clock (a test) stands for the thread's time: nothing else
    // runs on it through the pause, so the pause moves the clock on.
    if (auto* driven = dynamic_cast<platform::DrivenClock*>(&clock)) {
        driven->Advance(pause);
        return;
    }
    const platform::Clock::TimePoint until = clock.Now() + pause;
    for (platform::Clock::TimePoint now = clock.Now(); now < until; now = clock.Now())
        std::this_thread::sleep_for(until - now);
}

TToolSleeper PaintingSleeper(QWidget* window, TToolSleeper sleep)
{
    auto painted = std::make_shared<bool>(false);
    return [target = QPointer<QWidget>(window), painted, sleep](unsigned milliseconds) {
        if (!*painted && target && target->isVisible()) {
            target->repaint();
            *painted = true;
            // The event loop's next turn ends the wait: the one after it paints again.
            QTimer::singleShot(0, target.data(), [painted] { *painted = false; });
        }
        if (sleep) sleep(milliseconds);
    };
}

TConnectionToolPort::TConnectionToolPort(TComPortConnection* connection) : Connection_(connection) {}

TConnectionToolPort::~TConnectionToolPort() { Release(); }

void TConnectionToolPort::SetConnection(TComPortConnection* connection)
{
    if (connection == Connection_) return;
    Release();
    Connection_ = connection;
}

TCommPort* TConnectionToolPort::Port() const { return Connection_ ? Connection_->GetCommPort() : nullptr; }

bool TConnectionToolPort::IsOpen() const
{
    TCommPort* port = Port();
    return port && port->bGetConnected();
}

bool TConnectionToolPort::OpenDialog()
{
    TCommPort* port = Port();
    if (!port) return false;
    if (!port->bGetConnected() && OpenSetupDialog()) {
        try {
            port->Open();
        } catch (const std::exception&) {
            return false;
        }
    }
    return port->bGetConnected();
}

bool TConnectionToolPort::OpenSetupDialog()
{
    TCommPort* port = Port();
    if (!port) return false;
    return SetupDialog ? SetupDialog(port) : port->OpenSetupDialog();
}

void TConnectionToolPort::WriteText(const std::string& text, bool framed)
{
    TCommPort* port = Port();
    if (!port) return;
    const bool previous = port->bGetPacketSentData();
    port->vSetPacketSentData(framed);
    try {
        port->WriteString(text);
    } catch (...) {
        port->vSetPacketSentData(previous);
        throw;
    }
    port->vSetPacketSentData(previous);
}

unsigned TConnectionToolPort::PacketCount() const
{
    TCommPort* port = Port();
    return port ? port->u32GetPacketCount() : 0;
}

std::string TConnectionToolPort::TakePacket()
{
    TCommPort* port = Port();
    return port ? port->GetPacket(0) : std::string();
}

void TConnectionToolPort::EventsOn()
{
    if (TCommPort* port = Port()) port->EnableEvents();
    Release();
}

void TConnectionToolPort::EventsOff()
{
    if (!Connection_) return;
    if (!Held_) {
        Connection_->BeginExclusiveUse(HoldTimeout);
        Held_ = true;
    }
    Connection_->GetCommPort()->DisableEvents();
}

void TConnectionToolPort::Release()
{
    if (Held_ && Connection_) Connection_->EndExclusiveUse();
    Held_ = false;
}
