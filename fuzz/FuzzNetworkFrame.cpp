// The pro network's frame reader and body decoder, fed the bytes a peer
// sends in any cuts: frames come out whole or are refused, the reader's
// buffer stays bounded, the inflated bodies stay under their cap, and a frame
// the station itself encodes decodes to what was sent.
#include <string>

#include "comm/NetworkFrame.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::TInput input(data, size);
    const bool encodeFirst = input.Byte() & 1;
    if (encodeFirst) {
        std::string id = input.Text(4);
        id.resize(4, '0');  // packet ids are 4 characters
        const std::string xml = input.Text();
        const auto frame = netframe::EncodeFrame("ServerPing", id, xml);
        fuzz::Check(frame.has_value(), "a small message encodes");
        netframe::TNetworkFrameReader reader;
        const auto bodies = reader.Feed(*frame);
        fuzz::Check(bodies.size() == 1, "an encoded frame reads as one frame");
        const auto decoded = netframe::DecodeBody(bodies[0]);
        fuzz::Check(decoded.has_value(), "an encoded body decodes");
        fuzz::Check(decoded->PacketId == id && decoded->XMLText == xml, "a message survives its frame");
    }

    netframe::TNetworkFrameReader reader;
    for (std::string chunk = input.Text(); !chunk.empty(); chunk = input.Text()) {
        for (const std::string& body : reader.Feed(chunk)) {
            fuzz::Check(!body.empty() && body.size() < netframe::MaxFrameLength, "frame length within limits");
            if (const auto decoded = netframe::DecodeBody(body))
                fuzz::Check(decoded->XMLText.size() <= netframe::MaxInflatedSize, "inflated body capped");
        }
        fuzz::Check(reader.BufferedBytes() < netframe::MaxFrameLength + 5 + 255, "reader buffer bounded");
    }
    return 0;
}
