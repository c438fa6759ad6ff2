// The station program started unattended with files nobody checked: a
// Settings.dat that is a FIFO or a link to a device, an auto-boot workspace
// that is 1.5 GB or more windows than the station has places for, a help
// file that cannot be read. Every start opens its server without waiting
// for a person, and SIGTERM ends it. Each case prints the start's time to
// the open server and the process's peak resident memory.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <fstream>
#include <sys/stat.h>

#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

// Peak resident memory of a running process in KiB, 0 when unknown.
long PeakResidentKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A workspace of the station's own slave repeated count times.
std::string WorkspaceWithSlaves(pronettest::Station& maker, const std::string& file, int count)
{
    TMDIChild* slave = maker.Form->CreateSlave(1);
    if (!slave || !maker.Form->SaveWorkspace(file)) return {};
    slave->CloseSilently = true;
    TMainForm::OuterWindow(slave)->close();
    TProtector& loader = maker.Form->WPLoader;
    loader.LoadFromFile(file);
    std::string text = loader.Data();
    const std::size_t open = text.rfind('\n', text.find("<SLAVE>")) + 1;
    const std::size_t close = text.find("</SLAVE>") + std::string("</SLAVE>\r\n").size();
    const std::string block = text.substr(open, close - open);
    std::string many;
    for (int i = 1; i < count; ++i) many += block;
    text.insert(close, many);
    loader.SaveToFile(file, text);
    loader.Clear();
    return file;
}

enum class Setup { SettingsFifo, SettingsDevice, HugeWorkspace, DeviceWorkspace, TooManySlaves, HelpFileFolder };

struct StartCase {
    const char* name;
    Setup setup;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class UnattendedStart : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::uint16_t port = pronettest::FreePort();
};

TEST_P(UnattendedStart, OpensTheServerWithoutAPersonAndEndsOnSigterm)
{
    const StartCase& c = GetParam();
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "unattended");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";
    const std::filesystem::path settings = program.Path / "Settings.dat";
    const std::string workspace = (program.Path / "station.vwp").string();
    TProtector settingsFile = testsupport::SettingsContainer();
    // Where the server cannot be opened from the settings (they are not a
    // file), the start is seen by the fresh Settings.dat it writes.
    bool serverExpected = true;
    switch (c.setup) {
    case Setup::SettingsFifo:
        ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        serverExpected = false;
        break;
    case Setup::SettingsDevice:
        std::filesystem::create_symlink("/dev/zero", settings);
        serverExpected = false;
        break;
    case Setup::HugeWorkspace:
        std::ofstream(workspace).close();
        std::filesystem::resize_file(workspace, std::uintmax_t{1536} << 20);  // sparse
        break;
    case Setup::DeviceWorkspace: std::filesystem::create_symlink("/dev/zero", workspace); break;
    case Setup::TooManySlaves: {
        pronettest::Station maker("B0B0", "127.0.0.1", port);
        ASSERT_FALSE(WorkspaceWithSlaves(maker, workspace, MaxSlaveCount + 4).empty());
        break;
    }
    case Setup::HelpFileFolder: std::filesystem::create_directory(program.Path / HelpFileName); break;
    }
    if (serverExpected)
        settingsFile.SaveToFile(settings.string(), testsupport::AutoStartSettings(workspace, port, true));

    QProcess station;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.Start(station, "127.0.0.2"));
    const auto up = [&] {
        if (serverExpected) return testsupport::AcceptsConnections("127.0.0.2", port);
        struct stat st {};
        return ::lstat(settings.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    ASSERT_TRUE(WaitFor(up, 120s)) << station.readAllStandardError().toStdString();
    const auto upAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const long peak = PeakResidentKiB(station.processId());
    std::printf("[ figures ] %s: up after %lld ms, peak resident %ld KiB\n", c.name,
                static_cast<long long>(upAfter.count()), peak);
    RecordProperty("up_ms", static_cast<int>(upAfter.count()));
    RecordProperty("peak_kib", static_cast<int>(peak));
    // A refused file is not read: the station stays about its usual size,
    // far below the 1.5 GiB that reading the huge workspace would take. (A
    // workspace of too many slaves is read, and its windows opened.) The
    // address sanitizer's shadow memory and quarantine make the usual size
    // larger, so its build gets a wider bound, still below that read.
#ifdef __SANITIZE_ADDRESS__
    constexpr long kUsualKiB = 1024L * 1024;
#else
    constexpr long kUsualKiB = 400L * 1024;
#endif
    if (c.setup != Setup::TooManySlaves) {
        EXPECT_LT(peak, kUsualKiB);
    }

    ::kill(static_cast<pid_t>(station.processId()), SIGTERM);
    EXPECT_TRUE(station.waitForFinished(30000)) << "SIGTERM did not end the station";
    if (station.state() != QProcess::NotRunning) {
        station.kill();
        station.waitForFinished(5000);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, UnattendedStart,
                         ::testing::Values(StartCase{"SettingsFifo", Setup::SettingsFifo},
                                           StartCase{"SettingsDevice", Setup::SettingsDevice},
                                           StartCase{"HugeWorkspace", Setup::HugeWorkspace},
                                           StartCase{"DeviceWorkspace", Setup::DeviceWorkspace},
                                           StartCase{"TooManySlaves", Setup::TooManySlaves},
                                           StartCase{"HelpFileFolder", Setup::HelpFileFolder}),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

}  // namespace
