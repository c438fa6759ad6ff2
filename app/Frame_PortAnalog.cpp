#include "app/Frame_PortAnalog.h"

#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "components/Led.h"
#include "components/ValueBar.h"
#include "platform/Text.h"

namespace {

constexpr int kRawLowPoint = 660;    // 4 mA
constexpr int kRawHighPoint = 3300;  // 20 mA
constexpr int kRawFullScale = 4095;

TValueBar* MakeValueBar(QWidget* parent, int left, int top, int width)
{
    auto* bar = new TValueBar(parent);
    // A polled value moves the bar at most once per turn of the event loop,
    // painted with the rest of the window.
    bar->vSetPaintAtOnce(false);
    bar->setGeometry(left, top, width, 20);
    bar->vSetBGColor(platform::clWhite);
    bar->vSetLowColor(platform::clYellow);
    bar->vSetMainColor(platform::clTeal);
    bar->vSetHighColor(platform::clRed);
    bar->vSetTextFontSize(8);
    bar->vSetTextFontStyle(platform::fsBold);
    bar->vSetTextEnabled(true);
    bar->vSetNeedleEnabled(true);
    return bar;
}

TValueField* MakeValueEdit(QWidget* parent, int left, int top, int width, const char* text)
{
    auto* edit = new TValueField(parent, 5);
    edit->setGeometry(left, top, width, 21);
    edit->setText(text);
    return edit;
}

}  // namespace

TTAnalogPortFrame::TTAnalogPortFrame(QWidget* parent, TVarixPort* port) : TPortFrame(parent, port)
{
    resize(width(), 57);
    ConfigureOwnPort(TVarixPort::KindAnalog, 0);
}

void TTAnalogPortFrame::SetupAnalogPort()
{
    TVarixPort* p = Port();
    p->RawHighPoint = kRawHighPoint;
    p->RawLowPoint = kRawLowPoint;
    p->RawFullScale = kRawFullScale;
}

void TTAnalogPortFrame::SetupAnalogBar(TValueBar* bar)
{
    bar->vSetMax(kRawFullScale);
    bar->vSetMin(0);
    bar->vSetHighPoint(kRawHighPoint);
    bar->vSetLowPoint(kRawLowPoint);
}

// ---------------------------------------------------------------- input

TAnalogInputPortFrame::TAnalogInputPortFrame(QWidget* parent, TVarixPort* port)
    : TTAnalogPortFrame(parent, port),
      Edit_(MakeValueEdit(this, 108, 18, 41, "Low")),
      ValueBar_(MakeValueBar(this, 2, 18, 104))
{
    resize(154, 58);
    ConfigureOwnPort(TVarixPort::KindAnalog, TVarixPort::DirectionInput);
    SetupAnalogPort();
    SetupAnalogBar(ValueBar_);

    TVarixPort* p = Port();
    ValueChange_ = p->OnValueChange.Connect(
        [this](TVarixPort* changed) { ValueBar_->vSetValue(static_cast<int>(changed->GetValue())); });
    p->OnScaleChange = [this](TVarixPort*) { ShowAnalogValue(); };
    p->OnAlarmStateChange = [this](TVarixPort*) { ShowAlarmState(); };
    auto arrange = [this](TVarixPort*) { ArrangeFrame(); };
    p->OnAutomatedChange = arrange;
    p->OnRoutedChange = arrange;
    p->OnRouteTextChange = arrange;
    p->OnADActiveChange = arrange;
    ValueBar_->OnChanged = [this](TValueBar*) { ValueBarChanged(); };
    ShowPortState();
}

void TAnalogInputPortFrame::ShowPortState()
{
    TPortFrame::ShowPortState();
    ArrangeFrame();
    ShowAlarmState();
    ValueBar_->vSetValue(static_cast<int>(Port()->GetValue()));
    ShowAnalogValue();
}

TLed* TAnalogInputPortFrame::ADLed() const
{
    if (!ADLed_) const_cast<TAnalogInputPortFrame*>(this)->BuildADLed();
    return ADLed_;
}

void TAnalogInputPortFrame::BuildADLed()
{
    ADLed_ = new TLed(this);
    ADLed_->setGeometry(2, 18, 21, 21);
    ADLed_->vSetLedShape(lsRectangle);
    ADLed_->vSetONColor(platform::clLime);
    ADLed_->vSetOFFColor(platform::clGray);
    ADLed_->vSetLedTextFontSize(8);
    ADLed_->vSetLedTextFontStyle(platform::fsBold);
    ADLed_->vSetLedTextEnabled(true);
    ADLed_->hide();
    // Behind the value bar and the field, where it stood when every frame
    // made it.
    ADLed_->lower();
    ShowADLed();
}

void TAnalogInputPortFrame::ShowADLed()
{
    const TVarixPort& p = *Port();
    ADLed_->vSetLedState(p.ADState != 0);
    ADLed_->vSetLedText(p.Routed && p.ADActive ? "R" : "");
    ADLed_->setToolTip(platform::FromBytes(p.RouteText));
    ADLed_->setVisible(p.ADActive);
}

void TAnalogInputPortFrame::ValueBarChanged()
{
    ShowAnalogValue();
    if (OnInputChange) OnInputChange(this);
}

void TAnalogInputPortFrame::ShowAnalogValue()
{
    if (ADLed_) ADLed_->vSetLedState(Port()->ADState != 0);
    std::string text;
    if (ValueBar_->Value() < ValueBar_->LowPoint())
        text = "Low";
    else if (ValueBar_->Value() > ValueBar_->HighPoint())
        text = "High";
    else
        text = ShortFloatText(Port()->GetConvertedValue());
    Edit_->setText(platform::FromBytes(text));
}

void TAnalogInputPortFrame::ArrangeFrame()
{
    const TVarixPort& p = *Port();
    ValueBar_->vSetText(p.Automated ? "Automated" : (p.ADActive ? "A/D" : (p.Routed ? "Routed" : "")));
    ValueBar_->setToolTip(platform::FromBytes(p.RouteText));
    if (p.ADActive)
        ValueBar_->setGeometry(26, ValueBar_->y(), 78, ValueBar_->height());
    else
        ValueBar_->setGeometry(2, ValueBar_->y(), 104, ValueBar_->height());
    // The A/D LED shows only in A/D mode: it is made the first time.
    if (ADLed_)
        ShowADLed();
    else if (p.ADActive)
        BuildADLed();
}

void TAnalogInputPortFrame::ShowAlarmState()
{
    switch (Port()->AlarmState) {
    case 1:
    case 2:
    case 3: ValueBar_->vSetMainColor(platform::clRed); break;
    case 4: ValueBar_->vSetMainColor(platform::clYellow); break;
    default: ValueBar_->vSetMainColor(platform::clTeal); break;
    }
}

// ---------------------------------------------------------------- output

TAnalogOutputPortFrame::TAnalogOutputPortFrame(QWidget* parent, TVarixPort* port)
    : TTAnalogPortFrame(parent, port),
      Edit_(MakeValueEdit(this, 4, 21, 37, "0")),
      UpDown_(new TUpDownButtons(this)),
      TrackBar_(new QSlider(Qt::Horizontal, this))
{
    resize(154, 56);
    ConfigureOwnPort(TVarixPort::KindAnalog, TVarixPort::DirectionOutput);
    Edit_->OnClick = [this] { BeginEdit(); };
    UpDown_->setGeometry(42, 17, 17, 29);
    UpDown_->SetRange(kRawLowPoint, kRawHighPoint);
    UpDown_->SetIncrement(10);
    UpDown_->SetPosition(kRawLowPoint);
    TrackBar_->setGeometry(54, 17, 95, 29);
    TrackBar_->setRange(kRawLowPoint, kRawHighPoint);
    TrackBar_->setTickInterval(200);
    TrackBar_->setTickPosition(QSlider::TicksBelow);
    TrackBar_->setValue(kRawLowPoint);
    // The up-down pair stands in front of the track bar's left end.
    UpDown_->raise();
    SetupAnalogPort();

    TVarixPort* p = Port();
    ValueChange_ = p->OnValueChange.Connect([this](TVarixPort*) { FollowPortValue(); });
    p->OnScaleChange = [this](TVarixPort*) { ShowAnalogValue(); };
    auto arrange = [this](TVarixPort*) { ArrangeFrame(); };
    p->OnRoutedChange = arrange;
    p->OnRouteTextChange = arrange;
    QObject::connect(TrackBar_, &QSlider::valueChanged, this, [this](int) { TrackBarChange(); });
    UpDown_->OnClick = [this](bool) { UpDownClicked(); };
    ShowPortState();
}

void TAnalogOutputPortFrame::ShowPortState()
{
    TPortFrame::ShowPortState();
    ArrangeFrame();
    // A frame built for a port that already has a value shows it.
    FollowPortValue();
}

void TAnalogOutputPortFrame::FollowPortValue()
{
    FollowingPort_ = true;
    TrackBar_->setValue(static_cast<int>(std::min<std::uint32_t>(Port()->GetValue(), kRawFullScale)));
    FollowingPort_ = false;
    ShowAnalogValue();
}

void TAnalogOutputPortFrame::TrackBarChange()
{
    if (!FollowingPort_) Port()->SetValue(static_cast<std::uint32_t>(TrackBar_->value()));
    ShowAnalogValue();
}

QLineEdit* TAnalogOutputPortFrame::BeginEdit()
{
    if (!Editor_) {
        Editor_ = new QLineEdit(Edit_->text(), this);
        Editor_->setObjectName("ValueEditor");
        Editor_->setGeometry(Edit_->geometry());
        Editor_->setMaxLength(5);
        QObject::connect(Editor_, &QLineEdit::editingFinished, this, [this] { EditDone(); });
        Editor_->show();
    }
    Editor_->setFocus(Qt::MouseFocusReason);
    Editor_->selectAll();
    return Editor_;
}

void TAnalogOutputPortFrame::EditDone()
{
    if (!Editor_) return;
    QLineEdit* editor = Editor_;
    Editor_ = nullptr;
    // The editor's own focus loss must not end the edit twice.
    QObject::disconnect(editor, nullptr, this, nullptr);
    const bool typed = editor->isModified();
    QString text = editor->text();
    editor->hide();
    editor->deleteLater();
    // Only what the operator typed: leaving the field untouched must not
    // move the output to the rounded value it shows.
    if (!typed) return;
    const TVarixPort& p = *Port();
    bool number = false;
    const double value = text.trimmed().replace(',', '.').toDouble(&number);
    const double low = std::min(p.MinValue, p.MaxValue);
    const double high = std::max(p.MinValue, p.MaxValue);
    if (!number || !std::isfinite(value) || value < low || value > high || p.MaxValue == p.MinValue) {
        ShowAnalogValue();
        return;
    }
    const double span = static_cast<double>(kRawHighPoint - kRawLowPoint);
    const long raw = std::lround(kRawLowPoint + (value - p.MinValue) / (p.MaxValue - p.MinValue) * span);
    const int position = static_cast<int>(std::clamp<long>(raw, kRawLowPoint, kRawHighPoint));
    if (position == TrackBar_->value())
        ShowAnalogValue();
    else
        TrackBar_->setValue(position);
}

void TAnalogOutputPortFrame::UpDownClicked() { TrackBar_->setValue(UpDown_->Position()); }

void TAnalogOutputPortFrame::ShowAnalogValue()
{
    UpDown_->SetPosition(TrackBar_->value());
    const TVarixPort& p = *Port();
    double value;
    if (TrackBar_->value() == TrackBar_->minimum())
        value = p.MinValue;
    else if (TrackBar_->value() == TrackBar_->maximum())
        value = p.MaxValue;
    else
        value = p.GetConvertedValue();
    Edit_->setText(platform::FromBytes(ShortFloatText(value)));
    if (ValueBar_) ValueBar_->vSetValue(TrackBar_->value());
}

TValueBar* TAnalogOutputPortFrame::ValueBar() const
{
    if (!ValueBar_) const_cast<TAnalogOutputPortFrame*>(this)->BuildValueBar();
    return ValueBar_;
}

void TAnalogOutputPortFrame::BuildValueBar()
{
    ValueBar_ = MakeValueBar(this, 44, 22, 100);
    ValueBar_->vSetText("Routed");
    // The bar shows the raw value on the same scale as the input's bar.
    SetupAnalogBar(ValueBar_);
    ValueBar_->vSetValue(TrackBar_->value());
    ValueBar_->hide();
    // The up-down pair stays in front, as when every frame made the bar.
    UpDown_->raise();
    ShowRoutedBar();
}

void TAnalogOutputPortFrame::ShowRoutedBar()
{
    ValueBar_->setToolTip(platform::FromBytes(Port()->RouteText));
    ValueBar_->setVisible(Port()->Routed);
}

void TAnalogOutputPortFrame::ArrangeFrame()
{
    const TVarixPort& p = *Port();
    // The bar that stands in for the track bar while the port is routed is
    // made the first time it is.
    if (ValueBar_)
        ShowRoutedBar();
    else if (p.Routed)
        BuildValueBar();
    TrackBar_->setVisible(!p.Routed);
    UpDown_->setVisible(!p.Routed);
}
