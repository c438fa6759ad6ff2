#pragma once
// TCompressor: deflates and inflates byte data in place with zlib (zlib
// format, level 8, 15-bit window, memory level 8, default strategy).
//
// A pass takes the whole content of a memory stream, stream string or text
// and replaces it by its deflated or inflated form. It returns zlib's result
// code (end of stream reported as 0); a failed pass leaves the data empty.
// Inflation can be limited in the size of its output, so a small crafted body
// cannot expand into gigabytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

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
    std::string strCompressString(const std::string& text);

    std::int32_t i32GetResult() const { return result_; }
    std::int32_t i32GetLevel() const { return level_; }
    // The version of the zlib library in use.
    const std::string& strGetVersion() const { return version_; }
    // The compressor's message for a result code ("Ok!", "Data error!", ...).
    static std::string strGetResultMessage(std::int32_t code);

    // Called during a pass with the percentage of the input consumed; the
    // last call of a pass passes 100.0.
    std::function<void(float)> OnProgress;
    // Called once after every pass with its message and code.
    std::function<void(const std::string&, std::int32_t)> OnResult;

private:
    std::int32_t RunPass(TMemoryStream& stream, bool compress, std::size_t outputLimit);
    std::int32_t Loop(bool compress, std::size_t outputLimit);
    std::size_t FillInput();
    std::size_t FlushOutput();
    float Progress() const;
    std::int32_t Report(std::int32_t result);

    std::unique_ptr<z_stream_s> zstream_;
    TMemoryStream* source_ = nullptr;
    TMemoryStream* destination_ = nullptr;
    std::string version_;
    std::size_t inputSize_ = 0;
    std::size_t written_ = 0;
    std::size_t outputLimit_ = NoLimit;
    bool limitExceeded_ = false;
    std::int32_t level_ = 8;
    std::int32_t result_ = 0;
    std::array<unsigned char, BufferSize> inputBuffer_{};
    std::array<unsigned char, BufferSize> outputBuffer_{};
    bool abort_ = false;
};
