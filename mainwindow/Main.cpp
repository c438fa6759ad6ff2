#include "mainwindow/Main.h"
#include "mainwindow/RemoteSetQueue.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>

#include "alarms/Form_ActionEditor.h"
#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Form_Settings.h"
#include "app/Form_SafeModeSettings.h"
#include "app/Form_VisualDelay.h"
#include "app/SlaveFrame.h"
#include "app/VarixRoute.h"
#include "app/about.h"
#include "comm/BasicLog.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "components/CommPort.h"
#include "components/CommPortSetupDialog.h"
#include "components/Commporttools.h"
#include "components/Led.h"
#include "tools/Form_MapView.h"
#include "components/Thelpfilehandler.h"
#include "components/Xmlfile.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "core/NameTables.h"
#include "platform/Application.h"
#include "platform/OperatorDialogs.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/WindowPlacement.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/MainWindowGeometry.h"
#include "mainwindow/TitleBarIconStyle.h"
#include "tools/CommPortDataLog.h"
#include "tools/CommStackView.h"
#include "tools/DataTracker.h"
#include "tools/Form_ChannelSelector.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_UnitConversion.h"
#include "tools/Form_ProNetworkView.h"
#include "tools/Form_VarixRouteList.h"

namespace {

constexpr int kPortCount = 8;

std::string ConnectionName(int port) { return "ComPort" + std::to_string(port); }

// The application-wide value log and unit conversion editor serve the
// application's main window only.
TActionLogForm* ValueLogOf(const TMainForm* form) { return MainForm == form ? ActionLogForm : nullptr; }
TUnitConversion* UnitConversionOf(const TMainForm* form) { return MainForm == form ? UnitConversion : nullptr; }
TChannelSelector* ChannelSelectorOf(const TMainForm* form) { return MainForm == form ? ChannelSelector : nullptr; }
TActionListViewForm* ActionListOf(const TMainForm* form) { return MainForm == form ? ActionListViewForm : nullptr; }
TMapViewForm* MapViewOf(const TMainForm* form) { return MainForm == form ? MapViewForm : nullptr; }

}  // namespace

TMainForm::TMainForm(QWidget* parent)
    : QMainWindow(parent), MdiArea_(new QMdiArea(this))
{
    // The slave windows' sub-windows share their title-bar icons.
    TTitleBarIconStyle::Install();
    setObjectName("MainForm");
    setCentralWidget(MdiArea_);
    MdiArea_->setObjectName("MdiArea");
    MdiArea_->setBackground(QColor(128, 128, 128));
    // Slave windows that lie beyond the area (after a tiling, or on a small
    // screen) stay in reach through the scroll bars.
    MdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A slave window that becomes the active child takes the unit conversion editor along.
    QObject::connect(MdiArea_, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow* sub) {
        if (auto* child = sub ? dynamic_cast<TMDIChild*>(sub->widget()) : nullptr) child->FormActivate();
    });
    BuildMenu();
    BuildToolBars();
    BuildStatusBar();
    resize(1024, 768);

    // The shared objects, in the order the rest of the program relies on.
    SlaveList = std::make_unique<TSlaveList>("SlaveList");
    RouteList = std::make_unique<TVarixRouteObjectList>();
    SettingsDocument = std::make_unique<TXMLFile>();
    HelpFileHandler = std::make_unique<THelpFileHandler>();
    LogCollection = std::make_unique<TBasicLogCollection>();
    LogCollection->AddLog("CommStackLog");
    // The windows are freed by their sub-windows when they close.
    SlaveList->SetDeleteData(false);
    Slaves_ = std::make_unique<TSlaveRegistry>(*SlaveList, SIDList);

    CommStack = std::make_unique<TCommStack>();
    CommStack->OnConnectionOpened = [](TNetPortConnection*) {};
    CommStack->OnMessageReceived = [this](TCommStackPacket* packet) { CommStackMessageReceived(packet); };
    CommStack->OnConnectionClosed = [this](TNetPortConnection* link) { ConnectionLost(link); };
    CommStack->Log = LogCollection->FindLog("CommStackLog");
    ComPort = CommStack->ComPort;
    PortSetup_ = std::make_unique<TCommPortSetupDialog>();
    ComPort->SetSetupDialog(PortSetup_.get());
    NetPort = CommStack->NetPort;
    NetPort->OnServerClosed = [this](TNetPort*) { CloseRemoteSlaves(); };
    NetPort->OnLinkError = [this](const std::string& text, const std::string& address) {
        ShowNetworkError(text, address);
    };
    NetPort->OnAddressState = [this](const std::string& address) { NetworkAddressChanged(address); };
    NetPort->OnLinkAnswering = [this](TNetPortConnection* link) { LinkAnsweringChanged(link); };
    ComPort->OnPortOpened = [this](TComPortConnection* c) { ComPortOpened(c); };
    ComPort->OnPortClosed = [this](TComPortConnection* c) { ComPortClosed(c); };
    ComPort->OnTrafficLine = [this](TComPortConnection* c) { ComPortTrafficLine(c); };
    LostPorts_.Connections = [this] {
        std::vector<TComPortConnection*> connections;
        for (int p = 1; p <= kPortCount; ++p) connections.push_back(Connection(p));
        return connections;
    };
    LostPorts_.PollersOn = [this](const std::string& portName) {
        std::vector<TSlavePoller*> pollers;
        for (TMDIChild* child : Slaves_->LocalSlavesOn(portName)) pollers.push_back(&child->Poller);
        return pollers;
    };
    LostPorts_.OnPortStateChanged = [this](TComPortConnection* c) { PortStateChanged(c); };
    LostPorts_.OnOpenedByOperator = [this] { RunVisualDelay(); };
    // The connections were made before the manager's events were set.
    for (std::uint32_t i = 0; i < ComPort->Connections->GetCount(); ++i) {
        if (TComPortConnection* c = ComPort->Connections->GetData(i)) {
            c->OnPortOpened = ComPort->OnPortOpened;
            c->OnPortClosed = ComPort->OnPortClosed;
            c->OnTrafficLine = ComPort->OnTrafficLine;
        }
    }

    TDefinitionBuffers keys;
    keys.FillMainWindowBuffers();
    WPLoader.UseFileID = true;
    WPLoader.CompressData = true;
    WPLoader.Key = keys.WorkspaceKey;
    WPLoader.FileID = "Kestrovia PC Pro Workspace File";
    SettingsLoader.UseFileID = true;
    SettingsLoader.CompressData = true;
    SettingsLoader.Key = keys.SettingsKey;
    SettingsLoader.FileID = "Kestrvia PC Pro Settings File";
    SettingsLoader.MaxFileSize = platform::FileBound::Settings;
    SlaveLoader.CompressData = true;
    SlaveLoader.Key = keys.SlaveFileKey;
    SlaveLoader.FileID = "Fbztj_Rpgrr_MZ_Abnma_Bunz";
    SlaveLoader.MaxFileSize = platform::FileBound::SlaveFile;

    PortSetupDialog = [](TCommPort* port) { return port && port->OpenSetupDialog(); };
    ApplicationPath = platform::ProgramDirectory();
    OpenWorkspaceDialog = [this] {
        return platform::OpenFileName("Load Workspace", ApplicationPath, "Varix PC Workspace (*.vwp)");
    };
    SaveWorkspaceDialog = [this] {
        QFileDialog dialog(this, "Save Workspace", platform::FromFileName(ApplicationPath), "Varix PC Workspace (*.vwp)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("VWP");
        platform::PlaceDialog(dialog);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? platform::ToFileName(dialog.selectedFiles().front())
                   : std::string();
    };
}

TMainForm::~TMainForm()
{
    if (!Closed_) FormClose();
    // The peers' SETs waiting and the counted notes go before the windows
    // and the stack they reach.
    RemoteSets_.reset();
    NetworkNotes_.reset();
    // Every slave window goes before the stack it polls through.
    ShutDownSlaves();
    for (QMdiSubWindow* sub : MdiArea_->subWindowList()) delete sub;
    SlaveList->OnChange = nullptr;
    SlaveList->Clear();
    if (TActionLogForm* log = ValueLogOf(this)) log->SetSlaveList(nullptr);
    if (TMapViewForm* map = MapViewOf(this)) map->SlaveList = nullptr;
    if (TActionListViewForm* actions = ActionListOf(this)) actions->SetSlaveList(nullptr);
    if (SendEMailForm && ActionListOf(this)) SendEMailForm->ReportLine = nullptr;
    if (TChannelSelector* selector = ChannelSelectorOf(this)) {
        selector->SlaveList = nullptr;
        selector->SetConnection(nullptr);
    }
    if (TUnitConversion* editor = UnitConversionOf(this)) editor->HelpFileHandler = nullptr;
    if (SafeModeSettingsForm && MainForm == this) SafeModeSettingsForm->HelpFileHandler = nullptr;
    // The packet view and the traffic log let go of the stack's packets and
    // ports before they are freed.
    if (CommStackView) CommStackView->SetCommStack(nullptr);
    if (CommPortDataLogForm) CommPortDataLogForm->SetComPort(nullptr);
    // The view lets go of the port manager and so closes the server: the
    // slave windows' close messages queued above go out first.
    if (TProNetworkView* view = NetworkView()) {
        view->SetNetPort(nullptr);
        view->CommStack = nullptr;
        view->HelpFileHandler = nullptr;
    }
    // The stack stops its timer, closes its ports and joins every worker
    // before it frees the packets.
    CommStack.reset();
    LogCollection.reset();
    HelpFileHandler.reset();
}

// ---------------------------------------------------------------- building

QAction* TMainForm::AddMenuItem(QWidget* menu, const std::string& name, const QString& caption, const QString& hint,
                                std::function<void()> handler)
{
    auto* action = new QAction(caption, menu);
    menu->addAction(action);
    action->setObjectName(platform::FromBytes(name));
    if (!hint.isEmpty()) action->setStatusTip(hint);
    // Numbered items share the one dispatcher; the others have their own handler.
    if (name.rfind("MenuItem", 0) == 0)
        QObject::connect(action, &QAction::triggered, this, [this, action] { MenuItemClicked(action); });
    else if (handler)
        QObject::connect(action, &QAction::triggered, this, std::move(handler));
    return action;
}

void TMainForm::BuildMenu()
{
    QMenu* file = menuBar()->addMenu("&File");
    AddMenuItem(file, "MenuItem15", "&New Slave", "Create new slave")->setShortcut(QKeySequence("Ctrl+N"));
    AddMenuItem(file, "MenuItem13", "&Close All Slaves");
    AddMenuItem(file, "MenuItem16", "Load Workspace");
    AddMenuItem(file, "MenuItem17", "Save Workspace", "Save current workspace");
    AddMenuItem(file, "MenuItem12", "E&xit")->setShortcut(QKeySequence("Ctrl+X"));

    QMenu* master = menuBar()->addMenu("Master Config");
    for (int p = 1; p <= kPortCount; ++p) {
        QMenu* port = master->addMenu(QString("Port %1").arg(p));
        port->menuAction()->setObjectName(QString("MenuItem2%10").arg(p));
        const std::string base = "MenuItem2" + std::to_string(p);
        AddMenuItem(port, base + "1", "Open");
        AddMenuItem(port, base + "2", "Close")->setEnabled(false);
        AddMenuItem(port, base + "3", "Setup")->setEnabled(false);
    }
    AddMenuItem(master, "ProNetworkMenuItem", "Pro Network", "Show Pro Network View", [this] { ShowProNetworkView(); });
    AddMenuItem(master, "MenuItem23", "Set &master address")->setShortcut(QKeySequence("Ctrl+M"));
    AddMenuItem(master, "MenuItem300", "Settings", "Edit preferences");

    QMenu* window = menuBar()->addMenu("&Window");
    AddMenuItem(window, "MenuItem31", "Show Action Log");
    AddMenuItem(window, "MenuItem33", "Show Route List");
    AddMenuItem(window, "MenuItem34", "Show Channel Selector");
    AddMenuItem(window, "MenuItem35", "Show Map View");
    AddMenuItem(window, "MenuItem36", "Show Action List");
    AddMenuItem(window, "MenuItem37", "Show E-Mail Console");
    AddMenuItem(window, "WindowCascadeItem", "&Cascade", {}, [this] { Cascade(); });
    AddMenuItem(window, "WindowTileItem", "Tile &Horizontally", {}, [this] { TileHorizontally(); });
    AddMenuItem(window, "WindowTileItem2", "Tile &Vertically", {}, [this] { TileVertically(); });

    QMenu* help = menuBar()->addMenu("&Help");
    AddMenuItem(help, "ShowDataTrackerMenuItem", "Show DataTracker", {}, [this] { ShowDataTracker(); });
    AddMenuItem(help, "ShowCommPortDataLogMenuItem", "Show CommPort Data Log", {}, [this] { ShowCommPortDataLog(); });
    AddMenuItem(help, "ShowProtocolWindowMenuItem", "Show ProtocolWin");
    AddMenuItem(help, "ShowCommStackViewMenuItem", "Show CommStackView", {}, [this] { ShowCommStackView(); });
    AddMenuItem(help, "ChangeProgramIdMenuItem", "Change Program ID", {}, [this] { ChangeProgramIdMenuItemClick(); });
    AddMenuItem(help, "HelpAboutMenuItem", "&About...", {}, [this] { HelpAbout1Execute(); });
}

void TMainForm::BuildToolBars()
{
    ToolBar_ = addToolBar("ToolBar");
    ToolBar_->setObjectName("ToolBar");
    ToolBar_->setMovable(false);
    AddMenuItem(ToolBar_, "NewButton", "&New", "Create new slave", [this] { NewButtonPressed(); });
    AddMenuItem(ToolBar_, "CascadeButton", "&Cascade", {}, [this] { Cascade(); });
    AddMenuItem(ToolBar_, "TileHorizontallyButton", "Tile &Horizontally", {}, [this] { TileHorizontally(); });
    AddMenuItem(ToolBar_, "TileVerticallyButton", "Tile &Vertically", {}, [this] { TileVertically(); });

    addToolBarBreak();
    PortToolBar_ = addToolBar("PortToolBar");
    PortToolBar_->setObjectName("PortToolBar");
    PortToolBar_->setMovable(false);
    for (int p = 1; p <= kPortCount; ++p) {
        const QString name = platform::FromBytes(ConnectionName(p));
        auto* group = new QGroupBox(QString("Comm Port %1").arg(p));
        group->setObjectName(QString("CommPort%1GroupBox").arg(p));
        auto* layout = new QHBoxLayout(group);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(4);
        PortGroup& g = PortGroups_[p - 1];
        g.ComLabel = new QLabel("COM1", group);
        g.ComLabel->setObjectName(name + "ComLabel");
        g.BaudRateLabel = new QLabel("9600", group);
        g.BaudRateLabel->setObjectName(name + "BaudRateLabel");
        g.ConnectionLed = new TLed(group);
        g.ConnectionLed->setObjectName(name + "ConnectionLed");
        g.ConnectionLed->setFixedSize(14, 14);
        g.ConnectionLed->vSetLedTextEnabled(false);
        g.ConnectionLed->vSetONColor(platform::clLime);
        g.ConnectionLed->vSetOFFColor(platform::clSilver);
        // A click refreshes the tool bar.
        g.ConnectionLed->OnLedClick = [this](TLed*) { UpdatePortToolBar(); };
        layout->addWidget(g.ComLabel);
        layout->addWidget(g.BaudRateLabel);
        layout->addWidget(g.ConnectionLed);
        PortToolBar_->addWidget(group);
    }
}

void TMainForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(true);
    const int widths[3] = {300, 110, 0};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QString("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (widths[i]) panel->setMinimumWidth(widths[i]);
        bar->addWidget(panel, widths[i] ? 0 : 1);
        StatusPanels_[i] = panel;
    }
}

QAction* TMainForm::MenuAction(const std::string& name) const
{
    return findChild<QAction*>(platform::FromBytes(name));
}

std::string TMainForm::StatusPanelText(int panel) const
{
    return panel >= 0 && panel < 3 ? platform::ToBytes(StatusPanels_[panel]->text()) : std::string();
}

bool TMainForm::event(QEvent* event)
{
    // Panel 0 shows the hint of the control under the mouse.
    if (event->type() == QEvent::StatusTip) {
        StatusPanels_[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

// ---------------------------------------------------------------- life cycle

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FormShown_ || FormShowPending_) return;
    // The wiring runs once the window is on screen.
    FormShowPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!FormShown_) FormShow();
    });
}

void TMainForm::FormShow()
{
    if (FormShown_) return;
    FormShown_ = true;
    SetMasterAddress(0);
    // Never wider than the screen has room for (a small screen, a large scale).
    // (The frame may not be known yet: a usual border's worth at least.)
    const int frame = std::max(frameGeometry().width() - width(), 8);
    setMinimumWidth(std::min(MinimumWidth, platform::OpenArea(*this).width() - frame));
    SetProgramId(DovraBase::RandomHexString(4));
    if (SettingsForm) {
        SettingsForm->SettingsDocument = SettingsDocument.get();
        SettingsForm->WPLoader = &WPLoader;
        SettingsForm->OnSaveSettings = [this] { SaveSettings(); };
        SettingsForm->OnApplySettings = [this] { ApplySettings(); };
    }
    CommStack->SetSettingsNode(SettingsDocument.get());
    if (SendEMailForm) SendEMailForm->SetSettingsNode(SettingsDocument.get());
    if (TProNetworkView* view = NetworkView()) view->SettingsDocument = SettingsDocument.get();
    LoadSettings();
    if (RouteListEditor) {
        RouteListEditor->SlaveList = SlaveList.get();
        RouteListEditor->RouteList = RouteList.get();
        // A route's target port is opened through the main window's setup dialog.
        RouteListEditor->OpenPortDialog = [this](TCommPort* port) {
            if (!port) return false;
            if (!port->bGetConnected() && PortSetupDialog && PortSetupDialog(port)) {
                try {
                    port->Open();
                } catch (const std::exception&) {
                    return false;
                }
            }
            return port->bGetConnected();
        };
    }
    RouteList->SetSettingsNode(SettingsDocument.get());
    if (RouteListEditor) {
        TRouteListEditor* editor = RouteListEditor;
        RouteList->OnRouteChanged = [editor](TVarixRouteObject* stored, TVarixRouteObject* changed) {
            editor->RouteChanged(stored, changed);
        };
        RouteList->OnRouteAdded = [editor](TVarixRouteObject* route) { editor->RouteAdded(route); };
        RouteList->OnRouteDeleted = [editor](TVarixRouteObject* route) { editor->RouteDeleted(route); };
        RouteList->OnPortsChanged = [editor](TVarixPortList* ports) { editor->PortsChanged(ports); };
    }
    SlaveList->OnChange = [this] {
        if (SlaveListBatches_ > 0)
            SlaveListChangePending_ = true;
        else
            SlaveListChanged();
    };
    if (TActionLogForm* log = ValueLogOf(this)) {
        log->SettingsDocument = SettingsDocument.get();
        log->SetSlaveList(SlaveList.get());
        // What the value log meets without asking (a stream file gone at a
        // load, a full disk) goes to the e-mail console and the station's log.
        log->Log().LogLine = [this](const std::string& line) { StationLogLine(line); };
    }
    if (TUnitConversion* editor = UnitConversionOf(this)) editor->HelpFileHandler = HelpFileHandler.get();
    if (TMapViewForm* map = MapViewOf(this)) map->SlaveList = SlaveList.get();
    if (TActionListViewForm* actions = ActionListOf(this)) {
        actions->SetActionEditor(ActionEditorForm);
        actions->SetSlaveList(SlaveList.get());
        actions->ActionList.SendEMail = [](const std::string& receiver, const std::string& subject,
                                           const std::string& message) {
            if (SendEMailForm) SendEMailForm->SendEMail(subject, message, receiver);
        };
        // What the alarm actions note (an output not sent, programs not
        // started again) goes to the e-mail console and the station's log.
        actions->ActionList.LogLine = [this](const std::string& line) { AddActionLogLine(line); };
        // Each mail's outcome (the server's reply of a failure) is logged too.
        if (SendEMailForm)
            SendEMailForm->ReportLine = [this](const std::string& line) {
                if (CommStack) CommStack->AddLogLine(line);
            };
    }
    if (SafeModeSettingsForm && MainForm == this) SafeModeSettingsForm->HelpFileHandler = HelpFileHandler.get();
    if (TChannelSelector* selector = ChannelSelectorOf(this)) {
        selector->SetConnection(ComPort->GetConnection(ConnectionName(1)));
        selector->Port.SetupDialog = [this](TCommPort* port) { return PortSetupDialog && PortSetupDialog(port); };
        selector->SlaveList = SlaveList.get();
        selector->Model.MasterAddress = static_cast<std::uint32_t>(MasterAddress);
        selector->DataTracker = DataTracker;
        selector->ShowDelayWindow = [this](unsigned milliseconds) {
            if (!VisualDelay || VisualDelayTime <= 0) return;
            VisualDelay->SetTickInterval(VisualDelayTick);
            VisualDelay->SetDelay(static_cast<std::int32_t>(milliseconds));
            VisualDelay->Start();
        };
    }
    if (CommStackView) CommStackView->SetCommStack(CommStack.get());
    if (CommPortDataLogForm) {
        CommPortDataLogForm->ApplicationPath = ApplicationPath;
        CommPortDataLogForm->SetComPort(ComPort);
    }
    if (TProNetworkView* view = NetworkView()) {
        view->SetNetPort(NetPort);
        view->CommStack = CommStack.get();
        view->HelpFileHandler = HelpFileHandler.get();
    }
    UpdateFactoryMenuItems();
    const std::string caption = ApplicationTitle + " " + VersionText;
    setWindowTitle(platform::FromBytes(caption));
    QCoreApplication::setApplicationName(platform::FromBytes(caption));
    if (AutoBootRequested == 1) AutoBootWorkspace();
    ApplySettings();
    // GOOD_SHUTDOWN "0" is on disk while the station runs.
    SaveSettings();
    LoadHelpFile();
    UpdatePortToolBar();
    UpdatePortMenuItems();
    if (TActionListViewForm* actions = ActionListOf(this)) actions->Start();
    if (CommStackView) CommStackView->Frame()->LayoutUpdate()->SetEnabled(true);
    if (TProNetworkView* view = NetworkView()) view->SetTimersEnabled(true);
    if (AutoOpenServer == 1) OpenServerAtStart();
    if (!VersionText.empty() && !std::isdigit(static_cast<unsigned char>(VersionText.back()))) {
        DovraBase::ShowInformationMessage(
            "Please note, that this version is a BETA version!\r\n\r\nAll our software releases having a letter at "
            "the end, are BETA-versions. These BETA-versions are released for testing and other preliminary "
            "purposes.\r\n\r\nPlease note, that the BETA-version is not yet an official release and it has no "
            "warranty of what so ever. Feel free to give your comments about this version.");
    }
}

void TMainForm::LoadHelpFile()
{
    const std::string path = (std::filesystem::path(ApplicationPath) / HelpFileName).string();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    // Read at the start, which never waits for a person: what fails is noted.
    HelpFileHandler->OnLoadError = [this](const std::string& text) {
        StartNote(text + " The station started without its help texts.");
    };
    HelpFileHandler->LoadFromFile(path);
    HelpFileHandler->OnLoadError = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    if (OnClosed) OnClosed();
}

void TMainForm::FormClose()
{
    if (Closed_) return;
    Closed_ = true;
    ClosingFlag = 1;
    LostPorts_.Stop();
    // Hand-overs the connections posted before the close still arrive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (TActionListViewForm* actions = ActionListOf(this)) actions->Stop();
    if (CommStackView) CommStackView->Frame()->LayoutUpdate()->SetEnabled(false);
    if (CommPortDataLogForm) CommPortDataLogForm->SetLogTimerEnabled(false);
    if (TProNetworkView* view = NetworkView()) view->SetTimersEnabled(false);
    if (TActionLogForm* log = ValueLogOf(this)) log->StopTimers();
    CloseAllComPorts();
    SlaveList->OnChange = nullptr;
    RouteList->Notify = 0;
    ShutDownSlaves();
    GoodShutdown = 1;
    if (FormShown_) SaveSettings();
}

void TMainForm::ShutDownSlaves()
{
    while (SlaveList->GetCount() > 0) {
        TMDIChild* child = SlaveList->GetData(0);
        const std::uint32_t before = SlaveList->GetCount();
        if (child) CloseSlaveSilently(child);
        // A window that did not leave the list must not stop the loop.
        if (SlaveList->GetCount() == before) SlaveList->Delete(0);
    }
}

// ---------------------------------------------------------------- menu

void TMainForm::MenuItemClicked(QAction* item)
{
    if (item) MenuItemClicked(platform::ToBytes(item->objectName()));
}

void TMainForm::MenuItemClicked(const std::string& itemName)
{
    if (itemName.size() <= 8) return;
    std::int32_t number = 0;
    if (!DovraBase::TryStringToInt(itemName.substr(8), number)) return;
    if (number >= 200 && number < 300) {
        const int port = itemName.size() > 9 ? itemName[9] - '0' : 0;
        if (port < 1 || port > kPortCount || number / 100 != 2 || (number / 10) % 10 != port) return;
        switch (number % 10) {
        case 1: OpenPortCommand(port); break;
        case 2: ClosePortCommand(port); break;
        case 3: SetupPortCommand(port); break;
        default: break;
        }
        return;
    }
    switch (number) {
    case 12:
        if (SlaveList->GetCount() == 0 || DovraBase::ShowYesNoQuestion("Are you sure?", false)) close();
        break;
    case 13:
        if (CountLocalSlaves() == 0) {
            DovraBase::ShowInformationMessage("There are currently no slaves open!");
        } else if (DovraBase::ShowYesNoQuestion("Are you sure you want to close all slaves?", false)) {
            SlaveListBatch batch(*this);
            for (TMDIChild* child : SlaveWindows())
                if (!child->Poller.Remote) CloseSlaveSilently(child);
        }
        break;
    case 15: NewButtonPressed(); break;
    case 16: LoadWorkspaceCommand(); break;
    case 17: SaveWorkspaceCommand(); break;
    case 31:
        if (TActionLogForm* log = ValueLogOf(this)) {
            log->show();
            log->raise();
        }
        break;
    case 33: ShowRouteListEditor(); break;
    case 34:
        if (TChannelSelector* selector = ChannelSelectorOf(this)) {
            if (AnySlaveNotManual()) {
                if (!DovraBase::ShowYesNoQuestion("All slaves must be in manual update mode when channel selector is "
                                                  "being used!\r\n\r\nDo you want change all updates modes "
                                                  "automatically now?",
                                                  false))
                    break;
                for (TMDIChild* child : SlaveWindows()) child->SetUpdateMode(TSlavePoller::ModeManual);
            }
            selector->move(geometry().center() - QPoint(selector->width() / 2, selector->height() / 2));
            platform::KeepDialogInFront(*selector);
            selector->exec();
            UpdatePortMenuItems();
            UpdatePortToolBar();
        }
        break;
    case 35:
        if (TMapViewForm* map = MapViewOf(this)) {
            map->show();
            map->raise();
        }
        break;
    case 36:
        if (TActionListViewForm* actions = ActionListOf(this)) {
            // Centred on the main window whenever it comes up.
            if (!actions->isVisible())
                actions->move(frameGeometry().center() - QPoint(actions->width() / 2, actions->height() / 2));
            actions->show();
            actions->raise();
        }
        break;
    case 37:
        if (SendEMailForm) {
            SendEMailForm->show();
            SendEMailForm->raise();
        }
        break;
    case 300: SettingsCommand(); break;
    case 23: MasterAddressCommand(); break;
    default: break;
    }
}

void TMainForm::MasterAddressCommand()
{
    std::string text = std::to_string(MasterAddress);
    if (!platform::Dialogs().InputBox("Set master address", "Insert new address", text)) return;
    std::int32_t n = 0;
    if (!DovraBase::TryStringToInt(text, n)) {
        DovraBase::ShowErrorMessage("'" + text + "' is not a valid integer value");
        return;
    }
    auto tellSlaves = [this] {
        for (TMDIChild* child : SlaveWindows()) child->Poller.MasterAddress = static_cast<std::uint32_t>(MasterAddress);
    };
    if (Slaves_->AddressHeld(n) && n != MasterAddress) {
        if (!DovraBase::ShowYesNoQuestion(
                "Address " + text + " is already in use!\n\nAutomatically get next free address?", false))
            return;
        const std::int32_t old = MasterAddress;
        SetMasterAddress(Slaves_->TakeFreeAddress());
        Slaves_->ReleaseAddress(old);
        tellSlaves();
        DovraBase::ShowInformationMessage("Address is set to " + std::to_string(MasterAddress) + ".");
    } else if (n >= 0 && n <= 127) {
        if (n == MasterAddress) return;
        Slaves_->ReleaseAddress(MasterAddress);
        SetMasterAddress(n);
        Slaves_->AddAddress(n);
        tellSlaves();
    } else {
        DovraBase::ShowErrorMessage("Address must be 0 - 127!");
    }
}

void TMainForm::SetMasterAddress(std::int32_t address)
{
    MasterAddress = address;
    UpdateStatusBar();
}

void TMainForm::UpdateStatusBar()
{
    StatusPanels_[1]->setText(platform::FromBytes("Master address: " + std::to_string(MasterAddress)));
    StatusPanels_[2]->setText(platform::FromBytes("Program ID: " + ProgramId));
}

void TMainForm::UpdateFactoryMenuItems()
{
    for (const char* name : {"ShowCommStackViewMenuItem", "ShowProtocolWindowMenuItem", "ChangeProgramIdMenuItem"})
        MenuAction(name)->setVisible(FactoryMode == 1);
}

void TMainForm::HelpAbout1Execute()
{
    if (!AboutBox) return;
    AboutBox->SetProductName(platform::ToBytes(windowTitle()));
    AboutBox->FactoryMode = &FactoryMode;
    platform::KeepDialogInFront(*AboutBox);
    AboutBox->exec();
    UpdateFactoryMenuItems();
}

void TMainForm::ShowRouteListEditor()
{
    if (!RouteListEditor) return;
    if (!RouteListEditor->Placed) {
        // Centred on the main window the first time, unless a workspace placed it.
        const QRect frame = frameGeometry();
        RouteListEditor->move(frame.center() - QPoint(RouteListEditor->width() / 2, RouteListEditor->height() / 2));
        RouteListEditor->Placed = true;
    }
    RouteListEditor->show();
    RouteListEditor->raise();
}

void TMainForm::ShowCommStackView()
{
    if (!CommStackView) return;
    if (!CommStackView->isVisible()) CenterOnMainWindow(CommStackView);
    CommStackView->show();
    CommStackView->raise();
}

void TMainForm::ShowCommPortDataLog()
{
    if (!CommPortDataLogForm) return;
    if (!CommPortDataLogForm->isVisible()) CenterOnMainWindow(CommPortDataLogForm);
    CommPortDataLogForm->show();
    CommPortDataLogForm->raise();
}

void TMainForm::CenterOnMainWindow(QWidget* window) const
{
    const QRect frame = frameGeometry();
    window->move(frame.center() - QPoint(window->width() / 2, window->height() / 2));
}

void TMainForm::ShowDataTracker()
{
    if (!DataTracker) return;
    DataTracker->show();
    DataTracker->raise();
}

// ---------------------------------------------------------------- ports

TComPortConnection* TMainForm::Connection(int port) const
{
    return ComPort ? ComPort->GetConnection(ConnectionName(port)) : nullptr;
}

void TMainForm::UpdatePortToolBar()
{
    for (int p = 1; p <= kPortCount; ++p) {
        TComPortConnection* connection = Connection(p);
        if (!connection) continue;
        TCommPort* port = connection->GetCommPort();
        PortGroup& g = PortGroups_[p - 1];
        g.ComLabel->setText(QString("COM%1").arg(u32ComPortToNumber(port->tdGetComPort())));
        g.BaudRateLabel->setText(platform::FromBytes(strGetBaudRateText(port->tdGetBaudRate())));
        g.ConnectionLed->vSetLedState(connection->GetConnected());
    }
}

void TMainForm::UpdatePortMenuItems()
{
    for (int p = 1; p <= kPortCount; ++p) {
        TComPortConnection* connection = Connection(p);
        if (!connection) continue;
        const bool open = connection->GetConnected();
        const std::string base = "MenuItem2" + std::to_string(p);
        MenuAction(base + "1")->setEnabled(!open);
        MenuAction(base + "2")->setEnabled(open);
        MenuAction(base + "3")->setEnabled(open);
    }
    UpdatePortToolBar();
}

void TMainForm::OpenPortCommand(int port)
{
    TComPortConnection* connection = Connection(port);
    if (connection && PortSetupDialog && PortSetupDialog(connection->GetCommPort())) {
        SaveSettings();
        try {
            ComPort->OpenPort(connection->Name);
        } catch (const std::exception&) {
            DovraBase::ShowErrorMessage("Cannot open port!");
        }
    }
    UpdatePortMenuItems();
    UpdatePortToolBar();
}

void TMainForm::ClosePortCommand(int port)
{
    TComPortConnection* connection = Connection(port);
    if (!connection) return;
    for (TMDIChild* child : SlaveWindows()) {
        if (child->Poller.UpdateMode != TSlavePoller::ModeManual && child->ConnectionType == port - 1) {
            child->SetUpdateMode(TSlavePoller::ModeManual);
            child->SetSetPending(false);
            child->SetBusy(false);
        }
    }
    // The worker closes the port once a transaction under way has ended.
    connection->ClosePortAndWait(std::chrono::milliseconds(PortCloseWaitMs));
    UpdatePortMenuItems();
    UpdatePortToolBar();
}

void TMainForm::SetupPortCommand(int port)
{
    TComPortConnection* connection = Connection(port);
    if (connection && PortSetupDialog) PortSetupDialog(connection->GetCommPort());
    SaveSettings();
    UpdatePortToolBar();
}

void TMainForm::RunVisualDelay()
{
    if (!VisualDelay || VisualDelayTime <= 0) return;
    VisualDelay->SetTickInterval(VisualDelayTick);
    VisualDelay->SetDelay(VisualDelayTime);
    VisualDelay->Start();
}

void TMainForm::ComPortOpened(TComPortConnection* connection) { LostPorts_.PortOpened(connection); }

void TMainForm::ComPortClosed(TComPortConnection* connection)
{
    if (ClosingFlag) return;
    if (LostPorts_.PortClosed(connection)) ComPortLost(connection);
}

void TMainForm::ComPortLost(TComPortConnection* connection)
{
    LostPorts_.PortLost(connection, std::chrono::milliseconds(LostPortRetryMs));
}

void TMainForm::PortStateChanged(TComPortConnection* connection)
{
    UpdatePortMenuItems();
    UpdatePortToolBar();
    if (!connection) return;
    for (TMDIChild* child : Slaves_->LocalSlavesOn(connection->Name)) {
        child->UpdateConnectionState();
        child->BroadcastSlaveUpdate(false);
    }
}

void TMainForm::ComPortTrafficLine(TComPortConnection* connection)
{
    if (connection) AddTrackerLine(DovraBase::EscapeString(connection->TrafficLine, 1), 1);
}

void TMainForm::CloseAllComPorts()
{
    // "ComPort1" closes with the stack. The others are closed by their own
    // workers, with the port's events off so that no close event reaches a
    // window that is going away.
    for (int p = 2; p <= kPortCount; ++p) {
        TComPortConnection* connection = Connection(p);
        if (!connection) continue;
        TCommPort* port = connection->GetCommPort();
        port->DisableEvents();
        connection->ClosePortAndWait(std::chrono::milliseconds(PortCloseWaitMs));
        port->EnableEvents();
    }
}

// ---------------------------------------------------------------- arranging

std::vector<TMDIChild*> TMainForm::SlaveWindows() const { return Slaves_->Windows(); }

QWidget* TMainForm::OuterWindow(TMDIChild* child)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    return sub ? static_cast<QWidget*>(sub) : static_cast<QWidget*>(child);
}

void TMainForm::Arrange(const std::function<std::vector<QPoint>(const std::vector<QSize>&)>& positionsOf)
{
    const std::vector<TMDIChild*> windows = SlaveWindows();
    std::vector<QSize> sizes;
    for (TMDIChild* child : windows) sizes.push_back(OuterWindow(child)->size());
    const std::vector<QPoint> positions = positionsOf(sizes);
    for (std::size_t i = 0; i < windows.size() && i < positions.size(); ++i) OuterWindow(windows[i])->move(positions[i]);
}

void TMainForm::TileHorizontally() { Arrange(TileHorizontallyPositions); }

void TMainForm::TileVertically()
{
    Arrange([this](const std::vector<QSize>& sizes) { return TileVerticallyPositions(sizes, width()); });
}

void TMainForm::Cascade() { MdiArea_->cascadeSubWindows(); }

// ---------------------------------------------------------------- slave windows

int TMainForm::ChildWindowCount() const { return static_cast<int>(MdiArea_->subWindowList().size()); }

QPoint TMainForm::FindFreeChildPosition() const
{
    std::vector<QPoint> corners;
    for (TMDIChild* child : SlaveWindows()) corners.push_back(OuterWindow(child)->pos());
    return ::FindFreeChildPosition(corners, width());
}

void TMainForm::NewButtonPressed()
{
    if (ChildWindowCount() >= MaxSlaveCount) {
        DovraBase::ShowErrorMessage("Maximum number of slaves exceeded!");
        return;
    }
    if (!SelectSlaveTypeDialogForm) return;
    if (SelectSlaveTypeDialogForm->Execute() == 1) CreateSlave(SelectSlaveTypeDialogForm->SlaveType);
}

void TMainForm::WireSlave(TMDIChild* child)
{
    child->OnSlaveClose = [this](TMDIChild* sender) { SlaveClosing(sender); };
    child->OnSlaveChange = [this](TMDIChild* sender) { SlaveChanged(sender); };
    child->OnExtensionsChange = [this](TMDIChild* sender) { SlaveChanged(sender); };
    child->Poller.MasterAddress = static_cast<std::uint32_t>(MasterAddress);
    child->PortSetupDialog = PortSetupDialog;
    if (TActionLogForm* log = ValueLogOf(this)) {
        child->OnPortLog = [log](TMDIChild* sender, TVarixPort* port) { log->LogPort(sender, port); };
        child->LogsEveryValue = [log] { return log->Log().Logging && log->Log().ForceLog; };
    }
}

void TMainForm::PlaceSlave(TMDIChild* child)
{
    // A slave window has its system menu and close button only: its size
    // is fixed by its layout, so it neither minimises nor maximises.
    QMdiSubWindow* sub = MdiArea_->addSubWindow(
        child, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    sub->setObjectName("SlaveSubWindow");
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
}

void TMainForm::DiscardSlave(TMDIChild* child, bool local)
{
    if (!child) return;
    DeleteSlaveFromList(child);
    if (local && child->Poller.SlaveAddress != 0) Slaves_->ReleaseAddress(static_cast<std::int32_t>(child->Poller.SlaveAddress));
    child->ReleaseSlaveId();
    child->OnSlaveClose = nullptr;
    child->OnSlaveChange = nullptr;
    child->OnExtensionsChange = nullptr;
    QWidget* outer = OuterWindow(child);
    delete outer;
}

void TMainForm::ShowSlave(TMDIChild* child)
{
    QWidget* outer = OuterWindow(child);
    if (SlaveListBatches_ == 0) {
        outer->show();
        // The new window is the one the operator works in: in front of the
        // window that was active before, not behind it.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(outer)) {
            MdiArea_->setActiveSubWindow(sub);
            // The main window's focus goes to it even while a closing dialog
            // or the window manager holds the activation: when the main window
            // is activated again, the focus it gets back is in the new window,
            // not in the one that had it before.
            (sub->widget() ? sub->widget() : sub)->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // Each activation of a sub-window makes the MDI area deactivate every
    // other one, which lays out and elides each one's title again: a load
    // that activated every window it made grew with the square of its
    // windows. A sub-window marked disabled shows without taking the
    // activation; the batch activates its last window when it ends, which
    // leaves the same window active, in the same activation order, as
    // before. Only the sub-window's own mark is set for its show, not
    // setEnabled: that would tell each of its widgets twice. The show works
    // out the title bar's regions and sizes some 150 times, eliding the
    // title each time: the title is set once the window shows.
    outer->setAttribute(Qt::WA_Disabled, true);
    const QString title = outer->windowTitle();
    outer->setWindowTitle(QString());
    outer->show();
    outer->setWindowTitle(title);
    outer->setAttribute(Qt::WA_Disabled, false);
    // The MDI area places a new sub-window clear of the others that were
    // moved, searching over all of them, though the window's show then
    // moves it to its own place: the windows of a batch count as not moved
    // until it ends.
    outer->setAttribute(Qt::WA_Moved, false);
    BatchWindows_.emplace_back(qobject_cast<QMdiSubWindow*>(outer));
}

TMDIChild* TMainForm::BuildSlave(std::uint8_t layout, QPoint position, const std::function<void(TMDIChild*)>& fill,
                                 bool broadcast)
{
    TMDIChild* child = nullptr;
    try {
        child = new TMDIChild(this, nullptr, layout, position);
        child->Ready = false;
        PlaceSlave(child);
        WireSlave(child);
        fill(child);
        Slaves_->Add(child);
        if (broadcast) child->BroadcastSlaveCreate();
        child->Ready = true;
        ShowSlave(child);
        return child;
    } catch (const std::exception& e) {
        // Nothing of a half-made window stays behind. A mirror's address is
        // its owner's: the list of addresses, which local windows hold, keeps it.
        DiscardSlave(child, child && !child->Poller.Remote);
        DovraBase::ShowErrorMessage(e.what());
        return nullptr;
    }
}

TMDIChild* TMainForm::CreateSlave(std::uint8_t deviceType)
{
    const auto type = static_cast<std::int8_t>(deviceType);
    return BuildSlave(TMDIChild::LayoutNormal, FindFreeChildPosition(), [this, type](TMDIChild* child) {
        child->SetProgramId(ProgramId);
        child->Frame(0)->SetDeviceType(type);
        child->NewSlaveId();
        child->SetSlaveAddress(0);
        child->SetSlaveName(GetSlaveTypeName(type) + " " + std::to_string(child->Poller.SlaveAddress));
    }, true);
}

TMDIChild* TMainForm::CreateSlaveFromXML(TXMLNode* node, bool autoBoot, std::uint8_t passOn)
{
    if (!node) return nullptr;
    const int layout = node->i32GetAttributeValue("LAYOUT", "0");
    const QPoint position(node->i32GetAttributeValue("LEFT", "0"), node->i32GetAttributeValue("TOP", "0"));
    return BuildSlave(static_cast<std::uint8_t>(layout), position, [&](TMDIChild* child) {
        child->ReadSettingsXML(node, autoBoot, passOn != 0);
    }, !autoBoot);
}

void TMainForm::CloseSlaveSilently(TMDIChild* child)
{
    child->CloseSilently = true;
    // Closing the sub-window closes the slave window inside it, which runs
    // its clean-up (SlaveClosing) and frees it.
    OuterWindow(child)->close();
}

void TMainForm::SlaveClosing(TMDIChild* child)
{
    if (!child) return;
    // No map refresh may see the slave's ports while they go.
    TMapViewForm* map = MapViewOf(this);
    if (map) map->Updater().SetEnabled(false);
    if (!child->Poller.Remote) child->BroadcastSlaveClose();
    std::vector<std::string> portIds;
    for (std::uint32_t i = 0; i < 4; ++i)
        if (TSlaveFrame* frame = child->Frame(i)) frame->GetPortIds(portIds, false);
    RouteList->DeletePortRoutes(portIds);
    if (map) map->DeleteSlavePorts(child->SlaveId);
    if (TActionListViewForm* actions = ActionListOf(this)) actions->DeleteSlaveActions(child->SlaveId);
    DeleteSlaveFromList(child);
    if (!child->Poller.Remote) Slaves_->ReleaseAddress(static_cast<std::int32_t>(child->Poller.SlaveAddress));
    child->ReleaseSlaveId();
    if (map) map->Updater().SetEnabled(true);
}

bool TMainForm::DeleteSlaveFromList(const std::string& slaveId) { return Slaves_->Remove(slaveId); }

bool TMainForm::DeleteSlaveFromList(const TMDIChild* child) { return Slaves_->Remove(child); }

void TMainForm::SlaveChanged(TMDIChild* sender)
{
    if (!sender) return;
    if (!sender->Poller.Remote) {
        if (RouteListEditor) RouteListEditor->UpdateLists();
        sender->BroadcastSlaveUpdate(false);
    }
    if (TActionLogForm* log = ValueLogOf(this)) log->UpdateSlaveList();
}

void TMainForm::SlaveListChanged()
{
    ++SlaveListRefreshes;
    if (RouteListEditor) RouteListEditor->UpdateLists();
    if (TActionLogForm* log = ValueLogOf(this)) log->UpdateSlaveList();
    if (TMapViewForm* map = MapViewOf(this)) map->UpdatePortList();
    if (TActionListViewForm* actions = ActionListOf(this)) actions->UpdatePortLists();
}

TMainForm::SlaveListBatch::SlaveListBatch(TMainForm& form) : Form_(form) { ++Form_.SlaveListBatches_; }

TMainForm::SlaveListBatch::~SlaveListBatch()
{
    if (--Form_.SlaveListBatches_ > 0) return;
    std::vector<QPointer<QMdiSubWindow>> windows;
    windows.swap(Form_.BatchWindows_);
    QMdiSubWindow* last = nullptr;
    for (const QPointer<QMdiSubWindow>& window : windows) {
        if (!window) continue;
        window->setAttribute(Qt::WA_Moved, true);
        last = window;
    }
    if (last) Form_.MdiArea_->setActiveSubWindow(last);
    if (!Form_.SlaveListChangePending_) return;
    Form_.SlaveListChangePending_ = false;
    // A closing main window has let go of the list's change event.
    if (Form_.SlaveList->OnChange) Form_.SlaveListChanged();
}

void TMainForm::CloseLocalSlaves()
{
    SlaveListBatch batch(*this);
    for (TMDIChild* child : SlaveWindows())
        if (!child->Poller.Remote) CloseSlaveSilently(child);
    UpdatePortMenuItems();
    UpdatePortToolBar();
}

void TMainForm::CloseRemoteSlaves()
{
    SlaveListBatch batch(*this);
    for (TMDIChild* child : SlaveWindows())
        if (child->Poller.Remote) CloseSlaveSilently(child);
}

int TMainForm::CountLocalSlaves() const { return Slaves_->CountLocal(); }

bool TMainForm::AnySlaveNotManual() const { return Slaves_->AnyNotManual(); }

// ---------------------------------------------------------------- services

bool TMainForm::IsSlaveAddressHeld(std::uint32_t address) const
{
    return Slaves_->AddressHeld(static_cast<std::int32_t>(address));
}

void TMainForm::RegisterSlaveAddress(std::uint32_t address) { Slaves_->HoldAddress(static_cast<std::int32_t>(address)); }

void TMainForm::ReleaseSlaveAddress(std::uint32_t address)
{
    Slaves_->ReleaseAddress(static_cast<std::int32_t>(address));
}

std::uint32_t TMainForm::LowestFreeSlaveAddress() const
{
    return static_cast<std::uint32_t>(Slaves_->LowestFreeAddress());
}

TSlaveUnitConversion* TMainForm::GetUnitConversion() { return UnitConversionOf(this); }

TSafeModeSettingsForm* TMainForm::GetSafeModeSettingsForm() { return MainForm == this ? SafeModeSettingsForm : nullptr; }

void TMainForm::AddTrackerLine(const std::string& text, std::uint8_t kind)
{
    if (DataTracker) DataTracker->AddLogLine(text, kind);
}

void TMainForm::AddActionLogLine(const std::string& text)
{
    if (SendEMailForm) SendEMailForm->LogLine(text);
    if (CommStack) CommStack->AddLogLine(text);
}
