#include "app/SlaveFrame.h"

#include <QGroupBox>
#include <QImage>
#include <QPainter>

#include "app/Frame_PortAnalog.h"
#include "app/Frame_PortCounter.h"
#include "app/Frame_PortDigital.h"
#include "platform/WidgetPicture.h"

namespace {

constexpr int kBoxWidth = 161;
constexpr int kFullBoxHeight = 211;
constexpr int kShortBoxHeight = 114;  // Ombra: two digital ports and one counter
constexpr int kFrameLeft = 3;
constexpr int kDigitalTop = 12;
constexpr int kDigitalStep = 24;
constexpr int kLowerTop = 107;   // first analog or counter frame
constexpr int kLowerStep = 48;   // second analog or counter frame at 155

}  // namespace

TSlaveFrame::TSlaveFrame(QWidget* parent) : QWidget(parent)
{
    resize(329, 243);
    setVisible(false);
}

void TSlaveFrame::BuildPortFrames()
{
    if (PortFramesBuilt()) return;
    OutBox_ = new QGroupBox("Output", this);
    InBox_ = new QGroupBox("Input", this);
    OutBox_->setGeometry(2, 0, kBoxWidth, kFullBoxHeight);
    InBox_->setGeometry(165, 0, kBoxWidth, kFullBoxHeight);

    for (std::uint32_t i = 0; i < PortCount; ++i) {
        TVarixPort* port = Port(i);
        const bool output = port->Direction == TVarixPort::DirectionOutput;
        QGroupBox* box = output ? OutBox_ : InBox_;
        TPortFrame* frame = nullptr;
        int top = 0;
        if (i < AO1) {
            top = kDigitalTop + kDigitalStep * static_cast<int>(i / 2);
            if (output)
                frame = new TDigitalOutputPortFrame(box, port);
            else
                frame = new TDigitalInputPortFrame(box, port);
        } else if (i < CO1) {
            top = kLowerTop + kLowerStep * static_cast<int>((i - AO1) / 2);
            if (output)
                frame = new TAnalogOutputPortFrame(box, port);
            else
                frame = new TAnalogInputPortFrame(box, port);
        } else {
            top = kLowerTop + kLowerStep * static_cast<int>((i - CO1) / 2);
            if (output)
                frame = new TCounterOutputPortFrame(box, port);
            else
                frame = new TCounterInputPortFrame(box, port);
        }
        frame->move(kFrameLeft, top);
        Frames_[i] = frame;
    }
    ConnectRelays();
    PlaceBoxesForDeviceType();
    PlaceBoxesForLayout();
    if (OnPortFramesBuilt) OnPortFramesBuilt(this);
}

TSlaveFrame* TSlaveFrame::Built() const
{
    // The widgets are built on first use; the model's state is not touched.
    auto* self = const_cast<TSlaveFrame*>(this);
    self->BuildPortFrames();
    return self;
}

QGroupBox* TSlaveFrame::OutBox() const { return Built()->OutBox_; }

QGroupBox* TSlaveFrame::InBox() const { return Built()->InBox_; }

TSlaveFrame::~TSlaveFrame()
{
    // The port frames go before the model's ports do.
    delete OutBox_;
    delete InBox_;
}

void TSlaveFrame::ConnectRelays()
{
    for (std::uint32_t i = 0; i < PortCount; ++i) {
        TPortFrame* frame = Frames_[i];
        frame->OnLabelChange = [this](TPortFrame*) {
            if (OnPortLabelChange) OnPortLabelChange(this);
        };
        const bool output = frame->Port()->Direction == TVarixPort::DirectionOutput;
        if (output) {
            // Only the digital outputs are clicked to toggle.
            if (i < AO1) {
                frame->OnOutputClick = [this](TPortFrame* sender) {
                    if (OnOutputClick) OnOutputClick(this, sender->Port());
                };
            }
            continue;
        }
        // Each kind's own event first, then the common one. Counter inputs
        // report like the other inputs, so their changes reach the slave
        // window's lists of changed ports.
        TFramePortEvent TSlaveFrame::*kindEvent = &TSlaveFrame::OnDigitalInputChange;
        if (i >= CO1)
            kindEvent = &TSlaveFrame::OnCounterInputChange;
        else if (i >= AO1)
            kindEvent = &TSlaveFrame::OnAnalogInputChange;
        frame->OnInputChange = [this, kindEvent](TPortFrame* sender) {
            if (this->*kindEvent) (this->*kindEvent)(this, sender->Port());
            if (OnInputChange) OnInputChange(this, sender->Port());
        };
        frame->OnValueSet = [this](TPortFrame* sender) {
            if (OnInputValueSet) OnInputValueSet(this, sender->Port());
        };
        if (i >= CO1) {
            frame->OnClearValue = [this](TPortFrame* sender) {
                if (OnCounterClear) OnCounterClear(this, sender->Port());
            };
        }
    }
}

TPortFrame* TSlaveFrame::PortFrame(std::uint32_t index) const
{
    return index < PortCount ? Built()->Frames_[index] : nullptr;
}

TDigitalOutputPortFrame* TSlaveFrame::DigitalOutputPortFrame(int number) const
{
    return number >= 1 && number <= 6 ? static_cast<TDigitalOutputPortFrame*>(Built()->Frames_[DO1 + 2 * (number - 1)])
                                      : nullptr;
}

TDigitalInputPortFrame* TSlaveFrame::DigitalInputPortFrame(int number) const
{
    return number >= 1 && number <= 6 ? static_cast<TDigitalInputPortFrame*>(Built()->Frames_[DI1 + 2 * (number - 1)])
                                      : nullptr;
}

TAnalogOutputPortFrame* TSlaveFrame::AnalogOutputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TAnalogOutputPortFrame*>(Built()->Frames_[AO1 + 2 * (number - 1)])
                                      : nullptr;
}

TAnalogInputPortFrame* TSlaveFrame::AnalogInputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TAnalogInputPortFrame*>(Built()->Frames_[AI1 + 2 * (number - 1)])
                                      : nullptr;
}

TCounterOutputPortFrame* TSlaveFrame::CounterOutputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TCounterOutputPortFrame*>(Built()->Frames_[CO1 + 2 * (number - 1)])
                                      : nullptr;
}

TCounterInputPortFrame* TSlaveFrame::CounterInputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TCounterInputPortFrame*>(Built()->Frames_[CI1 + 2 * (number - 1)])
                                      : nullptr;
}

void TSlaveFrame::DeviceTypeChanged()
{
    if (PortFramesBuilt()) PlaceBoxesForDeviceType();
    update();
    if (OnDeviceTypeChange) OnDeviceTypeChange(this);
}

void TSlaveFrame::PlaceBoxesForDeviceType()
{
    const int height = DeviceType == 5 ? kShortBoxHeight : kFullBoxHeight;
    OutBox_->resize(OutBox_->width(), height);
    InBox_->resize(InBox_->width(), height);
    // The Ombra's one counter input takes the place of the third digital input.
    const int counterTop = DeviceType == 5 ? kDigitalTop + 2 * kDigitalStep : kLowerTop;
    Frames_[CI1]->move(Frames_[CI1]->x(), counterTop);
}

void TSlaveFrame::LayoutChanged()
{
    resize(Layout == 2 || Layout == 3 ? kBoxWidth : 324, height());
    if (PortFramesBuilt()) PlaceBoxesForLayout();
}

void TSlaveFrame::PlaceBoxesForLayout()
{
    switch (Layout) {
    case 2:
        OutBox_->move(0, OutBox_->y());
        OutBox_->show();
        InBox_->hide();
        break;
    case 3:
        InBox_->move(0, InBox_->y());
        InBox_->show();
        OutBox_->move(163, OutBox_->y());
        OutBox_->hide();
        break;
    default:
        OutBox_->move(0, OutBox_->y());
        InBox_->move(163, InBox_->y());
        OutBox_->show();
        InBox_->show();
        break;
    }
}

void TSlaveFrame::PresentChanged()
{
    if (Present) BuildPortFrames();
    setVisible(Present);
}

QImage TSlaveFrame::Picture()
{
    BuildPortFrames();
    return platform::WidgetPicture(*this);
}
