#pragma once
// The logic of one page of the unit conversion editor, without widgets: the
// page's entries (texts and check states) read from the ports of one slave
// frame, the checks that an entry must pass before "Use" writes anything, the
// writing itself, the value bar points of an analog input and the page
// layout of each device type.
//
// The page widget (TUnitConversionFrame) copies its controls into a
// TUnitConversionEntries, runs a check and apply here and copies back what
// the apply changed. Main thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class TSlaveFrameModel;
class TVarixPort;

// One analog port's entries (outputs use Unit, Min and Max only).
struct TAnalogEntries {
    std::string Unit;
    std::string Min;
    std::string Max;
    std::string LowAlarm;
    std::string HighAlarm;
    bool AD = false;
    bool ADInverted = false;
};

// One counter port's entries (outputs use Unit, UnitCount and AutoMode).
struct TCounterEntries {
    std::string Unit;
    std::string UnitCount;
    std::string InitialValue;
    bool AutoMode = false;
    bool AdditiveCount = false;
};

struct TUnitConversionEntries {
    std::array<TAnalogEntries, 2> AO;
    std::array<TAnalogEntries, 2> AI;
    std::array<TCounterEntries, 2> CO;
    std::array<TCounterEntries, 2> CI;
};

// The entries as the page shows a frame's ports: scale and limits in the
// general decimal form, unit counts with two decimals, initial values
// unsigned. Every port is read, whatever the device type shows.
TUnitConversionEntries ReadPortEntries(const TSlaveFrameModel& frame);

// The message of the first analog (counter) check that fails; empty when
// every check passes. Reading a number never throws out of these.
std::string CheckAnalogEntries(const TUnitConversionEntries& entries);
std::string CheckCounterEntries(const TUnitConversionEntries& entries);

// Runs the checks and, when they pass, writes the entries into the frame's
// ports; false (with the message shown, nothing written) when a check
// failed. The analog apply refuses a change of A/D mode on a routed input
// with a message and puts that entry's AD back to the port's flag; the
// other fields are written and the apply still succeeds.
bool ApplyAnalogEntries(TUnitConversionEntries& entries, TSlaveFrameModel& frame);
bool ApplyCounterEntries(const TUnitConversionEntries& entries, TSlaveFrameModel& frame);

// The initial value of a counter input: a whole decimal number from
// -2147483648 to 4294967295, stored modulo 2^32.
std::optional<std::uint32_t> ReadInitialValue(const std::string& text);

// The alarm points of an analog input's bar on its 0 to 100 scale: each limit
// measured from the minimum in hundredths of the span, truncated toward
// zero. None for a scale without span (maximum equal to the minimum).
struct TValueBarPoints {
    int Low = 0;
    int High = 0;
};
std::optional<TValueBarPoints> ValueBarPoints(const TVarixPort& port);

// Which groups a page shows for a device type, its size and its buttons.
struct TUnitConversionLayout {
    bool PageVisible = false;
    bool Analog = false;          // AO1, AO2, AI1, AI2
    bool CounterOutputs = false;  // CO1, CO2
    bool CounterInput1 = false;
    bool CounterInput2 = false;
    int Width = 624;
    int Height = 298;
    int UseLeft = 547;
    int UseTop = 239;
    int CloseLeft = 547;
    int CloseTop = 267;
    int CounterInput1Top = 116;
};
TUnitConversionLayout UnitConversionLayoutFor(std::int8_t deviceType);
