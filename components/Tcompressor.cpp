#include "components/Tcompressor.h"

#include <zlib.h>

namespace {

// Ends the library's state of a pass on every way out of it.
class ZStateGuard {
public:
    ZStateGuard(z_stream_s* zs, bool compress) : zs_(zs), compress_(compress) {}
    ~ZStateGuard()
    {
        if (compress_)
            deflateEnd(zs_);
        else
            inflateEnd(zs_);
    }
    ZStateGuard(const ZStateGuard&) = delete;
    ZStateGuard& operator=(const ZStateGuard&) = delete;

private:
    z_stream_s* zs_;
    bool compress_;
};

}  // namespace

TCompressor::TCompressor() : zstream_(std::make_unique<z_stream_s>()), version_(zlibVersion())
{
    *zstream_ = z_stream_s{};
    zstream_->zalloc = Z_NULL;
    zstream_->zfree = Z_NULL;
    zstream_->opaque = Z_NULL;
}

TCompressor::~TCompressor() = default;

std::string TCompressor::strGetResultMessage(std::int32_t code)
{
    switch (code) {
    case Z_OK:
    case Z_STREAM_END: return "Ok!";
    case Z_NEED_DICT: return "Preset dictionary is needed!";
    case Z_ERRNO: return "Num error!";
    case Z_STREAM_ERROR: return "Stream error!";
    case Z_DATA_ERROR: return "Data error!";
    case Z_MEM_ERROR: return "Memory error!";
    case Z_BUF_ERROR: return "Buffer error!";
    case Z_VERSION_ERROR: return "Version error!";
    case UserAbort: return "User abort!";
    default: return "Unkown...";
    }
}

std::int32_t TCompressor::i32CompressStream(TMemoryStream& stream)
{
    return RunPass(stream, true, NoLimit);
}

std::int32_t TCompressor::i32DecompressStream(TMemoryStream& stream, std::size_t outputLimit)
{
    return RunPass(stream, false, outputLimit);
}

std::int32_t TCompressor::i32CompressStreamString(TStreamString& data)
{
    return i32CompressStream(data.GetDataStream());
}

std::int32_t TCompressor::i32DecompressStreamString(TStreamString& data, std::size_t outputLimit)
{
    return i32DecompressStream(data.GetDataStream(), outputLimit);
}

std::string TCompressor::strCompressString(const std::string& text)
{
    TStreamString temp;
    temp.vAddString(text);
    i32CompressStreamString(temp);
    return temp.strGetAsText();
}

std::int32_t TCompressor::RunPass(TMemoryStream& stream, bool compress, std::size_t outputLimit)
{
    TMemoryStream in;
    TMemoryStream out;
    in.Write(stream.Memory(), stream.Size());
    in.Seek(0);
    stream.Clear();

    source_ = &in;
    destination_ = &out;
    std::int32_t r;
    try {
        r = Loop(compress, outputLimit);
    } catch (...) {
        source_ = destination_ = nullptr;
        throw;
    }
    source_ = destination_ = nullptr;
    r = Report(r);
    result_ = r;
    if (r == Z_OK) {
        stream.Write(out.Memory(), out.Size());
        stream.Seek(0);
    }
    return r;
}

std::int32_t TCompressor::Loop(bool compress, std::size_t outputLimit)
{
    z_stream_s* zs = zstream_.get();
    abort_ = false;
    limitExceeded_ = false;
    written_ = 0;
    outputLimit_ = outputLimit;
    zs->next_in = Z_NULL;
    zs->avail_in = 0;
    zs->next_out = outputBuffer_.data();
    zs->avail_out = static_cast<uInt>(BufferSize);
    zs->zalloc = Z_NULL;
    zs->zfree = Z_NULL;
    zs->opaque = Z_NULL;
    inputSize_ = source_->Size();

    const int init = compress
                         ? deflateInit2(zs, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY)
                         : inflateInit(zs);
    if (init != Z_OK)
        return init;  // nothing to end: a failed initialisation holds no state
    ZStateGuard guard(zs, compress);

    auto step = [&](int flush) { return compress ? deflate(zs, flush) : inflate(zs, flush); };

    int r = Z_OK;
    while (FillInput() > 0) {
        r = step(Z_NO_FLUSH);
        FlushOutput();
        if (r != Z_OK || abort_ || limitExceeded_)
            break;
        if (OnProgress)
            OnProgress(Progress());
    }
    if (!limitExceeded_) {
        for (;;) {
            r = step(Z_FINISH);
            const std::size_t n = FlushOutput();
            if (n == 0 || r != Z_OK || abort_ || limitExceeded_)
                break;
        }
    }
    if (OnProgress)
        OnProgress(100.0f);
    if (limitExceeded_)
        r = OutputLimitExceeded;
    if (abort_)
        r = UserAbort;
    return r;
}

std::size_t TCompressor::FillInput()
{
    z_stream_s* zs = zstream_.get();
    if (zs->avail_in == 0) {
        zs->next_in = inputBuffer_.data();
        zs->avail_in = static_cast<uInt>(source_->Read(inputBuffer_.data(), BufferSize));
    }
    return zs->avail_in;
}

std::size_t TCompressor::FlushOutput()
{
    z_stream_s* zs = zstream_.get();
    const std::size_t n = BufferSize - zs->avail_out;
    if (n > 0) {
        if (n > outputLimit_ - written_) {
            limitExceeded_ = true;
        } else {
            destination_->Write(outputBuffer_.data(), n);
            written_ += n;
        }
        zs->next_out = outputBuffer_.data();
        zs->avail_out = static_cast<uInt>(BufferSize);
    }
    return n;
}

float TCompressor::Progress() const
{
    if (inputSize_ == 0)
        return 100.0f;
    const double total = static_cast<double>(zstream_->total_in);
    double percent;
    if (inputSize_ > 10000000)
        percent = total / static_cast<double>(inputSize_) / 0.01;
    else
        percent = total * 100.0 / static_cast<double>(inputSize_);
    return static_cast<float>(percent > 100.0 ? 100.0 : percent);
}

std::int32_t TCompressor::Report(std::int32_t result)
{
    const std::string message = strGetResultMessage(result);
    if (result == Z_STREAM_END)
        result = Z_OK;
    if (OnResult)
        OnResult(message, result);
    return result;
}
