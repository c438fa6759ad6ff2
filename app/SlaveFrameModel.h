#pragma once
// The ports of one unit of a slave (the base unit or one extension) and all
// that works on them without a window: the port list by name and by ID, the
// device type with its table of existing ports, the port IDs, enumerations
// for the tools, the unit's XML, and the data strings that carry the unit's
// values in device frames.
//
// The model owns the unit's twenty ports; the slave frame (a widget) derives
// from it and shows the ports through its port frames. Main thread only.
//
// Data strings: upper-case hex of fixed width per device type:
//   type 1, 2  "SET" data: digital (1) + stored analog (6); received: DI (1)
//              + AI1, AI2 (3 + 3); output states: digital (1) + analog (6)
//   type 3     digital (2) both ways (DO1-DO4 bits 4-7, DO5-DO6 bits 0-1)
//   type 4     "SET" data: digital (1) + auto-mode digit (1) + stored counter
//              (16); received: DI (1), one digit not read, CI1, CI2 (8 + 8)
//   type 5     "SET" data: digital (1) + "00000000"; received: DI (1) + CI1
//              (8); output states: digital (1) + CO1 (8)
//   others     empty texts; received data is ignored.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/VarixPort.h"
#include "core/DynamicList.h"

class TXMLNode;
class TXMLWriter;

// Every slave identifier and port ID in use, shared by the slave windows of a
// station and looked up by value; an ID entered twice is held twice.
using TSharedIdList = std::unordered_multiset<std::string>;

class TSlaveFrameModel {
public:
    // Indices of the ports in the port list (list order).
    enum PortIndex : std::uint8_t {
        DO1 = 0, DI1, DO2, DI2, DO3, DI3, DO4, DI4, DO5, DI5, DO6, DI6,
        AO1, AI1, AO2, AI2, CO1, CI1, CO2, CI2,
        PortCount
    };

    TSlaveFrameModel();
    virtual ~TSlaveFrameModel();
    TSlaveFrameModel(const TSlaveFrameModel&) = delete;
    TSlaveFrameModel& operator=(const TSlaveFrameModel&) = delete;

    // The list name of a port ("DO1" ... "CI2").
    static std::string PortName(std::uint32_t index);
    // The port at a list index (0 to 19), null beyond.
    TVarixPort* Port(std::uint32_t index) const;
    // The port of a list name ("DO1" ...), null when there is none.
    TVarixPort* PortByName(const std::string& name) const;

    // The unit's 20 ports, not owned by the list, in the order DO1, DI1, DO2,
    // DI2, ... DO6, DI6, AO1, AI1, AO2, AI2, CO1, CI1, CO2, CI2.
    TVarixPortList PortList{"PortList"};
    // The port IDs this unit has added to the shared list.
    std::vector<std::string> PortIdList;
    // Every slave and port ID in use (the main window's list), not owned.
    TSharedIdList* SharedIdList = nullptr;

    std::int8_t DeviceType = 0;
    std::uint8_t Layout = 1;  // 1 both boxes, 2 outputs only, 3 inputs only
    std::string DigitalOutputData;
    std::string PreviousAnalogOutputData;
    std::string AnalogOutputData;
    std::string PreviousCounterOutputData;
    std::string CounterOutputData;
    std::string SafeModeSettings = "0000000";
    std::string SlaveName;
    std::string ExtName;
    bool Present = false;

    // ---- configuration ----
    // Resets every port, stores the type, re-encodes the stored output texts
    // and enables the ports that the type has (types outside 1..5 leave the
    // enabled flags as they are).
    void SetDeviceType(std::int8_t type);
    void SetLayout(std::uint8_t layout);
    void SetPresent(bool present);
    void SetSlaveName(const std::string& name);
    void SetExtName(const std::string& name);
    void SetPortsReadOnly(bool readOnly);
    // Zeroes every port's value, previous value and initial value.
    void ResetPorts();
    void UpdateView() {}
    // Analog alarm states of AI1 and AI2 (device types 1 and 2 only).
    void UpdateAnalogAlarms();

    // Whether a device type has a port (by list index).
    static bool TypeHasPort(std::int8_t type, std::uint32_t index);

    // ---- port IDs ----
    // Gives every port a new ID: the slave identifier and 4 random hex
    // digits, unique in the shared list; old IDs are released first.
    void AssignPortIds(const std::string& slaveId);
    void ReleasePortIds();

    // ---- lookups by port ID ----
    TVarixPort* FindPort(const std::string& id) const;
    bool HasPort(const std::string& id) const;
    std::string GetPortLabel(const std::string& id) const;
    std::uint32_t GetPortValue(const std::string& id) const;
    void SetPortValue(const std::string& id, std::uint32_t value);
    bool SetPortRouted(const std::string& id, bool routed, const std::string& routeText);
    void GetPortIds(std::vector<std::string>& ids, bool clear) const;
    std::uint32_t GetRoutedInputCount() const;

    // ---- enumerations (append to the list, item name = port ID; only the
    // ports the device type has, see TypeHasPort) ----
    void GetDigitalOutputPorts(TVarixPortList* list) const;
    void GetDigitalInputPorts(TVarixPortList* list) const;
    void GetRoutedDigitalInputPorts(TVarixPortList* list) const;
    void GetAnalogOutputPorts(TVarixPortList* list) const;
    void GetAnalogInputPorts(TVarixPortList* list) const;
    void GetRoutedAnalogInputPorts(TVarixPortList* list) const;
    void GetCounterOutputPorts(TVarixPortList* list) const;
    void GetCounterInputPorts(TVarixPortList* list) const;
    void GetRoutedCounterInputPorts(TVarixPortList* list) const;
    void GetFreeOutputPorts(TVarixPortList* list) const;
    void GetInputPorts(TVarixPortList* list) const;
    void GetRoutedInputPorts(TVarixPortList* list) const;
    void GetOutputPorts(TVarixPortList* list) const;
    void GetDigitalPorts(TVarixPortList* list) const;

    // ---- data strings ----
    std::string EncodeDigitalOutputs() const;
    std::string EncodeAnalogOutputs() const;
    std::string EncodeCounterOutputs() const;
    std::string EncodeCounterAutoModes() const;
    void StoreOutputData();
    void StoreDigitalOutputData();
    void StoreAnalogOutputData();
    void StoreCounterOutputData();
    // Puts the outputs back to the texts stored before the last request.
    void RestoreOutputData();
    // The unit's data block of a "SET" request.
    std::string GetRequestData() const;
    // Decodes a received data block into the input ports. A text with a
    // character that is not a hex digit (a NUL byte of a short reply too) is
    // an invalid answer: false, and no port is changed. Fields beyond the end
    // of a short text read as 0.
    bool SetInputData(const std::string& data);
    // The output states of the unit (safe-mode settings form).
    std::string GetOutputStates() const;
    // Decodes an output-state text into the output ports; false and nothing
    // changed for a text that is not hex.
    bool SetOutputStates(const std::string& states);

    // ---- XML ----
    void WriteXML(TXMLNode* node, bool withPortIds) const;
    void ReadXML(TXMLNode* node, bool withPortIds);
    void WriteNetXML(TXMLNode* node) const;
    void WriteNetXML(TXMLWriter& writer) const;
    // The lines of the unit's network form inside its element (what
    // WriteNetXML writes), kept from the last call and written anew only
    // when the device type, the safe-mode settings or a written field of a
    // port changed since: an answer that changed nothing costs comparisons.
    const std::string& NetXMLLines() const;
    // How often NetXMLLines wrote the lines anew.
    mutable std::uint64_t NetTextWrites = 0;
    // Names the lines NetXMLLines gave last: a number no other write of any
    // unit had (0 before the first). Equal numbers mean the very same lines.
    std::uint64_t NetTextVersion() const;
    void ReadNetXML(TXMLNode* node);
    // Marks every port confirmed, as ReadNetXML does at its end.
    void ConfirmPorts();
    // Applies only the output values (and counter auto modes) of a
    // network-form node, as a mirror of the slave may change them.
    void ReadNetOutputs(TXMLNode* node);

protected:
    // Hooks for the widget on top; the model calls them after the change.
    virtual void DeviceTypeChanged() {}
    virtual void LayoutChanged() {}
    virtual void PresentChanged() {}

private:
    // The stored output texts (and their previous copies) from the ports as they are.
    void ResetOutputTexts();
    void AppendPorts(TVarixPortList* list, std::initializer_list<std::uint32_t> indices, bool routedOnly) const;
    void DecodeDigital(const std::string& part, bool outputs);
    bool IdInUse(const std::string& id) const;
    static bool ReadDeviceType(TXMLNode* node, std::int8_t& type);

    std::array<std::unique_ptr<TVarixPort>, PortCount> Ports_;
    struct NetText;
    // Made at the first NetXMLLines: a unit nobody mirrors keeps nothing.
    mutable std::unique_ptr<NetText> netText_;
};
