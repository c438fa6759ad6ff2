#include "comm/NetworkFrame.h"

#include "components/Tcompressor.h"
#include "core/NameTables.h"
#include "core/StreamString.h"

namespace netframe {

namespace {
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

std::string PlainBody(const std::string& commandName, const std::string& packetId,
                      const std::string& xmlText)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::uint16_t code = GetCommStackCommandId(commandName);
    std::string body;
    body.reserve(8 + xmlText.size());
    for (int shift = 12; shift >= 0; shift -= 4) body += digits[(code >> shift) & 0xF];
    body += packetId;
    body += xmlText;
    return body;
}

std::optional<std::string> EncodeFrame(const std::string& commandName, const std::string& packetId,
                                       const std::string& xmlText)
{
    TCompressor compressor;
    const std::string body = compressor.strCompressString(PlainBody(commandName, packetId, xmlText));
    if (body.empty() || body.size() >= MaxFrameLength) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(5 + body.size());
    frame += static_cast<char>(StartByte);
    frame += static_cast<char>((n >> 24) & 0xFF);
    frame += static_cast<char>((n >> 16) & 0xFF);
    frame += static_cast<char>((n >> 8) & 0xFF);
    frame += static_cast<char>(n & 0xFF);
    frame += body;
    return frame;
}

std::optional<TDecodedBody> DecodeBody(const std::string& compressedBody)
{
    TStreamString data;
    data.vAddString(compressedBody);
    TCompressor compressor;
    std::string plain;
    if (compressor.i32DecompressStreamString(data, MaxInflatedSize) == 0) plain = data.strGetAsText();
    TDecodedBody decoded;
    if (plain.empty()) {
        // Broken, over-long or empty: the empty packet.
        decoded.CommandName = "0";
        return decoded;
    }
    if (plain.size() < 4) return std::nullopt;
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = HexDigitValue(plain[static_cast<std::size_t>(i)]);
        if (v < 0) return std::nullopt;
        code = code * 16 + static_cast<std::uint32_t>(v);
    }
    decoded.Code = static_cast<std::uint16_t>(code);
    // Code 0 and codes the table does not hold read as the text "0".
    decoded.CommandName = decoded.Code == 0 ? std::string("0") : GetCommStackCommandName(decoded.Code);
    decoded.PacketId = plain.substr(4, 4);
    if (plain.size() > 8) decoded.XMLText = plain.substr(8);
    return decoded;
}

void TNetworkFrameReader::Reset()
{
    buffer_.clear();
    readPos_ = 0;
    body_.clear();
    StartFound = false;
    LengthKnown = false;
    FrameLength = 0;
}

std::vector<std::string> TNetworkFrameReader::Feed(const char* data, std::size_t size)
{
    std::vector<std::string> frames;
    if (size > 0) buffer_.append(data, size);
    while (readPos_ < buffer_.size()) {
        if (!StartFound) {
            const std::size_t start = buffer_.find(static_cast<char>(StartByte), readPos_);
            if (start == std::string::npos) {
                readPos_ = buffer_.size();
                break;
            }
            readPos_ = start + 1;
            body_.clear();
            StartFound = true;
            continue;
        }
        if (!LengthKnown) {
            // An ordinary TCP split can cut the length field: wait for it.
            if (buffer_.size() - readPos_ < 4) break;
            std::uint32_t length = 0;
            for (int i = 0; i < 4; ++i) {
                length = (length << 8) | static_cast<std::uint8_t>(buffer_[readPos_ + static_cast<std::size_t>(i)]);
            }
            readPos_ += 4;
            if (length == 0 || length >= MaxFrameLength) {
                // Look for the next frame right after the refused length.
                ++RefusedLengths;
                StartFound = false;
                continue;
            }
            FrameLength = length;
            LengthKnown = true;
            body_.reserve(length);
            continue;
        }
        const std::size_t missing = FrameLength - body_.size();
        const std::size_t take = std::min(missing, buffer_.size() - readPos_);
        body_.append(buffer_, readPos_, take);
        readPos_ += take;
        if (body_.size() == FrameLength) {
            FrameBytes += static_cast<std::uint64_t>(FrameLength) + 5;
            frames.push_back(std::move(body_));
            body_.clear();
            StartFound = false;
            LengthKnown = false;
            FrameLength = 0;
        }
    }
    // Drop what has been used, so the buffer holds only the unread tail.
    if (readPos_ == buffer_.size()) {
        buffer_.clear();
        readPos_ = 0;
    } else if (readPos_ > 65536) {
        buffer_.erase(0, readPos_);
        readPos_ = 0;
    }
    return frames;
}

}  // namespace netframe
