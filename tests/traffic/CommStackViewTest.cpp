// The packet view: a packet's row texts and colour by how far it has got (as
// drawn), the grid's layout and its blank row, the cut of a long text, and
// the two defaults the pop-up menu changes for later packets only.
#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"
#include "components/Led.h"
#include "core/NameTables.h"
#include "platform/FontStyles.h"
#include "platform/WidgetPicture.h"
#include "platform/WindowColors.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"
#include "support/WindowInput.h"
#include "tools/CommStackView.h"

using namespace std::chrono_literals;

namespace {

// A stack whose one-second timer the test drives itself, and a shown view
// connected to it. The view goes before the stack.
class PacketViewFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack = std::make_unique<TCommStack>();
        stack->Timer->Stop();
        view = std::make_unique<TCommStackView>();
        view->SetCommStack(stack.get());
        view->resize(view->width(), 300);
        view->show();
        testsupport::ProcessEventsFor(20ms);
    }
    void TearDown() override
    {
        view.reset();
        stack.reset();
    }

    TCommStackViewFrame& Frame() const { return *view->Frame(); }
    TPacketListGrid& Grid() const { return *Frame().Grid(); }
    // The colour drawn near the bottom right of a cell, where no text reaches.
    QColor CellColor(int column, int row) const
    {
        const QImage picture = platform::WidgetPicture(*view);
        const QRect cell = Grid().CellRect(column, row);
        const QPoint at = Grid().viewport()->mapTo(view.get(), cell.bottomRight() - QPoint(2, 2));
        return picture.pixelColor(at);
    }

    std::unique_ptr<TCommStack> stack;
    std::unique_ptr<TCommStackView> view;
};

struct RowCase {
    std::string name;
    bool sent;
    bool delivered;
    bool received;
    std::uint8_t result;
    bool handled;
    TPacketRowState state;
    QColor color;
    // Texts under "Sent", "Delivered" and "Handled".
    std::string sentText;
    std::string deliveredText;
    std::string handledText;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class PacketRows : public PacketViewFixture, public ::testing::WithParamInterface<RowCase> {};

TEST_P(PacketRows, RowShowsTheStateInTextAndColour)
{
    const RowCase& c = GetParam();
    TCommStackPacket* packet = stack->NewPacket();
    packet->Description = "Request to slave 1";
    packet->CommandName = "GET";
    packet->Sent = c.sent;
    packet->Delivered = c.delivered;
    packet->Received = c.received;
    packet->Result = c.result;
    packet->Handled = c.handled;
    packet->TTL = 7;
    packet->VTTL = 2;
    Frame().UpdateLayout();

    EXPECT_EQ(TCommStackViewFrame::RowState(*packet), c.state);
    const std::vector<std::string> expected{"Request to slave 1", "GET", packet->PacketId, c.sentText,
                                            c.deliveredText, c.handledText, "7", "2"};
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(TCommStackViewFrame::CellText(*packet, column), expected[column]) << "column " << column;
    // Every cell of the row is filled in the state's colour.
    for (int column : {0, 2, 7}) EXPECT_EQ(CellColor(column, 1), c.color) << "column " << column;
}

INSTANTIATE_TEST_SUITE_P(
    PacketView, PacketRows,
    ::testing::Values(
        RowCase{"New", false, false, false, 0, false, TPacketRowState::Pending, QColor(200, 200, 200), "No", "No",
                "No"},
        RowCase{"ExpiredUnsent", false, false, false, 6, true, TPacketRowState::Pending, QColor(200, 200, 200), "No",
                "No", "Yes"},
        RowCase{"Sent", true, false, false, 0, false, TPacketRowState::Sent, QColor(200, 200, 255), "Yes", "No", "No"},
        RowCase{"SentTimedOut", true, false, false, 2, true, TPacketRowState::Sent, QColor(200, 200, 255), "Yes", "No",
                "Yes"},
        RowCase{"Delivered", true, true, false, 0, false, TPacketRowState::Delivered, QColor(255, 255, 200), "Yes",
                "Yes", "No"},
        RowCase{"HandledOk", true, true, false, 1, true, TPacketRowState::HandledOk, QColor(200, 255, 200), "Yes",
                "Yes", "Yes"},
        RowCase{"HandledError", true, true, false, 3, true, TPacketRowState::HandledError, QColor(255, 200, 200),
                "Yes", "Yes", "Yes"},
        RowCase{"ReceivedUnhandled", false, false, true, 0, false, TPacketRowState::Delivered, QColor(255, 255, 200),
                "---", "---", "No"},
        RowCase{"ReceivedHandled", false, false, true, 1, true, TPacketRowState::HandledOk, QColor(200, 255, 200),
                "---", "---", "Yes"},
        RowCase{"ReceivedRefused", false, false, true, 3, true, TPacketRowState::HandledError, QColor(255, 200, 200),
                "---", "---", "Yes"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.name; });

TEST_F(PacketViewFixture, LayoutFollowsTheListAndItsChanges)
{
    // No packets: the title row and one blank row.
    EXPECT_EQ(Grid().ColCount(), 8);
    EXPECT_EQ(Grid().RowCount(), 2);
    // The name column is at least 200 wide, the others at least 60 (wider
    // where the font needs it); the first takes the rest less 4.
    EXPECT_GE(Grid().ColWidth(1), 200);
    int others = Grid().ColWidth(1);
    for (int column = 2; column < 8; ++column) {
        EXPECT_GE(Grid().ColWidth(column), 60) << column;
        EXPECT_EQ(Grid().ColWidth(column), Frame().ColumnWidth(column)) << column;
        others += Grid().ColWidth(column);
    }
    EXPECT_EQ(Grid().ColWidth(0), Grid().viewport()->width() - others - 4);
    EXPECT_EQ(CellColor(0, 0), platform::ToQColor(platform::clBtnFace));
    EXPECT_EQ(CellColor(0, 1), platform::ToQColor(platform::clWindow));

    // A change of the list re-lays the grid at once, without the timer.
    ASSERT_FALSE(Frame().LayoutUpdate()->isActive());
    std::vector<TCommStackPacket*> packets;
    for (int i = 0; i < 3; ++i) packets.push_back(stack->NewPacket());
    EXPECT_EQ(Grid().RowCount(), 4);
    stack->DeletePacket(packets[0]->PacketId);
    EXPECT_EQ(Grid().RowCount(), 3);
    EXPECT_FALSE(Frame().LayoutUpdate()->isActive()) << "a list change must not start a timer that was off";

    // With the timer on, a list change restarts it; the timer re-lays too.
    Frame().LayoutUpdate()->start();
    stack->NewPacket();
    EXPECT_TRUE(Frame().LayoutUpdate()->isActive());
    stack->PacketList->Notify = false;
    stack->NewPacket();
    EXPECT_EQ(Grid().RowCount(), 4);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Grid().RowCount() == 5; }, 30s));
    Frame().LayoutUpdate()->stop();
}

// Every title and every text a packet can show in columns 1 to 7 fits its
// column whole in the grid's fonts: a title drawn 3 px in with room after
// it, a text left whole by the cut (ids of the widest hex digits, lifetimes
// of a day).
TEST_F(PacketViewFixture, TitlesAndWidestTextsShowWhole)
{
    const QFontMetrics bold(platform::ControlTextFont(-11, platform::fsBold));
    const QFontMetrics plain(platform::ControlTextFont(-11, 0));
    for (int column = 1; column < 8; ++column)
        EXPECT_LE(3 + bold.horizontalAdvance(QString::fromLatin1(PacketListColumnNames[column])) + 3,
                  Grid().ColWidth(column))
            << PacketListColumnNames[column];

    for (const char* id : {"9DD4", "DDDD", "0B8D", "WMWM"}) {
        TCommStackPacket* packet = stack->NewPacket();
        packet->PacketId = id;
        packet->Received = true;
        packet->TTL = 86400;
        packet->VTTL = 88888;
    }
    stack->NewPacket()->PacketId = "FFFF";
    Frame().UpdateLayout();
    const auto widthOf = [&](const std::string& text) { return plain.horizontalAdvance(QString::fromStdString(text)); };
    for (std::uint32_t i = 0; i < stack->PacketList->GetCount(); ++i) {
        const TCommStackPacket& packet = *stack->PacketList->GetData(i);
        // "WMWM" is no id the station makes (ids are hex): it is the one cut.
        for (int column = 2; column < 8; ++column) {
            const std::string text = TCommStackViewFrame::CellText(packet, column);
            const std::string shown = TCommStackViewFrame::FitText(text, Grid().ColWidth(column), widthOf);
            if (text == "WMWM")
                EXPECT_NE(shown, text);
            else
                EXPECT_EQ(shown, text) << "column " << column;
        }
    }
}

// A right-click on the grid, delivered through the window as the window
// system delivers it, opens the menu with "Set VTTL" and "Set TTL": on a
// packet's cell, on a title and on the blank space below the rows.
TEST_F(PacketViewFixture, RightClickOnTheGridOpensTheMenu)
{
    stack->NewPacket();
    Frame().UpdateLayout();
    QMenu* menu = view->PopupMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Set VTTL");
    EXPECT_EQ(menu->actions()[1]->text(), "Set TTL");
    QWidget& cells = *Grid().viewport();
    const std::vector<QPoint> points{Grid().CellRect(2, 1).center(), Grid().CellRect(0, 0).center(),
                                     QPoint(cells.width() / 2, cells.height() - 5)};
    for (const QPoint& at : points) {
        ASSERT_FALSE(menu->isVisible());
        testsupport::RightClickInWindow(cells, at);
        ASSERT_TRUE(testsupport::WaitFor([&] { return menu->isVisible(); }, 30s)) << at.x() << "," << at.y();
        menu->hide();
        testsupport::ProcessEventsFor(10ms);
    }
}

TEST_F(PacketViewFixture, RowsPastTheEndOfAShrunkListStayBlank)
{
    for (int i = 0; i < 4; ++i) stack->NewPacket()->Sent = true;
    Frame().UpdateLayout();
    ASSERT_EQ(Grid().RowCount(), 5);
    // The list shrinks behind the grid's back: the grid still has five rows
    // when it paints.
    stack->PacketList->Notify = false;
    stack->PacketList->Delete(3);
    stack->PacketList->Delete(2);
    EXPECT_EQ(CellColor(1, 2), QColor(200, 200, 255));
    EXPECT_EQ(CellColor(1, 3), platform::ToQColor(platform::clWindow));
    EXPECT_EQ(CellColor(1, 4), platform::ToQColor(platform::clWindow));
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

TEST_F(PacketViewFixture, LegendShowsTheRowColours)
{
    const struct {
        const char* led;
        QColor color;
    } legend[] = {{"PendingLed", QColor(200, 200, 200)},
                  {"SentLed", QColor(200, 200, 255)},
                  {"DeliveredLed", QColor(255, 255, 200)},
                  {"HandledOkLed", QColor(200, 255, 200)},
                  {"HandledErrorLed", QColor(255, 200, 200)}};
    for (const auto& item : legend) {
        auto* led = Frame().findChild<TLed*>(item.led);
        ASSERT_TRUE(led) << item.led;
        EXPECT_FALSE(led->bGetLedState());
        EXPECT_EQ(platform::ToQColor(led->OFFColor()), item.color) << item.led;
    }
}

// ---------------------------------------------------------------- cut texts

struct FitCase {
    std::string name;
    std::string text;
    int cellWidth;
    std::string shown;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class FitText : public ::testing::TestWithParam<FitCase> {};

// Letters are 6 wide, dots 2: "XXXX" is 24 wide, "...." 8.
int Measure(const std::string& text)
{
    int width = 0;
    for (char c : text) width += c == '.' ? 2 : 6;
    return width;
}

TEST_P(FitText, LongTextIsCutToFitWithDots)
{
    EXPECT_EQ(TCommStackViewFrame::FitText(GetParam().text, GetParam().cellWidth, Measure), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    PacketView, FitText,
    ::testing::Values(FitCase{"FitsWithRoomForXXXX", "abcde", 54, "abcde"},
                      // Past the "XXXX" room the text is marked as cut even
                      // when it already fits the narrower "...." room.
                      FitCase{"OnePixelTooWide", "abcde", 53, "abcde..."},
                      FitCase{"CutToTheDotsRoom", "abcdefgh", 50, "abcdefg..."},
                      FitCase{"LongDescription", "Request from the pro network", 68, "Request fr..."},
                      FitCase{"EmptyStaysEmpty", "", 60, ""},
                      FitCase{"CellNarrowerThanTheDots", "abc", 4, "..."}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST_F(PacketViewFixture, LongDescriptionIsDrawnCut)
{
    TCommStackPacket* packet = stack->NewPacket();
    packet->Description = std::string(400, 'W');
    Frame().UpdateLayout();
    // The text stops short of the cell's right edge, which it would reach
    // (and be clipped at) uncut.
    const QRect cell = Grid().CellRect(0, 1);
    const QImage picture = platform::WidgetPicture(*view);
    const QPoint origin = Grid().viewport()->mapTo(view.get(), QPoint(0, 0));
    int rightmostInk = -1;
    for (int x = cell.left(); x <= cell.right(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            if (picture.pixelColor(origin + QPoint(x, y)) != QColor(200, 200, 200)) rightmostInk = x;
    EXPECT_GT(rightmostInk, cell.left() + cell.width() / 2);
    EXPECT_LT(rightmostInk, cell.right());
}

// ---------------------------------------------------------------- defaults

struct DefaultCase {
    std::string name;
    bool ttl;  // "Set TTL", else "Set VTTL"
    std::string entry;
    bool accepted;
};
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.name; }

class DefaultEntry : public PacketViewFixture, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultEntry, RangeIsCheckedBeforeTheDefaultChanges)
{
    const DefaultCase& c = GetParam();
    const std::uint32_t ttlBefore = stack->DefaultTTL;
    const std::uint32_t lifeBefore = stack->DefaultLifeTime;
    const std::uint32_t vttlBefore = stack->DefaultVTTL;
    testsupport::Dialogs().QueueInput(true, c.entry);
    (c.ttl ? view->SetTTLMenuItem() : view->SetVTTLMenuItem())->trigger();

    const auto shown = testsupport::Dialogs().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].caption, c.ttl ? "Insert new TTL value" : "Insert new VTTL value");
    EXPECT_EQ(stack->DefaultTTL, ttlBefore) << "the packets' answer time is not what Set TTL changes";
    if (c.accepted) {
        const std::uint32_t value = static_cast<std::uint32_t>(std::stoul(c.entry));
        EXPECT_EQ(c.ttl ? stack->DefaultLifeTime : stack->DefaultVTTL, value);
        EXPECT_EQ(c.ttl ? stack->DefaultVTTL : stack->DefaultLifeTime, c.ttl ? vttlBefore : lifeBefore);
        EXPECT_EQ(testsupport::Dialogs().Texts("information"),
                  std::vector<std::string>{(c.ttl ? "TTL changed to " : "VTTL changed to ") + c.entry});
        EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    } else {
        EXPECT_EQ(stack->DefaultLifeTime, lifeBefore);
        EXPECT_EQ(stack->DefaultVTTL, vttlBefore);
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Invalid input!"});
        EXPECT_TRUE(testsupport::Dialogs().Texts("information").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(PacketView, DefaultEntry,
                         ::testing::Values(DefaultCase{"TtlSeven", true, "7", true},
                                           DefaultCase{"TtlOne", true, "1", true},
                                           DefaultCase{"TtlOneDay", true, "86400", true},
                                           DefaultCase{"TtlZeroNeverExpires", true, "0", false},
                                           DefaultCase{"TtlNegative", true, "-5", false},
                                           DefaultCase{"TtlPastOneDay", true, "86401", false},
                                           DefaultCase{"TtlText", true, "seven", false},
                                           DefaultCase{"TtlHuge", true, "99999999999999999999", false},
                                           DefaultCase{"VttlZero", false, "0", true},
                                           DefaultCase{"VttlOneDay", false, "86400", true},
                                           DefaultCase{"VttlPastOneDay", false, "86401", false},
                                           DefaultCase{"VttlNegative", false, "-1", false},
                                           DefaultCase{"VttlEmpty", false, "", false},
                                           DefaultCase{"VttlFraction", false, "2.5", false}),
                         [](const ::testing::TestParamInfo<DefaultCase>& info) { return info.param.name; });

TEST_F(PacketViewFixture, CancelChangesNothing)
{
    testsupport::Dialogs().QueueInput(false, "7");
    view->SetTTLMenuItem()->trigger();
    testsupport::Dialogs().QueueInput(false, "0");
    view->SetVTTLMenuItem()->trigger();
    EXPECT_EQ(stack->DefaultLifeTime, 60u);
    EXPECT_EQ(stack->DefaultVTTL, 3u);
    EXPECT_TRUE(testsupport::Dialogs().Texts("information").empty());
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(PacketViewFixture, NewDefaultsApplyToLaterPacketsOnly)
{
    TCommStackPacket* earlier = stack->NewPacket();
    const std::string earlierId = earlier->PacketId;
    testsupport::Dialogs().QueueInput(true, "7");
    view->SetTTLMenuItem()->trigger();
    TCommStackPacket* later = stack->NewPacket();
    const std::string laterId = later->PacketId;
    EXPECT_EQ(earlier->LifeTime, 60u);
    EXPECT_EQ(later->LifeTime, 7u);

    // The later packet expires at the seventh tick after it was made; the
    // earlier one lives on.
    for (int tick = 1; tick <= 6; ++tick) stack->TimerTimer();
    EXPECT_FALSE(later->Handled);
    stack->TimerTimer();
    EXPECT_TRUE(later->Handled);
    EXPECT_EQ(later->Result, cspResultExpired);
    EXPECT_FALSE(earlier->Handled);
    EXPECT_EQ(earlier->LifeTime, 53u);
    Frame().UpdateLayout();
    EXPECT_EQ(CellColor(2, 2), QColor(200, 200, 200)) << "an expired unsent packet stays pending";

    // VTTL 0: a later packet goes at the first tick after it is handled; an
    // earlier handled one keeps its VTTL of 3 seconds.
    testsupport::Dialogs().QueueInput(true, "0");
    view->SetVTTLMenuItem()->trigger();
    TCommStackPacket* quick = stack->NewPacket();
    const std::string quickId = quick->PacketId;
    earlier->Handled = true;
    quick->Handled = true;
    stack->TimerTimer();
    EXPECT_EQ(stack->PacketList->FindItemIndex(quickId), -1);
    EXPECT_GE(stack->PacketList->FindItemIndex(earlierId), 0);
    EXPECT_EQ(Grid().RowCount(), static_cast<int>(stack->PacketList->GetCount()) + 1);
}

// A hidden view does no layout work for the packets that come and go; shown,
// it lays out the list as it is then, and its rows count down as before.
TEST(PacketViewWindow, HiddenViewLaysOutOnlyWhenShown)
{
    TCommStack stack;
    stack.Timer->Stop();
    TCommStackView view;
    view.SetCommStack(&stack);
    view.Frame()->LayoutUpdate()->SetEnabled(true);
    EXPECT_FALSE(view.Frame()->LayoutUpdate()->isActive()) << "hidden: no re-lay tick";
    TPacketListGrid& grid = *view.Frame()->Grid();
    int rowCountChanges = 0;
    const int rowsBefore = grid.RowCount();
    for (int i = 0; i < 50; ++i) {
        TCommStackPacket* packet = stack.NewPacket();
        if (i % 2 == 0) stack.DeletePacket(packet->PacketId);
        if (grid.RowCount() != rowsBefore) ++rowCountChanges;
    }
    view.Frame()->LayoutUpdateTimer();
    EXPECT_EQ(rowCountChanges, 0);
    EXPECT_EQ(grid.RowCount(), rowsBefore);

    view.show();
    EXPECT_TRUE(view.Frame()->LayoutUpdate()->isActive()) << "shown: the rows count down";
    EXPECT_EQ(grid.RowCount(), 26);
    EXPECT_EQ(grid.ColCount(), 8);
    int others = 0;
    for (int c = 1; c < 8; ++c) others += view.Frame()->ColumnWidth(c);
    EXPECT_EQ(grid.ColWidth(0), grid.viewport()->width() - others - 4);
    stack.NewPacket();
    EXPECT_EQ(grid.RowCount(), 27);
    view.hide();
    EXPECT_FALSE(view.Frame()->LayoutUpdate()->isActive());
}

TEST(PacketViewWindow, DisconnectingGivesBackTheStacksEvents)
{
    TCommStack stack;
    stack.Timer->Stop();
    {
        TCommStackView view;
        view.SetCommStack(&stack);
        EXPECT_TRUE(stack.OnPacketListChanged);
        EXPECT_TRUE(stack.PacketList->OnChange);
        EXPECT_EQ(view.Frame()->PacketList(), stack.PacketList);
    }
    // The view is gone: a change of the list reaches nothing of it.
    EXPECT_FALSE(stack.OnPacketListChanged);
    EXPECT_FALSE(stack.PacketList->OnChange);
    stack.NewPacket();
    EXPECT_EQ(stack.PacketList->GetCount(), 1u);
}

}  // namespace
