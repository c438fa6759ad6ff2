// Seals the station's help texts into its help file.
//
//   helpfilebuilder <help texts XML> <help file>
//
// The source is a help document in the station's XML (the layout with
// SETTINGS, LANGUAGE_ITEM_LIST and HELP_ITEM_LIST). It is checked (every
// help item the windows ask for must have a text in the default language),
// sealed with the help file key, compressed, and then opened again the way
// the station opens it, to prove the file reads back. The scrambling bytes
// come from a fixed seed, so the same source always gives the same file.
#include <cstdio>
#include <exception>
#include <string>

#include "components/Protector.h"
#include "components/Thelpfilehandler.h"
#include "components/Xmlfile.h"
#include "core/Definitions.h"
#include "core/DovraBase.h"
#include "platform/Files.h"
#include "platform/Random.h"

namespace {

int Fail(const std::string& text)
{
    std::fprintf(stderr, "helpfilebuilder: %s\n", text.c_str());
    return 1;
}

// The text of an item of the source in the given language, or "" when none.
std::string SourceText(TXMLFile& source, const std::string& item, const std::string& language)
{
    TXMLNode* list = source.GetNode("HELP_ITEM_LIST", false);
    for (std::uint32_t i = 0; list && i < list->u32GetNodeCount(); ++i) {
        TXMLNode* node = list->GetNodeAt(i);
        if (node->strGetAttributeValue("ITEM_NAME", "") != item) continue;
        TXMLNode* texts = node->GetNode("TEXT_ITEM_LIST", false);
        for (std::uint32_t j = 0; texts && j < texts->u32GetNodeCount(); ++j) {
            TXMLNode* text = texts->GetNodeAt(j);
            if (text->strGetAttributeValue("ITEM_LANG", "") == language)
                return text->strGetAttributeValue("ITEM_TEXT", "");
        }
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) return Fail("usage: helpfilebuilder <help texts XML> <help file>");
    const std::string sourceName = argv[1];
    const std::string targetName = argv[2];
    try {
        TXMLFile source;
        source.LoadFromString(platform::ReadWholeFile(sourceName, "helpfilebuilder", platform::FileBound::HelpFile));
        TXMLNode* settings = source.GetNode("SETTINGS", false);
        if (!settings) return Fail(sourceName + ": no SETTINGS element");
        const std::string language = settings->strGetAttributeValue("DEFAULT_LANGUAGE", "");
        if (language.empty()) return Fail(sourceName + ": no DEFAULT_LANGUAGE");
        for (const char* item : HelpItems::All)
            if (SourceText(source, item, language).empty())
                return Fail(sourceName + ": no " + language + " text for the help item " + item);

        platform::SeedRandom(0x48454C50u);
        TProtector protector;
        protector.Key = HelpFileKey;
        protector.FileID = HelpFileID;
        protector.CompressData = true;
        protector.UseFileID = false;
        protector.SaveToFile(targetName, source.strGetAsText());

        // Read the file back as the station does and compare every text.
        THelpFileHandler handler;
        handler.LoadFromFile(targetName);
        for (const char* item : HelpItems::All) {
            if (handler.strGetHelpText(item) != DovraBase::UnescapeString(SourceText(source, item, language)))
                return Fail(targetName + ": the help item " + item + " does not read back");
        }
        std::printf("helpfilebuilder: %s written with %u help items\n", targetName.c_str(),
                    static_cast<unsigned>(handler.HelpItems().GetCount()));
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
