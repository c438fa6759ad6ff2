#pragma once
// Figures of another process read from /proc, for the benchmarks.
#include <cstdlib>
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

}  // namespace benchsupport
