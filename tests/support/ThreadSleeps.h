#pragma once
// Voluntary context switches (each a sleep that something had to end) of
// this process's threads of that name, for the tests and benchmarks that
// count what waking a thread costs.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace testsupport {

inline long SleepsOf(const std::string& name)
{
    long total = 0;
    const std::filesystem::path tasks("/proc/self/task");
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

}  // namespace testsupport
