#pragma once
// The slave frame: shows the ports of one unit of a slave (the base unit or
// one extension) in an output box and an input box of port frames, laid out
// by the unit's device type, and passes the port frames' events on to the
// slave window. All the unit's logic (ports, IDs, enumerations, XML, data
// strings) is its model, TSlaveFrameModel; this widget only shows it.
//
// A slave window holds four frames: the base unit and three extensions. The
// boxes and the port frames of the ports the device type has are built the
// first time the unit is present or BuildPortFrames is called; a later
// device type adds the frames of its other ports, and a port the type lacks
// gets its (hidden) frame only when a port frame accessor asks for it. A
// unit the slave never has costs no widgets. A port frame shows its port's
// state when it is built and follows it from then on.
#include <QWidget>
#include <functional>

#include "app/SlaveFrameModel.h"

class QGroupBox;
class TPortFrame;
class TDigitalOutputPortFrame;
class TDigitalInputPortFrame;
class TAnalogOutputPortFrame;
class TAnalogInputPortFrame;
class TCounterOutputPortFrame;
class TCounterInputPortFrame;

class TSlaveFrame : public QWidget, public TSlaveFrameModel {
public:
    using TFrameEvent = std::function<void(TSlaveFrame* frame)>;
    using TFramePortEvent = std::function<void(TSlaveFrame* frame, TVarixPort* port)>;

    explicit TSlaveFrame(QWidget* parent = nullptr);
    ~TSlaveFrame() override;

    // Events, each fired only when set.
    TFrameEvent OnPortLabelChange;      // a port frame's caption changed
    TFrameEvent OnDeviceTypeChange;     // SetDeviceType finished
    TFramePortEvent OnOutputClick;      // a digital output's LED was clicked
    TFramePortEvent OnInputChange;      // an input frame showed a new value
    TFramePortEvent OnDigitalInputChange;
    TFramePortEvent OnAnalogInputChange;
    TFramePortEvent OnCounterInputChange;
    TFramePortEvent OnInputValueSet;    // an input port's value was set
    TFramePortEvent OnCounterClear;     // a counter input's clear button

    // Fired once, after the boxes and the first port frames were built.
    TFrameEvent OnPortFramesBuilt;
    // Fired for each port frame built (the frame shows its port by then).
    TFramePortEvent OnPortFrameBuilt;

    // Builds the boxes and the frames of the enabled ports now (nothing
    // when they exist).
    void BuildPortFrames();
    bool PortFramesBuilt() const { return OutBox_ != nullptr; }
    // The port frame of a port list index as it stands: null while it is
    // not built (builds nothing).
    TPortFrame* BuiltPortFrame(std::uint32_t index) const { return index < PortCount ? Frames_[index] : nullptr; }

    // The widget accessors build the boxes and the asked frame first.
    QGroupBox* OutBox() const;
    QGroupBox* InBox() const;
    // The port frame of a port list index (0..19).
    TPortFrame* PortFrame(std::uint32_t index) const;
    TDigitalOutputPortFrame* DigitalOutputPortFrame(int number) const;  // 1..6
    TDigitalInputPortFrame* DigitalInputPortFrame(int number) const;    // 1..6
    TAnalogOutputPortFrame* AnalogOutputPortFrame(int number) const;    // 1..2
    TAnalogInputPortFrame* AnalogInputPortFrame(int number) const;      // 1..2
    TCounterOutputPortFrame* CounterOutputPortFrame(int number) const;  // 1..2
    TCounterInputPortFrame* CounterInputPortFrame(int number) const;    // 1..2

    // The frame drawn into an image, as it shows (for pictures of it).
    QImage Picture();

protected:
    void DeviceTypeChanged() override;
    void LayoutChanged() override;
    void PresentChanged() override;

private:
    // The frame of one port, built in its box at its place, relays connected.
    TPortFrame* BuildPortFrame(std::uint32_t index);
    void BuildEnabledPortFrames();
    // A port frame's top within its box for the current device type.
    int PortFrameTop(std::uint32_t index) const;
    void ConnectRelays(std::uint32_t index);
    // The frame of a port list index below PortCount, built when missing.
    TPortFrame* FrameAt(std::uint32_t index) const;
    // The parts of the device type's and the layout's geometry that concern the boxes.
    void PlaceBoxesForDeviceType();
    void PlaceBoxesForLayout();
    TSlaveFrame* Built() const;

    QGroupBox* OutBox_ = nullptr;
    QGroupBox* InBox_ = nullptr;
    std::array<TPortFrame*, PortCount> Frames_{};
};
