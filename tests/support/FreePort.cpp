#include "support/FreePort.h"

#include <QHostAddress>
#include <QTcpServer>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <unistd.h>

namespace testsupport {

namespace {

// Whether the port can be listened on at every address.
bool FreeOnAll(std::uint16_t port, const std::vector<std::string>& addresses)
{
    std::vector<std::unique_ptr<QTcpServer>> held;
    for (const std::string& address : addresses) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(QHostAddress(QString::fromStdString(address)), port)) return false;
        held.push_back(std::move(server));
    }
    return true;
}

// The first port of the kernel's ephemeral range (32768 where it says none).
int EphemeralLow()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    int high = 0;
    return range >> low >> high && low > 0 ? low : 32768;
}

}  // namespace

std::uint16_t FreeLoopbackPort(const std::vector<std::string>& addresses)
{
    constexpr int kLowest = 10000;
    const int below = EphemeralLow();
    if (below - kLowest >= 1000) {
        // One sequence of candidates per process, so that tests starting
        // together try different ports.
        static std::mt19937 random(static_cast<std::mt19937::result_type>(
            ::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
        std::uniform_int_distribution<int> pick(kLowest, below - 1);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port = static_cast<std::uint16_t>(pick(random));
            if (FreeOnAll(port, addresses)) return port;
        }
    }
    // No room below the range: the kernel's choice on the first address.
    for (int attempt = 0; attempt < 50 && !addresses.empty(); ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress(QString::fromStdString(addresses.front())), 0)) continue;
        const std::uint16_t port = first.serverPort();
        first.close();
        if (FreeOnAll(port, addresses)) return port;
    }
    return 0;
}

}  // namespace testsupport
