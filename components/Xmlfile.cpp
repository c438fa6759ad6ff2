#include "components/Xmlfile.h"

#include <algorithm>
#include <cstring>

#include "components/Xmlnode.h"
#include "core/XMLText.h"
#include "platform/Files.h"

TXMLFile::TXMLFile() : Nodes(new TXMLNodes("TXMLFile::NodeList"))
{
    // Item names are never looked up; see the element lists of TXMLNode.
    Nodes->UniqueNames = false;
}

TXMLFile::~TXMLFile()
{
    delete Nodes;
}

void TXMLFile::Clear()
{
    Nodes->Clear();
}

TXMLNode* TXMLFile::AddNode(const std::string& name)
{
    CheckWritableXMLName(name, "TXMLFile::AddNode");
    auto* node = new TXMLNode();
    node->Name = name;
    Nodes->Add(node);
    return node;
}

TXMLNode* TXMLFile::AddNode(TXMLNode* parent)
{
    if (parent) return parent->AddNode(std::string());
    return AddNode(std::string());
}

TXMLNode* TXMLFile::GetNode(const std::string& name, bool create)
{
    for (std::uint32_t i = 0; i < Nodes->GetCount(); ++i) {
        TXMLNode* node = Nodes->GetData(i);
        if (!node) continue;
        if (node->Name == name) return node;
        if (TXMLNode* child = node->GetNode(name, false)) return child;
    }
    return create ? AddNode(name) : nullptr;
}

TXMLNode* TXMLFile::operator[](unsigned int index) const
{
    return Nodes->GetData(index);
}

TXMLNode* TXMLFile::operator[](const std::string& name) const
{
    for (std::uint32_t i = 0; i < Nodes->GetCount(); ++i) {
        TXMLNode* node = Nodes->GetData(i);
        if (node && node->Name == name) return node;
    }
    return nullptr;
}

std::uint32_t TXMLFile::u32GetNodeCount() const
{
    return Nodes->GetCount();
}

TXMLAttribute* TXMLFile::AddAttribute(const std::string& elementName)
{
    TXMLNode* node = (*this)[elementName];
    return node ? node->AddAttribute() : nullptr;
}

namespace {

// Calls take(begin, end) for each line of the text, split at CR LF, lone CR
// and lone LF (a NUL ends the text), trimmed of blanks at both ends; lines
// empty then are left out.
template <typename Take>
void ForEachTrimmedLine(std::string_view text, Take take)
{
    const char* p = text.data();
    const char* const end = p + std::min(text.size(), text.find('\0'));
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    auto trimmed = [&](const char* b, const char* e) {
        while (b < e && blank(*b)) ++b;
        while (e > b && blank(e[-1])) --e;
        if (b < e) take(b, e);
    };
    // The breaks are found with memchr: the next LF is kept until the scan
    // passes it, and a CR is looked for only up to it, so each byte is read
    // a bounded number of times whatever mix of CR and LF the text has.
    const char* nextLf = nullptr;
    for (;;) {
        if (!nextLf || nextLf < p) {
            nextLf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nextLf) nextLf = end;
        }
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(nextLf - p)));
        const char* lineEnd = cr ? cr : nextLf;
        trimmed(p, lineEnd);
        if (lineEnd == end) break;
        p = lineEnd + 1;
        if (*lineEnd == '\r' && p < end && *p == '\n') ++p;
    }
}

}  // namespace

std::vector<std::string> TXMLFile::SplitLines(const std::string& text)
{
    // Each line is cut out trimmed, so it is copied once.
    std::vector<std::string> lines;
    ForEachTrimmedLine(text, [&](const char* b, const char* e) { lines.emplace_back(b, e); });
    return lines;
}

std::vector<std::string_view> TXMLFile::SplitLineViews(std::string_view text)
{
    std::vector<std::string_view> lines;
    ForEachTrimmedLine(text, [&](const char* b, const char* e) {
        lines.emplace_back(b, static_cast<std::size_t>(e - b));
    });
    return lines;
}

void TXMLFile::LoadFromFile(const std::string& fileName)
{
    Clear();
    Lines = SplitLines(platform::ReadWholeFile(fileName, "TXMLFile::LoadFromFile", platform::FileBound::Document));
    LoadFromString(std::string());
}

void TXMLFile::LoadFromString(const std::string& text)
{
    // Split lines come trimmed; lines set from outside may carry blanks.
    if (!text.empty())
        Lines = SplitLines(text);
    else
        DovraBase::UnindentXMLLines(Lines);
    ParseLines();
}

void TXMLFile::ParseText(std::string_view text)
{
    std::vector<std::string>().swap(Lines);
    ParseLinesOf(SplitLineViews(text));
}

void TXMLFile::ParseText(std::string_view text, std::uint32_t maxDepth, std::uint32_t maxNodes,
                         std::uint32_t maxAttributes)
{
    std::vector<std::string>().swap(Lines);
    Clear();
    // A first pass over the lines, which stops at the first line beyond a
    // bound, refuses a text before any line list or element is made. It
    // counts every opening line and every attribute line, so it refuses at
    // least what the parse would; the parse keeps its own count.
    TXMLParseBudget scan{maxDepth, maxNodes, maxAttributes};
    std::size_t depth = 0;
    ForEachTrimmedLine(text, [&](const char* b, const char* e) {
        const std::string_view line(b, static_cast<std::size_t>(e - b));
        switch (DovraBase::GetXMLLineType(line)) {
        case DovraBase::XML_NODE_OPEN: scan.Take(++depth); break;
        case DovraBase::XML_NODE_CLOSE: depth = depth > 0 ? depth - 1 : 0; break;
        case DovraBase::XML_ATTRIBUTE: scan.TakeAttribute(); break;
        default: break;
        }
    });
    TXMLParseBudget budget{maxDepth, maxNodes, maxAttributes};
    try {
        ParseLinesOf(SplitLineViews(text), &budget);
    } catch (const TXMLLimitError&) {
        // What was read up to the bound goes at once.
        Clear();
        throw;
    }
}

void TXMLFile::ParseLines()
{
    ParseLinesOf(Lines);
}

template <typename LineList>
void TXMLFile::ParseLinesOf(const LineList& lines, TXMLParseBudget* budget)
{
    Clear();
    progressCount_ = static_cast<std::uint32_t>(lines.size());
    progressIndex_ = 0;
    stoppedAtLine_ = 0;
    std::int64_t broken = -1;
    while (progressIndex_ < progressCount_) {
        if (IsBrokenValueLine(lines[progressIndex_])) {
            broken = progressIndex_;
            break;
        }
        if (IsReadableElementLine(lines[progressIndex_])) {
            if (budget) budget->Take(1);
            auto* node = new TXMLNode();
            Nodes->Add(node);
            node->ReadLines(lines, progressIndex_, budget, &broken);
        }
        ++progressIndex_;
    }
    // The elements read up to a broken line stay; what follows it is not
    // guessed at.
    if (broken >= 0) {
        stoppedAtLine_ = static_cast<std::uint32_t>(broken) + 1;
        progressIndex_ = progressCount_;
    }
}

void TXMLFile::BuildLines()
{
    Lines.clear();
    for (std::uint32_t i = 0; i < Nodes->GetCount(); ++i)
        if (const TXMLNode* node = Nodes->GetData(i)) node->WriteLines(Lines);
    DovraBase::IndentXMLLines(Lines);
}

std::string TXMLFile::strGetAsText()
{
    BuildLines();
    std::size_t size = 0;
    for (const std::string& line : Lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& line : Lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TXMLFile::SaveToFile(const std::string& fileName)
{
    const std::string text = strGetAsText();
    platform::WriteWholeFile(fileName, text, "TXMLFile::SaveToFile");
}

std::uint32_t TXMLFile::u32GetProgressStatus() const
{
    if (progressCount_ == 0) return 0;
    const std::uint32_t index = std::min(progressIndex_, progressCount_);
    return static_cast<std::uint32_t>(static_cast<double>(index) * 100.0 /
                                      static_cast<double>(progressCount_));
}
