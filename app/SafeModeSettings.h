#pragma once
// The safe-mode exchange of one slave without the dialog: the "CFS" frame
// that sets the slave's safe mode, time and output states, the "CFG" frame
// that asks for them, the decoding of the slave's "CFS" answer, and the two
// exchanges over the slave's serial port (TToolPort; the port's events are
// off and its connection held for the exchange, and back on on every way
// out). Waits go through the sleeper, at most 50 polls of 100 ms; only the
// addressed slave's frames count as its answers.
//
// The answer's data are split by the slave's own base unit type and by the
// block types the answer names, as the slave window splits its answers, so
// units whose data are not 7 characters long decode too.
//
// Main thread only; messages go through the DovraBase dialogs.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "app/ToolPort.h"
#include "core/ValueTypes.h"

class TSlaveFrameModel;

// What the exchange needs to know of the slave window.
struct TSafeModeSlave {
    std::uint32_t SlaveAddress = 0;
    std::uint32_t MasterAddress = 0;
    std::string Extensions = "FFF";  // compacted extension types: one per unit 1 to 3
    // The places the slave reports its units in ("F1F": extension 1 in place
    // 2); the frames carry each unit's block in its own place.
    std::string BlockTypes = "FFF";
    std::int8_t BaseType = 1;         // device type of the base unit
    std::string ConnectionName = "ComPort1";
};

// A decoded "CFS" answer. States and Types are by unit (0 the base unit, 1
// to 3 the extensions): the k-th block present holds the k-th unit, whatever
// its place.
struct TSafeModeAnswer {
    std::string BlockTypes = "FFF";
    std::uint8_t Mode = 0;
    std::uint32_t Minutes = 0;
    std::array<std::string, 4> States;  // output states of each unit; empty when absent
    std::array<std::uint8_t, 4> Types{};  // device type of each unit, 0 when absent

    // The safe-mode time: the minutes, at least one.
    TTimeValue Time() const;
};

class TSafeModeExchange {
public:
    static constexpr std::uint32_t Polls = 50;

    explicit TSafeModeExchange(TToolPort& port) : Port_(port) {}

    // The "CFS" frame: mode, the time in whole minutes, the output states of
    // frame 0 and of each extension frame that Extensions names, each in the
    // place BlockTypes gives its unit (the k-th place that is not "F").
    static std::string BuildSetFrame(const TSafeModeSlave& slave, std::uint8_t mode, const TTimeValue& time,
                                     const std::array<TSlaveFrameModel*, 4>& frames);
    static std::string BuildGetFrame(const TSafeModeSlave& slave);
    // Decodes a "CFS" frame text (CRC checked); false when it is none or its
    // mode or time is not valid.
    static bool DecodeAnswer(const std::string& text, std::int8_t baseType, TSafeModeAnswer& answer);

    // Sends the frame and reports the outcome to the operator; true when the
    // slave acknowledged it.
    bool SendSetFrame(const TSafeModeSlave& slave, const std::string& frame);
    // Sends the frame; true when a "CFS" answer was decoded into answer
    // (also one that came without the acknowledgement, which is reported).
    bool SendGetFrame(const TSafeModeSlave& slave, const std::string& frame, TSafeModeAnswer& answer);

    TToolSleeper Sleep = ToolSleep;
    // The progress bar: value 0 to 100 and its text (text unchanged when empty).
    std::function<void(int value, const std::string& text)> OnProgress;

private:
    // Writes the frame and collects the slave's frames until count arrived
    // or the polls ran out; packets that are not the slave's frames (another
    // slave's late answer, noise) are skipped. False when the port is closed
    // (the operator was told).
    bool Exchange(const TSafeModeSlave& slave, const std::string& frame, const std::string& text, unsigned count,
                  std::deque<std::string>& frames);
    void Progress(int value, const std::string& text);

    TToolPort& Port_;
};
