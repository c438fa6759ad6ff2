#include "app/Slave.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>
#include <algorithm>
#include <array>
#include <filesystem>

#include "app/MainWindowServices.h"
#include "app/SlaveUnitConversion.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "components/Led.h"
#include "components/XmlRead.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "platform/OperatorDialogs.h"

namespace {

constexpr int kFrameLeft[4] = {2, 330, 658, 986};
constexpr int kFrameTop = 25;
constexpr int kStatusBarHeight = 20;
constexpr int kStatusPanelWidths[6] = {50, 60, 20, 125, 80, 50};
constexpr int kAddressPanel = 2;
// Longer than the serial worker holds its sent report back, so that a slow
// answer's "Packet Sent" paints the LED and the hold's timer does not fire
// as well.
static_assert(TMDIChild::kQueuedLedHold > TComPortConnection::kSentReportGrace);

// The width in which a status panel shows the widest slave address (three
// digits, 0 to 127) whole: the text in the panel's font, its indent and
// margin, and its contents margins (which hold the frame).
int AddressPanelWidth(const QLabel& panel)
{
    const QFontMetrics metrics(panel.font());
    int text = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        text = std::max(text, metrics.horizontalAdvance(QString(3, QChar(digit))));
    const QMargins frame = panel.contentsMargins();
    return text + std::max(panel.indent(), 0) + 2 * panel.margin() + frame.left() + frame.right();
}

// The width in which a status panel shows the widest of its texts whole.
int TextPanelWidth(const QLabel& panel, std::initializer_list<const char*> texts)
{
    const QFontMetrics metrics(panel.font());
    int text = 0;
    for (const char* t : texts) text = std::max(text, metrics.horizontalAdvance(QString::fromLatin1(t)));
    const QMargins frame = panel.contentsMargins();
    return text + std::max(panel.indent(), 0) + 2 * panel.margin() + frame.left() + frame.right();
}

// Places the status panels side by side in their given widths, each grown
// to its texts' need in its font, in as many rows of the status bar as the
// window's width asks for (a narrow layout shows its connection state on a
// second row rather than cutting it off). The number of rows.
int LayOutStatusPanels(const std::array<QLabel*, 6>& panels, int barWidth)
{
    std::array<int, 6> widths{};
    for (int i = 0; i < 6; ++i) widths[i] = kStatusPanelWidths[i];
    widths[0] = std::max(widths[0], TextPanelWidth(*panels[0], {"Manual", "Time", "Auto"}));
    widths[1] = std::max(widths[1], TextPanelWidth(*panels[1], {"00:00:00"}));
    widths[kAddressPanel] = std::max(widths[kAddressPanel], AddressPanelWidth(*panels[kAddressPanel]));
    widths[4] = std::max(widths[4], TextPanelWidth(*panels[4], {"Connected", "Disconnected"}));
    // The port's panel gives room down to its own text so that the
    // connection state fits beside it.
    int first = -2;
    for (int i = 0; i < 5; ++i) first += widths[i] + 2;
    if (first > barWidth) {
        const QByteArray port = panels[3]->text().toLatin1();
        const int least = TextPanelWidth(*panels[3], {"ComPort8", port.constData()});
        widths[3] = std::max(least, widths[3] - (first - barWidth));
    }
    int x = 0, row = 0;
    for (int i = 0; i < 6; ++i) {
        // The last panel, most often empty, is never worth a row of its own.
        if (x > 0 && x + widths[i] > barWidth && i < 5) {
            ++row;
            x = 0;
        }
        panels[i]->setGeometry(x, 1 + row * kStatusBarHeight, widths[i], kStatusBarHeight - 2);
        x += widths[i] + 2;
    }
    return row + 1;
}

// Lays the status panels out again when the address panel's font changes
// (the window takes the font of the area it is placed in).
class StatusPanelFontWatch : public QObject {
public:
    StatusPanelFontWatch(const std::array<QLabel*, 6>& panels, QObject* owner) : QObject(owner), Panels_(panels)
    {
        Panels_[kAddressPanel]->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange && watched == Panels_[kAddressPanel])
            LayOutStatusPanels(Panels_, Panels_[0]->parentWidget()->width());
        return false;
    }

private:
    std::array<QLabel*, 6> Panels_;
};

// Enables or disables a widget only when its own setting differs (a widget
// disabled through a parent keeps its own setting for when the parent is
// enabled again).
void SetEnabledIfChanged(QWidget* widget, bool enabled)
{
    if (widget->testAttribute(Qt::WA_ForceDisabled) == enabled) widget->setEnabled(enabled);
}

std::string ModeName(std::uint8_t mode)
{
    switch (mode) {
    case TSlavePoller::ModeAuto: return "Auto";
    case TSlavePoller::ModeManual: return "Manual";
    case TSlavePoller::ModeTime: return "Time";
    default: return std::string();
    }
}

// The FILE_ID name of slave settings files of this build.
std::string SlaveFileName() { return SlaveFileID + " " + std::to_string(EditionNumber); }

bool FlagFileExists(const std::string& directory, const std::string& name)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(directory) / name, ec);
}

}  // namespace

TMDIChild::TMDIChild(TMainWindowServices* services, QWidget* owner, std::uint8_t layoutType, QPoint position)
    : QWidget(owner),
      Ext_{new TSlaveFrame(this), new TSlaveFrame(this), new TSlaveFrame(this), new TSlaveFrame(this)},
      Poller(*this, {Ext_[0], Ext_[1], Ext_[2], Ext_[3]}),
      Publisher(*this, {Ext_[0], Ext_[1], Ext_[2], Ext_[3]}),
      Services_(services),
      OperationLed_(new TLed(this, "Operation", lsRectangle)),
      SendAnalogDataButton_(new QPushButton("Send Analog Data", this)),
      ManualUpdateButton_(new QPushButton("Manual Update", this)),
      StatusBar_(new QFrame(this))
{
    setObjectName("MDIChild");
    resize(1050, ClientHeight_);

    OperationLed_->setObjectName("OperationLed");
    OperationLed_->setGeometry(4, 4, 321, 21);
    OperationLed_->vSetLedTextFontStyle(platform::fsBold);
    OperationLed_->vSetLedTextFontSize(10);
    OperationLed_->vSetONColor(platform::clRed);
    OperationLed_->vSetOFFColor(platform::clSilver);
    OperationLed_->vSetColorDisabled(platform::clYellow);
    OperationLed_->vSetBGColor(platform::clBtnFace);
    LedHoldTimer_.OnTimeout = [this] { ReleaseLedPaint(); };

    for (int i = 0; i < 4; ++i) {
        Ext_[i]->setObjectName(QString("Ext%1").arg(i));
        Ext_[i]->move(kFrameLeft[i], kFrameTop);
        Ext_[i]->hide();
        Ext_[i]->SharedIdList = services ? services->GetSharedIdList() : nullptr;
    }
    SendAnalogDataButton_->setObjectName("SendAnalogDataButton");
    SendAnalogDataButton_->setGeometry(10, 242, 149, 21);
    ManualUpdateButton_->setObjectName("ManualUpdateButton");
    ManualUpdateButton_->setGeometry(172, 242, 149, 21);
    QObject::connect(SendAnalogDataButton_, &QPushButton::clicked, this, [this] { SendAnalogDataButtonClick(); });
    QObject::connect(ManualUpdateButton_, &QPushButton::clicked, this, [this] { ManualUpdateButtonClick(); });

    StatusBar_->setObjectName("StatusBar");
    StatusBar_->setGeometry(0, ClientHeight_ - kStatusBarHeight, 1050, kStatusBarHeight);
    const char* initial[6] = {"Manual", "00:00:00", "1", "ComPort1", "Disconnected", ""};
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(initial[i], StatusBar_);
        panel->setObjectName(QString("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        StatusPanels_[i] = panel;
    }
    LayOutStatusPanels(StatusPanels_, 1050);
    new StatusPanelFontWatch(StatusPanels_, StatusBar_);

    PortList.SetDeleteData(false);
    SafeModeTime.vSetFromSeconds(60);
    Position = position;

    SlaveLoader.UseFileID = true;
    SlaveLoader.CompressData = true;
    SlaveLoader.FileID = SlaveFileID;
    SlaveLoader.Key = TDefinitionBuffers().SlaveFileKey;

    SelectTimeDialog.Caption = "Select time";
    SelectTimeDialog.vSetMinSecs(1);

    Ext_[0]->OnDeviceTypeChange = [this](TSlaveFrame*) { SetLayoutType(LayoutType); };
    // The base unit is always there: its type's port frames are built at
    // once. An extension's port frames are built when the extension appears,
    // a port's frame when a device type brings the port; a digital input
    // whose frame comes after the first show joins the value log then.
    for (TSlaveFrame* frame : Ext_) {
        frame->OnPortFrameBuilt = [this](TSlaveFrame* sender, TVarixPort* port) {
            if (Shown_) WireDigitalInputLog(sender, port);
        };
    }
    Ext_[0]->SetDeviceType(1);
    Ext_[0]->BuildPortFrames();

    PortSetupDialog = [](TCommPort* port) { return port && port->OpenSetupDialog(); };
    ApplicationPath = DovraBase::GetApplicationPath();

    if (Services_) {
        Poller.MasterAddress = Services_->GetMasterAddress();
        ProgramId = Services_->GetProgramId();
    }
    Poller.SetUpdateMode(TSlavePoller::ModeManual);
    LayoutType = layoutType;
    SetLayoutType(layoutType);
    SetReadOnly(false);
}

TMDIChild::~TMDIChild()
{
    // No answer, expiry or tick may reach the window from here on.
    Poller.Detach();
    AbandonRemoteRequests();
    PortList.Clear();
}

// ---------------------------------------------------------------- wiring

void TMDIChild::SetProgramId(const std::string& id)
{
    ProgramId = id;
    UpdateCaption();
}

void TMDIChild::NewSlaveId()
{
    TSharedIdList* shared = Services_ ? Services_->GetSharedIdList() : nullptr;
    // A crowded list is searched up to 70,000 times.
    auto inUse = [shared](const std::string& id) { return shared && shared->contains(id); };
    std::string candidate = ProgramId + DovraBase::RandomHexString(4);
    // Random draws first; when they keep colliding, the free identifiers are
    // searched in order, so a crowded list can neither hang nor repeat one.
    for (int draws = 0; inUse(candidate) && draws < 4096; ++draws)
        candidate = ProgramId + DovraBase::RandomHexString(4);
    for (std::uint32_t suffix = 0; inUse(candidate) && suffix < 0x10000; ++suffix)
        candidate = ProgramId + DovraBase::IntToHexFixed(static_cast<int>(suffix), 4);
    if (inUse(candidate)) throw platform::LibraryError("No free slave identifier!", "TMDIChild::NewSlaveId");
    SlaveId = candidate;
    if (shared) shared->insert(candidate);
    for (TSlaveFrame* frame : Ext_) frame->AssignPortIds(SlaveId);
}

void TMDIChild::ReleaseSlaveId()
{
    if (TSharedIdList* shared = Services_ ? Services_->GetSharedIdList() : nullptr) {
        const auto it = shared->find(SlaveId);
        if (it != shared->end()) shared->erase(it);
    }
    for (TSlaveFrame* frame : Ext_) frame->ReleasePortIds();
}

void TMDIChild::SetSlaveAddress(std::uint32_t address)
{
    const std::uint32_t former = Poller.SlaveAddress;
    if (Poller.Remote || !Services_) {
        Poller.SlaveAddress = address;
    } else if (address == 0) {
        Poller.SlaveAddress = Services_->LowestFreeSlaveAddress();
        Services_->RegisterSlaveAddress(Poller.SlaveAddress);
    } else {
        if (Services_->IsSlaveAddressHeld(Poller.SlaveAddress)) Services_->ReleaseSlaveAddress(Poller.SlaveAddress);
        Services_->RegisterSlaveAddress(address);
        Poller.SlaveAddress = address;
    }
    // Another slave holds outputs of its own: what the window shows is not
    // known to be held by it.
    if (former != 0 && Poller.SlaveAddress != former) Poller.OutputsUnknown();
    UpdateStatusBar();
}

void TMDIChild::SetSlaveName(const std::string& name)
{
    if (name == SlaveName) return;
    SlaveName = name;
    UpdateCaption();
    for (TSlaveFrame* frame : Ext_) frame->SetSlaveName(name);
    if (TSlaveUnitConversion* editor = UnitConversion()) editor->SlaveCaptionChanged(this);
    if (OnSlaveChange && Ready) OnSlaveChange(this);
}

void TMDIChild::SetConnectionType(std::uint8_t index)
{
    ConnectionType = index;
    Poller.PortName = "ComPort" + std::to_string(index + 1);
    UpdateConnectionState();
}

void TMDIChild::SetRemote(bool remote)
{
    Poller.Remote = remote;
    if (QWidget* outer = OuterWindow(); outer != this) {
        Qt::WindowFlags flags = outer->windowFlags();
        if (remote)
            flags = (flags & ~Qt::WindowSystemMenuHint & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint;
        else
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        outer->setWindowFlags(flags);
    }
    UpdateCaption();
}

void TMDIChild::SetReadOnly(bool readOnly)
{
    Poller.ReadOnly = readOnly;
    for (TSlaveFrame* frame : Ext_) frame->SetPortsReadOnly(readOnly);
}

void TMDIChild::SetRemoteConnected(bool connected)
{
    RemoteConnected = connected;
    UpdateConnectionState();
}

void TMDIChild::SetLinkAnswering(bool answering)
{
    if (LinkAnswering == answering) return;
    LinkAnswering = answering;
    UpdateConnectionState();
}

void TMDIChild::UpdateConnectionState()
{
    UpdateStatusBar();
    Poller.LedOffColor = IsConnected() ? platform::clLime : platform::clSilver;
    StateChanged();
}

void TMDIChild::ApplyAlarmSettings() { Poller.ApplyAlarmSettings(Services_ ? Services_->GetSettingsDocument() : nullptr); }

// ---------------------------------------------------------------- connection

TComPortConnection* TMDIChild::GetComPortConnection() const
{
    TCommStack* stack = Services_ ? Services_->GetCommStack() : nullptr;
    if (!stack || !stack->ComPort) return nullptr;
    return stack->ComPort->GetConnection(Poller.PortName);
}

bool TMDIChild::IsConnected()
{
    if (Poller.Remote) return RemoteConnected && LinkAnswering;
    const TComPortConnection* connection = GetComPortConnection();
    return connection && connection->GetConnected();
}

bool TMDIChild::PortLost()
{
    if (Poller.Remote) return false;
    const TComPortConnection* connection = GetComPortConnection();
    return connection && connection->GetLost();
}

bool TMDIChild::CheckConnection()
{
    if (Poller.Remote) return true;
    TComPortConnection* connection = GetComPortConnection();
    if (connection && connection->GetConnected()) return true;
    DovraBase::ShowErrorMessage((connection ? connection->Name : Poller.PortName) + " is not connected!");
    if (!connection || !PortSetupDialog || !PortSetupDialog(connection->GetCommPort())) return false;
    connection->GetCommPort()->Open();
    const bool open = connection->GetConnected();
    UpdateConnectionState();
    return open;
}

// ---------------------------------------------------------------- caption, status bar

void TMDIChild::UpdateCaption()
{
    // A name from a peer or a file is shown cut to the bound: the title bar
    // and every list that names the window lay it out.
    Caption_ = platform::ShownText(SlaveName) + CaptionSuffix();
    setWindowTitle(platform::FromBytes(Caption_));
}

std::string TMDIChild::CaptionSuffix() const
{
    if (!Poller.Remote) return std::string();
    return " [remote on " + ProgramId + "]" + (Poller.ReadOnly ? " [read only]" : "");
}

void TMDIChild::UpdateStatusBar()
{
    // Called at every state refresh (several per poll): the texts are built
    // as bytes and compared with those shown; a label is only touched when
    // its text changed.
    const std::array<std::string, 5> texts = {ModeName(Poller.UpdateMode), Poller.UpdateTime.strGetTimeString(),
                                              std::to_string(Poller.SlaveAddress),
                                              Poller.Remote ? RemoteAddress : Poller.PortName,
                                              IsConnected() ? "Connected" : "Disconnected"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (StatusTextsKnown_ && StatusTexts_[i] == texts[i]) continue;
        const QString text = platform::FromBytes(texts[i]);
        if (StatusPanels_[i]->text() != text) StatusPanels_[i]->setText(text);
        StatusTexts_[i] = texts[i];
    }
    StatusTextsKnown_ = true;
}

std::string TMDIChild::StatusPanelText(int panel) const
{
    const_cast<TMDIChild*>(this)->RefreshState();
    return panel >= 0 && panel < 6 && StatusPanels_[panel] ? platform::ToBytes(StatusPanels_[panel]->text())
                                                             : std::string();
}

// ---------------------------------------------------------------- layout, extensions

QWidget* TMDIChild::OuterWindow() const
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    return sub ? static_cast<QWidget*>(sub) : const_cast<TMDIChild*>(this);
}

void TMDIChild::SetClientSize(int width, int height)
{
    // The layout's height; status panels that need a second row add theirs.
    ClientHeight_ = height;
    const int rows = LayOutStatusPanels(StatusPanels_, width);
    height += (rows - 1) * kStatusBarHeight;
    setFixedSize(width, height);
    StatusBar_->setGeometry(0, height - rows * kStatusBarHeight, width, rows * kStatusBarHeight);
    // Before its first show the sub-window is left alone: the first show sets
    // the client size again and fits the sub-window then, once.
    if (!Shown_) return;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->adjustSize();
}

void TMDIChild::SetLayoutType(std::uint8_t type)
{
    LayoutType = type;
    const std::int8_t baseType = Ext_[0]->DeviceType;
    int height = 285;
    ManualUpdateButton_->move(172, 242);
    if (baseType == 5) {
        SendAnalogDataButton_->hide();
        ManualUpdateButton_->move(ManualUpdateButton_->x(), 145);
        height = 212;
    } else {
        SendAnalogDataButton_->show();
        SendAnalogDataButton_->setText(baseType == 4 ? "Send Counter Data" : "Send Analog Data");
    }
    const std::uint32_t count = std::min<std::uint32_t>(Poller.ExtensionCount, 3);
    int width = 0;
    if (type == LayoutOutputOnly || type == LayoutInputOnly) {
        OperationLed_->setGeometry(4, 4, 157, 21);
        const int lefts[3] = {168, 332, 496};
        for (int i = 1; i <= 3; ++i) Ext_[i]->move(lefts[i - 1], kFrameTop);
        const int widths[4] = {176, 337, 501, 666};
        width = widths[count];
        // Both buttons side by side do not fit the narrow window with their
        // texts: one above the other, each the window's width.
        SendAnalogDataButton_->setGeometry(4, 242, 157, 21);
        if (baseType == 5) {
            ManualUpdateButton_->setGeometry(4, ManualUpdateButton_->y(), 157, 21);
        } else {
            ManualUpdateButton_->setGeometry(4, 266, 157, 21);
            height += 24;
        }
    } else {
        OperationLed_->setGeometry(4, 4, 320, 21);
        const int lefts[3] = {332, 660, 988};
        for (int i = 1; i <= 3; ++i) Ext_[i]->move(lefts[i - 1], kFrameTop);
        const int widths[4] = {340, 666, 995, 1323};
        width = widths[count];
        SendAnalogDataButton_->move(10, 242);
        SendAnalogDataButton_->resize(149, 21);
        ManualUpdateButton_->resize(149, 21);
    }
    for (TSlaveFrame* frame : Ext_) frame->SetLayout(type);
    SetClientSize(width, height);
}

void TMDIChild::SetExtensions(const std::string& text) { Poller.SetExtensions(text); }

void TMDIChild::ExtensionsChanged(bool changed)
{
    if (changed) {
        for (std::uint32_t i = 1; i <= 3; ++i) Ext_[i]->setVisible(i <= Poller.ExtensionCount && HasUnit(i));
        if (OnExtensionsChange) OnExtensionsChange(this);
    }
    SetLayoutType(LayoutType);
}

// ---------------------------------------------------------------- showing and closing

void TMDIChild::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Shown_) {
        Shown_ = true;
        FormShow();
    }
}

void TMDIChild::WireFrameEvents(TSlaveFrame* frame)
{
    frame->OnOutputClick = [this](TSlaveFrame* sender, TVarixPort* port) { Poller.OutputPortClicked(sender, port); };
    // Changed inputs of a data answer are collected by the poller itself.
    frame->OnInputChange = nullptr;
    frame->OnPortLabelChange = [this](TSlaveFrame*) {
        if (OnSlaveChange && Ready) OnSlaveChange(this);
    };
    frame->OnInputValueSet = [this](TSlaveFrame*, TVarixPort* port) {
        if (OnPortLog) OnPortLog(this, port);
    };
    for (std::uint32_t index = TSlaveFrameModel::DI1; index <= TSlaveFrameModel::DI6; index += 2)
        if (frame->BuiltPortFrame(index)) WireDigitalInputLog(frame, frame->Port(index));
    frame->OnCounterClear = [this](TSlaveFrame* sender, TVarixPort* port) { Poller.ClearCounterValue(sender, port); };
}

void TMDIChild::WireDigitalInputLog(TSlaveFrame* frame, TVarixPort* port)
{
    // A digital input frame reports its values as input changes only; its
    // values reach the value log from the port itself, after the frame
    // showed them. Each port is wired once.
    const auto unit = static_cast<std::size_t>(std::find(Ext_.begin(), Ext_.end(), frame) - Ext_.begin());
    std::uint32_t index = 0;
    while (index < TSlaveFrameModel::PortCount && frame->Port(index) != port) ++index;
    if (unit >= Ext_.size() || index > TSlaveFrameModel::DI6 || index % 2 != TSlaveFrameModel::DI1) return;
    platform::Connection& log = InputLog_[unit][(index - TSlaveFrameModel::DI1) / 2];
    if (log.Connected()) return;
    // Connected after the port frame's own listener: the log follows the LED.
    log = port->OnValueSet.Connect([this](TVarixPort* set) {
        if (OnPortLog) OnPortLog(this, set);
    });
}

void TMDIChild::FormShow()
{
    OuterWindow()->move(Position);
    Ext_[0]->SetPresent(true);
    const char* names[4] = {"", "Extension 1", "Extension 2", "Extension 3"};
    for (int i = 0; i < 4; ++i) {
        Ext_[i]->SetExtName(names[i]);
        WireFrameEvents(Ext_[i]);
    }
    SetLayoutType(LayoutType);
    // The first show gives the window its narrow width; a later layout
    // change (extensions) sets the width of its layout again.
    SetClientSize(337, ClientHeight_);
    // The Operation bar takes the colour of the connection the status bar
    // shows from the start, not only after the first answer.
    UpdateConnectionState();
    PortList.Clear();
    for (TSlaveFrame* frame : Ext_) {
        for (std::uint32_t i = 0; i < frame->PortList.GetCount(); ++i) {
            TVarixPort* port = frame->PortList.GetData(i);
            PortList.Add(port, port->ID);
        }
        frame->UpdateView();
        frame->update();
    }
    Ready = true;
    HideSettingsMenuItems();
    StateChanged();
    if (TSlaveUnitConversion* editor = UnitConversion()) editor->SetSlave(this);
}

TSlaveUnitConversion* TMDIChild::UnitConversion() const
{
    return Services_ ? Services_->GetUnitConversion() : nullptr;
}

void TMDIChild::FormActivate()
{
    TSlaveUnitConversion* editor = UnitConversion();
    if (Closed_ || !editor || !editor->IsShown()) return;
    editor->SetSlave(this);
    editor->UpdateView();
}

void TMDIChild::UnitConversionMenuItemClick()
{
    TSlaveUnitConversion* editor = UnitConversion();
    if (Closed_ || !editor) return;
    editor->SetSlave(this);
    editor->UpdateView();
    if (!editor->IsShown()) editor->ShowEditor();
}

void TMDIChild::closeEvent(QCloseEvent* event)
{
    if (Closed_) {
        event->accept();
        return;
    }
    bool close = CloseSilently;
    if (!close) {
        if (Poller.Remote) {
            DovraBase::ShowErrorMessage("Cannot close remote slave!");
        } else {
            close = DovraBase::ShowYesNoQuestion("Are you sure you want to close slave?", false);
        }
    }
    if (!close) {
        event->ignore();
        return;
    }
    Closed_ = true;
    // First let go of the stack: no packet or tick reaches a closing window.
    Poller.Detach();
    AbandonRemoteRequests();
    // The unit conversion editor lets go of this window and its frames.
    if (TSlaveUnitConversion* editor = UnitConversion()) editor->SlaveClosed(this);
    if (OnSlaveClose) OnSlaveClose(this);
    PortList.Clear();
    SlaveLogLines.clear();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->setAttribute(Qt::WA_DeleteOnClose);
    else
        setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void TMDIChild::AddSlaveLogLine(const std::string& line)
{
    SlaveLogLines.push_back(line);
    while (SlaveLogLines.size() > 200) SlaveLogLines.pop_front();
}

QImage TMDIChild::Picture()
{
    RefreshState();
    return platform::WidgetPicture(*this);
}

// ---------------------------------------------------------------- poller host

TCommStackPacket* TMDIChild::NewPacket()
{
    TCommStack* stack = Services_ ? Services_->GetCommStack() : nullptr;
    return stack ? stack->NewPacket() : nullptr;
}

void TMDIChild::AddTrackerLine(const std::string& text, std::uint8_t kind)
{
    if (Services_) Services_->AddTrackerLine(text, kind);
}

void TMDIChild::AddActionLogLine(const std::string& text)
{
    if (Services_) Services_->AddActionLogLine(SlaveName + ": " + text);
}

TVarixRouteObjectList* TMDIChild::GetRouteList() { return Services_ ? Services_->GetRouteList() : nullptr; }

void TMDIChild::StateChanged()
{
    // Shown once per event of the poller or turn of the event loop, however
    // often it changed in it.
    StateRefreshPending_ = true;
    // The poller's own event shows it at its end: no post, no extra turn.
    if (PollerEvents_ > 0 && thread()->loopLevel() == PollerEventLoopLevel_) return;
    if (StateRefreshPosted_) return;
    StateRefreshPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            StateRefreshPosted_ = false;
            RefreshState();
        },
        Qt::QueuedConnection);
}

void TMDIChild::ReleaseLedPaint()
{
    if (!OperationLed_->PaintHeld()) return;
    LedHoldTimer_.Stop();
    OperationLed_->ReleasePaint();
}

void TMDIChild::BeginPollerEvent()
{
    if (PollerEvents_++ == 0) PollerEventLoopLevel_ = thread()->loopLevel();
}

void TMDIChild::EndPollerEvent()
{
    if (PollerEvents_ == 0 || --PollerEvents_ > 0) return;
    RefreshState();
}

void TMDIChild::RefreshState()
{
    if (!StateRefreshPending_) return;
    StateRefreshPending_ = false;
    ++StateRefreshCount_;
    using TRequestState = TSlavePoller::TRequestState;
    const bool queued =
        Poller.RequestState() == TRequestState::Queued || Poller.RequestState() == TRequestState::ReadQueued;
    if (queued && LedHeldFor_ != Poller.RequestsSent) {
        LedHeldFor_ = Poller.RequestsSent;
        OperationLed_->HoldPaint();
        LedHoldTimer_.Start(kQueuedLedHold);
    }
    if (OperationLed_->bGetLedState() != Poller.LedState) OperationLed_->vSetLedState(Poller.LedState);
    if (OperationLed_->LedText() != Poller.LedText) OperationLed_->vSetLedText(Poller.LedText);
    if (OperationLed_->Enabled() != Poller.LedEnabled) OperationLed_->vSetEnabled(Poller.LedEnabled);
    if (OperationLed_->OFFColor() != Poller.LedOffColor) OperationLed_->vSetOFFColor(Poller.LedOffColor);
    if (!queued) ReleaseLedPaint();
    SetEnabledIfChanged(ManualUpdateButton_, Poller.ManualUpdateEnabled);
    SetEnabledIfChanged(SendAnalogDataButton_, Poller.SendEnabled);
    UpdateStatusBar();
}

// ---------------------------------------------------------------- port lookups

template <typename Fn>
void TMDIChild::ForEachPresentFrame(Fn fn) const
{
    for (std::uint32_t i = 0; i <= 3; ++i)
        if (HasUnit(i)) fn(Ext_[i]);
}

bool TMDIChild::HasPort(const std::string& id) const { return GetPort(id) != nullptr; }

TVarixPort* TMDIChild::GetPort(const std::string& id) const
{
    for (TSlaveFrame* frame : Ext_)
        if (TVarixPort* port = frame->FindPort(id)) return port;
    return nullptr;
}

std::uint32_t TMDIChild::GetPortValue(const std::string& id) const
{
    const TVarixPort* port = GetPort(id);
    return port ? port->GetValue() : 0;
}

void TMDIChild::SetPortValue(const std::string& id, std::uint32_t value)
{
    if (TVarixPort* port = GetPort(id)) port->SetValueInFrameRange(value);
}

bool TMDIChild::SetPortRouted(const std::string& id, bool routed, const std::string& routeText)
{
    for (std::uint32_t i = 0; i < 4; ++i)
        if (HasUnit(i) && Ext_[i]->SetPortRouted(id, routed, routeText)) return true;
    return false;
}

void TMDIChild::UpdateOutputData()
{
    // Only units with analog outputs (device types 1 and 2) carry an analog part.
    for (TSlaveFrame* frame : Ext_)
        if (frame->DeviceType == 1 || frame->DeviceType == 2) frame->StoreAnalogOutputData();
}

std::string TMDIChild::GetPortName(const std::string& id, bool withSlave) const
{
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (!HasUnit(i)) continue;
        const TVarixPort* port = Ext_[i]->FindPort(id);
        if (!port) continue;
        std::string name = withSlave ? Caption_ + "->" : std::string();
        if (i > 0) name += "Extension " + std::to_string(i) + "->";
        return name + platform::ShownText(port->Label);
    }
    return std::string();
}

std::uint32_t TMDIChild::GetRoutedInputCount() const
{
    std::uint32_t count = 0;
    for (const TSlaveFrame* frame : Ext_) count += frame->GetRoutedInputCount();
    return count;
}

void TMDIChild::GetOutputPorts(TVarixPortList* list, bool localOnly) const
{
    if (localOnly && Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetOutputPorts(list); });
}

void TMDIChild::GetInputPorts(TVarixPortList* list, bool localOnly) const
{
    if (localOnly && Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetInputPorts(list); });
}

void TMDIChild::GetFreeInputPorts(TVarixPortList* list, bool localOnly) const
{
    if (!list || (localOnly && Poller.Remote)) return;
    TVarixPortList inputs("FreeInputPorts");
    inputs.SetDeleteData(false);
    ForEachPresentFrame([&inputs](TSlaveFrame* f) { f->GetInputPorts(&inputs); });
    for (std::uint32_t i = 0; i < inputs.GetCount(); ++i) {
        TVarixPort* port = inputs.GetData(i);
        if (!port->Automated) list->Add(port, port->ID);
    }
}

void TMDIChild::GetFreeOutputPorts(TVarixPortList* list) const
{
    if (Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetFreeOutputPorts(list); });
}

void TMDIChild::GetRoutedInputPorts(TVarixPortList* list, bool localOnly) const
{
    Poller.GetRoutedInputPorts(list, localOnly);
}

void TMDIChild::GetDigitalPorts(TVarixPortList* list, bool localOnly) const
{
    if (localOnly && Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetDigitalPorts(list); });
}

void TMDIChild::GetDigitalOutputPorts(TVarixPortList* list, bool localOnly) const
{
    if (localOnly && Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetDigitalOutputPorts(list); });
}

void TMDIChild::GetDigitalInputPorts(TVarixPortList* list, bool localOnly) const
{
    if (localOnly && Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetDigitalInputPorts(list); });
}

void TMDIChild::GetAnalogInputPorts(TVarixPortList* list, bool localOnly) const
{
    if (localOnly && Poller.Remote) return;
    ForEachPresentFrame([list](TSlaveFrame* f) { f->GetAnalogInputPorts(list); });
}

// ---------------------------------------------------------------- slave XML

void TMDIChild::WriteSettingsXML(TXMLNode* node, bool withPortIds)
{
    if (!node) return;
    const QPoint at = OuterWindow()->pos();
    node->AddAttribute("LEFT", std::to_string(at.x()));
    node->AddAttribute("TOP", std::to_string(at.y()));
    node->AddAttribute("LAYOUT", std::to_string(LayoutType));
    node->AddAttribute("SLAVE_ID", SlaveId);
    node->AddAttribute("SLAVE_ADDRESS", std::to_string(Poller.SlaveAddress));
    node->AddAttribute("UPDATE_TIME", Poller.UpdateTime.strGetTimeString());
    node->AddAttribute("SLAVE_UPDATE_MODE", std::to_string(Poller.UpdateMode));
    // The file keeps the whole name, not the cut one shown.
    node->AddAttribute("NAME", SlaveName + CaptionSuffix());
    // The places as the slave reports them ("F1F": extension 1 in place 2),
    // so that a SET before the first read names the places the slave has.
    node->AddAttribute("EXTENSIONS", Poller.BlockTypes);
    node->AddAttribute("CONNECTION_TYPE", std::to_string(ConnectionType));
    node->AddAttribute("SAFE_MODE_TYPE", std::to_string(SafeModeType));
    node->AddAttribute("SAFE_MODE_TIME", SafeModeTime.strGetTimeString());
    for (int i = 0; i < 4; ++i) Ext_[i]->WriteXML(node->AddNode("EXTENSION_" + std::to_string(i)), withPortIds);
}

void TMDIChild::ReadSettingsXML(TXMLNode* node, bool applyMode, bool readIdentifier)
{
    ReadSettings(node, applyMode, readIdentifier, nullptr);
}

void TMDIChild::ReadSettings(TXMLNode* node, bool applyMode, bool readIdentifier, std::uint32_t* deferredAddress)
{
    if (!node) return;
    if (readIdentifier) {
        SlaveId = node->strGetAttributeValue("SLAVE_ID", "");
        if (TSharedIdList* shared = Services_ ? Services_->GetSharedIdList() : nullptr) {
            if (!SlaveId.empty()) shared->insert(SlaveId);
        }
    }
    SetConnectionType(static_cast<std::uint8_t>(XmlAttributeOr(node, "CONNECTION_TYPE", 0, 0, 7, xnLenient)));
    ReadXmlAttribute(node, "UPDATE_TIME", Poller.UpdateTime);
    // A poll period of 0 would keep the radio busy without pause.
    if (Poller.UpdateTime.u32GetSeconds() == 0) Poller.UpdateTime.vSetFromSeconds(1);
    Poller.ApplyUpdateTime();
    // A missing or malformed mode never starts fast polling on its own.
    const std::int32_t mode =
        XmlAttributeOr<std::int32_t>(node, "SLAVE_UPDATE_MODE", TSlavePoller::ModeManual, 0, 2, xnLenient);
    if (applyMode && IsConnected()) SetUpdateMode(static_cast<std::uint8_t>(mode));
    SetSlaveName(node->strGetAttributeValue("NAME", ""));
    const auto address = static_cast<std::uint32_t>(XmlAttributeOr(node, "SLAVE_ADDRESS", 0, 0, 127, xnLenient));
    if (deferredAddress)
        *deferredAddress = address;
    else
        SetSlaveAddress(address);
    SetExtensions(node->strGetAttributeValue("EXTENSIONS", ""));
    SafeModeType = static_cast<std::uint8_t>(XmlAttributeOr(node, "SAFE_MODE_TYPE", 0, 0, 255, xnLenient));
    ReadXmlAttribute(node, "SAFE_MODE_TIME", SafeModeTime);
    // A negative count or period, or one that is no number, keeps the one the window has.
    const auto count = XmlAttribute<std::int32_t>(node, "LOST_CONNECTION_COUNT", xnLenient);
    if (count && *count >= 0) Poller.LostConnectionCount = static_cast<std::uint32_t>(*count);
    const auto lostTime = XmlAttribute<std::int32_t>(node, "LOST_CONNECTION_time", xnLenient);
    if (lostTime && *lostTime >= 0)
        Poller.LostConnectionTime = *lostTime == 0 ? 1000u : static_cast<std::uint32_t>(*lostTime);
    for (int i = 0; i < 4; ++i) {
        if (TXMLNode* child = node->GetNode("EXTENSION_" + std::to_string(i), false))
            Ext_[i]->ReadXML(child, readIdentifier);
    }
    // The outputs read are what was asked for, not what the slave holds.
    Poller.OutputsUnknown();
    StateChanged();
}

// ---------------------------------------------------------------- slave settings file

bool TMDIChild::SaveSettingsToFile(const std::string& fileName)
{
    try {
        TXMLFile document;
        TXMLNode* id = document.AddNode("FILE_ID");
        id->AddAttribute("DATE", platform::ToBytes(QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm:ss")));
        id->AddAttribute("NAME", SlaveFileName());
        WriteSettingsXML(document.AddNode("SETTINGS"), false);
        SlaveLoader.SaveToFile(fileName, document.strGetAsText());
        if (FlagFileExists(ApplicationPath, "Kestrovia_PC_Pro.cpp")) document.SaveToFile(fileName + ".txt");
    } catch (const std::exception&) {
        DovraBase::ShowErrorMessage("Failed to save slave settings!");
        return false;
    }
    return true;
}

bool TMDIChild::LoadSettingsFromFile(const std::string& fileName)
{
    SlaveLoader.LoadFromFile(fileName);
    if (!SlaveLoader.ValidKeyFile()) {
        DovraBase::ShowErrorMessage(SlaveLoader.ReadRefused()
                                        ? SlaveLoader.LastError()
                                        : "File " + fileName + " is not valid Varix Settings File!");
        return false;
    }
    TXMLFile document;
    document.LoadFromString(SlaveLoader.Data());
    if (document.StoppedAtLine() != 0)
        DovraBase::ShowErrorMessage("File " + fileName + " could not be read past line " +
                                    std::to_string(document.StoppedAtLine()) +
                                    " (a value there holds a \"<\" or \">\"); only the settings before it are used.");
    if (FlagFileExists(ApplicationPath, "Dovra_Varix_PC_Pro.cpp")) {
        try {
            document.SaveToFile(fileName + ".load.xml");
        } catch (const std::exception&) {
            // A debug copy that cannot be written does not stop the load.
        }
    }
    TXMLNode* fileId = document.GetNode("FILE_ID", false);
    if (!fileId || fileId->strGetAttributeValue("NAME", "") != SlaveFileName()) {
        DovraBase::ShowErrorMessage("File is not a valid settings file for this unit!");
        return false;
    }
    TXMLNode* settings = document.GetNode("SETTINGS", false);
    if (!settings) return true;

    const std::uint32_t former = Poller.SlaveAddress;
    if (Services_) Services_->ReleaseSlaveAddress(former);
    std::uint32_t address = 0;
    ReadSettings(settings, false, false, &address);
    const bool heldByOther = Services_ && address != former && address != 0 && Services_->IsSlaveAddressHeld(address);
    if (!heldByOther) {
        Poller.SlaveAddress = former;  // released above; SetSlaveAddress registers the new one once
        SetSlaveAddress(address);
    } else {
        DovraBase::ShowErrorMessage("Slave's address " + std::to_string(address) + " is already in use!");
        SetSlaveAddress(0);
        DovraBase::ShowInformationMessage("Slave's address changed to " + std::to_string(Poller.SlaveAddress) + "!");
    }
    return true;
}

void TMDIChild::SaveSettingsMenuItemClick()
{
    std::string file = platform::SaveFileName("", "", "Varix 100 Settings [*.vxk] (*.vxk)");
    if (file.empty()) return;
    if (std::filesystem::path(file).extension().empty()) file += ".VXK";
    SaveSettingsToFile(file);
}

void TMDIChild::LoadSettingsMenuItemClick()
{
    const std::string file = platform::OpenFileName("", "", "Varix 100 Settings [*.vxk] (*.vxk)");
    if (file.empty()) return;
    LoadSettingsFromFile(file);
}
