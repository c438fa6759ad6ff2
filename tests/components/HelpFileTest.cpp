#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "components/Protector.h"
#include "components/Thelpfilehandler.h"
#include "core/Definitions.h"
#include "platform/Application.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"

namespace {

class HelpFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        handler_.OnLanguageListChange = [this] { ++languageEvents_; };
        handler_.OnHelpItemListChange = [this] { ++itemEvents_; };
    }

    // Seals an XML text as a help file (compressed, with the help key).
    std::string Seal(const std::string& name, const std::string& xml, const std::string& key = HelpFileKey,
                     bool useFileId = false)
    {
        TProtector p;
        p.Key = key;
        p.FileID = HelpFileID;
        p.UseFileID = useFileId;
        p.CompressData = true;
        const std::string path = (dir_ / name).string();
        p.SaveToFile(path, xml);
        return path;
    }

    std::string Shown(const std::string& item)
    {
        testsupport::Dialogs().Clear();
        handler_.ShowHelp(item);
        const auto texts = testsupport::Dialogs().Texts("information");
        EXPECT_EQ(texts.size(), 1u);
        return texts.empty() ? std::string() : texts.front();
    }

    testsupport::TestDirectory tmp_{"helpfile"};
    const std::filesystem::path& dir_ = tmp_.Path();
    THelpFileHandler handler_;
    int languageEvents_ = 0;
    int itemEvents_ = 0;
};

const char* const NewLayout =
    "<FILE_INFO>\n<FILE_VERSION>v1.00</FILE_VERSION>\n</FILE_INFO>\n"
    "<SETTINGS>\n<DEFAULT_LANGUAGE>DEU</DEFAULT_LANGUAGE>\n</SETTINGS>\n"
    "<LANGUAGE_ITEM_LIST>\n"
    "<LANGUAGE_ITEM>\n<LANG_NAME>ENG</LANG_NAME>\n<LANG_DESCRIPTION>English</LANG_DESCRIPTION>\n</LANGUAGE_ITEM>\n"
    "<LANGUAGE_ITEM>\n<LANG_NAME>DEU</LANG_NAME>\n<LANG_DESCRIPTION>Deutsch</LANG_DESCRIPTION>\n</LANGUAGE_ITEM>\n"
    "</LANGUAGE_ITEM_LIST>\n"
    "<HELP_ITEM_LIST>\n"
    "<HELP_ITEM>\n<ITEM_NAME>T1</ITEM_NAME>\n<TEXT_ITEM_LIST>\n"
    "<TEXT_ITEM>\n<ITEM_LANG>ENG</ITEM_LANG>\n<ITEM_TEXT>A</ITEM_TEXT>\n</TEXT_ITEM>\n"
    "<TEXT_ITEM>\n<ITEM_LANG>DEU</ITEM_LANG>\n<ITEM_TEXT>B</ITEM_TEXT>\n</TEXT_ITEM>\n"
    "</TEXT_ITEM_LIST>\n</HELP_ITEM>\n"
    "<HELP_ITEM>\n<ITEM_NAME>T2</ITEM_NAME>\n<TEXT_ITEM_LIST>\n"
    "<TEXT_ITEM>\n<ITEM_LANG>ENG</ITEM_LANG>\n<ITEM_TEXT>A</ITEM_TEXT>\n</TEXT_ITEM>\n"
    "</TEXT_ITEM_LIST>\n</HELP_ITEM>\n"
    "<HELP_ITEM>\n<ITEM_NAME>T3</ITEM_NAME>\n<TEXT_ITEM_LIST>\n"
    "<TEXT_ITEM>\n<ITEM_LANG>ENG</ITEM_LANG>\n<ITEM_TEXT></ITEM_TEXT>\n</TEXT_ITEM>\n"
    "</TEXT_ITEM_LIST>\n</HELP_ITEM>\n"
    "<HELP_ITEM>\n<ITEM_NAME>T4</ITEM_NAME>\n<TEXT_ITEM_LIST>\n"
    "<TEXT_ITEM>\n<ITEM_LANG>DEU</ITEM_LANG>\n<ITEM_TEXT>zwei\\0D\\0AZeilen \\3Cok\\3E</ITEM_TEXT>\n</TEXT_ITEM>\n"
    "</TEXT_ITEM_LIST>\n</HELP_ITEM>\n"
    "<HELP_ITEM>\n<ITEM_NAME>T5</ITEM_NAME>\n</HELP_ITEM>\n"
    "</HELP_ITEM_LIST>\n";

}  // namespace

TEST_F(HelpFiles, BeforeAnyLoadEveryItemHasTheDefaultText)
{
    EXPECT_EQ(Shown("UnitConversion"), "No Help Available...");
    ASSERT_NE(handler_.CurrentLanguage(), nullptr);
    EXPECT_EQ(handler_.CurrentLanguage()->Name, "ENG");
    EXPECT_EQ(handler_.DefaultLanguage(), handler_.CurrentLanguage());
    EXPECT_EQ(handler_.HelpItems().GetCount(), 0u);
}

TEST_F(HelpFiles, LooksUpTheCurrentLanguageWithFallbacks)
{
    handler_.LoadFromFile(Seal("new.help", NewLayout));
    EXPECT_EQ(languageEvents_, 1);
    EXPECT_EQ(itemEvents_, 1);
    EXPECT_EQ(handler_.Languages().GetCount(), 2u);
    EXPECT_EQ(handler_.CurrentLanguage()->Description, "Deutsch");
    EXPECT_EQ(Shown("T1"), "B");
    EXPECT_EQ(Shown("T2"), "A") << "no text in the current language: the first text";
    EXPECT_EQ(Shown("T3"), "No Help Available...");
    EXPECT_EQ(Shown("T4"), "zwei\r\nZeilen <ok>");
    EXPECT_EQ(Shown("T5"), "No Help Available...") << "an item without a text list";
    EXPECT_EQ(Shown("unknown"), "No Help Available...");
    EXPECT_EQ(Shown("T2"), "A") << "the empty entry added by a lookup changes no later answer";
}

TEST_F(HelpFiles, OlderLayoutAndMissingLists)
{
    handler_.LoadFromFile(
        Seal("old.help", "<HELP_ITEM_LIST>\n<T1>X</T1>\n<T2>Y\\0D\\0Az</T2>\n<T1>Z</T1>\n</HELP_ITEM_LIST>\n"));
    EXPECT_EQ(handler_.HelpItems().GetCount(), 2u);
    EXPECT_EQ(handler_.CurrentLanguage()->Name, "ENG");
    EXPECT_EQ(Shown("T1"), "Z");
    EXPECT_EQ(Shown("T2"), "Y\r\nz");

    // Missing lists count as empty; a default language that no language has
    // leaves the lookup with the first text or the default text.
    handler_.LoadFromFile(Seal("bare.help", "<SETTINGS>\n</SETTINGS>\n"));
    EXPECT_EQ(handler_.HelpItems().GetCount(), 0u);
    EXPECT_EQ(handler_.Languages().GetCount(), 0u);
    EXPECT_EQ(handler_.CurrentLanguage(), nullptr);
    EXPECT_EQ(Shown("T1"), "No Help Available...");

    handler_.LoadFromFile(Seal("nolang.help",
                               "<SETTINGS>\n<DEFAULT_LANGUAGE>FRA</DEFAULT_LANGUAGE>\n</SETTINGS>\n"
                               "<HELP_ITEM_LIST>\n<HELP_ITEM>\n<ITEM_NAME>T1</ITEM_NAME>\n<TEXT_ITEM_LIST>\n"
                               "<TEXT_ITEM>\n<ITEM_LANG>ENG</ITEM_LANG>\n<ITEM_TEXT>first</ITEM_TEXT>\n</TEXT_ITEM>\n"
                               "</TEXT_ITEM_LIST>\n</HELP_ITEM>\n</HELP_ITEM_LIST>\n"));
    EXPECT_EQ(handler_.CurrentLanguage(), nullptr);
    EXPECT_EQ(Shown("T1"), "first");

    handler_.LoadFromFile(Seal("empty.help", "<OTHER>\n</OTHER>\n"));
    EXPECT_EQ(handler_.HelpItems().GetCount(), 0u);
    EXPECT_EQ(handler_.CurrentLanguage()->Name, "ENG");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(HelpFiles, FailedLoadsKeepTheEarlierTexts)
{
    handler_.LoadFromFile(Seal("new.help", NewLayout));
    testsupport::Dialogs().Clear();

    const std::string missing = (dir_ / "missing.help").string();
    handler_.LoadFromFile(missing);
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"File '" + missing + "' cannot be loaded!"});
    EXPECT_EQ(Shown("T1"), "B");

    testsupport::Dialogs().Clear();
    handler_.LoadFromFile(Seal("other.help", "<HELP_ITEM_LIST>\n<T1>X</T1>\n</HELP_ITEM_LIST>\n", "another key"));
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_EQ(Shown("T1"), "B");
    EXPECT_EQ(languageEvents_, 3) << "one event per list and load, failed loads included";
    EXPECT_EQ(itemEvents_, 3);

    // A file with the identifier line in front still loads: the XML reader skips it.
    handler_.LoadFromFile(Seal("id.help", "<HELP_ITEM_LIST>\n<T1>X</T1>\n</HELP_ITEM_LIST>\n", HelpFileKey, true));
    EXPECT_EQ(Shown("T1"), "X");
}

TEST(ShippedHelpFile, HasATextForEveryHelpItemTheWindowsUse)
{
    const std::string path = platform::ProgramDirectory() + "/" + HelpFileName;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: build the helpfile target";
    THelpFileHandler handler;
    testsupport::Dialogs().Clear();
    handler.LoadFromFile(path);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    for (const char* item : HelpItems::All) {
        EXPECT_TRUE(handler.bHelpItemExists(item)) << item;
        testsupport::Dialogs().Clear();
        handler.ShowHelp(item);
        const auto shown = testsupport::Dialogs().Texts("information");
        ASSERT_EQ(shown.size(), 1u) << item;
        EXPECT_NE(shown.front(), "No Help Available...") << item;
        EXPECT_GT(shown.front().size(), 100u) << item;
        EXPECT_NE(shown.front().find("\r\n"), std::string::npos) << item;
        EXPECT_EQ(shown.front().find('\\'), std::string::npos) << item << ": escapes left in the text";
    }
}
