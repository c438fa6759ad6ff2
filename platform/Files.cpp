#include "platform/Files.h"

#include "platform/Errors.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string ErrnoText(int err)
{
    return std::strerror(err);
}

// The temporary file name of a write of fileName by process pid.
std::string TemporaryName(const std::string& fileName, pid_t pid, unsigned serial)
{
    return fileName + ".tmp" + std::to_string(pid) + "_" + std::to_string(serial);
}

// The process id in the name of a temporary file whose "<pid>_<serial>"
// part begins at position at, or 0 when the rest is not one.
pid_t TemporaryFileOwnerAt(const std::string& name, std::size_t at)
{
    if (at >= name.size())
        return 0;
    const std::string rest = name.substr(at);
    const std::size_t bar = rest.find('_');
    if (bar == 0 || bar == std::string::npos || bar + 1 == rest.size() || bar > 9)
        return 0;
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != bar && (rest[i] < '0' || rest[i] > '9'))
            return 0;
    return static_cast<pid_t>(std::stol(rest.substr(0, bar)));
}

// The process id in the name of a temporary file of the target named base
// ("<base>.tmp<pid>_<serial>"), or 0 when the name is not one.
pid_t TemporaryFileOwner(const std::string& name, const std::string& base)
{
    const std::string prefix = base + ".tmp";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return 0;
    return TemporaryFileOwnerAt(name, prefix.size());
}

// The process id in the name of a temporary file of any target
// ("<name>.tmp<pid>_<serial>" with a name before it), or 0.
pid_t AnyTemporaryFileOwner(const std::string& name)
{
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos || tmp == 0)
        return 0;
    return TemporaryFileOwnerAt(name, tmp + 4);
}

// A process that wrote a temporary file and no longer runs. A process that
// still runs (another station, or this one) may be writing its file.
bool Ended(pid_t owner)
{
    return owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

void RemoveOrphanedTemporaryFiles(const std::string& fileName)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(dir)) {
        if (Ended(TemporaryFileOwner(entry->d_name, base)))
            orphans.push_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& orphan : orphans)
        ::unlink((slash == std::string::npos ? orphan : directory + orphan).c_str());
}

std::size_t RemoveOrphanedTemporaryFilesIn(const std::string& directory)
{
    const std::string prefix = directory.empty() ? std::string("./")
                               : directory.back() == '/' ? directory : directory + "/";
    DIR* dir = ::opendir(prefix.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> orphans;
    while (const dirent* entry = ::readdir(dir)) {
        if (Ended(AnyTemporaryFileOwner(entry->d_name)))
            orphans.push_back(prefix + entry->d_name);
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& orphan : orphans) {
        // Only files: a directory or link of that name is not one of ours.
        struct stat st {};
        if (::lstat(orphan.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(orphan.c_str()) == 0)
            ++removed;
    }
    return removed;
}

bool ChangeDirectory(const std::string& directory)
{
    return !directory.empty() && ::chdir(directory.c_str()) == 0;
}

std::string ReadWholeFile(const std::string& fileName, const std::string& where, std::size_t maxSize)
{
    // Opened without waiting: a FIFO with no writer would hold the open (and
    // the start) for ever. What it is decides before a byte is read.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileError("Cannot open file '" + fileName + "': " + ErrnoText(errno), where);
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError("Cannot open file '" + fileName + "': " + ErrnoText(errno), where);
    if (!S_ISREG(st.st_mode))
        throw FileError("Cannot open file '" + fileName + "': it is not a regular file", where);
    const auto tooLarge = [&] {
        return FileError("Cannot open file '" + fileName + "': it is larger than " + std::to_string(maxSize) +
                             " bytes",
                         where);
    };
    if (static_cast<std::uint64_t>(st.st_size) > maxSize)
        throw tooLarge();
    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    // A file that grows while it is read is still held to the bound.
    for (;;) {
        const std::size_t room = maxSize - std::min(maxSize, content.size());
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room + 1));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("Cannot read file '" + fileName + "': " + ErrnoText(errno), where);
        }
        if (static_cast<std::size_t>(n) > room)
            throw tooLarge();
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

void WriteWholeFile(const std::string& fileName, const void* data, std::size_t size,
                    const std::string& where)
{
    static std::atomic<unsigned> counter{0};
    std::string tempName;
    int fd = -1;
    // Closed on every way out but the one that closes it itself.
    auto closeFile = qScopeGuard([&fd] {
        if (fd >= 0)
            ::close(fd);
    });
    // A fresh name in the same directory, so the rename stays on one file system.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = TemporaryName(fileName, ::getpid(), counter.fetch_add(1));
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw FileError("Cannot create file '" + fileName + "': " + ErrnoText(errno), where);

    auto fail = [&](const char* what) {
        const int err = errno;
        ::close(fd);
        fd = -1;
        ::unlink(tempName.c_str());
        throw FileError(std::string(what) + " '" + fileName + "': " + ErrnoText(err), where);
    };

    // Keep the permissions of a file that is replaced.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, st.st_mode & 07777);

    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("Cannot write file");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        fail("Cannot write file");
    closeFile.dismiss();
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempName.c_str());
        throw FileError("Cannot write file '" + fileName + "': " + ErrnoText(err), where);
    }
    if (::rename(tempName.c_str(), fileName.c_str()) != 0) {
        const int err = errno;
        ::unlink(tempName.c_str());
        throw FileError("Cannot replace file '" + fileName + "': " + ErrnoText(err), where);
    }
    RemoveOrphanedTemporaryFiles(fileName);
}

namespace {
std::mutex programDirectoryMutex;
std::string programDirectory;
}  // namespace

void SetProgramDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(programDirectoryMutex);
    programDirectory = directory;
}

std::string ProgramDirectory()
{
    {
        // Serial reader threads ask too.
        std::lock_guard<std::mutex> lock(programDirectoryMutex);
        if (!programDirectory.empty()) return programDirectory;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return exe.parent_path().string();
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

}  // namespace platform
