#include "tools/Form_ProNetworkView.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "comm/NetPortConnection.h"
#include "components/DrawPanel.h"
#include "components/Led.h"
#include "components/Thelpfilehandler.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/WindowColors.h"

// ---------------------------------------------------------------- view

TProNetworkView::TProNetworkView(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), ToolBar(new QToolBar(this)),
      LedToolBar(new QToolBar(this)), PageControl(new QTabWidget(this))
{
    setObjectName("ProNetworkView");
    setWindowTitle("Pro Network View");
    resize(902, 455);

    ToolBar->setObjectName("ToolBar");
    auto addButton = [this](const char* name, const char* caption, const char* hint, void (TProNetworkView::*handler)()) {
        QAction* action = ToolBar->addAction(caption);
        action->setObjectName(name);
        if (*hint) action->setToolTip(hint), action->setStatusTip(hint);
        QObject::connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    OpenServerButton = addButton("OpenServerButton", "Open Server", "Open port to listen inbound connections",
                                 &TProNetworkView::OpenServerButtonClick);
    CloseServerButton = addButton("CloseServerButton", "Close Server", "Close all inbound and outbound connections",
                                  &TProNetworkView::CloseServerButtonClick);
    ConnectButton = addButton("ConnectButton", "Connect To", "Open outbound connection to specified address",
                              &TProNetworkView::ConnectButtonClick);
    ClearClosedButton = addButton("ClearClosedButton", "Clear Closed", "", &TProNetworkView::ClearClosedButtonClick);
    ClearClosedButton->setVisible(false);
    PingButton = addButton("PingButton", "Ping Servers", "", &TProNetworkView::PingButtonClick);
    HelpLed = new TLed(ToolBar, "?", lsCircle);
    HelpLed->setObjectName("HelpLed");
    HelpLed->setFixedSize(22, 22);
    HelpLed->OnLedClick = [this](TLed*) { HelpLedClick(); };
    ToolBar->addWidget(HelpLed);

    LedToolBar->setObjectName("LedToolBar");
    ConnectionLed = new TLed(LedToolBar);
    ConnectionLed->setObjectName("ConnectionLed");
    ConnectionLed->setFixedHeight(10);
    // The LED fills its tool bar by the bar's own layout; a width set from
    // the bar's width would widen the bar and so the window without end.
    ConnectionLed->setMinimumWidth(1);
    ConnectionLed->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ConnectionLed->vSetLedShape(lsRectangle);
    ConnectionLed->vSetLedTextEnabled(false);
    ConnectionLed->vSetOFFColor(platform::clSilver);
    ConnectionLed->vSetONColor(platform::clYellow);
    LedToolBar->addWidget(ConnectionLed);

    PageControl->setObjectName("PageControl");
    ProNetworkConnectionListView = new TProNetworkConnectionListView(PageControl);
    NetworkLogGrid = new TDrawGrid(PageControl);
    NetworkLogGrid->setObjectName("NetworkLogGrid");
    NetworkLogGrid->SetColCount(2);
    NetworkLogGrid->FollowLastRow = true;
    NetworkLogGrid->OnDrawCell = [this](QPainter& painter, int column, int row, const QRect& rect) {
        DrawLogCell(painter, column, row, rect);
    };
    // The page's grid is laid out when it gets its size, also while another page shows.
    NetworkLogGrid->OnResize = [this] { FormResize(); };
    MapView = new TDrawPanel(PageControl);
    MapView->setObjectName("MapView");
    PageControl->addTab(ProNetworkConnectionListView, "Connection List");
    PageControl->addTab(NetworkLogGrid, "Connection Log");
    PageControl->addTab(MapView, "Network Map");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(LedToolBar);
    layout->addWidget(PageControl, 1);

    ProNetworkConnectionListView->OnListChanged = [this] { ConnectionListChanged(); };
    ProNetworkConnectionListView->OnDrawError = [this](const std::string& text) {
        if (CommStack) CommStack->AddLogLine(text);
    };
    QObject::connect(&LayoutUpdate, &QTimer::timeout, this, [this] { LayoutUpdateTimer(); });
    LayoutUpdate.OnShown = [this] { LayoutUpdateTimer(); };

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction("Close Connection")->setObjectName("CloseConnectionItem");
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& at) { PopupMenu->popup(mapToGlobal(at)); });
}

TProNetworkView::~TProNetworkView()
{
    SetTimersEnabled(false);
    SetNetPort(nullptr);
}

void TProNetworkView::SetNetPort(TNetPort* netPort)
{
    if (NetPort && NetPort != netPort) {
        // Letting go of a manager closes its server: no link outlives the view's watch.
        NetPort->OnServerInfo = nullptr;
        if (NetPort->Connections) NetPort->Connections->OnChange = nullptr;
        NetPort->CloseServer();
        ProNetworkConnectionListView->SetConnectionList(nullptr);
        ProNetworkConnectionListView->AddressRows = nullptr;
        Connections = nullptr;
    }
    NetPort = netPort;
    if (!NetPort) return;
    ProNetworkConnectionListView->AddressRows = [netPort] {
        std::vector<TProNetworkConnectionListView::AddressRow> rows;
        for (const std::string& address : netPort->ShownAddresses()) {
            if (netPort->FindConnection(address)) continue;
            const std::string text = netPort->AddressState(address);
            if (!text.empty()) rows.push_back({address, text});
        }
        return rows;
    };
    Connections = NetPort->Connections;
    ProNetworkConnectionListView->SetConnectionList(Connections);
    NetPort->OnServerInfo = [this](TNetPortConnection*) { NetworkChanged(); };
}

void TProNetworkView::ReadSettingsXML()
{
    if (!SettingsDocument) return;
    TXMLNode* node = SettingsDocument->GetNode("PRO_NETWORK", true);
    std::int32_t popup = 1;
    if (!DovraBase::TryStringToInt(node->strGetAttributeValue("AUTO_SHOW_PRO_NETWORK_WIEW", "1"), popup)) popup = 1;
    AutoPopup = popup != 0 ? 1 : 0;
    LastRemoteAddress = node->strGetAttributeValue("LAST_REMOTE_ADDRESS", "");
}

void TProNetworkView::WriteXML(TXMLNode* node) const
{
    if (node) node->AddAttribute("LAST_REMOTE_ADDRESS", LastRemoteAddress);
}

// The workspace's node is not read back.
void TProNetworkView::ReadXML(TXMLNode*) {}

void TProNetworkView::NetworkChanged() { vUpdateMapView(); }

void TProNetworkView::ConnectionListChanged()
{
    vUpdateMapView();
    if (AutoPopup == 1) show();
}

void TProNetworkView::SetTimersEnabled(bool enabled)
{
    LayoutUpdate.SetEnabled(enabled);
    ProNetworkConnectionListView->LayoutUpdate.SetEnabled(enabled);
}

// ---------------------------------------------------------------- showing

void TProNetworkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    vUpdateMapView();
    FormResize();
}

void TProNetworkView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TProNetworkView::FormResize()
{
    NetworkLogGrid->SetColWidth(0, 150);
    NetworkLogGrid->SetColWidth(1, NetworkLogGrid->ClientWidth() - 160);
}

// ---------------------------------------------------------------- commands

void TProNetworkView::OpenServerButtonClick()
{
    if (NetPort) {
        try {
            NetPort->OpenServer("");
        } catch (const std::exception&) {
            // The LED and the buttons show the real state at the next refresh.
        }
    }
    vUpdateMapView();
    MapView->update();
}

void TProNetworkView::CloseServerButtonClick()
{
    if (NetPort) NetPort->CloseServer();
    vUpdateMapView();
    MapView->update();
}

void TProNetworkView::ClearClosedButtonClick()
{
    if (!NetPort) return;
    try {
        NetPort->PurgeConnections();
    } catch (const std::exception&) {
    }
}

void TProNetworkView::ConnectButtonClick()
{
    if (!NetPort) return;
    const std::string port = std::to_string(NetPort->NetworkPort);
    std::string address = LastRemoteAddress;
    if (!DovraBase::ShowInputQuery("Remote Address Input", address)) return;
    LastRemoteAddress = address;
    if (!NetPort->IsServerOpen()) {
        try {
            NetPort->OpenServer("");
        } catch (const std::exception&) {
        }
    }
    auto log = [this](const std::string& text) {
        if (CommStack) CommStack->AddLogLine(text);
    };
    if (NetPort->IsConnectedTo(address)) {
        log("Failed to connect to " + address + ":" + port);
        DovraBase::ShowErrorMessage("Cannot open another connection to '" + address + "'!");
        return;
    }
    log("Trying to connect to " + address + ":" + port);
    try {
        NetPort->NewOutgoingConnection(address, port);
    } catch (const std::exception&) {
        log("Failed to connect to " + address + ":" + port);
        DovraBase::ShowErrorMessage("Failed to open connection to '" + address + "'!");
    }
}

void TProNetworkView::PingButtonClick()
{
    if (!Connections || !CommStack) return;
    // Addresses first: sending may change the list.
    std::vector<std::string> addresses;
    for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
        TNetPortConnection* link = Connections->GetData(i);
        if (link && link->IsConnected()) addresses.push_back(link->GetRemoteAddress());
    }
    for (const std::string& address : addresses) {
        TCommStackPacket* packet = CommStack->NewPacket();
        packet->CommandName = "ServerPing";
        packet->Description = "Ping to " + address;
        packet->Destination = address;
        packet->Send();
    }
}

void TProNetworkView::HelpLedClick()
{
    if (HelpFileHandler) HelpFileHandler->ShowHelp("ProNetworkView");
}

// ---------------------------------------------------------------- refresh

std::uint32_t TProNetworkView::LogCount() const
{
    return CommStack && CommStack->Log ? CommStack->Log->GetCount() : 0;
}

void TProNetworkView::LayoutUpdateTimer()
{
    const bool open = NetPort && NetPort->IsServerOpen();
    const bool links = Connections && Connections->GetCount() > 0;
    ConnectionLed->vSetONColor(links ? platform::clLime : platform::clYellow);
    ConnectionLed->vSetLedState(open);
    NetworkLogGrid->SetRowCount(static_cast<int>(LogCount()));
    NetworkLogGrid->Invalidate();
    OpenServerButton->setEnabled(!open);
    CloseServerButton->setEnabled(open);
    vUpdateMapView();
}

void TProNetworkView::DrawLogCell(QPainter& painter, int column, int row, const QRect& rect)
{
    if (LogCount() == 0) return;
    const TBasicLogItem* item = CommStack->Log->GetItem(static_cast<std::uint32_t>(row));
    if (!item) return;
    const std::string text = column == 0 ? item->Date + " " + item->Time : item->Text;
    const QFontMetrics metrics(painter.font());
    painter.setPen(Qt::black);
    painter.drawText(QPoint(rect.left() + 2, rect.top() + 2 + metrics.ascent()), platform::FromBytes(text));
}

std::string TProNetworkView::LocalLabel() const
{
    const std::string head = "Local[" + VersionText + "]@";
    if (!NetPort || !NetPort->IsServerOpen()) return head + "Server closed...";
    if (Connections && Connections->GetCount() > 0) {
        TNetPortConnection* first = Connections->GetData(0);
        if (first) return head + first->GetLocalAddress() + ":" + first->GetLocalPort();
    }
    return head + "Server open...";
}

QPoint TProNetworkView::RandomPosition(QSize panel, int margin)
{
    // A panel no larger than the margin puts the icon at its edge.
    return QPoint(platform::RandomInt(std::max(0, panel.width() - margin)),
                  platform::RandomInt(std::max(0, panel.height() - margin)));
}

void TProNetworkView::vUpdateMapView()
{
    const std::string localId = NetPort ? NetPort->LocalId : std::string();
    auto keyed = [this](const std::string& key) { return Connections && Connections->Find(key) != nullptr; };
    // 1. Icons of stations no longer linked go.
    for (std::uint32_t i = 0; i < MapView->u32GetIconCount();) {
        const std::string name = MapView->GetIconObjectByIndex(i)->Name;
        if (name != localId && !keyed(localId + name))
            MapView->DelIcon(name);
        else
            ++i;
    }
    // 2. The own station.
    if (!MapView->IconExists(localId)) MapView->CreateIcon(localId, "", RandomPosition(MapView->size(), 0), 0);
    if (Connections) {
        // 3. Each identified peer station.
        for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
            TNetPortConnection* link = Connections->GetData(i);
            if (!link || link->RemoteId == "0000" || MapView->IconExists(link->RemoteId)) continue;
            MapView->CreateIcon(link->RemoteId,
                                "Remote[" + link->SoftwareVersion + "]@" + link->GetRemoteAddress() + ":" +
                                    link->GetRemotePort(),
                                RandomPosition(MapView->size(), 50), 0);
        }
        // 4. The links, from the station that opened each.
        for (std::uint32_t i = 0; i < Connections->GetCount(); ++i) {
            TNetPortConnection* link = Connections->GetData(i);
            if (!link) continue;
            const bool accepted = link->ConnectionType == 1;
            const std::string from = accepted ? link->RemoteId : link->LocalId;
            const std::string to = accepted ? link->LocalId : link->RemoteId;
            if (MapView->IconExists(from) && MapView->IconExists(to) && !MapView->LinkExists(from, to))
                MapView->CreateLink(from, to, from + "->" + to);
        }
    }
    // 5. The own station's label follows the server. Every change above drew
    // the map itself, so a map that did not change is not drawn again.
    if (TDPIconObject* local = MapView->GetIconObject(localId)) {
        const std::string label = LocalLabel();
        if (local->Label != label) {
            local->Label = label;
            MapView->Paint();
        }
    }
}
