// Benchmark: two stations in one process over loopback (127.0.0.1 and
// 127.0.0.2, one port number). After the password handshake it measures
// the round trip of "ServerPing" (Send to the OnResponse fired by the
// peer's "ServerAck"), one ping at a time, and then the rate at which a
// burst of "ServerSlaveUpdate" messages reaches the other station's host.
//
// Usage: bench_network_roundtrip [pings] [burst]   (default 1000 and 5000)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "support/ProgramFolder.h"

namespace {

struct BenchStation {
    BenchStation(const std::string& address, const std::string& id, std::uint16_t port) : Log("CommStackLog", 100)
    {
        Stack.Log = &Log;
        Stack.SetProgramId(id);
        Stack.NetPort->BindAddress = address;
        Stack.NetPort->NetworkPort = port;
        Stack.OnMessageReceived = [this](TCommStackPacket* p) {
            if (p->CommandName == "ServerSlaveUpdate") ++Updates;
            p->Handled = true;
        };
    }
    TBasicLog Log;
    TCommStack Stack;
    long Updates = 0;
};

bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    const int pings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int burst = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;

    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const std::uint16_t port = probe.serverPort();
    probe.close();
    BenchStation a("127.0.0.1", "AAAA", port);
    BenchStation b("127.0.0.2", "BBBB", port);
    if (!a.Stack.NetPort->OpenServer() || !b.Stack.NetPort->OpenServer()) {
        std::fprintf(stderr, "cannot listen on port %u\n", port);
        return 1;
    }
    a.Stack.NetPort->Connect("127.0.0.2");
    if (!RunUntil([&] { return !a.Stack.NetPort->GetConnectedAddresses().empty() &&
                               !b.Stack.NetPort->GetConnectedAddresses().empty(); },
                  5000)) {
        std::fprintf(stderr, "no link\n");
        return 1;
    }
    // Let the handshake's own requests settle.
    RunUntil([] { return false; }, 300);

    std::vector<double> micros;
    int lost = 0;
    for (int i = 0; i < pings; ++i) {
        TCommStackPacket* ping = a.Stack.NewPacket();
        ping->CommandName = "ServerPing";
        ping->Destination = "127.0.0.2";
        bool answered = false;
        QElapsedTimer clock;
        qint64 ns = 0;
        ping->OnResponse = [&](TCommStackPacket*) {
            ns = clock.nsecsElapsed();
            answered = true;
        };
        clock.start();
        ping->Send();
        if (!RunUntil([&] { return answered; }, 2000)) {
            ++lost;
            continue;
        }
        micros.push_back(static_cast<double>(ns) / 1000.0);
    }
    if (micros.empty()) {
        std::fprintf(stderr, "no ping answered\n");
        return 1;
    }
    double sum = 0;
    for (double m : micros) sum += m;
    std::printf("ServerPing round trip over %zu pings: mean %.1f us, median %.1f us, p99 %.1f us, max %.1f us, lost %d\n",
                micros.size(), sum / static_cast<double>(micros.size()), Percentile(micros, 0.5),
                Percentile(micros, 0.99), Percentile(micros, 1.0), lost);

    const std::string xml =
        "<SLAVE ID=\"AAAA0001\" TYPE=\"1\" NAME=\"Pump station\">\r\n"
        "<PORT NAME=\"AI1\" VALUE=\"1234\"/>\r\n<PORT NAME=\"DO1\" VALUE=\"1\"/>\r\n</SLAVE>\r\n";
    const long before = b.Updates;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < burst; ++i) {
        TCommStackPacket* update = a.Stack.NewPacket();
        update->CommandName = "ServerSlaveUpdate";
        update->Destination = "127.0.0.2";
        update->XMLText = xml;
        update->Send();
        // Let the loop breathe now and then, as a station's would.
        if (i % 100 == 99) QCoreApplication::processEvents();
    }
    const bool all = RunUntil([&] { return b.Updates - before >= burst; }, 60000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("ServerSlaveUpdate burst: %ld of %d messages in %.3f s = %.0f messages/s%s\n", b.Updates - before,
                burst, seconds, static_cast<double>(b.Updates - before) / seconds, all ? "" : " (incomplete)");
    return all && lost == 0 ? 0 : 1;
}
