#include "app/SafeModeSettings.h"

#include "app/SlaveFrameModel.h"
#include "components/VarixProtocolDataPacket.h"
#include "core/DovraDialogs.h"
#include "core/DovraHex.h"

namespace {

bool IsHex(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return !text.empty();
}

// The device type of an extension's type character ("1" a Varix 200,
// "2" a Varix 300; "F", "0" and anything else none).
std::uint8_t TypeOfChar(char c)
{
    if (c == '1') return 2;
    if (c == '2') return 3;
    return 0;
}

std::uint32_t HexToInt(const std::string& text)
{
    std::uint32_t value = 0;
    for (char c : text) value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10);
    return value;
}

}  // namespace

std::string TSafeModeExchange::BuildSetFrame(const TSafeModeSlave& slave, std::uint8_t mode, const TTimeValue& time,
                                             const std::array<TSlaveFrameModel*, 4>& frames)
{
    TVarixProtocolDataPacket packet;
    packet.vClear();
    packet.vSetSlaveAddress(DovraBase::IntToHexFixed(static_cast<int>(slave.SlaveAddress), 2));
    packet.vSetMasterAddress(DovraBase::IntToHexFixed(static_cast<int>(slave.MasterAddress), 2));
    packet.vSetBlockTypes(slave.BlockTypes);
    packet.vSetCommand(vcCFS);
    packet.SafeModeSetting.u8Mode = mode;
    packet.SafeModeSetting.u32Value = time.u32GetSeconds() / 60;
    packet.vSetBlockType(0, static_cast<std::uint8_t>(frames[0] ? frames[0]->DeviceType : slave.BaseType));
    if (frames[0]) packet.vSetDataBlock(0, frames[0]->GetOutputStates());
    // Unit k (extension k) is carried in the k-th place the slave fills.
    std::uint8_t unit = 0;
    for (std::uint8_t place = 1; place <= 3; ++place) {
        const char type = place - 1 < static_cast<int>(slave.BlockTypes.size()) ? slave.BlockTypes[place - 1] : 'F';
        if (type == 'F') continue;
        ++unit;
        const char unitType = unit - 1 < static_cast<int>(slave.Extensions.size()) ? slave.Extensions[unit - 1] : 'F';
        if (unitType != 'F' && frames[unit]) packet.vSetDataBlock(place, frames[unit]->GetOutputStates());
    }
    return packet.strCreateFrame();
}

std::string TSafeModeExchange::BuildGetFrame(const TSafeModeSlave& slave)
{
    TVarixProtocolDataPacket packet;
    packet.vClear();
    packet.vSetSlaveAddress(DovraBase::IntToHexFixed(static_cast<int>(slave.SlaveAddress), 2));
    packet.vSetMasterAddress(DovraBase::IntToHexFixed(static_cast<int>(slave.MasterAddress), 2));
    packet.vSetCommand(vcCFG);
    return packet.strCreateFrame();
}

TTimeValue TSafeModeAnswer::Time() const
{
    TTimeValue time;
    time.vSetFromSeconds(Minutes == 0 ? 60 : Minutes * 60);
    return time;
}

bool TSafeModeExchange::DecodeAnswer(const std::string& text, std::int8_t baseType, TSafeModeAnswer& answer)
{
    // slave(2) master(2) types(3) length(2) "CFS" mode(1) minutes(4) data CRC(4)
    if (text.size() < 4 + 3 + 2 + 3 + 5 + 4 || text.compare(9, 3, "CFS") != 0) return false;
    const std::string body = text.substr(0, text.size() - 4);
    if (TVarixProtocolDataPacket::strGetFrameCRC(body) != text.substr(text.size() - 4)) return false;
    const char mode = text[12];
    const std::string minutes = text.substr(13, 4);
    if (mode < '0' || mode > '4' || !IsHex(minutes)) return false;
    TSafeModeAnswer decoded;
    decoded.BlockTypes = text.substr(4, 3);
    decoded.Mode = static_cast<std::uint8_t>(mode - '0');
    decoded.Minutes = HexToInt(minutes);
    decoded.Types[0] = static_cast<std::uint8_t>(baseType > 0 && baseType < VarixBlockTypeCount ? baseType : 0);
    // The places present, in order, are the units 1, 2, 3.
    std::size_t unit = 0;
    for (std::size_t place = 1; place <= 3; ++place) {
        const std::uint8_t type = TypeOfChar(decoded.BlockTypes[place - 1]);
        if (type != 0) decoded.Types[++unit] = type;
    }
    std::string data = body.substr(17);
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t length = VarixBlockDataLengths[decoded.Types[i]];
        if (length == 0) continue;
        if (data.size() < length) return false;
        decoded.States[i] = data.substr(0, length);
        data.erase(0, length);
    }
    answer = decoded;
    return true;
}

void TSafeModeExchange::Progress(int value, const std::string& text)
{
    if (OnProgress) OnProgress(value, text);
}

bool TSafeModeExchange::Exchange(const TSafeModeSlave& slave, const std::string& frame, const std::string& text,
                                 unsigned count, std::deque<std::string>& frames)
{
    Progress(0, std::string());
    if (!Port_.IsOpen()) {
        DovraBase::ShowErrorMessage(slave.ConnectionName + " must be connect!");
        return false;
    }
    Progress(0, text);
    // Answers of an earlier exchange must not pass as this one's.
    for (int i = 0; i < 1000 && Port_.PacketCount() > 0; ++i) Port_.TakePacket();
    Port_.WriteText(frame, true);
    auto collect = [&] {
        // Bounded per poll: a flood of stray packets cannot hold the wait.
        for (int i = 0; i < 1000 && frames.size() < count && Port_.PacketCount() > 0; ++i) {
            std::string packet = Port_.TakePacket();
            if (IsVarixFrameFrom(packet, slave.SlaveAddress, slave.MasterAddress)) frames.push_back(std::move(packet));
        }
    };
    collect();
    for (unsigned poll = 0; poll < Polls && frames.size() < count; ++poll) {
        Sleep(100);
        Progress(static_cast<int>(poll * 2), std::string());
        collect();
    }
    return true;
}

bool TSafeModeExchange::SendSetFrame(const TSafeModeSlave& slave, const std::string& frame)
{
    bool acknowledged = false;
    {
        TToolPortEventsOff eventsOff(Port_);
        std::deque<std::string> frames;
        if (Exchange(slave, frame, "Sending settings to slave...", 1, frames)) {
            TVarixProtocolDataPacket packet;
            if (!frames.empty()) packet.vParseFrame(frames.front());
            if (packet.u8Command == vcACK) {
                acknowledged = true;
                DovraBase::ShowInformationMessage("Safe Mode successfully set to slave!");
            } else if (packet.u8Command != vcNONE) {
                DovraBase::ShowErrorMessage("Error during set! Unexpected response from slave!");
            } else {
                DovraBase::ShowErrorMessage("Error during set! No response from slave!");
            }
        }
    }
    Progress(100, "Finished...");
    return acknowledged;
}

bool TSafeModeExchange::SendGetFrame(const TSafeModeSlave& slave, const std::string& frame, TSafeModeAnswer& answer)
{
    bool decoded = false;
    {
        TToolPortEventsOff eventsOff(Port_);
        std::deque<std::string> frames;
        if (Exchange(slave, frame, "Getting settings from slave...", 2, frames)) {
            // A frame that does not decode (a mode digit above 4, for
            // example) counts as a frame of no known command.
            auto parse = [](const std::string& text) {
                TVarixProtocolDataPacket packet;
                try {
                    packet.vParseFrame(text);
                } catch (const std::exception&) {
                    packet.u8Command = vcNONE;
                }
                return packet;
            };
            auto next = [&frames] {
                std::string text;
                if (!frames.empty()) {
                    text = std::move(frames.front());
                    frames.pop_front();
                }
                return text;
            };
            const std::string first = next();
            const TVarixProtocolDataPacket packet = parse(first);
            if (packet.u8Command == vcACK) {
                if (frames.empty()) {
                    DovraBase::ShowErrorMessage("Error during get! No response from slave!");
                } else {
                    const std::string second = next();
                    decoded = DecodeAnswer(second, slave.BaseType, answer);
                    if (!decoded) {
                        const TVarixProtocolDataPacket next = parse(second);
                        if (next.u8Command == vcCFS || next.u8Command == vcNONE)
                            DovraBase::ShowErrorMessage("Error during get! Unexpected response from slave!");
                        else
                            DovraBase::ShowErrorMessage("Error during get! Received: " +
                                                        GetVarixCommandDescription(next.u8Command) + " from slave!");
                    }
                }
            } else {
                decoded = DecodeAnswer(first, slave.BaseType, answer);
                if (decoded || (packet.u8Command != vcNONE))
                    DovraBase::ShowErrorMessage("Error during get! Unexpected response from slave!");
                else
                    DovraBase::ShowErrorMessage("Error during get! No response from slave!");
            }
        }
    }
    Progress(100, "Finished...");
    return decoded;
}
