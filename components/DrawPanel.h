#pragma once
// TDrawPanel: a control on which named icons joined by directed, labelled
// links are drawn over a plain colour and an optional background picture.
// The map view shows slave ports as icons on a site picture with it.
//
// Everything is drawn into the back plane, an image normally larger than the
// control (2000 x 2000); the control shows a window of it whose origin is
// the position of the panel's two scroll bars. Paint draws the whole scene
// into the back plane at once and schedules the widget's paint, which only
// copies the window shown. Drawing uses no antialiasing and keeps the
// system's fill rules: a rectangle (left, top, right, bottom) covers left to
// right - 1 and top to bottom - 1; texts are placed by their top-left corner.
//
// The operator selects an icon or a link with the mouse, moves one icon or
// a selected group, selects a group with a dotted rectangle or Ctrl-clicks,
// and double-clicks; the panel reports these through its events. While the
// left button is held, a 10 ms drag timer (TDPThread) keeps a dragged icon
// and the view moving when the mouse rests near an edge.
//
// Colours are window colours (0x00BBGGRR). The public colour, size and flag
// members may be written directly (nothing is repainted or checked then);
// their setters apply the rules and repaint. Main thread only.
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/DrawPanelObjects.h"
#include "platform/WindowColors.h"

class QMenu;
class QScrollBar;
class TXMLNode;
class TDrawPanel;

// Keys and buttons held at a mouse event.
using TShiftState = std::uint8_t;
enum : TShiftState {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};

enum TMouseButton : std::uint8_t { mbLeft, mbRight, mbMiddle };

// A copy of the active icon.
struct TActiveIconInfo {
    QPoint Pos{0, 0};
    std::string Name;
    std::string Label;
    int ImageIndex = 0;
    void Clear() { *this = TActiveIconInfo(); }
};

// The active link's names and label; Clear empties the names only.
struct TActiveLinkInfo {
    std::string SourceIconName;
    std::string TargetIconName;
    std::string Label;
    void Clear()
    {
        SourceIconName.clear();
        TargetIconName.clear();
    }
};

// The images of the icons, indexed by each icon's image index.
using TDPImageList = std::vector<QImage>;

// Keeps a dragged icon and the view moving while the left button is held
// and the mouse rests near an edge: every 10 ms, while the panel's last
// mouse event held the left button, one drag step. It runs only while the
// panel holds icons and the left button is held, so an idle panel costs
// nothing.
class TDPThread {
public:
    TDPThread(TDrawPanel* panel, std::uint16_t step);

    // Pixels moved per drag step.
    std::uint16_t ScrollStep;
    // True once a drag step failed: dragging stops for good.
    bool Finished = false;

    // One drag step (the scroll bars then repaint the panel when they move).
    void vSyncDrag();
    // One poll: a drag step while the left button is held; stops the timer
    // when the button is up or the panel holds no icon.
    void Poll();
    // Starts polling when the panel holds icons and the left button is held.
    void Wake();
    bool Running() const { return Timer_.isActive(); }

private:
    TDrawPanel* Panel_;
    QTimer Timer_;
};

class TDrawPanel : public QWidget {
public:
    explicit TDrawPanel(QWidget* parent = nullptr);
    ~TDrawPanel() override;

    // ---- published references and events ----
    const TDPImageList* IconImageList = nullptr;
    QMenu* IconPopupMenu = nullptr;
    QMenu* LinkPopupMenu = nullptr;
    std::function<void(TDrawPanel* sender)> OnIconActive;
    std::function<void(TDrawPanel* sender)> OnLinkActive;
    std::function<void(TDPIconObject* icon)> OnIconDoubleClicked;
    std::function<void(TDPLinkObject* link)> OnLinkDoubleClicked;
    std::function<void(TDPIconObject* icon)> OnIconCreated;
    std::function<void(const std::string& name)> AfterIconDelete;
    std::function<void(TDPLinkObject* link)> OnLinkCreated;
    std::function<void(const std::string& source, const std::string& target)> AfterLinkDelete;
    std::function<void(TDPIconObject* icon)> FixedIconPosition;
    std::function<void(TDrawPanel*, TMouseButton, TShiftState, int, int)> OnMouseDown;
    std::function<void(TDrawPanel*, TMouseButton, TShiftState, int, int)> OnMouseUp;

    // ---- published colours, sizes and flags ----
    platform::WindowColor Color_Background = platform::clWhite;
    platform::WindowColor Color_Border = platform::clBlack;
    platform::WindowColor Color_HiLite = platform::clBlue;
    platform::WindowColor Color_Link = platform::clGreen;
    platform::WindowColor Color_Path = platform::clRed;
    platform::WindowColor Color_IconLabel = platform::clBlack;
    platform::WindowColor Color_IconLabelBg = platform::clYellow;
    platform::WindowColor Color_LinkLabel = platform::clRed;
    platform::WindowColor Color_LinkLabelBg = platform::clYellow;
    platform::WindowColor Color_MultiSelect = platform::clBlack;
    std::uint16_t LineWidth_Link = 2;
    std::uint16_t LineWidth_HiLite = 2;
    std::uint16_t LineWidth_Path = 6;
    std::uint16_t LineWidth_Border = 2;  // stored and saved; nothing draws with it
    std::uint16_t HiLiteDistance = 1;
    std::uint16_t LabelFontSize = 10;
    std::uint16_t PanelScrollSpeed = 10;
    std::uint16_t ArrowSize = 20;
    std::uint16_t AutoScrollWidth = 50;
    std::uint16_t LineWidth_FreeLine = 1;  // stored and saved; nothing draws with it
    std::uint16_t LineWidth_MultiSelect = 1;
    bool ShowAutoScrollArea = false;
    bool IconLabelBgTransparent = true;
    bool VirtualBackPlane = true;
    bool AutoFixIconPosition = false;
    bool UseBackgroundImage() const { return UseBackgroundImage_; }

    // ---- icons and links ----
    void CreateIcon(const std::string& name, const std::string& label, QPoint pos, int imageIndex);
    void CreateIcon(const std::string& name, const std::string& label, int x, int y, int imageIndex);
    void DelIcon(const std::string& name);
    void DelActiveIcon();
    bool CreateLink(const std::string& source, const std::string& target, const std::string& label);
    void DelLink(const std::string& source, const std::string& target);
    void DelActiveLink();
    void Clear();
    bool IconExists(const std::string& name) const;
    bool LinkExists(const std::string& source, const std::string& target) const;
    TDPIconObject* GetIconObject(const std::string& name) const;
    TDPLinkObject* GetLinkObject(const std::string& source, const std::string& target) const;
    TDPIconObject* GetIconObjectByIndex(std::uint32_t index) const;
    std::uint32_t u32GetIconCount() const;
    std::uint32_t u32GetLinkCount() const;
    std::uint32_t u32GetActiveIconCount() const;
    // The names of the selected icons, in the order of selection.
    const std::vector<std::string>& ActiveIconsList() const { return ActiveIconsList_; }
    const std::vector<std::string>* pGetIconNameList();
    const std::vector<std::string>* pGetLinkNameList();
    const std::vector<std::string>* pGetLinkSourceNameList();
    const std::vector<std::string>* pGetLinkTargetNameList();
    void ChangeLinkColor(const std::string& source, const std::string& target, platform::WindowColor color);
    void ChangeLinkColor(const std::string& source, const std::string& target, std::uint8_t red,
                         std::uint8_t green, std::uint8_t blue);
    void ChangeActiveLinkColor(platform::WindowColor color);
    void ChangeActiveLinkColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    // Shows the path through the named icons (null: an empty path, no repaint).
    void DrawPath(const std::vector<std::string>* names);

    // ---- selection and hit tests (back-plane coordinates) ----
    void vSetActiveIcon(int x, int y);
    void vSetActiveIcon(const std::string& name);
    void vSetActiveLink(int x, int y);
    void vSetActiveLink(const std::string& source, const std::string& target);
    void vGroupSelectIcons(QPoint corner1, QPoint corner2);
    std::string strGetIconName(int x, int y) const;
    TDPIconObject* pGetIconObject(int x, int y) const;
    TDPLinkObject* pGetLinkObject(int x, int y) const;
    bool bCheckIconPos(QPoint iconPos, QPoint point) const;
    bool bCheckIconPos(int x, int y) const;
    bool bCheckLinkPos(int x, int y) const;
    bool IconActive() const { return IconActive_; }
    bool LinkActive() const { return LinkActive_; }
    TDPIconObject* ActiveIcon() const { return ActiveIcon_; }
    TDPLinkObject* ActiveLink() const { return ActiveLink_; }
    const TActiveIconInfo& ActiveIconInfo() const { return ActiveIconInfo_; }
    const TActiveLinkInfo& ActiveLinkInfo() const { return ActiveLinkInfo_; }
    bool ShowPath() const { return ShowPath_; }
    const std::vector<std::string>& PathList() const { return PathList_; }

    // ---- geometry ----
    int GetMaxRadius() const;
    static QPoint CountRPos(QPoint a, QPoint b, int distance);
    void vCountArrowPoints(QPoint a, QPoint b, int distance);
    const std::array<QPoint, 3>& ArrowPoints() const { return ArrowPoints_; }

    // ---- back plane and mouse state ----
    int i32GetBackPlaneWidth() const { return BackPlane_.width(); }
    int i32GetBackPlaneHeight() const { return BackPlane_.height(); }
    int GetBackPlaneWidth() const { return BackPlane_.width(); }
    int GetBackPlaneHeight() const { return BackPlane_.height(); }
    void vSetBackPlaneWidth(int width);
    void vSetBackPlaneHeight(int height);
    void vSetVirtualBackPlane(bool value);
    TShiftState GetShiftStateOnParentPlane() const { return ShiftStateOnParentPlane_; }
    QPoint GetMousePosOnBackPlane() const { return MousePosOnBackPlane_; }
    QPoint GetMousePosOnParentPlane() const { return MousePosOnParentPlane_; }
    bool GroupSelecting() const { return GroupSelecting_; }
    bool GroupMoving() const { return GroupMoving_; }
    bool DblClicked() const { return DblClicked_; }
    QPoint GroupSelectStart() const { return GroupSelectStart_; }
    QPoint GroupSelectEnd() const { return GroupSelectEnd_; }

    // ---- setters ----
    void vSetPanelScrollSpeed(std::uint16_t value);
    void vSetLabelFontSize(std::uint16_t value);
    void vSetLinkWidth(std::uint16_t value);
    void vSetPathWidth(std::uint16_t value);
    void vSetColor_Background(platform::WindowColor color);
    void vSetColor_Border(platform::WindowColor color);
    void vSetColor_HiLite(platform::WindowColor color);
    void vSetColor_Link(platform::WindowColor color);
    void vSetColor_Path(platform::WindowColor color);
    void vSetColor_IconLabel(platform::WindowColor color);
    void vSetColor_IconLabelBg(platform::WindowColor color);
    void vSetColor_LinkLabel(platform::WindowColor color);
    void vSetColor_LinkLabelBg(platform::WindowColor color);
    void vSetColor_MultiSelect(platform::WindowColor color);
    void vSetHiLiteWidth(std::uint16_t value);
    void vSetBorderWidth(std::uint16_t value);
    void vSetFreeLineWidth(std::uint16_t value);
    void vSetMultiSelectWidth(std::uint16_t value);
    void vSetHiLiteDist(std::uint16_t value);
    void vSetArrowSize(std::uint16_t value);
    void vSetAutoScrollWidth(std::uint16_t value);
    void vSetShowAutoScrollArea(bool value);
    void vSetIconLabelBgTransparent(bool value);

    // ---- saved data and pictures ----
    // Writes the whole back plane, cleared and drawn afresh, as a bitmap
    // file; raises FileError when it cannot be written.
    void SaveDrawPanelAs(const std::string& fileName);
    // Writes the window shown as a bitmap file; raises FileError likewise.
    void SaveVisibleDrawPanelAs(const std::string& fileName);
    // Loads a picture by its extension (bitmap, icon, JPEG) and lays it
    // under the scene; a failed load raises and changes nothing. No repaint.
    void LoadBackgroundImage(const std::string& fileName);
    void ClearBackgroundImage();
    void GetSaveData(TXMLNode* node) const;
    void SetSaveData(const TXMLNode* node);

    // ---- drawing ----
    // Draws the scene into the back plane, sets the scroll bars and
    // schedules the widget's paint.
    void Paint();
    void vDraw();
    void vClearBackPlane();
    void vDefaultIconPicture();
    // The back plane as last drawn, and the window of it the control shows.
    const QImage& BackPlane() const { return BackPlane_; }
    QImage VisiblePicture() const;
    const QImage& IconPicture() const { return IconPicture_; }
    // The label font: LabelFontSize points at 96 per inch, bold.
    QFont LabelFont() const;
    // A text's width and height in the label font.
    QSize TextExtent(const std::string& text) const;

    // ---- scrolling and sizing ----
    QScrollBar* HorzScrollBar() const { return HorzScrollBar_; }
    QScrollBar* VertScrollBar() const { return VertScrollBar_; }
    // The drawing area: the control less the scroll bars along its right and
    // bottom edges while they are shown. The window of the back plane shown,
    // the auto-scroll band and the edges an icon is kept within are its own.
    int ClientWidth() const;
    int ClientHeight() const;
    void vScrollBarOnChange();
    // Keeps the control at least 2 x (R + AutoScrollWidth) in each direction
    // and within the back plane (or makes the back plane its size).
    void Resize();

    // ---- mouse (client coordinates) ----
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    void DblClick();

    TDPThread* DPThread() { return &DPThread_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TDPThread;

    // The selection list's change handler and the helpers that change it.
    void vActiveIconsListOnChange();
    void AddActiveName(const std::string& name);
    void RemoveActiveName(const std::string& name);
    void ClearActiveNames();
    bool IsActiveName(const std::string& name) const;
    // Ends the link selection when the active link is gone.
    void CheckActiveLink();
    void EndLinkSelection();

    void vDoOnIconCreated(TDPIconObject* icon);
    void vDoAfterIconDelete(const std::string& name);
    void vDoOnLinkCreated(TDPLinkObject* link);
    void vDoAfterLinkDelete(const std::string& source, const std::string& target);

    // The icon picture for an icon of that image index.
    void LoadIconPicture(int imageIndex);
    void vClearPicture(QImage& picture);
    void SetBackPlaneSize(int width, int height);
    // Moves the icons past the back plane's right (horizontal) or bottom edge back by the reach of an icon.
    void KeepIconsOnBackPlane(Qt::Orientation edge);
    void UpdateScrollBars();
    int ScrollH() const;
    int ScrollV() const;
    // Draws the scene with the cleared window given (vDraw clears the window
    // shown; a whole-plane save clears all of it).
    void DrawScene(bool clearWholePlane);

    TDPIconObjectList IconList_;
    TDPLinkObjectList LinkList_;
    QImage BackgroundPicture_;
    QImage BackPlane_;
    QImage IconPicture_;
    QScrollBar* VertScrollBar_ = nullptr;
    QScrollBar* HorzScrollBar_ = nullptr;
    TDPIconObject* ActiveIcon_ = nullptr;
    TDPLinkObject* ActiveLink_ = nullptr;
    std::vector<std::string> PathList_;
    std::vector<std::string> ActiveIconsList_;
    TActiveIconInfo ActiveIconInfo_;
    TActiveLinkInfo ActiveLinkInfo_;
    TShiftState ShiftStateOnParentPlane_ = 0;
    QPoint MousePosOnBackPlane_{0, 0};
    QPoint MousePosOnParentPlane_{0, 0};
    QPoint GroupSelectStart_{0, 0};
    QPoint GroupSelectEnd_{0, 0};
    QPoint GroupMovePos_{0, 0};
    std::array<QPoint, 3> ArrowPoints_{};
    int BackPlaneWidthLimit_ = 2000;
    int BackPlaneHeightLimit_ = 2000;
    bool IconActive_ = false;
    bool LinkActive_ = false;
    bool ShowPath_ = false;
    bool GroupSelecting_ = false;
    bool GroupMoving_ = false;
    bool DblClicked_ = false;
    bool UseBackgroundImage_ = false;
    bool Resizing_ = false;
    bool Painting_ = false;
    bool RepaintPending_ = false;
    TDPThread DPThread_;
};
