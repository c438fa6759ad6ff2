#include "app/SlaveFrameModel.h"

#include <algorithm>
#include <span>

#include "components/XmlWriter.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/RadioTables.h"

namespace {

constexpr const char* kPortNames[TSlaveFrameModel::PortCount] = {
    "DO1", "DI1", "DO2", "DI2", "DO3", "DI3", "DO4", "DI4", "DO5", "DI5", "DO6", "DI6",
    "AO1", "AI1", "AO2", "AI2", "CO1", "CI1", "CO2", "CI2"};

using PI = TSlaveFrameModel::PortIndex;

constexpr PI kDigitalOutputs[6] = {PI::DO1, PI::DO2, PI::DO3, PI::DO4, PI::DO5, PI::DO6};
constexpr PI kDigitalInputs[6] = {PI::DI1, PI::DI2, PI::DI3, PI::DI4, PI::DI5, PI::DI6};

// One bit of the digital part: the port number (0-based) and its bit.
struct DigitalBit {
    std::uint8_t Port;
    std::uint8_t Bit;
};

// The digital bit layout of a device type, with the number of hex digits
// (constant tables: encoding and decoding run for every poll).
struct DigitalLayout {
    std::span<const DigitalBit> Bits;
    std::uint16_t Digits;
};

constexpr DigitalBit kFourBits[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
constexpr DigitalBit kSixBits[] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 0}, {5, 1}};
constexpr DigitalBit kTwoBits[] = {{0, 0}, {1, 1}};

DigitalLayout DigitalLayoutOf(std::int8_t type)
{
    switch (type) {
    case 1:
    case 2:
    case 4: return {kFourBits, 1};
    case 3: return {kSixBits, 2};
    case 5: return {kTwoBits, 1};
    default: return {{}, 0};
    }
}

// The characters of a text from a 1-based position, as many as there are.
std::string Field(const std::string& text, std::size_t position, std::size_t count)
{
    if (position < 1 || position > text.size()) return std::string();
    return text.substr(position - 1, count);
}

// A hex field; the text was checked to be hex, an empty field is 0.
std::uint32_t HexValue(const std::string& field) { return DovraBase::StringHexToInt(field); }

std::string Hex(std::uint32_t value, std::uint16_t digits)
{
    return DovraBase::IntToHexFixed(static_cast<int>(value), digits);
}

// Whether every character of a data text is a hex digit (an empty text is).
bool IsHexData(const std::string& text) { return DovraBase::IsHexString(text); }

}  // namespace

// The unit's network text and what it was written from.
struct TSlaveFrameModel::NetText {
    std::string Lines;
    std::uint64_t Version = 0;
    bool Valid = false;
    std::int8_t DeviceType = 0;
    std::string SafeModeSettings;
    std::array<TVarixPort::NetFormFields, PortCount> Ports;
};

TSlaveFrameModel::TSlaveFrameModel()
{
    PortList.SetDeleteData(false);
    for (std::uint32_t i = 0; i < PortCount; ++i) {
        auto port = std::make_unique<TVarixPort>();
        const bool output = i % 2 == 0;  // DO, AO and CO sit at even indices
        const std::uint8_t direction = output ? TVarixPort::DirectionOutput : TVarixPort::DirectionInput;
        std::string label;
        std::uint32_t number = 0;
        if (i < AO1) {
            ConfigurePortForFrame(*port, TVarixPort::KindDigital, direction);
            number = i / 2 + 1;
            label = output ? "Digital Output " : "Digital Input ";
        } else if (i < CO1) {
            ConfigurePortForFrame(*port, TVarixPort::KindAnalog, direction);
            number = (i - AO1) / 2 + 1;
            label = output ? "Analog Output " : "Analog Input ";
        } else {
            ConfigurePortForFrame(*port, TVarixPort::KindCounter, direction);
            number = (i - CO1) / 2 + 1;
            label = output ? "Counter Output " : "Counter Input ";
            // Values given to a counter output replace its value.
            if (output) port->AdditiveCount = false;
        }
        port->SetLabel(label + std::to_string(number));
        PortList.Add(port.get(), kPortNames[i]);
        Ports_[i] = std::move(port);
    }
    ResetOutputTexts();

    // The counter outputs pick their dividers from the frequency tables.
    TVarixPort* co1 = Ports_[CO1].get();
    co1->SetMaxLimit(GetPairTableCount(FrequencyDividerTableA) - 1);
    co1->SetMinLimit(0);
    co1->DividerTable = 0;
    TVarixPort* co2 = Ports_[CO2].get();
    co2->SetMaxLimit(GetPairTableCount(FrequencyDividerTableB) - 1);
    co2->SetMinLimit(0);
    co2->DividerTable = 1;
}

TSlaveFrameModel::~TSlaveFrameModel()
{
    PortList.Notify = false;
    PortList.Clear();
}

std::string TSlaveFrameModel::PortName(std::uint32_t index)
{
    return index < PortCount ? kPortNames[index] : std::string();
}

TVarixPort* TSlaveFrameModel::Port(std::uint32_t index) const
{
    return index < PortCount ? Ports_[index].get() : nullptr;
}

TVarixPort* TSlaveFrameModel::PortByName(const std::string& name) const { return PortList.Find(name); }

// ---------------------------------------------------------------- configuration

void TSlaveFrameModel::ResetOutputTexts()
{
    DigitalOutputData = EncodeDigitalOutputs();
    AnalogOutputData = EncodeAnalogOutputs();
    PreviousAnalogOutputData = AnalogOutputData;
    CounterOutputData = EncodeCounterOutputs();
    PreviousCounterOutputData = CounterOutputData;
}

bool TSlaveFrameModel::TypeHasPort(std::int8_t type, std::uint32_t index)
{
    if (index >= PortCount) return false;
    switch (type) {
    case 1:
    case 2:
        return index < DO5 || index == AO1 || index == AI1 || index == AO2 || index == AI2;
    case 3:
        return index < AO1;
    case 4:
        return index < DO5 || index >= CO1;
    case 5:
        return index < DO3 || index == CI1;
    default:
        return false;
    }
}

void TSlaveFrameModel::ResetPorts()
{
    for (auto& port : Ports_) port->ResetValue();
}

void TSlaveFrameModel::SetDeviceType(std::int8_t type)
{
    ResetPorts();
    DeviceType = type;
    // All stored output texts now describe the zeroed ports of this type.
    ResetOutputTexts();
    if (type >= 1 && type <= 5) {
        for (std::uint32_t i = 0; i < PortCount; ++i) Ports_[i]->SetEnabled(TypeHasPort(type, i));
    }
    DeviceTypeChanged();
}

void TSlaveFrameModel::SetLayout(std::uint8_t layout)
{
    Layout = layout;
    LayoutChanged();
}

void TSlaveFrameModel::SetPresent(bool present)
{
    Present = present;
    PresentChanged();
}

void TSlaveFrameModel::SetSlaveName(const std::string& name)
{
    SlaveName = name;
    for (auto& port : Ports_) port->SlaveName = name;
}

void TSlaveFrameModel::SetExtName(const std::string& name)
{
    ExtName = name;
    for (auto& port : Ports_) port->ExtName = name;
}

void TSlaveFrameModel::SetPortsReadOnly(bool readOnly)
{
    for (auto& port : Ports_) port->SetReadOnly(readOnly);
}

void TSlaveFrameModel::UpdateAnalogAlarms()
{
    if (DeviceType != 1 && DeviceType != 2) return;
    for (const std::uint32_t index : {static_cast<std::uint32_t>(AI1), static_cast<std::uint32_t>(AI2)}) {
        TVarixPort* port = Ports_[index].get();
        const std::uint32_t v = port->Value;
        std::int8_t state = 0;
        if (v < 660)
            state = 2;
        else if (v < port->GetLowAlarmRaw() && !port->ADActive)
            state = 4;
        else if (v > 3300)
            state = 1;
        else if (v > port->GetHighAlarmRaw() && !port->ADActive)
            state = 3;
        port->SetAlarmState(state);
    }
}

// ---------------------------------------------------------------- port IDs

bool TSlaveFrameModel::IdInUse(const std::string& id) const
{
    if (SharedIdList) return SharedIdList->contains(id);
    return std::find(PortIdList.begin(), PortIdList.end(), id) != PortIdList.end();
}

void TSlaveFrameModel::AssignPortIds(const std::string& slaveId)
{
    std::string candidate = slaveId + DovraBase::RandomHexString(4);
    if (!PortIdList.empty()) ReleasePortIds();
    for (auto& port : Ports_) {
        // Random draws first; should they keep hitting IDs in use, the first
        // free suffix in order, so the search always ends.
        int draws = 0;
        while (IdInUse(candidate) && draws < 4096) {
            candidate = slaveId + DovraBase::RandomHexString(4);
            ++draws;
        }
        for (std::uint32_t suffix = 0; IdInUse(candidate) && suffix < 0x10000; ++suffix)
            candidate = slaveId + Hex(suffix, 4);
        port->ID = candidate;
        PortIdList.push_back(candidate);
        if (SharedIdList) SharedIdList->insert(candidate);
    }
}

void TSlaveFrameModel::ReleasePortIds()
{
    if (SharedIdList) {
        for (const std::string& id : PortIdList) {
            const auto it = SharedIdList->find(id);
            if (it != SharedIdList->end()) SharedIdList->erase(it);
        }
    }
    PortIdList.clear();
}

// ---------------------------------------------------------------- lookups

TVarixPort* TSlaveFrameModel::FindPort(const std::string& id) const
{
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i) {
        TVarixPort* port = PortList.GetData(i);
        if (port && port->ID == id) return port;
    }
    return nullptr;
}

bool TSlaveFrameModel::HasPort(const std::string& id) const { return FindPort(id) != nullptr; }

std::string TSlaveFrameModel::GetPortLabel(const std::string& id) const
{
    const TVarixPort* port = FindPort(id);
    return port ? port->Label : std::string();
}

std::uint32_t TSlaveFrameModel::GetPortValue(const std::string& id) const
{
    const TVarixPort* port = FindPort(id);
    return port ? port->GetValue() : 0;
}

void TSlaveFrameModel::SetPortValue(const std::string& id, std::uint32_t value)
{
    if (TVarixPort* port = FindPort(id)) port->SetValue(value);
}

bool TSlaveFrameModel::SetPortRouted(const std::string& id, bool routed, const std::string& routeText)
{
    TVarixPort* port = FindPort(id);
    if (!port) return false;
    port->SetRouted(routed);
    port->SetRouteText(routeText);
    return true;
}

void TSlaveFrameModel::GetPortIds(std::vector<std::string>& ids, bool clear) const
{
    if (clear) ids.clear();
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i) ids.push_back(PortList.GetData(i)->ID);
}

std::uint32_t TSlaveFrameModel::GetRoutedInputCount() const
{
    std::uint32_t count = 0;
    for (const auto& port : Ports_)
        if (port->Direction == TVarixPort::DirectionInput && port->Routed) ++count;
    return count;
}

// ---------------------------------------------------------------- enumerations

// Appends the candidates that the device type has, in the given order.
void TSlaveFrameModel::AppendPorts(TVarixPortList* list, std::initializer_list<std::uint32_t> indices,
                                   bool routedOnly) const
{
    if (!list) return;
    for (const std::uint32_t index : indices) {
        if (!TypeHasPort(DeviceType, index)) continue;
        TVarixPort* port = Ports_[index].get();
        if (routedOnly && !port->Routed) continue;
        list->Add(port, port->ID);
    }
}

void TSlaveFrameModel::GetDigitalOutputPorts(TVarixPortList* list) const
{
    AppendPorts(list, {DO1, DO2, DO3, DO4, DO5, DO6}, false);
}

void TSlaveFrameModel::GetDigitalInputPorts(TVarixPortList* list) const
{
    AppendPorts(list, {DI1, DI2, DI3, DI4, DI5, DI6}, false);
}

void TSlaveFrameModel::GetRoutedDigitalInputPorts(TVarixPortList* list) const
{
    AppendPorts(list, {DI1, DI2, DI3, DI4, DI5, DI6}, true);
}

void TSlaveFrameModel::GetAnalogOutputPorts(TVarixPortList* list) const { AppendPorts(list, {AO1, AO2}, false); }

void TSlaveFrameModel::GetAnalogInputPorts(TVarixPortList* list) const { AppendPorts(list, {AI1, AI2}, false); }

void TSlaveFrameModel::GetRoutedAnalogInputPorts(TVarixPortList* list) const { AppendPorts(list, {AI1, AI2}, true); }

void TSlaveFrameModel::GetCounterOutputPorts(TVarixPortList* list) const { AppendPorts(list, {CO1, CO2}, false); }

void TSlaveFrameModel::GetCounterInputPorts(TVarixPortList* list) const { AppendPorts(list, {CI1, CI2}, false); }

void TSlaveFrameModel::GetRoutedCounterInputPorts(TVarixPortList* list) const { AppendPorts(list, {CI1, CI2}, true); }

// The digital and analog outputs the type has that are free; counter
// outputs are never listed as free.
void TSlaveFrameModel::GetFreeOutputPorts(TVarixPortList* list) const
{
    if (!list) return;
    for (const std::uint32_t index : {DO1, DO2, DO3, DO4, DO5, DO6, AO1, AO2}) {
        if (!TypeHasPort(DeviceType, index)) continue;
        TVarixPort* port = Ports_[index].get();
        if (port->IsFree()) list->Add(port, port->ID);
    }
}

void TSlaveFrameModel::GetInputPorts(TVarixPortList* list) const
{
    GetDigitalInputPorts(list);
    GetAnalogInputPorts(list);
    GetCounterInputPorts(list);
}

void TSlaveFrameModel::GetRoutedInputPorts(TVarixPortList* list) const
{
    GetRoutedDigitalInputPorts(list);
    GetRoutedAnalogInputPorts(list);
    GetRoutedCounterInputPorts(list);
}

void TSlaveFrameModel::GetOutputPorts(TVarixPortList* list) const
{
    GetDigitalOutputPorts(list);
    GetAnalogOutputPorts(list);
    GetCounterOutputPorts(list);
}

void TSlaveFrameModel::GetDigitalPorts(TVarixPortList* list) const
{
    GetDigitalOutputPorts(list);
    GetDigitalInputPorts(list);
}

// ---------------------------------------------------------------- data strings

std::string TSlaveFrameModel::EncodeDigitalOutputs() const
{
    const DigitalLayout layout = DigitalLayoutOf(DeviceType);
    if (layout.Digits == 0) return "0";
    std::uint32_t n = 0;
    for (const DigitalBit& bit : layout.Bits)
        if (Ports_[kDigitalOutputs[bit.Port]]->GetValue() != 0) n |= 1u << bit.Bit;
    return Hex(n, layout.Digits);
}

std::string TSlaveFrameModel::EncodeAnalogOutputs() const
{
    std::string text;
    for (const std::uint32_t index : {static_cast<std::uint32_t>(AO1), static_cast<std::uint32_t>(AO2)})
        text += Hex(std::min<std::uint32_t>(Ports_[index]->GetValue(), 4095), 3);
    return text;
}

std::string TSlaveFrameModel::EncodeCounterOutputs() const
{
    std::string text = Hex(Ports_[CO1]->GetValue(), 8);
    if (DeviceType == 4) text += Hex(Ports_[CO2]->GetValue(), 8);
    return text;
}

std::string TSlaveFrameModel::EncodeCounterAutoModes() const
{
    std::uint32_t n = 0;
    if (Ports_[CO1]->AutoMode) n |= 1;
    if (Ports_[CO2]->AutoMode) n |= 2;
    return Hex(n, 1);
}

void TSlaveFrameModel::StoreDigitalOutputData() { DigitalOutputData = EncodeDigitalOutputs(); }

void TSlaveFrameModel::StoreAnalogOutputData()
{
    PreviousAnalogOutputData = AnalogOutputData;
    AnalogOutputData = EncodeAnalogOutputs();
}

void TSlaveFrameModel::StoreCounterOutputData()
{
    PreviousCounterOutputData = CounterOutputData;
    CounterOutputData = EncodeCounterOutputs();
}

void TSlaveFrameModel::StoreOutputData()
{
    switch (DeviceType) {
    case 1:
    case 2:
        StoreDigitalOutputData();
        StoreAnalogOutputData();
        break;
    case 3:
    case 5:
        StoreDigitalOutputData();
        break;
    case 4:
        StoreDigitalOutputData();
        StoreCounterOutputData();
        break;
    default:
        break;
    }
}

void TSlaveFrameModel::DecodeDigital(const std::string& part, bool outputs)
{
    const DigitalLayout layout = DigitalLayoutOf(DeviceType);
    const std::uint32_t n = HexValue(part);
    for (const DigitalBit& bit : layout.Bits) {
        TVarixPort* port = Ports_[outputs ? kDigitalOutputs[bit.Port] : kDigitalInputs[bit.Port]].get();
        port->SetValue((n >> bit.Bit) & 1u);
    }
}

void TSlaveFrameModel::RestoreOutputData()
{
    // The stored texts are the frame's own encodings; a text that is not hex
    // (which only a stray assignment could give) restores nothing from it.
    auto valid = [](const std::string& text) { return IsHexData(text); };
    switch (DeviceType) {
    case 1:
    case 2:
        if (valid(DigitalOutputData)) DecodeDigital(DigitalOutputData, true);
        AnalogOutputData = PreviousAnalogOutputData;
        if (valid(AnalogOutputData)) {
            Ports_[AO1]->SetValue(HexValue(Field(AnalogOutputData, 1, 3)));
            Ports_[AO2]->SetValue(HexValue(Field(AnalogOutputData, 4, 3)));
        }
        break;
    case 3:
    case 5:
        if (valid(DigitalOutputData)) DecodeDigital(DigitalOutputData, true);
        break;
    case 4:
        if (valid(DigitalOutputData)) DecodeDigital(DigitalOutputData, true);
        CounterOutputData = PreviousCounterOutputData;
        if (valid(CounterOutputData)) {
            Ports_[CO1]->SetValue(HexValue(Field(CounterOutputData, 1, 8)));
            Ports_[CO2]->SetValue(HexValue(Field(CounterOutputData, 9, 8)));
        }
        break;
    default:
        break;
    }
    for (const std::uint32_t index : {DO1, DO2, DO3, DO4}) Ports_[index]->SetConfirmed(true);
    if (DeviceType == 3) {
        Ports_[DO5]->SetConfirmed(true);
        Ports_[DO6]->SetConfirmed(true);
    }
}

std::string TSlaveFrameModel::GetRequestData() const
{
    switch (DeviceType) {
    case 1:
    case 2: return EncodeDigitalOutputs() + AnalogOutputData;
    case 3: return EncodeDigitalOutputs();
    case 4: return EncodeDigitalOutputs() + EncodeCounterAutoModes() + CounterOutputData;
    case 5: return EncodeDigitalOutputs() + "00000000";
    default: return std::string();
    }
}

bool TSlaveFrameModel::SetInputData(const std::string& data)
{
    if (!IsHexData(data)) return false;
    switch (DeviceType) {
    case 1:
    case 2: {
        DecodeDigital(Field(data, 1, 1), false);
        const std::string analog = Field(data, 2, 6);
        Ports_[AI1]->SetValue(HexValue(Field(analog, 1, 3)));
        Ports_[AI2]->SetValue(HexValue(Field(analog, 4, 3)));
        break;
    }
    case 3:
        DecodeDigital(Field(data, 1, 2), false);
        break;
    case 4: {
        DecodeDigital(Field(data, 1, 1), false);
        const std::string counters = Field(data, 3, 16);
        Ports_[CI1]->SetValue(HexValue(Field(counters, 1, 8)));
        if (counters.size() > 8) Ports_[CI2]->SetValue(HexValue(Field(counters, 9, 8)));
        break;
    }
    case 5: {
        DecodeDigital(Field(data, 1, 1), false);
        Ports_[CI1]->SetValue(HexValue(Field(data, 2, 8)));
        break;
    }
    default:
        break;
    }
    return true;
}

std::string TSlaveFrameModel::GetOutputStates() const
{
    switch (DeviceType) {
    case 1:
    case 2: return EncodeDigitalOutputs() + EncodeAnalogOutputs();
    case 3: return EncodeDigitalOutputs();
    case 4: return EncodeDigitalOutputs() + EncodeCounterAutoModes() + EncodeCounterOutputs();
    case 5: return EncodeDigitalOutputs() + Hex(Ports_[CO1]->GetValue(), 8);
    default: return std::string();
    }
}

bool TSlaveFrameModel::SetOutputStates(const std::string& states)
{
    if (!IsHexData(states)) return false;
    switch (DeviceType) {
    case 1:
    case 2:
        DecodeDigital(Field(states, 1, 1), true);
        Ports_[AO1]->SetValue(HexValue(Field(states, 2, 3)));
        Ports_[AO2]->SetValue(HexValue(Field(states, 5, 3)));
        break;
    case 3:
        DecodeDigital(Field(states, 1, 2), true);
        break;
    case 4:
        DecodeDigital(Field(states, 1, 1), true);
        Ports_[CO1]->SetValue(HexValue(Field(states, 3, 8)));
        Ports_[CO2]->SetValue(HexValue(Field(states, 11, 8)));
        break;
    case 5: {
        DecodeDigital(Field(states, 1, 1), true);
        const std::string counters = Field(states, 2, 8);
        Ports_[CO1]->SetValue(HexValue(Field(counters, 1, 8)));
        Ports_[CO2]->SetValue(HexValue(Field(counters, 9, 8)));
        break;
    }
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------- XML

void TSlaveFrameModel::WriteXML(TXMLNode* node, bool withPortIds) const
{
    if (!node) return;
    node->AddAttribute("DEVICE_TYPE", std::to_string(DeviceType));
    node->AddAttribute("SAFE_MODE_SETTINGS", SafeModeSettings);
    if (withPortIds) {
        std::vector<std::string> ids;
        GetPortIds(ids, true);
        node->AddAttribute("PORT_ID_LIST", DovraBase::JoinStrings(":", ids));
    }
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i)
        PortList.GetData(i)->WriteXML(node->AddNode(PortList.GetItem(i)->GetName()));
}

// The device type of a unit node; false when it is missing or not a number.
// A unit whose type cannot be read keeps its present type (the slave window
// has set it from its extensions before the units are read).
bool TSlaveFrameModel::ReadDeviceType(TXMLNode* node, std::int8_t& type)
{
    return DovraBase::TryStringToInt(node->strGetAttributeValue("DEVICE_TYPE", ""), type);
}

void TSlaveFrameModel::ReadXML(TXMLNode* node, bool withPortIds)
{
    if (!node) return;
    std::int8_t type = 0;
    if (ReadDeviceType(node, type)) SetDeviceType(type);
    SafeModeSettings = node->strGetAttributeValue("SAFE_MODE_SETTINGS", "");
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i) {
        if (TXMLNode* child = node->GetNode(PortList.GetItem(i)->GetName(), false))
            PortList.GetData(i)->ReadXML(child);
    }
    if (!withPortIds || !node->GetAttribute("PORT_ID_LIST", false)) return;
    std::vector<std::string> ids;
    DovraBase::SplitString(":", node->strGetAttributeValue("PORT_ID_LIST", ""), ids);
    for (std::uint32_t i = 0; i < ids.size() && i < PortList.GetCount(); ++i) {
        if (ids[i].empty()) continue;
        TVarixPort* port = PortList.GetData(i);
        // The stored ID takes the place of the one the port had.
        const auto own = std::find(PortIdList.begin(), PortIdList.end(), port->ID);
        if (own != PortIdList.end()) {
            PortIdList.erase(own);
            if (SharedIdList) {
                const auto shared = SharedIdList->find(port->ID);
                if (shared != SharedIdList->end()) SharedIdList->erase(shared);
            }
        }
        port->ID = ids[i];
        PortIdList.push_back(ids[i]);
        if (SharedIdList) SharedIdList->insert(ids[i]);
    }
}

void TSlaveFrameModel::WriteNetXML(TXMLNode* node) const
{
    if (!node) return;
    TXMLNodeWriter writer(node);
    WriteNetXML(writer);
}

void TSlaveFrameModel::WriteNetXML(TXMLWriter& writer) const
{
    writer.Attribute("DEVICE_TYPE", std::to_string(DeviceType));
    writer.Attribute("SAFE_MODE_SETTINGS", SafeModeSettings);
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i) {
        writer.BeginNode(PortList.GetItem(i)->GetName());
        PortList.GetData(i)->WriteNetXML(writer);
        writer.EndNode();
    }
}

const std::string& TSlaveFrameModel::NetXMLLines() const
{
    if (!netText_) netText_ = std::make_unique<NetText>();
    NetText& kept = *netText_;
    // The list holds the model's own ports from its construction on; one
    // of another length is written anew every time.
    const bool asBuilt = PortList.GetCount() == PortCount;
    bool same = kept.Valid && asBuilt && kept.DeviceType == DeviceType &&
                kept.SafeModeSettings == SafeModeSettings;
    for (std::uint32_t i = 0; same && i < PortCount; ++i) same = Ports_[i]->NetFormIs(kept.Ports[i]);
    if (same) return kept.Lines;
    kept.Lines.clear();
    TXMLTextWriter writer(kept.Lines);
    WriteNetXML(writer);
    ++NetTextWrites;
    // Main thread only, like the rest of the model.
    static std::uint64_t lastVersion = 0;
    kept.Version = ++lastVersion;
    kept.DeviceType = DeviceType;
    kept.SafeModeSettings = SafeModeSettings;
    for (std::uint32_t i = 0; i < PortCount; ++i) Ports_[i]->KeepNetForm(kept.Ports[i]);
    // A list changed by a caller is written anew every time.
    kept.Valid = asBuilt;
    return kept.Lines;
}

std::uint64_t TSlaveFrameModel::NetTextVersion() const { return netText_ ? netText_->Version : 0; }

void TSlaveFrameModel::ReadNetXML(TXMLNode* node)
{
    if (!node) return;
    // A mirror reads every update of its owner: the ports are reset only
    // when the device type really changes.
    std::int8_t type = 0;
    if (ReadDeviceType(node, type) && type != DeviceType) SetDeviceType(type);
    // A body without the settings (a peer's hostile or partial one) keeps them.
    SafeModeSettings = node->strGetAttributeValue("SAFE_MODE_SETTINGS", SafeModeSettings);
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i) {
        if (TXMLNode* child = node->GetNode(PortList.GetItem(i)->GetName(), false))
            PortList.GetData(i)->ReadNetXML(child);
    }
    for (auto& port : Ports_) port->SetConfirmed(true);
    // The update carries the analog inputs' values and alarm limits: the
    // mirror judges their alarms as the owner does, so both draw them alike.
    UpdateAnalogAlarms();
}

void TSlaveFrameModel::ConfirmPorts()
{
    for (auto& port : Ports_)
        if (!port->Confirmed) port->SetConfirmed(true);
}

void TSlaveFrameModel::ReadNetOutputs(TXMLNode* node)
{
    if (!node) return;
    for (std::uint32_t i = 0; i < PortList.GetCount(); ++i) {
        TVarixPort* port = PortList.GetData(i);
        if (port->Direction != TVarixPort::DirectionOutput) continue;
        if (TXMLNode* child = node->GetNode(PortList.GetItem(i)->GetName(), false)) port->ReadNetOutputXML(child);
    }
    for (auto& port : Ports_) port->SetConfirmed(true);
}
