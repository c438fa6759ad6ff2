// A fixture's station given a serial stack whose ComPort1 runs to simulated
// slaves over a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "app/SlaveTestSupport.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"

// Fixture is a test fixture with a slavetest::TestServices member `services`.
template <class Fixture>
class WithSimLine : public Fixture {
protected:
    WithSimLine()
    {
        this->services.stack = std::make_unique<TCommStack>();
        // An answer time the simulated slave meets with room on a busy machine
        // under the sanitizers, and short enough for the unanswered cases.
        this->services.stack->ComPort->SetAlarmTime(1000);
    }

    void OpenLine()
    {
        TCommStack& stack = *this->services.stack;
        stack.ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(sim.DevicePath());
        stack.ComPort->OpenPort("ComPort1");
        ASSERT_TRUE(stack.ComPort->GetConnection("ComPort1")->GetConnected());
    }

    // The SET frames the simulated slave at this address received.
    std::size_t SetFramesTo(int address) const
    {
        std::size_t n = 0;
        for (const sim::ReceivedFrame& f : sim.Frames())
            if (f.slaveAddress == address && f.mnemonic == "SET") ++n;
        return n;
    }

    // True when the slave window has nothing on the line.
    static bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
    }

    sim::SimSlave sim;
};
