// A station killed with SIGKILL while it saves Settings.dat, a workspace and a
// slave file, many times over: every file on disk still opens, and holds
// either the version before the save or the one after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/Slave.h"
#include "components/Protector.h"
#include "core/Definitions.h"
#include "platform/Files.h"
#include "mainwindow/StationTestSupport.h"
#include "support/TestDirectory.h"

extern char** environ;

namespace {

const char* const kLoopDirectory = "STATION_SAVE_LOOP_DIR";

struct SavedFile {
    const char* name;
    const char* fileId;
    bool mainWindowKey;      // sealed with the main window's keys, else the slave file's
    const char* markerOpen;  // the element whose value tells the two versions apart
};

const SavedFile kFiles[] = {
    {"Settings.dat", "Kestrvia PC Pro Settings File", true, "<GOOD_SHUTDOWN>"},
    {"Kill.kpw", "Kestrovia PC Pro Workspace File", true, "<SLAVE_NAME>"},
    {"Kill.kps", nullptr, false, "<SLAVE_NAME>"},
};

TProtector Loader(const SavedFile& file)
{
    TProtector container;
    container.UseFileID = true;
    container.CompressData = true;
    if (file.mainWindowKey) {
        TDefinitionBuffers keys;
        keys.FillMainWindowBuffers();
        container.Key = file.name == std::string("Settings.dat") ? keys.SettingsKey : keys.WorkspaceKey;
        container.FileID = file.fileId;
    } else {
        container.Key = TDefinitionBuffers().SlaveFileKey;
        container.FileID = SlaveFileID;
    }
    return container;
}

// The values of every element of that name in the text.
std::vector<std::string> MarkerValues(const std::string& text, const std::string& open)
{
    std::vector<std::string> values;
    const std::string close = "</" + open.substr(1);
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const std::size_t from = at + open.size();
        const std::size_t to = text.find(close, from);
        if (to == std::string::npos) break;
        values.push_back(text.substr(from, to - from));
    }
    return values;
}

// The temporary files of saves in the directory (a save writes one beside
// its target and renames it over the target when it is complete).
std::size_t TemporaryFiles(const std::filesystem::path& directory)
{
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
        if (entry.path().filename().string().find(".tmp") != std::string::npos) ++count;
    return count;
}

pid_t StartSaveLoop(const std::string& directory)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=SaveUnderKill.DISABLED_SaveLoop",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kLoopDirectory) + "=" + directory);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

}  // namespace

// The process that is killed: it saves the three files in a loop, switching
// between two versions each round, and marks when one full round is on disk.
TEST(SaveUnderKill, DISABLED_SaveLoop)
{
    const char* directory = std::getenv(kLoopDirectory);
    if (!directory) GTEST_SKIP() << "run by SaveUnderKill.FilesOpenAsTheOldOrTheNewVersion";
    const std::filesystem::path dir(directory);
    stationtest::StartStation(directory);
    ASSERT_NE(MainForm, nullptr);
    TMDIChild* slave = MainForm->CreateSlave(1);
    ASSERT_NE(slave, nullptr);
    for (unsigned round = 0;; ++round) {
        const bool second = round % 2 == 1;
        slave->SetSlaveName(second ? "B" : "A");
        MainForm->GoodShutdown = second ? 1 : 0;
        ASSERT_TRUE(slave->SaveSettingsToFile((dir / "Kill.kps").string()));
        ASSERT_TRUE(MainForm->SaveWorkspace((dir / "Kill.kpw").string()));
        ASSERT_TRUE(MainForm->SaveSettings());
        if (round == 0) std::ofstream(dir / "ready") << "ready";
    }
}

TEST(SaveUnderKill, FilesOpenAsTheOldOrTheNewVersion)
{
    testsupport::TestDirectory dir("save_under_kill");
    std::mt19937 random(12345);
    constexpr int kRounds = 20;
    std::size_t interrupted = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::filesystem::remove(dir.Path() / "ready");
        const pid_t pid = StartSaveLoop(dir.Path().string());
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(dir.Path() / "ready") && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the save loop ended on its own";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(std::filesystem::exists(dir.Path() / "ready"));
        if (round % 2 == 0) {
            // Kill somewhere in the following rounds of saves.
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
        } else {
            // Kill while a save's temporary file is being written, however
            // slowly the rest of the loop runs (as under the sanitizers).
            const std::size_t before = TemporaryFiles(dir.Path());
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (TemporaryFiles(dir.Path()) == before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        // This round's saves removed the temporary files earlier kills left:
        // one here is the save this kill cut short.
        if (TemporaryFiles(dir.Path()) > 0) ++interrupted;

        for (const SavedFile& file : kFiles) {
            SCOPED_TRACE(file.name);
            TProtector loader = Loader(file);
            loader.LoadFromFile(dir.File(file.name));
            ASSERT_TRUE(loader.ValidKeyFile()) << loader.LastError();
            const std::vector<std::string> values = MarkerValues(loader.Data(), file.markerOpen);
            ASSERT_FALSE(values.empty());
            // One version throughout: never a mix of the old and the new.
            for (const std::string& value : values) EXPECT_EQ(value, values.front());
            const bool settings = file.name == std::string("Settings.dat");
            EXPECT_TRUE(values.front() == (settings ? "0" : "A") || values.front() == (settings ? "1" : "B"))
                << values.front();
        }
    }
    // A kill inside a save leaves that save's temporary file behind: some
    // kills must have landed there, or the test proved nothing.
    std::printf("kills inside a save: %zu of %d\n", interrupted, kRounds);
    EXPECT_GT(interrupted, 0u);
    // The next save of each file clears what the last kill left.
    for (const SavedFile& file : kFiles) {
        const std::string path = dir.File(file.name);
        platform::WriteWholeFile(path, platform::ReadWholeFile(path, "test", platform::FileBound::Document), "test");
    }
    EXPECT_EQ(TemporaryFiles(dir.Path()), 0u);
}
