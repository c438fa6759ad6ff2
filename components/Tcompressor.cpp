#include "components/Tcompressor.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

// One kept state of the library: made at its first use, reset for each
// further pass, ended with the compressor.
struct TCompressor::State {
    z_stream zs{};
    Kind kind = Kind::Deflate;
    bool ready = false;
    ~State()
    {
        if (!ready) return;
        if (kind == Kind::Inflate)
            inflateEnd(&zs);
        else
            deflateEnd(&zs);
    }
};

TCompressor::TCompressor() : version_(zlibVersion()) {}

TCompressor::~TCompressor() = default;

void* TCompressor::Allocate(void* opaque, unsigned items, unsigned size)
{
    ++static_cast<TCompressor*>(opaque)->allocations_;
    if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    return std::malloc(static_cast<std::size_t>(items) * size);
}

void TCompressor::Free(void*, void* address) { std::free(address); }

int TCompressor::Prepare(Kind kind, z_stream_s*& zs)
{
    std::unique_ptr<State>& state = states_[static_cast<std::size_t>(kind)];
    if (!state) {
        state = std::make_unique<State>();
        state->kind = kind;
    }
    zs = &state->zs;
    if (state->ready) return kind == Kind::Inflate ? inflateReset(zs) : deflateReset(zs);
    zs->zalloc = &TCompressor::Allocate;
    zs->zfree = &TCompressor::Free;
    zs->opaque = this;
    zs->next_in = Z_NULL;
    zs->avail_in = 0;
    int init = Z_OK;
    switch (kind) {
    case Kind::Deflate: init = deflateInit2(zs, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY); break;
    case Kind::Inflate: init = inflateInit(zs); break;
    case Kind::RawDeflate: init = deflateInit2(zs, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); break;
    }
    // A failed initialisation holds no state: it is tried again next time.
    state->ready = init == Z_OK;
    return init;
}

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

namespace {
// The stream's content, then replaced by the output of a pass that
// succeeded, left empty by one that failed.
template <typename Pass>
std::int32_t PassOverStream(TMemoryStream& stream, Pass pass)
{
    std::string output;
    const std::int32_t r =
        pass(std::string_view(reinterpret_cast<const char*>(stream.Memory()), stream.Size()), output);
    stream.Clear();
    if (r == Z_OK) {
        stream.Write(output.data(), output.size());
        stream.Seek(0);
    }
    return r;
}
}  // namespace

std::int32_t TCompressor::i32CompressStream(TMemoryStream& stream)
{
    return PassOverStream(stream, [this](std::string_view in, std::string& out) {
        return RunPass(in, out, true, NoLimit);
    });
}

std::int32_t TCompressor::i32DecompressStream(TMemoryStream& stream, std::size_t outputLimit)
{
    return PassOverStream(stream, [this, outputLimit](std::string_view in, std::string& out) {
        return RunPass(in, out, false, outputLimit);
    });
}

std::int32_t TCompressor::i32CompressStreamString(TStreamString& data)
{
    return i32CompressStream(data.GetDataStream());
}

std::int32_t TCompressor::i32DecompressStreamString(TStreamString& data, std::size_t outputLimit)
{
    return i32DecompressStream(data.GetDataStream(), outputLimit);
}

std::string TCompressor::strCompressString(std::string_view text)
{
    std::string output;
    if (RunPass(text, output, true, NoLimit) != Z_OK) output.clear();
    return output;
}

std::string TCompressor::strDecompressString(std::string_view data, std::size_t outputLimit)
{
    std::string output;
    if (RunPass(data, output, false, outputLimit) != Z_OK) output.clear();
    return output;
}

std::string TCompressor::strDeflatePiece(std::string_view text, std::string_view dictionary)
{
    std::string output;
    z_stream_s* zs = nullptr;
    if (Prepare(Kind::RawDeflate, zs) != Z_OK) return output;
    // Only the last window's worth of the dictionary can be referred to.
    if (dictionary.size() > 32768) dictionary.remove_prefix(dictionary.size() - 32768);
    if (!dictionary.empty() &&
        deflateSetDictionary(zs, reinterpret_cast<const Bytef*>(dictionary.data()),
                             static_cast<uInt>(dictionary.size())) != Z_OK)
        return output;
    output.resize(deflateBound(zs, static_cast<uLong>(text.size())) + 16);
    zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs->avail_in = static_cast<uInt>(text.size());
    zs->next_out = reinterpret_cast<Bytef*>(output.data());
    zs->avail_out = static_cast<uInt>(output.size());
    const int r = deflate(zs, Z_SYNC_FLUSH);
    // The bound holds the whole piece: anything left over is a failure.
    if (r != Z_OK || zs->avail_in != 0 || zs->avail_out == 0) return std::string();
    output.resize(output.size() - zs->avail_out);
    return output;
}

std::int32_t TCompressor::RunPass(std::string_view input, std::string& output, bool compress,
                                  std::size_t outputLimit)
{
    input_ = input;
    inputRead_ = 0;
    output_ = &output;
    z_stream_s* zs = nullptr;
    std::int32_t r = Prepare(compress ? Kind::Deflate : Kind::Inflate, zs);
    try {
        if (r == Z_OK) r = Loop(zs, compress, outputLimit);
    } catch (...) {
        input_ = {};
        output_ = nullptr;
        throw;
    }
    input_ = {};
    output_ = nullptr;
    r = Report(r);
    result_ = r;
    return r;
}

std::int32_t TCompressor::Loop(z_stream_s* zs, bool compress, std::size_t outputLimit)
{
    abort_ = false;
    limitExceeded_ = false;
    outputLimit_ = outputLimit;
    zs->next_in = Z_NULL;
    zs->avail_in = 0;
    zs->next_out = outputBuffer_.data();
    zs->avail_out = static_cast<uInt>(BufferSize);

    auto step = [&](int flush) { return compress ? deflate(zs, flush) : inflate(zs, flush); };

    int r = Z_OK;
    while (FillInput(zs) > 0) {
        r = step(Z_NO_FLUSH);
        FlushOutput(zs);
        if (r != Z_OK || abort_ || limitExceeded_)
            break;
        if (OnProgress)
            OnProgress(Progress(zs));
    }
    if (!limitExceeded_) {
        for (;;) {
            r = step(Z_FINISH);
            const std::size_t n = FlushOutput(zs);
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

std::size_t TCompressor::FillInput(z_stream_s* zs)
{
    // The input is handed over in buffer-sized steps, read where it lies.
    if (zs->avail_in == 0) {
        const std::size_t n = std::min(BufferSize, input_.size() - inputRead_);
        zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data() + inputRead_));
        zs->avail_in = static_cast<uInt>(n);
        inputRead_ += n;
    }
    return zs->avail_in;
}

std::size_t TCompressor::FlushOutput(z_stream_s* zs)
{
    const std::size_t n = BufferSize - zs->avail_out;
    if (n > 0) {
        if (n > outputLimit_ - output_->size()) {
            limitExceeded_ = true;
        } else {
            output_->append(reinterpret_cast<const char*>(outputBuffer_.data()), n);
        }
        zs->next_out = outputBuffer_.data();
        zs->avail_out = static_cast<uInt>(BufferSize);
    }
    return n;
}

float TCompressor::Progress(const z_stream_s* zs) const
{
    const std::size_t inputSize = input_.size();
    if (inputSize == 0)
        return 100.0f;
    const double total = static_cast<double>(zs->total_in);
    double percent;
    if (inputSize > 10000000)
        percent = total / static_cast<double>(inputSize) / 0.01;
    else
        percent = total * 100.0 / static_cast<double>(inputSize);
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
