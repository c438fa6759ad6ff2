// Benchmark: what the hand-over of a poll between the main thread and a serial
// connection's threads costs on this machine. A stack's ComPort1 on the
// simulated slave's pseudo-terminal sends SETs one after the other; printed:
// per answered request, the sleeps (voluntary context switches) of the
// port's reader and worker and the posts to the main thread, and the sleeps
// of the idle open line's threads over one second before.
//
// The station's shape wakes the worker twice per request (the job and the
// answer it judges) and the reader once for what arrives, with a wait on a
// lock now and then; a busy machine adds such waits.
//
// Usage: bench_serial_handover [requests]   (default 200)
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "comm/CommStack.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/PostCounter.h"
#include "support/ProgramFolder.h"
#include "support/ThreadSleeps.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::SleepsOf;

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    sim::SimSlave line;
    line.AddSlave(1, 1);
    line.KeepFrames(false);
    TCommStack stack;
    stack.Timer->Stop();
    TComPortConnection* connection = stack.ComPort->GetConnection("ComPort1");
    connection->GetCommPort()->vSetDevicePath(line.DevicePath());
    stack.ComPort->OpenPort("ComPort1");
    stack.ComPort->SetAlarmTime(2000);
    if (!testsupport::WaitFor([&] { return connection->GetConnected(); }, 30s)) {
        std::fprintf(stderr, "serial_handover: cannot open %s\n", line.DevicePath().c_str());
        return 1;
    }
    // SET for a slave at address 1, block 0.
    const std::string frame = "0100FFF0ASET10000000F75";
    int answered = 0;
    auto request = [&] {
        const int before = answered;
        TCommStackPacket* packet = stack.NewPacket();
        packet->PortName = "ComPort1";
        packet->XMLText = frame;
        packet->OnResponse = [&](TCommStackPacket*) { ++answered; };
        packet->Send();
        const bool done = testsupport::WaitFor([&] { return answered > before; }, 30s);
        stack.DeletePacket(packet->PacketId);
        return done;
    };
    // A first exchange brings every thread to its wait.
    if (!request()) {
        std::fprintf(stderr, "serial_handover: no answer\n");
        return 1;
    }
    const long readerIdle = SleepsOf("port reader");
    const long workerIdle = SleepsOf("port worker");
    testsupport::ProcessEventsFor(1000ms);
    std::printf("idle open line, 1 s: reader %ld, worker %ld sleeps\n", SleepsOf("port reader") - readerIdle,
                SleepsOf("port worker") - workerIdle);

    testsupport::PostCounter counter(*qApp);
    const long reader = SleepsOf("port reader");
    const long worker = SleepsOf("port worker");
    int done = 0;
    for (int i = 0; i < requests && request(); ++i) ++done;
    counter.Stop();
    if (done == 0) return 1;
    std::printf("%d requests: per request %.2f reader sleeps, %.2f worker sleeps, %.2f posts to the main thread\n",
                done, double(SleepsOf("port reader") - reader) / done, double(SleepsOf("port worker") - worker) / done,
                double(counter.Posts) / done);
    return done == requests ? 0 : 1;
}
