#include "app/Frame_PortDigital.h"


#include "components/Led.h"
#include "platform/Text.h"

namespace {

TLed* MakePortLed(QWidget* parent, int left, platform::WindowColor disabledColor)
{
    auto* led = new TLed(parent);
    led->setGeometry(left, 2, 21, 21);
    led->vSetLedShape(lsRectangle);
    led->vSetONColor(platform::clLime);
    led->vSetOFFColor(platform::clGray);
    led->vSetColorDisabled(disabledColor);
    led->vSetLedTextFontSize(8);
    led->vSetLedTextFontStyle(platform::fsBold);
    led->vSetLedTextEnabled(true);
    return led;
}

// The LED of a digital frame shows the port: on when its value is not 0,
// enabled while the value is confirmed, "R" when routed, else "A" when
// automated; its hint is the port's route text.
void ShowPortOnLed(TLed* led, const TVarixPort& port)
{
    led->vSetLedState(port.GetValue() != 0);
    led->vSetEnabled(port.Confirmed);
    led->vSetLedText(port.Routed ? "R" : (port.Automated ? "A" : ""));
    const QString hint = platform::FromBytes(port.RouteText);
    if (led->toolTip() != hint) led->setToolTip(hint);
}

}  // namespace

TTDigitalPortFrame::TTDigitalPortFrame(QWidget* parent, TVarixPort* port) : TPortFrame(parent, port)
{
    resize(162, 37);
    ConfigureOwnPort(TVarixPort::KindDigital, 0);
}

// ---------------------------------------------------------------- output

TDigitalOutputPortFrame::TDigitalOutputPortFrame(QWidget* parent, TVarixPort* port)
    : TTDigitalPortFrame(parent, port), Led_(MakePortLed(this, 4, platform::clYellow))
{
    resize(153, 41);
    ConfigureOwnPort(TVarixPort::KindDigital, TVarixPort::DirectionOutput);
    SetLabelPlace(QRect(28, 2, 121, 13), Qt::AlignLeft | Qt::AlignVCenter);

    TVarixPort* p = Port();
    ValueChange_ =
        p->OnValueChange.Connect([this](TVarixPort* changed) { Led_->vSetLedState(changed->GetValue() != 0); });
    auto update = [this](TVarixPort*) { UpdateLed(); };
    p->OnAutomatedChange = update;
    p->OnRoutedChange = update;
    p->OnRouteTextChange = update;
    p->OnConfirmedSet = update;
    Led_->OnLedClick = [this](TLed*) {
        if (OnOutputClick) OnOutputClick(this);
    };
    ShowPortState();
}

void TDigitalOutputPortFrame::UpdateLed() { ShowPortOnLed(Led_, *Port()); }

void TDigitalOutputPortFrame::ShowPortState()
{
    TPortFrame::ShowPortState();
    UpdateLed();
}

// ---------------------------------------------------------------- input

TDigitalInputPortFrame::TDigitalInputPortFrame(QWidget* parent, TVarixPort* port)
    : TTDigitalPortFrame(parent, port), Led_(MakePortLed(this, 130, platform::clGray))
{
    resize(154, 37);
    ConfigureOwnPort(TVarixPort::KindDigital, TVarixPort::DirectionInput);
    SetLabelPlace(QRect(2, 2, 125, 13), Qt::AlignRight | Qt::AlignVCenter);

    TVarixPort* p = Port();
    auto update = [this](TVarixPort*) { UpdateLed(); };
    p->OnAutomatedChange = update;
    p->OnRoutedChange = update;
    p->OnRouteTextChange = update;
    Led_->OnStateChange = [this](TLed*, bool) { LedStateChange(); };
    ShowPortState();
}

void TDigitalInputPortFrame::UpdateLed() { ShowPortOnLed(Led_, *Port()); }

void TDigitalInputPortFrame::LedStateChange() { UpdateLed(); }

void TDigitalInputPortFrame::ValueUpdate()
{
    // Runs for every value an answer sets, changed or not. The marks and
    // the hint follow the port's own events (and a changed state, through
    // LedStateChange); here only the state and the enabling can differ.
    Led_->vSetLedState(Port()->GetValue() != 0);
    Led_->vSetEnabled(Port()->Confirmed);
    if (OnInputChange) OnInputChange(this);
}

void TDigitalInputPortFrame::ShowPortState()
{
    TPortFrame::ShowPortState();
    UpdateLed();
}
