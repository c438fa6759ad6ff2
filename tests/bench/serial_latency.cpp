// Serial round-trip latency: over a pseudo-terminal with the simulated slave
// answering at once, the time from writing a request frame to its answer
// packet being available to a waiting consumer. Prints the median and the
// spread; the median should be a few milliseconds (no 100 ms polling).
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ProgramFolder.h"

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    sim::SimSlave line;
    line.AddSlave(1, 1);
    TCommPort port;
    port.vSetDevicePath(line.DevicePath());
    port.vSetPacketMode(true);
    port.Open();
    if (!port.bGetConnected()) {
        std::fprintf(stderr, "serial_latency: cannot open %s\n", line.DevicePath().c_str());
        return 1;
    }
    const std::string frame = sim::WithCrc("010003PNG");
    std::vector<double> millis;
    int lost = 0;
    for (int i = 0; i < rounds; ++i) {
        port.ClearPacketBuffers();
        const auto start = std::chrono::steady_clock::now();
        port.WriteString(frame);
        if (!port.WaitForPacket(std::chrono::seconds(2))) {
            ++lost;
            continue;
        }
        const auto end = std::chrono::steady_clock::now();
        port.GetPacket(0);
        millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    if (millis.empty()) {
        std::fprintf(stderr, "serial_latency: no answers\n");
        return 1;
    }
    std::sort(millis.begin(), millis.end());
    auto at = [&](double q) { return millis[static_cast<std::size_t>(q * static_cast<double>(millis.size() - 1))]; };
    std::printf("serial_latency: %zu round trips (%d lost): median %.3f ms, p10 %.3f ms, p90 %.3f ms, max %.3f ms\n",
                millis.size(), lost, at(0.5), at(0.1), at(0.9), millis.back());
    return 0;
}
