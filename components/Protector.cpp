#include "components/Protector.h"

#include "components/Tcompressor.h"
#include "core/DovraHex.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

constexpr std::uint32_t FirstHeaderValue = 705;
constexpr std::uint32_t SecondHeaderValue = 256;

// CRC-16 of the container: init 0x1234, poly 0x1021, both reflections, final XOR 0xEEEE.
std::uint16_t ContainerCRC(const std::uint8_t* data, std::size_t count)
{
    return DovraBase::CountCRC16(data, static_cast<std::uint32_t>(count), 0x1234, 0x1021, 1, 1, 0xEEEE);
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A failed check of a load, carrying its text.
struct LoadFailure {
    const char* text;
};

// Empties a text and lets go of its storage: clear() keeps the capacity, and
// a loader's text is a whole file (a large workspace is megabytes).
void Release(std::string& text) { std::string().swap(text); }

}  // namespace

TProtector::TProtector(platform::RandomSource* random)
    : random_(random ? random : &platform::DefaultRandomSource())
{
}

void TProtector::SetRandomSource(platform::RandomSource* random)
{
    random_ = random ? random : &platform::DefaultRandomSource();
}

void TProtector::Clear()
{
    header_.fill(0);
    Release(data_);
    validKeyFile_ = false;
}

std::string TProtector::strBuildFile(const std::string& text)
{
    Clear();
    if (Key.empty())
        throw platform::FileError("Empty key!", "TProtector::SaveToFile");

    std::string payload = UseFileID ? FileID + "\r\n" + text : text;
    if (CompressData) {
        TCompressor compressor;
        payload = compressor.strCompressString(payload);
        if (compressor.i32GetResult() != 0)
            throw platform::FileError(
                "Compression failed: " + TCompressor::strGetResultMessage(compressor.i32GetResult()),
                "TProtector::SaveToFile");
    }
    const std::size_t n = payload.size();
    if (n > (0xFFFFFFFFu - HeaderSize - 2) / 2)
        throw platform::FileError("Data too large!", "TProtector::SaveToFile");

    PutU32(&header_[0], FirstHeaderValue);
    PutU32(&header_[4], SecondHeaderValue);
    PutU32(&header_[8], static_cast<std::uint32_t>(n));
    PutU32(&header_[12], CompressData ? 1u : 0u);

    std::string image(HeaderSize + 2 * n + 2, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(image.data());
    std::copy(header_.begin(), header_.end(), out);
    const std::size_t keyLength = Key.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = static_cast<std::uint8_t>(random_->Next(256) & 0xFF);
        const auto p = static_cast<std::uint8_t>(payload[i]);
        const auto k = static_cast<std::uint8_t>(Key[i % keyLength]);
        out[HeaderSize + 2 * i] = r;
        out[HeaderSize + 2 * i + 1] = static_cast<std::uint8_t>(p ^ k ^ r);
    }
    const std::size_t crcAt = HeaderSize + 2 * n;
    const std::uint16_t crc = ContainerCRC(out, crcAt);
    out[crcAt] = static_cast<std::uint8_t>(crc >> 8);
    out[crcAt + 1] = static_cast<std::uint8_t>(crc & 0xFF);
    return image;
}

void TProtector::SaveToFile(const std::string& fileName, const std::string& text)
{
    const std::string image = strBuildFile(text);
    platform::WriteWholeFile(fileName, image, "TProtector::SaveToFile");
}

void TProtector::LoadFromFile(const std::string& fileName)
{
    Clear();
    readRefused_ = false;
    std::string image;
    try {
        image = platform::ReadWholeFile(fileName, "TProtector::LoadFromFile", MaxFileSize);
    } catch (const platform::FileError& e) {
        // Names the file and why it was refused (missing, not a regular
        // file, above the bound of its kind).
        lastError_ = e.Reason();
        readRefused_ = true;
        return;
    } catch (const std::exception&) {
        lastError_ = "Cannot read file!";
        readRefused_ = true;
        return;
    }
    OpenFileImage(image);
}

void TProtector::OpenFileImage(const std::string& image)
{
    Clear();
    lastError_.clear();
    readRefused_ = false;
    try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
        const std::size_t size = image.size();
        if (size <= HeaderSize + 2)
            throw LoadFailure{"Invalid file size!"};
        std::copy(bytes, bytes + HeaderSize, header_.begin());
        const std::uint64_t n = GetU32(&header_[8]);
        if (2 * n + HeaderSize + 2 != static_cast<std::uint64_t>(size))
            throw LoadFailure{"Invalid file size!"};
        const std::uint16_t stored =
            static_cast<std::uint16_t>((bytes[size - 2] << 8) | bytes[size - 1]);
        if (ContainerCRC(bytes, size - 2) != stored)
            throw LoadFailure{"Invalid CRC!"};
        if (Key.empty())
            throw LoadFailure{"Empty key!"};

        std::string payload(static_cast<std::size_t>(n), '\0');
        const std::size_t keyLength = Key.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t r = bytes[HeaderSize + 2 * i];
            const std::uint8_t s = bytes[HeaderSize + 2 * i + 1];
            const auto k = static_cast<std::uint8_t>(Key[i % keyLength]);
            payload[i] = static_cast<char>(s ^ r ^ k);
        }

        if (GetU32(&header_[12]) == 1) {
            // Inflated straight from the payload into the text kept: a
            // workspace inflates to megabytes, and each copy through a stream
            // costs the time to touch that much fresh memory again.
            TCompressor compressor;
            std::string inflated = compressor.strDecompressString(payload, MaxInflatedSize);
            if (inflated.empty())
                throw LoadFailure{"Invalid compression data!"};
            payload = std::move(inflated);
        }

        data_ = std::move(payload);
        if (UseFileID) {
            if (data_.starts_with(FileID)) {
                data_.erase(0, std::min(data_.size(), FileID.size() + 2));
                validKeyFile_ = true;
            } else {
                lastError_ = "Invalid file ID!";
            }
        } else {
            validKeyFile_ = true;
        }
    } catch (const LoadFailure& f) {
        Release(data_);
        validKeyFile_ = false;
        lastError_ = f.text;
    } catch (const std::exception&) {
        Release(data_);
        validKeyFile_ = false;
        lastError_ = "Invalid file!";
    }
}
