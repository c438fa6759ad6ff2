#include "tools/UnitConversionEntries.h"

#include <cmath>
#include <limits>

#include "app/SlaveFrameModel.h"
#include "app/VarixPort.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Errors.h"

namespace {

// The largest minimum, maximum or alarm limit an entry may hold.
constexpr double kValueLimit = 99999.0;
// An analog output's minimum stays below the largest maximum.
constexpr double kOutputMinLimit = 99998.0;

const char* const kAnalogOutputNames[2] = {"Analog Output 1", "Analog Output 2"};
const char* const kAnalogInputNames[2] = {"Analog Input 1", "Analog Input 2"};

bool ReadNumber(const std::string& text, double& value)
{
    try {
        value = DovraBase::StringToFloat(text);
        return true;
    } catch (const platform::ConversionError&) {
        return false;
    }
}

bool UnitValid(const std::string& unit) { return !unit.empty() && unit.size() <= 5; }

std::string UnitLengthRule() { return "! Unit Value must be 1 - 5 characters in length."; }

// The numbers of the analog entries, read in the order of the checks.
struct AnalogNumbers {
    double Min = 0.0;
    double Max = 0.0;
    double LowAlarm = 0.0;
    double HighAlarm = 0.0;
};

std::string CheckAnalog(const TUnitConversionEntries& e, std::array<AnalogNumbers, 2>& ao,
                        std::array<AnalogNumbers, 2>& ai)
{
    for (int i = 0; i < 2; ++i) {
        const std::string name = kAnalogOutputNames[i];
        if (!ReadNumber(e.AO[i].Min, ao[i].Min)) return "Invalid Min Value in " + name;
        if (!ReadNumber(e.AO[i].Max, ao[i].Max)) return "Invalid Max Value in " + name;
    }
    for (int i = 0; i < 2; ++i) {
        const std::string name = kAnalogOutputNames[i];
        if (ao[i].Min > kOutputMinLimit) return "Min Value cannot be more than 99998 in " + name;
        if (ao[i].Max > kValueLimit) return "Max Value cannot be more than 99999 in " + name;
    }
    for (int i = 0; i < 2; ++i)
        if (ao[i].Max <= ao[i].Min)
            return std::string("Max Value cannot be same or less than Min Value in ") + kAnalogOutputNames[i];
    for (int i = 0; i < 2; ++i) {
        const std::string name = kAnalogInputNames[i];
        if (!ReadNumber(e.AI[i].Min, ai[i].Min)) return "Invalid Min Value in " + name;
        if (!ReadNumber(e.AI[i].Max, ai[i].Max)) return "Invalid Max Value in " + name;
        // The second input's message has always been spelt this way.
        if (!ReadNumber(e.AI[i].LowAlarm, ai[i].LowAlarm))
            return i == 0 ? "Invalid Low Alarm Value in " + name : "Invalid Low Alarm Value in Analog Intput 2";
        if (!ReadNumber(e.AI[i].HighAlarm, ai[i].HighAlarm)) return "Invalid High Alarm Value in " + name;
    }
    if (ai[0].Min > kValueLimit) return "Min Value cannot be more than 99999 in Analog Input 1";
    if (ai[0].Max > kValueLimit) return "Max Value cannot be more than 99999 in Analog Input 1";
    if (ai[1].Min > kValueLimit) return "Min Value cannot be more than 99999 in Analog Input 2";
    if (ai[1].Max > kValueLimit) return "Value cannot be more than 99999 in Analog Input 2";
    for (int i = 0; i < 2; ++i)
        if (ai[i].Max <= ai[i].Min)
            return std::string("Max Value cannot be same or less than Min Value in ") + kAnalogInputNames[i];
    const std::pair<const char*, double AnalogNumbers::*> limits[2] = {{"Low Alarm Value", &AnalogNumbers::LowAlarm},
                                                                        {"High Alarm Value", &AnalogNumbers::HighAlarm}};
    for (const auto& [label, field] : limits)
        for (int i = 0; i < 2; ++i)
            if (ai[i].*field > kValueLimit)
                return std::string(label) + " cannot be more than 99999 in " + kAnalogInputNames[i];
    for (int i = 0; i < 2; ++i)
        if (ai[i].LowAlarm < ai[i].Min)
            return std::string("Low Alarm Value cannot be less than Min Value in ") + kAnalogInputNames[i];
    for (int i = 0; i < 2; ++i)
        if (ai[i].HighAlarm > ai[i].Max)
            return std::string("High Alarm Value cannot be more than Max Value in ") + kAnalogInputNames[i];
    for (int i = 0; i < 2; ++i)
        if (ai[i].HighAlarm <= ai[i].LowAlarm)
            return std::string("High Alarm Value cannot be same or less than Low Alarm Value in ") +
                   kAnalogInputNames[i];
    if (!UnitValid(e.AO[0].Unit)) return "Invalid Unit Value in Analog Output 1" + UnitLengthRule();
    if (!UnitValid(e.AO[1].Unit)) return "Invalid Unit in Analog Output 2" + UnitLengthRule();
    if (!UnitValid(e.AI[0].Unit)) return "Invalid Unit in Analog Input 1" + UnitLengthRule();
    if (!UnitValid(e.AI[1].Unit)) return "Invalid Unit in Analog Input 2" + UnitLengthRule();
    return std::string();
}

struct CounterNumbers {
    std::array<double, 2> OutputCount{};
    std::array<double, 2> InputCount{};
    std::array<std::uint32_t, 2> Initial{};
};

std::string CheckCounter(const TUnitConversionEntries& e, CounterNumbers& n)
{
    if (!ReadNumber(e.CO[0].UnitCount, n.OutputCount[0])) return "Invalid Unit Value in Counter Output 1";
    if (!ReadNumber(e.CO[1].UnitCount, n.OutputCount[1])) return "Invalid Unit Value in Counter Output 2";
    for (int i = 0; i < 2; ++i) {
        const std::string name = "Counter Input " + std::to_string(i + 1);
        if (!ReadNumber(e.CI[i].UnitCount, n.InputCount[i])) return "Invalid Unit Value in " + name;
        const std::optional<std::uint32_t> initial = ReadInitialValue(e.CI[i].InitialValue);
        if (!initial) return "Invalid Initial Value in " + name;
        n.Initial[i] = *initial;
    }
    if (!UnitValid(e.CO[0].Unit)) return "Invalid Value in Counter Output 1" + UnitLengthRule();
    if (!UnitValid(e.CO[1].Unit)) return "Invalid Unit in Counter Output 2" + UnitLengthRule();
    if (!UnitValid(e.CI[0].Unit)) return "Invalid Unit in Counter Input 1" + UnitLengthRule();
    if (!UnitValid(e.CI[1].Unit)) return "Invalid Unit in Counter Input 2" + UnitLengthRule();
    return std::string();
}

int TruncatedPoint(double value)
{
    if (!std::isfinite(value)) return value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    const double t = std::trunc(value);
    if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

}  // namespace

TUnitConversionEntries ReadPortEntries(const TSlaveFrameModel& frame)
{
    TUnitConversionEntries e;
    auto fillAnalog = [&frame](TAnalogEntries& entry, const char* name) {
        const TVarixPort* port = frame.PortByName(name);
        if (!port) return;
        entry.Unit = port->Unit;
        entry.Min = PortFloatToText(port->MinValue);
        entry.Max = PortFloatToText(port->MaxValue);
        entry.LowAlarm = PortFloatToText(port->LowAlarmValue);
        entry.HighAlarm = PortFloatToText(port->HighAlarmValue);
        entry.AD = port->ADActive;
        entry.ADInverted = port->ADInverted;
    };
    auto fillCounter = [&frame](TCounterEntries& entry, const char* name) {
        const TVarixPort* port = frame.PortByName(name);
        if (!port) return;
        entry.Unit = port->Unit;
        entry.UnitCount = DovraBase::FloatToStrDecimals(port->UnitCountValue, 2);
        entry.InitialValue = std::to_string(port->InitialValue);
        entry.AutoMode = port->AutoMode;
        entry.AdditiveCount = port->AdditiveCount;
    };
    fillAnalog(e.AO[0], "AO1");
    fillAnalog(e.AO[1], "AO2");
    fillAnalog(e.AI[0], "AI1");
    fillAnalog(e.AI[1], "AI2");
    fillCounter(e.CO[0], "CO1");
    fillCounter(e.CO[1], "CO2");
    fillCounter(e.CI[0], "CI1");
    fillCounter(e.CI[1], "CI2");
    return e;
}

std::string CheckAnalogEntries(const TUnitConversionEntries& entries)
{
    std::array<AnalogNumbers, 2> ao{}, ai{};
    return CheckAnalog(entries, ao, ai);
}

std::string CheckCounterEntries(const TUnitConversionEntries& entries)
{
    CounterNumbers numbers;
    return CheckCounter(entries, numbers);
}

bool ApplyAnalogEntries(TUnitConversionEntries& entries, TSlaveFrameModel& frame)
{
    std::array<AnalogNumbers, 2> ao{}, ai{};
    const std::string message = CheckAnalog(entries, ao, ai);
    if (!message.empty()) {
        DovraBase::ShowErrorMessage(message);
        return false;
    }
    TVarixPort* aoPorts[2] = {frame.PortByName("AO1"), frame.PortByName("AO2")};
    TVarixPort* aiPorts[2] = {frame.PortByName("AI1"), frame.PortByName("AI2")};
    for (int i = 0; i < 2; ++i) {
        if (!aoPorts[i]) continue;
        aoPorts[i]->SetMinValue(ao[i].Min);
        aoPorts[i]->SetMaxValue(ao[i].Max);
    }
    for (int i = 0; i < 2; ++i) {
        if (!aiPorts[i]) continue;
        aiPorts[i]->SetMinValue(ai[i].Min);
        aiPorts[i]->SetMaxValue(ai[i].Max);
        aiPorts[i]->SetLowAlarmValue(ai[i].LowAlarm);
        aiPorts[i]->SetHighAlarmValue(ai[i].HighAlarm);
    }
    for (int i = 0; i < 2; ++i)
        if (aoPorts[i]) aoPorts[i]->SetUnit(entries.AO[i].Unit);
    for (int i = 0; i < 2; ++i)
        if (aiPorts[i]) aiPorts[i]->SetUnit(entries.AI[i].Unit);
    for (int i = 0; i < 2; ++i) {
        TVarixPort* port = aiPorts[i];
        if (!port || entries.AI[i].AD == port->ADActive) continue;
        if (port->Routed) {
            DovraBase::ShowErrorMessage(port->Label +
                                        " is currently routed and therefore AD-conversion cannot be changed.");
            entries.AI[i].AD = port->ADActive;
        } else {
            port->SetADActive(entries.AI[i].AD);
            frame.UpdateView();
        }
    }
    for (int i = 0; i < 2; ++i)
        if (aiPorts[i]) aiPorts[i]->SetADInverted(entries.AI[i].ADInverted);
    return true;
}

bool ApplyCounterEntries(const TUnitConversionEntries& entries, TSlaveFrameModel& frame)
{
    CounterNumbers n;
    const std::string message = CheckCounter(entries, n);
    if (!message.empty()) {
        DovraBase::ShowErrorMessage(message);
        return false;
    }
    TVarixPort* co[2] = {frame.PortByName("CO1"), frame.PortByName("CO2")};
    TVarixPort* ci[2] = {frame.PortByName("CI1"), frame.PortByName("CI2")};
    for (int i = 0; i < 2; ++i)
        if (co[i]) co[i]->SetUnitCountValue(n.OutputCount[i]);
    for (int i = 0; i < 2; ++i)
        if (ci[i]) ci[i]->SetUnitCountValue(n.InputCount[i]);
    for (int i = 0; i < 2; ++i)
        if (co[i]) co[i]->SetUnit(entries.CO[i].Unit);
    for (int i = 0; i < 2; ++i)
        if (ci[i]) ci[i]->SetUnit(entries.CI[i].Unit);
    for (int i = 0; i < 2; ++i)
        if (co[i]) co[i]->SetAutoMode(entries.CO[i].AutoMode);
    // The additive flag has no setter and no event.
    for (int i = 0; i < 2; ++i)
        if (ci[i]) ci[i]->AdditiveCount = entries.CI[i].AdditiveCount;
    for (int i = 0; i < 2; ++i)
        if (ci[i]) ci[i]->SetInitialValue(n.Initial[i]);
    return true;
}

std::optional<std::uint32_t> ReadInitialValue(const std::string& text)
{
    std::int64_t value = 0;
    if (!DovraBase::TryStringToInt(text, value)) return std::nullopt;
    if (value < static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()))
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<TValueBarPoints> ValueBarPoints(const TVarixPort& port)
{
    const double span = port.MaxValue - port.MinValue;
    if (span == 0.0 || !std::isfinite(span)) return std::nullopt;
    const double factor = 100.0 / span;
    TValueBarPoints points;
    points.High = TruncatedPoint((port.HighAlarmValue - port.MinValue) * factor);
    points.Low = TruncatedPoint((port.LowAlarmValue - port.MinValue) * factor);
    return points;
}

TUnitConversionLayout UnitConversionLayoutFor(std::int8_t deviceType)
{
    TUnitConversionLayout layout;
    switch (deviceType) {
    case 1:
    case 2:
        layout.PageVisible = true;
        layout.Analog = true;
        break;
    case 4:
        layout.PageVisible = true;
        layout.CounterOutputs = true;
        layout.CounterInput1 = true;
        layout.CounterInput2 = true;
        break;
    case 5:
        layout.PageVisible = true;
        layout.CounterInput1 = true;
        layout.Height = 124;
        layout.UseLeft = 277;
        layout.UseTop = 59;
        layout.CloseLeft = 277;
        layout.CloseTop = 89;
        layout.CounterInput1Top = 6;
        break;
    default:
        break;
    }
    return layout;
}
