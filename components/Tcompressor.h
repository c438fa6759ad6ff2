#pragma once
// TCompressor: deflates and inflates byte data with zlib (zlib format,
// level 8, 15-bit window, memory level 8, default strategy).
//
// A pass takes the whole content of a memory stream, stream string or text
// and replaces it by its deflated or inflated form. It returns zlib's result
// code (end of stream reported as 0); a failed pass leaves the data empty.
// Inflation can be limited in the size of its output, so a small crafted body
// cannot expand into gigabytes.
//
// The library's state of each kind (deflate, inflate, raw pieces) is made at
// the compressor's first pass of that kind and reset for every later one: a
// compressor kept for many messages allocates it once. The output of a pass
// does not depend on the passes before it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/StreamString.h"

struct z_stream_s;

class TCompressor {
public:
    // Result codes beyond zlib's own.
    static constexpr std::int32_t UserAbort = -7;
    // The code of an inflation stopped by its output limit ("Memory error!").
    static constexpr std::int32_t OutputLimitExceeded = -4;
    static constexpr std::size_t NoLimit = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t BufferSize = 8191;

    TCompressor();
    ~TCompressor();
    TCompressor(const TCompressor&) = delete;
    TCompressor& operator=(const TCompressor&) = delete;

    std::int32_t i32CompressStream(TMemoryStream& stream);
    // Inflates; when the output would exceed outputLimit bytes the pass fails
    // with OutputLimitExceeded and the stream is left empty.
    std::int32_t i32DecompressStream(TMemoryStream& stream, std::size_t outputLimit = NoLimit);
    std::int32_t i32CompressStreamString(TStreamString& data);
    std::int32_t i32DecompressStreamString(TStreamString& data, std::size_t outputLimit = NoLimit);
    // The deflated form of the text; the empty text when the pass fails.
    std::string strCompressString(std::string_view text);
    // The inflated form of the data; the empty text when the pass fails or
    // would give more than outputLimit bytes (the code in i32GetResult).
    std::string strDecompressString(std::string_view data, std::size_t outputLimit = NoLimit);
    // The text as a piece of a raw deflate stream that more pieces follow:
    // not final, ended on a byte boundary (a sync flush), no header or
    // check value. Pieces put one after the other, closed by a final block,
    // inflate to their texts one after the other. With a dictionary the
    // piece may refer back into it, which is right only where the dictionary
    // is the text just before the piece in that stream. Empty when zlib
    // fails.
    std::string strDeflatePiece(std::string_view text, std::string_view dictionary = {});

    std::int32_t i32GetResult() const { return result_; }
    std::int32_t i32GetLevel() const { return level_; }
    // The version of the zlib library in use.
    const std::string& strGetVersion() const { return version_; }
    // The number of allocations zlib made for this compressor so far.
    std::uint32_t u32GetAllocations() const { return allocations_; }
    // The compressor's message for a result code ("Ok!", "Data error!", ...).
    static std::string strGetResultMessage(std::int32_t code);

    // Called during a pass with the percentage of the input consumed; the
    // last call of a pass passes 100.0.
    std::function<void(float)> OnProgress;
    // Called once after every pass with its message and code.
    std::function<void(const std::string&, std::int32_t)> OnResult;

private:
    enum class Kind { Deflate, Inflate, RawDeflate };
    // The state of that kind, made or reset; its init code when that fails.
    int Prepare(Kind kind, z_stream_s*& zs);
    std::int32_t RunPass(std::string_view input, std::string& output, bool compress, std::size_t outputLimit);
    std::int32_t Loop(z_stream_s* zs, bool compress, std::size_t outputLimit);
    std::size_t FillInput(z_stream_s* zs);
    std::size_t FlushOutput(z_stream_s* zs);
    float Progress(const z_stream_s* zs) const;
    std::int32_t Report(std::int32_t result);
    static void* Allocate(void* opaque, unsigned items, unsigned size);
    static void Free(void* opaque, void* address);

    struct State;
    std::array<std::unique_ptr<State>, 3> states_;
    std::string_view input_;
    std::size_t inputRead_ = 0;
    std::string* output_ = nullptr;
    std::string version_;
    std::size_t outputLimit_ = NoLimit;
    bool limitExceeded_ = false;
    std::int32_t level_ = 8;
    std::int32_t result_ = 0;
    std::uint32_t allocations_ = 0;
    std::array<unsigned char, BufferSize> outputBuffer_{};
    bool abort_ = false;
};
