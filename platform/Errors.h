#pragma once
// Exception classes of the station's library layer.
//
// Every error text of the library has the form
//   "Exception Error => " <what> " => [" <class and method> "]"
// and the exception carries that whole text as what().
#include <stdexcept>
#include <string>

namespace platform {

// Builds the library's error text from what failed and where.
std::string FormatLibraryErrorText(const std::string& what, const std::string& where);

// Base of the library's exceptions: a failure with the library's error text.
class LibraryError : public std::runtime_error {
public:
    LibraryError(const std::string& what, const std::string& where);
    // An error whose text is already complete (no decoration is added).
    explicit LibraryError(const std::string& fullText);
    // What failed, without the decoration of the library's error text.
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// A text could not be converted (hex, number, time).
class ConversionError : public LibraryError {
public:
    using LibraryError::LibraryError;
};

// A file could not be read or written.
class FileError : public LibraryError {
public:
    using LibraryError::LibraryError;
};

}  // namespace platform
