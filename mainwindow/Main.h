#pragma once
// The main window: the multiple-document frame of the station. It owns what
// every other window works on (the slave windows' list, the route list, the
// radio addresses in use, the settings document, the help texts, the named
// logs and the communication stack), wires the tool windows to them at its
// first show, offers the main menu and the port tool bar, creates and places
// the slave windows, and closes everything down in a fixed order. Two jobs
// are handed to plain classes beside it: port loss and re-open
// (TLostPortWatch) and the bookkeeping of the slave list and the radio
// addresses (TSlaveRegistry).
//
// Threads: main thread only. The serial connections report to it through
// ordered posts; its close stops and joins them (no sleeps): the serial
// ports are closed by their own workers, the slave windows are closed and
// freed before the stack goes.
//
// Modal steps that a test cannot click through are replaceable:
// PortSetupDialog (the serial port's setup dialog) and the visual delay's
// duration and tick.
#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindowServices.h"
#include "app/SIDList.h"
#include "app/Slave.h"
#include "app/SlaveNetworkBody.h"
#include "components/Protector.h"
#include "core/DynamicList.h"
#include "mainwindow/CountedNotes.h"
#include "mainwindow/LostPortWatch.h"
#include "mainwindow/SlaveRegistry.h"
#include "platform/Clock.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class TBasicLogCollection;
class TComPort;
class TComPortConnection;
class TCommPort;
class TCommPortSetupDialog;
class TCommStack;
class TCommStackPacket;
class THelpFileHandler;
class TLed;
class TNetPort;
class TNetPortConnection;
class TProNetworkView;
class TVarixRouteObjectList;
class TXMLFile;
class TXMLNode;

class TRemoteSetQueue;

class TMainForm : public QMainWindow, public TMainWindowServices {
public:
    static constexpr int MinimumWidth = 786;

    explicit TMainForm(QWidget* parent = nullptr);
    // Runs the close steps when the window was never closed, frees the slave
    // windows, then the stack (which stops and joins its workers).
    ~TMainForm() override;

    // ---- life cycle ----
    // The wiring of the first show (runs once; showEvent defers it so the
    // window is on screen first). Public so that tests run it directly.
    void FormShow();
    bool WasShown() const { return FormShown_; }
    // The close steps: ports closed, slave windows closed, settings saved.
    // Runs once; closeEvent calls it.
    void FormClose();
    void LoadHelpFile();

    // ---- files ----
    // Settings.dat: read (or rewritten when missing or rejected), the
    // auto-boot decision, then an apply.
    void LoadSettings();
    // Hands the settings document's values to every reader.
    void ApplySettings();
    // Rebuilds the settings document from its writers and writes
    // Settings.dat; false (and the operator told) when it cannot be written.
    bool SaveSettings();
    bool SaveWorkspace(const std::string& fileName);
    // Reads a workspace; with autoBoot the caller has loaded the file into
    // WPLoader already, and the ports that were open are opened again.
    bool LoadWorkspace(const std::string& fileName, bool autoBoot);
    void AutoBootWorkspace();
    // A line for the station's log and the e-mail console.
    void StationLogLine(const std::string& line);
    // What a start met without the operator (a damaged Settings.dat, an
    // auto-boot workspace missing): a line in the station's log and a
    // non-modal note that never waits for anyone. Notes share one box.
    void StartNote(const std::string& text);
    QMessageBox* NoteBox() const { return NoteBox_; }
    void LoadWorkspaceCommand();
    void SaveWorkspaceCommand();
    void SettingsCommand();
    // Whether the workspace is to be loaded at start: after a run that did
    // not end through the close, ENABLED decides; after a normal end,
    // ENABLED_NORMAL and, with SHOW_DIALOG, the operator's answer.
    static std::uint8_t AutoBootDecision(std::int32_t goodShutdown, std::int32_t enabled,
                                         std::int32_t enabledNormal, std::int32_t showDialog,
                                         const std::function<bool()>& ask);
    // A program ID this station can use: 4 characters, no ":" and no
    // control characters.
    static bool IsUsableProgramId(const std::string& id);
    std::string SettingsFilePath() const;

    // ---- menu and commands ----
    // The one handler of the numbered menu items ("MenuItem" + number).
    void MenuItemClicked(QAction* item);
    void MenuItemClicked(const std::string& itemName);
    void MasterAddressCommand();
    void SetMasterAddress(std::int32_t address);
    void SetProgramId(const std::string& id);
    void UpdateStatusBar();
    void UpdateFactoryMenuItems();
    void HelpAbout1Execute();
    void UpdatePortToolBar();
    void UpdatePortMenuItems();
    void CloseAllComPorts();
    void OpenPortCommand(int port);
    void ClosePortCommand(int port);
    void SetupPortCommand(int port);
    void TileHorizontally();
    void TileVertically();
    void Cascade();
    void ShowDataTracker();
    // The packet view and the traffic log, centred on the main window when
    // they come up.
    void ShowCommStackView();
    void ShowCommPortDataLog();
    void ShowRouteListEditor();

    // ---- port events ----
    void ComPortOpened(TComPortConnection* connection);
    void ComPortClosed(TComPortConnection* connection);
    // A port whose device went away: one message, every slave window on it
    // shows its failed response, and the retry timer starts (TLostPortWatch).
    void ComPortLost(TComPortConnection* connection);
    // The retry timer: opens again, quietly, each lost port that has a slave
    // window in Auto or Time mode on it; stops when no port is lost.
    void ReopenLostPorts() { LostPorts_.Retry(); }
    // How often a lost port is tried again, in milliseconds (tests shorten it).
    int LostPortRetryMs = 3000;
    void ComPortTrafficLine(TComPortConnection* connection);

    // ---- slave windows ----
    void NewButtonPressed();
    // Creates a new local slave of the device type; null when it failed.
    TMDIChild* CreateSlave(std::uint8_t deviceType);
    TMDIChild* CreateSlaveFromXML(TXMLNode* node, bool autoBoot, std::uint8_t passOn);
    QPoint FindFreeChildPosition() const;
    void SlaveClosing(TMDIChild* child);
    void SlaveChanged(TMDIChild* sender);
    void SlaveListChanged();
    // How many times the tools' port lists were refreshed for the slave list.
    std::uint32_t SlaveListRefreshes = 0;
    // Changes of the slave list inside a batch (a workspace load, closing
    // all slaves) refresh the port lists of the tools once, when the
    // outermost batch ends. Windows made inside a batch show without
    // becoming the active window; the last of them is activated when the
    // outermost batch ends.
    class SlaveListBatch {
    public:
        explicit SlaveListBatch(TMainForm& form);
        ~SlaveListBatch();
        SlaveListBatch(const SlaveListBatch&) = delete;
        SlaveListBatch& operator=(const SlaveListBatch&) = delete;

    private:
        TMainForm& Form_;
    };
    void CloseLocalSlaves();
    void CloseRemoteSlaves();
    int CountLocalSlaves() const;
    // A mirror window of a slave that the station at address serves; null
    // when the node cannot make one (the reason is thrown), or when the
    // peer holds its share of the window places (counted, see below).
    TMDIChild* CreateRemoteSlave(TXMLNode* node, const std::string& address);
    // Window places are shared: one peer's mirrors may hold at most half
    // of the places that the other windows (the operator's own slaves, the
    // mirrors of other peers) leave free, so one peer never takes the last
    // places the operator and the other peers need.
    TRemoteSetQueue& RemoteSets();
    static bool MirrorPlaceFree(int peerMirrors, int otherWindows, int maxWindows)
    {
        return otherWindows + peerMirrors < maxWindows && 2 * (peerMirrors + 1) <= maxWindows - otherWindows;
    }
    // Mirrors refused for want of a place go to the network log: the first
    // at once, the rest counted and written once a minute.
    static constexpr std::chrono::seconds kNetworkNotePeriod{60};

    // ---- pro network (mainwindow/MainNetwork.cpp) ----
    // The stack's messages for the application; the packet is Handled after.
    void CommStackMessageReceived(TCommStackPacket* packet);
    void HandleSlaveMessage(TCommStackPacket* packet);
    void HandleServerMessage(TCommStackPacket* packet);
    void FillServerInfo(TXMLNode* node);
    void BroadcastServerInfo();
    void ChangeProgramIdMenuItemClick();
    // A link closed: the mirrors of its station close, unless the station
    // is still linked through another authenticated link.
    // A link that closed: the mirrors of its station close with it, unless
    // it ended without a close (its peer's host gone, or the peer took
    // nothing it was sent), when they stay and show that they are not
    // connected until the station is linked again. A
    // link that never connected (a failed connect) leaves them alone.
    void ConnectionLost(TNetPortConnection* link);
    // A link's socket error, shown in the status bar (no message box).
    void ShowNetworkError(const std::string& text, const std::string& address);
    // A link's host stopped or went on answering: its mirrors show it.
    void LinkAnsweringChanged(TNetPortConnection* link);
    // An address's state changed (re-linked, denied): the status bar follows.
    void NetworkAddressChanged(const std::string& address);
    bool AnySlaveNotManual() const;
    bool DeleteSlaveFromList(const std::string& slaveId);
    // Removes that window's own entry: two windows may carry one identifier
    // (a workspace can hold it twice), and removing by name would leave the
    // closed window in the list.
    bool DeleteSlaveFromList(const TMDIChild* child);
    // The MDI child windows (the slave windows are the only ones).
    int ChildWindowCount() const;
    // The window that holds a slave window (its MDI sub-window).
    static QWidget* OuterWindow(TMDIChild* child);

    // ---- TMainWindowServices ----
    TCommStack* GetCommStack() override { return CommStack.get(); }
    TVarixRouteObjectList* GetRouteList() override { return RouteList.get(); }
    TXMLFile* GetSettingsDocument() override { return SettingsDocument.get(); }
    TSharedIdList* GetSharedIdList() override { return &SharedIdList; }
    std::string GetProgramId() const override { return ProgramId; }
    std::uint32_t GetMasterAddress() const override { return static_cast<std::uint32_t>(MasterAddress); }
    bool IsSlaveAddressHeld(std::uint32_t address) const override;
    void RegisterSlaveAddress(std::uint32_t address) override;
    void ReleaseSlaveAddress(std::uint32_t address) override;
    std::uint32_t LowestFreeSlaveAddress() const override;
    void AddTrackerLine(const std::string& text, std::uint8_t kind) override;
    void AddActionLogLine(const std::string& text) override;
    TSlaveUnitConversion* GetUnitConversion() override;
    TSafeModeSettingsForm* GetSafeModeSettingsForm() override;

    // ---- parts ----
    QMdiArea* MdiArea() const { return MdiArea_; }
    QAction* MenuAction(const std::string& name) const;
    QToolBar* PortToolBar() const { return PortToolBar_; }
    std::string StatusPanelText(int panel) const;
    std::vector<TMDIChild*> SlaveWindows() const;

    // ---- fields ----
    TSharedIdList SharedIdList;
    std::unique_ptr<TXMLFile> SettingsDocument;
    std::unique_ptr<TSlaveList> SlaveList;
    std::unique_ptr<TVarixRouteObjectList> RouteList;
    TSIDList SIDList;
    std::unique_ptr<THelpFileHandler> HelpFileHandler;
    std::unique_ptr<TBasicLogCollection> LogCollection;
    // The serial ports' setup dialog; declared before the stack, so it outlives the ports.
    std::unique_ptr<TCommPortSetupDialog> PortSetup_;
    std::unique_ptr<TCommStack> CommStack;
    TComPort* ComPort = nullptr;
    TNetPort* NetPort = nullptr;
    std::string ProgramId;
    std::int32_t MasterAddress = 0;
    std::uint8_t GoodShutdown = 0;
    std::uint8_t AutoBootRequested = 0;
    std::uint8_t OpenSlavesToRemotePosition = 0;
    std::uint8_t AutoOpenServer = 0;
    // Starts on at every program start; the About box toggles it.
    std::uint8_t FactoryMode = 1;
    std::uint8_t ClosingFlag = 0;

    TProtector WPLoader;
    TProtector SettingsLoader;
    TProtector SlaveLoader;

    // The serial port's setup dialog; true when confirmed. Tests replace it.
    std::function<bool(TCommPort* port)> PortSetupDialog;
    // The visual delay after a port opened, and its tick (tests shorten it).
    int VisualDelayTime = 2000;
    int VisualDelayTick = 100;
    // The program's directory: Settings.dat and the debug flag file live
    // there. Tests give the window a directory of their own before its
    // first show.
    std::string ApplicationPath;
    // The workspace file dialogs; the chosen name, empty on Cancel.
    std::function<std::string()> OpenWorkspaceDialog;
    std::function<std::string()> SaveWorkspaceDialog;
    // Called after the window closed (the program ends its message loop).
    std::function<void()> OnClosed;
    // How long a close waits for a serial worker to close its port.
    int PortCloseWaitMs = 30000;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildMenu();
    void BuildToolBars();
    void BuildStatusBar();
    QAction* AddMenuItem(QWidget* menu, const std::string& name, const QString& caption,
                         const QString& hint = QString(), std::function<void()> handler = {});
    // Gives a new slave window what every slave window gets of the main window.
    void WireSlave(TMDIChild* child);
    // Puts a created slave window into the MDI area at its position.
    void PlaceSlave(TMDIChild* child);
    // Shows a made slave window (see SlaveListBatch).
    void ShowSlave(TMDIChild* child);
    // Makes a slave window, fills it, lists it under its slave identifier
    // and shows it; a failure on the way discards it (null).
    TMDIChild* BuildSlave(std::uint8_t layout, QPoint position, const std::function<void(TMDIChild*)>& fill,
                          bool broadcast);
    // Frees a slave window whose creation failed, with its identifiers and address.
    void DiscardSlave(TMDIChild* child, bool local);
    void CloseSlaveSilently(TMDIChild* child);
    TComPortConnection* Connection(int port) const;
    void RunVisualDelay();
    // Menu items, tool bar and the port's local slave windows follow a port
    // that opened or closed.
    void PortStateChanged(TComPortConnection* connection);
    // Moves the slave windows to the positions computed from their sizes.
    void Arrange(const std::function<std::vector<QPoint>(const std::vector<QSize>&)>& positionsOf);
    void ShutDownSlaves();
    void CenterOnMainWindow(QWidget* window) const;
    // The pro-network view when it is this station's (the application's main window).
    TProNetworkView* NetworkView() const;
    void OpenServerAtStart();
    void ShowProNetworkView();
    static TXMLNode* SlaveNode(TCommStackPacket* packet);
    void ServerInfoReceived(TCommStackPacket* packet);
    // Returns the packet sent; it may be freed already when the send ended it.
    TCommStackPacket* SendServerMessage(const std::string& command, const std::string& destination,
                                        const std::string& description, const std::string& text,
                                        std::uint64_t linkSerial = 0);
    // Renames a Settings.dat that cannot be read beside it and says so.
    void KeepSettingsAside(const std::string& path, const std::string& reason);
    bool DebugCopiesWanted() const;
    void WriteDebugCopy(TXMLFile& document, const std::string& fileName) const;

    // Per link (its Serial): the slave list answered last, until the peer
    // acknowledges it or it times out; further requests of that link are
    // merged into it.
    // Each record leaves when its answer ends.
    struct SlaveListAnswer {
        std::uint64_t LinkSerial = 0;
        TCommStackRequest Request;
    };
    std::list<SlaveListAnswer> SlaveListAnswers_;
    // An owner's update, read in place without an element tree.
    TSlaveNetworkBody UpdateBody_;
    // Mirrors refused for want of a place and peers' SETs dropped, in the
    // network log once a minute.
    std::unique_ptr<TCountedNotes> NetworkNotes_;
    TCountedNotes& NetworkNotes();
    // The peers' SETs waiting for the station's own windows.
    std::unique_ptr<TRemoteSetQueue> RemoteSets_;
    // Whether an answer to the link is still in flight.
    bool SlaveListAnswerWaiting(std::uint64_t linkSerial);
    // The text of the slave list: one SLAVE node per local slave window.
    std::string LocalSlaveListText() const;
    // On a link this station opened again after losing one, the slave list
    // goes once more kSlaveListAgain after the answer to the peer's request:
    // a peer that handled the old link's close after the new link's list
    // (closing this station's mirrors) gets them back.
    void SlaveListAgainAfterRelink(TNetPortConnection* link);
    void SendSlaveListAgain(std::uint64_t linkSerial);
    static constexpr std::chrono::milliseconds kSlaveListAgain[] = {std::chrono::milliseconds(3000),
                                                                    std::chrono::milliseconds(8000)};

    QMdiArea* MdiArea_;
    QToolBar* ToolBar_ = nullptr;
    QToolBar* PortToolBar_ = nullptr;
    std::array<QLabel*, 3> StatusPanels_{};
    // The address the first status panel speaks of, and whether it shows
    // a denial (which stays until the operator acts on that address).
    std::string StatusAddress_;
    bool StatusDenied_ = false;
    void SetNetworkStatus(const std::string& text, const std::string& address, bool denied);
    struct PortGroup {
        QLabel* ComLabel = nullptr;
        QLabel* BaudRateLabel = nullptr;
        TLed* ConnectionLed = nullptr;
    };
    std::array<PortGroup, 8> PortGroups_{};
    QPointer<QMessageBox> NoteBox_;
    // Reads and changes SlaveList and SIDList for the main window.
    std::unique_ptr<TSlaveRegistry> Slaves_;
    // Port loss and re-open.
    TLostPortWatch LostPorts_;
    bool FormShown_ = false;
    bool FormShowPending_ = false;
    bool Closed_ = false;
    int SlaveListBatches_ = 0;
    bool SlaveListChangePending_ = false;
    // The windows made inside the batch, in order; the last is activated
    // when it ends.
    std::vector<QPointer<QMdiSubWindow>> BatchWindows_;
};
