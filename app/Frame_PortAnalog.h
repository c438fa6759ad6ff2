#pragma once
// Analog port frames: a value bar over the raw range 0..4095 with its points
// at 660 (4 mA) and 3300 (20 mA) and a short text of the converted value; the
// output frame sets its value with a track bar and an up-down pair.
#include "app/Frame_Port.h"

class QSlider;
class TLed;
class QLineEdit;
class TValueBar;

// An analog port (kind 3): label "Analog Port", unit "%", scale 0..100,
// alarms at 0 and 100. 57 high.
class TTAnalogPortFrame : public TPortFrame {
public:
    explicit TTAnalogPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);

protected:
    // The raw points and full scale of analog ports.
    void SetupAnalogPort();
    // A bar's range and points: the raw range with those points.
    static void SetupAnalogBar(TValueBar* bar);
};

// An analog input: the value bar with the value text beside it; in A/D mode
// an LED shows the A/D state. 154 by 58.
class TAnalogInputPortFrame : public TTAnalogPortFrame {
public:
    explicit TAnalogInputPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    // The A/D LED (made when first needed: A/D mode or this call).
    TLed* ADLed() const;
    TValueField* Edit() const { return Edit_; }
    TValueBar* ValueBar() const { return ValueBar_; }

    void ValueBarChanged();
    void ShowAnalogValue();
    // Texts, hints and places by the automated, routed and A/D flags.
    void ArrangeFrame();
    // The bar's colour by the port's alarm state.
    void ShowAlarmState();

protected:
    void ShowPortState() override;

private:
    void BuildADLed();
    // The LED's state, text, hint and visibility from the port.
    void ShowADLed();

    TLed* ADLed_ = nullptr;
    TValueField* Edit_;
    TValueBar* ValueBar_;
};

// An analog output: track bar and up-down pair (660..3300) set the value;
// while the port is routed a value bar with the text "Routed" stands in
// their place. 154 by 56.
class TAnalogOutputPortFrame : public TTAnalogPortFrame {
public:
    explicit TAnalogOutputPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    // The value in the port's scale. A click on it opens a line edit over it
    // (made only then: a window carries no editor per port at rest) in which
    // the operator types a value; Enter or leaving it takes the value.
    TValueField* Edit() const { return Edit_; }
    QLineEdit* BeginEdit();
    // The open editor, or null.
    QLineEdit* Editor() const { return Editor_; }
    TUpDownButtons* UpDown() const { return UpDown_; }
    QSlider* TrackBar() const { return TrackBar_; }
    // The routed bar (made when first needed: the port routed or this call).
    TValueBar* ValueBar() const;

    void TrackBarChange();
    // The track bar follows the port's value without writing it back.
    void FollowPortValue();
    void UpDownClicked();
    void ShowAnalogValue();
    void ArrangeFrame();
    // Closes the editor. A typed value within the port's scale moves the
    // track bar to it (and so sets the port); any other text gives way to
    // the value shown before.
    void EditDone();

protected:
    void ShowPortState() override;

private:
    void BuildValueBar();
    // The routed bar's hint and visibility from the port.
    void ShowRoutedBar();

    TValueField* Edit_;
    QLineEdit* Editor_ = nullptr;
    TUpDownButtons* UpDown_;
    QSlider* TrackBar_;
    TValueBar* ValueBar_ = nullptr;
    // Set while the track bar follows the port, so that the move is not
    // written back into the port.
    bool FollowingPort_ = false;
};
