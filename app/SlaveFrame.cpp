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
    BuildEnabledPortFrames();
    PlaceBoxesForDeviceType();
    PlaceBoxesForLayout();
    if (OnPortFramesBuilt) OnPortFramesBuilt(this);
}

void TSlaveFrame::BuildEnabledPortFrames()
{
    for (std::uint32_t i = 0; i < PortCount; ++i)
        if (!Frames_[i] && Port(i)->Enabled) BuildPortFrame(i);
}

int TSlaveFrame::PortFrameTop(std::uint32_t index) const
{
    if (index < AO1) return kDigitalTop + kDigitalStep * static_cast<int>(index / 2);
    // The Ombra's one counter input takes the place of the third digital input.
    if (index == CI1 && DeviceType == 5) return kDigitalTop + 2 * kDigitalStep;
    const std::uint32_t first = index < CO1 ? AO1 : CO1;
    return kLowerTop + kLowerStep * static_cast<int>((index - first) / 2);
}

TPortFrame* TSlaveFrame::BuildPortFrame(std::uint32_t i)
{
    TVarixPort* port = Port(i);
    const bool output = port->Direction == TVarixPort::DirectionOutput;
    QGroupBox* box = output ? OutBox_ : InBox_;
    TPortFrame* frame = nullptr;
    if (i < AO1) {
        if (output)
            frame = new TDigitalOutputPortFrame(box, port);
        else
            frame = new TDigitalInputPortFrame(box, port);
    } else if (i < CO1) {
        if (output)
            frame = new TAnalogOutputPortFrame(box, port);
        else
            frame = new TAnalogInputPortFrame(box, port);
    } else {
        if (output)
            frame = new TCounterOutputPortFrame(box, port);
        else
            frame = new TCounterInputPortFrame(box, port);
    }
    frame->move(kFrameLeft, PortFrameTop(i));
    Frames_[i] = frame;
    ConnectRelays(i);
    if (OnPortFrameBuilt) OnPortFrameBuilt(this, port);
    return frame;
}

TSlaveFrame* TSlaveFrame::Built() const
{
    // The widgets are built on first use; the model's state is not touched.
    auto* self = const_cast<TSlaveFrame*>(this);
    self->BuildPortFrames();
    return self;
}

TPortFrame* TSlaveFrame::FrameAt(std::uint32_t index) const
{
    TSlaveFrame* self = Built();
    if (self->Frames_[index]) return self->Frames_[index];
    // A port the device type lacks gets its (hidden) frame when asked for.
    return self->BuildPortFrame(index);
}

QGroupBox* TSlaveFrame::OutBox() const { return Built()->OutBox_; }

QGroupBox* TSlaveFrame::InBox() const { return Built()->InBox_; }

TSlaveFrame::~TSlaveFrame()
{
    // The port frames go before the model's ports do.
    delete OutBox_;
    delete InBox_;
}

void TSlaveFrame::ConnectRelays(std::uint32_t i)
{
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
        return;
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

TPortFrame* TSlaveFrame::PortFrame(std::uint32_t index) const
{
    return index < PortCount ? FrameAt(index) : nullptr;
}

TDigitalOutputPortFrame* TSlaveFrame::DigitalOutputPortFrame(int number) const
{
    return number >= 1 && number <= 6 ? static_cast<TDigitalOutputPortFrame*>(FrameAt(DO1 + 2 * (number - 1)))
                                      : nullptr;
}

TDigitalInputPortFrame* TSlaveFrame::DigitalInputPortFrame(int number) const
{
    return number >= 1 && number <= 6 ? static_cast<TDigitalInputPortFrame*>(FrameAt(DI1 + 2 * (number - 1)))
                                      : nullptr;
}

TAnalogOutputPortFrame* TSlaveFrame::AnalogOutputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TAnalogOutputPortFrame*>(FrameAt(AO1 + 2 * (number - 1)))
                                      : nullptr;
}

TAnalogInputPortFrame* TSlaveFrame::AnalogInputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TAnalogInputPortFrame*>(FrameAt(AI1 + 2 * (number - 1)))
                                      : nullptr;
}

TCounterOutputPortFrame* TSlaveFrame::CounterOutputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TCounterOutputPortFrame*>(FrameAt(CO1 + 2 * (number - 1)))
                                      : nullptr;
}

TCounterInputPortFrame* TSlaveFrame::CounterInputPortFrame(int number) const
{
    return number >= 1 && number <= 2 ? static_cast<TCounterInputPortFrame*>(FrameAt(CI1 + 2 * (number - 1)))
                                      : nullptr;
}

void TSlaveFrame::DeviceTypeChanged()
{
    if (PortFramesBuilt()) {
        // A type with ports the frames so far lack gets their frames now.
        BuildEnabledPortFrames();
        PlaceBoxesForDeviceType();
    }
    update();
    if (OnDeviceTypeChange) OnDeviceTypeChange(this);
}

void TSlaveFrame::PlaceBoxesForDeviceType()
{
    const int height = DeviceType == 5 ? kShortBoxHeight : kFullBoxHeight;
    OutBox_->resize(OutBox_->width(), height);
    InBox_->resize(InBox_->width(), height);
    if (TPortFrame* counter = Frames_[CI1]) counter->move(counter->x(), PortFrameTop(CI1));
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
