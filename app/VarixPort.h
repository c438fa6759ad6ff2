#pragma once
// One I/O port of a slave: a digital, counter or analog input or output of
// the base unit or of an extension.
//
// The port holds its raw value with everything needed to show and interpret
// it (scale, alarm limits, A/D mode, counter rules), the flags that tools set
// on it, its identity, and a set of change events. It has no window: each
// port frame owns exactly one port and follows it through the events.
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/DynamicList.h"
#include "platform/Event.h"

class TXMLNode;
class TXMLWriter;
class TVarixPort;

// A change event of a port: a callback that gets the port, or nothing. It is
// set, tested and called like a std::function, but takes the room of one
// pointer while unset, as most events of most ports stay (a slave window
// holds eighty ports, most of them never shown).
class TVarixPortEvent {
public:
    using Function = std::function<void(TVarixPort*)>;

    TVarixPortEvent() = default;
    TVarixPortEvent(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TVarixPortEvent> &&
                                                      !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
    TVarixPortEvent(F&& callback)
    {
        Set(Function(std::forward<F>(callback)));
    }
    TVarixPortEvent(const TVarixPortEvent& other) : Function_(Copy(other)) {}
    TVarixPortEvent(TVarixPortEvent&&) noexcept = default;
    TVarixPortEvent& operator=(const TVarixPortEvent& other)
    {
        if (this != &other) Function_ = Copy(other);
        return *this;
    }
    TVarixPortEvent& operator=(TVarixPortEvent&&) noexcept = default;
    TVarixPortEvent& operator=(std::nullptr_t)
    {
        Function_.reset();
        return *this;
    }
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TVarixPortEvent> &&
                                                      !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
    TVarixPortEvent& operator=(F&& callback)
    {
        Set(Function(std::forward<F>(callback)));
        return *this;
    }

    explicit operator bool() const { return Function_ != nullptr; }
    void operator()(TVarixPort* port) const { (*Function_)(port); }

private:
    static std::unique_ptr<Function> Copy(const TVarixPortEvent& other)
    {
        return other.Function_ ? std::make_unique<Function>(*other.Function_) : nullptr;
    }
    void Set(Function callback)
    {
        if (callback)
            Function_ = std::make_unique<Function>(std::move(callback));
        else
            Function_.reset();
    }
    std::unique_ptr<Function> Function_;
};

class TVarixPort {
public:
    // A callback bound to its object (in practice the port frame); it gets the port.
    using TPortEvent = TVarixPortEvent;

    // Port kinds and directions.
    static constexpr std::uint8_t KindDigital = 1;
    static constexpr std::uint8_t KindCounter = 2;
    static constexpr std::uint8_t KindAnalog = 3;
    static constexpr std::uint8_t DirectionOutput = 1;
    static constexpr std::uint8_t DirectionInput = 2;
    // The range of an analog output's track bar.
    static constexpr std::uint32_t AnalogOutputMin = 660;
    static constexpr std::uint32_t AnalogOutputMax = 3300;

    TVarixPort();
    TVarixPort(const TVarixPort&) = delete;
    TVarixPort& operator=(const TVarixPort&) = delete;

    // ---- fields (set directly where no event belongs to the change) ----
    std::uint8_t Kind = 0;          // 1 digital, 2 counter, 3 analog
    std::uint8_t Direction = 0;     // 1 output, 2 input
    std::uint8_t DividerTable = 0;  // counter outputs: 0 short, 1 long frequency table
    std::int8_t AlarmState = 0;     // analog alarm state 0..4

    // A new value: OnValueChange when it differs from the one before (and
    // when the initial value changes), then OnValueSet for every value set,
    // changed or not. Each has any number of listeners: the frame that shows
    // the port, and the slave window's value log for a digital input.
    platform::Event<TVarixPort*> OnValueChange;
    platform::Event<TVarixPort*> OnValueSet;
    // Events, in slot order; each fires only when set.
    TPortEvent OnAutomatedChange;
    TPortEvent OnRoutedChange;
    TPortEvent OnRouteTextChange;
    TPortEvent OnConfirmedSet;
    TPortEvent OnValueReset;
    TPortEvent OnEnabledSet;
    TPortEvent OnADActiveChange;
    TPortEvent OnScaleChange;
    TPortEvent OnAlarmLimitChange;
    TPortEvent OnAlarmStateChange;
    TPortEvent OnLabelChange;
    TPortEvent OnUnitSet;
    TPortEvent OnAutoModeChange;
    TPortEvent OnLimitsChange;
    TPortEvent OnReadOnlyChange;
    TPortEvent OnValueClear;
    // Unsets every single-slot event above (a frame that lets go of a port it
    // only shows; its connections to the two value events go with it).
    void ClearEvents();

    std::string ID;         // 8-character slave identifier + 4 hex digits
    std::string Label;
    std::string Unit;
    std::string RouteText;
    std::string ExtName;
    std::string SlaveName;

    std::uint32_t Value = 0;
    std::uint32_t PreviousValue = 0;
    std::uint32_t RawFullScale = 0;
    std::uint32_t RawHighPoint = 0;
    std::uint32_t RawLowPoint = 0;
    std::uint32_t MaxLimit = 20000;
    std::uint32_t MinLimit = 20;
    std::uint32_t InitialValue = 0;

    double MaxValue = 0.0;
    double MinValue = 0.0;
    double HighAlarmValue = 0.0;
    double LowAlarmValue = 0.0;
    double UnitCountValue = 0.0;

    bool Confirmed = true;
    // An output of a local slave whose value is not confirmed: what the
    // slave last confirmed, as its poller knows it (0 when it knows nothing).
    // A mirror's ports have none: a mirror tells its owner what it asks for.
    std::optional<std::uint32_t> HeldValue;
    bool Routed = false;
    bool Automated = false;
    bool ADActive = false;
    bool ADInverted = false;
    bool Enabled = false;
    bool AdditiveCount = true;
    bool AutoMode = false;
    std::uint8_t ADState = 0;
    bool ReadOnly = false;

    // ---- value operations ----
    void SetValue(std::uint32_t value);
    // A value from outside the port's own frame (a route, an action, a
    // network message): an analog output takes only what its frame's track
    // bar can show, 660 to 3300 (4 to 20 mA); other ports take it as it is.
    void SetValueInFrameRange(std::uint32_t value);
    // Counter: Value + InitialValue; analog in A/D mode: ADState; else Value.
    std::uint32_t GetValue() const;
    // The value a peer is told: an output not confirmed tells what the slave
    // holds, since a peer takes every port it hears of as confirmed.
    std::uint32_t NetValue() const;
    // PreviousValue takes Value, Value takes the argument; no event.
    void SetRawValue(std::uint32_t value);
    void ResetValue();
    void ClearValue();
    bool IsValueChanged() const;
    void SetInitialValue(std::uint32_t value);

    double GetConvertedValue() const;
    double GetValueInMilliamps() const;
    double GetLowAlarmRaw() const;
    double GetHighAlarmRaw() const;

    // ---- flags and texts ----
    void SetRouted(bool routed);
    void SetRouteText(const std::string& text);
    void SetLabel(const std::string& label);
    void SetUnit(const std::string& unit);
    void SetAutomated(bool automated);
    void SetConfirmed(bool confirmed);
    void SetEnabled(bool enabled);
    void SetAutoMode(bool autoMode);
    void SetReadOnly(bool readOnly);
    void SetADActive(bool active);
    void SetADInverted(bool inverted);
    void SetAlarmState(std::int8_t state);

    // ---- scale and limits ----
    void SetMaxValue(double value);
    void SetMinValue(double value);
    void SetHighAlarmValue(double value);
    void SetLowAlarmValue(double value);
    void SetUnitCountValue(double value);
    void SetMaxLimit(std::uint32_t limit);
    void SetMinLimit(std::uint32_t limit);

    // ---- queries ----
    std::string GetSlaveID() const;
    std::string GetFullName() const;
    bool IsNotRouted() const;
    bool IsFree() const;

    // ---- persistence ----
    void WriteXML(TXMLNode* node) const;
    void WriteXML(TXMLWriter& writer) const;
    void ReadXML(TXMLNode* node);
    void WriteNetXML(TXMLNode* node) const;
    void WriteNetXML(TXMLWriter& writer) const;
    void ReadNetXML(TXMLNode* node);
    // Applies what a mirror of the slave may change on its owner's port:
    // for an output its value and automatic mode; nothing for an input.
    void ReadNetOutputXML(TXMLNode* node);

    // The fields the network form is written from. A port whose fields
    // still equal a copy kept when its form was written writes the same text
    // again, so a writer that keeps the text need not write it anew.
    struct NetFormFields {
        std::string Label, Unit, ExtName, SlaveName, ID;
        std::uint64_t Reals[5] = {};  // the bits of the five reals written
        std::uint32_t Value = 0;      // NetValue
        std::uint32_t InitialValue = 0;
        std::uint8_t Flags = 0;
    };
    bool NetFormIs(const NetFormFields& kept) const;
    void KeepNetForm(NetFormFields& kept) const;

private:
    void WriteFields(TXMLWriter& writer, std::uint32_t value) const;
    static void Fire(const TPortEvent& event, TVarixPort* port);
    // Assigns a value read back from a file or message (see ReadXML).
    void ApplyStoredValue(std::uint32_t stored);
    void DeriveADState();
};

// A list of ports that only refers to them (the owners clear DeleteData):
// the port lists of slave frames, slave windows and the tools.
using TVarixPortList = TDynamicList<TVarixPort>;

// Gives a port what its port frame gives it: kind and direction, the frame's
// label, unit and scale, and for analog ports the raw points (660 and 3300 for
// 4 and 20 mA, 4095 full scale). A kind of 0 is the plain base frame's port.
void ConfigurePortForFrame(TVarixPort& port, std::uint8_t kind, std::uint8_t direction);

// Text of a real in the general form: up to 15 significant digits, '.' as
// the separator, never an exponent ("0" for values that are not finite).
std::string PortFloatToText(double value);
