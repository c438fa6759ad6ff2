// The device frame decoder: any received text decodes without fault, and a
// frame that decodes is written back to a text that decodes to the same
// command, addresses and data.
#include <string>

#include "components/VarixProtocolDataPacket.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TVarixProtocolDataPacket packet;
    packet.vParseFrame(text);
    if (packet.u8Command == 0 || packet.u8CRCOK == 0) return 0;

    const std::string frame = packet.strCreateFrame();
    TVarixProtocolDataPacket again;
    again.vParseFrame(frame);
    fuzz::Check(again.u8Command == packet.u8Command, "command survives a round trip", frame);
    fuzz::Check(again.u32SlaveAddress == packet.u32SlaveAddress, "slave address survives a round trip", frame);
    fuzz::Check(again.u32MasterAddress == packet.u32MasterAddress, "master address survives a round trip", frame);
    fuzz::Check(again.strGetDataBlocks() == packet.strGetDataBlocks(), "data survives a round trip", frame);
    return 0;
}
