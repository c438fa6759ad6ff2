// A logged-in peer floods the station program with remote SETs for its
// slave (on a simulated line) and stops, keeping its link open. The SETs
// it had queued do not go on reaching the slave: the station reads them
// at the pace of its queue, which keeps one per slave, and drops those
// that waited in the link's buffers longer than a SET may be late. The
// figures (SETs the slave heard after the peer stopped sending, and for
// how long) are printed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <csignal>

#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "comm/NetworkFrame.h"
#include "bench/BenchWorkspace.h"
#include "pronet/ProNetStations.h"
#include "pronet/RulesPeer.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

TEST(RemoteSetFlood, QueuedSetsDoNotGoOnReachingTheSlaveAfterThePeerStops)
{
    testsupport::Dialogs().Clear();
    sim::SimSlave sim;
    sim.AddSlave(1, 1);
    sim.KeepFrames(false);
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "set_flood");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";
    std::filesystem::create_directories(program.Path / "ports");
    std::filesystem::create_symlink(sim.DevicePath(), program.Path / "ports" / "COM1");
    const std::uint16_t port = pronettest::FreePort();

    // The program's workspace: one slave on COM1, opened at start; the SET
    // bodies a mirror of it sends, with DO1 off and on.
    std::string bodies[2];
    {
        pronettest::Station maker("B0B0", "127.0.0.3", port);
        TMDIChild* slave = maker.Form->CreateSlave(1);
        ASSERT_TRUE(slave);
        for (int v = 0; v < 2; ++v) {
            slave->Frame(0)->Port(PI::DO1)->SetValue(static_cast<std::uint32_t>(v));
            bodies[v] = slave->NetworkXMLText();
        }
        const std::string workspace = (program.Path / "station.vwp").string();
        ASSERT_TRUE(benchsupport::SaveWorkspaceOnLines(*maker.Form, workspace, 1));
        maker.Form->SettingsLoader.SaveToFile((program.Path / "Settings.dat").string(),
                                              testsupport::AutoStartSettings(workspace, port, true));
    }

    QProcess station;
    ASSERT_TRUE(program.Start(station, "127.0.0.2"));
    const auto stop = qScopeGuard([&] {
        ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
        if (!station.waitForFinished(30000)) station.kill();
    });
    ASSERT_TRUE(WaitFor([&] { return testsupport::AcceptsConnections("127.0.0.2", port); }, 60s))
        << station.readAllStandardError().toStdString();

    pronettest::RulesPeer peer("127.0.0.9", port, "C0C0");
    peer.ConnectTo("127.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return peer.Count("ServerAuthenticationGranted") > 0; }, 30s));

    // The flood: for 10 s the peer sends SETs, DO1 off and on by turns, as
    // fast as the station's side takes them, so that the backlog waits in
    // the station's system buffers, not in the peer (its system send buffer
    // is small and it keeps little of its own: what still waits in the peer
    // has not reached the station, and is as new as when it arrives); then
    // it stops sending and keeps the link open.
    peer.SetSystemSendBuffer(64 * 1024);
    std::string block;
    for (int i = 0; i < 200; ++i)
        block += netframe::EncodeFrame("SlaveRemoteSet", "F" + std::to_string(100 + i), bodies[i % 2]).value();
    std::uint64_t sent = 0;
    const auto floodEnd = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < floodEnd) {
        while (peer.Unsent() < 256 * 1024) {
            peer.WriteToAll(block);
            sent += 200;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const auto stopped = std::chrono::steady_clock::now();
    const std::uint64_t heardAtStop = sim.HeardOf(1, "SET");

    // The slave goes quiet: no SET for 5 s (the peer's buffers drain at the
    // station's pace meanwhile).
    std::uint64_t last = heardAtStop;
    auto lastChange = stopped;
    const bool quiet = WaitFor(
        [&] {
            const std::uint64_t now = sim.HeardOf(1, "SET");
            if (now != last) {
                last = now;
                lastChange = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - lastChange >= 5s;
        },
        180s);
    const auto tail = std::chrono::duration_cast<std::chrono::milliseconds>(lastChange - stopped).count();
    std::printf("[ figures ] %llu SETs sent by the peer; the slave heard %llu SETs during the flood and %llu after "
                "the peer stopped sending, the last %lld ms after\n",
                static_cast<unsigned long long>(sent), static_cast<unsigned long long>(heardAtStop),
                static_cast<unsigned long long>(last - heardAtStop), static_cast<long long>(tail));
    RecordProperty("sets_after_stop", static_cast<int>(last - heardAtStop));
    RecordProperty("last_set_after_stop_ms", static_cast<int>(tail));
    if (!quiet) std::printf("[ figures ] the slave still heard SETs when the wait ended\n");
    // Of what the peer had sent, the slave heard a few SETs after it
    // stopped, not one for every few that its buffers still held: the
    // station's queue keeps one SET per slave and drops the stale ones.
    // (Both counts follow the station's pace alike, so their ratio holds on
    // a slow machine too.)
    EXPECT_LT((last - heardAtStop) * 8, sent) << "SETs after the stop: " << last - heardAtStop;
    // The link was kept: the peer was not cut for its flood.
    EXPECT_EQ(peer.Links(), 1u);
}

}  // namespace
