#pragma once
// TMemoryStream: a growable block of bytes with a read/write position.
// TStreamString: the system's byte buffer built on one, with 1-based text
// operations (append, read, cut) and whole-file load and save.
//
// Reads, cuts and deletes that reach past the end are cut to the bytes that
// exist; position 0 is no position and does nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TMemoryStream {
public:
    std::size_t Size() const { return bytes_.size(); }
    std::size_t Position() const { return position_; }
    // Sets the position; it may lie beyond the end (reads then give nothing,
    // a write fills the gap with zeros).
    void Seek(std::size_t position) { position_ = position; }
    // Reads up to count bytes from the position, advancing it; returns the
    // number of bytes read.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes count bytes at the position, advancing it and growing the stream;
    // the bytes may come from the stream's own memory.
    void Write(const void* buffer, std::size_t count);
    // Empties the stream, releases its memory and sets the position to 0.
    void Clear();
    // Changes the size (new bytes are zero); the position is kept within it.
    void SetSize(std::size_t size);
    // The first byte of the content; valid until the content changes.
    std::uint8_t* Memory() { return bytes_.data(); }
    const std::uint8_t* Memory() const { return bytes_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    // The content becomes the file's bytes (position 0); raises
    // platform::FileError and keeps the content when the file cannot be read.
    void LoadFromFile(const std::string& fileName);
    // Writes the content to the file through a temporary file that is renamed
    // over it; raises platform::FileError and leaves an old file intact.
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

class TStreamString {
public:
    TStreamString() = default;
    TStreamString(const TStreamString&) = delete;
    TStreamString& operator=(const TStreamString&) = delete;

    std::uint32_t u32GetSize() const;
    void Clear();
    void vAddData(const void* buffer, std::uint32_t count);
    void vAddString(const std::string& text);
    // Appends the other's whole content; appending a buffer to itself doubles it.
    void vAddStreamString(const TStreamString& other);
    std::string strGetAsText();
    // count bytes from the 1-based position, fewer at the end; empty for 0.
    std::string strGetString(std::uint32_t position, std::uint32_t count);
    // Removes count bytes from the 1-based position (fewer at the end).
    void vDeleteString(std::uint32_t position, std::uint32_t count);
    std::string strCutString(std::uint32_t position, std::uint32_t count);
    // The byte at the 0-based index; 0 for an index at or beyond the end.
    std::uint8_t u8GetByte(std::uint32_t index);
    std::uint8_t* pGetData() { return data_.Memory(); }
    void vSeek(std::uint32_t position) { data_.Seek(position); }
    std::uint32_t vReadData(void* buffer, std::uint32_t count);
    void LoadFromFile(const std::string& fileName) { data_.LoadFromFile(fileName); }
    void SaveToFile(const std::string& fileName) const { data_.SaveToFile(fileName); }

    // The data stream, for users that work on it directly (the compressor).
    TMemoryStream& GetDataStream() { return data_; }
    const TMemoryStream& GetDataStream() const { return data_; }

private:
    TMemoryStream data_;
};
