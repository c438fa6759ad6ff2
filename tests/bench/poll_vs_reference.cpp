// Benchmark: the station's poll round trip beside a reference serial stack,
// in one run, on the same set-up.
//
// Each side talks to a line of its own, made the same way for both: two
// pseudo-terminals linked by socat (the default when socat is on the PATH) or
// an openpty pair (--openpty). The far end is served by a responder thread
// that reads one whole request and writes the whole answer in one write:
//   station    GET request through the communication stack, timed from the
//              packet's Send to its OnResponse; the answer is the "6"
//              acknowledgement and the SET reply;
//   libmodbus  an RTU read of 4 holding registers (modbus_read_registers),
//              timed around the call.
// The sides take turns round by round (station, libmodbus, station, ...);
// each run times the given number of rounds of each after a short warm-up.
// Printed: the median and the 99th percentile of each run, then the medians
// of those over the runs, and the station's figures as multiples of
// libmodbus's. Last, where the time goes: each round split at the far end
// into the out leg (the call until the responder holds the whole request),
// the far end (until its answer is written) and the back leg (until the
// caller holds the answer). The station's legs carry its hand-overs: the
// mailbox to the connection's worker and the write on the way out; the
// reader's framing and judging and the post to the main thread on the way
// back. The differences to libmodbus's legs are their cost.
//
// Usage: bench_poll_vs_reference [rounds] [runs] [--openpty]   (default 1000 3)
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/ReferenceLine.h"
#include "bench/StackRound.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ProgramFolder.h"

namespace {

constexpr int kWarmUpRounds = 20;

using bench::FindSocat;
using bench::Line;
using bench::ModbusReference;
using bench::Responder;

struct Figures {
    double median = 0;  // microseconds
    double p99 = 0;
    int failures = 0;
};

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double q)
{
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(q * static_cast<double>(sorted.size()))));
    return sorted[std::min(sorted.size(), rank) - 1];
}

Figures Summarise(std::vector<double> micros, int failures)
{
    std::sort(micros.begin(), micros.end());
    return {Percentile(micros, 0.5), Percentile(micros, 0.99), failures};
}

double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The station's requests to slave 1 and the answers of a type 1 slave.
const std::string kGetFrame = "010003GETDF05";

// The legs of a side's rounds, in microseconds, over all runs.
struct Legs {
    std::vector<double> out, far, back;

    void Add(const Responder& responder, std::chrono::steady_clock::time_point start,
             std::chrono::steady_clock::time_point end)
    {
        const auto micros = [](auto d) { return std::chrono::duration<double, std::micro>(d).count(); };
        out.push_back(micros(responder.RequestTime() - start));
        far.push_back(micros(responder.AnswerTime() - responder.RequestTime()));
        back.push_back(micros(end - responder.AnswerTime()));
    }
};

// One station round in microseconds, -1 when it failed.
double StationRound(TCommStack& stack, const Responder& responder, Legs* legs)
{
    const bench::StackRoundResult round = bench::TimeStackRound(stack, "ComPort1", kGetFrame);
    if (!round.Done()) return -1;
    if (legs) legs->Add(responder, round.sent, round.responded);
    return static_cast<double>(round.nanoseconds) / 1000.0;
}

// One libmodbus round in microseconds, -1 when it failed.
double ModbusRound(ModbusReference& reference, Legs* legs)
{
    std::chrono::steady_clock::time_point start, end;
    if (!reference.Round(start, end)) return -1;
    if (legs) legs->Add(reference.Far(), start, end);
    return std::chrono::duration<double, std::micro>(end - start).count();
}

struct Side {
    const Responder* responder = nullptr;
    Legs legs;
};

// One run: the two sides take turns round by round, so that both see the
// same load of the machine.
std::pair<Figures, Figures> Run(TCommStack& stack, ModbusReference& modbus, Side& stationSide, Side& modbusSide,
                                int rounds)
{
    std::vector<double> station, reference;
    station.reserve(static_cast<std::size_t>(rounds));
    reference.reserve(static_cast<std::size_t>(rounds));
    int stationFailures = 0, referenceFailures = 0;
    for (int i = 0; i < kWarmUpRounds + rounds; ++i) {
        const bool timed = i >= kWarmUpRounds;
        const double a = StationRound(stack, *stationSide.responder, timed ? &stationSide.legs : nullptr);
        const double b = ModbusRound(modbus, timed ? &modbusSide.legs : nullptr);
        if (a < 0) ++stationFailures;
        if (b < 0) ++referenceFailures;
        if (i < kWarmUpRounds) continue;
        if (a >= 0) station.push_back(a);
        if (b >= 0) reference.push_back(b);
    }
    return {Summarise(std::move(station), stationFailures), Summarise(std::move(reference), referenceFailures)};
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    int rounds = 1000;
    int runs = 3;
    bool useOpenPty = false;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--openpty") useOpenPty = true;
        else if (position++ == 0) rounds = std::max(1, std::atoi(argv[i]));
        else runs = std::max(1, std::atoi(argv[i]));
    }
    const std::string socat = useOpenPty ? std::string() : FindSocat();
    if (!useOpenPty && socat.empty()) std::printf("socat not found: openpty pairs instead\n");

    Line stationLine;
    const bool opened = socat.empty() ? stationLine.OpenPty() : stationLine.OpenSocat(socat);
    if (!opened) {
        std::fprintf(stderr, "cannot set up the pseudo-terminals\n");
        return 1;
    }
    // The station's line: a request is whole at its end byte; the answer is
    // the acknowledgement and the SET reply in one write.
    const std::string answer = std::string("\x02") + "01006" + "\x03" + "\x02" +
                               sim::WithCrc("0100FFF0ASET" + std::string(sim::BlockLength(1), '0')) + "\x03";
    Responder stationResponder(
        stationLine.Far(), [](const std::string& r) { return r.find('\x03') != std::string::npos; },
        [&](const std::string&) { return answer; });
    TCommStack stack;
    stack.Timer->Stop();
    stack.ComPort->SetAlarmTime(2000);
    TComPortConnection* connection = stack.ComPort->GetConnection("ComPort1");
    connection->GetCommPort()->vSetDevicePath(stationLine.Path());
    stack.ComPort->OpenPort("ComPort1");
    if (!connection->GetConnected()) {
        std::fprintf(stderr, "cannot open %s\n", stationLine.Path().c_str());
        return 1;
    }

    ModbusReference modbus;
    if (!modbus.Open(socat)) return 1;

    std::printf("%s; %d runs of %d rounds (after %d warm-up rounds), times in microseconds\n",
                socat.empty() ? "openpty pairs" : "socat-linked pseudo-terminals", runs, rounds, kWarmUpRounds);
    std::printf("%-4s %-28s %-28s\n", "run", "station median / p99", "libmodbus median / p99");
    Side stationSide{&stationResponder, {}}, modbusSide{&modbus.Far(), {}};
    std::vector<double> stationMedians, stationP99s, modbusMedians, modbusP99s;
    int failures = 0;
    for (int run = 1; run <= runs; ++run) {
        const auto [station, reference] = Run(stack, modbus, stationSide, modbusSide, rounds);
        failures += station.failures + reference.failures;
        stationMedians.push_back(station.median);
        stationP99s.push_back(station.p99);
        modbusMedians.push_back(reference.median);
        modbusP99s.push_back(reference.p99);
        std::printf("%-4d %9.1f / %-9.1f (%d failed)   %9.1f / %-9.1f (%d failed)\n", run, station.median,
                    station.p99, station.failures, reference.median, reference.p99, reference.failures);
    }
    const double sm = MedianOf(stationMedians), sp = MedianOf(stationP99s);
    const double mm = MedianOf(modbusMedians), mp = MedianOf(modbusP99s);
    std::printf("median of runs: station %.1f / %.1f   libmodbus %.1f / %.1f\n", sm, sp, mm, mp);
    std::printf("station / libmodbus: median %.2fx   p99 %.2fx\n", mm > 0 ? sm / mm : 0.0, mp > 0 ? sp / mp : 0.0);

    std::printf("\nwhere the time goes, medians over all rounds in microseconds:\n");
    std::printf("%-12s %9s %9s %9s\n", "", "out leg", "far end", "back leg");
    const auto legMedians = [](const Legs& legs) {
        return std::array<double, 3>{MedianOf(legs.out), MedianOf(legs.far), MedianOf(legs.back)};
    };
    const auto station = legMedians(stationSide.legs), reference = legMedians(modbusSide.legs);
    std::printf("%-12s %9.1f %9.1f %9.1f\n", "station", station[0], station[1], station[2]);
    std::printf("%-12s %9.1f %9.1f %9.1f\n", "libmodbus", reference[0], reference[1], reference[2]);
    std::printf("%-12s %9.1f %9.1f %9.1f\n", "difference", station[0] - reference[0], station[1] - reference[1],
                station[2] - reference[2]);

    return failures == 0 ? 0 : 1;
}
