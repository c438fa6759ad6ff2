#pragma once
// Figures of another process read from /proc, for the benchmarks.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace benchsupport {

// The process's resident memory in KB (VmRSS); -1 when it cannot be read.
inline long ResidentKb(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The times the process's threads were switched off a processor so far,
// waiting (voluntary: each is a thread's wait for something that then wakes
// it) and preempted; threads that ended are not counted.
struct ThreadSwitches {
    long long waits = 0;
    long long preempted = 0;
};
inline ThreadSwitches ProcessThreadSwitches(long long pid)
{
    ThreadSwitches total;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.waits += std::atoll(line.c_str() + 24);
            if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) total.preempted += std::atoll(line.c_str() + 27);
        }
    }
    return total;
}

}  // namespace benchsupport
