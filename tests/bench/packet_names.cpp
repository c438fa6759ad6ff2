// Benchmark: how fast the stack's packet list hands out names as it fills,
// past the 65,536 four-digit hex names into the overflow names, with the
// process's random source and with one whose every draw hits a taken name
// (each name then comes from the walk to the next free one).
//
// Usage: bench_packet_names [names]   (default 70536)
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "comm/CommStackPacket.h"
#include "comm/CommStackPacketList.h"
#include "platform/Random.h"
#include "support/ProgramFolder.h"

namespace {

// Always the same draw: every random name after the first is taken.
class StuckRandom : public platform::RandomSource {
public:
    int Next(int) override { return 7; }
};

// Adds `count` packets; prints names per second overall and for the last
// tenth (the most crowded part).
void Run(const char* title, std::uint32_t count, platform::RandomSource* random)
{
    using Clock = std::chrono::steady_clock;
    TCommStackPacketList list;
    if (random) list.SetRandomSource(*random);
    const std::uint32_t lastTenth = count - count / 10;
    const auto start = Clock::now();
    auto tenthStart = start;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i == lastTenth) tenthStart = Clock::now();
        list.Add(new TCommStackPacket);
    }
    const auto end = Clock::now();
    const double all = std::chrono::duration<double>(end - start).count();
    const double tenth = std::chrono::duration<double>(end - tenthStart).count();
    std::printf("%-34s %u names in %.3f s: %.0f names/s (last tenth %.0f names/s)\n", title, count, all,
                count / std::max(all, 1e-9), (count - lastTenth) / std::max(tenth, 1e-9));
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    const std::uint32_t count =
        argc > 1 ? static_cast<std::uint32_t>(std::max(10, std::atoi(argv[1]))) : 0x10000u + 5000u;
    Run("process random source:", count, nullptr);
    StuckRandom stuck;
    Run("every draw taken:", count, &stuck);
    return 0;
}
