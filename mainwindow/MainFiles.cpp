// The main window's files: Settings.dat (load, apply, save, the auto-boot
// decision) and the workspace files (save, load, auto boot).
#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QToolBar>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "app/Form_Settings.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "components/XmlRead.h"
#include "components/Xmlfile.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Heap.h"
#include "platform/Text.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_MapView.h"
#include "tools/Form_ProNetworkView.h"
#include "tools/Form_VarixRouteList.h"
#include "platform/OperatorDialogs.h"

namespace {

constexpr const char* kSettingsFileName = "Settings.dat";
// With this file in the program's directory, loads and saves leave plain
// XML copies of what they read and wrote.
constexpr const char* kDebugFlagFile = "Kestrovia_PC_Pro.cpp";

std::string DateTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    return platform::ToBytes(locale.toString(now.date(), QLocale::ShortFormat) + " " +
                             locale.toString(now.time(), QLocale::LongFormat));
}

}  // namespace

std::uint8_t TMainForm::AutoBootDecision(std::int32_t goodShutdown, std::int32_t enabled, std::int32_t enabledNormal,
                                         std::int32_t showDialog, const std::function<bool()>& ask)
{
    // After a run that did not end through the close, ENABLED alone decides.
    if (goodShutdown == 0) return enabled == 1 ? 1 : 0;
    if (enabledNormal != 1) return 0;
    if (showDialog != 1) return 1;
    return ask && ask() ? 1 : 0;
}

bool TMainForm::IsUsableProgramId(const std::string& id)
{
    if (id.size() != 4) return false;
    for (const char c : id) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == ':') return false;
    }
    return true;
}

bool TMainForm::DebugCopiesWanted() const
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(ApplicationPath) / kDebugFlagFile, ec);
}

void TMainForm::WriteDebugCopy(TXMLFile& document, const std::string& fileName) const
{
    if (!DebugCopiesWanted()) return;
    try {
        platform::WriteWholeFile(fileName, document.strGetAsText(), "TMainForm::WriteDebugCopy");
    } catch (const std::exception&) {
        // A debug copy is a help for developers; its failure changes nothing.
    }
}

std::string TMainForm::SettingsFilePath() const
{
    return (std::filesystem::path(ApplicationPath) / kSettingsFileName).string();
}

// ---------------------------------------------------------------- settings

void TMainForm::LoadSettings()
{
    platform::ChangeDirectory(ApplicationPath);
    // Saves that a killed station left half-way are of no use to anyone.
    platform::RemoveOrphanedTemporaryFilesIn(ApplicationPath);
    const std::string path = SettingsFilePath();
    std::error_code ec;
    bool valid = false;
    if (std::filesystem::exists(path, ec) || std::filesystem::is_symlink(path, ec)) {
        SettingsLoader.LoadFromFile(path);
        valid = SettingsLoader.ValidKeyFile();
        if (!valid) KeepSettingsAside(path, SettingsLoader.LastError());
    }
    if (valid) {
        SettingsDocument->LoadFromString(SettingsLoader.Data());
        if (SettingsDocument->StoppedAtLine() != 0)
            StartNote("The settings file " + path + " could not be read past line " +
                      std::to_string(SettingsDocument->StoppedAtLine()) +
                      " (a value there holds a \"<\" or \">\"). The settings before it were taken; the others "
                      "are the defaults.");
        WriteDebugCopy(*SettingsDocument,
                       (std::filesystem::path(ApplicationPath) / "_saves" / "Settings.load.xml").string());
        if (XmlAttributeOr(SettingsDocument->GetNode("LAYOUT", false), "START_PROGRAM_MINIMIZED", 0) == 0)
            setWindowState(windowState() & ~Qt::WindowMinimized);
        else
            setWindowState(windowState() | Qt::WindowMinimized);
        TXMLNode* autoBoot = SettingsDocument->GetNode("AUTO_BOOT", false);
        AutoBootRequested = AutoBootDecision(
            XmlAttributeOr(autoBoot, "GOOD_SHUTDOWN", 0), XmlAttributeOr(autoBoot, "ENABLED", 0),
            XmlAttributeOr(autoBoot, "ENABLED_NORMAL", 0), XmlAttributeOr(autoBoot, "SHOW_DIALOG", 0),
            [] { return DovraBase::ShowYesNoQuestion("Do you want to load workspace file?", false); });
    } else {
        // A missing or rejected file is rewritten from the current state.
        SaveSettings();
    }
    ApplySettings();
}

void TMainForm::ApplySettings()
{
    if (SettingsForm) SettingsForm->ReadSettingsXML();
    if (TProNetworkView* view = NetworkView()) view->ReadSettingsXML();
    RouteList->ReadSettingsXML();
    CommStack->ReadSettingsXML();
    ComPort->ReadSettingsXML();
    NetPort->ReadSettingsXML();
    TXMLNode* layout = SettingsDocument->GetNode("LAYOUT", false);
    PortToolBar_->setVisible(XmlAttributeOr(layout, "SHOW_PORT_TOOLBAR", 1) != 0);
    UpdatePortToolBar();
    TXMLNode* network = SettingsDocument->GetNode("PRO_NETWORK", false);
    OpenSlavesToRemotePosition = XmlAttributeOr(network, "OPEN_SLAVES_TO_REMOTE_POSITION", 0) != 0 ? 1 : 0;
    AutoOpenServer = XmlAttributeOr(network, "AUTO_OPEN_SERVER", 0) != 0 ? 1 : 0;
    if (SendEMailForm) SendEMailForm->ReadSettingsXML();
    if (TActionLogForm* log = MainForm == this ? ActionLogForm : nullptr) log->ReadSettingsXML();
    for (TMDIChild* child : SlaveWindows()) child->ApplyAlarmSettings();
}

bool TMainForm::SaveSettings()
{
    SettingsDocument->Clear();
    TXMLNode* fileId = SettingsDocument->AddNode("FILE_ID");
    fileId->AddAttribute("NAME", "Dovra Varix PC Pro Settings File");
    fileId->AddAttribute("DATE_TIME", DateTimeText());
    if (SettingsForm) SettingsForm->WriteSettingsXML();
    SettingsDocument->GetNode("AUTO_BOOT", true)->AddAttribute("GOOD_SHUTDOWN", std::to_string(GoodShutdown));
    if (TProNetworkView* view = NetworkView()) view->WriteXML(SettingsDocument->GetNode("PRO_NETWORK", true));
    NetPort->WriteXML(SettingsDocument->AddNode("NET_PORT"));
    ComPort->WriteXML(SettingsDocument->AddNode("COM_PORT"));
    platform::ChangeDirectory(ApplicationPath);
    WriteDebugCopy(*SettingsDocument,
                   (std::filesystem::path(ApplicationPath) / "_saves" / "Settings.save.xml").string());
    try {
        SettingsLoader.SaveToFile(SettingsFilePath(), SettingsDocument->strGetAsText());
    } catch (const std::exception& e) {
        DovraBase::ShowErrorMessage(e.what());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- workspace

bool TMainForm::SaveWorkspace(const std::string& fileName)
{
    TXMLFile document;
    TXMLNode* fileId = document.AddNode("FILE_ID");
    fileId->AddAttribute("NAME", "Kestrovia PC Pro Workspace");
    fileId->AddAttribute("DATE_TIME", DateTimeText());
    document.AddNode("PROGRAM")->AddAttribute("PROGRAM_ID", ProgramId);
    NetPort->WriteXML(document.AddNode("NET_PORT"));
    ComPort->WriteXML(document.AddNode("COM_PORT"));
    TXMLNode* slaves = document.AddNode("SLAVE_LIST");
    for (TMDIChild* child : SlaveWindows())
        if (!child->Poller.Remote) child->WriteSettingsXML(slaves->AddNode("SLAVE"), true);
    TXMLNode* network = document.AddNode("PRO_NETWORK");
    if (TProNetworkView* view = NetworkView()) view->WriteXML(network);
    if (TActionLogForm* log = MainForm == this ? ActionLogForm : nullptr) log->WriteXML(document.AddNode("ACTION_LOG"));
    if (RouteListEditor) RouteListEditor->WriteXML(document.AddNode("ROUTE_LIST_EDITOR"));
    if (TMapViewForm* map = MainForm == this ? MapViewForm : nullptr) map->WriteXML(document.AddNode("MAP_VIEW"));
    if (TActionListViewForm* actions = MainForm == this ? ActionListViewForm : nullptr)
        actions->WriteXML(document.AddNode("ACTION_EDITOR"));
    try {
        WPLoader.SaveToFile(fileName, document.strGetAsText());
    } catch (const std::exception& e) {
        DovraBase::ShowErrorMessage(e.what());
        return false;
    }
    WriteDebugCopy(document, fileName + ".save.xml");
    return true;
}

bool TMainForm::LoadWorkspace(const std::string& fileName, bool autoBoot)
{
    // The value log starts afresh and logs nothing while the workspace
    // loads; it logs again afterwards, however the load ends.
    TActionLogForm* log = MainForm == this ? ActionLogForm : nullptr;
    if (log) {
        log->SetLogFileName("");
        log->ClearLog();
        log->SetLogging(false);
    }
    const auto loggingOnAgain = qScopeGuard([log] {
        if (log) log->SetLogging(true);
    });
    if (!autoBoot) WPLoader.LoadFromFile(fileName);
    if (!WPLoader.ValidKeyFile()) {
        DovraBase::ShowErrorMessage(
            WPLoader.ReadRefused()
                ? WPLoader.LastError()
                : "Workspace file is corrupted or is not compatible with current version of Dovra Varix PC Pro!");
        UpdatePortToolBar();
        return false;
    }
    TXMLFile document;
    // Parsed from a copy of its lines: parsed in place (ParseText) the load
    // is no faster, and the heap it leaves holds 6 MB more for 126 windows
    // after the trim below.
    document.LoadFromString(WPLoader.Data());
    // The document holds what the windows are made from: the file's text
    // (6 MB for 126 windows) is not needed any more.
    WPLoader.Clear();
    WriteDebugCopy(document, fileName + ".load.xml");

    // The stored slaves' identifiers begin with the stored program ID; an ID
    // this station could not use again keeps the current one.
    const std::string id = document.GetNode("PROGRAM", true)->strGetAttributeValue("PROGRAM_ID", "");
    if (IsUsableProgramId(id)) SetProgramId(id);

    TXMLNode* comPort = document.GetNode("COM_PORT", true);
    ComPort->ReadXML(comPort);
    if (autoBoot) {
        // Only the auto-boot load reopens the ports that were open; there
        // are eight connections, whatever the file holds.
        TXMLNode* list = comPort->GetNode("CONNECTION_LIST", true);
        const std::uint32_t count = std::min<std::uint32_t>(list->u32GetNodeCount(), 8);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (XmlAttributeOr(list->GetNodeAt(i), "CONNECTED", 0) == 1) {
                try {
                    ComPort->OpenPort("ComPort" + std::to_string(i + 1));
                } catch (const std::exception&) {
                    // The auto-boot load is part of the start: noted, not asked.
                    StartNote("Cannot open port! (ComPort" + std::to_string(i + 1) + ", auto-boot workspace " +
                              fileName + ")");
                }
            }
        }
    }
    if (TXMLNode* slaves = document.GetNode("SLAVE_LIST", false)) {
        // The tools' port lists are refreshed once, after the last window.
        SlaveListBatch batch(*this);
        // The window limit holds for a load as for the New button: the
        // slaves past it are left out, with one message for all of them.
        for (std::uint32_t i = 0; i < slaves->u32GetNodeCount(); ++i) {
            if (ChildWindowCount() >= MaxSlaveCount) {
                const std::string text = "Maximum number of slaves exceeded!";
                if (autoBoot)
                    StartNote(text + " The auto-boot workspace " + fileName + " holds " +
                              std::to_string(slaves->u32GetNodeCount()) + " slaves; those after the first " +
                              std::to_string(i) + " were left out.");
                else
                    DovraBase::ShowErrorMessage(text);
                break;
            }
            CreateSlaveFromXML(slaves->GetNodeAt(i), autoBoot, 1);
        }
    }
    if (RouteListEditor) RouteListEditor->ReadXML(document.GetNode("ROUTE_LIST_EDITOR", false), true);
    if (TMapViewForm* map = MainForm == this ? MapViewForm : nullptr) map->ReadXML(document.GetNode("MAP_VIEW", false));
    if (TActionListViewForm* actions = MainForm == this ? ActionListViewForm : nullptr)
        actions->ReadXML(document.GetNode("ACTION_EDITOR", false));
    if (log) log->ReadXML(document.GetNode("ACTION_LOG", false));
    if (document.StoppedAtLine() != 0) {
        // Said, not taken silently: what follows the line is not loaded.
        const std::string text = "The workspace " + fileName + " could not be read past line " +
                                 std::to_string(document.StoppedAtLine()) +
                                 " (a value there holds a \"<\" or \">\"). What came before it was loaded (" +
                                 std::to_string(CountLocalSlaves()) + " slaves); the rest of the file was left out.";
        if (autoBoot)
            StartNote(text);
        else
            DovraBase::ShowErrorMessage(text);
    }
    // Routed values are present at once.
    for (TMDIChild* child : SlaveWindows())
        if (child->GetRoutedInputCount() > 0 && child->IsConnected()) child->SendRequest(6);
    UpdatePortToolBar();
    // The parse tree and the new windows' first layout and paint leave tens
    // of MB of freed heap behind (over 60 MB for 126 windows). It goes back
    // to the system a second after the load, when the windows have shown, so
    // the station's resident memory is what its windows keep, not the load's
    // high-water mark.
    platform::TrimHeapSoon(std::chrono::seconds(1));
    return true;
}

void TMainForm::AutoBootWorkspace()
{
    const std::string name =
        SettingsDocument->GetNode("AUTO_BOOT", true)->strGetAttributeValue("WP_FILE_NAME", "");
    if (name.empty()) return;
    // The start goes on without it and leaves the setting as it is: the
    // file may be on a share not yet mounted, and the next start tries again.
    // Not found only when nothing is there (a link to nothing included);
    // anything else there is read, and the read says why it is refused.
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) {
        StartNote("The auto-boot workspace " + name +
                  " was not found. The station started without it and tries it again at the next start.");
        return;
    }
    platform::RemoveOrphanedTemporaryFiles(name);
    WPLoader.LoadFromFile(name);
    if (!WPLoader.ValidKeyFile()) {
        StartNote("The auto-boot workspace " + name + " cannot be read (" + WPLoader.LastError() +
                  "). The station started without it and tries it again at the next start.");
        WPLoader.Clear();
        return;
    }
    LoadWorkspace(name, true);
}

void TMainForm::StationLogLine(const std::string& line)
{
    if (SendEMailForm && MainForm == this) SendEMailForm->LogLine(line);
    if (CommStack) CommStack->AddLogLine(line);
}

void TMainForm::StartNote(const std::string& text)
{
    StationLogLine(text);
    // The note names files: their bytes are shown as the file system names them.
    const QString shown = platform::FromFileName(text);
    if (NoteBox_) {
        NoteBox_->setText(NoteBox_->text() + "\n\n" + shown);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), shown, QMessageBox::Ok, this);
    box->setObjectName("StationNote");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setModal(false);
    NoteBox_ = box;
    // Shown once the start is back in the event loop, in front of every
    // station window as every box is.
    QTimer::singleShot(0, box, [box] {
        platform::PlaceDialog(*box);
        box->show();
        box->raise();
    });
}

void TMainForm::KeepSettingsAside(const std::string& path, const std::string& reason)
{
    // The damaged file stays for whoever wants to look at it; the defaults
    // that follow are written into a fresh file (an unreadable one would be
    // rewritten unreadable and the settings would never persist).
    std::string aside;
    const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss").toStdString();
    for (int n = 0; n < 100; ++n) {
        aside = path + ".damaged-" + stamp + (n ? "-" + std::to_string(n) : std::string());
        std::error_code ec;
        if (!std::filesystem::exists(aside, ec) && !std::filesystem::is_symlink(aside, ec)) break;
    }
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        StartNote("The settings file " + path + " cannot be read (" + reason + "). It was kept as " + aside +
                  "; the station starts with default settings.");
    } else {
        StartNote("The settings file " + path + " cannot be read (" + reason +
                  ") nor kept aside; the station starts with default settings.");
    }
}

void TMainForm::LoadWorkspaceCommand()
{
    if (!DovraBase::ShowYesNoQuestion("Are you sure you want to close current workspace and load a new one?", false))
        return;
    CloseLocalSlaves();
    const std::string name = OpenWorkspaceDialog ? OpenWorkspaceDialog() : std::string();
    if (name.empty()) return;
    TActionListViewForm* actions = MainForm == this ? ActionListViewForm : nullptr;
    if (actions) actions->Stop();
    LoadWorkspace(name, false);
    if (actions) actions->Start();
}

void TMainForm::SaveWorkspaceCommand()
{
    if (SlaveList->GetCount() == 0) {
        DovraBase::ShowErrorMessage("There are currently no slaves open and therefor nothing to save!");
        return;
    }
    const std::string name = SaveWorkspaceDialog ? SaveWorkspaceDialog() : std::string();
    if (!name.empty()) SaveWorkspace(name);
}

void TMainForm::SettingsCommand()
{
    if (!SettingsForm) return;
    switch (SettingsForm->GetAccessLevel()) {
    case 2:
        SettingsForm->SetReadOnly(false);
        platform::KeepDialogInFront(*SettingsForm);
        SettingsForm->exec();
        break;
    case 1:
        SettingsForm->SetReadOnly(true);
        platform::KeepDialogInFront(*SettingsForm);
        SettingsForm->exec();
        break;
    default:
        DovraBase::ShowErrorMessage("You are not allowed to view settings!");
        break;
    }
}
