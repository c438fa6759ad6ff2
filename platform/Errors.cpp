#include "platform/Errors.h"

namespace platform {

std::string FormatLibraryErrorText(const std::string& what, const std::string& where)
{
    return "Exception Error => " + what + " => [" + where + "]";
}

LibraryError::LibraryError(const std::string& what, const std::string& where)
    : std::runtime_error(FormatLibraryErrorText(what, where)), reason_(what)
{
}

LibraryError::LibraryError(const std::string& fullText) : std::runtime_error(fullText), reason_(fullText) {}

}  // namespace platform
