#pragma once
// The frame of the pro network and its reassembly from a TCP byte stream.
//
// A frame is the byte 0x02, the body length as 4 bytes most significant
// first, and the body: the zlib stream (level 8) of the plain body, which is
// the command code as 4 upper-case hex digits, the 4-character packet id and
// the XML text, one after the other.
//
// TNetworkFrameReader keeps the bytes of an unfinished frame between reads,
// so a frame split anywhere by TCP is reassembled; bytes before a start
// byte are skipped, and a length of 0 or of MaxFrameLength or more is
// refused: the search for the next start byte resumes right after the
// refused length field. A reader can also be given a smaller BodyLimit: a
// frame above it is skipped whole, its bytes never kept. Decoding caps the
// inflated body (MaxInflatedSize unless a smaller cap is given), so a small
// body cannot expand without bound, and PeekBodyHead reads a body's command
// code and packet id without inflating the rest. Plain value classes, no
// sockets; one reader per link.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netframe {

inline constexpr std::uint8_t StartByte = 0x02;
// Body lengths of this value or more are refused, both ways.
inline constexpr std::uint32_t MaxFrameLength = 1000000;
// An inflated body larger than this counts as a body that failed to inflate.
inline constexpr std::size_t MaxInflatedSize = 16u * 1024u * 1024u;

// The plain body: code of the command name as 4 upper-case hex digits ("0000"
// for a name not in the command table), the packet id, the XML text.
std::string PlainBody(const std::string& commandName, const std::string& packetId,
                      const std::string& xmlText);

// The whole frame of a message, or nothing when it cannot be sent: the body
// failed to compress, is empty, or its length would be MaxFrameLength or more.
std::optional<std::string> EncodeFrame(const std::string& commandName, const std::string& packetId,
                                       const std::string& xmlText);

// The XML text of a message deflated before its frames are made: the raw
// deflate data of the text (not final, ending on a byte boundary), its
// Adler-32 and its length. Frames of any command and packet id are made from
// it without compressing the text again.
struct TDeflatedXML {
    std::string Data;
    std::uint32_t Adler = 1;
    std::size_t Length = 0;
};

// The frame of a message whose XML text was deflated before: the body is the
// zlib stream of the same plain body, its head (code and packet id) in a
// stored block, the text's deflate data after it. Nothing in the cases
// EncodeFrame gives nothing.
std::optional<std::string> EncodeFrame(const std::string& commandName, const std::string& packetId,
                                       const TDeflatedXML& xml);

// Deflates the successive texts of one sender (a slave window's network
// body) in pieces, cut where the sender says. Each piece is deflated at
// level 8 with the piece before it as dictionary, so the whole packs as
// tightly as in one pass; a piece is deflated again only when its text or
// the text of the piece before it changed since the last text, and a text
// that did not change at all gives the same result object again.
class TDeflatedPieces {
public:
    // The deflated form of the text, cut at the given offsets (ascending,
    // within the text; others are ignored); null when zlib fails. Bit i of
    // unchanged set: the sender vouches that piece i is the text it gave
    // last time, so it is not compared again (a piece of another length is
    // taken as changed all the same).
    std::shared_ptr<const TDeflatedXML> Deflate(std::string_view text, const std::vector<std::size_t>& cuts,
                                                std::uint64_t unchanged = 0);
    // The number of pieces deflated so far.
    std::uint64_t DeflatedPieces = 0;

private:
    struct Piece {
        std::string Text;
        std::string Data;
        std::uint32_t Adler = 1;
    };
    std::vector<Piece> pieces_;
    std::shared_ptr<const TDeflatedXML> last_;
};

// A frame body turned back into its parts.
struct TDecodedBody {
    std::uint16_t Code = 0;
    std::string CommandName;  // "0" for a code not in the table
    std::string PacketId;
    std::string XMLText;
};

// Inflates and splits a received body. Nothing when the first 4 bytes of the
// plain body are not hex digits (the frame is dropped). A body that fails to
// inflate, or would inflate past MaxInflatedSize, gives the empty packet:
// CommandName "0", empty PacketId and XMLText.
std::optional<TDecodedBody> DecodeBody(const std::string& compressedBody,
                                       std::size_t maxInflated = MaxInflatedSize);

// The command code, command name and packet id at the head of a received
// body, inflating no more than the 8 plain bytes they take. Nothing when the
// body does not inflate to 8 bytes or its first 4 are not hex digits.
std::optional<TDecodedBody> PeekBodyHead(const std::string& compressedBody);

// Inflates one received body in steps of a bounded size, so that a body of
// megabytes takes many short turns instead of one long one. Its result is
// DecodeBody's for the same body and cap.
class TBodyInflater {
public:
    TBodyInflater();
    ~TBodyInflater();
    TBodyInflater(const TBodyInflater&) = delete;
    TBodyInflater& operator=(const TBodyInflater&) = delete;

    // Starts on the body; one being inflated is dropped.
    void Start(std::string compressedBody, std::size_t maxInflated = MaxInflatedSize);
    // Inflates up to about budget more bytes; true once the body is done.
    bool Step(std::size_t budget);
    // A body was started and its result not taken yet.
    bool Busy() const { return busy_; }
    // The compressed size of the body being inflated.
    std::size_t InputSize() const { return input_.size(); }
    // The decoded body once Step returned true; the inflater is free again.
    std::optional<TDecodedBody> Take();
    // Drops the body being inflated.
    void Reset();

private:
    void Finish(bool ok);
    struct Stream;
    std::unique_ptr<Stream> stream_;
    std::string input_;
    std::size_t maxInflated_ = MaxInflatedSize;
    std::size_t inflated_ = 0;
    std::string head_;
    std::string text_;
    bool busy_ = false;
    bool done_ = false;
    std::optional<TDecodedBody> result_;
};

// Reassembles frames from the bytes of one TCP stream.
class TNetworkFrameReader {
public:
    // Appends received bytes and returns the bodies of the frames completed
    // by them, in order (still compressed).
    std::vector<std::string> Feed(const char* data, std::size_t size);
    std::vector<std::string> Feed(const std::string& bytes) { return Feed(bytes.data(), bytes.size()); }
    // Forgets every buffered byte and any frame in progress.
    void Reset();

    // Bytes buffered and not yet used (the unfinished frame included).
    std::size_t BufferedBytes() const { return buffer_.size() - readPos_ + body_.size(); }
    // The wire size (body + 5) of every frame completed so far.
    std::uint64_t FrameBytes = 0;
    // Length fields refused so far.
    std::uint32_t RefusedLengths = 0;
    // When not 0: frames whose body is longer are skipped (read past, never
    // kept), and counted here.
    std::uint32_t BodyLimit = 0;
    std::uint64_t SkippedFrames = 0;

    bool StartFound = false;
    bool LengthKnown = false;
    std::uint32_t FrameLength = 0;

private:
    std::string buffer_;
    std::size_t readPos_ = 0;
    // Bytes of a skipped frame still to be read past.
    std::size_t skipRemaining_ = 0;
    std::string body_;
};

}  // namespace netframe
