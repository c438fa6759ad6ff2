#pragma once
// TProtector: the keyed, scrambled, CRC-checked data-file container that
// seals the settings, workspace, slave and help files.
//
// File layout (integers little-endian): a 48-byte header {705, 256, payload
// length N, compressed flag, 32 reserved zero bytes}, then N pairs {random
// byte R, scrambled byte S = P xor K xor R}, then the CRC-16 of everything
// before it, high byte first. The payload is the text, optionally preceded
// by the file identifier line and optionally deflated.
//
// A load never raises: it reports only through ValidKeyFile() (and the
// failure text in LastError()). A save raises platform::FileError when it
// cannot be done; the old file is then left as it was.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/Random.h"

class TProtector {
public:
    static constexpr std::size_t HeaderSize = 48;
    // Largest payload a load inflates to; a larger one is refused as
    // damaged, so a crafted file cannot exhaust memory.
    static constexpr std::size_t MaxInflatedSize = 64u * 1024 * 1024;

    // random: the source of the scrambling bytes (the runtime generator when
    // null); it must outlive the container.
    explicit TProtector(platform::RandomSource* random = nullptr);

    // The scrambling key; must not be empty.
    std::string Key;
    // The file identifier line, put in front of the text when UseFileID is set.
    std::string FileID;
    bool UseFileID = false;
    bool CompressData = false;
    // Largest file a load reads; a larger one (and anything but a regular
    // file) is refused unread, with the reason in LastError().
    std::size_t MaxFileSize = platform::FileBound::Workspace;

    // The payload of the last successful load. After a failed check of the
    // file, its sizes, CRC or compression it is empty; when only the file
    // identifier does not match, it keeps the whole payload, identifier
    // line included.
    const std::string& Data() const { return data_; }
    // True when the last load passed every check.
    bool ValidKeyFile() const { return validKeyFile_; }
    // Why the last load failed ("Invalid file size!", "Invalid CRC!",
    // "Invalid compression data!", ...); empty after a successful one.
    const std::string& LastError() const { return lastError_; }
    // True when the last load could not read the file at all (missing, not a
    // regular file, above MaxFileSize): LastError() then names the file and
    // the reason.
    bool ReadRefused() const { return readRefused_; }
    // The header of the file last read or written.
    const std::array<std::uint8_t, HeaderSize>& HeaderRecord() const { return header_; }

    // Writes text as a data file (through a temporary file renamed over the
    // target). Raises platform::FileError for an empty key, a failed
    // compression or a file that cannot be written.
    void SaveToFile(const std::string& fileName, const std::string& text);
    // Reads a data file into Data() and sets ValidKeyFile(); raises nothing.
    void LoadFromFile(const std::string& fileName);
    // Zeroes the header, empties Data() (and lets go of its storage) and
    // clears ValidKeyFile().
    void Clear();

    void SetRandomSource(platform::RandomSource* random);

private:
    // The whole file image of a save.
    std::string strBuildFile(const std::string& text);
    // Opens a file image read by LoadFromFile.
    void OpenFileImage(const std::string& image);

    platform::RandomSource* random_;
    std::array<std::uint8_t, HeaderSize> header_{};
    std::string data_;
    std::string lastError_;
    bool validKeyFile_ = false;
    bool readRefused_ = false;
};
