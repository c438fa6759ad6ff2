#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <chrono>
#include <string>
#include <vector>

#include "components/DrawPanel.h"
#include "support/Wait.h"
#include "Printers.h"

namespace {

// A 300 x 300 panel driven with real mouse events, recording its reports.
class PanelMouse : public testing::Test {
protected:
    void SetUp() override
    {
        panel.OnIconActive = [this](TDrawPanel*) { events.push_back("icon active " + panel.ActiveIconInfo().Name); };
        panel.OnLinkActive = [this](TDrawPanel*) { events.push_back("link active " + panel.ActiveLinkInfo().Label); };
        panel.OnIconDoubleClicked = [this](TDPIconObject* icon) { events.push_back("icon double " + icon->Name); };
        panel.OnLinkDoubleClicked = [this](TDPLinkObject* link) { events.push_back("link double " + link->Label); };
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QMouseEvent event(type, QPointF(at), panel.mapToGlobal(QPointF(at)), button, buttons, keys);
        QApplication::sendEvent(&panel, &event);
    }
    void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, at, button, button, keys);
    }
    void Move(QPoint at, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Send(QEvent::MouseMove, at, Qt::NoButton, buttons, keys);
    }
    void Release(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, keys);
    }
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        Press(at, button, keys);
        Release(at, button, keys);
    }
    // Press, release, double-click press, release: what the mouse sends.
    void DoubleClick(QPoint at)
    {
        Click(at);
        Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
        Release(at);
    }
    QPoint Pos(const std::string& name) { return panel.GetIconObject(name)->Pos; }

    TDrawPanel panel;
    std::vector<std::string> events;
};

TEST_F(PanelMouse, ClickSelectsTheIconUnderThePressAndReportsItOnRelease)
{
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 200, 200, 0);
    Move({250, 30}, Qt::NoButton);  // the last move lies elsewhere: the press's own place counts
    Click({105, 95});
    EXPECT_EQ(panel.ActiveIconsList(), std::vector<std::string>{"A"});
    Click({250, 30});  // empty space: nothing selected, nothing reported
    EXPECT_FALSE(panel.IconActive());
    EXPECT_EQ(events, std::vector<std::string>{"icon active A"});
}

TEST_F(PanelMouse, ClickOnALinkLabelSelectsTheLink)
{
    panel.CreateIcon("A", "", 40, 150, 0);
    panel.CreateIcon("B", "", 260, 150, 0);
    panel.CreateLink("A", "B", "pipe");
    Click({150, 150});
    EXPECT_TRUE(panel.LinkActive());
    Click({100, 150});  // the line itself
    EXPECT_FALSE(panel.LinkActive());
    EXPECT_EQ(events, std::vector<std::string>{"link active pipe"});
}

TEST_F(PanelMouse, DraggingMovesTheIconToTheMouseWithinTheBackPlane)
{
    panel.CreateIcon("A", "", 100, 100, 0);
    Press({100, 100});
    Move({250, 180});
    EXPECT_EQ(Pos("A"), QPoint(250, 180));
    Move({5, 3});  // the view is at its origin: the icon stops R from the edge
    EXPECT_EQ(Pos("A"), QPoint(28, 28));
    Release({5, 3});
    EXPECT_EQ(panel.ActiveIconInfo().Pos, QPoint(28, 28));
    EXPECT_EQ(events, std::vector<std::string>{"icon active A"});
}

TEST_F(PanelMouse, ReleaseOutsideAScrolledViewPullsTheIconBackIntoIt)
{
    panel.CreateIcon("A", "", 600, 100, 0);
    panel.HorzScrollBar()->setValue(500);
    Press({100, 100});
    Move({-200, 100});  // scrolled: no lower limit while the button is held
    EXPECT_EQ(Pos("A"), QPoint(300, 100));
    Release({-200, 100});
    EXPECT_EQ(Pos("A"), QPoint(500 + 28, 100));
}

TEST_F(PanelMouse, RectangleOnEmptySpaceSelectsTheIconsInsideThenTheGroupMovesTogether)
{
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 150, 120, 0);
    panel.CreateIcon("C", "", 250, 250, 0);
    Press({60, 60});
    Move({61, 61});  // the rectangle starts at the first move with the button held
    Move({200, 200});
    EXPECT_TRUE(panel.GroupSelecting());
    EXPECT_EQ(panel.GroupSelectEnd(), QPoint(200, 200));
    Release({200, 200});
    EXPECT_FALSE(panel.GroupSelecting());
    EXPECT_EQ(panel.ActiveIconsList(), (std::vector<std::string>{"A", "B"}));

    Press({150, 120});  // on a selected icon: the group stays
    EXPECT_EQ(panel.u32GetActiveIconCount(), 2u);
    Move({160, 130});  // the first move only records
    EXPECT_EQ(Pos("A"), QPoint(100, 100));
    Move({170, 150});
    EXPECT_EQ(Pos("A"), QPoint(110, 120));
    EXPECT_EQ(Pos("B"), QPoint(160, 140));
    EXPECT_EQ(Pos("C"), QPoint(250, 250));
    Release({170, 150});
    EXPECT_FALSE(panel.GroupMoving());
}

TEST_F(PanelMouse, CtrlClicksToggleIconsAndReportNothing)
{
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 200, 200, 0);
    Click({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    Click({200, 200}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(panel.ActiveIconsList(), (std::vector<std::string>{"A", "B"}));
    Click({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(panel.ActiveIconsList(), std::vector<std::string>{"B"});
    EXPECT_EQ(panel.ActiveIcon(), panel.GetIconObject("B"));
    Click({200, 210}, Qt::RightButton);  // right click, fewer than two: selects as a left click
    Click({100, 100}, Qt::LeftButton, Qt::ControlModifier);
    Click({200, 200}, Qt::RightButton);  // two selected: the group stays
    EXPECT_EQ(panel.u32GetActiveIconCount(), 2u);
    Click({300, 20}, Qt::MiddleButton);  // the middle button changes nothing
    EXPECT_EQ(panel.u32GetActiveIconCount(), 2u);
    // the right release reports the icon named last in the selection
    EXPECT_EQ(events, (std::vector<std::string>{"icon active B", "icon active A"}));
}

TEST_F(PanelMouse, DoubleClickReportsTheIconAndADoubleClickOnEmptySpaceIsForgotten)
{
    panel.CreateIcon("A", "", 100, 100, 0);
    DoubleClick({100, 100});
    EXPECT_EQ(events, (std::vector<std::string>{"icon active A", "icon double A"}));
    events.clear();
    DoubleClick({250, 250});
    EXPECT_FALSE(panel.DblClicked());
    Click({100, 100});
    EXPECT_EQ(events, std::vector<std::string>{"icon active A"});
}

// ---------------------------------------------------------------- drag steps

TEST_F(PanelMouse, HeldIconNearTheRightEdgeMovesWithTheViewUntilTheBackPlaneEnds)
{
    panel.vSetBackPlaneWidth(400);
    panel.CreateIcon("A", "", 290, 150, 0);
    Press({290, 150});
    Move({290, 150});
    EXPECT_TRUE(panel.DPThread()->Running());
    for (int step = 1; step <= 3; ++step) {
        panel.DPThread()->vSyncDrag();
        EXPECT_EQ(Pos("A").x(), 290 + 10 * step);
        EXPECT_EQ(panel.HorzScrollBar()->value(), 10 * step);
    }
    for (int step = 0; step < 20; ++step) panel.DPThread()->vSyncDrag();
    EXPECT_EQ(Pos("A").x(), 400 - 28);
    EXPECT_EQ(panel.HorzScrollBar()->value(), 400 - panel.ClientWidth());  // the view's maximum
    Release({290, 150});
    panel.DPThread()->Poll();
    EXPECT_FALSE(panel.DPThread()->Running());
}

TEST_F(PanelMouse, HeldIconNearTheBottomStopsExactlyAtTheBackPlaneHeightLessR)
{
    panel.vSetBackPlaneHeight(437);
    panel.CreateIcon("A", "", 150, 285, 0);
    Press({150, 285});
    for (int step = 0; step < 30; ++step) panel.DPThread()->vSyncDrag();
    EXPECT_EQ(Pos("A"), QPoint(150, 437 - 28));
    EXPECT_EQ(panel.VertScrollBar()->value(), 437 - panel.ClientHeight());
}

// The scroll bars lie along the drawing area, not over it: an icon held
// within R of the area's right edge (left of the bar) scrolls the view, and
// one released past the edge ends wholly inside the area, not under a bar.
TEST_F(PanelMouse, ScrollBarsLieOutsideTheDrawingAreaAndItsEdgesCount)
{
    panel.Paint();  // lays the scroll bars
    const int r = panel.GetMaxRadius();
    const int right = panel.ClientWidth();
    const int bottom = panel.ClientHeight();
    const QRect vertical = panel.VertScrollBar()->geometry();
    const QRect horizontal = panel.HorzScrollBar()->geometry();
    EXPECT_GT(vertical.width(), 0);
    EXPECT_EQ(vertical.left(), right);
    EXPECT_EQ(vertical.right(), panel.width() - 1);
    EXPECT_EQ(horizontal.top(), bottom);
    EXPECT_EQ(horizontal.bottom(), panel.height() - 1);
    EXPECT_EQ(panel.HorzScrollBar()->maximum(), panel.BackPlane().width() - right);
    EXPECT_EQ(panel.VertScrollBar()->maximum(), panel.BackPlane().height() - bottom);

    panel.CreateIcon("A", "", right - r + 4, 150, 0);
    Press({right - r + 4, 150});
    panel.DPThread()->vSyncDrag();
    EXPECT_EQ(panel.HorzScrollBar()->value(), 10) << "the band reaches the bar";
    Release({right - r + 4, 150});
    panel.HorzScrollBar()->setValue(0);

    panel.CreateIcon("B", "", 100, 100, 0);
    Press({100, 100});
    Move({right + 2 * r + 5, bottom + 2 * r + 5});
    Release({right + 2 * r + 5, bottom + 2 * r + 5});
    EXPECT_EQ(Pos("B"), QPoint(right - r, bottom - r));
}

TEST_F(PanelMouse, GroupMoveNearAnEdgeScrollsTheViewAndLeavesTheIcons)
{
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 150, 150, 0);
    panel.vGroupSelectIcons({50, 50}, {200, 200});
    Press({150, 150});
    Move({290, 150});  // starts the group move
    ASSERT_TRUE(panel.GroupMoving());
    panel.DPThread()->vSyncDrag();
    panel.DPThread()->vSyncDrag();
    EXPECT_EQ(panel.HorzScrollBar()->value(), 20);
    EXPECT_EQ(Pos("A"), QPoint(100, 100));
}

TEST_F(PanelMouse, DragTimerKeepsAHeldIconMovingWhileTheMouseRests)
{
    panel.CreateIcon("A", "", 150, 290, 0);
    Press({150, 290});
    ASSERT_TRUE(panel.DPThread()->Running());
    EXPECT_TRUE(testsupport::WaitFor([&] { return Pos("A").y() >= 330; }, std::chrono::seconds(30)));
    EXPECT_GT(panel.VertScrollBar()->value(), 0);
    Release({150, 290});
    EXPECT_TRUE(testsupport::WaitFor([&] { return !panel.DPThread()->Running(); }, std::chrono::seconds(30)));
    const QPoint rested = Pos("A");
    testsupport::ProcessEventsFor(std::chrono::milliseconds(60));
    EXPECT_EQ(Pos("A"), rested);
}

TEST_F(PanelMouse, HeldButtonElsewhereRunsStepsThatChangeNothingAndAnEmptyPanelRunsNone)
{
    Press({150, 150});
    Move({290, 290});
    EXPECT_FALSE(panel.DPThread()->Running());  // no icons: no drag steps
    Release({290, 290});

    panel.CreateIcon("A", "", 100, 100, 0);
    Press({250, 250});
    Move({295, 295});  // a selection rectangle near the corner
    panel.DPThread()->vSyncDrag();
    EXPECT_EQ(panel.HorzScrollBar()->value(), 0);
    EXPECT_EQ(panel.VertScrollBar()->value(), 0);
    EXPECT_EQ(Pos("A"), QPoint(100, 100));
    Release({295, 295});
}

}  // namespace
