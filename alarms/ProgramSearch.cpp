#include "alarms/ProgramSearch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace alarms {

namespace {

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string FindProgramFile(const std::string& name, const std::string& searchPath)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return IsRegularFile(name) ? name : std::string();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = searchPath.find(':', start);
        const std::string folder = searchPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) return {};
        start = end + 1;
    }
}

std::string FindProgramFile(const std::string& name)
{
    const char* path = std::getenv("PATH");
    return FindProgramFile(name, path ? path : "/usr/bin:/bin");
}

}  // namespace alarms
