#include "app/VarixPort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>

#include "components/XmlRead.h"
#include "components/XmlWriter.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"

namespace {

const char* Flag(bool value) { return value ? "1" : "0"; }

std::string UnsignedText(std::uint32_t value) { return std::to_string(value); }

}  // namespace

std::string PortFloatToText(double value)
{
    if (!std::isfinite(value)) return "0";
    if (value == 0.0) return "0";
    char buffer[400];
    // Decimals for 15 significant digits at this magnitude.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    int decimals = 14 - exponent;
    if (decimals < 0) decimals = 0;
    if (decimals > 330) decimals = 330;
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Only the first 15 significant digits carry meaning; rounding to them
    // already happened in the fixed format for numbers below 1e15. Drop
    // trailing zeros of the fraction and a bare separator.
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

TVarixPort::TVarixPort() = default;

void ConfigurePortForFrame(TVarixPort& port, std::uint8_t kind, std::uint8_t direction)
{
    port.Kind = kind;
    port.Direction = direction;
    switch (kind) {
    case TVarixPort::KindDigital:
        port.SetLabel("Digital Port");
        port.SetUnit("");
        break;
    case TVarixPort::KindAnalog:
        port.SetLabel("Analog Port");
        port.SetUnit("%");
        port.SetMaxValue(100.0);
        port.SetMinValue(0.0);
        port.SetHighAlarmValue(100.0);
        port.SetLowAlarmValue(0.0);
        port.RawHighPoint = 3300;
        port.RawLowPoint = 660;
        port.RawFullScale = 4095;
        break;
    case TVarixPort::KindCounter:
        port.SetLabel("Counter Port");
        port.SetUnit("Tick");
        port.SetUnitCountValue(1.0);
        break;
    default:
        port.SetLabel("Port");
        port.SetUnit("");
        break;
    }
}

void TVarixPort::Fire(const TPortEvent& event, TVarixPort* port)
{
    if (event) event(port);
}

void TVarixPort::ClearEvents()
{
    OnAutomatedChange = nullptr;
    OnRoutedChange = nullptr;
    OnRouteTextChange = nullptr;
    OnConfirmedSet = nullptr;
    OnValueReset = nullptr;
    OnEnabledSet = nullptr;
    OnADActiveChange = nullptr;
    OnScaleChange = nullptr;
    OnAlarmLimitChange = nullptr;
    OnAlarmStateChange = nullptr;
    OnLabelChange = nullptr;
    OnUnitSet = nullptr;
    OnAutoModeChange = nullptr;
    OnLimitsChange = nullptr;
    OnReadOnlyChange = nullptr;
    OnValueClear = nullptr;
}

// ---------------------------------------------------------------- values

void TVarixPort::SetValue(std::uint32_t value)
{
    PreviousValue = Value;
    switch (Kind) {
    case KindCounter:
        if (AdditiveCount && !AutoMode)
            Value = Value + value;  // 32-bit wrap
        else
            Value = value;
        break;
    case KindAnalog:
        Value = value;
        DeriveADState();
        break;
    default:
        Value = value;
        break;
    }
    if (PreviousValue != Value) OnValueChange(this);
    OnValueSet(this);
}

void TVarixPort::SetValueInFrameRange(std::uint32_t value)
{
    if (Kind == KindAnalog && Direction == DirectionOutput)
        value = std::clamp(value, AnalogOutputMin, AnalogOutputMax);
    SetValue(value);
}

// The A/D state of an analog port follows its raw value with hysteresis
// between the two alarm limits; it is derived whether or not A/D mode is on.
void TVarixPort::DeriveADState()
{
    const double low = GetLowAlarmRaw();
    const double high = GetHighAlarmRaw();
    const double raw = static_cast<double>(Value);
    if (raw < low)
        ADState = ADInverted ? 1 : 0;
    else if (raw > high)
        ADState = ADInverted ? 0 : 1;
}

std::uint32_t TVarixPort::GetValue() const
{
    if (Kind == KindCounter) return Value + InitialValue;
    if (Kind == KindAnalog && ADActive) return ADState;
    return Value;
}

void TVarixPort::SetRawValue(std::uint32_t value)
{
    PreviousValue = Value;
    Value = value;
}

void TVarixPort::ResetValue()
{
    Value = 0;
    PreviousValue = 0;
    InitialValue = 0;
    Fire(OnValueReset, this);
}

void TVarixPort::ClearValue()
{
    PreviousValue = Value;
    Value = 0;
    Fire(OnValueClear, this);
}

bool TVarixPort::IsValueChanged() const { return PreviousValue != Value; }

void TVarixPort::SetInitialValue(std::uint32_t value)
{
    if (value == InitialValue) return;
    InitialValue = value;
    OnValueChange(this);
}

// The alarm limits in raw counts on the line through (RawLowPoint, MinValue)
// and (RawHighPoint, MaxValue). A scale without span (maximum equal to the
// minimum) has no line: the limits are then the raw points themselves.
double TVarixPort::GetLowAlarmRaw() const
{
    const double span = MaxValue - MinValue;
    if (span == 0.0) return static_cast<double>(RawLowPoint);
    const std::uint32_t rawSpan = RawHighPoint - RawLowPoint;
    return static_cast<double>(RawLowPoint) + (LowAlarmValue - MinValue) * rawSpan / span;
}

double TVarixPort::GetHighAlarmRaw() const
{
    const double span = MaxValue - MinValue;
    if (span == 0.0) return static_cast<double>(RawHighPoint);
    const std::uint32_t rawSpan = RawHighPoint - RawLowPoint;
    return static_cast<double>(RawLowPoint) + (HighAlarmValue - MinValue) * rawSpan / span;
}

double TVarixPort::GetConvertedValue() const
{
    switch (Kind) {
    case KindAnalog: {
        // A scale without span maps every raw value to its low end.
        if (MaxValue == MinValue) return MinValue;
        const std::uint32_t v = GetValue();
        if (v <= RawLowPoint) return 0.0;
        const std::uint32_t rawSpan = RawHighPoint - RawLowPoint;
        if (rawSpan == 0) return MinValue;
        return (MaxValue - MinValue) / rawSpan * (v - RawLowPoint) + MinValue;
    }
    case KindCounter:
        if (UnitCountValue > 0.0) return Value * UnitCountValue;
        return Value;
    default:
        return 0.0;
    }
}

double TVarixPort::GetValueInMilliamps() const
{
    switch (Kind) {
    case KindAnalog:
        if (RawFullScale == 0) return 0.0;
        return 25.0 / RawFullScale * GetValue();
    case KindCounter:
        return Value;
    default:
        return 0.0;
    }
}

// ---------------------------------------------------------------- flags and texts

void TVarixPort::SetRouted(bool routed)
{
    if (!routed) SetRouteText("");
    if (routed == Routed) return;
    Routed = routed;
    Fire(OnRoutedChange, this);
}

void TVarixPort::SetRouteText(const std::string& text)
{
    if (text == RouteText) return;
    RouteText = text;
    Fire(OnRouteTextChange, this);
}

void TVarixPort::SetLabel(const std::string& label)
{
    if (label == Label) return;
    Label = label;
    Fire(OnLabelChange, this);
}

void TVarixPort::SetUnit(const std::string& unit)
{
    // Every mirror update sets every unit again: only a new one is news.
    if (unit == Unit) return;
    Unit = unit;
    Fire(OnUnitSet, this);
}

void TVarixPort::SetAutomated(bool automated)
{
    if (automated == Automated) return;
    Automated = automated;
    Fire(OnAutomatedChange, this);
}

void TVarixPort::SetConfirmed(bool confirmed)
{
    Confirmed = confirmed;
    Fire(OnConfirmedSet, this);
}

void TVarixPort::SetEnabled(bool enabled)
{
    Enabled = enabled;
    Fire(OnEnabledSet, this);
}

void TVarixPort::SetAutoMode(bool autoMode)
{
    if (autoMode == AutoMode) return;
    AutoMode = autoMode;
    Fire(OnAutoModeChange, this);
}

void TVarixPort::SetReadOnly(bool readOnly)
{
    if (readOnly == ReadOnly) return;
    ReadOnly = readOnly;
    Fire(OnReadOnlyChange, this);
}

void TVarixPort::SetADActive(bool active)
{
    if (active) SetAlarmState(0);
    if (active == ADActive) return;
    ADActive = active;
    Fire(OnADActiveChange, this);
}

void TVarixPort::SetADInverted(bool inverted) { ADInverted = inverted; }

void TVarixPort::SetAlarmState(std::int8_t state)
{
    if (state == AlarmState) return;
    AlarmState = state;
    Fire(OnAlarmStateChange, this);
}

// ---------------------------------------------------------------- scale and limits
//
// A new scale never changes the raw value: for analog ports the raw value is
// in converter counts and the scale in user units, so the two cannot be
// compared.

void TVarixPort::SetMaxValue(double value)
{
    if (value == MaxValue) return;
    MaxValue = value;
    Fire(OnScaleChange, this);
}

void TVarixPort::SetMinValue(double value)
{
    if (value == MinValue) return;
    MinValue = value;
    Fire(OnScaleChange, this);
}

void TVarixPort::SetUnitCountValue(double value)
{
    if (value == UnitCountValue) return;
    UnitCountValue = value;
    Fire(OnScaleChange, this);
}

void TVarixPort::SetHighAlarmValue(double value)
{
    if (value == HighAlarmValue) return;
    HighAlarmValue = value;
    Fire(OnAlarmLimitChange, this);
}

void TVarixPort::SetLowAlarmValue(double value)
{
    if (value == LowAlarmValue) return;
    LowAlarmValue = value;
    Fire(OnAlarmLimitChange, this);
}

void TVarixPort::SetMaxLimit(std::uint32_t limit)
{
    if (limit == MaxLimit) return;
    MaxLimit = limit;
    if (Value > limit) Value = limit;
    Fire(OnLimitsChange, this);
}

void TVarixPort::SetMinLimit(std::uint32_t limit)
{
    if (limit == MinLimit) return;
    MinLimit = limit;
    if (Value < limit) Value = limit;
    Fire(OnLimitsChange, this);
}

// ---------------------------------------------------------------- queries

std::string TVarixPort::GetSlaveID() const { return ID.substr(0, 8); }

std::string TVarixPort::GetFullName() const
{
    std::string name = SlaveName;
    if (!ExtName.empty()) name += "->" + ExtName;
    name += "->" + Label;
    if (ADActive) name += " [A/D]";
    return name;
}

bool TVarixPort::IsNotRouted() const { return !Routed; }

bool TVarixPort::IsFree() const
{
    if (Direction == DirectionInput) return !Automated;
    return !Routed && !Automated;
}

// ---------------------------------------------------------------- persistence

void TVarixPort::WriteXML(TXMLNode* node) const
{
    TXMLNodeWriter writer(node);
    WriteXML(writer);
}

// What WriteXML and WriteNetXML write is read from the fields below; a
// field added to them is added to NetFormFields as well.
void TVarixPort::WriteXML(TXMLWriter& writer) const { WriteFields(writer, GetValue()); }

void TVarixPort::WriteFields(TXMLWriter& writer, std::uint32_t value) const
{
    writer.Attribute("LABEL", Label);
    writer.Attribute("VALUE", UnsignedText(value));
    writer.Attribute("UNIT", Unit);
    writer.Attribute("UNIT_COUNT_VALUE", PortFloatToText(UnitCountValue));
    writer.Attribute("MAX_VALUE", PortFloatToText(MaxValue));
    writer.Attribute("MIN_VALUE", PortFloatToText(MinValue));
    writer.Attribute("HIGH_ALARM_VALUE", PortFloatToText(HighAlarmValue));
    writer.Attribute("LOW_ALARM_VALUE", PortFloatToText(LowAlarmValue));
    writer.Attribute("AD_ACTIVE", Flag(ADActive));
    writer.Attribute("AD_INVERTED", Flag(ADInverted));
    writer.Attribute("ADDITIVE_COUNT", Flag(AdditiveCount));
    writer.Attribute("AUTO_MODE", Flag(AutoMode));
    writer.Attribute("EXT_NAME", ExtName);
    writer.Attribute("SLAVE_NAME", SlaveName);
    writer.Attribute("INITIAL_VALUE", UnsignedText(InitialValue));
    writer.Attribute("AUTOMATED", Flag(Automated));
}

// VALUE holds what GetValue gave when it was written. It is assigned, never
// added: a counter's stored value includes its initial value, which is taken
// off again; an analog port in A/D mode stored its A/D state, which becomes
// the state again while the raw value stays as it is.
void TVarixPort::ApplyStoredValue(std::uint32_t stored)
{
    if (Kind == KindAnalog && ADActive) {
        const std::uint8_t before = ADState;
        ADState = stored != 0 ? 1 : 0;
        if (before != ADState) OnValueChange(this);
        OnValueSet(this);
        return;
    }
    if (Kind == KindCounter) {
        PreviousValue = Value;
        Value = stored - InitialValue;  // 32-bit wrap, the inverse of GetValue
        if (PreviousValue != Value) OnValueChange(this);
        OnValueSet(this);
        return;
    }
    SetValue(stored);
}

void TVarixPort::ReadXML(TXMLNode* node)
{
    if (!node) return;
    SetLabel(node->strGetAttributeValue("LABEL", ""));
    SetUnit(node->strGetAttributeValue("UNIT", ""));
    SetUnitCountValue(XmlAttributeOr<double>(node, "UNIT_COUNT_VALUE", 0.0));
    SetInitialValue(XmlAttributeOr<std::uint32_t>(node, "INITIAL_VALUE", 0, xnLenient));
    SetMaxValue(XmlAttributeOr<double>(node, "MAX_VALUE", 100.0));
    SetMinValue(XmlAttributeOr<double>(node, "MIN_VALUE", 0.0));
    // The alarm limits have no default of their own: missing ones keep the
    // limits the port has.
    SetHighAlarmValue(XmlAttributeOr<double>(node, "HIGH_ALARM_VALUE", HighAlarmValue));
    SetLowAlarmValue(XmlAttributeOr<double>(node, "LOW_ALARM_VALUE", LowAlarmValue));
    SetADActive(XmlAttributeOr<bool>(node, "AD_ACTIVE", false, xnLenient));
    SetADInverted(XmlAttributeOr<bool>(node, "AD_INVERTED", false, xnLenient));
    AdditiveCount = XmlAttributeOr<bool>(node, "ADDITIVE_COUNT", false, xnLenient);
    SetAutoMode(XmlAttributeOr<bool>(node, "AUTO_MODE", false, xnLenient));
    ExtName = node->strGetAttributeValue("EXT_NAME", "");
    SetAutomated(XmlAttributeOr<bool>(node, "AUTOMATED", false, xnLenient));
    SlaveName = node->strGetAttributeValue("SLAVE_NAME", "");
    ApplyStoredValue(XmlAttributeOr<std::uint32_t>(node, "VALUE", 0, xnLenient));
}

void TVarixPort::WriteNetXML(TXMLNode* node) const
{
    TXMLNodeWriter writer(node);
    WriteNetXML(writer);
}

std::uint32_t TVarixPort::NetValue() const
{
    return Direction == DirectionOutput && !Confirmed && HeldValue ? *HeldValue : GetValue();
}

void TVarixPort::WriteNetXML(TXMLWriter& writer) const
{
    WriteFields(writer, NetValue());
    writer.Attribute("ID", ID);
    writer.Attribute("ROUTED", Flag(Routed));
}

namespace {

std::uint8_t NetFormFlags(const TVarixPort& port)
{
    return static_cast<std::uint8_t>(port.ADActive | port.ADInverted << 1 | port.AdditiveCount << 2 |
                                     port.AutoMode << 3 | port.Automated << 4 | port.Routed << 5);
}

// The reals by their bits: equal bits write equal texts (a NaN included).
std::array<std::uint64_t, 5> NetFormReals(const TVarixPort& port)
{
    return {std::bit_cast<std::uint64_t>(port.UnitCountValue), std::bit_cast<std::uint64_t>(port.MaxValue),
            std::bit_cast<std::uint64_t>(port.MinValue), std::bit_cast<std::uint64_t>(port.HighAlarmValue),
            std::bit_cast<std::uint64_t>(port.LowAlarmValue)};
}

}  // namespace

bool TVarixPort::NetFormIs(const NetFormFields& kept) const
{
    const auto reals = NetFormReals(*this);
    return kept.Value == NetValue() && kept.InitialValue == InitialValue && kept.Flags == NetFormFlags(*this) &&
           std::equal(reals.begin(), reals.end(), kept.Reals) && kept.Label == Label && kept.Unit == Unit &&
           kept.ExtName == ExtName && kept.SlaveName == SlaveName && kept.ID == ID;
}

void TVarixPort::KeepNetForm(NetFormFields& kept) const
{
    kept.Label = Label;
    kept.Unit = Unit;
    kept.ExtName = ExtName;
    kept.SlaveName = SlaveName;
    kept.ID = ID;
    const auto reals = NetFormReals(*this);
    std::copy(reals.begin(), reals.end(), kept.Reals);
    kept.Value = NetValue();
    kept.InitialValue = InitialValue;
    kept.Flags = NetFormFlags(*this);
}

void TVarixPort::ReadNetXML(TXMLNode* node)
{
    if (!node) return;
    ReadXML(node);
    ID = node->strGetAttributeValue("ID", ID);
    SetRouted(XmlAttributeOr<bool>(node, "ROUTED", false, xnLenient));
}

void TVarixPort::ReadNetOutputXML(TXMLNode* node)
{
    if (!node || Direction != DirectionOutput) return;
    if (Kind == KindCounter) SetAutoMode(XmlAttributeOr<bool>(node, "AUTO_MODE", AutoMode, xnLenient));
    const std::uint32_t value = XmlAttributeOr<std::uint32_t>(node, "VALUE", GetValue(), xnLenient);
    // A mirror may ask for no more than the frame can show; a value it left
    // as it was (or could not give) stays as it is.
    if (Kind == KindAnalog && !ADActive && value != GetValue())
        SetValueInFrameRange(value);
    else
        ApplyStoredValue(value);
}
