#include "app/Frame_PortCounter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <span>

#include "core/DovraBase.h"
#include "core/RadioTables.h"
#include "platform/OperatorDialogs.h"
#include "platform/Text.h"

namespace {

std::span<const TFrequencyDividerPair> TableOf(const TVarixPort& port)
{
    if (port.DividerTable == 1) return FrequencyDividerTableB;
    return FrequencyDividerTableA;
}

// The decimal value of a count typed or pasted by the operator: digits only,
// no more than the field's 10 characters, at most 2147483647. False for
// anything else.
bool ParseCount(const std::string& text, std::uint32_t& value)
{
    std::int32_t count = 0;
    if (text.size() > 10 || !DovraBase::TryDigitsToInt(text, count)) return false;
    value = static_cast<std::uint32_t>(count);
    return true;
}

void SetTextIfChanged(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

TTCounterPortFrame::TTCounterPortFrame(QWidget* parent, TVarixPort* port) : TPortFrame(parent, port)
{
    resize(168, 60);
    ConfigureOwnPort(TVarixPort::KindCounter, 0);
}

// ---------------------------------------------------------------- count field

bool TCounterValueEdit::AcceptsCharacter(char c, int textLength)
{
    if (c == '\b' || c == '\r' || c == '\n') return true;
    if (DovraBase::IsDigit(c)) return textLength <= 9;
    return false;
}

void TCounterValueEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Keys without a character (arrows, Delete) and control characters such
    // as the paste shortcut pass; a pasted text is checked when it changes.
    if (text.size() == 1 && text.at(0).unicode() >= 0x20 && !(event->modifiers() & Qt::ControlModifier)) {
        const int length = static_cast<int>(this->text().size() - selectedText().size());
        if (!AcceptsCharacter(static_cast<char>(text.at(0).toLatin1()), length)) {
            event->ignore();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- output

TCounterOutputPortFrame::TCounterOutputPortFrame(QWidget* parent, TVarixPort* port)
    : TTCounterPortFrame(parent, port),
      ValueEdit_(new TCounterValueEdit(this)),
      FreqBar_(new QSlider(Qt::Horizontal, this)),
      FreqSpin_(new TUpDownButtons(this))
{
    resize(155, 58);
    ConfigureOwnPort(TVarixPort::KindCounter, TVarixPort::DirectionOutput);
    ValueEdit_->setGeometry(6, 18, 143, 21);
    ValueEdit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ValueEdit_->setText("0");
    FreqBar_->setGeometry(18, 18, 79, 23);
    FreqBar_->setTickInterval(1000);
    FreqBar_->setTickPosition(QSlider::TicksBelow);
    FreqSpin_->setGeometry(6, 20, 15, 21);
    FreqSpin_->SetRange(-1, 1);

    TVarixPort* p = Port();
    p->OnAutoModeChange = [this](TVarixPort* changed) {
        FreqBar_->setValue(changed->AutoMode ? 1 : 0);
        ShowValue();
        ArrangeFrame();
    };
    p->OnRoutedChange = [this](TVarixPort*) { ArrangeFrame(); };
    ValueChange_ = p->OnValueChange.Connect([this](TVarixPort*) { ShowValue(); });
    p->OnLimitsChange = [this](TVarixPort*) { ApplyLimits(); };
    QObject::connect(ValueEdit_, &QLineEdit::textEdited, this, [this](const QString&) { ValueEditChange(); });
    QObject::connect(FreqBar_, &QSlider::valueChanged, this, [this](int) { FreqBarChange(); });
    FreqSpin_->OnClick = [this](bool up) {
        FreqSpin_->SetPosition(0);
        if (up)
            FreqSpinUpClick();
        else
            FreqSpinDownClick();
    };
    ShowPortState();
}

void TCounterOutputPortFrame::ShowPortState()
{
    TPortFrame::ShowPortState();
    ApplyLimits();
    ShowValue();
    ArrangeFrame();
}

QLabel* TCounterOutputPortFrame::ValueLabel() const
{
    if (!ValueLabel_) const_cast<TCounterOutputPortFrame*>(this)->BuildRouteLabels();
    return ValueLabel_;
}

QLabel* TCounterOutputPortFrame::RouteLabel() const
{
    if (!RouteLabel_) const_cast<TCounterOutputPortFrame*>(this)->BuildRouteLabels();
    return RouteLabel_;
}

void TCounterOutputPortFrame::BuildRouteLabels()
{
    ValueLabel_ = new QLabel(ValueText_, this);
    ValueLabel_->setGeometry(57, 20, 90, 20);
    ValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    RouteLabel_ = new QLabel("R", this);
    RouteLabel_->setGeometry(4, 32, 12, 13);
    // Behind the frequency selector, where they stood when every frame made
    // them.
    ValueLabel_->stackUnder(FreqBar_);
    RouteLabel_->stackUnder(FreqBar_);
    ValueLabel_->setVisible(Port()->Routed);
    RouteLabel_->setVisible(Port()->Routed);
}

void TCounterOutputPortFrame::ApplyLimits()
{
    const TVarixPort& p = *Port();
    FreqBar_->setRange(static_cast<int>(std::min<std::uint32_t>(p.MinLimit, INT32_MAX)),
                       static_cast<int>(std::min<std::uint32_t>(p.MaxLimit, INT32_MAX)));
    FreqBar_->setValue(0);
}

void TCounterOutputPortFrame::ValueEditChange()
{
    if (Port()->AutoMode) return;
    const std::string text = platform::ToBytes(ValueEdit_->text());
    std::uint32_t value = 0;
    if (!text.empty() && !ParseCount(text, value)) {
        platform::Dialogs().ShowError("Invalid value!");
        value = 0;
    }
    Port()->SetValue(value);
}

void TCounterOutputPortFrame::FreqBarChange()
{
    TVarixPort* p = Port();
    if (!p->AutoMode) return;
    const auto table = TableOf(*p);
    const auto count = GetPairTableCount(table);
    const int position = FreqBar_->value();
    if (position < 0 || static_cast<std::uint32_t>(position) >= count) return;
    const TFrequencyDividerPair& pair = table[static_cast<std::size_t>(position)];
    p->SetRawValue(pair.Divider);
    SetTextIfChanged(ValueEdit_, QString::number(pair.Frequency));
}

void TCounterOutputPortFrame::FreqSpinUpClick() { FreqBar_->setValue(FreqBar_->value() + 1); }

void TCounterOutputPortFrame::FreqSpinDownClick() { FreqBar_->setValue(FreqBar_->value() - 1); }

void TCounterOutputPortFrame::ShowValue()
{
    const TVarixPort& p = *Port();
    if (!p.AutoMode) {
        ValueText_ = QString::number(p.GetValue());
        SetTextIfChanged(ValueEdit_, ValueText_);
        if (ValueLabel_) ValueLabel_->setText(ValueText_);
        return;
    }
    const auto index = GetPairTableIndex(TableOf(p), p.GetValue());
    // No matching pair: the selector goes to its maximum.
    FreqBar_->setValue(static_cast<int>(std::min<std::uint32_t>(index, INT32_MAX)));
}

void TCounterOutputPortFrame::ArrangeFrame()
{
    const TVarixPort& p = *Port();
    ValueEdit_->setVisible(!p.Routed);
    // The count and the mark of a routed port are made the first time it is.
    if (ValueLabel_) {
        ValueLabel_->setVisible(p.Routed);
        RouteLabel_->setVisible(p.Routed);
    } else if (p.Routed) {
        BuildRouteLabels();
    }
    if (p.AutoMode) {
        ValueEdit_->setReadOnly(true);
        ValueEdit_->setGeometry(94, ValueEdit_->y(), 55, ValueEdit_->height());
        FreqBar_->show();
        FreqSpin_->show();
    } else {
        ValueEdit_->setReadOnly(false);
        ValueEdit_->setGeometry(6, ValueEdit_->y(), 143, ValueEdit_->height());
        FreqBar_->hide();
        FreqSpin_->hide();
    }
}

// ---------------------------------------------------------------- input

TCounterInputPortFrame::TCounterInputPortFrame(QWidget* parent, TVarixPort* port)
    : TTCounterPortFrame(parent, port),
      ValueLabel_(new QLabel(this)),
      ClearValueButton_(new QToolButton(this))
{
    resize(154, 62);
    ConfigureOwnPort(TVarixPort::KindCounter, TVarixPort::DirectionInput);
    ValueLabel_->setGeometry(55, 22, 90, 20);
    ValueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ClearValueButton_->setGeometry(2, 18, 15, 15);
    ClearValueButton_->setText("C");

    TVarixPort* p = Port();
    ValueChange_ = p->OnValueChange.Connect([this](TVarixPort*) { ShowValue(); });
    p->OnValueClear = [this](TVarixPort*) { ShowValue(); };
    auto route = [this](TVarixPort*) { ShowRouteLabel(); };
    p->OnRoutedChange = route;
    p->OnReadOnlyChange = route;
    QObject::connect(ClearValueButton_, &QToolButton::clicked, this, [this] { ClearValueButtonClick(); });
    ShowPortState();
}

void TCounterInputPortFrame::ShowPortState()
{
    TPortFrame::ShowPortState();
    ShowRouteLabel();
    ShowValue();
}

QLabel* TCounterInputPortFrame::RouteLabel() const
{
    if (!RouteLabel_) const_cast<TCounterInputPortFrame*>(this)->BuildRouteLabel();
    return RouteLabel_;
}

void TCounterInputPortFrame::BuildRouteLabel()
{
    RouteLabel_ = new QLabel("R", this);
    RouteLabel_->setGeometry(2, 34, 12, 13);
    RouteLabel_->stackUnder(ClearValueButton_);
    RouteLabel_->setVisible(Port()->Routed);
}

void TCounterInputPortFrame::ShowRouteLabel()
{
    // The mark of a routed port is made the first time it is.
    if (RouteLabel_)
        RouteLabel_->setVisible(Port()->Routed);
    else if (Port()->Routed)
        BuildRouteLabel();
}

void TCounterInputPortFrame::ClearValueButtonClick()
{
    if (OnClearValue) OnClearValue(this);
}

void TCounterInputPortFrame::ShowValue()
{
    const TVarixPort& p = *Port();
    if (p.UnitCountValue == 1.0)
        ValueLabel_->setText(QString::number(p.GetValue()));
    else
        ValueLabel_->setText(platform::FromBytes(DovraBase::FloatToStrDecimals(p.GetConvertedValue(), 2)));
    if (OnInputChange) OnInputChange(this);
}
