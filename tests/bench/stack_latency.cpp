// Benchmark: the time from a packet's Send to its OnResponse through the
// communication stack, over a pseudo-terminal with a simulated slave that
// answers at once ("6" then the SET reply of a GET).
//
// Usage: bench_stack_latency [rounds]   (default 300)
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/StackRound.h"
#include "comm/CommStack.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ProgramFolder.h"

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;

    sim::SimSlave slave;
    slave.AddSlave(1, 1);
    TCommStack stack;
    stack.Timer->stop();
    stack.ComPort->SetAlarmTime(2000);
    TComPortConnection* connection = stack.ComPort->GetConnection("ComPort1");
    connection->GetCommPort()->vSetDevicePath(slave.DevicePath());
    stack.ComPort->OpenPort("ComPort1");
    if (!connection->GetConnected()) {
        std::fprintf(stderr, "cannot open %s\n", slave.DevicePath().c_str());
        return 1;
    }

    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    int failures = 0;
    for (int i = 0; i < rounds + 5; ++i) {
        const bench::StackRoundResult round = bench::TimeStackRound(stack, "ComPort1", "010003GETDF05");
        if (!round.Done()) {
            ++failures;
            continue;
        }
        if (i >= 5) micros.push_back(static_cast<double>(round.nanoseconds) / 1000.0);  // first rounds warm up
    }
    if (micros.empty()) {
        std::fprintf(stderr, "no round completed\n");
        return 1;
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
    };
    std::printf("Send -> OnResponse through the stack (GET, \"6\" + SET reply), %zu rounds, %d failed\n",
                micros.size(), failures);
    std::printf("  median %.3f ms   p90 %.3f ms   min %.3f ms   max %.3f ms\n", at(0.5) / 1000.0,
                at(0.9) / 1000.0, micros.front() / 1000.0, micros.back() / 1000.0);
    return failures == 0 ? 0 : 1;
}
