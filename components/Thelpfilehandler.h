#pragma once
// The help file model and handler: help items, each with one text per
// language, loaded from the sealed help file, and the lookup that answers
// the text of a named item in the current language.
//
// Help document (payload of the help file), newer layout:
//   SETTINGS            attribute DEFAULT_LANGUAGE
//   LANGUAGE_ITEM_LIST  children with LANG_NAME, LANG_DESCRIPTION
//   HELP_ITEM_LIST      children with ITEM_NAME and a child TEXT_ITEM_LIST,
//                       whose children carry ITEM_LANG and ITEM_TEXT
// Older layout (no SETTINGS): the attributes of HELP_ITEM_LIST are the items
// (name = item name, value = text), all in the language "ENG".
// Texts carry backslash-hex escapes. A missing list counts as empty.
#include <functional>
#include <memory>
#include <string>

#include "components/Protector.h"
#include "components/Xmlfile.h"
#include "core/DynamicList.h"

// The help items that the station's windows ask for.
namespace HelpItems {
inline constexpr const char* UnitConversion = "UnitConversion";
inline constexpr const char* SafeModeSettings = "SafeModeSettings";
inline constexpr const char* ProNetworkView = "ProNetworkView";
inline constexpr const char* All[] = {UnitConversion, SafeModeSettings, ProNetworkView};
}  // namespace HelpItems

class THelpFileLanguageItem {
public:
    THelpFileLanguageItem() = default;
    THelpFileLanguageItem(std::string name, std::string description);
    // Name := LANG_NAME, description := LANG_DESCRIPTION (empty when missing).
    void ReadXML(TXMLNode& node);

    std::string Name;
    std::string Description;
};

class THelpFileHelpTextItem {
public:
    THelpFileHelpTextItem() = default;
    THelpFileHelpTextItem(std::string language, std::string text);
    // Language := ITEM_LANG, text := ITEM_TEXT unescaped (empty when missing).
    void ReadXML(TXMLNode& node);
    void SetText(const std::string& text) { Text = text; }

    std::string Text;
    std::string Language;
};

using THelpFileHelpTextItemList = TDynamicList<THelpFileHelpTextItem>;

class THelpFileHelpItem {
public:
    THelpFileHelpItem();
    explicit THelpFileHelpItem(std::string name);
    ~THelpFileHelpItem();
    THelpFileHelpItem(const THelpFileHelpItem&) = delete;
    THelpFileHelpItem& operator=(const THelpFileHelpItem&) = delete;

    // Name := ITEM_NAME; one text entry per child of TEXT_ITEM_LIST.
    void ReadXML(TXMLNode& node);
    bool bHasLanguage(const std::string& language) const;
    // Sets the text of that language (adding an entry when there is none).
    void SetText(const std::string& language, const std::string& text);
    // The text of the first entry of that language; when there is none, an
    // empty entry of that language is added and the empty text returned.
    std::string strGetText(const std::string& language);

    THelpFileHelpTextItemList* const Texts;
    std::string Name;
};

using THelpFileHelpItemList = TDynamicList<THelpFileHelpItem>;
using THelpFileLanguageItemList = TDynamicList<THelpFileLanguageItem>;

class THelpFileHandler {
public:
    THelpFileHandler();
    ~THelpFileHandler();
    THelpFileHandler(const THelpFileHandler&) = delete;
    THelpFileHandler& operator=(const THelpFileHandler&) = delete;

    // Loads a help file. A missing file (or one that is not a regular file)
    // shows "File '<name>' cannot be loaded!"; a file that fails the
    // container's checks is ignored. Either way the previous texts stay.
    // With OnLoadError set, both failures go to it instead, the second with
    // the reason: a start that must not wait for a person notes them.
    void LoadFromFile(const std::string& fileName);
    std::function<void(const std::string&)> OnLoadError;
    // The text to show for an item: the current language's text, else the
    // item's first text, else "No Help Available...".
    std::string strGetHelpText(const std::string& name);
    // Shows strGetHelpText(name) in an information message.
    void ShowHelp(const std::string& name);

    THelpFileLanguageItem* FindLanguage(const std::string& name) const;
    THelpFileHelpItem* FindHelpItem(const std::string& name) const;
    bool bHelpItemExists(const std::string& name) const { return FindHelpItem(name) != nullptr; }
    THelpFileHelpItem* GetOrAddHelpItem(const std::string& name);
    // Empties both lists and forgets the default and current language.
    void ClearLists();

    const THelpFileHelpItemList& HelpItems() const { return *helpItems_; }
    const THelpFileLanguageItemList& Languages() const { return *languages_; }
    THelpFileLanguageItem* DefaultLanguage() const { return defaultLanguage_; }
    THelpFileLanguageItem* CurrentLanguage() const { return currentLanguage_; }

    std::function<void()> OnLanguageListChange;
    std::function<void()> OnHelpItemListChange;

    static constexpr const char* DefaultText = "No Help Available...";

private:
    void vHelpItemListChanged();
    void vLanguageListChanged();
    void ReadHelpFileXML();
    void ReadOldHelpFileXML();

    std::unique_ptr<TProtector> protector_;
    std::unique_ptr<TXMLFile> document_;
    std::unique_ptr<THelpFileHelpItemList> helpItems_;
    std::unique_ptr<THelpFileLanguageItemList> languages_;
    THelpFileLanguageItem* defaultLanguage_ = nullptr;
    THelpFileLanguageItem* currentLanguage_ = nullptr;
    std::string defaultText_ = DefaultText;
};
