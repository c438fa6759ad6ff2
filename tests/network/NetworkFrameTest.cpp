// The pro network's frame: the exact bytes of a known message, and the
// reassembly of frames from TCP reads cut anywhere, with hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "comm/NetworkFrame.h"
#include "components/Tcompressor.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

std::string Frame(const std::string& command, const std::string& id, const std::string& xml = "")
{
    return netframe::EncodeFrame(command, id, xml).value();
}

// A frame around any body, with any length field.
std::string RawFrame(std::uint32_t length, const std::string& body)
{
    return Bytes({0x02, static_cast<int>(length >> 24), static_cast<int>((length >> 16) & 0xFF),
                  static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF)}) +
           body;
}

std::string Compressed(const std::string& plain)
{
    TCompressor compressor;
    return compressor.strCompressString(plain);
}

TEST(NetworkFrame, ServerPingHasTheKnownBodyAndFrame)
{
    EXPECT_EQ(netframe::PlainBody("ServerPing", "1A2B", ""), "000D1A2B");
    EXPECT_EQ(Hex(Frame("ServerPing", "1A2B")), "020000001078DA33303070317434720200077901BB");
}

TEST(NetworkFrame, RefusesToEncodeABodyOfTheMaximumLengthOrMore)
{
    // Incompressible text: its deflated body stays above the limit.
    std::string noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 1500000; ++i) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>('!' + (x >> 16) % 90);
    }
    EXPECT_FALSE(netframe::EncodeFrame("ServerSlaveUpdate", "0001", noise).has_value());
    EXPECT_TRUE(netframe::EncodeFrame("ServerSlaveUpdate", "0001", noise.substr(0, 100000)).has_value());
}

struct ReaderCase {
    std::string name;
    std::function<std::vector<std::string>()> chunks;  // the reads, in order
    std::vector<std::string> expected;                 // "command/id/xml" of each packet
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::string Describe(const netframe::TDecodedBody& d) { return d.CommandName + "/" + d.PacketId + "/" + d.XMLText; }

std::vector<std::string> Split(const std::string& bytes, std::size_t size)
{
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < bytes.size(); i += size) parts.push_back(bytes.substr(i, size));
    return parts;
}

class NetworkFrameReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(NetworkFrameReader, DeliversExactlyTheWholeFrames)
{
    netframe::TNetworkFrameReader reader;
    std::vector<std::string> packets;
    for (const std::string& chunk : GetParam().chunks()) {
        for (const std::string& body : reader.Feed(chunk)) {
            if (auto decoded = netframe::DecodeBody(body)) packets.push_back(Describe(*decoded));
        }
    }
    EXPECT_EQ(packets, GetParam().expected);
}

const std::string ping = Frame("ServerPing", "1A2B");
const std::string update = Frame("ServerSlaveUpdate", "00FF", "<SLAVE ID=\"AB12\"/>");

INSTANTIATE_TEST_SUITE_P(
    Reads, NetworkFrameReader,
    ::testing::Values(
        ReaderCase{"WholeFrame", [] { return std::vector<std::string>{ping}; }, {"ServerPing/1A2B/"}},
        ReaderCase{"ByteByByte", [] { return Split(ping + update, 1); },
                   {"ServerPing/1A2B/", "ServerSlaveUpdate/00FF/<SLAVE ID=\"AB12\"/>"}},
        ReaderCase{"SplitInsideTheLengthField",
                   [] { return std::vector<std::string>{ping.substr(0, 3), ping.substr(3)}; },
                   {"ServerPing/1A2B/"}},
        ReaderCase{"TwoFramesInOneRead", [] { return std::vector<std::string>{update + ping}; },
                   {"ServerSlaveUpdate/00FF/<SLAVE ID=\"AB12\"/>", "ServerPing/1A2B/"}},
        ReaderCase{"GarbageBeforeAFrame",
                   [] { return std::vector<std::string>{Bytes({0x00, 0x41, 0xFF, 0x13}) + ping}; },
                   {"ServerPing/1A2B/"}},
        ReaderCase{"ZeroLengthThenAValidFrame", [] { return std::vector<std::string>{RawFrame(0, "") + ping}; },
                   {"ServerPing/1A2B/"}},
        ReaderCase{"LengthOfOneMillionRefused",
                   [] { return std::vector<std::string>{RawFrame(1000000, "") + ping}; }, {"ServerPing/1A2B/"}},
        ReaderCase{"HugeLengthRefusedRightBeforeAFrame",
                   [] { return std::vector<std::string>{RawFrame(0xFFFFFFFF, "") + update}; },
                   {"ServerSlaveUpdate/00FF/<SLAVE ID=\"AB12\"/>"}},
        ReaderCase{"NonHexCommandDropped",
                   [] {
                       const std::string body = Compressed("ZZZZ0001<X/>");
                       return std::vector<std::string>{RawFrame(static_cast<std::uint32_t>(body.size()), body) +
                                                       ping};
                   },
                   {"ServerPing/1A2B/"}},
        ReaderCase{"UnknownCodeGivesCommandZero",
                   [] {
                       const std::string body = Compressed("7FFF0002");
                       return std::vector<std::string>{RawFrame(static_cast<std::uint32_t>(body.size()), body)};
                   },
                   {"0/0002/"}},
        ReaderCase{"BrokenBodyGivesTheEmptyPacket",
                   [] { return std::vector<std::string>{RawFrame(5, "hello") + ping}; },
                   {"0//", "ServerPing/1A2B/"}},
        ReaderCase{"BombGivesTheEmptyPacket",
                   [] {
                       // 17 MiB of one letter deflates to some 17 kB.
                       const std::string body = Compressed("000D0003" + std::string(17u << 20, 'A'));
                       return std::vector<std::string>{RawFrame(static_cast<std::uint32_t>(body.size()), body) +
                                                       ping};
                   },
                   {"0//", "ServerPing/1A2B/"}}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// Every place two cuts can fall in a stream of three frames: what the
// reader keeps of a cut frame joins the next read, whatever the next read
// holds (the rest of a length field, whole frames, a new cut).
TEST(NetworkFrameReaderState, DeliversTheSameFramesWhereverTheStreamIsCut)
{
    const std::string stream = update + ping + update;
    const std::string updated = "ServerSlaveUpdate/00FF/<SLAVE ID=\"AB12\"/>";
    const std::vector<std::string> expected{updated, "ServerPing/1A2B/", updated};
    for (std::size_t first = 0; first <= stream.size(); ++first) {
        for (std::size_t second = first; second <= stream.size(); ++second) {
            netframe::TNetworkFrameReader reader;
            std::vector<std::string> packets;
            for (const std::string& read :
                 {stream.substr(0, first), stream.substr(first, second - first), stream.substr(second)}) {
                for (const std::string& body : reader.Feed(read)) {
                    if (auto decoded = netframe::DecodeBody(body)) packets.push_back(Describe(*decoded));
                }
            }
            ASSERT_EQ(packets, expected) << "cuts at " << first << " and " << second;
            EXPECT_EQ(reader.BufferedBytes(), 0u) << "cuts at " << first << " and " << second;
        }
    }
}

TEST(NetworkFrameReaderState, WaitsForTheRestOfAnAcceptedLength)
{
    netframe::TNetworkFrameReader reader;
    EXPECT_TRUE(reader.Feed(RawFrame(999999, "abc")).empty());
    EXPECT_TRUE(reader.LengthKnown);
    EXPECT_EQ(reader.FrameLength, 999999u);
    EXPECT_EQ(reader.BufferedBytes(), 3u);
    EXPECT_EQ(reader.RefusedLengths, 0u);
}

TEST(NetworkFrameReaderState, CountsTheWireSizeOfCompletedFrames)
{
    netframe::TNetworkFrameReader reader;
    ASSERT_EQ(reader.Feed(ping + ping.substr(0, 7)).size(), 1u);
    EXPECT_EQ(reader.FrameBytes, ping.size());
    EXPECT_EQ(reader.BufferedBytes(), 2u);
}

TEST(NetworkFrameReaderState, SkipsFramesAboveItsBodyLimitWholeAndUnkept)
{
    netframe::TNetworkFrameReader reader;
    reader.BodyLimit = 4096;
    // The skipped body holds a whole frame of its own: it is not read.
    const std::string inner = ping + std::string(5000, 'x');
    const std::string stream = RawFrame(static_cast<std::uint32_t>(inner.size()), inner) + ping;
    std::vector<std::string> bodies;
    // Fed a byte at a time: the skip holds across reads and keeps nothing.
    for (char c : stream) {
        for (std::string& body : reader.Feed(std::string(1, c))) bodies.push_back(std::move(body));
        EXPECT_LE(reader.BufferedBytes(), 4096u + 5u);
    }
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(netframe::DecodeBody(bodies[0])->CommandName, "ServerPing");
    EXPECT_EQ(reader.SkippedFrames, 1u);
    EXPECT_EQ(reader.RefusedLengths, 0u);
}

TEST(NetworkFrameHead, IsReadWithoutInflatingTheRest)
{
    const std::string bomb = Compressed("002E7A7A" + std::string(17u << 20, '<'));
    // This thread's CPU time, which other processes' load does not stretch.
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto start = threadCpu();
    for (int i = 0; i < 1000; ++i) {
        const auto head = netframe::PeekBodyHead(bomb);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->CommandName, "SlaveRemoteSet");
        EXPECT_EQ(head->PacketId, "7A7A");
    }
    // Inflating the 17 MiB body on each peek would take 17 GiB of inflating,
    // many seconds of CPU on any machine; the head alone is microseconds a peek.
    EXPECT_LT(threadCpu() - start, std::chrono::seconds(5));
    // Broken heads: not zlib, too short, not hex.
    EXPECT_FALSE(netframe::PeekBodyHead("not zlib at all"));
    EXPECT_FALSE(netframe::PeekBodyHead(Compressed("00")));
    EXPECT_FALSE(netframe::PeekBodyHead(Compressed("XYZW0001")));
    // Within a cap, a body that inflates past it gives the empty packet.
    EXPECT_EQ(netframe::DecodeBody(bomb, 4096)->CommandName, "0");
}

// A body inflated in steps gives what DecodeBody gives for it, for good
// bodies and hostile ones alike, and a large one takes many bounded steps.
struct InflateCase {
    std::string name;
    std::string body;
    std::size_t cap;
    friend void PrintTo(const InflateCase& c, std::ostream* os) { *os << c.name; }
};

class BodyInflater : public ::testing::TestWithParam<InflateCase> {};

TEST_P(BodyInflater, GivesWhatDecodeBodyGivesInBoundedSteps)
{
    const InflateCase& c = GetParam();
    const auto whole = netframe::DecodeBody(c.body, c.cap);
    netframe::TBodyInflater inflater;
    // Twice on one inflater: it is reset for each body.
    for (int round = 0; round < 2; ++round) {
        inflater.Start(c.body, c.cap);
        EXPECT_TRUE(inflater.Busy());
        std::size_t steps = 1;
        while (!inflater.Step(65536)) ++steps;
        const auto stepped = inflater.Take();
        EXPECT_FALSE(inflater.Busy());
        ASSERT_EQ(stepped.has_value(), whole.has_value());
        if (whole) {
            EXPECT_EQ(stepped->Code, whole->Code);
            EXPECT_EQ(stepped->CommandName, whole->CommandName);
            EXPECT_EQ(stepped->PacketId, whole->PacketId);
            EXPECT_EQ(stepped->XMLText, whole->XMLText);
            // A step inflates about its budget: 64 KiB and a piece more.
            if (whole->XMLText.size() > (1u << 20)) {
                EXPECT_GE(steps, whole->XMLText.size() / (65536 + 16384));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyInflater,
    ::testing::Values(
        InflateCase{"Ping", Compressed("0005P001"), netframe::MaxInflatedSize},
        InflateCase{"SixteenMegabytes", Compressed("0005P002" + std::string(netframe::MaxInflatedSize - 8, 'X')),
                    netframe::MaxInflatedSize},
        InflateCase{"OneByteOverTheCap", Compressed("0005P003" + std::string(netframe::MaxInflatedSize - 7, 'X')),
                    netframe::MaxInflatedSize},
        InflateCase{"OverASmallCap", Compressed("0005P004" + std::string(5000, 'X')), 4096},
        InflateCase{"NotZlib", "not zlib at all", netframe::MaxInflatedSize},
        InflateCase{"CutShort", Compressed("0005P005" + std::string(100000, 'Y')).substr(0, 40),
                    netframe::MaxInflatedSize},
        InflateCase{"ShortHead", Compressed("000"), netframe::MaxInflatedSize},
        InflateCase{"HeadWithoutId", Compressed("0005P"), netframe::MaxInflatedSize},
        InflateCase{"NotHex", Compressed("XYZW0001<A/>"), netframe::MaxInflatedSize}),
    [](const ::testing::TestParamInfo<InflateCase>& info) { return info.param.name; });

// A text deflated ahead, in pieces cut anywhere, frames to a body that
// inflates to the very plain body the whole text gives, for any command and
// packet id; the frame reader takes it like any other.
struct PiecesCase {
    std::string name;
    std::vector<std::size_t> cuts;
    friend void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }
};

std::string UnitText(int values)
{
    std::string text = "<SLAVE>\r\n<NAME>Pump</NAME>\r\n";
    for (int unit = 0; unit < 4; ++unit) {
        text += "<EXTENSION_" + std::to_string(unit) + ">\r\n";
        for (int port = 0; port < 20; ++port)
            text += "<DI" + std::to_string(port) + ">\r\n<VALUE>" + std::to_string((values + port) % 7) +
                    "</VALUE>\r\n</DI" + std::to_string(port) + ">\r\n";
        text += "</EXTENSION_" + std::to_string(unit) + ">\r\n";
    }
    return text + "</SLAVE>\r\n";
}

class DeflatedPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(DeflatedPieces, FrameToThePlainBodyOfTheWholeText)
{
    for (int values : {0, 3}) {
        const std::string text = UnitText(values);
        netframe::TDeflatedPieces pieces;
        const auto xml = pieces.Deflate(text, GetParam().cuts);
        ASSERT_TRUE(xml);
        EXPECT_EQ(xml->Length, text.size());
        for (const char* id : {"1A2B", "FFFF"}) {
            const std::string frame = netframe::EncodeFrame("ServerSlaveUpdate", id, *xml).value();
            netframe::TNetworkFrameReader reader;
            const auto bodies = reader.Feed(frame);
            ASSERT_EQ(bodies.size(), 1u);
            TCompressor compressor;
            EXPECT_EQ(compressor.strDecompressString(bodies[0]), netframe::PlainBody("ServerSlaveUpdate", id, text));
            EXPECT_EQ(compressor.i32GetResult(), 0);
            // The whole packs about as tightly as in one pass.
            EXPECT_LT(frame.size(), Frame("ServerSlaveUpdate", id, text).size() * 3 / 2 + 64);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, DeflatedPieces,
    ::testing::Values(PiecesCase{"Whole", {}}, PiecesCase{"Units", {29, 900, 1800, 2700}},
                      PiecesCase{"EveryByteAtTheStart", {1, 2, 3, 4, 5}},
                      PiecesCase{"OutOfOrderAndOutside", {0, 500, 400, 500, 100000}}),
    [](const ::testing::TestParamInfo<PiecesCase>& info) { return info.param.name; });

// Only the pieces whose text changed, and the ones right after them, are
// deflated again; an unchanged text gives the same result object.
TEST(DeflatedPiecesCache, DeflatesAgainOnlyWhatAChangeReaches)
{
    std::string text = UnitText(0);
    std::vector<std::size_t> cuts;
    for (std::size_t at = text.find("<EXTENSION_"); at != std::string::npos; at = text.find("<EXTENSION_", at + 1))
        cuts.push_back(at);
    ASSERT_EQ(cuts.size(), 4u);
    netframe::TDeflatedPieces pieces;
    const auto first = pieces.Deflate(text, cuts);
    EXPECT_EQ(pieces.DeflatedPieces, 5u);
    EXPECT_EQ(pieces.Deflate(text, cuts), first);
    EXPECT_EQ(pieces.DeflatedPieces, 5u);

    struct Change {
        std::size_t piece;     // the piece whose text changes
        std::uint64_t deflated;  // pieces deflated for it
    };
    for (const Change& change : {Change{2, 2}, Change{4, 1}, Change{0, 2}}) {
        const std::size_t at = text.find("<VALUE>", change.piece == 0 ? 0 : cuts[change.piece - 1]);
        if (change.piece == 0) {
            text.insert(text.find("Pump") + 4, "s");
            for (std::size_t& cut : cuts) ++cut;
        } else {
            text[at + 7] = text[at + 7] == '6' ? '5' : '6';
        }
        const std::uint64_t before = pieces.DeflatedPieces;
        const auto xml = pieces.Deflate(text, cuts);
        ASSERT_TRUE(xml);
        EXPECT_EQ(pieces.DeflatedPieces - before, change.deflated) << change.piece;
        TCompressor compressor;
        const std::string frame = netframe::EncodeFrame("ServerSlaveUpdate", "0001", *xml).value();
        EXPECT_EQ(compressor.strDecompressString(frame.substr(5)),
                  netframe::PlainBody("ServerSlaveUpdate", "0001", text))
            << change.piece;
    }
    // Cut elsewhere: every piece is new.
    const std::uint64_t before = pieces.DeflatedPieces;
    ASSERT_TRUE(pieces.Deflate(text, {cuts[0]}));
    EXPECT_EQ(pieces.DeflatedPieces - before, 2u);
}

// Pieces the sender vouches for are taken as they were without a look at
// their text; a vouched piece whose length changed is deflated all the same,
// and what the frame carries is always the text given.
TEST(DeflatedPiecesCache, VouchedPiecesAreNotComparedButAChangedLengthStillCounts)
{
    std::string text = UnitText(0);
    std::vector<std::size_t> cuts;
    for (std::size_t at = text.find("<EXTENSION_"); at != std::string::npos; at = text.find("<EXTENSION_", at + 1))
        cuts.push_back(at);
    netframe::TDeflatedPieces pieces;
    const auto first = pieces.Deflate(text, cuts);
    ASSERT_TRUE(first);
    const std::uint64_t allButHead = 0b11110;
    EXPECT_EQ(pieces.Deflate(text, cuts, allButHead), first);
    EXPECT_EQ(pieces.DeflatedPieces, 5u);

    // A value of unit 1 (piece 2) changed in place, vouched unchanged all
    // the same: the sender's word is taken, nothing is deflated.
    std::string sameLength = text;
    const std::size_t value = sameLength.find("<VALUE>", cuts[1]) + 7;
    sameLength[value] = sameLength[value] == '6' ? '5' : '6';
    EXPECT_EQ(pieces.Deflate(sameLength, cuts, allButHead), first);
    EXPECT_EQ(pieces.DeflatedPieces, 5u);

    // One character more in unit 1: deflated again with the piece after it.
    std::string longer = text;
    longer.insert(longer.find("<VALUE>", cuts[1]) + 7, "1");
    std::vector<std::size_t> longerCuts = cuts;
    for (std::size_t i = 2; i < longerCuts.size(); ++i) ++longerCuts[i];
    const auto xml = pieces.Deflate(longer, longerCuts, allButHead);
    ASSERT_TRUE(xml);
    EXPECT_EQ(pieces.DeflatedPieces, 7u);
    TCompressor compressor;
    const std::string frame = netframe::EncodeFrame("ServerSlaveUpdate", "0002", *xml).value();
    EXPECT_EQ(compressor.strDecompressString(frame.substr(5)),
              netframe::PlainBody("ServerSlaveUpdate", "0002", longer));
}

}  // namespace
