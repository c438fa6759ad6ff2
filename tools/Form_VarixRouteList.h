#pragma once
// The route list editor: an application-wide, always-on-top window that
// shows the main window's routes in a grid (source, "=>", target) and lets
// the operator add, edit, delete and clear them, export them as text and
// keep them in the workspace (node ROUTE_LIST_EDITOR).
//
// It is also the handler of the route list's four events, and so does all
// that a route does: the routed flags and route texts of both ports, the
// first copy of the value, and the copying of new source values to their
// targets, whose slave windows then send one "SET" each. That work is its
// route copier's (a plain class, app/RouteCopier.h); the window refills its
// grid after a new route. Main thread only.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "app/RouteCopier.h"
#include "app/VarixPort.h"
#include "core/DynamicList.h"

class QComboBox;
class QLabel;
class QPushButton;
class QResizeEvent;
class QShowEvent;
class QSplitter;
class QTableWidget;
class QFrame;
class TCommPort;
class TMDIChild;
class TVarixRouteObject;
class TVarixRouteObjectList;
class TXMLNode;

class TRouteListEditor : public QWidget {
public:
    using TSlaveWindowList = TRouteCopier::TSlaveWindowList;

    explicit TRouteListEditor(QWidget* parent = nullptr);
    ~TRouteListEditor() override;

    // ---- the route list's events ----
    // Each is the copier's (app/RouteCopier.h, where they are described,
    // with the copying they call: GetRouteTargets, CopyToRouteTargets,
    // SendToTargetSlaves); a new route refills the grid, a deleted one ends
    // its editing.
    void RouteAdded(TVarixRouteObject* route);
    void RouteChanged(TVarixRouteObject* stored, TVarixRouteObject* changed);
    void RouteDeleted(TVarixRouteObject* route);
    void PortsChanged(TVarixPortList* ports);

    // ---- lists and grid ----
    void UpdateLists();
    void UpdatePortSelectors();
    void UpdateGrid();

    // ---- workspace ----
    void WriteXML(TXMLNode* node);
    // Window values that are missing or not numbers leave the window as it
    // is; routes whose slave window or port is not open are skipped.
    void ReadXML(TXMLNode* node, bool loading);
    // Adds the route between two port IDs; false (nothing added) when a
    // slave window or port of them is not open.
    bool AddRouteByIds(const std::string& sourceId, const std::string& targetId);

    // ---- text export ----
    // The export of the routes, lines ending in CR LF.
    std::string RouteListText() const;
    // Writes the export; false when the file could not be written.
    bool SaveRouteListText(const std::string& fileName) const;

    // ---- the window's handlers ----
    void FormShow();
    void FormResize();
    // The width of the middle column: what "=>" needs in the grid's font.
    int ArrowColumnWidth() const;
    void RouteListGridMouseUp();
    void AddNewRouteButtonClick();
    void EditRouteButtonClick();
    void OkButtonClick();
    void CancelButtonClick();
    void DeleteRouteButtonClick();
    void ClearButtonClick();
    void SaveTextButtonClick();
    void CloseButtonClick();

    // ---- parts ----
    QTableWidget* RouteListGrid() const { return RouteListGrid_; }
    QComboBox* SourcePortList() const { return SourcePortList_; }
    QComboBox* TargetPortList() const { return TargetPortList_; }
    QPushButton* Button(const std::string& objectName) const;
    // A grid cell's text (empty beyond the grid).
    std::string GridCell(int row, int column) const;
    // What a selector shows: its chosen entry, else its prompt.
    static std::string SelectorText(const QComboBox* selector);
    // Whether the operator is choosing the ports of a new or edited route.
    bool Choosing() const;

    // ---- fields ----
    // Does what the routes do; the four fields after it are its own.
    TRouteCopier Copier;
    TVarixRouteObjectList*& RouteList = Copier.RouteList;
    TSlaveWindowList*& SlaveList = Copier.SlaveList;
    bool& Loading = Copier.Loading;
    // The serial port's setup dialog, opening the port when confirmed; true
    // when the port is open afterwards. The main window sets its own.
    std::function<bool(TCommPort* port)>& OpenPortDialog = Copier.OpenPortDialog;
    TVarixPortList SourcePorts{"SourcePorts"};
    TVarixPortList TargetPorts{"TargetPorts"};
    std::int32_t SelectedRow = 0;
    bool EditMode = false;
    // The workspace gave the window its place (the main window centres it
    // on its first showing otherwise).
    bool Placed = false;

    // The export's file dialog: the chosen name, empty on Cancel.
    std::function<std::string()> SaveTextDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Switches between the button column and the Ok/Cancel pair.
    void SetChoosing(bool choosing);
    // Lays the selectors over the first and third cell of a grid row.
    void PlaceSelectors(int row);
    void EndChoosing();

    QTableWidget* RouteListGrid_;
    QFrame* Panel1_;
    QPushButton* AddNewRouteButton_;
    QPushButton* EditRouteButton_;
    QPushButton* DeleteRouteButton_;
    QPushButton* ClearButton_;
    QPushButton* SaveTextButton_;
    QPushButton* CloseButton_;
    QFrame* Splitter1_;
    QFrame* Splitter5_;
    QPushButton* OkButton_;
    QPushButton* CancelButton_;
    QComboBox* SourcePortList_;
    QComboBox* TargetPortList_;
    QLabel* StatusBar1_;
    // The route being edited; cleared when it is deleted meanwhile.
    TVarixRouteObject* EditedRoute_ = nullptr;
    // The grid row the selectors lie over while choosing.
    int ChoosingRow_ = 0;
};
