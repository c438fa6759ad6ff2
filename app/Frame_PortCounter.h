#pragma once
// Counter port frames: the output frame takes a count typed by the operator
// or, in auto mode, a frequency picked from the port's divider table; the
// input frame shows the counted value and has a clear button.
#include <QLineEdit>

#include "app/Frame_Port.h"

class QLabel;
class QSlider;
class QToolButton;

// A counter port (kind 2): label "Counter Port", unit "Tick", one unit per
// counted pulse. 168 by 60.
class TTCounterPortFrame : public TPortFrame {
public:
    explicit TTCounterPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
};

// The count field of the counter output frame: only digits (at most 10),
// backspace and Enter get through; other characters are dropped.
class TCounterValueEdit : public QLineEdit {
public:
    explicit TCounterValueEdit(QWidget* parent) : QLineEdit(parent) {}
    // Whether a typed character is accepted with the present text.
    static bool AcceptsCharacter(char c, int textLength);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class TCounterOutputPortFrame : public TTCounterPortFrame {
public:
    explicit TCounterOutputPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    TCounterValueEdit* ValueEdit() const { return ValueEdit_; }
    // The count and the "R" shown while the port is routed (made when first
    // needed: the port routed or these calls).
    QLabel* ValueLabel() const;
    QLabel* RouteLabel() const;
    QSlider* FreqBar() const { return FreqBar_; }
    TUpDownButtons* FreqSpin() const { return FreqSpin_; }

    // The operator changed the count (not in auto mode).
    void ValueEditChange();
    // Auto mode: the divider of the picked frequency becomes the value.
    void FreqBarChange();
    void FreqSpinUpClick();
    void FreqSpinDownClick();
    void ShowValue();
    void ArrangeFrame();

protected:
    void ShowPortState() override;

private:
    void ApplyLimits();
    void BuildRouteLabels();

    TCounterValueEdit* ValueEdit_;
    QLabel* ValueLabel_ = nullptr;
    QLabel* RouteLabel_ = nullptr;
    QSlider* FreqBar_;
    TUpDownButtons* FreqSpin_;
    // The count the value label shows: the last shown outside auto mode.
    QString ValueText_;
};

class TCounterInputPortFrame : public TTCounterPortFrame {
public:
    explicit TCounterInputPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    QLabel* ValueLabel() const { return ValueLabel_; }
    // The "R" shown while the port is routed (made when first needed: the
    // port routed or this call).
    QLabel* RouteLabel() const;
    QToolButton* ClearValueButton() const { return ClearValueButton_; }

    void ClearValueButtonClick();
    // Shows the value (with its initial value when one unit per pulse, else
    // the converted value with 2 decimals), then raises OnInputChange.
    void ShowValue();

protected:
    void ShowPortState() override;

private:
    void BuildRouteLabel();
    void ShowRouteLabel();

    QLabel* ValueLabel_;
    QLabel* RouteLabel_ = nullptr;
    QToolButton* ClearValueButton_;
};
