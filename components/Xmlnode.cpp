#include "components/Xmlnode.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <utility>

#include "core/DovraBase.h"
#include "core/XMLText.h"
#include "platform/Errors.h"

namespace {

// Element and attribute lists: item names are never looked up, so they are
// left empty instead of drawing a unique random name per entry. That keeps
// appending constant-time and lifts the 65,536-entry limit of unique names,
// so a crafted body with a huge list of siblings reads in linear time.
template <typename T>
TDynamicList<T>* NewMemberList(const char* listName)
{
    auto* list = listName ? new TDynamicList<T>(listName) : new TDynamicList<T>();
    list->UniqueNames = false;
    return list;
}

// The first member of a node's list with that name; null when none.
template <typename T>
T* FindNamed(const TDynamicList<T>& list, const std::string& name)
{
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        T* member = list.GetData(i);
        if (member && member->Name == name) return member;
    }
    return nullptr;
}

}  // namespace

bool TryXmlTextToInt32(const std::string& text, std::int32_t& result)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const std::string_view number = std::string_view(text).substr(first);
    std::size_t i = 0;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') {
        negative = number[i] == '-';
        ++i;
    }
    if (i < number.size() && (number[i] == '$' || number[i] == 'x' || number[i] == 'X'))
        ++i;
    else if (i + 1 < number.size() && number[i] == '0' && (number[i + 1] == 'x' || number[i + 1] == 'X'))
        i += 2;
    else
        return DovraBase::TryStringToInt(number, result);

    if (i >= number.size()) return false;
    std::uint64_t value = 0;
    for (; i < number.size(); ++i) {
        const auto c = static_cast<unsigned char>(number[i]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) return false;
    }
    const auto bits = static_cast<std::uint32_t>(negative ? (0x100000000ull - value) : value);
    result = static_cast<std::int32_t>(bits);
    return true;
}

namespace {

// True when the attribute line carries a value part: a "<" after its first ">".
// An opening line with more than its own pair of brackets.
bool HasFurtherBracket(std::string_view line)
{
    return line.find('<', 1) != std::string_view::npos || line.find('>') + 1 != line.size();
}

bool HasValuePart(std::string_view line)
{
    const std::size_t close = line.find('>');
    return close != std::string_view::npos && line.find('<', close + 1) != std::string_view::npos;
}

// The name of an element line into name, and whether the line opens an
// element whose name can be written back (see IsReadableElementLine).
bool ReadableElementName(std::string_view line, std::string& name)
{
    if (DovraBase::GetXMLLineType(line) != DovraBase::XML_NODE_OPEN) return false;
    DovraBase::AssignUnescapedXMLField(name, DovraBase::StripXMLTagView(line));
    return !name.empty() && DovraBase::IsWritableXMLName(name);
}

}  // namespace

TXMLNode::TXMLNode()
    : Nodes(NewMemberList<TXMLNode>("TXMLNode::NodeList")),
      Attributes(NewMemberList<TXMLAttribute>(nullptr))
{
    // The attributes belong to attributeBlocks_.
    Attributes->DeleteData = false;
}

TXMLNode::~TXMLNode()
{
    // Tear the subtree down level by level: each element's children are
    // detached before it is deleted, so no destructor recurses.
    std::vector<TXMLNode*> pending;
    auto detachChildren = [&pending](TXMLNode* node) {
        for (std::uint32_t i = 0; i < node->Nodes->GetCount(); ++i)
            if (TXMLNode* child = node->Nodes->GetData(i)) pending.push_back(child);
        const bool deleteData = node->Nodes->DeleteData;
        node->Nodes->Notify = false;
        node->Nodes->DeleteData = false;
        node->Nodes->Clear();
        node->Nodes->DeleteData = deleteData;
    };
    if (Nodes->DeleteData) detachChildren(this);
    while (!pending.empty()) {
        TXMLNode* node = pending.back();
        pending.pop_back();
        if (node->Nodes->DeleteData) detachChildren(node);
        delete node;
    }
    delete Attributes;
    delete Nodes;
}

void CheckWritableXMLName(const std::string& name, const char* where)
{
    if (!DovraBase::IsWritableXMLName(name))
        throw platform::LibraryError("Invalid element name '" + name + "'!", where);
}

bool IsBrokenValueLine(std::string_view line)
{
    std::string name;
    return HasFurtherBracket(line) && ReadableElementName(line, name);
}

bool IsReadableElementLine(std::string_view line)
{
    std::string name;
    return ReadableElementName(line, name);
}

bool ReadElementLineName(std::string_view line, std::string& name) { return ReadableElementName(line, name); }

bool IsValuedAttributeLine(std::string_view line)
{
    return DovraBase::GetXMLLineType(line) == DovraBase::XML_ATTRIBUTE && HasValuePart(line);
}

TXMLNode* TXMLNode::AddNode(const std::string& name)
{
    CheckWritableXMLName(name, "TXMLNode::AddNode");
    auto* node = new TXMLNode();
    node->Name = name;
    Nodes->Add(node);
    return node;
}

TXMLNode* TXMLNode::GetNode(const std::string& name, bool create)
{
    if (TXMLNode* child = FindNamed(*Nodes, name)) return child;
    return create ? AddNode(name) : nullptr;
}

std::uint32_t TXMLNode::u32GetNodeCount() const
{
    return Nodes->GetCount();
}

TXMLNode* TXMLNode::GetNodeAt(std::uint32_t index) const
{
    return Nodes->GetData(index);
}

TXMLAttribute* TXMLNode::NewAttribute()
{
    if (attributesStored_ == attributeCapacity_) {
        const std::size_t size = std::max<std::size_t>(attributeCapacity_, 4);
        if (attributeBlocks_.empty()) attributeBlocks_.reserve(4);
        attributeBlocks_.push_back(std::make_unique<TXMLAttribute[]>(size));
        attributeCapacity_ += size;
    }
    // The last block holds the attributes from capacity - size on.
    const std::size_t lastSize = attributeBlocks_.size() == 1 ? attributeCapacity_ : attributeCapacity_ / 2;
    TXMLAttribute* attribute = &attributeBlocks_.back()[attributesStored_ - (attributeCapacity_ - lastSize)];
    ++attributesStored_;
    Attributes->Add(attribute);
    return attribute;
}

TXMLAttribute* TXMLNode::AddAttribute(const std::string& name, const std::string& value)
{
    TXMLAttribute* attribute = NewAttribute();
    attribute->Name = name;
    attribute->Value = value;
    return attribute;
}

TXMLAttribute* TXMLNode::AddAttribute(const std::string& name)
{
    return AddAttribute(name, std::string());
}

TXMLAttribute* TXMLNode::AddAttribute()
{
    return AddAttribute(std::string(), std::string());
}

TXMLAttribute* TXMLNode::GetAttribute(const std::string& name, bool create)
{
    if (TXMLAttribute* attribute = FindNamed(*Attributes, name)) return attribute;
    return create ? AddAttribute(name) : nullptr;
}

std::uint32_t TXMLNode::u32GetAttributeCount() const
{
    return Attributes->GetCount();
}

TXMLAttribute* TXMLNode::GetAttributeAt(std::uint32_t index) const
{
    return Attributes->GetData(index);
}

std::string TXMLNode::strGetAttributeValue(const std::string& name, const std::string& defaultValue) const
{
    const TXMLAttribute* attribute = FindNamed(*Attributes, name);
    return attribute ? attribute->Value : defaultValue;
}

std::int32_t TXMLNode::i32GetAttributeValue(const std::string& name, const std::string& defaultValue) const
{
    std::int32_t value = 0;
    if (TryXmlTextToInt32(strGetAttributeValue(name, defaultValue), value)) return value;
    if (TryXmlTextToInt32(defaultValue, value)) return value;
    return 0;
}

std::string TXMLNode::strGetAsText() const
{
    std::vector<std::string> lines;
    WriteLines(lines);
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TXMLNode::WriteLines(std::vector<std::string>& lines) const
{
    // Depth first with an explicit stack: (element, next child index).
    std::vector<std::pair<const TXMLNode*, std::uint32_t>> stack;
    auto open = [&lines, &stack](const TXMLNode* node) {
        CheckWritableXMLName(node->Name, "TXMLNode::WriteLines");
        if (!node->Name.empty()) lines.push_back("<" + DovraBase::EscapeXMLField(node->Name) + ">");
        for (std::uint32_t i = 0; i < node->Attributes->GetCount(); ++i)
            if (const TXMLAttribute* attribute = node->Attributes->GetData(i))
                lines.push_back(attribute->strGetAsText());
        stack.emplace_back(node, 0);
    };
    open(this);
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next < node->Nodes->GetCount()) {
            const TXMLNode* child = node->Nodes->GetData(next++);
            if (child) open(child);
            continue;
        }
        if (!node->Name.empty()) lines.push_back("</" + DovraBase::EscapeXMLField(node->Name) + ">");
        stack.pop_back();
    }
}

void TXMLParseBudget::Take(std::size_t depth)
{
    if (MaxDepth != 0 && depth > MaxDepth)
        throw TXMLLimitError("elements nested deeper than " + std::to_string(MaxDepth));
    if (NodesLeft == 0) throw TXMLLimitError("too many elements");
    --NodesLeft;
}

void TXMLParseBudget::TakeAttribute()
{
    if (AttributesLeft == 0) throw TXMLLimitError("too many attributes");
    --AttributesLeft;
}

void TXMLNode::ReadLines(const std::vector<std::string>& lines, std::uint32_t& index, TXMLParseBudget* budget,
                         std::int64_t* brokenLine)
{
    ReadLinesOf(lines, index, budget, brokenLine);
}

void TXMLNode::ReadLines(const std::vector<std::string_view>& lines, std::uint32_t& index, TXMLParseBudget* budget,
                         std::int64_t* brokenLine)
{
    ReadLinesOf(lines, index, budget, brokenLine);
}

template <typename LineList>
void TXMLNode::ReadLinesOf(const LineList& lines, std::uint32_t& index, TXMLParseBudget* budget,
                           std::int64_t* brokenLine)
{
    const std::size_t count = lines.size();
    if (index >= count) return;
    DovraBase::AssignUnescapedXMLField(Name, DovraBase::StripXMLTagView(lines[index]));
    ++index;
    // The elements open at this point, innermost last.
    std::vector<TXMLNode*> open{this};
    std::string name;
    for (; index < count; ++index) {
        const std::string_view line = lines[index];
        switch (DovraBase::GetXMLLineType(line)) {
        case DovraBase::XML_ATTRIBUTE:
            // A line such as "<A</>>" has no value part: it is skipped as text.
            if (!HasValuePart(line)) break;
            if (budget) budget->TakeAttribute();
            open.back()->NewAttribute()->vSetFromText(line);
            break;
        case DovraBase::XML_NODE_OPEN: {
            if (!ReadableElementName(line, name)) break;
            if (HasFurtherBracket(line)) {
                if (!brokenLine) break;
                *brokenLine = index;
                index = static_cast<std::uint32_t>(count);
                return;
            }
            if (budget) budget->Take(open.size() + 1);
            auto* child = new TXMLNode();
            open.back()->Nodes->Add(child);
            child->Name.swap(name);
            open.push_back(child);
            break;
        }
        case DovraBase::XML_NODE_CLOSE:
            open.pop_back();
            if (open.empty()) return;  // index stays at this element's closing line
            break;
        default:
            break;  // comments and text
        }
    }
}
