#pragma once
// Small helpers shared by the fuzzing harnesses: reading the input as a
// sequence of fields, and a failure that libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// Reads the fuzzer's bytes front to back; a read past the end gives zeros
// and empty texts, so a harness never has to check the remaining length.
class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t Byte()
    {
        return pos_ < size_ ? data_[pos_++] : 0;
    }
    // A text of up to maxLength bytes, its length taken from the next byte.
    std::string Text(std::size_t maxLength = 255)
    {
        std::size_t n = Byte();
        if (n > maxLength) n = maxLength;
        if (n > size_ - pos_) n = size_ - pos_;
        std::string text(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return text;
    }
    // Everything not read yet.
    std::string Rest()
    {
        std::string text(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
        pos_ = size_;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A broken invariant: prints it and aborts, which libFuzzer records as a
// crash with the input that caused it.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool condition, const char* what, const std::string& detail = {})
{
    if (!condition) Fail(what, detail);
}

}  // namespace fuzz
