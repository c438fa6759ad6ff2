#pragma once
// Digital port frames: an LED shows the port's state; on the output frame the
// LED is the button that toggles the output.
#include "app/Frame_Port.h"

class TLed;

// A digital port (kind 1), label "Digital Port". 162 by 37.
class TTDigitalPortFrame : public TPortFrame {
public:
    explicit TTDigitalPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
};

// A digital output: the LED (on lime, off gray, yellow while the last change
// is not confirmed) left of the label. 153 by 41.
class TDigitalOutputPortFrame : public TTDigitalPortFrame {
public:
    explicit TDigitalOutputPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    TLed* Led() const { return Led_; }
    // The LED's state, enabling, text ("R" routed, "A" automated) and hint.
    void UpdateLed();

protected:
    void ShowPortState() override;

private:
    TLed* Led_;
};

// A digital input: the LED right of the right-aligned label. 154 wide.
class TDigitalInputPortFrame : public TTDigitalPortFrame {
public:
    explicit TDigitalInputPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    TLed* Led() const { return Led_; }
    void UpdateLed();
    void LedStateChange();

protected:
    void ShowPortState() override;
    // Every value set is reported once, as OnInputChange (the frame's own
    // OnValueSet is not raised): a changed value is a set value too, so the
    // port's OnValueChange, which comes just before, adds nothing.
    void PortValueSet() override { ValueUpdate(); }

private:
    // LED from the value, UpdateLed, then OnInputChange.
    void ValueUpdate();
    TLed* Led_;
};
