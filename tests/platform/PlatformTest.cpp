#include <gtest/gtest.h>
#include <cstring>
#include <cstddef>
#include <sys/un.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/Application.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/MainThread.h"
#include "platform/OperatorDialogs.h"
#include "platform/Text.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using namespace platform;

TEST(LibraryError, CarriesTheSystemsErrorText)
{
    ConversionError e("Invalid hex character", "DovraBase::StringHexToInt");
    EXPECT_STREQ(e.what(),
                 "Exception Error => Invalid hex character => [DovraBase::StringHexToInt]");
    // Catchable as the base class and as a standard exception.
    EXPECT_THROW(throw FileError("x", "y"), LibraryError);
    EXPECT_THROW(throw FileError("x", "y"), std::runtime_error);
}

TEST(ByteText, Latin1RoundTripOfEveryByte)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(ToBytes(FromBytes(all)), all);
    EXPECT_EQ(FromBytes(all).size(), 256);
}

namespace {
// An object whose event handler throws, as a faulty window handler would.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) throw ConversionError("bad value", "Thrower::event");
        return QObject::event(e);
    }
};
}  // namespace

TEST(ApplicationGuard, ExceptionFromAnEventHandlerBecomesAnErrorMessage)
{
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    ASSERT_TRUE(testsupport::WaitFor(
        [] { return !testsupport::Dialogs().Texts("error").empty(); }));
    EXPECT_EQ(testsupport::Dialogs().Texts("error").front(),
              "Exception Error => bad value => [Thrower::event]");
}

TEST(MainThreadPost, RunsInOrderOnTheMainThreadAndDropsForGoneContext)
{
    std::vector<int> order;
    auto context = std::make_unique<QObject>();
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            PostToMain(context.get(), [&order, i] {
                EXPECT_TRUE(IsMainThread());
                order.push_back(i);
            });
    });
    worker.join();
    ASSERT_TRUE(testsupport::WaitFor([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);

    bool ran = false;
    PostToMain(context.get(), [&] { ran = true; });
    context.reset();
    testsupport::ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
}

TEST(OperatorDialogsGuard, MessagesOffTheMainThreadArePostedQuestionsRefused)
{
    bool answer = true;
    std::string value = "keep";
    bool inputOk = true;
    std::thread worker([&] {
        Dialogs().ShowWarning("from a worker");
        answer = Dialogs().AskYesNo("Continue?");
        inputOk = Dialogs().InputBox("Caption", "Prompt", value);
    });
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_FALSE(inputOk);
    EXPECT_EQ(value, "keep");
    ASSERT_TRUE(testsupport::WaitFor(
        [] { return testsupport::Dialogs().Texts("warning").size() == 1; }));
    EXPECT_TRUE(testsupport::Dialogs().Texts("question").empty());
}

TEST(DisplayCheck, FollowsTheEnvironmentAndTheLocalXSocket)
{
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    };
    std::vector<Saved> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? v : "", v != nullptr});
        unsetenv(name);
    }
    EXPECT_FALSE(HasDisplay()) << "nothing set";
    {
        // A server that answers on the abstract socket of a local display
        // while the socket file is gone (cleaned out of /tmp) is reachable.
        // The display number is one no other process holds: test runs of
        // other build trees may do the same at the same time.
        int server = -1;
        std::string display;
        for (int n = 9000 + static_cast<int>(::getpid() % 900); server < 0 && n < 9000 + 900 * 2; ++n) {
            const std::string number = std::to_string(9000 + (n - 9000) % 900);
            if (std::filesystem::exists("/tmp/.X11-unix/X" + number))
                continue;
            const std::string name = std::string(1, '\0') + "/tmp/.X11-unix/X" + number;
            const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(s, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.data(), name.size());
            if (::bind(s, reinterpret_cast<const sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())) == 0) {
                server = s;
                display = ":" + number;
            } else {
                ::close(s);
            }
        }
        ASSERT_GE(server, 0) << "no free display number";
        // Held but not listening: nothing answers there yet.
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_FALSE(HasDisplay()) << "a local display with no X server listening";
        ASSERT_EQ(::listen(server, 4), 0);
        EXPECT_TRUE(HasDisplay()) << "a server that answers without its socket file";
        setenv("DISPLAY", (display + ".0").c_str(), 1);
        EXPECT_TRUE(HasDisplay()) << "the same with a screen number";
        ::close(server);
        EXPECT_FALSE(HasDisplay()) << "the server gone";
        setenv("DISPLAY", ":98x", 1);
        EXPECT_FALSE(HasDisplay()) << "no display number";
    }
    setenv("DISPLAY", "otherhost:0", 1);
    EXPECT_TRUE(HasDisplay()) << "a display on another host is taken as given";
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(HasDisplay());
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(HasDisplay()) << "an explicitly chosen platform";
    for (const auto& s : saved) {
        if (s.set)
            setenv(s.name, s.value.c_str(), 1);
        else
            unsetenv(s.name);
    }
}

// A test process works in a program folder of its own, never in the build's
// folder of executables, which processes running side by side share; the
// program itself keeps the executable's directory.
TEST(ProgramDirectoryOfTheProcess, IsAFolderOfItsOwnInTestsAndTheExecutablesOtherwise)
{
    namespace fs = std::filesystem;
    const std::string executables = QCoreApplication::applicationDirPath().toStdString();
    const fs::path own = ProgramDirectory();
    EXPECT_TRUE(fs::is_directory(own));
    EXPECT_FALSE(fs::equivalent(own, executables));
    EXPECT_TRUE(fs::equivalent(fs::current_path(), own)) << "relative paths land in it too";

    SetProgramDirectory(std::string());
    EXPECT_EQ(ProgramDirectory(), executables);
    SetProgramDirectory("/some/folder");
    EXPECT_EQ(ProgramDirectory(), "/some/folder");
    SetProgramDirectory(own.string());
}

// The id of a process that has ended (a child that exited and was reaped);
// empty when no child could be made.
static std::string EndedProcessId()
{
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) ::_exit(0);
    if (::waitpid(child, nullptr, 0) != child) return {};
    return std::to_string(child);
}

// A writer killed inside a save leaves its temporary file beside the target.
// The next save of that target removes the files of writers that ended, and
// nothing else: not a file another running process may still be writing, not
// another target's, not a name that merely looks alike.
TEST(SafeWrite, RemovesTheTemporaryFilesOfEndedWritersOnly)
{
    testsupport::TestDirectory dir("safe_write");
    const std::string ended = EndedProcessId();
    ASSERT_FALSE(ended.empty());
    const std::string running = std::to_string(::getppid());
    const std::string self = std::to_string(::getpid());

    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"Target.dat.tmp" + ended + "_0", true},
        {"Target.dat.tmp" + ended + "_17", true},
        {"Target.dat.tmp" + running + "_0", false},
        {"Target.dat.tmp" + self + "_5", false},
        {"Other.dat.tmp" + ended + "_0", false},
        {"Target.dat.tmp" + ended, false},
        {"Target.dat.tmp" + ended + "_", false},
        {"Target.dat.tmp_0", false},
        {"Target.dat.tmp" + ended + "_0.bak", false},
        {"Target.dat.tmpx" + ended + "_0", false},
        {"Target.dat.tmp12345678901_0", false},
    };
    for (const Case& c : cases) std::ofstream(dir.File(c.name)) << "half a save";

    WriteWholeFile(dir.File("Target.dat"), std::string("new content"), "test");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(dir.File(c.name)), !c.removed);
    }
    EXPECT_EQ(ReadWholeFile(dir.File("Target.dat"), "test", 64), "new content");
}


// A whole-file read takes a regular file within its bound only: a FIFO with
// no writer, a device, a directory or a file above the bound is refused
// before a byte is read, with the file's name and the reason; the open never
// waits. "No such file" only when nothing is there.
TEST(WholeFileRead, TakesOnlyARegularFileWithinItsBound)
{
    testsupport::TestDirectory dir("whole_read");
    constexpr std::size_t bound = 1u << 20;
    std::ofstream(dir.File("small.dat")) << "content";
    std::ofstream(dir.File("at_bound.dat")).close();
    std::filesystem::resize_file(dir.File("at_bound.dat"), bound);
    std::ofstream(dir.File("huge.dat")).close();
    // Sparse: 1.5 GB that take no room.
    std::filesystem::resize_file(dir.File("huge.dat"), std::uintmax_t{1536} << 20);
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.File("zero.dat"));
    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));

    struct Case {
        const char* name;
        const char* content;  // null: refused
        const char* reason;
    };
    const Case cases[] = {
        {"small.dat", "content", ""},
        {"huge.dat", nullptr, "it is larger than 1048576 bytes"},
        {"fifo", nullptr, "it is not a regular file"},
        {"zero.dat", nullptr, "it is not a regular file"},
        {"folder", nullptr, "it is not a regular file"},
        {"dangling", nullptr, "No such file or directory"},
        {"missing", nullptr, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        if (c.content) {
            EXPECT_EQ(ReadWholeFile(path, "test", bound), c.content);
            continue;
        }
        try {
            ReadWholeFile(path, "test", bound);
            ADD_FAILURE() << "read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Reason(), "Cannot open file '" + path + "': " + c.reason);
        }
    }
    EXPECT_EQ(ReadWholeFile(dir.File("at_bound.dat"), "test", bound).size(), bound);
    EXPECT_THROW(ReadWholeFile(dir.File("at_bound.dat"), "test", bound - 1), FileError);
}
// At start the station clears a folder it writes to of what killed saves
// left there, for every target: only regular files of the temporary-file
// pattern whose writer ended.
TEST(SafeWrite, StartClearsAFolderOfEndedWritersTemporaryFilesOnly)
{
    testsupport::TestDirectory dir("safe_write_start");
    const std::string ended = EndedProcessId();
    ASSERT_FALSE(ended.empty());
    const std::string running = std::to_string(::getppid());

    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"Settings.dat.tmp" + ended + "_0", true},
        {"Süd Ωmega.vwp.tmp" + ended + "_3", true},
        {"a.tmp" + ended + "_12", true},
        {"Settings.dat.tmp" + running + "_0", false},
        {".tmp" + ended + "_0", false},
        {"Settings.dat", false},
        {"notes.tmp", false},
        {"a.tmp" + ended + "_", false},
        {"a.tmp" + ended + "_1.txt", false},
        {"a.tmp_1", false},
    };
    for (const Case& c : cases) std::ofstream(dir.File(c.name)) << "half a save";
    // A directory of that pattern is not one of the station's files.
    const std::string folder = dir.File("b.tmp" + ended + "_0");
    std::filesystem::create_directory(folder);

    EXPECT_EQ(RemoveOrphanedTemporaryFilesIn(dir.Path().string()), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(dir.File(c.name)), !c.removed);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(RemoveOrphanedTemporaryFilesIn(dir.File("missing")), 0u);
}
