#include "comm/NetworkFrame.h"

#include <cstring>

#include <zlib.h>

#include "components/Tcompressor.h"
#include "core/NameTables.h"

namespace netframe {

namespace {
// One compressor per thread for every frame: its zlib states are made once
// and reset for each body.
TCompressor& FrameCompressor()
{
    thread_local TCompressor compressor;
    return compressor;
}

// The frame around a finished body, or nothing when it cannot be sent.
std::optional<std::string> FrameOf(const std::string& body)
{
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

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Code, command name and packet id from the first 8 bytes of a plain body;
// false when the code is not 4 hex digits.
bool ReadHead(const std::string& plain, TDecodedBody& decoded)
{
    if (plain.size() < 4) return false;
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = HexDigitValue(plain[static_cast<std::size_t>(i)]);
        if (v < 0) return false;
        code = code * 16 + static_cast<std::uint32_t>(v);
    }
    decoded.Code = static_cast<std::uint16_t>(code);
    // Code 0 and codes the table does not hold read as the text "0".
    decoded.CommandName = decoded.Code == 0 ? std::string("0") : GetCommStackCommandName(decoded.Code);
    decoded.PacketId = plain.substr(4, 4);
    return true;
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
    return FrameOf(FrameCompressor().strCompressString(PlainBody(commandName, packetId, xmlText)));
}

std::optional<std::string> EncodeFrame(const std::string& commandName, const std::string& packetId,
                                       const TDeflatedXML& xml)
{
    const std::string head = PlainBody(commandName, packetId, "");
    if (head.size() > 0xFFFF || xml.Data.size() >= MaxFrameLength) return std::nullopt;
    const auto n = static_cast<std::uint16_t>(head.size());
    std::string body;
    body.reserve(2 + 5 + head.size() + xml.Data.size() + 2 + 4);
    // The zlib header of level 8 (a 15-bit window), as the compressor writes it.
    body += '\x78';
    body += '\xDA';
    // The head as a stored block that is not the last: it ends on a byte
    // boundary, where the text's deflate data begins.
    body += '\0';
    body += static_cast<char>(n & 0xFF);
    body += static_cast<char>(n >> 8);
    body += static_cast<char>(~n & 0xFF);
    body += static_cast<char>((~n >> 8) & 0xFF);
    body += head;
    body += xml.Data;
    // An empty final block of fixed codes, then the check value of the whole.
    body += '\x03';
    body += '\0';
    const uLong headAdler = adler32(1, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    const uLong adler = adler32_combine(headAdler, xml.Adler, static_cast<z_off_t>(xml.Length));
    for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((adler >> shift) & 0xFF);
    return FrameOf(body);
}

std::shared_ptr<const TDeflatedXML> TDeflatedPieces::Deflate(std::string_view text,
                                                             const std::vector<std::size_t>& cuts,
                                                             std::uint64_t unchanged)
{
    std::vector<std::string_view> texts;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        if (cut <= from || cut >= text.size()) continue;
        texts.push_back(text.substr(from, cut - from));
        from = cut;
    }
    texts.push_back(text.substr(from));

    // Cut differently from last time: every piece is new.
    const bool allNew = !last_ || texts.size() != pieces_.size();
    bool changed = allNew;
    pieces_.resize(texts.size());
    bool previousChanged = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Piece& piece = pieces_[i];
        const bool vouched = i < 64 && (unchanged >> i & 1) != 0 && piece.Text.size() == texts[i].size();
        const bool textChanged = allNew || (!vouched && piece.Text != texts[i]);
        // A piece refers back into the piece before it: it is deflated again
        // when either text changed.
        if (textChanged || previousChanged) {
            if (textChanged) piece.Text.assign(texts[i]);
            const std::string_view dictionary = i > 0 ? std::string_view(pieces_[i - 1].Text) : std::string_view();
            piece.Data = FrameCompressor().strDeflatePiece(piece.Text, dictionary);
            ++DeflatedPieces;
            if (piece.Data.empty()) {
                // Nothing kept that could pass for the text next time.
                pieces_.clear();
                last_.reset();
                return nullptr;
            }
            piece.Adler = static_cast<std::uint32_t>(
                adler32(1, reinterpret_cast<const Bytef*>(piece.Text.data()), static_cast<uInt>(piece.Text.size())));
        }
        previousChanged = textChanged;
        changed = changed || textChanged;
    }
    if (!changed) return last_;

    auto xml = std::make_shared<TDeflatedXML>();
    std::size_t size = 0;
    for (const Piece& piece : pieces_) size += piece.Data.size();
    xml->Data.reserve(size);
    uLong adler = 1;
    for (const Piece& piece : pieces_) {
        xml->Data += piece.Data;
        adler = adler32_combine(adler, piece.Adler, static_cast<z_off_t>(piece.Text.size()));
        xml->Length += piece.Text.size();
    }
    xml->Adler = static_cast<std::uint32_t>(adler);
    last_ = std::move(xml);
    return last_;
}

std::optional<TDecodedBody> DecodeBody(const std::string& compressedBody, std::size_t maxInflated)
{
    const std::string plain = FrameCompressor().strDecompressString(compressedBody, maxInflated);
    TDecodedBody decoded;
    if (plain.empty()) {
        // Broken, over-long or empty: the empty packet.
        decoded.CommandName = "0";
        return decoded;
    }
    if (!ReadHead(plain, decoded)) return std::nullopt;
    if (plain.size() > 8) decoded.XMLText = plain.substr(8);
    return decoded;
}

std::optional<TDecodedBody> PeekBodyHead(const std::string& compressedBody)
{
    // One inflater per thread, reset for each body: a flood of small frames
    // costs no allocation per frame.
    struct Inflater {
        Inflater() { ok = inflateInit(&zs) == Z_OK; }
        ~Inflater()
        {
            if (ok) inflateEnd(&zs);
        }
        z_stream zs{};
        bool ok = false;
    };
    thread_local Inflater inflater;
    if (!inflater.ok || inflateReset(&inflater.zs) != Z_OK) return std::nullopt;
    z_stream& zs = inflater.zs;
    char head[8];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressedBody.data()));
    zs.avail_in = static_cast<uInt>(compressedBody.size());
    zs.next_out = reinterpret_cast<Bytef*>(head);
    zs.avail_out = sizeof head;
    // Empty stored blocks inflate to nothing: the loop ends when the input
    // does, and the input is one received frame body.
    int r = Z_OK;
    while (zs.avail_out > 0 && r == Z_OK) r = inflate(&zs, Z_SYNC_FLUSH);
    const std::size_t got = sizeof head - zs.avail_out;
    TDecodedBody decoded;
    if (!ReadHead(std::string(head, got), decoded)) return std::nullopt;
    return decoded;
}

struct TBodyInflater::Stream {
    Stream() { ok = inflateInit(&zs) == Z_OK; }
    ~Stream()
    {
        if (ok) inflateEnd(&zs);
    }
    z_stream zs{};
    bool ok = false;
};

TBodyInflater::TBodyInflater() : stream_(std::make_unique<Stream>()) {}

TBodyInflater::~TBodyInflater() = default;

void TBodyInflater::Start(std::string compressedBody, std::size_t maxInflated)
{
    Reset();
    input_ = std::move(compressedBody);
    maxInflated_ = maxInflated;
    busy_ = true;
    if (!stream_->ok || inflateReset(&stream_->zs) != Z_OK) {
        Finish(false);
        return;
    }
    stream_->zs.next_in = reinterpret_cast<Bytef*>(input_.data());
    stream_->zs.avail_in = static_cast<uInt>(input_.size());
}

bool TBodyInflater::Step(std::size_t budget)
{
    if (!busy_ || done_) return busy_;
    z_stream& zs = stream_->zs;
    char chunk[16384];
    std::size_t taken = 0;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        const int r = inflate(&zs, Z_NO_FLUSH);
        const std::size_t n = sizeof chunk - zs.avail_out;
        taken += n;
        // Past the cap counts as a body that failed to inflate.
        if (n > maxInflated_ - inflated_) {
            Finish(false);
            return true;
        }
        inflated_ += n;
        // The first 8 plain bytes are the head, the rest the XML text.
        const std::size_t toHead = std::min(n, 8 - std::min<std::size_t>(head_.size(), 8));
        head_.append(chunk, toHead);
        // A body past 1 MiB gets room for the largest at once: its pages are
        // touched only as it grows, and the copies of growing step by step
        // (1, 2, 4, 8 MiB for a 16 MiB body) are saved.
        if (text_.size() + (n - toHead) > text_.capacity() && text_.capacity() >= (1u << 20))
            text_.reserve(maxInflated_);
        text_.append(chunk + toHead, n - toHead);
        if (r == Z_STREAM_END) {
            Finish(true);
            return true;
        }
        // A broken stream, or one that ends before its end mark.
        if (r != Z_OK) {
            Finish(false);
            return true;
        }
    } while (taken < budget);
    return false;
}

void TBodyInflater::Finish(bool ok)
{
    done_ = true;
    TDecodedBody decoded;
    if (!ok || inflated_ == 0) {
        // Broken, over-long or empty: the empty packet.
        decoded.CommandName = "0";
        result_ = std::move(decoded);
    } else if (ReadHead(head_, decoded)) {
        decoded.XMLText = std::move(text_);
        result_ = std::move(decoded);
    } else {
        result_.reset();
    }
    std::string().swap(input_);
    std::string().swap(text_);
    head_.clear();
}

std::optional<TDecodedBody> TBodyInflater::Take()
{
    std::optional<TDecodedBody> result = std::move(result_);
    Reset();
    return result;
}

void TBodyInflater::Reset()
{
    busy_ = false;
    done_ = false;
    inflated_ = 0;
    result_.reset();
    std::string().swap(input_);
    std::string().swap(text_);
    head_.clear();
}

void TNetworkFrameReader::Reset()
{
    buffer_.clear();
    readPos_ = 0;
    body_.clear();
    skipRemaining_ = 0;
    StartFound = false;
    LengthKnown = false;
    FrameLength = 0;
}

std::vector<std::string> TNetworkFrameReader::Feed(const char* data, std::size_t size)
{
    std::vector<std::string> frames;
    // Bytes left from an earlier feed (a frame's start or length cut by the
    // stream) are joined with the new ones; otherwise the new bytes are read
    // where they are, and only what stays unused is kept.
    const bool joined = readPos_ < buffer_.size();
    if (joined && size > 0) buffer_.append(data, size);
    const char* bytes = joined ? buffer_.data() : data;
    const std::size_t end = joined ? buffer_.size() : size;
    std::size_t pos = joined ? readPos_ : 0;
    while (pos < end) {
        if (skipRemaining_ > 0) {
            const std::size_t take = std::min(skipRemaining_, end - pos);
            pos += take;
            skipRemaining_ -= take;
            continue;
        }
        if (!StartFound) {
            const void* start = std::memchr(bytes + pos, static_cast<int>(StartByte), end - pos);
            if (!start) {
                pos = end;
                break;
            }
            pos = static_cast<std::size_t>(static_cast<const char*>(start) - bytes) + 1;
            body_.clear();
            StartFound = true;
            continue;
        }
        if (!LengthKnown) {
            // An ordinary TCP split can cut the length field: wait for it.
            if (end - pos < 4) break;
            std::uint32_t length = 0;
            for (std::size_t i = 0; i < 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(bytes[pos + i]);
            pos += 4;
            if (length == 0 || length >= MaxFrameLength) {
                // Look for the next frame right after the refused length.
                ++RefusedLengths;
                StartFound = false;
                continue;
            }
            if (BodyLimit != 0 && length > BodyLimit) {
                // A frame in step but too long for this reader: read past it.
                ++SkippedFrames;
                skipRemaining_ = length;
                StartFound = false;
                continue;
            }
            FrameLength = length;
            LengthKnown = true;
            body_.reserve(length);
            continue;
        }
        const std::size_t missing = FrameLength - body_.size();
        const std::size_t take = std::min(missing, end - pos);
        body_.append(bytes + pos, take);
        pos += take;
        if (body_.size() == FrameLength) {
            FrameBytes += static_cast<std::uint64_t>(FrameLength) + 5;
            frames.push_back(std::move(body_));
            body_.clear();
            StartFound = false;
            LengthKnown = false;
            FrameLength = 0;
        }
    }
    if (!joined) {
        // Only a cut start or length field stays (a few bytes); the buffer
        // keeps its capacity for the next one.
        buffer_.assign(data + pos, end - pos);
        readPos_ = 0;
    } else if (pos == buffer_.size()) {
        // Drop what has been used, so the buffer holds only the unread tail.
        buffer_.clear();
        readPos_ = 0;
    } else if (pos > 65536) {
        buffer_.erase(0, pos);
        readPos_ = 0;
    } else {
        readPos_ = pos;
    }
    return frames;
}

}  // namespace netframe
