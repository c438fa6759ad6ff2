// The serial reader's packet assembly: bytes in any cut, in either framing,
// never give a packet that breaks the framing's rules, and the text kept
// between reads stays bounded.
#include <string>

#include "components/CommPortPacketThread.h"
#include "fuzz/FuzzSupport.h"

// Drives the reader's assembly directly, without a device.
struct TPacketThreadProbe {
    static unsigned Assemble(TPacketThread& thread, TPacketHandOver& handOver, const std::string& data)
    {
        std::lock_guard<std::mutex> lock(handOver.Lock);
        return thread.Assemble(data);
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TPacketHandOver handOver;
    static TPacketThread thread(&handOver, [](unsigned) {}, [] {});

    fuzz::TInput input(data, size);
    const bool lengthFramed = input.Byte() & 1;
    handOver.PacketModeType = lengthFramed ? pmtDOVRA_NMS : pmtNORMAL;
    handOver.PacketStartChar = input.Byte();
    handOver.PacketEndChar = input.Byte();
    const std::uint16_t maxLength = static_cast<std::uint16_t>(input.Byte() << 8 | input.Byte());
    handOver.MaxPacketLen = maxLength;
    thread.vClearPacketBuffers();
    {
        std::lock_guard<std::mutex> lock(handOver.Lock);
        handOver.Packets.clear();
    }

    unsigned finished = 0;
    for (std::string chunk = input.Text(); !chunk.empty(); chunk = input.Text())
        finished += TPacketThreadProbe::Assemble(thread, handOver, chunk);

    std::lock_guard<std::mutex> lock(handOver.Lock);
    fuzz::Check(handOver.Packets.size() <= TPacketThread::kMaxPackets, "packet list capped");
    fuzz::Check(handOver.Packets.size() <= finished, "no packet without a finished frame");
    const char start = static_cast<char>(handOver.PacketStartChar.load());
    const char end = static_cast<char>(handOver.PacketEndChar.load());
    for (const std::string& packet : handOver.Packets) {
        if (lengthFramed) {
            fuzz::Check(packet.size() >= 2 && packet.size() <= static_cast<std::size_t>(maxLength) + 2u,
                        "length-framed packet within the announced limit");
        } else {
            fuzz::Check(packet.size() <= TPacketThread::kMaxPendingText, "delimited packet bounded");
            fuzz::Check(packet.find(start) == std::string::npos, "no start byte inside a delimited packet");
            fuzz::Check(packet.find(end) == std::string::npos, "no end byte inside a delimited packet");
        }
    }
    return 0;
}
