// Benchmark: the station program's resident memory over a long run with
// everything on, as an operator leaves it running unattended.
//
// The station executable runs on the display of the environment (start this
// program under xvfb-run -a) on a workspace that loads at start: 16 slave
// windows in Auto mode on two simulated lines (simslave processes, the first
// analog input varying at every poll), routes from each window's first
// digital input to a digital output of a window on the other line, and
// action items of every kind (set, reset and toggle an output, start a
// program, send an e-mail to a loopback SMTP server, a pop-up) that the
// looped-back outputs keep firing. The value log logs every update and
// streams to a file. The station's server is open, and a peer station (this
// program's own) mirrors every slave.
//
// Every 30 s a line "seconds resident_kb value_log_bytes mirrors" goes to the
// samples file; at the end the summary: first, tenth-minute, last, least and
// most resident memory, and the slope (least squares) after the first ten
// minutes.
//
// Usage: bench_memory_hour SECONDS SAMPLES_FILE   (default 3900 s, memory_hour.txt)
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alarms/ActionItem.h"
#include "app/Slave.h"
#include "app/SlaveFrame.h"
#include "bench/BenchWorkspace.h"
#include "bench/ProcessFigures.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "mainwindow/Main.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using benchsupport::ResidentKb;
using PI = TSlaveFrameModel::PortIndex;

namespace {

constexpr int kLines = 2;
constexpr int kWindows = 16;

// A child process ended with this program.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const std::string& readyWord)
    {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
        if (!process_.waitForStarted(5000)) return;
        QElapsedTimer timer;
        timer.start();
        std::string seen;
        while (timer.elapsed() < 10000 && seen.find(readyWord) == std::string::npos) {
            process_.waitForReadyRead(100);
            seen += process_.readAll().toStdString();
        }
        Ready = seen.find(readyWord) != std::string::npos;
    }
    ~Child()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(3000);
    }
    void Drain() { process_.readAll(); }
    bool Ready = false;

private:
    QProcess process_;
};

std::uint16_t FreePort() { return pronettest::FreePort(); }

TActionItem* Item(const std::string& id, std::uint8_t trigger, std::uint8_t action, TMDIChild* from, PI fromPort,
                  TMDIChild* to, PI toPort)
{
    auto* item = new TActionItem;
    item->ID = id;
    item->EventTriggerType = trigger;
    item->ActionType = action;
    item->EventSlaveID = from->SlaveId;
    item->EventPortID = from->Frame(0)->Port(fromPort)->ID;
    if (to) {
        item->ActionSlaveID = to->SlaveId;
        item->ActionPortID = to->Frame(0)->Port(toPort)->ID;
    }
    return item;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc > 1 ? std::max(60, std::atoi(argv[1])) : 3900;
    const std::string samplesFile = argc > 2 ? argv[2] : "memory_hour.txt";
    QApplication app(argc, argv);
    testsupport::InstallScriptedDialogs();
    const fs::path bin = QCoreApplication::applicationDirPath().toStdString();
    testsupport::StationProgram program(bin, "station_memory");
    if (!program.Ready) {
        std::fprintf(stderr, "the station program is not built beside this one\n");
        return 1;
    }
    // Lines: window i polls the slave at address i + 1 on line i % 2.
    std::vector<std::unique_ptr<Child>> lines;
    for (int line = 0; line < kLines; ++line) {
        QStringList arguments{QString::fromStdString(program.Path.string()), "--port", QString::number(line + 1),
                              "--vary"};
        for (int a = line + 1; a <= kWindows; a += kLines) arguments << "--slave" << QString("%1:1").arg(a);
        lines.push_back(std::make_unique<Child>(QString::fromStdString((bin / "simslave").string()), arguments,
                                                "running"));
        if (!lines.back()->Ready) {
            std::fprintf(stderr, "simslave for COM%d did not start\n", line + 1);
            return 1;
        }
    }
    // The mail server takes every mail and keeps none.
    const std::uint16_t smtpPort = FreePort();
    Child smtp("/usr/bin/python3",
               {"-u", "-c",
                QString("import asyncio,sys\nfrom aiosmtpd.controller import Controller\nfrom aiosmtpd.handlers "
                        "import Sink\nc=Controller(Sink(),hostname='127.0.0.1',port=%1)\nc.start()\nprint('ready')\n"
                        "sys.stdin.read()")
                    .arg(smtpPort)},
               "ready");
    if (!smtp.Ready) std::fprintf(stderr, "the SMTP server did not start; mails wait and are tried again\n");

    // The workspace, written by a station of this program's own.
    const std::string workspace = (program.Path / "memory.vwp").string();
    const std::string valueLog = (program.Path / "values.log").string();
    std::ofstream(valueLog) << "";
    const std::uint16_t networkPort = FreePort();
    {
        pronettest::Station author("B0B0", "127.0.0.3", 0);
        std::vector<TMDIChild*> windows;
        for (int i = 0; i < kWindows; ++i) {
            TMDIChild* child = author.Form->CreateSlave(1);
            if (!child) return 1;
            child->SetConnectionType(static_cast<std::uint8_t>(i % kLines));
            child->SetUpdateMode(TSlavePoller::ModeAuto);
            windows.push_back(child);
        }
        const bool saved = benchsupport::SaveWorkspaceOnLines(*author.Form, workspace, kLines, [&](TXMLFile& d) {
            // Each window's first digital input drives the second digital
            // output of the window after it (on the other line).
            TXMLNode* routes = d.AddNode("ROUTE_LIST_EDITOR")->AddNode("ROUTE_LIST");
            for (int i = 0; i < kWindows; ++i) {
                TXMLNode* route = routes->AddNode("ROUTE");
                route->AddAttribute("SOURCE_PORT_ID", windows[i]->Frame(0)->Port(PI::DI1)->ID);
                route->AddAttribute("TARGET_PORT_ID", windows[(i + 1) % kWindows]->Frame(0)->Port(PI::DO2)->ID);
            }
            // A looped-back output that never rests: DI1 rising resets DO1,
            // falling sets it. Each edge also fires one item of another kind.
            TXMLNode* actions = d.AddNode("ACTION_EDITOR")->AddNode("ACTION_LIST");
            std::vector<std::unique_ptr<TActionItem>> items;
            for (int i = 0; i < 4; ++i) {
                TMDIChild* w = windows[i];
                const std::string n = std::to_string(i);
                items.emplace_back(Item("reset " + n, 4, 2, w, PI::DI1, w, PI::DO1));
                items.emplace_back(Item("set " + n, 5, 1, w, PI::DI1, w, PI::DO1));
                items.emplace_back(Item("toggle " + n, 4, 3, w, PI::DI1, windows[i + 8], PI::DO3));
                TActionItem* run = Item("program " + n, 5, 4, w, PI::DI1, nullptr, PI::DO1);
                run->ProgramName = "/bin/true";
                run->ProgramParameters = "$SlaveName $PortValue";
                items.emplace_back(run);
                TActionItem* mail = Item("mail " + n, 4, 5, w, PI::DI1, nullptr, PI::DO1);
                mail->EMailSubject = "Alarm " + n;
                mail->EMailMessage = "$SlaveName $PortName $PortValue $Date $Time";
                mail->EMailReceiverAddress = "operator@plant.test";
                items.emplace_back(mail);
                TActionItem* popup = Item("popup " + n, 5, 6, w, PI::DI1, nullptr, PI::DO1);
                popup->PopupMessageType = static_cast<std::uint8_t>(i % 3);
                popup->PopupMessageText = "$SlaveName: $PortValue";
                items.emplace_back(popup);
            }
            for (const auto& item : items) item->WriteXML(actions->AddNode("ACTION"));
            TXMLNode* log = d.AddNode("ACTION_LOG");
            log->AddAttribute("LOG_FILENAME", valueLog);
            log->AddAttribute("STREAM_TO_FILE", "1");
            log->AddAttribute("LOG_CHANGES", "1");
            log->AddAttribute("FORCE_LOG", "0");
        });
        if (!saved) return 1;
        TXMLFile settings;
        settings.LoadFromString(testsupport::AutoStartSettings(workspace, networkPort, true));
        TXMLNode* email = settings.AddNode("EMAIL");
        email->AddAttribute("SMTP_SERVER_ADDR", "127.0.0.1:" + std::to_string(smtpPort));
        email->AddAttribute("SENDER_ADDRESS", "station@plant.test");
        TXMLNode* layout = settings.AddNode("LAYOUT");
        layout->AddAttribute("SHOW_EMAIL_CONSOLE", "1");
        layout->AddAttribute("AUTO_HIDE_EMAIL_CONSOLE", "0");
        author.Form->SettingsLoader.SaveToFile((program.Path / "Settings.dat").string(), settings.strGetAsText());
    }

    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("STATION_BIND_ADDRESS", "127.0.0.1");
    if (display.empty()) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("DISPLAY", QString::fromStdString(display));
    }
    station.setProcessEnvironment(environment);
    station.setWorkingDirectory(QString::fromStdString(program.Path.string()));
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.setStandardOutputFile(QString::fromStdString(samplesFile + ".station.log"));
    station.start(QString::fromStdString(program.Executable().string()), {});
    if (!station.waitForStarted(5000)) return 1;
    const qint64 pid = station.processId();
    std::printf("station pid %lld in %s, %s\n", static_cast<long long>(pid), program.Path.c_str(),
                display.empty() ? "offscreen" : display.c_str());
    std::fflush(stdout);

    // The peer logs in and mirrors every slave.
    // once the station's server listens (its start, on a busy machine, takes a while).
    testsupport::WaitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", networkPort);
            return probe.waitForConnected(200);
        },
        120s);
    testsupport::ProcessEventsFor(2s);
    pronettest::Station peer("P0P0", "127.0.0.2", networkPort);
    peer.Listen();
    for (int attempt = 0; attempt < 5 && static_cast<int>(peer.Mirrors().size()) != kWindows; ++attempt) {
        if (peer.Mirrors().empty()) peer.ConnectTo(std::string("127.0.0.1"));
        testsupport::WaitFor([&] { return static_cast<int>(peer.Mirrors().size()) == kWindows; }, 30s);
    }
    std::printf("peer mirrors %zu of %d slaves\n", peer.Mirrors().size(), kWindows);
    std::fflush(stdout);

    static volatile std::sig_atomic_t stop = 0;
    std::signal(SIGINT, [](int) { stop = 1; });
    std::signal(SIGTERM, [](int) { stop = 1; });
    std::ofstream samples(samplesFile);
    std::vector<std::pair<double, long>> points;
    QElapsedTimer clock;
    clock.start();
    for (int t = 0; t <= seconds && !stop && station.state() == QProcess::Running; t += 30) {
        while (clock.elapsed() < t * 1000LL && !stop) {
            testsupport::ProcessEventsFor(200ms);
            for (auto& line : lines) line->Drain();
            smtp.Drain();
        }
        const long kb = ResidentKb(pid);
        std::error_code ec;
        const auto bytes = fs::file_size(valueLog, ec);
        samples << t << " " << kb << " " << (ec ? 0 : bytes) << " " << peer.Mirrors().size() << std::endl;
        points.emplace_back(t, kb);
    }
    const bool ran = station.state() == QProcess::Running;
    station.terminate();
    station.waitForFinished(20000);

    // The summary.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    long least = 0, most = 0, atTen = -1;
    for (const auto& [t, kb] : points) {
        if (least == 0 || kb < least) least = kb;
        most = std::max(most, kb);
        if (t >= 600 && atTen < 0) atTen = kb;
        if (t < 600) continue;
        sx += t;
        sy += kb;
        sxx += t * t;
        sxy += t * kb;
        ++n;
    }
    const double slope = n > 1 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) : 0;  // KB per second
    std::printf("%s; %zu samples over %.0f s; resident memory first %ld KB, at 10 min %ld KB, last %ld KB, least %ld KB, "
                "most %ld KB; slope after 10 min %.1f KB/h; station exit %d\n",
                ran ? "ran to the end" : "the station ended early", points.size(),
                points.empty() ? 0.0 : points.back().first, points.empty() ? 0 : points.front().second, atTen,
                points.empty() ? 0 : points.back().second, least, most, slope * 3600, station.exitCode());
    return 0;
}
