#pragma once
// A program directory of the process's own, in place of the executable's:
// settings files, workspaces, logs and ports/COMn links of one test or
// benchmark process never meet those of another running beside it.
#include <filesystem>

namespace testsupport {

class ProcessProgramFolder {
public:
    // Makes a fresh directory under the temporary directory, links the help
    // file shipped beside the executable into it, makes it the program
    // directory (platform::SetProgramDirectory) and the current directory,
    // and names it in the environment for the processes this one starts. A
    // test process started by another test process (which may kill it) works
    // in the folder of the one that started it, and leaves it in place.
    ProcessProgramFolder();
    // Back to the former current directory and the executable's directory;
    // a folder this process made goes with everything in it.
    ~ProcessProgramFolder();
    ProcessProgramFolder(const ProcessProgramFolder&) = delete;
    ProcessProgramFolder& operator=(const ProcessProgramFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path formerCurrent_;
    bool owned_ = false;
};

}  // namespace testsupport
