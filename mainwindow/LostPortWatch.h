#pragma once
// What the main window does when a serial port loses its device and when it
// opens again. A port that closes as lost (its device went away) is
// reported once until it opens again: one message for the port (a box that
// still stands is not joined by another for the same port), and every local
// slave window polling through it shows its failed response at once. A
// retry timer then opens each lost port again, quietly (no message, no
// visual delay), while a window on it is in Auto or Time update; it runs
// only while a port is lost. A port that opened, by the operator or by the
// retry, gets the outputs its windows missed.
//
// The retry pauses are read on the clock it is given (the program's clock
// unless a test drives one).
//
// A plain class: the main window hands it its ports, the pollers of its
// windows on a port and what follows a port's change of state (menus, lamps,
// the windows' connection state) as functions; tests hand it their own.
// Main thread only.
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"

class QObject;
class TComPortConnection;
class TSlavePoller;

class TLostPortWatch {
public:
    explicit TLostPortWatch(platform::Clock& clock = platform::ProgramClock());
    ~TLostPortWatch();
    TLostPortWatch(const TLostPortWatch&) = delete;
    TLostPortWatch& operator=(const TLostPortWatch&) = delete;

    // The serial connections that may be lost (the main window's ports).
    std::function<std::vector<TComPortConnection*>()> Connections;
    // The pollers of the local slave windows on the connection of that name.
    std::function<std::vector<TSlavePoller*>(const std::string& portName)> PollersOn;
    // A port opened or closed: the menus, lamps and windows follow it.
    std::function<void(TComPortConnection*)> OnPortStateChanged;
    // A port the operator opened (not the retry): the visual delay.
    std::function<void()> OnOpenedByOperator;

    // The port manager's events, as the main window passes them on.
    void PortOpened(TComPortConnection* connection);
    // True when the close is a loss not yet reported: an open that fails
    // while the device is still away closes the port again.
    bool PortClosed(TComPortConnection* connection);
    // A port whose device went away: one message, every window on it shows
    // its failed response, and the retry timer starts with that interval.
    void PortLost(TComPortConnection* connection, std::chrono::milliseconds retry);
    // The retry timer's tick: opens each lost port with a polling window on
    // it again, quietly; stops the timer when no port is lost.
    void Retry();
    // The owner closes: the timer stops and does not start again.
    void Stop();
    bool Retrying() const;

private:
    platform::Timer Timer_;
    // The context of the messages posted to the event loop: they are
    // dropped with the watch.
    std::unique_ptr<QObject> Context_;
    // Ports whose lost-device box stands, with the losses since it opened.
    std::vector<std::pair<std::string, std::uint32_t>> Boxes_;
    // The lost ports already reported (again only after they opened).
    std::vector<const TComPortConnection*> Reported_;
    // Set while the retry opens a port: no visual delay then.
    bool Reopening_ = false;
    bool Stopped_ = false;
};
