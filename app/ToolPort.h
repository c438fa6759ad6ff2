#pragma once
// The narrow port interface of the tools that talk to a slave or to the
// master's radio modem directly, on the main thread, bypassing the
// communication stack (the channel selector and the safe-mode dialog).
//
// TConnectionToolPort is the interface over one serial connection's port.
// Turning the events off also takes the connection's exclusive-use hold, so
// the connection's worker starts no transaction and takes no packet while the
// tool reads the received list; turning them on lets go of it. The hold is
// also let go when the port object is destroyed. Writing restores the port's
// framing flag before it returns, so no path leaves it changed.
//
// Waits of the tools go through a sleeper (milliseconds) that tests replace.
#include <chrono>
#include <functional>
#include <string>

class QWidget;
class TCommPort;
class TComPortConnection;

using TToolSleeper = std::function<void(unsigned milliseconds)>;

// Pauses the calling thread for that long on the program's clock (a test's
// driven clock moves on by the pause instead).
void ToolSleep(unsigned milliseconds);

// The sleeper of a window that waits on the main thread: the first wait
// after the event loop last ran paints the window at once, so that through
// the wait it shows its state (its progress bar, no trace of a question box
// just answered) instead of what the screen held before; then it sleeps
// through sleep. Later waits before the event loop runs again only sleep:
// the window's value bar paints itself as it changes.
TToolSleeper PaintingSleeper(QWidget* window, TToolSleeper sleep = ToolSleep);

class TToolPort {
public:
    virtual ~TToolPort() = default;
    virtual bool IsOpen() const = 0;
    // Closed: the setup dialog and, when confirmed, open. True when open.
    virtual bool OpenDialog() = 0;
    // The setup dialog alone; true when it was confirmed.
    virtual bool OpenSetupDialog() = 0;
    // Writes the text, framed as a device packet or as it is.
    virtual void WriteText(const std::string& text, bool framed) = 0;
    virtual unsigned PacketCount() const = 0;
    // Removes and returns the oldest received packet text.
    virtual std::string TakePacket() = 0;
    virtual void EventsOn() = 0;
    virtual void EventsOff() = 0;
};

class TConnectionToolPort : public TToolPort {
public:
    // connection may be null (then the port is closed and nothing is sent).
    explicit TConnectionToolPort(TComPortConnection* connection = nullptr);
    ~TConnectionToolPort() override;
    TConnectionToolPort(const TConnectionToolPort&) = delete;
    TConnectionToolPort& operator=(const TConnectionToolPort&) = delete;

    // Lets go of a hold on the previous connection first.
    void SetConnection(TComPortConnection* connection);
    TComPortConnection* Connection() const { return Connection_; }
    TCommPort* Port() const;
    bool Held() const { return Held_; }

    bool IsOpen() const override;
    bool OpenDialog() override;
    bool OpenSetupDialog() override;
    void WriteText(const std::string& text, bool framed) override;
    unsigned PacketCount() const override;
    std::string TakePacket() override;
    void EventsOn() override;
    void EventsOff() override;

    // Shows the port's setup dialog; true when confirmed. Unset: the port's
    // own dialog. The main window gives its own (tests replace it).
    std::function<bool(TCommPort* port)> SetupDialog;
    // How long EventsOff waits for a transaction under way to end.
    std::chrono::milliseconds HoldTimeout{10000};

private:
    void Release();

    TComPortConnection* Connection_ = nullptr;
    bool Held_ = false;
};

// Turns a tool port's events off for a scope and on again on every way out.
class TToolPortEventsOff {
public:
    explicit TToolPortEventsOff(TToolPort& port) : Port_(port) { Port_.EventsOff(); }
    ~TToolPortEventsOff() { Port_.EventsOn(); }
    TToolPortEventsOff(const TToolPortEventsOff&) = delete;
    TToolPortEventsOff& operator=(const TToolPortEventsOff&) = delete;

private:
    TToolPort& Port_;
};
