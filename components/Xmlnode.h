#pragma once
// TXMLNode: an element of a line-oriented XML document, with a name, ordered
// child elements, ordered name/value attributes and (unused) text lines.
//
// Children and attributes keep the order in which they were added; names may
// repeat and every lookup by name answers the first match (exact,
// case-sensitive). An element owns its whole subtree.
//
// Reading, writing and destroying a subtree use no recursion, so documents
// nested arbitrarily deep (a crafted network body) cannot overflow the stack.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "components/Xmlattribute.h"
#include "core/DynamicList.h"

class TXMLNode;

// Bounds of a parse of a text from outside (a network body): how deep
// elements may nest (top level is depth 1), and how many elements and
// attributes may be made in all. A parse that would pass one raises
// TXMLLimitError.
struct TXMLParseBudget {
    std::uint32_t MaxDepth = 0;
    std::uint32_t NodesLeft = 0;
    std::uint32_t AttributesLeft = 0;
    // Counts one more element at that depth; raises TXMLLimitError beyond a bound.
    void Take(std::size_t depth);
    void TakeAttribute();
};

class TXMLLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TXMLNodes = TDynamicList<TXMLNode>;
using TXMLAttributes = TDynamicList<TXMLAttribute>;

// Raises LibraryError when an element of that name would not read back as
// written (see DovraBase::IsWritableXMLName).
void CheckWritableXMLName(const std::string& name, const char* where);

// True when the line opens an element whose name can be written back as it
// was read. Other opening lines fit nowhere and are skipped, so a document
// that was read can always be saved and reads back the same: "<*<//>" (its
// name "*</" would be written as a line that reads as "*<") and "<>" (an
// element without a name writes no tag lines, so its attributes would move).
bool IsReadableElementLine(std::string_view line);
// True for a readable opening line (IsReadableElementLine) that holds a
// further "<" or ">": a value line whose value holds a bracket
// ("<LABEL>a<b</LABEL>"), which the dialect cannot carry. Read as an element
// it would take the lines after it as its children and shift every element
// that follows.
bool IsBrokenValueLine(std::string_view line);
// The same test, giving the element's name (unescaped) when it is true.
bool ReadElementLineName(std::string_view line, std::string& name);
// True when a reader takes the line as an attribute of the element open at
// it (an attribute line with a value part).
bool IsValuedAttributeLine(std::string_view line);

// The node's reading of an integer text: leading blanks, an optional sign,
// then decimal digits or hex digits after "$", "x" or "0x"; nothing may
// follow. Decimal values must fit 32 bits; hex takes up to 32 bits. False
// (result untouched) for any other text.
bool TryXmlTextToInt32(const std::string& text, std::int32_t& result);

class TXMLNode {
public:
    TXMLNode();
    ~TXMLNode();
    TXMLNode(const TXMLNode&) = delete;
    TXMLNode& operator=(const TXMLNode&) = delete;

    // Appends a child of that name and returns it; raises LibraryError for a
    // name that would not read back (see CheckWritableXMLName).
    TXMLNode* AddNode(const std::string& name);
    // The first direct child of that name; when there is none, a new child
    // of that name (create) or null.
    TXMLNode* GetNode(const std::string& name, bool create = false);
    std::uint32_t u32GetNodeCount() const;
    // The child at the index, null when the index is not below the count.
    TXMLNode* GetNodeAt(std::uint32_t index) const;

    // Appends an attribute (never replaces one of the same name).
    TXMLAttribute* AddAttribute(const std::string& name, const std::string& value);
    TXMLAttribute* AddAttribute(const std::string& name);
    TXMLAttribute* AddAttribute();
    // The first attribute of that name; when there is none, a new one with
    // an empty value (create) or null.
    TXMLAttribute* GetAttribute(const std::string& name, bool create = false);
    std::uint32_t u32GetAttributeCount() const;
    TXMLAttribute* GetAttributeAt(std::uint32_t index) const;

    // The value of the first attribute of that name, else the default.
    std::string strGetAttributeValue(const std::string& name, const std::string& defaultValue) const;
    // The value as a signed 32-bit integer (decimal, or hex after "$", "x" or
    // "0x"). A missing or non-integer value gives the default's number, and a
    // default that is no integer gives 0. Never raises.
    std::int32_t i32GetAttributeValue(const std::string& name, const std::string& defaultValue) const;

    // The element's lines without indentation, each followed by CR LF.
    std::string strGetAsText() const;
    // Appends the element's lines: "<NAME>", its attributes, its children,
    // "</NAME>"; an element with an empty name writes no tag lines. Raises
    // LibraryError for a name that would not read back as written.
    void WriteLines(std::vector<std::string>& lines) const;
    // Reads the element whose opening line is at index (the lines are
    // unindented; see IsReadableElementLine for the opening lines taken). Afterwards index stands at the element's closing line,
    // or at the end when the lines ran out.
    // A budget bounds the elements made below this one (this one is counted
    // by the caller).
    // A broken line (IsBrokenValueLine) opens nothing: with brokenLine
    // given, the read stops there, with its index in *brokenLine and index
    // at the end of the lines; without, the line is skipped.
    void ReadLines(const std::vector<std::string>& lines, std::uint32_t& index, TXMLParseBudget* budget = nullptr,
                   std::int64_t* brokenLine = nullptr);
    void ReadLines(const std::vector<std::string_view>& lines, std::uint32_t& index,
                   TXMLParseBudget* budget = nullptr, std::int64_t* brokenLine = nullptr);

    std::string Name;
    // Owned lists; callers may walk them directly. The attributes themselves
    // live in the element's own store (a few blocks for all of them instead
    // of one heap object each), so the attribute list does not delete its
    // data: add attributes through AddAttribute, not to the list.
    TXMLNodes* const Nodes;
    TXMLAttributes* const Attributes;
    // Text lines of the element: never filled by reading, never written;
    // only the tree view shows them.
    std::vector<std::string> Texts;

private:
    template <typename LineList>
    void ReadLinesOf(const LineList& lines, std::uint32_t& index, TXMLParseBudget* budget, std::int64_t* brokenLine);
    // A new attribute with empty name and value, appended to the list.
    TXMLAttribute* NewAttribute();

    // The element's attributes, in blocks of 4, 4, 8, 16... (each new block
    // as large as all before it): the attributes stay where they are, an
    // element with n attributes makes about log2(n) blocks, and the blocks
    // have room for at most twice the attributes stored.
    std::vector<std::unique_ptr<TXMLAttribute[]>> attributeBlocks_;
    std::size_t attributeCapacity_ = 0;
    std::size_t attributesStored_ = 0;
};
