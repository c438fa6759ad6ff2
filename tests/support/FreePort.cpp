#include "support/FreePort.h"

#include <QHostAddress>
#include <QTcpServer>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

namespace testsupport {
namespace {

// The lowest port the system hands out for outgoing connections.
int EphemeralLow()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    if (!(range >> low) || low <= 2048) low = 32768;
    return low;
}

// Reserves the port among the test processes: an exclusive lock on a file
// named after it, held until the process ends (the descriptor stays open).
bool Reserve(std::uint16_t port)
{
    const std::string folder = "/tmp/station-test-ports";
    ::mkdir(folder.c_str(), 01777);
    const std::string path = folder + "/" + std::to_string(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

bool FreeOnEveryAddress(std::uint16_t port)
{
    QTcpServer first, second, third;
    return first.listen(QHostAddress(QStringLiteral("127.0.0.1")), port) &&
           second.listen(QHostAddress(QStringLiteral("127.0.0.2")), port) &&
           third.listen(QHostAddress(QStringLiteral("127.0.0.3")), port);
}

}  // namespace

std::uint16_t FreePort()
{
    static std::mutex mutex;
    static std::mt19937 random(static_cast<std::uint32_t>(::getpid()) ^
                               static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const std::lock_guard lock(mutex);
    const int high = EphemeralLow() - 1;
    const int low = high > 12000 ? high - 10000 : 1024;
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = static_cast<std::uint16_t>(pick(random));
        if (Reserve(port) && FreeOnEveryAddress(port)) return port;
    }
    return 0;
}

}  // namespace testsupport
