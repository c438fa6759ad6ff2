#pragma once
// A program directory of its own for the station program started as a
// second process: a fresh temporary folder holding a hard link to (or a
// copy of) the station executable built beside the tests, so that the
// program finds its Settings.dat and its ports/COMn links there (the
// program's directory is the executable's). Removed with everything in it.
#include <stdlib.h>

#include <QProcess>
#include <QTcpSocket>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "components/Protector.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/Definitions.h"

namespace testsupport {

class StationProgram {
public:
    static constexpr const char* ExecutableName = "KestroviaPCPro";

    // binDirectory: where the station executable was built.
    explicit StationProgram(const std::filesystem::path& binDirectory, const std::string& prefix = "station")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) return;
        Path = pattern;
        std::error_code ec;
        std::filesystem::create_hard_link(binDirectory / ExecutableName, Executable(), ec);
        if (ec) {
            ec.clear();
            std::filesystem::copy_file(binDirectory / ExecutableName, Executable(), ec);
        }
        Ready = !ec;
    }
    ~StationProgram()
    {
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    StationProgram(const StationProgram&) = delete;
    StationProgram& operator=(const StationProgram&) = delete;

    std::filesystem::path Executable() const { return Path / ExecutableName; }

    // Starts the program as a person starts it, in its own directory, with
    // its own address on this host and the variables given (offscreen unless
    // told otherwise); false when it did not start.
    bool Start(QProcess& process, const std::string& bindAddress,
               const std::vector<std::pair<std::string, std::string>>& variables = {{"QT_QPA_PLATFORM", "offscreen"}}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("STATION_BIND_ADDRESS", QString::fromStdString(bindAddress));
        for (const auto& [name, value] : variables) environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(Path.string()));
        process.start(QString::fromStdString(Executable().string()), {});
        return process.waitForStarted(5000);
    }

    std::filesystem::path Path;
    bool Ready = false;
};

// Whether something on the address takes a TCP connection on the port now.
inline bool AcceptsConnections(const std::string& address, std::uint16_t port)
{
    QTcpSocket probe;
    probe.connectToHost(QString::fromStdString(address), port);
    return probe.waitForConnected(100);
}

// The text of a Settings.dat that loads the workspace at start (the last run
// did not end through the close, so ENABLED alone decides) and opens the
// server at start on the port when openServer is set.
inline std::string AutoStartSettings(const std::string& workspace, std::uint16_t networkPort, bool openServer)
{
    TXMLFile settings;
    TXMLNode* boot = settings.AddNode("AUTO_BOOT");
    boot->AddAttribute("ENABLED", "1");
    boot->AddAttribute("WP_FILE_NAME", workspace);
    boot->AddAttribute("GOOD_SHUTDOWN", "0");
    TXMLNode* network = settings.AddNode("PRO_NETWORK");
    network->AddAttribute("NETWORK_PORT", std::to_string(networkPort));
    network->AddAttribute("AUTO_OPEN_SERVER", openServer ? "1" : "0");
    return settings.strGetAsText();
}

// The sealed container of a station's Settings.dat, as the station seals it.
inline TProtector SettingsContainer()
{
    TDefinitionBuffers keys;
    keys.FillMainWindowBuffers();
    TProtector settings;
    settings.UseFileID = true;
    settings.CompressData = true;
    settings.Key = keys.SettingsKey;
    settings.FileID = "Kestrvia PC Pro Settings File";
    return settings;
}

}  // namespace testsupport
