#pragma once
// The channel selector window: the operator reads and changes the radio
// channel of the master modem on serial port 1, scans the channels of a sub
// band, finds slaves on other channels and moves the whole network to a new
// channel. The logic is TChannelSelectorModel; this window shows its channel
// records, progress and status and passes the operator's clicks on.
//
// The main window connects it at its first show (port, slave list, master
// address, tracker, wait window) and opens it modally. While it is shown the
// port's events are off and the connection is held for its exclusive use.
// Main thread only.
#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/ToolPort.h"
#include "core/DynamicList.h"
#include "tools/ChannelSelectorModel.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class TComPortConnection;
class TDataTracker;
class TMDIChild;
class TValueBar;

class TChannelSelector : public QDialog, private TChannelSelectorHost {
public:
    explicit TChannelSelector(QWidget* parent = nullptr);
    ~TChannelSelector() override;

    // ---- wiring by the main window ----
    void SetConnection(TComPortConnection* connection);
    TDataTracker* DataTracker = nullptr;
    TDynamicList<TMDIChild>* SlaveList = nullptr;
    std::function<void(unsigned milliseconds)> ShowDelayWindow;

    // ---- handlers ----
    void SubBandSelectChange();
    void ChannelListMenuPopup();
    void ChannelMenuItemClicked(int item);
    void CheckChannelButtonClick() { Model.CheckChannelButtonClick(); }
    void ChangeMasterChannelButtonClick() { Model.ChangeMasterChannelButtonClick(SelectedItem()); }
    void ChangeToChannelButtonClick() { Model.ChangeToChannelButtonClick(SelectedItem()); }
    void FastScanAllButtonClick() { Model.FastScanAllChannels(); }
    void DeepScanAllButtonClick() { Model.DeepScanAllChannels(); }
    void PingAllSlavesButtonClick() { Model.CheckAllSlaves(); }
    void FindSlavesButtonClick() { Model.FindSlavesButtonClick(); }
    void UpdateChannelListView();

    // The record of the selected row; null when no row is selected.
    TScanItem* SelectedItem() const;
    // The window drawn into an image, as it shows.
    QImage Picture();

    TConnectionToolPort Port;
    TChannelSelectorModel Model;

    QComboBox* SubBandSelect() const { return SubBandSelect_; }
    QTreeWidget* ChannelListView() const { return ChannelListView_; }
    QPushButton* Button(const std::string& name) const;
    QMenu* ChannelListMenu() const { return ChannelListMenu_; }
    TValueBar* ProgressValueBar() const { return ProgressValueBar_; }
    std::string StatusText() const;
    // The status bar's second panel: whose slaves the modem reaches.
    std::string SlaveScopeText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // TChannelSelectorHost
    void AddTrackerLine(const std::string& text, std::uint8_t kind) override;
    void ProgressChanged() override;
    void ChannelListChanged() override { UpdateChannelListView(); }
    void StatusChanged() override;
    std::vector<TChannelSlave> Slaves() override;
    void ShowDelay(unsigned milliseconds) override;
    void CloseWindow() override;

    QPushButton* AddButton(QToolBar* bar, const char* name, const char* text, void (TChannelSelector::*handler)());

    QToolBar* FactoryToolBar_;
    QToolBar* ToolBar2_;
    QToolBar* ProToolBar_;
    QToolBar* ProgressToolBar_;
    QComboBox* SubBandSelect_;
    TValueBar* ProgressValueBar_;
    QTreeWidget* ChannelListView_;
    QMenu* ChannelListMenu_;
    QStatusBar* CSStatusBar_;
    QLabel* StatusPanel_;
    QLabel* SlaveScopePanel_;
    std::array<QPixmap, 4> ResultImageList_;
    std::vector<QPushButton*> Buttons_;
    bool Shown_ = false;
    bool CheckQueued_ = false;
};
