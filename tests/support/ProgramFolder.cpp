#include "support/ProgramFolder.h"

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "core/Definitions.h"
#include "platform/Application.h"

namespace testsupport {

namespace {
const char* const kInheritedFolder = "STATION_TEST_PROGRAM_FOLDER";
}

ProcessProgramFolder::ProcessProgramFolder()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const char* inherited = std::getenv(kInheritedFolder);
    if (inherited && *inherited && fs::is_directory(inherited, ec)) {
        path_ = inherited;
    } else {
        const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
        const std::string name = ec ? std::string("test") : executable.filename().string();
        std::string pattern = (fs::temp_directory_path() / ("station_" + name + "_XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            // Without a folder of its own the process keeps the executable's.
            std::perror("cannot make a program folder for the test process");
            return;
        }
        path_ = pattern;
        owned_ = true;
        const fs::path help = fs::path(platform::ProgramDirectory()) / HelpFileName;
        if (fs::exists(help, ec)) fs::create_symlink(help, path_ / HelpFileName, ec);
        ::setenv(kInheritedFolder, path_.c_str(), 1);
    }
    platform::SetProgramDirectory(path_.string());
    formerCurrent_ = fs::current_path(ec);
    fs::current_path(path_, ec);
}

ProcessProgramFolder::~ProcessProgramFolder()
{
    namespace fs = std::filesystem;
    if (path_.empty()) return;
    std::error_code ec;
    if (!formerCurrent_.empty()) fs::current_path(formerCurrent_, ec);
    platform::SetProgramDirectory(std::string());
    if (!owned_) return;
    ::unsetenv(kInheritedFolder);
    // A test may have taken write permissions away inside.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

}  // namespace testsupport
