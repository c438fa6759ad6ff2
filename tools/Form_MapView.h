#pragma once
// The map view: an always-on-top window that places digital ports of the
// slaves as icons on a drawing panel over an optional background picture
// (a site plan), and every 500 ms while shown shows each icon's state from its
// port (a show brings the icons up to date at once; hidden, it does nothing).
//
// The operator adds ports from a selector, drags icons (the panel's own
// behaviour), deletes the selected icons, chooses the label style and
// colour, and loads or clears the background. The main window gives it its
// slave list, refreshes its selector when the list changes, removes a
// closing slave's icons (with the updater stopped around the closing) and
// keeps it in the workspace node "MAP_VIEW".
// Main thread only.
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/VarixPort.h"
#include "core/ValueTypes.h"
#include "components/DrawPanel.h"
#include "platform/ShownTimer.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QStatusBar;
class QToolBar;
class TLed;
class TMDIChild;
class TXMLNode;

class TMapViewForm : public QWidget {
public:
    explicit TMapViewForm(QWidget* parent = nullptr);
    ~TMapViewForm() override;

    // The image indexes of an icon.
    static constexpr int ImageValue0 = 0;
    static constexpr int ImageValue1 = 1;
    static constexpr int ImageUnconfirmed = 2;
    // The label colours of the seven swatches (red, green, blue).
    static const std::array<TRGBColor, 7> SwatchColors;
    // The file types the picture dialog offers: those the map loads
    // (bitmaps, icons, JPEG pictures), together and one by one.
    static const char* const PictureFilter;

    // The main window's slave windows (not owned).
    TDynamicList<TMDIChild>* SlaveList = nullptr;
    // The picture file chosen by the operator; empty when cancelled. The
    // file dialog unless replaced.
    std::function<std::string()> LoadDialog;

    // Rebuilds the selector: the digital ports of every slave window that
    // have no icon yet, by their full names; nothing selected.
    void UpdatePortList();
    // Removes the icons (and ports) of the slave with that key.
    void DeleteSlavePorts(const std::string& slaveId);
    void WriteXML(TXMLNode* node) const;
    // Reads the node: the panel is cleared and the icons of the ports that
    // an open slave window holds are placed again. No node changes nothing.
    void ReadXML(const TXMLNode* node);

    // ---- handlers ----
    void AddPortButtonClick();
    void DeletePortButtonClick();
    void OptionsButtonClick();
    void ShowLabelsCheckClick();
    void PortSelectDropDown();
    void ColorLedClicked(int swatch);
    void LoadBackgroundImageButtonClick();
    void ClearBackgroundImageButtonClick();
    void UpdaterTimer();
    // Loads the picture (a name whose file is missing clears it).
    void SetBackgroundImage(const std::string& fileName);

    // ---- state and parts ----
    TVarixPortList& MapPorts() { return MapPorts_; }
    TVarixPortList& SelectablePorts() { return SelectablePorts_; }
    const TRGBColor& LabelColor() const { return LabelColor_; }
    const std::string& BackgroundImage() const { return BackgroundImage_; }
    bool DeleteRequested() const { return DeleteRequested_; }
    TDrawPanel* MapView() const { return MapView_; }
    QComboBox* PortSelect() const { return PortSelect_; }
    QPushButton* AddPortButton() const { return AddPortButton_; }
    QPushButton* DeletePortButton() const { return DeletePortButton_; }
    QPushButton* OptionsButton() const { return OptionsButton_; }
    QToolBar* OptionsToolBar() const { return OptionsToolBar_; }
    QCheckBox* ShowLabelsCheck() const { return ShowLabelsCheck_; }
    QCheckBox* HideSlaveNamePrefixCheck() const { return HideSlaveNamePrefixCheck_; }
    TLed* ColorLed(int swatch) const { return ColorLeds_[static_cast<std::size_t>(swatch)]; }
    platform::ShownTimer& Updater() { return Updater_; }
    const TDPImageList& PortIconList() const { return PortIconList_; }
    // Whether the options bar is shown (also while the window is hidden).
    bool OptionsShown() const { return OptionsShown_; }

private:
    // The label an icon of the port shows with the current options.
    std::string IconLabel(const TVarixPort& port) const;
    void DeleteActivePorts();
    TVarixPort* FindPort(const std::string& id) const;
    void SetOptionsShown(bool shown);

    TVarixPortList MapPorts_;
    TVarixPortList SelectablePorts_;
    TRGBColor LabelColor_;
    std::string BackgroundImage_;
    bool DeleteRequested_ = false;
    bool OptionsShown_ = true;
    TDPImageList PortIconList_;

    QToolBar* ToolBar1_;
    QComboBox* PortSelect_;
    QPushButton* AddPortButton_;
    QPushButton* DeletePortButton_;
    QPushButton* OptionsButton_;
    QToolBar* OptionsToolBar_;
    QCheckBox* ShowLabelsCheck_;
    QCheckBox* HideSlaveNamePrefixCheck_;
    QWidget* ColorPanel_;
    std::array<TLed*, 7> ColorLeds_{};
    QPushButton* LoadBackgroundImageButton_;
    QPushButton* ClearBackgroundImageButton_;
    QWidget* MapViewPanel_;
    TDrawPanel* MapView_;
    QStatusBar* StatusBar_;
    platform::ShownTimer Updater_{this, 500};
};
