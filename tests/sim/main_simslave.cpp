// simslave: plays a radio modem with slaves behind it on a pseudo-terminal,
// linked as ports/COMn in a program directory, so that the station can be
// tried without hardware. Runs until interrupted (Ctrl+C).
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/SimSlave.h"

namespace {

const char kUsage[] =
    "usage: simslave PROGRAM_DIR [--port N] [--vary] [--slave ADDRESS:TYPE[:EXTENSIONS]]...\n"
    "  Makes a pseudo-terminal, links it as PROGRAM_DIR/ports/COMN (default COM1)\n"
    "  and answers as a radio modem with the given slaves behind it until\n"
    "  interrupted. ADDRESS is the slave's radio address (decimal, 0 to 127),\n"
    "  TYPE its device type: 1 Varix 100, 2 Varix 200, 3 Varix 300, 4 Nubra 100,\n"
    "  5 Ombra; EXTENSIONS the three extension characters (F none, 1 Varix 200,\n"
    "  2 Varix 300; default FFF). Default: one Varix 100 at address 1.\n"
    "  Inputs follow the outputs the station sets; with --vary the first analog\n"
    "  input of a Varix 100 or 200 takes a new value at every poll. On SIGUSR1 it prints the\n"
    "  number of complete answers sent so far as \"simslave: answers N\", after a line\n"
    "  \"simslave: slave A heard SET N output D\" per slave (SETs heard, outputs held).\n"
    "  --silent A: slave A answers nothing; --miss-set A: slave A misses its first SET;\n"
    "  --late-set A: slave A acknowledges every SET after --overdue MS (default 2500);\n"
    "  --inputs A:DATA: the input data slave A's base unit starts with.\n";

struct SlaveArg {
    int address;
    int type;
    std::string extensions;
};

bool ParseSlave(const std::string& text, SlaveArg& slave)
{
    const auto first = text.find(':');
    if (first == std::string::npos) return false;
    const auto second = text.find(':', first + 1);
    try {
        slave.address = std::stoi(text.substr(0, first));
        slave.type = std::stoi(text.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                    : second - first - 1));
    } catch (...) {
        return false;
    }
    slave.extensions = second == std::string::npos ? "FFF" : text.substr(second + 1);
    return slave.address >= 0 && slave.address <= 127 && slave.type >= 1 && slave.type <= 5 &&
           slave.extensions.size() == 3;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    const std::filesystem::path directory = args[0];
    int port = 1;
    std::vector<SlaveArg> slaves;
    bool vary = false;
    std::vector<std::pair<std::string, int>> misbehaving;
    std::vector<std::pair<int, std::string>> inputs;
    int overdueMs = 2500;
    auto number = [](const std::string& text) {
        try {
            return std::stoi(text);
        } catch (...) {
            return -1;
        }
    };
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size()) {
            try {
                port = std::stoi(args[++i]);
            } catch (...) {
                port = 0;
            }
            if (port < 1 || port > 16) {
                std::cerr << "simslave: the port number must be 1 to 16\n";
                return 2;
            }
        } else if (args[i] == "--vary") {
            vary = true;
        } else if ((args[i] == "--silent" || args[i] == "--miss-set" || args[i] == "--late-set") &&
                   i + 1 < args.size()) {
            misbehaving.emplace_back(args[i], number(args[i + 1]));
            ++i;
        } else if (args[i] == "--inputs" && i + 1 < args.size()) {
            const std::string text = args[++i];
            const auto colon = text.find(':');
            if (colon == std::string::npos) {
                std::cerr << "simslave: bad inputs '" << text << "'\n" << kUsage;
                return 2;
            }
            inputs.emplace_back(number(text.substr(0, colon)), text.substr(colon + 1));
        } else if (args[i] == "--overdue" && i + 1 < args.size()) {
            overdueMs = number(args[++i]);
        } else if (args[i] == "--slave" && i + 1 < args.size()) {
            SlaveArg slave{};
            if (!ParseSlave(args[++i], slave)) {
                std::cerr << "simslave: bad slave '" << args[i] << "'\n" << kUsage;
                return 2;
            }
            slaves.push_back(slave);
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (slaves.empty()) slaves.push_back({1, 1, "FFF"});

    // Signals are taken by sigwait below, in no other thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sim::SimSlave line;
    line.SetLoopback(true);
    line.SetVarying(vary);
    // Runs for days: counts only, no record of every frame.
    line.KeepFrames(false);
    for (const SlaveArg& s : slaves) line.AddSlave(s.address, s.type, s.extensions);
    line.SetOverdueDelay(std::chrono::milliseconds(std::max(overdueMs, 0)));
    for (const auto& [address, data] : inputs) line.SetInputData(address, 0, data);
    for (const auto& [what, address] : misbehaving) {
        if (what == "--silent") line.SetBehaviour(address, sim::Reply::Silent);
        if (what == "--miss-set") line.ScriptNextFor(address, "SET", sim::Reply::Silent);
        if (what == "--late-set") line.SetBehaviourFor(address, "SET", sim::Reply::Overdue);
    }

    const std::filesystem::path link = directory / "ports" / ("COM" + std::to_string(port));
    std::error_code ec;
    std::filesystem::create_directories(link.parent_path(), ec);
    std::filesystem::remove(link, ec);
    std::filesystem::create_symlink(line.DevicePath(), link, ec);
    if (ec) {
        std::cerr << "simslave: cannot link " << link << ": " << ec.message() << "\n";
        return 1;
    }
    std::cout << "simslave: COM" << port << " is " << line.DevicePath() << " (" << link.string() << ")\n";
    for (const SlaveArg& s : slaves)
        std::cout << "simslave: slave " << s.address << " device type " << s.type << " extensions "
                  << s.extensions << "\n";
    std::cout << "simslave: running, Ctrl+C ends" << std::endl;

    const auto answers = [&] {
        std::uint64_t n = 0;
        for (const SlaveArg& s : slaves) n += line.Counts(s.address).complete;
        return n;
    };
    int signal = 0;
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
        for (const SlaveArg& s : slaves)
            std::cout << "simslave: slave " << s.address << " heard SET " << line.HeardOf(s.address, "SET")
                      << " output " << line.OutputData(s.address, 0) << "\n";
        std::cout << "simslave: answers " << answers() << std::endl;
    }
    std::filesystem::remove(link, ec);
    std::cout << "simslave: " << answers() << " answers sent, link removed\n";
    return 0;
}
