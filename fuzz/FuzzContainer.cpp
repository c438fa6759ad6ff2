// The sealed data-file container. Three ways in, chosen by the first byte:
// a raw file image; a file image whose CRC the harness makes valid, so the
// sizes, the identifier line and the compressed payload are reached; and a
// payload saved and loaded again, which must come back unchanged.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "components/Protector.h"
#include "core/DovraHex.h"
#include "fuzz/FuzzSupport.h"

namespace {

const std::string& ScratchFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_container_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0) ::close(fd);
        return std::string(name);
    }();
    return path;
}

void WriteImage(const std::string& image)
{
    std::FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    if (!file) fuzz::Fail("scratch file");
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);
}

void Configure(TProtector& container, std::uint8_t flags)
{
    container.Key = "fuzzing key of the container";
    container.FileID = "FUZZ FILE ID";
    container.UseFileID = flags & 1;
    container.CompressData = flags & 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::TInput input(data, size);
    const std::uint8_t mode = input.Byte() % 3;
    const std::uint8_t flags = input.Byte();
    std::string rest = input.Rest();

    TProtector container;
    Configure(container, flags);
    if (mode == 2 && !rest.empty()) {
        // An empty payload is never saved: the station's files always hold
        // text, and a load refuses a container without payload bytes.
        container.SaveToFile(ScratchFile(), rest);
        TProtector reader;
        Configure(reader, flags);
        reader.LoadFromFile(ScratchFile());
        fuzz::Check(reader.ValidKeyFile(), "a saved file loads", reader.LastError());
        fuzz::Check(reader.Data() == rest, "a saved payload loads unchanged");
        return 0;
    }
    if (mode == 1 && rest.size() >= 2) {
        const std::size_t crcAt = rest.size() - 2;
        const std::uint16_t crc = DovraBase::CountCRC16(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                                        static_cast<std::uint32_t>(crcAt), 0x1234, 0x1021, 1, 1,
                                                        0xEEEE);
        rest[crcAt] = static_cast<char>(crc >> 8);
        rest[crcAt + 1] = static_cast<char>(crc & 0xFF);
    }
    WriteImage(rest);
    container.LoadFromFile(ScratchFile());
    fuzz::Check(container.ValidKeyFile() == container.LastError().empty(), "a load reports success or a reason");
    fuzz::Check(container.Data().size() <= TProtector::MaxInflatedSize, "payload within the inflate cap");
    return 0;
}
