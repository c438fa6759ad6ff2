// Packet layouts and their blocks: the block rules, the default blocks of the
// formats, cutting a text, matching, the length summary and the safety of
// references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/GPDataPacket.h"
#include "core/NameTables.h"
#include "support/ScriptedDialogs.h"

using testsupport::Dialogs;

namespace {

std::string Data(const TGPDataBlock* block)
{
    return block->GetBlockData().strGetString();
}

std::vector<std::string> BlockNames(const TGPDataPacket& packet)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < packet.u32GetBlockCount(); ++i)
        names.push_back(packet.GetBlock(i)->strGetName());
    return names;
}

// A block of the given type holding some data, with the kind asked for
// (through the setter, so the kind rule applies).
std::unique_ptr<TGPDataBlock> BlockOfType(std::uint8_t type, std::uint8_t kind = bdkUndefined)
{
    auto block = std::make_unique<TGPDataBlock>("B");
    block->vSetBlockType(type);
    if (kind != bdkUndefined) block->vSetDataKind(kind);
    return block;
}

}  // namespace

// ---------------------------------------------------------------------------
// The block rules: one operation on a block of a given type, and what the
// block holds afterwards.

struct BlockRuleCase {
    const char* name;
    std::uint8_t type;       // set first through vSetBlockType
    std::uint8_t kindFirst;  // then this kind (bdkUndefined: none)
    char operation;          // 'T' type only, 'K' set kind, 'L' set length type
    std::uint8_t value;      // the kind or length type asked for
    std::uint8_t format, kind, lengthType;
};
void PrintTo(const BlockRuleCase& c, std::ostream* os) { *os << c.name; }

class BlockRules : public ::testing::TestWithParam<BlockRuleCase> {};

TEST_P(BlockRules, SetterLeavesTheBlockAsTheRulesSay)
{
    const BlockRuleCase& c = GetParam();
    auto block = BlockOfType(c.type, c.kindFirst);
    block->vSetBlockData(TValueString("xy"));
    int events = 0;
    block->OnBlockChanged = [&](TGPDataBlock* changed) {
        EXPECT_EQ(changed, block.get());
        ++events;
    };
    if (c.operation == 'K') block->vSetDataKind(c.value);
    if (c.operation == 'L') block->vSetDataLengthType(c.value);
    if (c.operation == 'T') block->vSetBlockType(c.type);
    EXPECT_EQ(block->u8GetDataFormatType(), c.format);
    EXPECT_EQ(block->u8GetDataKind(), c.kind);
    EXPECT_EQ(block->u8GetDataLengthType(), c.lengthType);
    EXPECT_EQ(events, 1) << "every setter reports one change";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BlockRules,
    ::testing::Values(
        BlockRuleCase{"DataDefaults", bdtData, 0, 'T', 0, bdfBinary, bdkDynamic, bltVariable},
        BlockRuleCase{"STXDefaults", bdtSTX, 0, 'T', 0, bdfBinary, bdkStatic, bltConstant},
        BlockRuleCase{"ETXDefaults", bdtETX, 0, 'T', 0, bdfBinary, bdkStatic, bltConstant},
        BlockRuleCase{"LengthDefaults", bdtLength, 0, 'T', 0, bdfBinary, bdkDynamic, bltConstant},
        BlockRuleCase{"UnknownTypeChangesNothingElse", 7, 0, 'T', 0, bdfUndefined, bdkUndefined,
                      bltUndefined},
        BlockRuleCase{"DataTakesStatic", bdtData, 0, 'K', bdkStatic, bdfBinary, bdkStatic, bltConstant},
        BlockRuleCase{"DataTakesDynamicAsConstant", bdtData, 0, 'K', bdkDynamic, bdfBinary, bdkDynamic,
                      bltConstant},
        BlockRuleCase{"DataRefusesUndefinedKind", bdtData, 0, 'K', bdkUndefined, bdfBinary, bdkDynamic,
                      bltVariable},
        BlockRuleCase{"DataRefusesOutOfRangeKind", bdtData, 0, 'K', 9, bdfBinary, bdkDynamic, bltVariable},
        BlockRuleCase{"STXStaysStatic", bdtSTX, 0, 'K', bdkDynamic, bdfBinary, bdkStatic, bltConstant},
        BlockRuleCase{"ETXStaysStatic", bdtETX, 0, 'K', bdkDynamic, bdfBinary, bdkStatic, bltConstant},
        BlockRuleCase{"UndefinedBecomesStatic", bdtUndefined, 0, 'K', bdkDynamic, bdfUndefined, bdkStatic,
                      bltUndefined},
        BlockRuleCase{"LengthStaysDynamic", bdtLength, 0, 'K', bdkStatic, bdfBinary, bdkDynamic, bltConstant},
        BlockRuleCase{"DynamicDataTakesVariable", bdtData, bdkDynamic, 'L', bltVariable, bdfBinary,
                      bdkDynamic, bltVariable},
        BlockRuleCase{"DynamicDataTakesDefinedByBlock", bdtData, bdkDynamic, 'L', bltDefinedByBlock,
                      bdfBinary, bdkDynamic, bltDefinedByBlock},
        BlockRuleCase{"StaticDataStaysConstant", bdtData, bdkStatic, 'L', bltVariable, bdfBinary, bdkStatic,
                      bltConstant},
        BlockRuleCase{"STXLengthStaysConstant", bdtSTX, 0, 'L', bltVariable, bdfBinary, bdkStatic,
                      bltConstant},
        BlockRuleCase{"LengthBlockLengthStaysConstant", bdtLength, 0, 'L', bltDefinedByBlock, bdfBinary,
                      bdkDynamic, bltConstant}),
    [](const ::testing::TestParamInfo<BlockRuleCase>& info) { return std::string(info.param.name); });

TEST(GPDataBlock, TypeAndAcceptedKindEmptyTheDataARefusedKindKeepsIt)
{
    auto block = BlockOfType(bdtData);
    block->vSetBlockData(TValueString("abc"));
    block->vSetDataKind(bdkUndefined);  // refused
    EXPECT_EQ(Data(block.get()), "abc");
    block->vSetDataKind(bdkStatic);
    EXPECT_EQ(Data(block.get()), "");
    block->vSetBlockData(TValueString("abc"));
    block->vSetBlockType(bdtSTX);
    EXPECT_EQ(Data(block.get()), "");
}

TEST(GPDataBlock, EventsOffSilenceTheChangeEvent)
{
    TGPDataBlock block("B");
    int events = 0;
    block.OnBlockChanged = [&](TGPDataBlock*) { ++events; };
    block.vDisableEvents();
    block.vSetName("C");
    block.vEnableEvents();
    block.vSetName("D");
    EXPECT_EQ(events, 1);
}

TEST(GPDataBlock, CopyTakesTypesDataNameAndReferenceButNotTheEvent)
{
    TGPDataPacket target("T", gptUndefined);
    TGPDataBlock source("SRC");
    source.vSetBlockType(bdtData);
    source.vSetDataKind(bdkStatic);
    source.vSetDataFormatType(bdfAsciiHex);
    source.vSetBlockData(TValueString(std::string("\x00Z", 2)));
    source.vSetReferencePacket(&target);
    source.OnBlockChanged = [](TGPDataBlock*) {
        ADD_FAILURE() << "the copy must not call the source's event";
    };
    TGPDataBlock copy(&source);
    EXPECT_EQ(copy.strGetName(), "SRC");
    EXPECT_EQ(copy.u8GetBlockType(), bdtData);
    EXPECT_EQ(copy.u8GetDataKind(), bdkStatic);
    EXPECT_EQ(copy.u8GetDataLengthType(), bltConstant);
    EXPECT_EQ(copy.u8GetDataFormatType(), bdfAsciiHex);
    EXPECT_EQ(Data(&copy), std::string("\x00Z", 2));
    EXPECT_EQ(copy.pGetReferencePacket(), &target);
    copy.vSetName("other");  // fires nothing: no event was copied
}

TEST(GPDataBlock, MaximumLengthsAndTheUndefinedTypeError)
{
    EXPECT_EQ(BlockOfType(bdtData)->u32GetMaxLength(), 100u);
    EXPECT_EQ(BlockOfType(bdtSTX)->u32GetMaxLength(), 1u);
    EXPECT_EQ(BlockOfType(bdtETX)->u32GetMaxLength(), 1u);
    EXPECT_EQ(BlockOfType(bdtLength)->u32GetMaxLength(), 4u);
    EXPECT_TRUE(Dialogs().Texts("error").empty());
    BlockOfType(bdtUndefined)->u32GetMaxLength();
    EXPECT_EQ(Dialogs().Texts("error"),
              std::vector<std::string>{"Exception Error => Cannot get maximum length of block which type is "
                                       "UNDEFINED => [__fastcall TGPDataBlock::vSetBlockData]"});
}

// ---------------------------------------------------------------------------
// Formats and their default blocks.

struct FormatCase {
    const char* name;
    TdGeneralPacketType format;
    std::vector<std::string> blocks;
    std::vector<std::uint8_t> types, formats, lengthTypes;
    std::uint8_t lengthClass;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class PacketFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PacketFormats, FormatGivesItsDefaultBlocks)
{
    const FormatCase& c = GetParam();
    TGPDataPacket packet("P", c.format);
    EXPECT_EQ(packet.GetPacketType(), c.format);
    ASSERT_EQ(BlockNames(packet), c.blocks);
    for (std::uint32_t i = 0; i < packet.u32GetBlockCount(); ++i) {
        SCOPED_TRACE(c.blocks[i]);
        EXPECT_EQ(packet.GetBlock(i)->u8GetBlockType(), c.types[i]);
        EXPECT_EQ(packet.GetBlock(i)->u8GetDataFormatType(), c.formats[i]);
        EXPECT_EQ(packet.GetBlock(i)->u8GetDataLengthType(), c.lengthTypes[i]);
        EXPECT_EQ(packet.GetBlock(i)->u32GetDataLength(), 0u);
    }
    EXPECT_EQ(packet.u8GetLengthClass(), c.lengthClass);
}

INSTANTIATE_TEST_SUITE_P(Table, PacketFormats,
                         ::testing::Values(FormatCase{"Undefined", gptUndefined, {}, {}, {}, {}, 0},
                                           FormatCase{"StxDataEtx",
                                                      gptSTX_DATA_ETX,
                                                      {"STX", "DATA", "ETX"},
                                                      {bdtSTX, bdtData, bdtETX},
                                                      {bdfBinary, bdfAscii, bdfBinary},
                                                      {bltConstant, bltVariable, bltConstant},
                                                      0},
                                           FormatCase{"StxData",
                                                      gptSTX_DATA,
                                                      {"STX", "DATA"},
                                                      {bdtSTX, bdtData},
                                                      {bdfBinary, bdfAscii},
                                                      {bltConstant, bltConstant},
                                                      2},
                                           FormatCase{"DataEtx",
                                                      gptDATA_ETX,
                                                      {"DATA", "ETX"},
                                                      {bdtData, bdtETX},
                                                      {bdfAscii, bdfBinary},
                                                      {bltConstant, bltConstant},
                                                      2},
                                           FormatCase{"StxLengthData",
                                                      gptSTX_DATALEN_DATA,
                                                      {"STX", "DATA LEN", "DATA"},
                                                      {bdtSTX, bdtLength, bdtData},
                                                      {bdfBinary, bdfBinary, bdfBinary},
                                                      {bltConstant, bltConstant, bltDefinedByBlock},
                                                      1},
                                           FormatCase{"Custom", gptCustomDataPacket, {}, {}, {}, {}, 0}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(GPDataPacket, NewFormatReplacesTheBlocksAndReportsTheChange)
{
    TGPDataPacket packet("P", gptSTX_DATA_ETX);
    int changes = 0;
    packet.OnPacketChanged = [&](TGPDataPacket* changed) {
        EXPECT_EQ(changed, &packet);
        ++changes;
    };
    packet.vSetPacketType(gptCustomDataPacket);
    EXPECT_EQ(packet.u32GetBlockCount(), 0u);
    EXPECT_EQ(changes, 1);
}

TEST(GPDataPacket, LengthSummaryFollowsTheBlocks)
{
    TGPDataPacket packet("P", gptSTX_DATALEN_DATA);  // Constant, Constant, Defined by Block
    EXPECT_EQ(packet.u8GetLengthClass(), 1);
    EXPECT_EQ(packet.u32GetMinLength(), 0u);
    EXPECT_EQ(packet.u32GetMaxLength(), 1u + 4u + 100u);
    EXPECT_EQ(packet.u32GetFixedLength(), 0u);
    EXPECT_EQ(packet.u32GetStaticBlockCount(), 1u);

    TGPDataPacket fixed("F", gptSTX_DATA);
    fixed.FindBlock("DATA")->vSetDataKind(bdkStatic);
    fixed.FindBlock("DATA")->vSetBlockData(TValueString("ABC"));  // a block change updates the summary
    EXPECT_EQ(fixed.u8GetLengthClass(), 2);
    EXPECT_EQ(fixed.u32GetFixedLength(), 3u);
    EXPECT_EQ(fixed.u32GetStaticBlockCount(), 2u);
    EXPECT_EQ(fixed.u32GetMaxLength(), 0u);

    fixed.FindBlock("DATA")->vSetDataKind(bdkDynamic);
    fixed.FindBlock("DATA")->vSetDataLengthType(bltVariable);
    EXPECT_EQ(fixed.u8GetLengthClass(), 0);
    EXPECT_EQ(fixed.u32GetFixedLength(), 0u);
}

TEST(GPDataPacket, CreateBlockAndCopyRefuseATakenName)
{
    TGPDataPacket packet("P", gptSTX_DATA_ETX);
    EXPECT_EQ(packet.CreateBlock("DATA"), nullptr);
    TGPDataBlock other("ETX");
    EXPECT_FALSE(packet.bAddBlockCopy(&other));
    EXPECT_EQ(packet.u32GetBlockCount(), 3u);

    TGPDataBlock* created = packet.CreateBlock("CRC");
    ASSERT_NE(created, nullptr);
    std::vector<std::string> changed;
    packet.OnBlockChanged = [&](TGPDataPacket* p, TGPDataBlock* b) {
        EXPECT_EQ(p, &packet);
        changed.push_back(b->strGetName());
    };
    created->vSetDataFormatType(bdfAsciiHex);
    EXPECT_EQ(changed, std::vector<std::string>{"CRC"});
    EXPECT_EQ(BlockNames(packet), (std::vector<std::string>{"STX", "DATA", "ETX", "CRC"}));
}

// ---------------------------------------------------------------------------
// Cutting a text.

TEST(GPDataPacket, FreshStxDataEtxPacketCutsAFrameThroughItsPacketData)
{
    // STX and ETX hold empty data: each takes one character, and they add
    // nothing to what the Variable DATA block leaves for the blocks after it.
    TGPDataPacket packet("P", gptSTX_DATA_ETX);
    ASSERT_EQ(Data(packet.FindBlock("STX")), "");
    ASSERT_EQ(Data(packet.FindBlock("ETX")), "");
    std::vector<TGPDataPacket*> received;
    packet.OnPacketReceived = [&](TGPDataPacket* p) { received.push_back(p); };
    int blockEvents = 0;
    packet.OnBlockChanged = [&](TGPDataPacket*, TGPDataBlock*) { ++blockEvents; };

    packet.vSetPacketData("\x02HELLO\x03");

    EXPECT_EQ(Data(packet.FindBlock("STX")), "\x02");
    EXPECT_EQ(Data(packet.FindBlock("DATA")), "HELLO\x03");
    EXPECT_EQ(Data(packet.FindBlock("ETX")), "");
    EXPECT_EQ(received, std::vector<TGPDataPacket*>{&packet});
    EXPECT_EQ(blockEvents, 0) << "blocks are silent while the text is cut";
    EXPECT_TRUE(Dialogs().Texts("error").empty());
}

TEST(GPDataPacket, CuttingKeepsZeroBytesAndLeavesStaticBlocksWithoutACount)
{
    TGPDataPacket packet("P", gptUndefined);
    TGPDataBlock* head = packet.CreateBlock("HEAD");
    head->vSetBlockType(bdtData);
    head->vSetDataKind(bdkStatic);
    head->vSetBlockData(TValueString("AB"));
    TGPDataBlock* body = packet.CreateBlock("BODY");
    body->vSetBlockType(bdtData);  // Variable
    TGPDataBlock* tail = packet.CreateBlock("TAIL");
    tail->vSetBlockType(bdtETX);

    packet.vSetPacketData(std::string("XY\x00q\x00", 5));
    EXPECT_EQ(Data(head), "XY") << "a Static Data block takes as many characters as it holds";
    EXPECT_EQ(Data(body), std::string("\x00q\x00", 3));
    EXPECT_EQ(Data(tail), "");
}

TEST(GPDataPacket, VariableBlockLeavesRoomForTheBlocksAfterIt)
{
    TGPDataPacket packet("P", gptUndefined);
    packet.CreateBlock("BODY")->vSetBlockType(bdtData);  // Variable
    TGPDataBlock* crc = packet.CreateBlock("CRC");
    crc->vSetBlockType(bdtData);
    crc->vSetDataKind(bdkStatic);
    crc->vSetBlockData(TValueString("CC"));
    packet.CreateBlock("END")->vSetBlockType(bdtETX);

    packet.vSetPacketData("hello##!");
    EXPECT_EQ(Data(packet.FindBlock("BODY")), "hello#");
    EXPECT_EQ(Data(crc), "#!");
    EXPECT_EQ(Data(packet.FindBlock("END")), "");

    // A count of zero or less takes nothing: the text is shorter than the room.
    packet.vSetPacketData("C");
    EXPECT_EQ(Data(packet.FindBlock("BODY")), "");
    EXPECT_EQ(Data(crc), "C");
}

TEST(GPDataPacket, CuttingIntoAPacketWithoutBlocksIsAnErrorAndFiresNothing)
{
    TGPDataPacket packet("P", gptUndefined);
    packet.OnPacketReceived = [](TGPDataPacket*) { ADD_FAILURE() << "no received event without blocks"; };
    packet.vSetPacketData("abc");
    EXPECT_EQ(Dialogs().Texts("error"),
              std::vector<std::string>{"Exception Error => Cannot set PacketData (DataBlockCount:0) => "
                                       "[__fastcall TGPDataPacket::vSetPacketData]"});
}

TEST(GPDataPacket, LengthBeforeABlockAndItsTwoErrors)
{
    TGPDataPacket packet("P", gptSTX_DATA_ETX);
    packet.FindBlock("ETX")->vSetBlockData(TValueString("e"));
    packet.FindBlock("DATA")->vSetBlockData(TValueString("dd"));
    EXPECT_EQ(packet.u32GetLengthBeforeDataBlock(0), 3u);
    EXPECT_EQ(packet.u32GetLengthBeforeDataBlock(1), 3u);
    EXPECT_TRUE(Dialogs().Texts("error").empty());
    packet.u32GetLengthBeforeDataBlock(2);
    packet.u32GetLengthBeforeDataBlock(4);
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{
                  "Exception Error => There are no DataBlocks after last block => [__fastcall "
                  "TGPDataPacket::u32GetLengthBeforeDataBlock]",
                  "Exception Error => There are no DataBlock[4] (DataBlockCount:+3 ) => [__fastcall "
                  "TGPDataPacket::u32GetLengthBeforeDataBlock]"}));
}

// ---------------------------------------------------------------------------
// Matching.

struct MatchCase {
    const char* name;
    std::string staticData;  // of the one Static Data block
    std::string text;
    bool matches;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class StaticMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(StaticMatching, TextMatchesWhenEveryStaticBlockOccursInIt)
{
    const MatchCase& c = GetParam();
    TGPDataPacket packet("P", gptUndefined);
    TGPDataBlock* mark = packet.CreateBlock("MARK");
    mark->vSetBlockType(bdtData);
    mark->vSetDataKind(bdkStatic);
    mark->vSetBlockData(TValueString(c.staticData));
    int received = 0;
    packet.OnPacketReceived = [&](TGPDataPacket*) { ++received; };

    EXPECT_EQ(packet.bMatchStaticBlocks(c.text), c.matches);
    EXPECT_EQ(packet.bAddData(c.text), c.matches);
    EXPECT_EQ(received, c.matches ? 1 : 0) << "only a match takes the text";
}

INSTANTIATE_TEST_SUITE_P(
    Table, StaticMatching,
    ::testing::Values(MatchCase{"Found", "OK", "xxOKyy", true}, MatchCase{"Missing", "OK", "xxKOyy", false},
                      MatchCase{"EmptyDataNeverMatches", "", "anything", false},
                      MatchCase{"AfterAZeroByteInTheText", "OK", std::string("ab\0OK", 5), true},
                      MatchCase{"ZeroByteInTheData", std::string("A\0B", 3), std::string("xA\0By", 5), true},
                      MatchCase{"ZeroByteDataNotCutShort", std::string("A\0B", 3), "xA", false},
                      MatchCase{"LongerThanTheText", "OKAY", "OK", false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

TEST(GPDataPacket, FreshFormatsWithStxOrEtxNeverMatchAndPacketsWithoutStaticBlocksAlwaysDo)
{
    TGPDataPacket framed("P", gptSTX_DATA_ETX);
    EXPECT_FALSE(framed.bAddData("\x02HELLO\x03")) << "an STX block with empty data never matches";
    TGPDataPacket open("Q", gptUndefined);
    open.CreateBlock("ANY")->vSetBlockType(bdtData);
    EXPECT_TRUE(open.bAddData("whatever"));
    // A Variable last block has no blocks after it to leave room for: the
    // error is shown and the block takes the whole text.
    EXPECT_EQ(Data(open.FindBlock("ANY")), "whatever");
    EXPECT_EQ(Dialogs().Texts("error"),
              std::vector<std::string>{"Exception Error => There are no DataBlocks after last block => "
                                       "[__fastcall TGPDataPacket::u32GetLengthBeforeDataBlock]"});
}

// ---------------------------------------------------------------------------
// References.

TEST(GPDataPacketReferences, DeletingAPacketClearsTheReferencesToIt)
{
    TGPDataPacket holder("H", gptSTX_DATA_ETX);
    auto target = std::make_unique<TGPDataPacket>("T", gptSTX_DATA);
    TGPDataBlock* data = holder.FindBlock("DATA");
    ASSERT_TRUE(data->vSetReferencePacket(target.get()));
    TGPDataBlock copy(data);  // a free copy refers to it too
    EXPECT_EQ(copy.pGetReferencePacket(), target.get());
    target.reset();
    EXPECT_EQ(data->pGetReferencePacket(), nullptr);
    EXPECT_EQ(copy.pGetReferencePacket(), nullptr);
    EXPECT_FALSE(data->bIsReference());
}

TEST(GPDataPacketReferences, ClearingAListOfPacketsLeavesNoReferenceBehind)
{
    TGPDataPacket outside("O", gptSTX_DATA_ETX);
    {
        TDynamicPacketList list;
        auto* a = new TGPDataPacket("A", gptSTX_DATA_ETX);
        auto* b = new TGPDataPacket("B", gptSTX_DATA);
        list.Add(a, "A");
        list.Add(b, "B");
        ASSERT_TRUE(a->FindBlock("DATA")->vSetReferencePacket(b));
        ASSERT_TRUE(outside.FindBlock("DATA")->vSetReferencePacket(a));
        list.Clear();  // a refers to b, and b goes first or last: either way nothing dangles
    }
    EXPECT_EQ(outside.FindBlock("DATA")->pGetReferencePacket(), nullptr);
}

TEST(GPDataPacketReferences, DeletingAReferringBlockBeforeItsTargetIsSafe)
{
    TGPDataPacket target("T", gptSTX_DATA);
    {
        TGPDataPacket holder("H", gptSTX_DATA_ETX);
        ASSERT_TRUE(holder.FindBlock("DATA")->vSetReferencePacket(&target));
        EXPECT_TRUE(holder.bDeleteBlock(std::string("DATA")));
        ASSERT_TRUE(holder.FindBlock("STX")->vSetReferencePacket(&target));
    }
    // The holder and its blocks are gone; destroying the target touches none of them.
}

TEST(GPDataPacketReferences, ReferenceThatWouldCloseACycleIsRefused)
{
    TGPDataPacket p("P", gptSTX_DATA_ETX), q("Q", gptSTX_DATA_ETX), r("R", gptSTX_DATA_ETX);
    TGPDataBlock* pData = p.FindBlock("DATA");
    EXPECT_FALSE(pData->vSetReferencePacket(&p)) << "a block may not refer to its own packet";
    EXPECT_EQ(pData->pGetReferencePacket(), nullptr);

    ASSERT_TRUE(pData->vSetReferencePacket(&q));
    ASSERT_TRUE(q.FindBlock("DATA")->vSetReferencePacket(&r));
    EXPECT_FALSE(r.FindBlock("STX")->vSetReferencePacket(&p)) << "R -> P -> Q -> R";
    EXPECT_EQ(r.FindBlock("STX")->pGetReferencePacket(), nullptr);
    EXPECT_TRUE(r.FindBlock("STX")->vSetReferencePacket(nullptr));

    // A refused reference keeps the one the block had.
    EXPECT_FALSE(pData->vSetReferencePacket(&p));
    EXPECT_EQ(pData->pGetReferencePacket(), &q);
    // Two references to the same packet are no cycle.
    EXPECT_TRUE(p.FindBlock("ETX")->vSetReferencePacket(&r));
}

TEST(GPDataPacketReferences, CopyJoiningThePacketItRefersToLosesTheReference)
{
    TGPDataPacket p("P", gptSTX_DATA_ETX);
    TGPDataBlock free("LINK");
    ASSERT_TRUE(free.vSetReferencePacket(&p));  // a block of no packet closes no cycle
    ASSERT_TRUE(p.bAddBlockCopy(&free));
    EXPECT_EQ(p.FindBlock("LINK")->pGetReferencePacket(), nullptr);
    TGPDataPacket q("Q", gptSTX_DATA);
    EXPECT_TRUE(q.bAddBlockCopy(&free));
    EXPECT_EQ(q.FindBlock("LINK")->pGetReferencePacket(), &p);
}
