#include <gtest/gtest.h>

#include "core/Definitions.h"

namespace {

const std::string SixtyFourFillers(64, '#');

TEST(DefinitionsTest, FrameCharactersAreSingleBytes)
{
    EXPECT_EQ(STX, std::string("\x02"));
    EXPECT_EQ(ETX, std::string("\x03"));
    EXPECT_EQ(CR, std::string("\x0D"));
    EXPECT_EQ(LF, std::string("\x0A"));
}

// The help file is sealed with the Latin-1 bytes of its key; a UTF-8 literal
// would give 38 other bytes and no help file would open.
TEST(DefinitionsTest, HelpFileKeyHoldsItsLatin1Bytes)
{
    ASSERT_EQ(HelpFileKey.size(), 35u);
    EXPECT_EQ(static_cast<unsigned char>(HelpFileKey[18]), 0xF6);
    EXPECT_EQ(static_cast<unsigned char>(HelpFileKey[33]), 0xE5);
    EXPECT_EQ(static_cast<unsigned char>(HelpFileKey[34]), 0xE4);
    EXPECT_EQ(HelpFileKey.substr(0, 18), "tirv3k8m52wuhel6+d");
    EXPECT_EQ(HelpFileKey.substr(19, 14), "saprknux+f47hy");
    EXPECT_EQ(HelpFileID, "Help File Editor File");
}

TEST(DefinitionsTest, ProgramConstantsOfEditionZero)
{
    EXPECT_EQ(EditionNumber, 0);
    EXPECT_EQ(ApplicationTitle, "KESTROVIA PC Pro");
    EXPECT_EQ(VersionText, "v1.20.7");
    EXPECT_EQ(VersionNumberText, "120070");
    EXPECT_EQ(HelpFileName, "Kestrovia_PC_Pro.help");
    EXPECT_EQ(SettingsFileID, "Kestrvia PC Pro Settings File");
    EXPECT_EQ(WorkspaceFileID, "Kestrovia PC Pro Workspace File");
    EXPECT_EQ(SlaveFileID, "Fbztj_Rpgrr_MZ_Abnma_Bunz");
    EXPECT_EQ(MaxSlaveCount, 126);
}

TEST(DefinitionsTest, TitleOfEachEdition)
{
    EXPECT_STREQ(ApplicationTitleOfEdition(0), "KESTROVIA PC Pro");
    EXPECT_STREQ(ApplicationTitleOfEdition(1), "DOVRA NUBRA PC");
    EXPECT_STREQ(ApplicationTitleOfEdition(2), "DOVRA VARIX PC");
    EXPECT_STREQ(ApplicationTitleOfEdition(3), "DOVRA OMBRA PC");
    EXPECT_STREQ(ApplicationTitleOfEdition(255), "DOVRA OMBRA PC");
}

// The key pieces and the filler are file-format data: every workspace,
// settings and slave file written so far was sealed with them.
TEST(DefinitionsTest, KeyPiecesAreFixedFileFormatData)
{
    EXPECT_EQ(WorkspaceKeyPiece, "fkjkan4tj1kc2nmtg8tex70");
    EXPECT_EQ(SettingsKeyPiece, "cm72qwj7tpkal25zn7x9ogsgdo4");
    EXPECT_EQ(SlaveFileKeyPiece, "9pm5e3gcx4wit0tmfiwxi5er9yjlimi65");
    EXPECT_EQ(BufferFillCharacter, '#');
    for (const std::string* piece : {&WorkspaceKeyPiece, &SettingsKeyPiece, &SlaveFileKeyPiece}) {
        for (const char c : *piece)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << *piece;
    }
}

TEST(DefinitionsTest, FreshBuffersHoldSixtyFourFillersAndFlagDefaults)
{
    const TDefinitionBuffers buffers;
    EXPECT_EQ(buffers.CaptionText, SixtyFourFillers);
    EXPECT_EQ(buffers.WorkspaceKey, SixtyFourFillers);
    EXPECT_EQ(buffers.SettingsKey, SixtyFourFillers);
    EXPECT_EQ(buffers.SlaveFileKey, SixtyFourFillers);
    EXPECT_EQ(buffers.FactorySettingsMode, 1);
    EXPECT_EQ(buffers.ApplicationClosing, 0);
}

TEST(DefinitionsTest, MainWindowFillsOnlyItsOwnBuffers)
{
    TDefinitionBuffers mainWindow;
    const TDefinitionBuffers slaveWindow;
    mainWindow.FillMainWindowBuffers();
    mainWindow.FactorySettingsMode = 0;
    mainWindow.ApplicationClosing = 1;

    EXPECT_EQ(mainWindow.CaptionText, "KESTROVIA PC Pro v1.20.7");
    EXPECT_EQ(mainWindow.WorkspaceKey, "fkjkan4tj1kc2nmtg8tex700");
    EXPECT_EQ(mainWindow.SettingsKey, "cm72qwj7tpkal25zn7x9ogsgdo40");
    EXPECT_EQ(mainWindow.SlaveFileKey, "9pm5e3gcx4wit0tmfiwxi5er9yjlimi650");
    EXPECT_EQ(mainWindow.WorkspaceKey.size(), 24u);
    EXPECT_EQ(mainWindow.SettingsKey.size(), 28u);
    EXPECT_EQ(mainWindow.SlaveFileKey.size(), 34u);

    // A slave window keys its slave files with the never-filled text.
    EXPECT_EQ(slaveWindow.SlaveFileKey, SixtyFourFillers);
    EXPECT_EQ(slaveWindow.FactorySettingsMode, 1);
    EXPECT_EQ(slaveWindow.ApplicationClosing, 0);
}

}  // namespace
