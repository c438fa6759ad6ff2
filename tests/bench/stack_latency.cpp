// Benchmark: the time from a packet's Send to its OnResponse through the
// communication stack, over a pseudo-terminal with a simulated slave that
// answers at once ("6" then the SET reply of a GET). Where libmodbus is
// built in, a libmodbus RTU master reads 4 registers over an openpty pair of
// its own in the same run, turn by turn with the station, and both medians
// and their ratio are printed.
//
// Usage: bench_stack_latency [rounds]   (default 300)
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ReferenceLine.h"
#include "bench/StackRound.h"
#include "comm/CommStack.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ProgramFolder.h"

namespace {

struct Times {
    std::vector<double> micros;
    int failures = 0;

    void Add(bool done, double us, bool timed)
    {
        if (!done) ++failures;
        else if (timed) micros.push_back(us);
    }
    // Nearest-rank quantile of the sorted times.
    double At(double q) const
    {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
    }
};

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    constexpr int kWarmUp = 5;

    sim::SimSlave slave;
    slave.AddSlave(1, 1);
    TCommStack stack;
    stack.Timer->Stop();
    stack.ComPort->SetAlarmTime(2000);
    TComPortConnection* connection = stack.ComPort->GetConnection("ComPort1");
    connection->GetCommPort()->vSetDevicePath(slave.DevicePath());
    stack.ComPort->OpenPort("ComPort1");
    if (!connection->GetConnected()) {
        std::fprintf(stderr, "cannot open %s\n", slave.DevicePath().c_str());
        return 1;
    }
#ifdef STATION_BENCH_LIBMODBUS
    bench::ModbusReference modbus;
    if (!modbus.Open(std::string())) return 1;
    Times reference;
    reference.micros.reserve(static_cast<std::size_t>(rounds));
#endif

    Times station;
    station.micros.reserve(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds + kWarmUp; ++i) {
        const bool timed = i >= kWarmUp;  // the first rounds warm up
        const bench::StackRoundResult round = bench::TimeStackRound(stack, "ComPort1", "010003GETDF05");
        station.Add(round.Done(), static_cast<double>(round.nanoseconds) / 1000.0, timed);
#ifdef STATION_BENCH_LIBMODBUS
        std::chrono::steady_clock::time_point start, end;
        const bool done = modbus.Round(start, end);
        reference.Add(done, std::chrono::duration<double, std::micro>(end - start).count(), timed);
#endif
    }
    if (station.micros.empty()) {
        std::fprintf(stderr, "no round completed\n");
        return 1;
    }
    std::sort(station.micros.begin(), station.micros.end());
    std::printf("Send -> OnResponse through the stack (GET, \"6\" + SET reply), %zu rounds, %d failed\n",
                station.micros.size(), station.failures);
    std::printf("  median %.3f ms   p90 %.3f ms   min %.3f ms   max %.3f ms\n", station.At(0.5) / 1000.0,
                station.At(0.9) / 1000.0, station.micros.front() / 1000.0, station.micros.back() / 1000.0);
    int failures = station.failures;
#ifdef STATION_BENCH_LIBMODBUS
    if (reference.micros.empty()) {
        std::fprintf(stderr, "no libmodbus round completed\n");
        return 1;
    }
    std::sort(reference.micros.begin(), reference.micros.end());
    failures += reference.failures;
    std::printf("libmodbus RTU read of 4 registers, same run, turn by turn, %zu rounds, %d failed\n",
                reference.micros.size(), reference.failures);
    std::printf("  median %.3f ms   p90 %.3f ms   min %.3f ms   max %.3f ms\n", reference.At(0.5) / 1000.0,
                reference.At(0.9) / 1000.0, reference.micros.front() / 1000.0, reference.micros.back() / 1000.0);
    std::printf("station / libmodbus: median %.2fx   p90 %.2fx\n", station.At(0.5) / reference.At(0.5),
                station.At(0.9) / reference.At(0.9));
#else
    std::printf("libmodbus not built in: no reference figure\n");
#endif
    return failures == 0 ? 0 : 1;
}
