#pragma once
// Test support of the radio tools: a scripted tool port, a channel selector
// host that records what it is told, and a line to the simulated slave and
// radio through a real serial connection.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/ToolPort.h"
#include "tools/ChannelSelectorModel.h"

namespace radiotest {

// A tool port whose far end is a function: each write may queue answers.
class FakeToolPort : public TToolPort {
public:
    bool Open = true;
    bool OpenOnDialog = false;
    std::vector<std::string> Written;  // what was written, as given
    std::vector<bool> Framed;
    std::deque<std::string> Received;
    int EventsOffCount = 0;
    int EventsOnCount = 0;
    // The answers of one write (command text without CR LF for unframed).
    std::function<std::vector<std::string>(const std::string& text, bool framed)> Far;

    bool IsOpen() const override { return Open; }
    bool OpenDialog() override
    {
        if (!Open) Open = OpenOnDialog;
        return Open;
    }
    bool OpenSetupDialog() override { return OpenOnDialog; }
    void WriteText(const std::string& text, bool framed) override
    {
        Written.push_back(text);
        Framed.push_back(framed);
        if (!Far) return;
        std::string command = text;
        if (!framed && command.size() >= 2 && command.compare(command.size() - 2, 2, "\r\n") == 0)
            command.resize(command.size() - 2);
        for (const std::string& answer : Far(command, framed)) Received.push_back(answer);
    }
    unsigned PacketCount() const override { return static_cast<unsigned>(Received.size()); }
    std::string TakePacket() override
    {
        if (Received.empty()) return "0";
        std::string text = Received.front();
        Received.pop_front();
        return text;
    }
    void EventsOn() override { ++EventsOnCount; }
    void EventsOff() override { ++EventsOffCount; }
};

struct TrackerLine {
    std::string text;
    std::uint8_t kind;
};

class RecordingHost : public TChannelSelectorHost {
public:
    std::vector<TrackerLine> Lines;
    std::vector<TChannelSlave> SlaveWindows;
    int ListChanges = 0;
    int Closed = 0;
    std::vector<unsigned> Delays;

    void AddTrackerLine(const std::string& text, std::uint8_t kind) override { Lines.push_back({text, kind}); }
    // Runs at each change of the progress bar.
    std::function<void()> OnProgress;

    void ProgressChanged() override
    {
        if (OnProgress) OnProgress();
    }
    void ChannelListChanged() override { ++ListChanges; }
    void StatusChanged() override {}
    std::vector<TChannelSlave> Slaves() override { return SlaveWindows; }
    void ShowDelay(unsigned milliseconds) override { Delays.push_back(milliseconds); }
    void CloseWindow() override { ++Closed; }

    std::vector<std::string> LinesOf(std::uint8_t kind) const
    {
        std::vector<std::string> out;
        for (const auto& line : Lines)
            if (line.kind == kind) out.push_back(line.text);
        return out;
    }
};

}  // namespace radiotest
