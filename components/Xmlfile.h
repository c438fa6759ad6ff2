#pragma once
// TXMLFile: a document in the system's line-oriented XML: an ordered list of
// top-level elements plus the text lines of its last load, save or export.
//
// Text form: every tag and every attribute on a line of its own, one tab of
// indentation per enclosing element, each line followed by CR LF, no
// declaration. Reading accepts CR LF, lone CR and lone LF, trims blanks
// around lines, skips comments, text and lines that fit nowhere, and never
// rejects a text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/Xmlnode.h"

class TXMLFile {
public:
    TXMLFile();
    ~TXMLFile();
    TXMLFile(const TXMLFile&) = delete;
    TXMLFile& operator=(const TXMLFile&) = delete;

    // Deletes all top-level elements; the lines and progress stay.
    void Clear();
    // Appends a top-level element of that name.
    TXMLNode* AddNode(const std::string& name);
    // Appends an element with an empty name under parent (top level for null).
    TXMLNode* AddNode(TXMLNode* parent);
    // The first top-level element of that name or, failing that, the first
    // direct child of a top-level element (in order) with it; when nothing is
    // found, a new top-level element (create) or null.
    TXMLNode* GetNode(const std::string& name, bool create = false);
    TXMLNode* operator[](unsigned int index) const;
    // The first top-level element of that name (children are not searched).
    TXMLNode* operator[](const std::string& name) const;
    std::uint32_t u32GetNodeCount() const;
    // Appends an empty attribute to the first top-level element of that
    // name; null when there is none.
    TXMLAttribute* AddAttribute(const std::string& elementName);

    // Deletes the elements, then reads the file. Raises platform::FileError
    // when it cannot be read.
    void LoadFromFile(const std::string& fileName);
    // A non-empty text replaces the lines; then the lines are parsed,
    // replacing all elements (an empty text parses the last lines again).
    void LoadFromString(const std::string& text);
    // Parses the text as LoadFromString does, replacing all elements, but
    // keeps none of its lines: Lines is left empty. For a large document
    // read once (a workspace), whose lines would be a copy of the text.
    void ParseText(std::string_view text);
    // The same for a text from outside: at most maxNodes elements nested at
    // most maxDepth deep, with at most maxAttributes attributes in all.
    // Raises TXMLLimitError, leaving no element, when the text has more.
    void ParseText(std::string_view text, std::uint32_t maxDepth, std::uint32_t maxNodes,
                   std::uint32_t maxAttributes);
    // Writes the document's text through a temporary file renamed over the
    // target. Raises platform::FileError when that fails.
    void SaveToFile(const std::string& fileName);
    // The document's indented text.
    std::string strGetAsText();
    // Parse progress in percent: 0 before any parse, 100 after one.
    std::uint32_t u32GetProgressStatus() const;
    // 0 when the last parse read the whole text; else the line (from 1, of
    // the text's non-empty lines) of a broken value line (IsBrokenValueLine)
    // at which it stopped: the elements before it were kept as read, the
    // lines from it on were not read.
    std::uint32_t StoppedAtLine() const { return stoppedAtLine_; }

    // The lines of a text as a parse reads them: split at CR LF, lone CR
    // and lone LF (a NUL ends the text), trimmed of blanks at both ends,
    // empty ones left out; each points into the text.
    static std::vector<std::string_view> SplitLineViews(std::string_view text);

    // Owned list of the top-level elements.
    TXMLNodes* const Nodes;
    // The lines of the last load (trimmed) or the last save or export (indented).
    std::vector<std::string> Lines;

private:
    // Splits a text into lines at CR LF, lone CR and lone LF (a NUL ends
    // it), trims blanks from both ends of each line and leaves out the lines
    // that are empty then (as DovraBase::UnindentXMLLines does).
    static std::vector<std::string> SplitLines(const std::string& text);
    void ParseLines();
    template <typename LineList>
    void ParseLinesOf(const LineList& lines, TXMLParseBudget* budget = nullptr);
    void BuildLines();

    std::uint32_t progressIndex_ = 0;
    std::uint32_t progressCount_ = 0;
    std::uint32_t stoppedAtLine_ = 0;
};
