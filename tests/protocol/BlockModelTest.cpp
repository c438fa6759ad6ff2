// Block models: the row layout, creating and deleting blocks, activation by
// click, reference colours, and a model without blocks.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "components/BlockModel.h"

using namespace platform;

namespace {

// A model on its own owner widget; the model goes before the widget.
struct BlockModel : ::testing::Test {
    QWidget owner;
    std::unique_ptr<TModel> model = std::make_unique<TModel>(&owner, "M");
    std::vector<std::string> events;

    BlockModel()
    {
        owner.resize(600, 100);
        model->OnChange = [this](TModel* m) { events.push_back("change " + m->strGetName()); };
        model->OnBlockClick = [this](TModel*, TModelBlock* b) { events.push_back("click " + b->LedText()); };
        model->OnBlockChange = [this](TModel*, TModelBlock* b) { events.push_back("ref " + b->LedText()); };
    }
    ~BlockModel() override { model.reset(); }

    TModelBlock* Block(const std::string& name) { return model->Blocks().Find(name); }
    std::vector<int> Lefts()
    {
        std::vector<int> lefts;
        for (std::uint32_t i = 0; i < model->Blocks().GetCount(); ++i)
            lefts.push_back(model->Blocks().GetData(i)->x());
        return lefts;
    }
};

}  // namespace

TEST_F(BlockModel, BlocksFollowEachOtherSharingOneColumn)
{
    ASSERT_TRUE(model->bCreateBlock("A"));
    Block("A")->resize(40, Block("A")->height());
    ASSERT_TRUE(model->bCreateBlock("B"));
    EXPECT_EQ(Block("A")->x(), 8);
    EXPECT_EQ(Block("B")->x(), 47);
    EXPECT_EQ(Block("B")->y(), 16) << "model top 8, blocks 8 lower";
    EXPECT_EQ(events, (std::vector<std::string>{"change M", "change M"}));
}

TEST_F(BlockModel, TakenNameIsRefusedWithoutAnEvent)
{
    ASSERT_TRUE(model->bCreateBlock("A"));
    events.clear();
    EXPECT_FALSE(model->bCreateBlock("A"));
    EXPECT_EQ(model->Blocks().GetCount(), 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(model->bDeleteBlock("nope"));
    EXPECT_TRUE(events.empty());
}

TEST_F(BlockModel, DeletingTheMiddleBlockMovesTheNextIntoItsPlace)
{
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(model->bCreateBlock(name));
    const int middle = Block("B")->x();
    model->vSetActiveBlock("B");
    events.clear();
    ASSERT_TRUE(model->bDeleteBlock("B"));
    EXPECT_EQ(Block("C")->x(), middle);
    EXPECT_EQ(model->GetActiveBlock(), nullptr) << "the deleted active block is forgotten";
    EXPECT_EQ(events, std::vector<std::string>{"change M"});
}

TEST_F(BlockModel, ClickMakesTheOnlyActiveBlockAndRepeatsTheEvent)
{
    for (const char* name : {"A", "B"}) ASSERT_TRUE(model->bCreateBlock(name));
    Block("A")->Click();
    Block("B")->Click();
    EXPECT_EQ(model->GetActiveBlock(), Block("B"));
    EXPECT_FALSE(Block("A")->bGetLedState());
    EXPECT_TRUE(Block("B")->bGetLedState());
    Block("B")->Click();
    EXPECT_TRUE(Block("B")->bGetActive());
    EXPECT_EQ(events, (std::vector<std::string>{"change M", "change M", "click A", "click B", "click B"}));
}

TEST_F(BlockModel, ReferenceDecidesTheOffColour)
{
    ASSERT_TRUE(model->bCreateBlock("A"));
    model->vSetBlockColor(clGreen);
    model->vSetRefBlockColor(clYellow);
    TModelBlock* block = Block("A");
    EXPECT_EQ(block->strGetReference(), "0");
    EXPECT_EQ(block->OFFColor(), clGreen) << "a new reference colour shows only from the next reference";
    block->vSetReference("Q");
    EXPECT_EQ(block->OFFColor(), clYellow);
    block->vSetReference("");
    EXPECT_EQ(block->OFFColor(), clGreen);
    EXPECT_EQ(model->pGetRefBlock("Q"), nullptr);
    block->vSetReference("Q");
    EXPECT_EQ(model->pGetRefBlock("Q"), block);
    EXPECT_EQ(events, (std::vector<std::string>{"change M", "ref A", "ref A", "ref A"}));
}

TEST_F(BlockModel, TopHeightAndRectangleFollowTheRow)
{
    for (const char* name : {"A", "B"}) ASSERT_TRUE(model->bCreateBlock(name));
    model->vSetTop(50);
    model->vSetHeight(20);
    EXPECT_EQ(Block("A")->y(), 58);
    EXPECT_EQ(Block("B")->y(), 58);
    const TBlockRect rect = model->tdGetRect();
    EXPECT_EQ(rect, (TBlockRect{8, 58, Block("B")->x() + Block("B")->width(), 78}));
}

TEST_F(BlockModel, ModelWithoutBlocksHasAnEmptyRectangleAtItsRow)
{
    model->vSetTop(50);
    model->vSetHeight(20);
    EXPECT_EQ(model->tdGetRect(), (TBlockRect{8, 58, 8, 78}));
    model->vSetActive(true);
    model->vSetActive(false);
    model->vSetActiveBlock("none");
    EXPECT_EQ(model->GetActiveBlock(), nullptr);
}

TEST_F(BlockModel, DeactivationSwitchesEveryBlockOff)
{
    for (const char* name : {"A", "B"}) ASSERT_TRUE(model->bCreateBlock(name));
    int activations = 0, deactivations = 0;
    model->OnActivate = [&](TModel*) { ++activations; };
    model->OnDeactivate = [&](TModel*) { ++deactivations; };
    model->vSetActive(true);
    EXPECT_TRUE(model->bGetVisible());
    EXPECT_FALSE(Block("A")->isHidden());
    Block("A")->Click();
    model->vSetActive(false);
    EXPECT_EQ(model->GetActiveBlock(), nullptr);
    EXPECT_FALSE(Block("A")->bGetLedState());
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(deactivations, 1);
}
