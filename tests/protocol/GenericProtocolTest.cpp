// The generic protocol component: its packet list and hooks, offering texts
// to the packets, publishing flattened copies, and the editor's visit.
#include <gtest/gtest.h>

#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "components/GenericProtocol.h"
#include "components/GenericProtocolEditor.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"

using testsupport::Dialogs;

namespace {

const char kCannotPublish[] =
    "Exception Error => Cannot create FinalDataPacket => [TGenericProtocol::vPacketReceived]";

std::vector<std::string> BlockNames(const TGPDataPacket& packet)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < packet.u32GetBlockCount(); ++i)
        names.push_back(packet.GetBlock(i)->strGetName());
    return names;
}

// A packet that matches any text holding `mark`: a Static Data block with
// the mark, a Variable Data block that takes the rest of the text, and a
// Length block (which takes nothing) after it.
TGPDataPacket* MarkedPacket(TGenericProtocol& protocol, const std::string& name, const std::string& mark,
                            const std::string& dataName = "DATA", const std::string& headName = "HEAD")
{
    TGPDataPacket* packet = protocol.CreatePacket(name, gptUndefined);
    TGPDataBlock* head = packet->CreateBlock(headName);
    head->vSetBlockType(bdtData);
    head->vSetDataKind(bdkStatic);
    head->vSetBlockData(TValueString(mark));
    packet->CreateBlock(dataName)->vSetBlockType(bdtData);
    packet->CreateBlock(name + "_LEN")->vSetBlockType(bdtLength);
    return packet;
}

// Records every published packet (its name and block names) and lets it be
// deleted by the component.
struct PublishedLog {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> blocks;
    std::vector<std::vector<std::string>> data;

    TGenericProtocol::PacketHandler Handler()
    {
        return [this](TGPDataPacket* packet, bool* deletePacket) {
            EXPECT_TRUE(*deletePacket);
            names.push_back(packet->strGetName());
            blocks.push_back(BlockNames(*packet));
            std::vector<std::string> bytes;
            for (std::uint32_t i = 0; i < packet->u32GetBlockCount(); ++i)
                bytes.push_back(packet->GetBlock(i)->GetBlockData().strGetString());
            data.push_back(bytes);
        };
    }
};

}  // namespace

TEST(GenericProtocol, CreatePacketAddsItHookedAndReportsTheListOnce)
{
    TGenericProtocol protocol;
    int listChanges = 0;
    protocol.OnPacketListChanged = [&] { ++listChanges; };
    std::vector<TGPDataPacket*> changed;
    protocol.OnDataPacketChanged = [&](TGPDataPacket* p) { changed.push_back(p); };

    TGPDataPacket* packet = protocol.CreatePacket("FRAME", gptSTX_DATA_ETX);
    EXPECT_EQ(listChanges, 1);
    EXPECT_EQ(protocol.PacketList().GetLast(), packet);
    EXPECT_EQ(protocol.PacketList().Find("FRAME"), packet);
    EXPECT_EQ(BlockNames(*packet), (std::vector<std::string>{"STX", "DATA", "ETX"}));
    packet->vSetName("RENAMED");
    EXPECT_EQ(changed, std::vector<TGPDataPacket*>{packet});

    TGPDataPacket* unnamed = protocol.CreatePacket("", gptUndefined);
    EXPECT_EQ(unnamed->strGetName(), "");
    EXPECT_EQ(protocol.PacketList().GetItem(1)->GetName().size(), 4u) << "the list names it itself";
}

TEST(GenericProtocol, MatchedTextIsPublishedToEveryMatchingPacketsHandler)
{
    TGenericProtocol protocol;
    PublishedLog log;
    protocol.OnPacketReceived = log.Handler();
    MarkedPacket(protocol, "ALPHA", "A:");
    MarkedPacket(protocol, "BETA", "B:");
    MarkedPacket(protocol, "ANY", ":");

    protocol.AddData("A:xyz");
    EXPECT_EQ(log.names, (std::vector<std::string>{"ALPHA", "ANY"}));
    EXPECT_EQ(log.blocks[0], (std::vector<std::string>{"HEAD", "DATA", "ALPHA_LEN"}));
    EXPECT_EQ(log.data[0], (std::vector<std::string>{"A:", "xyz", ""}));
    EXPECT_TRUE(Dialogs().Texts("error").empty());
}

TEST(GenericProtocol, PacketsWithoutBlocksAndCustomPacketsAreNotOffered)
{
    TGenericProtocol protocol;
    PublishedLog log;
    protocol.OnPacketReceived = log.Handler();
    protocol.CreatePacket("EMPTY", gptUndefined);
    TGPDataPacket* custom = protocol.CreatePacket("CUSTOM", gptCustomDataPacket);
    custom->CreateBlock("ANY")->vSetBlockType(bdtData);  // would match everything
    MarkedPacket(protocol, "REAL", "R");

    for (const char* text : {"R1", "R2", "nothing"}) protocol.AddData(text);
    EXPECT_EQ(log.names, (std::vector<std::string>{"REAL", "REAL"}));
    EXPECT_TRUE(Dialogs().Shown().empty()) << "no dialog per text for a packet without blocks";
}

TEST(GenericProtocol, WithoutAHandlerAMatchOnlyCutsTheBlocks)
{
    TGenericProtocol protocol;
    TGPDataPacket* packet = MarkedPacket(protocol, "P", "M");
    protocol.AddData("Mq");
    EXPECT_EQ(packet->FindBlock("DATA")->GetBlockData().strGetString(), "q");
    EXPECT_EQ(packet->FindBlock("P_LEN")->GetBlockData().strGetString(), "");
    EXPECT_TRUE(Dialogs().Shown().empty());
}

TEST(GenericProtocol, ReferenceBlocksAreReplacedByTheBlocksOfTheirPacket)
{
    TGenericProtocol protocol;
    PublishedLog log;
    protocol.OnPacketReceived = log.Handler();
    TGPDataPacket* inner = protocol.CreatePacket("INNER", gptUndefined);
    TGPDataBlock* address = inner->CreateBlock("ADDR");
    address->vSetBlockType(bdtData);
    address->vSetDataKind(bdkStatic);
    address->vSetBlockData(TValueString("07"));
    TGPDataPacket* outer = MarkedPacket(protocol, "OUTER", "<", "BODY");
    TGPDataBlock* link = outer->CreateBlock("LINK");
    link->vSetBlockType(bdtData);
    link->vSetDataKind(bdkStatic);
    link->vSetBlockData(TValueString("!"));
    ASSERT_TRUE(link->vSetReferencePacket(inner));

    protocol.AddData("<b!");  // only OUTER matches ("07" is nowhere)
    ASSERT_EQ(log.names, std::vector<std::string>{"OUTER"});
    EXPECT_EQ(log.blocks[0], (std::vector<std::string>{"HEAD", "BODY", "OUTER_LEN", "ADDR"}));
    // The referenced packet's blocks keep their own data; what LINK took is not carried.
    EXPECT_EQ(log.data[0], (std::vector<std::string>{"<", "b", "", "07"}));
    EXPECT_EQ(link->GetBlockData().strGetString(), "!");
}

TEST(GenericProtocol, DuplicateBlockNameAfterFlatteningCannotBePublished)
{
    TGenericProtocol protocol;
    PublishedLog log;
    protocol.OnPacketReceived = log.Handler();
    TGPDataPacket* inner = MarkedPacket(protocol, "INNER", "#", "DATA", "IHEAD");  // has a DATA block
    TGPDataPacket* outer = MarkedPacket(protocol, "OUTER", "<");                   // has one too
    TGPDataBlock* link = outer->CreateBlock("LINK");
    ASSERT_TRUE(link->vSetReferencePacket(inner));

    protocol.AddData("<x");
    EXPECT_TRUE(log.names.empty()) << "the handler is not called";
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{kCannotPublish});

    TGPDataPacket* target = new TGPDataPacket();
    EXPECT_FALSE(protocol.bCreatePublishedPacket(target, outer));
    delete target;
}

TEST(GenericProtocol, RefusedCircularReferencesLeaveAPublishablePacket)
{
    TGenericProtocol protocol;
    TGPDataPacket* p = protocol.CreatePacket("P", gptUndefined);
    TGPDataPacket* q = protocol.CreatePacket("Q", gptUndefined);
    ASSERT_TRUE(p->CreateBlock("TO_Q")->vSetReferencePacket(q));
    EXPECT_FALSE(q->CreateBlock("TO_P")->vSetReferencePacket(p));
    EXPECT_FALSE(q->CreateBlock("SELF")->vSetReferencePacket(q));
    TGPDataPacket* target = new TGPDataPacket();
    EXPECT_TRUE(protocol.CreateCompleteDataPacket(target, p));
    EXPECT_EQ(BlockNames(*target), (std::vector<std::string>{"TO_P", "SELF"}));
    delete target;
}

TEST(GenericProtocol, HandlerThatClearsTheDeleteFlagOwnsThePacket)
{
    TGenericProtocol protocol;
    std::unique_ptr<TGPDataPacket> kept;
    protocol.OnPacketReceived = [&](TGPDataPacket* packet, bool* deletePacket) {
        *deletePacket = false;
        kept.reset(packet);
    };
    TGPDataPacket* original = MarkedPacket(protocol, "P", "M");
    protocol.AddData("Mz");
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept.get(), original);
    EXPECT_EQ(kept->FindBlock("DATA")->GetBlockData().strGetString(), "z");
    EXPECT_FALSE(kept->bEventsEnabled());
}

TEST(GenericProtocol, PacketAndBlockEventSwitchesReachEveryPacket)
{
    TGenericProtocol protocol;
    TGPDataPacket* a = protocol.CreatePacket("A", gptSTX_DATA);
    TGPDataPacket* b = protocol.CreatePacket("B", gptDATA_ETX);
    protocol.DisablePacketEvents();
    protocol.DisableBlockEvents();
    for (TGPDataPacket* packet : {a, b}) {
        EXPECT_FALSE(packet->bEventsEnabled());
        EXPECT_FALSE(packet->GetBlock(0)->bEventsEnabled());
    }
    protocol.EnablePacketEvents();
    protocol.EnableBlockEvents();
    EXPECT_TRUE(b->bEventsEnabled());
    EXPECT_TRUE(b->GetBlock(1)->bEventsEnabled());
}

TEST(GenericProtocol, EditorTakesItsHooksAlongAndTheComponentsComeBack)
{
    TGenericProtocol protocol;
    TGPDataPacket* packet = MarkedPacket(protocol, "P", "M");
    int listChanges = 0;
    protocol.OnPacketListChanged = [&] { ++listChanges; };
    testsupport::ModalDriver<TGenericProtocolEditorForm> driver([](TGenericProtocolEditorForm* form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Generic Protocol Editor"));
        form->CloseEditorButton->click();
    });
    protocol.ShowPacketEditor();
    EXPECT_TRUE(driver.Acted());

    // The editor is gone: a block change reaches nobody, a list change the component.
    EXPECT_FALSE(static_cast<bool>(packet->OnBlockChanged));
    packet->FindBlock("DATA")->vSetName("DATA2");
    PublishedLog log;
    protocol.OnPacketReceived = log.Handler();
    protocol.AddData("Mk");
    EXPECT_EQ(log.names, std::vector<std::string>{"P"});
    protocol.CreatePacket("NEXT", gptUndefined);
    EXPECT_EQ(listChanges, 1);
}
