// The packet editor: creating, naming, renaming, deleting and clearing
// packets with the view in step; the block settings shown and applied;
// references refused when they would close a cycle; hooks taken back; and a
// picture of the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "components/GenericProtocolEditor.h"
#include "platform/WidgetPicture.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"
#include "support/WindowInput.h"

using testsupport::Dialogs;

namespace {

std::vector<std::string> Names(const TDynamicPacketList& list)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) names.push_back(list.GetData(i)->strGetName());
    return names;
}

std::vector<std::string> Rows(const QTreeWidget* view)
{
    std::vector<std::string> rows;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        rows.push_back(view->topLevelItem(i)->text(0).toStdString() + ":" +
                       view->topLevelItem(i)->text(1).toStdString());
    return rows;
}

std::vector<std::string> ModelNames(const TBlockModelView& view)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < view.Models().GetCount(); ++i)
        names.push_back(view.Models().GetData(i)->strGetName());
    return names;
}

std::vector<std::string> ModelBlocks(const TBlockModelView& view, const std::string& model)
{
    std::vector<std::string> names;
    const TModel* m = view.FindModel(model);
    for (std::uint32_t i = 0; m && i < m->Blocks().GetCount(); ++i)
        names.push_back(m->Blocks().GetData(i)->LedText());
    return names;
}

struct Editor : ::testing::Test {
    TDynamicPacketList list;  // outlives the form
    std::unique_ptr<TGenericProtocolEditorForm> form = std::make_unique<TGenericProtocolEditorForm>();

    Editor()
    {
        form->SetPacketList(&list);
        form->FormShow();
    }

    void Command(const char* name)
    {
        auto* action = form->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    // "Create Packet" with the format entry selected, then "Close" of its settings.
    TGPDataPacket* Create(int format = 1)
    {
        form->PacketTypeSelect->setCurrentIndex(format);
        Command("PacketMenuItem01");
        TGPDataPacket* packet = form->CurrentPacket();
        form->PacketSettingsOkButtonClick();
        return packet;
    }
    void SelectRow(int row)
    {
        form->PacketList->setCurrentItem(form->PacketList->topLevelItem(row));
        form->PacketListClick();
    }
    // Selects the packet's row, then clicks the view's block of that name.
    void ClickBlock(int row, const std::string& packet, const std::string& block)
    {
        SelectRow(row);
        TModel* model = form->BlockModelView->FindModel(packet);
        ASSERT_NE(model, nullptr) << packet;
        TModelBlock* modelBlock = model->Blocks().Find(block);
        ASSERT_NE(modelBlock, nullptr) << block;
        modelBlock->Click();
    }
    TModelBlock* ViewBlock(const std::string& packet, const std::string& block)
    {
        TModel* model = form->BlockModelView->FindModel(packet);
        return model ? model->Blocks().Find(block) : nullptr;
    }
};

struct CreateCase {
    const char* name;
    int format;
    std::vector<std::string> blocks;
};
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class EditorCreatePacket : public Editor, public ::testing::WithParamInterface<CreateCase> {};

}  // namespace

TEST_P(EditorCreatePacket, NewPacketAndItsModelGetTheFormatsBlocks)
{
    const CreateCase& c = GetParam();
    form->PacketTypeSelect->setCurrentIndex(c.format);
    Command("PacketMenuItem01");
    ASSERT_EQ(list.GetCount(), 1u);
    TGPDataPacket* packet = list.GetData(0);
    EXPECT_EQ(packet->strGetName(), "NewPacket1");
    EXPECT_EQ(list.GetItem(0)->GetName(), "NewPacket1");
    EXPECT_EQ(packet->GetPacketType(), c.format);
    std::vector<std::string> blocks;
    for (std::uint32_t i = 0; i < packet->u32GetBlockCount(); ++i)
        blocks.push_back(packet->GetBlock(i)->strGetName());
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(ModelBlocks(*form->BlockModelView, "NewPacket1"), c.blocks);
    EXPECT_EQ(Rows(form->PacketList), std::vector<std::string>{"0:NewPacket1"});
    EXPECT_EQ(form->PacketList->currentItem(), form->PacketList->topLevelItem(0));
    EXPECT_FALSE(form->PacketListBox->isEnabled()) << "the list waits for the new packet's settings";
    EXPECT_FALSE(form->PacketSettingsBox->isHidden());
    EXPECT_EQ(form->PacketNameEdit->text(), QStringLiteral("NewPacket1"));
    form->PacketSettingsOkButtonClick();
    EXPECT_TRUE(form->PacketListBox->isEnabled());
    EXPECT_TRUE(form->PacketSettingsBox->isHidden());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorCreatePacket,
    ::testing::Values(CreateCase{"Undefined", 0, {}}, CreateCase{"StxDataEtx", 1, {"STX", "DATA", "ETX"}},
                      CreateCase{"StxData", 2, {"STX", "DATA"}}, CreateCase{"DataEtx", 3, {"DATA", "ETX"}},
                      CreateCase{"StxLengthData", 4, {"STX", "DATA LEN", "DATA"}},
                      CreateCase{"Custom", 5, {}}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return std::string(info.param.name); });

TEST_F(Editor, NewPacketsTakeTheFirstFreeNumberAndDeletionTakesTheModelAlong)
{
    Create();
    Create();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"NewPacket1", "NewPacket2"}));
    SelectRow(0);
    Command("PacketMenuItem02");
    EXPECT_EQ(Names(list), std::vector<std::string>{"NewPacket2"});
    EXPECT_EQ(ModelNames(*form->BlockModelView), std::vector<std::string>{"NewPacket2"});
    EXPECT_EQ(Rows(form->PacketList), std::vector<std::string>{"0:NewPacket2"});
    EXPECT_EQ(form->CurrentPacket(), nullptr);
    Create(3);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"NewPacket2", "NewPacket1"}));
    EXPECT_EQ(list.GetData(1)->GetPacketType(), gptDATA_ETX) << "the format chosen, whatever row is selected";
    EXPECT_TRUE(Dialogs().Shown().empty());
}

TEST_F(Editor, SelectedPacketsSettingsShowItsOwnName)
{
    TGPDataPacket* first = Create();
    Create();
    SelectRow(1);
    Command("PacketMenuItem02");  // the name box last showed NewPacket2
    SelectRow(0);
    EXPECT_EQ(form->PacketNameEdit->text(), QStringLiteral("NewPacket1"));
    form->PacketSettingsOkButtonClick();
    EXPECT_EQ(first->strGetName(), "NewPacket1");
}

TEST_F(Editor, RenameKeepsPacketListItemModelAndReferencesInStep)
{
    TGPDataPacket* first = Create();
    TGPDataPacket* second = Create();
    ASSERT_TRUE(first->FindBlock("DATA")->vSetReferencePacket(second));
    ViewBlock("NewPacket1", "DATA")->vSetReference("NewPacket2");

    SelectRow(1);
    form->PacketNameEdit->setText(QStringLiteral("NewPacket1"));
    form->PacketSettingsOkButtonClick();
    EXPECT_FALSE(form->PacketSettingsBox->isHidden()) << "another packet's name is refused";
    EXPECT_EQ(second->strGetName(), "NewPacket2");
    form->PacketNameEdit->setText(QString());
    form->PacketSettingsOkButtonClick();
    EXPECT_FALSE(form->PacketSettingsBox->isHidden()) << "an empty name is refused";

    form->PacketNameEdit->setText(QStringLiteral("Reply"));
    form->PacketSettingsOkButtonClick();
    EXPECT_TRUE(form->PacketSettingsBox->isHidden());
    EXPECT_EQ(second->strGetName(), "Reply");
    EXPECT_EQ(list.Find("Reply"), second) << "the list item has the new name";
    EXPECT_EQ(list.Find("NewPacket2"), nullptr);
    EXPECT_EQ(ModelNames(*form->BlockModelView), (std::vector<std::string>{"NewPacket1", "Reply"}));
    EXPECT_EQ(ViewBlock("NewPacket1", "DATA")->strGetReference(), "Reply");
    EXPECT_EQ(Rows(form->PacketList), (std::vector<std::string>{"0:NewPacket1", "1:Reply"}));

    SelectRow(1);
    form->PacketSettingsOkButtonClick();  // its own name is accepted
    EXPECT_TRUE(form->PacketSettingsBox->isHidden());
    EXPECT_TRUE(Dialogs().Shown().empty()) << "selecting the renamed packet finds its model";
}

TEST_F(Editor, ClearPacketsEmptiesTheListTheRowsAndTheView)
{
    Create();
    Create(2);
    ClickBlock(1, "NewPacket2", "DATA");
    ASSERT_NE(form->CurrentBlock(), nullptr);
    Command("PacketMenuItem07");
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(form->PacketList->topLevelItemCount(), 0);
    EXPECT_EQ(form->BlockModelView->Models().GetCount(), 0u);
    EXPECT_EQ(form->CurrentBlock(), nullptr);
    EXPECT_TRUE(form->BlockSettingsBox->isHidden());
    form->BlockSettingsOkButtonClick();  // nothing left to act on
    Command("PacketMenuItem02");
}

TEST_F(Editor, LoadAndSaveEntriesDoNothing)
{
    Create();
    for (const char* item : {"PacketMenuItem03", "PacketMenuItem04", "PacketMenuItem05", "PacketMenuItem06"})
        Command(item);
    EXPECT_EQ(Names(list), std::vector<std::string>{"NewPacket1"});
    EXPECT_TRUE(Dialogs().Shown().empty());
}

struct ShownBlockCase {
    const char* name;
    std::uint8_t type, kind, format, lengthType;
    std::string data;
    const char* length;
    const char* staticData;
};
void PrintTo(const ShownBlockCase& c, std::ostream* os) { *os << c.name; }

class EditorBlockSettings : public Editor, public ::testing::WithParamInterface<ShownBlockCase> {};

TEST_P(EditorBlockSettings, BlockSettingsShowTheBlock)
{
    const ShownBlockCase& c = GetParam();
    TGPDataPacket* packet = Create(0);
    TGPDataBlock* block = packet->CreateBlock("X");
    ASSERT_TRUE(form->BlockModelView->CreateBlockToModel("NewPacket1", "X"));
    block->vSetBlockType(c.type);
    block->vSetDataKind(c.kind);
    block->vSetDataLengthType(c.lengthType);
    block->vSetDataFormatType(c.format);
    block->vSetBlockData(TValueString(c.data));
    ClickBlock(0, "NewPacket1", "X");
    ASSERT_EQ(form->CurrentBlock(), block);
    EXPECT_FALSE(form->BlockSettingsBox->isHidden());
    EXPECT_TRUE(form->PacketSettingsBox->isHidden());
    EXPECT_EQ(form->BlockNameEdit->text(), QStringLiteral("X"));
    EXPECT_EQ(form->BlockTypeSelect->currentIndex(), c.type);
    EXPECT_EQ(form->BlockDataTypeSelect->currentIndex(), block->u8GetDataKind());
    EXPECT_EQ(form->BlockDataLengthEdit->text().toStdString(), c.length);
    EXPECT_EQ(form->BlockStaticDataEdit->text().toStdString(), c.staticData);
    EXPECT_EQ(form->BlockPacketReferenceSelect->currentText(), QStringLiteral("<NO ASSOCIATION>"));
    EXPECT_EQ(form->BlockPacketReferenceSelect->count(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditorBlockSettings,
    ::testing::Values(ShownBlockCase{"DynamicVariable", bdtData, bdkDynamic, bdfAscii, bltVariable, "",
                                     "<UNKNOWN>", "<UNKNOWN>"},
                      ShownBlockCase{"DynamicDefined", bdtData, bdkDynamic, bdfAscii, bltDefinedByBlock, "",
                                     "<DEFINED>", "<UNKNOWN>"},
                      ShownBlockCase{"StaticBinary", bdtData, bdkStatic, bdfBinary, bltConstant, "\x02\x41",
                                     "2", "\\02\\41"},
                      ShownBlockCase{"StaticAscii", bdtData, bdkStatic, bdfAscii, bltConstant, "OK", "2",
                                     "OK"},
                      ShownBlockCase{"Stx", bdtSTX, bdkStatic, bdfBinary, bltConstant, "", "0", ""}),
    [](const ::testing::TestParamInfo<ShownBlockCase>& info) { return std::string(info.param.name); });

TEST_F(Editor, CloseOfTheBlockSettingsAppliesEveryChoiceAndTheReference)
{
    Create();
    TGPDataPacket* target = Create(2);
    ClickBlock(0, "NewPacket1", "DATA");
    TGPDataBlock* block = form->CurrentBlock();
    ASSERT_NE(block, nullptr);
    form->BlockNameEdit->setText(QStringLiteral("BODY"));
    form->BlockTypeSelect->setCurrentIndex(bdtData);
    form->BlockDataTypeSelect->setCurrentIndex(bdkStatic);
    form->BlockDataFormatTypeSelect->setCurrentIndex(bdfAsciiHex);
    form->BlockPacketReferenceSelect->setCurrentIndex(2);  // NewPacket2
    form->BlockSettingsOkButtonClick();

    EXPECT_EQ(block->strGetName(), "BODY");
    EXPECT_EQ(block->u8GetDataKind(), bdkStatic);
    EXPECT_EQ(block->u8GetDataFormatType(), bdfAsciiHex);
    EXPECT_EQ(block->u8GetDataLengthType(), bltConstant);
    EXPECT_EQ(block->pGetReferencePacket(), target);
    EXPECT_TRUE(form->BlockSettingsBox->isHidden());
    // The block keeps one name everywhere.
    EXPECT_EQ(list.GetData(0)->FindBlock("BODY"), block);
    EXPECT_EQ(ModelBlocks(*form->BlockModelView, "NewPacket1"),
              (std::vector<std::string>{"STX", "BODY", "ETX"}));
    EXPECT_EQ(ViewBlock("NewPacket1", "BODY")->strGetReference(), "NewPacket2");
    EXPECT_TRUE(Dialogs().Shown().empty());

    // The view now drills down from the block to the referenced packet.
    ClickBlock(0, "NewPacket1", "BODY");
    ASSERT_EQ(form->BlockModelView->ActiveModels().GetCount(), 2u);
    EXPECT_EQ(form->BlockModelView->ActiveModels().GetData(1)->strGetName(), "NewPacket2");
}

TEST_F(Editor, BlockNameOfAnotherBlockIsRefusedTheRestApplied)
{
    Create();
    ClickBlock(0, "NewPacket1", "DATA");
    TGPDataBlock* block = form->CurrentBlock();
    form->BlockNameEdit->setText(QStringLiteral("ETX"));
    form->BlockDataTypeSelect->setCurrentIndex(bdkStatic);
    form->BlockSettingsOkButtonClick();
    EXPECT_EQ(block->strGetName(), "DATA");
    EXPECT_EQ(block->u8GetDataKind(), bdkStatic);
    EXPECT_EQ(Dialogs().Texts("error").size(), 1u);
}

TEST_F(Editor, ReferenceToItsOwnPacketOrAroundACircleIsRefusedWithAMessage)
{
    TGPDataPacket* first = Create();
    TGPDataPacket* second = Create();
    ClickBlock(0, "NewPacket1", "DATA");
    form->BlockPacketReferenceSelect->setCurrentIndex(1);  // its own packet
    form->BlockSettingsOkButtonClick();
    EXPECT_EQ(first->FindBlock("DATA")->pGetReferencePacket(), nullptr);
    EXPECT_EQ(ViewBlock("NewPacket1", "DATA")->strGetReference(), "0");
    ASSERT_EQ(Dialogs().Texts("error").size(), 1u);
    EXPECT_NE(Dialogs().Texts("error")[0].find("NewPacket1"), std::string::npos);

    ClickBlock(0, "NewPacket1", "DATA");
    form->BlockPacketReferenceSelect->setCurrentIndex(2);
    form->BlockSettingsOkButtonClick();
    ASSERT_EQ(first->FindBlock("DATA")->pGetReferencePacket(), second);
    ClickBlock(1, "NewPacket2", "STX");
    form->BlockPacketReferenceSelect->setCurrentIndex(1);  // back to the first: a circle
    form->BlockSettingsOkButtonClick();
    EXPECT_EQ(second->FindBlock("STX")->pGetReferencePacket(), nullptr);
    EXPECT_EQ(Dialogs().Texts("error").size(), 2u);
}

TEST_F(Editor, DeletingAReferencedPacketClearsTheReferencesToIt)
{
    TGPDataPacket* first = Create();
    Create();
    ClickBlock(0, "NewPacket1", "DATA");
    form->BlockPacketReferenceSelect->setCurrentIndex(2);
    form->BlockSettingsOkButtonClick();
    SelectRow(1);
    Command("PacketMenuItem02");
    EXPECT_EQ(first->FindBlock("DATA")->pGetReferencePacket(), nullptr);
    EXPECT_EQ(ViewBlock("NewPacket1", "DATA")->strGetReference(), "");
    ClickBlock(0, "NewPacket1", "DATA");  // no chain to a deleted model
    EXPECT_EQ(form->BlockModelView->ActiveModels().GetCount(), 1u);
    EXPECT_EQ(form->BlockPacketReferenceSelect->currentText(), QStringLiteral("<NO ASSOCIATION>"));
}

TEST_F(Editor, BlockMenuCreatesAndDeletesInPacketAndModel)
{
    TGPDataPacket* packet = Create(2);
    SelectRow(0);
    Command("BlockMenuItem01");
    ASSERT_EQ(packet->u32GetBlockCount(), 3u);
    const std::string created = packet->GetBlock(2)->strGetName();
    EXPECT_EQ(created.rfind("NewBlock_", 0), 0u);
    EXPECT_EQ(created.size(), 13u);
    EXPECT_EQ(ModelBlocks(*form->BlockModelView, "NewPacket1"),
              (std::vector<std::string>{"STX", "DATA", created}));
    ClickBlock(0, "NewPacket1", created);
    Command("BlockMenuItem02");
    EXPECT_EQ(packet->u32GetBlockCount(), 2u);
    EXPECT_EQ(ModelBlocks(*form->BlockModelView, "NewPacket1"), (std::vector<std::string>{"STX", "DATA"}));
    EXPECT_EQ(form->CurrentBlock(), nullptr);
}

// A right-click in the shown editor's view, delivered through the window:
// over a block it makes that block the active one and opens the block menu,
// whose commands then act on it; over the plane it opens the packet menu.
TEST_F(Editor, RightClickOverABlockOpensTheBlockMenuForThatBlock)
{
    form->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return form->isVisible(); }));
    TGPDataPacket* packet = Create(2);
    SelectRow(0);
    TBlockModelView& view = *form->BlockModelView;
    const auto rightClickOn = [&](const std::string& block) {
        TModelBlock* target = ViewBlock("NewPacket1", block);
        ASSERT_NE(target, nullptr) << block;
        ASSERT_TRUE(target->isVisible()) << block;
        testsupport::RightClickInWindow(view, target->geometry().center());
    };
    QMenu* blockMenu = form->ModelBlockPopupMenu;
    QMenu* packetMenu = form->PacketListPopupMenu;

    rightClickOn("DATA");
    ASSERT_TRUE(testsupport::WaitFor([&] { return blockMenu->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(packetMenu->isVisible());
    ASSERT_NE(view.GetActiveBlock(), nullptr);
    EXPECT_EQ(view.GetActiveBlock()->LedText(), "DATA");
    EXPECT_TRUE(form->BlockSettingsBox->isVisibleTo(form.get()));
    EXPECT_EQ(form->BlockNameEdit->text(), "DATA");
    blockMenu->actions()[1]->trigger();  // "Delete Block"
    blockMenu->hide();
    ASSERT_EQ(packet->u32GetBlockCount(), 1u);
    EXPECT_EQ(packet->GetBlock(0)->strGetName(), "STX");
    EXPECT_EQ(ModelBlocks(view, "NewPacket1"), (std::vector<std::string>{"STX"}));

    rightClickOn("STX");
    ASSERT_TRUE(testsupport::WaitFor([&] { return blockMenu->isVisible(); }, std::chrono::seconds(30)));
    blockMenu->actions()[0]->trigger();  // "Create Block"
    blockMenu->hide();
    ASSERT_EQ(packet->u32GetBlockCount(), 2u);
    EXPECT_EQ(ModelBlocks(view, "NewPacket1").size(), 2u);

    testsupport::RightClickInWindow(view, QPoint(view.width() - 10, view.height() - 10));
    ASSERT_TRUE(testsupport::WaitFor([&] { return packetMenu->isVisible(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(blockMenu->isVisible());
    packetMenu->hide();
}

TEST(EditorLifetime, ExistingPacketsGetModelsAndTheHooksLeaveWithTheEditor)
{
    TDynamicPacketList list;
    auto* a = new TGPDataPacket("A", gptSTX_DATA_ETX);
    auto* b = new TGPDataPacket("B", gptSTX_DATA);
    list.Add(a, "A");
    list.Add(b, "B");
    ASSERT_TRUE(a->FindBlock("DATA")->vSetReferencePacket(b));
    {
        TGenericProtocolEditorForm form;
        form.SetPacketList(&list);
        form.FormShow();
        EXPECT_EQ(ModelNames(*form.BlockModelView), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(form.BlockModelView->FindModel("A")->Blocks().Find("DATA")->strGetReference(), "B");
        form.PacketList->setCurrentItem(form.PacketList->topLevelItem(0));
        form.PacketListClick();
        EXPECT_TRUE(Dialogs().Shown().empty());
        EXPECT_TRUE(static_cast<bool>(a->OnBlockChanged));
    }
    EXPECT_FALSE(static_cast<bool>(list.OnChange));
    EXPECT_FALSE(static_cast<bool>(a->OnBlockChanged));
    EXPECT_FALSE(static_cast<bool>(b->OnPacketChanged));
    a->FindBlock("DATA")->vSetName("D");  // reaches no editor
    list.Add(new TGPDataPacket("C", gptUndefined), "C");
}

TEST_F(Editor, PictureOfTheEditorWithBlockSettings)
{
    form->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return form->isVisible(); }));
    Create();
    Create(4);
    ClickBlock(0, "NewPacket1", "DATA");
    form->BlockPacketReferenceSelect->setCurrentIndex(2);
    form->BlockSettingsOkButtonClick();
    ClickBlock(0, "NewPacket1", "DATA");
    testsupport::ProcessEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(form->BlockModelView->width(), form->width());
    const std::string path = testsupport::ArtefactDirectory() + "/generic_protocol_editor.png";
    EXPECT_TRUE(platform::WidgetPicture(*form).save(QString::fromStdString(path)));
}
