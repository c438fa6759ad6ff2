// Saving and loading the serial settings of a port as attributes of an XML
// node.
#include "components/CommPort.h"
#include "components/Xmlnode.h"

void TCommPort::GetSaveData(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("COM_PORT", std::to_string(u32ComPortToNumber(comPort_)));
    node->AddAttribute("BAUDRATE", std::to_string(u32BaudRateToValue(baudRate_)));
    node->AddAttribute("RTS_CONTROL", std::to_string(u32RTSControlToValue(rtsControl_)));
    node->AddAttribute("DTR_CONTROL", std::to_string(u32DTRControlToValue(dtrControl_)));
    node->AddAttribute("BYTE_SIZE", std::to_string(u32ByteSizeToValue(byteSize_)));
    node->AddAttribute("STOP_BITS", std::to_string(u32StopBitsToValue(stopBits_)));
    node->AddAttribute("FLOW_CONTROL", std::to_string(u32FlowControlToValue(flowControl_)));
}

void TCommPort::SetSaveData(TXMLNode* node)
{
    if (!node) return;
    // Negative numbers fall back like any other number out of range.
    auto read = [node](const char* key, const char* defaultText) {
        const std::int32_t value = node->i32GetAttributeValue(key, defaultText);
        return value < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
    };
    vSetComPort(tdNumberToComPort(read("COM_PORT", "1")));
    vSetBaudRate(tdValueToBaudRate(read("BAUDRATE", "9600")));
    vSetRTSControl(tdValueToRTSControl(read("RTS_CONTROL", "0")));
    vSetDTRControl(tdValueToDTRControl(read("DTR_CONTROL", "0")));
    vSetByteSize(tdValueToByteSize(read("BYTE_SIZE", "8")));
    vSetStopBits(tdValueToStopBits(read("STOP_BITS", "0")));
    vSetFlowControl(tdValueToFlowControl(read("FLOW_CONTROL", "0")));
}
