#pragma once
// The slave window: one slave inside the main window's MDI area. It shows
// the slave's base unit and up to three extensions as four slave frames
// (Ext0 to Ext3), the operation LED, the "Send" and "Manual Update" buttons
// and a status bar, and keeps the slave's own settings (name, address,
// serial connection, update mode and time, safe mode, layout, extensions).
//
// The poll cycle and the requests and answers are the window's poller (a
// plain class, app/SlavePoller.h); the window is its host and shows its
// state. What it tells the pro network's stations (the network form and
// the broadcasts with their deflated bodies) is its publisher's (a plain
// class, app/SlavePublisher.h), whose host it is too. What the window
// needs of the main window comes through TMainWindowServices. The window
// lives in a QMdiSubWindow; a close that is refused (the operator says No,
// or the window is a remote one) is refused in closeEvent. Main thread
// only.
#include <QPoint>
#include <QWidget>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SlaveFrame.h"
#include "app/SlavePoller.h"
#include "app/SlavePublisher.h"
#include "app/SlaveNetworkBody.h"
#include "components/Protector.h"
#include "components/SelectTimeDialog.h"
#include "core/ValueTypes.h"
#include "platform/Clock.h"
#include "platform/Event.h"

class QAction;
class QContextMenuEvent;
class QLabel;
class QMenu;
class QPushButton;
class TComPortConnection;
class TCommPort;
class TLed;
class TMainWindowServices;
class TSlaveUnitConversion;
class TXMLNode;
class TXMLWriter;
namespace netframe {
struct TDeflatedXML;
}  // namespace netframe

class TMDIChild : public QWidget, private TSlavePollerHost, private TSlavePublisherHost {
    // Made first: the poller and the publisher work on them.
    std::array<TSlaveFrame*, 4> Ext_;

public:
    using TSlaveEvent = std::function<void(TMDIChild* sender)>;
    using TSlavePortEvent = std::function<void(TMDIChild* sender, TVarixPort* port)>;

    // Layout types.
    static constexpr std::uint8_t LayoutNormal = 1;
    static constexpr std::uint8_t LayoutOutputOnly = 2;
    static constexpr std::uint8_t LayoutInputOnly = 3;

    // services: the main window's side (must outlive the window).
    TMDIChild(TMainWindowServices* services, QWidget* owner, std::uint8_t layoutType, QPoint position);
    ~TMDIChild() override;

    // ---- wiring (the main window completes a new window with these) ----
    void SetProgramId(const std::string& id);
    void NewSlaveId();
    void ReleaseSlaveId();
    void SetSlaveAddress(std::uint32_t address);
    void SetSlaveName(const std::string& name);
    void SetConnectionType(std::uint8_t index);
    void SetRemote(bool remote);
    void SetReadOnly(bool readOnly);
    void SetRemoteConnected(bool connected);
    // A mirror whose link's host answers nothing shows as not connected
    // until it answers again; its serving slave's state stays as reported.
    void SetLinkAnswering(bool answering);
    void UpdateConnectionState();
    void ApplyAlarmSettings();

    // ---- connection ----
    TComPortConnection* GetComPortConnection() const;
    bool IsConnected() override;
    bool CheckConnection() override;
    bool PortLost() override;

    // ---- caption, status bar, layout, extensions ----
    void UpdateCaption();
    // What follows the name in the caption: the peer of a mirror.
    std::string CaptionSuffix() const;
    void UpdateStatusBar();
    void SetLayoutType(std::uint8_t type);
    void SetExtensions(const std::string& text);

    // ---- poll cycle and requests (the poller's) ----
    void SetUpdateMode(std::uint8_t mode) { Poller.SetUpdateMode(mode); }
    void SetBusy(bool busy) { Poller.SetBusy(busy); }
    void SetSetPending(bool pending) { Poller.SetSetPending(pending); }
    void UpdateButtons() { Poller.UpdateButtons(); }
    void ApplyUpdateTime() { Poller.ApplyUpdateTime(); }
    void UpdateTimerTimer() { Poller.UpdateTimerTimer(); }
    void ManualUpdateButtonClick() { Poller.ManualUpdateButtonClick(); }
    void SendAnalogDataButtonClick() { Poller.SendAnalogDataButtonClick(); }
    void ShowResponseError(std::uint8_t state) { Poller.ShowResponseError(state); }
    void SendRequest(std::uint8_t request) { Poller.SendRequest(request); }

    // ---- pro-network mirroring (app/SlaveMirroring.cpp) ----
    // A local window tells every connected station about itself through its
    // publisher: "ServerSlaveUpdate" and "ServerSlaveCreate" carry the SLAVE
    // node, "ServerSlaveClose" the slave identifier. Nothing is built or sent
    // without a stack or while no link is there for a broadcast to reach,
    // and a mirror never announces its owner's slave. The body is always
    // built at once (buildLater is accepted for the callers' sake).
    void BroadcastSlaveUpdate(bool buildLater = false);
    void BroadcastSlaveCreate();
    void BroadcastSlaveClose();
    // Mirror windows: the output change ("SlaveRemoteSet", the SLAVE node)
    // and the read ("SlaveRemoteGet", the slave identifier) go to the owning
    // master at RemoteAddress. Whatever becomes of the message (answered,
    // refused, timed out, or never sent and expired in the stack), the
    // window leaves its pending or busy state.
    void SendRemoteSet() override;
    void SendRemoteGet() override;
    // The network form of the slave: the values as attributes of the node,
    // the four frames as children EXTENSION_0 to EXTENSION_3.
    void WriteNetworkXML(TXMLNode* node);
    void WriteNetworkXML(TXMLWriter& writer);
    // The text of a SLAVE node filled by WriteNetworkXML, written straight
    // as text (no node tree is made); where each EXTENSION node begins in it
    // when unitStarts is given.
    std::string NetworkXMLText(std::vector<std::size_t>* unitStarts = nullptr);
    // A mirror takes its owner's state from the network form. Missing,
    // malformed or out-of-range values leave what the window has.
    void ReadNetworkXML(TXMLNode* node);
    // The same from an owner's update read without an element tree: a unit
    // that came with the very lines applied last time, and that nothing has
    // changed here since, is neither parsed nor read again (unless the value
    // log takes every value set).
    void ReadNetworkUpdate(const TSlaveNetworkBody& body);
    // The units' texts applied last, for reading the next update.
    TSlaveNetworkBody::Hints AppliedUnitHints() const;
    // Units a mirror parsed from its owner's updates.
    std::uint64_t NetworkUnitParses = 0;
    // Whether the value log takes every value set, changed or not.
    std::function<bool()> LogsEveryValue;
    // Serving side (local windows): a mirror's output change (only the
    // output values and counter auto modes are taken) and its read, each
    // followed by the device request. A body without any EXTENSION_n node
    // changes and sends nothing.
    void ApplyRemoteSet(TXMLNode* node);
    void ApplyRemoteGet();
    // Remote reads answered by a request already on its way (no poll of their own).
    std::uint64_t RemoteGetsMerged = 0;
    // Whether a mirror's remote GET or SET is out.
    bool RemoteRequestOut() const { return RemoteGet_.Active() || RemoteSet_.Active(); }

    // ---- slave XML and slave settings file ----
    void WriteSettingsXML(TXMLNode* node, bool withPortIds);
    void ReadSettingsXML(TXMLNode* node, bool applyMode, bool readIdentifier);
    // The pop-up menu's "Save Settings" and "Load Settings" (file dialogs).
    void SaveSettingsMenuItemClick();
    void LoadSettingsMenuItemClick();
    // The work of the two items on a chosen file; false when it failed (the
    // operator was told).
    bool SaveSettingsToFile(const std::string& fileName);
    bool LoadSettingsFromFile(const std::string& fileName);

    // ---- pop-up menu (app/SlavePopupMenu.cpp) ----
    // Prepares the menu each time it opens: the ticks of the connection,
    // update mode and layout items, and which items a remote window offers.
    void PopupMenuPopup();
    void NameMenuItemClick();
    void AddressMenuItemClick();
    void SafeModeSettingsMenuItemClick();
    void ManualUpdateMenuItemClick();
    void TimeUpdateMenuItemClick();
    void AutoUpdateMenuItemClick();
    void UpdateTimeMenuItemClick();
    // The radio items tell themselves apart by their object names.
    void LayoutTypeMenuItemClicked(QObject* sender);
    void ConnectionTypeMenuItemClicked(QObject* sender);
    void ShowSlaveVersionMenuItemClick();
    void CloseMenuItemClick();
    // Binds the unit conversion editor to this window, refreshes it and
    // shows it when hidden.
    void UnitConversionMenuItemClick();
    // The window became the active child: a visible unit conversion editor
    // follows it.
    void FormActivate();
    // The update time dialog with its safe-mode time check, then the buttons.
    void SelectUpdateTime();
    // The menu is built on first use (most windows never open it).
    QMenu* PopupMenu() const;
    // A menu item (or submenu item) by its object name; null when none.
    QAction* PopupMenuItem(const std::string& name) const;

    // ---- port lookups for other windows (base unit and present extensions) ----
    // Whether the slave has unit index (0 the base unit, 1 to 3 extensions):
    // the one rule of presence that every lookup, enumeration and frame of
    // the window follows.
    bool HasUnit(std::uint32_t index) const { return Poller.HasUnit(index); }
    bool HasPort(const std::string& id) const;
    TVarixPort* GetPort(const std::string& id) const;
    std::uint32_t GetPortValue(const std::string& id) const;
    // A value from outside the slave (route, action): analog outputs are
    // kept within 660 to 3300.
    void SetPortValue(const std::string& id, std::uint32_t value);
    bool SetPortRouted(const std::string& id, bool routed, const std::string& routeText);
    // The port's display name: with withSlave the caption and "->", then
    // "Extension n->" for an extension's port, then its label. Only the units
    // the slave has are searched; empty when none of them holds the port.
    std::string GetPortName(const std::string& id, bool withSlave) const;
    // Every frame stores its analog output data afresh from its port values;
    // the next "SET" carries them.
    void UpdateOutputData();
    std::uint32_t GetRoutedInputCount() const;
    void GetOutputPorts(TVarixPortList* list, bool localOnly) const;
    void GetInputPorts(TVarixPortList* list, bool localOnly) const;
    // The inputs that no action automates (route sources may be chosen
    // among them).
    void GetFreeInputPorts(TVarixPortList* list, bool localOnly) const;
    void GetFreeOutputPorts(TVarixPortList* list) const;
    void GetRoutedInputPorts(TVarixPortList* list, bool localOnly) const;
    void GetDigitalPorts(TVarixPortList* list, bool localOnly) const;
    void GetDigitalOutputPorts(TVarixPortList* list, bool localOnly) const;
    void GetDigitalInputPorts(TVarixPortList* list, bool localOnly) const;
    void GetAnalogInputPorts(TVarixPortList* list, bool localOnly) const;

    // ---- parts of the window ----
    // How long the operation LED's paint is held back while a request is
    // queued (see RefreshState): too short for an eye to see the LED late.
    static constexpr std::chrono::milliseconds kQueuedLedHold{60};
    TSlaveFrame* Frame(std::uint32_t index) const { return index < 4 ? Ext_[index] : nullptr; }
    // The parts that show the poller's state are brought up to date before
    // they are handed out (the window refreshes them once per loop turn).
    TLed* OperationLed() const
    {
        const_cast<TMDIChild*>(this)->RefreshState();
        return OperationLed_;
    }
    QPushButton* ManualUpdateButton() const
    {
        const_cast<TMDIChild*>(this)->RefreshState();
        return ManualUpdateButton_;
    }
    QPushButton* SendAnalogDataButton() const
    {
        const_cast<TMDIChild*>(this)->RefreshState();
        return SendAnalogDataButton_;
    }
    std::string StatusPanelText(int panel) const;
    // How many times the window brought its state display up to date.
    std::uint64_t StateRefreshCount() const { return StateRefreshCount_; }
    const std::string& Caption() const { return Caption_; }
    // The window drawn into an image, as it shows (for pictures of it).
    QImage Picture();

    // The poll cycle with its state (update mode, flags, alarm, timer).
    TSlavePoller Poller;
    // The network form and the broadcasts to the pro network's stations.
    TSlavePublisher Publisher;

    // The program's directory, where the flag files of the
    // settings files' debug copies are looked for; the executable's
    // directory unless changed (tests use a directory of their own).
    std::string ApplicationPath;

    // Shows the serial port's setup dialog; true when the operator
    // confirmed it. Tests replace it.
    std::function<bool(TCommPort* port)> PortSetupDialog;

    TSlaveEvent OnSlaveClose;
    TSlaveEvent OnSlaveChange;
    TSlaveEvent OnExtensionsChange;
    TSlavePortEvent OnPortLog;

    TProtector SlaveLoader;
    TSelectTimeDialog SelectTimeDialog;
    TVarixPortList PortList{"PortList"};
    // This slave's lines of the I/O value log, at most 200.
    std::deque<std::string> SlaveLogLines;
    void AddSlaveLogLine(const std::string& line);

    TTimeValue SafeModeTime;
    QPoint Position;
    std::string ProgramId;
    std::string SlaveId;
    std::string SlaveName;
    std::string RemoteAddress;
    std::uint8_t LayoutType = LayoutNormal;
    std::uint8_t ConnectionType = 0;
    std::uint8_t SafeModeType = 0;
    bool CloseSilently = false;
    bool Ready = false;
    bool RemoteConnected = false;
    bool LinkAnswering = true;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // TSlavePollerHost
    TCommStackPacket* NewPacket() override;
    void AddTrackerLine(const std::string& text, std::uint8_t kind) override;
    void AddActionLogLine(const std::string& text) override;
    TVarixRouteObjectList* GetRouteList() override;
    void BroadcastSlaveUpdate() override { BroadcastSlaveUpdate(false); }
    // Asks for one refresh of what shows the poller's state (LED, buttons,
    // status bar): at the end of the poller's event under way, else at the
    // next turn of the event loop.
    void StateChanged() override;
    void BeginPollerEvent() override;
    void EndPollerEvent() override;
    // That refresh; nothing when none is pending.
    void RefreshState();
    bool StateRefreshPending_ = false;
    bool StateRefreshPosted_ = false;
    // The poller's events under way and the event loop level they run in
    // (an event loop run inside one, such as a dialog's, refreshes as usual).
    int PollerEvents_ = 0;
    int PollerEventLoopLevel_ = 0;
    std::uint64_t StateRefreshCount_ = 0;
    // While a request is queued (it has not left) the operation LED's paint
    // is held back for a moment: a near slave's answer comes first and the
    // LED is painted once, with the answer; the sent report of a slower one
    // or the timer paints what it shows then. Held once per request.
    platform::Timer LedHoldTimer_;
    std::uint64_t LedHeldFor_ = 0;
    void ReleaseLedPaint();
    void ExtensionsChanged(bool changed) override;

    void FormShow();
    void WireFrameEvents(TSlaveFrame* frame);
    // The value log of a digital input port of a frame (once its port frame
    // exists); other ports and ports wired before are left alone.
    void WireDigitalInputLog(TSlaveFrame* frame, TVarixPort* port);
    // Per unit, the digital inputs' listeners that write their values to the log.
    std::array<std::array<platform::Connection, 6>, 4> InputLog_;
    TSlaveUnitConversion* UnitConversion() const;
    // Frames that take part in lookups: the base unit and present extensions.
    template <typename Fn>
    void ForEachPresentFrame(Fn fn) const;
    void ReadSettings(TXMLNode* node, bool applyMode, bool readIdentifier, std::uint32_t* deferredAddress);
    void SetClientSize(int width, int height);
    QWidget* OuterWindow() const;

    // A new network message handed to the stack (PortName empty, so it goes
    // to the pro network); request, when given, holds it from before it is
    // sent until it ends. False without a stack.
    // deflated, when given, is the body already deflated.
    bool SendNetworkMessage(const std::string& command, const std::string& destination,
                            const std::string& description, std::string body, bool waitForAnswer,
                            TCommStackRequest* request,
                            std::shared_ptr<const netframe::TDeflatedXML> deflated = nullptr);
    // The end of a remote request (result: the packet's, or expired when it
    // ended without one).
    void RemoteRequestEnded(const TCommStackRequest& request, std::uint8_t result);
    // Sends a mirror's remote GET or SET to the owning master; a newer one of
    // the same kind replaces one still out.
    void SendRemoteRequest(TCommStackRequest& request, std::uint8_t command, const std::string& message,
                           const std::string& logText, const std::string& body);
    void AbandonRemoteRequests();
    TCommStackRequest RemoteGet_;
    TCommStackRequest RemoteSet_;
    // TSlavePublisherHost
    bool IsMirror() const override { return Poller.Remote; }
    const std::string& SlaveIdentifier() const override { return SlaveId; }
    bool BroadcastReachesPeers() const override;
    void WriteNetworkAttributes(TXMLWriter& writer) override;
    void SendBroadcast(const std::string& command, const std::string& description, std::string body,
                       std::shared_ptr<const netframe::TDeflatedXML> deflated) override;
    // Per unit, the lines of the owner's update a mirror applied last and
    // the unit's network form then (TSlaveFrameModel::NetTextVersion).
    struct TAppliedUnit {
        std::string Text;
        TSlaveNetworkBody::Counts Sizes;
        std::uint64_t Version = 0;
        bool Valid = false;
    };
    std::array<TAppliedUnit, 4> AppliedUnits_{};
    // The window's values from a network form, then each unit by readUnit(i).
    void ReadNetworkForm(TXMLNode* node, const std::function<void(int)>& readUnit);
    void ReadAppliedUnit(int unit, const TSlaveNetworkBody& body);
    void CreatePopupMenu();
    // The settings items are hidden from the first show on.
    bool SettingsMenuItemsHidden_ = false;
    void ApplyHiddenSettingsMenuItems();
    // The first show hides "Load Settings", "Save Settings" and the
    // separator before "Close".
    void HideSettingsMenuItems();

    TMainWindowServices* Services_;
    TLed* OperationLed_;
    QPushButton* SendAnalogDataButton_;
    QPushButton* ManualUpdateButton_;
    QWidget* StatusBar_;
    QMenu* PopupMenu_ = nullptr;
    std::array<QLabel*, 6> StatusPanels_{};
    // The texts the first five status panels show, as last set by
    // UpdateStatusBar (empty until then): a refresh compares these and sets
    // only a panel whose text changed.
    std::array<std::string, 5> StatusTexts_;
    bool StatusTextsKnown_ = false;
    std::string Caption_;
    int ClientHeight_ = 285;
    bool Shown_ = false;
    bool Closed_ = false;
};
