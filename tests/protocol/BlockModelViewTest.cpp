// The block model view: the drill-down chain, its layout and lines, model
// and block management, sizing, the pop-up menu, an empty view, and a
// picture of the view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

#include "components/BlockModelView.h"
#include "platform/WidgetPicture.h"
#include "support/Wait.h"

using namespace platform;

namespace {

std::vector<std::string> Chain(const TBlockModelView& view)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < view.ActiveModels().GetCount(); ++i)
        names.push_back(view.ActiveModels().GetData(i)->strGetName());
    return names;
}

QColor At(const TBlockModelView& view, int x, int y)
{
    return view.Bitmap().pixelColor(x, y);
}

const QColor kBlue(0, 0, 255), kRed(255, 0, 0), kWhite(255, 255, 255);

// Models P (blocks A -> Q, A2), Q (blocks B -> S, B2) and S (block C).
struct DrillDown : ::testing::Test {
    TBlockModelView view;
    std::vector<std::string> clicks;

    DrillDown()
    {
        view.resize(400, 200);
        for (const char* model : {"P", "Q", "S"}) view.CreateModel(model);
        view.CreateBlockToModel("P", "A");
        view.CreateBlockToModel("P", "A2");
        view.CreateBlockToModel("Q", "B");
        view.CreateBlockToModel("Q", "B2");
        view.CreateBlockToModel("S", "C");
        Block("P", "A")->vSetReference("Q");
        Block("Q", "B")->vSetReference("S");
        view.OnBlockClick = [this](TModel* m, TModelBlock* b) {
            clicks.push_back(m->strGetName() + "." + (b ? b->LedText() : std::string("-")));
        };
    }

    TModelBlock* Block(const std::string& model, const std::string& block)
    {
        return view.FindModel(model)->Blocks().Find(block);
    }
};

}  // namespace

TEST_F(DrillDown, ClickingReferencesExtendsAndCutsTheChain)
{
    ASSERT_TRUE(view.SetActiveModel("P"));
    EXPECT_EQ(Chain(view), std::vector<std::string>{"P"});
    Block("P", "A")->Click();
    EXPECT_EQ(Chain(view), (std::vector<std::string>{"P", "Q"}));
    Block("Q", "B")->Click();
    EXPECT_EQ(Chain(view), (std::vector<std::string>{"P", "Q", "S"}));
    EXPECT_EQ(view.GetActiveModel(), view.FindModel("Q"));
    Block("P", "A")->Click();
    EXPECT_EQ(Chain(view), (std::vector<std::string>{"P", "Q"}));
    EXPECT_TRUE(view.FindModel("S")->Blocks().Find("C")->isHidden()) << "a model cut off is hidden";
    Block("P", "A2")->Click();  // no reference: everything below P goes
    EXPECT_EQ(Chain(view), std::vector<std::string>{"P"});
    EXPECT_EQ(clicks, (std::vector<std::string>{"P.A", "Q.B", "P.A", "P.A2"}));
}

TEST_F(DrillDown, RowsSitOneModelHeightAndSpaceApart)
{
    view.SetActiveModel("P");
    Block("P", "A")->Click();
    Block("Q", "B")->Click();
    EXPECT_EQ(view.ModelHeight(), 20u);
    EXPECT_EQ(view.ModelSpace(), 30u);
    EXPECT_EQ(Block("P", "A")->y(), 8);
    EXPECT_EQ(Block("Q", "B")->y(), 58);
    EXPECT_EQ(Block("S", "C")->y(), 108);
    EXPECT_EQ(Block("S", "C")->height(), 20);
    EXPECT_EQ(view.tdGetActiveModelsRect().Top, 8);
    EXPECT_EQ(view.tdGetActiveModelsRect().Bottom, 128);
}

TEST_F(DrillDown, ReferenceLinesJoinTheBlockToTheRowBelowAndTheActiveModelIsFramed)
{
    view.SetActiveModel("P");
    Block("P", "A")->Click();
    const TBlockRect a = Block("P", "A")->tdGetRect();
    const TBlockRect q = view.FindModel("Q")->tdGetRect();
    ASSERT_EQ(a.Left, q.Left);
    EXPECT_EQ(At(view, a.Left, (a.Bottom + q.Top) / 2), kBlue);
    EXPECT_EQ(At(view, a.Right - 1, a.Bottom), kBlue);
    EXPECT_EQ(At(view, q.Right - 1, q.Top), kBlue);
    EXPECT_EQ(At(view, a.Left - 4, a.Top + 5), kRed) << "P is the active model";

    Block("Q", "B")->Click();
    EXPECT_EQ(At(view, a.Left - 4, a.Top + 5), kWhite);
    EXPECT_EQ(At(view, q.Left - 4, q.Top + 5), kRed);

    const std::string path = testsupport::ArtefactDirectory() + "/block_model_view.png";
    EXPECT_TRUE(WidgetPicture(view).save(QString::fromStdString(path)));
}

TEST_F(DrillDown, DeletingAReferringBlockTakesItsModelOutOfTheChain)
{
    view.SetActiveModel("P");
    Block("P", "A")->Click();
    ASSERT_TRUE(view.DeleteBlockFromModel("P", "A"));
    EXPECT_EQ(Chain(view), std::vector<std::string>{"P"});
    EXPECT_NE(view.FindModel("Q"), nullptr) << "the model itself stays";
    EXPECT_FALSE(view.DeleteBlockFromModel("P", "A"));
    EXPECT_FALSE(view.DeleteBlockFromModel("nope", "A2"));
}

TEST_F(DrillDown, DeletingTheActiveModelActivatesTheLastRowLeft)
{
    view.SetActiveModel("P");
    Block("P", "A")->Click();
    Block("Q", "B")->Click();  // Q active, chain P Q S
    ASSERT_TRUE(view.DeleteActiveModel());
    EXPECT_EQ(Chain(view), (std::vector<std::string>{"P", "S"}));
    EXPECT_EQ(view.GetActiveModel(), view.FindModel("S"));
    EXPECT_EQ(view.FindModel("Q"), nullptr);
}

TEST_F(DrillDown, ActiveBlockIsDeletedThroughTheView)
{
    view.SetActiveModel("P");
    Block("P", "A2")->Click();
    ASSERT_EQ(view.GetActiveBlock(), Block("P", "A2"));
    EXPECT_TRUE(view.DeleteActiveBlock());
    EXPECT_EQ(view.FindModel("P")->Blocks().GetCount(), 1u);
    EXPECT_EQ(view.GetActiveBlock(), nullptr);
    EXPECT_FALSE(view.DeleteActiveBlock());
}

TEST_F(DrillDown, RenamingAModelFollowsItsReferencesAndTheChain)
{
    view.SetActiveModel("P");
    Block("P", "A")->Click();
    ASSERT_TRUE(view.RenameModel("Q", "Q2"));
    EXPECT_FALSE(view.RenameModel("P", "S")) << "the name is taken";
    EXPECT_EQ(view.FindModel("Q"), nullptr);
    EXPECT_EQ(view.FindModel("Q2")->strGetName(), "Q2");
    EXPECT_EQ(Block("P", "A")->strGetReference(), "Q2");
    EXPECT_EQ(Chain(view), (std::vector<std::string>{"P", "Q2"}));
    Block("P", "A")->Click();  // the model is found in the chain under its new name
    EXPECT_EQ(Chain(view), (std::vector<std::string>{"P", "Q2"}));
}

TEST(BlockModelView, ModelAndBlockManagement)
{
    TBlockModelView view;
    int listChanges = 0;
    view.OnModelListChange = [&](TBlockModelView* sender) {
        EXPECT_EQ(sender, &view);
        ++listChanges;
    };
    std::vector<std::string> modelChanges;
    view.OnModelChange = [&](TModel* m) { modelChanges.push_back(m->strGetName()); };
    for (const char* name : {"M0", "M1", "M2"}) ASSERT_TRUE(view.CreateModel(name));
    EXPECT_EQ(listChanges, 3);
    EXPECT_FALSE(view.CreateModel("M1"));
    EXPECT_EQ(listChanges, 3) << "a refused model raises no event";
    EXPECT_EQ(view.u32GetModelIndex("M2"), 2u);
    EXPECT_EQ(view.u32GetModelIndex("none"), 0u);
    EXPECT_FALSE(view.DeleteModel("none"));

    ASSERT_TRUE(view.CreateBlockToModel("M1", "X"));
    EXPECT_FALSE(view.CreateBlockToModel("M1", "X"));
    EXPECT_FALSE(view.CreateBlockToModel("none", "Y"));
    EXPECT_EQ(view.pGetModel("X"), view.FindModel("M1"));
    EXPECT_EQ(view.u32GetModelWidth("M1"),
              static_cast<std::uint32_t>(view.FindModel("M1")->Blocks().GetFirst()->width()));
    EXPECT_EQ(view.u32GetModelWidth("none"), 0u);

    // A reference naming no model: only the block goes.
    view.FindModel("M1")->Blocks().Find("X")->vSetReference("ghost");
    EXPECT_TRUE(view.DeleteBlock("X"));
    EXPECT_EQ(view.Models().GetCount(), 3u);
    EXPECT_FALSE(view.DeleteBlock("X"));
    EXPECT_EQ(modelChanges, (std::vector<std::string>{"M1", "M1"}));

    EXPECT_TRUE(view.DeleteModel("M0"));
    EXPECT_EQ(listChanges, 4);
    view.Clear();
    EXPECT_EQ(listChanges, 5);
    view.Clear();
    EXPECT_EQ(listChanges, 5) << "clearing an empty view raises nothing";
}

TEST(BlockModelView, EmptyViewAndEmptyModelAreSafe)
{
    TBlockModelView view;
    EXPECT_EQ(view.GetActiveModel(), nullptr);
    EXPECT_EQ(view.GetActiveBlock(), nullptr);
    EXPECT_FALSE(view.DeleteActiveBlock());
    EXPECT_FALSE(view.DeleteActiveModel());
    EXPECT_FALSE(view.SetActiveModel("none"));
    EXPECT_EQ(view.tdGetActiveModelsRect(), (TBlockRect{8, 8, 16, 20}));
    view.Paint();
    EXPECT_EQ(At(view, 200, 50), kWhite);

    // The active model has no blocks yet: its frame stands where its row is.
    ASSERT_TRUE(view.CreateModel("E"));
    ASSERT_TRUE(view.SetActiveModel("E"));
    view.vSetAutoSize(true);
    EXPECT_EQ(view.FindModel("E")->tdGetRect(), (TBlockRect{8, 8, 8, 28}));
    EXPECT_EQ(At(view, 4, 18), kRed);
    EXPECT_EQ(At(view, 11, 18), kRed) << "the frame's right edge is the rectangle's last column";
    EXPECT_EQ(At(view, 8, 18), kWhite);
    EXPECT_TRUE(view.DeleteActiveModel());
    EXPECT_EQ(view.GetActiveModel(), nullptr);
}

struct AutoSizeCase {
    const char* name;
    int chainWidth;
    int expectedWidth;
};
void PrintTo(const AutoSizeCase& c, std::ostream* os) { *os << c.name; }

class BlockModelViewAutoSize : public ::testing::TestWithParam<AutoSizeCase> {};

TEST_P(BlockModelViewAutoSize, WidthFollowsAWideChainAndKeepsItsMinimum)
{
    TBlockModelView view;
    view.resize(835, 89);
    view.vSetViewMinWidth(835);
    view.vSetViewMinHeight(89);
    view.CreateModel("W");
    view.CreateBlockToModel("W", "wide");
    TModelBlock* block = view.FindModel("W")->Blocks().GetFirst();
    block->resize(GetParam().chainWidth, block->height());
    view.SetActiveModel("W");
    ASSERT_EQ(view.tdGetActiveModelsRect().Width(), GetParam().chainWidth);
    view.vSetAutoSize(true);
    EXPECT_EQ(view.width(), GetParam().expectedWidth);
    EXPECT_EQ(view.height(), 89);
}

INSTANTIATE_TEST_SUITE_P(Table, BlockModelViewAutoSize,
                         ::testing::Values(AutoSizeCase{"Narrow", 600, 835}, AutoSizeCase{"Wide", 900, 916}),
                         [](const ::testing::TestParamInfo<AutoSizeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(BlockModelView, EmptyChainShrinksToTheMinimumSize)
{
    TBlockModelView view;
    view.vSetViewMinWidth(300);
    view.vSetViewMinHeight(60);
    view.vSetAutoSize(true);
    EXPECT_EQ(view.size(), QSize(300, 60));
}

TEST(BlockModelView, PopupMenuOpensAtTheReleasePointOnTheScreen)
{
    QWidget window;
    window.setGeometry(120, 90, 500, 300);
    auto* view = new TBlockModelView(&window);
    view->move(30, 40);
    view->CreateModel("P");
    view->CreateBlockToModel("P", "A");
    view->SetActiveModel("P");
    QMenu menu;
    menu.addAction(QStringLiteral("Item"));
    view->PopupMenu = &menu;
    window.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return window.isVisible(); }));

    for (QWidget* target :
         {static_cast<QWidget*>(view), static_cast<QWidget*>(view->FindModel("P")->Blocks().GetFirst())}) {
        SCOPED_TRACE(target == view ? "over the plane" : "over a block");
        const QPointF at(12, 9);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        ASSERT_TRUE(testsupport::WaitFor([&] { return menu.isVisible(); }));
        const QPoint expected = target->mapToGlobal(QPoint(12, 9));
        ASSERT_NE(expected, QPoint(12, 9));
        EXPECT_EQ(menu.pos(), expected);
        menu.hide();
    }
}
