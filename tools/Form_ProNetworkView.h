#pragma once
// The pro-network view: the operator's window onto the pro network. It opens
// and closes the station's TCP server, connects to another station, pings
// the connected stations, lists the links (the connection list frame), shows
// the stack's network log and draws a map of the stations and their links.
// Main thread only; its timers are switched on from the main window's first
// show until its close, and run only while the view (for the list's, the
// list page) shows.
#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/Frame_ProNetworkConnectionListView.h"

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class TCommStack;
class TDrawPanel;
class THelpFileHandler;
class TLed;
class TNetPort;
class TXMLFile;
class TXMLNode;

class TProNetworkView : public QWidget {
public:
    explicit TProNetworkView(QWidget* parent = nullptr);
    // Closes the server (every link and the listener) while a port manager is set.
    ~TProNetworkView() override;

    // The TCP port manager, its link list for the frame, and its server
    // information event. Null lets go of the manager after closing its server.
    void SetNetPort(TNetPort* netPort);
    void ReadSettingsXML();
    void WriteXML(TXMLNode* node) const;
    void ReadXML(TXMLNode* node);
    void vUpdateMapView();
    void NetworkChanged();
    void ConnectionListChanged();
    // The 500 ms refresh while shown (a show refreshes at once); the main
    // window switches the timers on and off.
    void LayoutUpdateTimer();
    void SetTimersEnabled(bool enabled);

    // ---- commands ----
    void OpenServerButtonClick();
    void CloseServerButtonClick();
    void ClearClosedButtonClick();
    void ConnectButtonClick();
    void PingButtonClick();
    void HelpLedClick();

    // The local icon's label for the server state.
    std::string LocalLabel() const;
    // A random place inside the panel, margin pixels short of its right and
    // bottom edges (0 where the panel is not that large).
    static QPoint RandomPosition(QSize panel, int margin);

    TXMLFile* SettingsDocument = nullptr;
    TNetPort* NetPort = nullptr;
    TNetPortConnectionList* Connections = nullptr;
    TCommStack* CommStack = nullptr;
    THelpFileHandler* HelpFileHandler = nullptr;
    std::string LastRemoteAddress;
    std::uint8_t AutoPopup = 1;

    QToolBar* ToolBar;
    QAction* OpenServerButton;
    QAction* CloseServerButton;
    QAction* ConnectButton;
    QAction* ClearClosedButton;
    QAction* PingButton;
    TLed* HelpLed;
    QToolBar* LedToolBar;
    TLed* ConnectionLed;
    QTabWidget* PageControl;
    TProNetworkConnectionListView* ProNetworkConnectionListView;
    TDrawGrid* NetworkLogGrid;
    // The map: one icon per station (named by its program ID), one link per
    // TCP link from the station that opened it; icons keep their places.
    TDrawPanel* MapView;
    platform::ShownTimer LayoutUpdate{this, 500, false};
    // The window's pop-up menu: one item, "Close Connection", that does nothing.
    QMenu* PopupMenu;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormResize();
    void DrawLogCell(QPainter& painter, int column, int row, const QRect& rect);
    std::uint32_t LogCount() const;
};
