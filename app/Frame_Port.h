#pragma once
// Port frames: the small frames that show one port of a slave and let the
// operator work it. Each frame follows its port through the port's events,
// writes the operator's changes into it and reports to the slave frame
// through events of its own.
//
// A frame made on its own creates and owns its port and gives it the
// frame's settings; a frame made for a port of a slave frame's model shows
// that port (the model owns it). Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/VarixPort.h"


// A pair of arrow buttons stacked on top of each other (up above down) that
// steps a position within a range; a click reports the new position. One
// widget draws both as the style draws arrow tool buttons, pressed, hovered
// and repeating while held as tool buttons with auto-repeat do.
class TUpDownButtons : public QWidget {
public:
    explicit TUpDownButtons(QWidget* parent = nullptr);

    void SetRange(int min, int max);
    void SetIncrement(int increment) { Increment_ = increment; }
    void SetPosition(int position);
    int Position() const { return Position_; }
    int Min() const { return Min_; }
    int Max() const { return Max_; }

    // Steps up (or down) by the increment within the range and reports.
    void StepUp();
    void StepDown();

    // Fired after a click moved (or tried to move) the position.
    std::function<void(bool up)> OnClick;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    enum Button : std::uint8_t { NoButton, UpButton, DownButton };
    // The button at a point of the widget.
    Button ButtonAt(const QPoint& point) const;
    QRect ButtonRect(Button button) const;
    // A click of the button: a step and the report.
    void Click(Button button);
    void SetHovered(Button button);
    void StopRepeat();

    Button Pressed_ = NoButton;  // the button the left mouse button went down on
    bool Down_ = false;          // the pressed button shows down: the mouse is over it
    Button Hovered_ = NoButton;
    int RepeatTimer_ = 0;
    int Min_ = 0;
    int Max_ = 100;
    int Increment_ = 1;
    int Position_ = 0;
};

// A read-only value text in a sunken field, drawn as a read-only line edit
// draws its text (the style's line edit panel, the same margins, the end of
// a text too long for the field in view). It takes no focus and no
// selection: a frame shows its values in many of them, and a line edit
// costs several times the memory for editing that these never do.
class TValueField : public QWidget {
public:
    // A field that keeps at most maxLength characters of a text.
    TValueField(QWidget* parent, int maxLength);

    const QString& text() const { return Text_; }
    // Cuts the text to the field's length; repaints only when it changed.
    void setText(const QString& text);
    // A left click on the field (a field that may be typed in opens its
    // editor); unset: the click does nothing.
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString Text_;
    int MaxLength_;
    int Scroll_ = 0;
};

class TPortFrame : public QWidget {
public:
    using TFrameEvent = std::function<void(TPortFrame* frame)>;

    // A frame with a port of its own (port null) or showing the given port.
    explicit TPortFrame(QWidget* parent = nullptr, TVarixPort* port = nullptr);
    ~TPortFrame() override;
    TPortFrame(const TPortFrame&) = delete;
    TPortFrame& operator=(const TPortFrame&) = delete;

    TVarixPort* Port() const { return Port_; }
    bool OwnsPort() const { return static_cast<bool>(OwnPort_); }
    // The label: the caption the frame draws in the label's place, as a
    // label widget there would (a frame made one for each port of a window).
    const QString& LabelText() const { return LabelText_; }
    QRect LabelRect() const { return LabelRect_; }
    Qt::Alignment LabelAlignment() const { return LabelAlignment_; }

    // The port's label or unit changed (once per change).
    TFrameEvent OnLabelChange;
    // Inputs: a new shown value.
    TFrameEvent OnInputChange;
    // Digital output: the LED was clicked.
    TFrameEvent OnOutputClick;
    // The port's value was set (all frames but the digital input frame, which
    // reports a set value as OnInputChange).
    TFrameEvent OnValueSet;
    // Counter input: the clear button was pressed.
    TFrameEvent OnClearValue;

    // Shows the port's label cut to the label's width, followed by the unit
    // in brackets for analog and counter ports; raises OnLabelChange when the
    // label or unit differs from the last caption's.
    void UpdateCaption();
    // A mouse button pressed on the label: the left one on a port that is not
    // read-only asks for a new label.
    void LabelClicked(Qt::MouseButton button);

    // The caption text for a label of the given width (the cutting rule of
    // UpdateCaption, measured with the given font metrics).
    static std::string CaptionText(const std::string& label, const std::string& unit, bool withUnit,
                                   int labelWidth, const QFontMetrics& metrics);

    // The general float text cut to 5 characters, without a trailing "." or ",".
    static std::string ShortFloatText(double value);

protected:
    // Gives an own port the settings of the frame class (kind, direction ...).
    void ConfigureOwnPort(std::uint8_t kind, std::uint8_t direction);
    // Frames call it at the end of their constructor to show the port's state.
    virtual void ShowPortState();
    // Moves the label (before the first caption).
    void SetLabelPlace(const QRect& rect, Qt::Alignment alignment);
    // The port's OnValueSet, heard by every frame: raises OnValueSet. The
    // digital input frame shows the value instead.
    virtual void PortValueSet();

    // The kind's own listener of the port's OnValueChange, if it has one
    // (set by the frame's constructor; goes with the frame).
    platform::Connection ValueChange_;

    void paintEvent(QPaintEvent* event) override;
    // A press in the label's place is a press on the label.
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<TVarixPort> OwnPort_;
    TVarixPort* Port_;
    platform::Connection ValueSet_;
    QString LabelText_;
    // The label and unit of the last caption.
    std::string ShownLabel_;
    std::string ShownUnit_;
    bool CaptionShown_ = false;
    QRect LabelRect_;
    Qt::Alignment LabelAlignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};
