#pragma once
// Figures of another process read from /proc, for the benchmarks.
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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
    ThreadSwitches& operator+=(const ThreadSwitches& other)
    {
        waits += other.waits;
        preempted += other.preempted;
        return *this;
    }
};

// The switches of one thread, from its task folder in /proc.
inline ThreadSwitches TaskThreadSwitches(const std::filesystem::path& task)
{
    ThreadSwitches total;
    std::ifstream status(task / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.waits += std::atoll(line.c_str() + 24);
        if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) total.preempted += std::atoll(line.c_str() + 27);
    }
    return total;
}

inline ThreadSwitches ProcessThreadSwitches(long long pid)
{
    ThreadSwitches total;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        total += TaskThreadSwitches(task.path());
    return total;
}

// The CPU seconds one thread has spent on a processor so far (schedstat, to
// the nanosecond); -1 when it cannot be read.
inline double TaskCpuSeconds(const std::filesystem::path& task)
{
    std::ifstream in(task / "schedstat");
    unsigned long long ns = 0;
    if (!(in >> ns)) return -1;
    return static_cast<double>(ns) / 1e9;
}

// The CPU seconds and waits so far of a process's threads, summed by thread
// name (the main thread has the program's name).
struct ThreadGroupFigures {
    double cpuSeconds = 0;
    long long waits = 0;
};
inline std::map<std::string, ThreadGroupFigures> ProcessThreadsByName(long long pid)
{
    std::map<std::string, ThreadGroupFigures> groups;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        ThreadGroupFigures& group = groups[name];
        group.cpuSeconds += std::max(0.0, TaskCpuSeconds(task.path()));
        group.waits += TaskThreadSwitches(task.path()).waits;
    }
    return groups;
}

// Puts a thread or process (0: the calling thread) on one processor; the
// threads it makes from then on inherit it.
inline void PinToProcessor(long long tid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set);
}

// Keeps the calling thread (and what it starts from then on) off a
// processor, where it may run elsewhere.
inline void KeepOffProcessor(int cpu)
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1) {
        CPU_CLR(cpu, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    }
}

}  // namespace benchsupport
