#pragma once
// One request through the communication stack, timed from the packet's Send
// to its OnResponse on the main thread. Shared by the benchmark programs.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <string>

#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"

namespace bench {

struct StackRoundResult {
    qint64 nanoseconds = -1;  // -1: no response within the time-out
    std::uint8_t result = 0;  // the packet's Result at its response
    // When Send was called and when OnResponse ran.
    std::chrono::steady_clock::time_point sent, responded;
    bool Done() const { return nanoseconds >= 0 && result == cspResultDone; }
};

// Sends frame (waiting for an answer) on the named port and runs the event
// loop until the response (or timeoutMs); the packet is freed afterwards.
inline StackRoundResult TimeStackRound(TCommStack& stack, const std::string& portName, const std::string& frame,
                                       int timeoutMs = 5000)
{
    StackRoundResult round;
    TCommStackPacket* packet = stack.NewPacket();
    packet->PortName = portName;
    packet->XMLText = frame;
    packet->WaitForAnswer = true;
    QEventLoop loop;
    QElapsedTimer clock;
    packet->OnResponse = [&](TCommStackPacket* p) {
        round.nanoseconds = clock.nsecsElapsed();
        round.responded = std::chrono::steady_clock::now();
        round.result = p->Result;
        p->Handled = true;
        loop.quit();
    };
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    round.sent = std::chrono::steady_clock::now();
    clock.start();
    packet->Send();
    if (round.nanoseconds < 0) loop.exec();
    const std::string id = packet->PacketId;
    stack.DeletePacket(id);
    return round;
}

}  // namespace bench
