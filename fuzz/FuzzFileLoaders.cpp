// The station's file loaders: Settings.dat, a workspace and a slave file,
// each holding any text, sealed as the station seals it, and the map view's
// background picture (a bitmap, an icon or a JPEG picture of any bytes). The
// whole station runs (offscreen, its dialogs answered at once, its serial
// ports pointing nowhere), and every load ends without fault, whatever the
// file holds.
#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Slave.h"
#include "components/Protector.h"
#include "core/Definitions.h"
#include "fuzz/FuzzSupport.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "platform/Files.h"
#include "platform/OperatorDialogs.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_MapView.h"

namespace {

// Messages are dropped; questions and inputs are declined.
class TSilentDialogs : public platform::OperatorDialogs {
public:
    void ShowError(const std::string&) override {}
    void ShowInformation(const std::string&) override {}
    void ShowWarning(const std::string&) override {}
    bool AskYesNo(const std::string&, bool) override { return false; }
    bool InputBox(const std::string&, const std::string&, std::string&) override { return false; }
};

struct TStation {
    std::filesystem::path Directory;
    // The loaders make the program directory the current one; the fuzzer's
    // own files are relative to where it started.
    std::filesystem::path StartDirectory = std::filesystem::current_path();
    TMDIChild* Slave = nullptr;
};

TStation& Station()
{
    static TStation station = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "fuzz_FileLoaders";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's own globals may be gone when static
        // objects are torn down at exit.
        new QApplication(argc, argv);
        platform::SetOperatorDialogs(std::make_unique<TSilentDialogs>());

        TStation s;
        char pattern[] = "/tmp/fuzz_station_XXXXXX";
        s.Directory = ::mkdtemp(pattern);
        // Every serial port points at a device that does not exist.
        std::filesystem::create_directories(s.Directory / "ports");
        for (int n = 1; n <= 8; ++n)
            std::filesystem::create_symlink("/nonexistent/tty", s.Directory / "ports" / ("COM" + std::to_string(n)));

        CreateApplicationForms();
        // The windows go at exit before the application object and the
        // list of windows (both made before this handler was registered).
        std::atexit([] { DestroyApplicationForms(); });
        MainForm->ApplicationPath = s.Directory.string();
        MainForm->PortSetupDialog = [](TCommPort*) { return false; };
        MainForm->OpenWorkspaceDialog = [] { return std::string(); };
        MainForm->SaveWorkspaceDialog = [] { return std::string(); };
        MainForm->VisualDelayTick = 1;
        if (MapViewForm) MapViewForm->LoadDialog = [] { return std::string(); };
        if (ActionLogForm) ActionLogForm->Log().SaveLogDialog = [] { return std::string(); };
        MainForm->show();
        QCoreApplication::processEvents();
        s.Slave = MainForm->CreateSlave(1);
        QCoreApplication::processEvents();
        return s;
    }();
    return station;
}

TProtector Container(std::uint8_t kind)
{
    TDefinitionBuffers keys;
    keys.FillMainWindowBuffers();
    TProtector container;
    container.UseFileID = true;
    container.CompressData = true;
    switch (kind) {
    case 0:
        container.Key = keys.SettingsKey;
        container.FileID = "Kestrvia PC Pro Settings File";
        break;
    case 1:
        container.Key = keys.WorkspaceKey;
        container.FileID = "Kestrovia PC Pro Workspace File";
        break;
    default:
        container.Key = TDefinitionBuffers().SlaveFileKey;
        container.FileID = SlaveFileID;
        break;
    }
    return container;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TStation& station = Station();
    fuzz::TInput input(data, size);
    const std::uint8_t kind = input.Byte() % 6;
    const std::string text = input.Rest();
    if (kind >= 3) {
        // A picture that does not load raises and leaves the map as it was.
        const char* names[3] = {"Fuzz.bmp", "Fuzz.ico", "Fuzz.jpg"};
        const std::string file = (station.Directory / names[kind - 3]).string();
        platform::WriteWholeFile(file, text, "fuzz");
        try {
            if (MapViewForm) MapViewForm->SetBackgroundImage(file);
        } catch (const std::exception&) {
        }
        std::filesystem::current_path(station.StartDirectory);
        return 0;
    }
    TProtector container = Container(kind);

    switch (kind) {
    case 0:
        container.SaveToFile((station.Directory / "Settings.dat").string(), text);
        MainForm->LoadSettings();
        break;
    case 1: {
        const std::string file = (station.Directory / "Fuzz.kpw").string();
        container.SaveToFile(file, text);
        // As the menu command does: the workspace replaces the slave windows.
        MainForm->CloseLocalSlaves();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        station.Slave = nullptr;
        MainForm->LoadWorkspace(file, false);
        break;
    }
    default: {
        if (!station.Slave) station.Slave = MainForm->CreateSlave(1);
        if (!station.Slave) break;
        const std::string file = (station.Directory / "Fuzz.kps").string();
        container.SaveToFile(file, text);
        station.Slave->LoadSettingsFromFile(file);
        break;
    }
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::filesystem::current_path(station.StartDirectory);
    return 0;
}
