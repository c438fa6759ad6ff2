#include "components/Thelpfilehandler.h"

#include <filesystem>
#include <utility>

#include "core/Definitions.h"
#include "core/DovraBase.h"

// ---- items ------------------------------------------------------------------

THelpFileLanguageItem::THelpFileLanguageItem(std::string name, std::string description)
    : Name(std::move(name)), Description(std::move(description))
{
}

void THelpFileLanguageItem::ReadXML(TXMLNode& node)
{
    Name = node.strGetAttributeValue("LANG_NAME", "");
    Description = node.strGetAttributeValue("LANG_DESCRIPTION", "");
}

THelpFileHelpTextItem::THelpFileHelpTextItem(std::string language, std::string text)
    : Text(std::move(text)), Language(std::move(language))
{
}

void THelpFileHelpTextItem::ReadXML(TXMLNode& node)
{
    Language = node.strGetAttributeValue("ITEM_LANG", "");
    Text = DovraBase::UnescapeString(node.strGetAttributeValue("ITEM_TEXT", ""));
}

namespace {

// The handler's lists find their entries by the entries' own names, never
// by item name; unnamed items then need no unique random name, so a help
// file with very many items or texts loads in linear time and is not
// limited to 65,536 entries per list.
template <typename List>
List* NewList()
{
    auto* list = new List();
    list->UniqueNames = false;
    return list;
}

// The first entry of the list that matches, or nullptr.
template <typename T, typename Match>
T* FindEntry(const TDynamicList<T>& list, Match match)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        T* entry = list.GetData(i);
        if (match(*entry)) return entry;
    }
    return nullptr;
}

THelpFileHelpTextItem* FindText(const THelpFileHelpTextItemList& texts, const std::string& language)
{
    return FindEntry(texts, [&](const THelpFileHelpTextItem& t) { return t.Language == language; });
}

}  // namespace

THelpFileHelpItem::THelpFileHelpItem() : Texts(NewList<THelpFileHelpTextItemList>()) {}

THelpFileHelpItem::THelpFileHelpItem(std::string name)
    : Texts(NewList<THelpFileHelpTextItemList>()), Name(std::move(name))
{
}

THelpFileHelpItem::~THelpFileHelpItem()
{
    delete Texts;
}

void THelpFileHelpItem::ReadXML(TXMLNode& node)
{
    Name = node.strGetAttributeValue("ITEM_NAME", "");
    const TXMLNode* list = node.GetNode("TEXT_ITEM_LIST", false);
    if (!list) return;
    for (std::uint32_t i = 0; i < list->u32GetNodeCount(); ++i) {
        auto* text = new THelpFileHelpTextItem();
        text->ReadXML(*list->GetNodeAt(i));
        Texts->Add(text);
    }
}

bool THelpFileHelpItem::bHasLanguage(const std::string& language) const
{
    return FindText(*Texts, language) != nullptr;
}

void THelpFileHelpItem::SetText(const std::string& language, const std::string& text)
{
    if (THelpFileHelpTextItem* entry = FindText(*Texts, language))
        entry->SetText(text);
    else
        Texts->Add(new THelpFileHelpTextItem(language, text));
}

std::string THelpFileHelpItem::strGetText(const std::string& language)
{
    if (const THelpFileHelpTextItem* entry = FindText(*Texts, language)) return entry->Text;
    Texts->Add(new THelpFileHelpTextItem(language, std::string()));
    return std::string();
}

// ---- handler ----------------------------------------------------------------

THelpFileHandler::THelpFileHandler()
    : protector_(std::make_unique<TProtector>()),
      document_(std::make_unique<TXMLFile>()),
      helpItems_(NewList<THelpFileHelpItemList>()),
      languages_(NewList<THelpFileLanguageItemList>())
{
    protector_->Key = HelpFileKey;
    protector_->FileID = HelpFileID;
    protector_->CompressData = true;
    protector_->MaxFileSize = platform::FileBound::HelpFile;
    protector_->UseFileID = false;
    helpItems_->OnChange = [this] { vHelpItemListChanged(); };
    languages_->OnChange = [this] { vLanguageListChanged(); };

    auto* english = new THelpFileLanguageItem("ENG", "English");
    languages_->Add(english);
    defaultLanguage_ = english;
    currentLanguage_ = english;
}

THelpFileHandler::~THelpFileHandler() = default;

void THelpFileHandler::vHelpItemListChanged()
{
    if (OnHelpItemListChange) OnHelpItemListChange();
}

void THelpFileHandler::vLanguageListChanged()
{
    if (OnLanguageListChange) OnLanguageListChange();
}

void THelpFileHandler::LoadFromFile(const std::string& fileName)
{
    helpItems_->Notify = false;
    languages_->Notify = false;

    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) {
        const std::string text = "File '" + fileName + "' cannot be loaded!";
        if (OnLoadError)
            OnLoadError(text);
        else
            DovraBase::ShowErrorMessage(text);
    } else {
        protector_->LoadFromFile(fileName);
        if (!protector_->ValidKeyFile() && OnLoadError)
            OnLoadError("File '" + fileName + "' cannot be loaded (" + protector_->LastError() + ")!");
        if (protector_->ValidKeyFile()) {
            document_->Clear();
            document_->LoadFromString(protector_->Data());
            ClearLists();
            if (document_->GetNode("SETTINGS", false))
                ReadHelpFileXML();
            else
                ReadOldHelpFileXML();
        }
    }
    // One change event per list and load, whatever happened.
    vLanguageListChanged();
    vHelpItemListChanged();
}

void THelpFileHandler::ReadHelpFileXML()
{
    if (const TXMLNode* list = document_->GetNode("LANGUAGE_ITEM_LIST", false)) {
        for (std::uint32_t i = 0; i < list->u32GetNodeCount(); ++i) {
            auto* language = new THelpFileLanguageItem();
            language->ReadXML(*list->GetNodeAt(i));
            languages_->Add(language);
        }
    }
    const TXMLNode* settings = document_->GetNode("SETTINGS", false);
    const std::string defaultName = settings ? settings->strGetAttributeValue("DEFAULT_LANGUAGE", "") : "";
    defaultLanguage_ = FindLanguage(defaultName);
    currentLanguage_ = defaultLanguage_;

    if (const TXMLNode* list = document_->GetNode("HELP_ITEM_LIST", false)) {
        for (std::uint32_t i = 0; i < list->u32GetNodeCount(); ++i) {
            auto* item = new THelpFileHelpItem();
            item->ReadXML(*list->GetNodeAt(i));
            helpItems_->Add(item);
        }
    }
}

void THelpFileHandler::ReadOldHelpFileXML()
{
    auto* english = new THelpFileLanguageItem("ENG", "English");
    languages_->Add(english);
    defaultLanguage_ = english;
    currentLanguage_ = english;

    const TXMLNode* list = document_->GetNode("HELP_ITEM_LIST", false);
    if (!list) return;
    for (std::uint32_t i = 0; i < list->u32GetAttributeCount(); ++i) {
        const TXMLAttribute* attribute = list->GetAttributeAt(i);
        GetOrAddHelpItem(attribute->Name)
            ->SetText(currentLanguage_->Name, DovraBase::UnescapeString(attribute->Value));
    }
}

std::string THelpFileHandler::strGetHelpText(const std::string& name)
{
    THelpFileHelpItem* item = FindHelpItem(name);
    if (!item) return defaultText_;
    std::string text;
    if (currentLanguage_) text = item->strGetText(currentLanguage_->Name);
    if (text.empty()) {
        if (const THelpFileHelpTextItem* first = item->Texts->GetFirst()) text = first->Text;
    }
    if (text.empty()) text = defaultText_;
    return text;
}

void THelpFileHandler::ShowHelp(const std::string& name)
{
    DovraBase::ShowInformationMessage(strGetHelpText(name));
}

THelpFileLanguageItem* THelpFileHandler::FindLanguage(const std::string& name) const
{
    return FindEntry(*languages_, [&](const THelpFileLanguageItem& l) { return l.Name == name; });
}

THelpFileHelpItem* THelpFileHandler::FindHelpItem(const std::string& name) const
{
    return FindEntry(*helpItems_, [&](const THelpFileHelpItem& item) { return item.Name == name; });
}

THelpFileHelpItem* THelpFileHandler::GetOrAddHelpItem(const std::string& name)
{
    if (THelpFileHelpItem* item = FindHelpItem(name)) return item;
    auto* item = new THelpFileHelpItem(name);
    helpItems_->Add(item);
    return item;
}

void THelpFileHandler::ClearLists()
{
    helpItems_->Clear();
    languages_->Clear();
    defaultLanguage_ = nullptr;
    currentLanguage_ = nullptr;
}
