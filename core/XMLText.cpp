#include "core/XMLText.h"

#include <algorithm>

namespace DovraBase {

std::uint32_t CountChar(const std::string& text, const std::string& ch)
{
    if (ch.empty())
        return 0;
    return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), ch[0]));
}

namespace {

// Text between the first `open` and the first `close` after it.
std::string_view TextBetween(std::string_view line, char open, char close)
{
    const std::size_t i = line.find(open);
    if (i == std::string_view::npos)
        return {};
    const std::size_t j = line.find(close, i + 1);
    if (j == std::string_view::npos)
        return {};
    return line.substr(i + 1, j - i - 1);
}

}  // namespace

std::string_view XMLTagView(std::string_view line)
{
    return TextBetween(line, '<', '>');
}

std::string_view XMLValueView(std::string_view line)
{
    return TextBetween(line, '>', '<');
}

std::string GetXMLTagText(std::string_view line)
{
    return std::string(XMLTagView(line));
}

std::string GetXMLValueText(std::string_view line)
{
    return std::string(XMLValueView(line));
}

std::uint8_t GetXMLLineType(std::string_view s)
{
    if (s.empty() || s.front() != '<' || s.back() != '>')
        return XML_TEXT;
    // The "<" of the line, each looked at once: "<?" and "</" among them.
    std::size_t opens = 0;
    bool closingTag = false;
    for (std::size_t i = s.find('<'); i != std::string_view::npos; i = s.find('<', i + 1)) {
        ++opens;
        if (i + 1 < s.size()) {
            if (s[i + 1] == '?')
                return XML_TEXT;
            if (s[i + 1] == '/')
                closingTag = true;
        }
    }
    const auto closes = static_cast<std::size_t>(std::count(s.begin(), s.end(), '>'));
    if (s.starts_with("<!--") && s.find("-->") != std::string_view::npos)
        return XML_COMMENT;
    if (opens == 2 && closes == 2 && closingTag)
        return XML_ATTRIBUTE;
    if (s.size() >= 2 && s[1] == '/')
        return XML_NODE_CLOSE;
    return XML_NODE_OPEN;
}

std::string_view StripXMLTagView(std::string_view text)
{
    if (text.starts_with("</"))
        text.remove_prefix(2);
    if (text.starts_with('<'))
        text.remove_prefix(1);
    const std::size_t slash = text.find("/>");
    if (slash != std::string_view::npos && slash + 2 == text.size())
        text.remove_suffix(2);
    const std::size_t close = text.find('>');
    if (close != std::string_view::npos && close + 1 == text.size())
        text.remove_suffix(1);
    return text;
}

std::string StripXMLTag(std::string text)
{
    return std::string(StripXMLTagView(text));
}

void UnindentXMLLines(std::vector<std::string>& lines)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t out = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        std::size_t b = 0;
        std::size_t e = line.size();
        while (b < e && blank(line[b]))
            ++b;
        while (e > b && blank(line[e - 1]))
            --e;
        if (b == e)
            continue;
        if (b != 0 || e != line.size())
            line = line.substr(b, e - b);
        if (out != i)
            lines[out] = std::move(line);
        ++out;
    }
    lines.resize(out);
}

void IndentXMLLines(std::vector<std::string>& lines)
{
    std::size_t level = 0;
    for (std::string& line : lines) {
        if (line.empty())
            continue;
        const std::uint8_t kind = GetXMLLineType(line);
        if (kind == XML_NODE_CLOSE && level > 0)
            --level;
        if (level > 0)
            line.insert(0, std::min(level, MaxXMLIndentLevel), '\t');
        if (kind == XML_NODE_OPEN)
            ++level;
    }
}

namespace {

// The byte an escape code of a line field stands for, or -1.
int EscapedByte(char high, char low)
{
    if (high == '0') {
        if (low == '0') return 0x00;
        if (low == 'A') return 0x0A;
        if (low == 'D') return 0x0D;
    } else if (high == '3') {
        if (low == 'C') return 0x3C;
        if (low == 'E') return 0x3E;
    } else if (high == '5' && low == 'C') {
        return 0x5C;
    }
    return -1;
}

bool StartsEscape(std::string_view text, std::size_t i)
{
    return text[i] == '\\' && i + 2 < text.size() && EscapedByte(text[i + 1], text[i + 2]) >= 0;
}

}  // namespace

void AppendEscapedXMLField(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>' || StartsEscape(text, i)) {
            out.push_back('\\');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

std::string EscapeXMLField(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscapedXMLField(out, text);
    return out;
}

void AssignUnescapedXMLField(std::string& out, std::string_view text)
{
    if (text.find('\\') == std::string_view::npos) {
        out.assign(text);
        return;
    }
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (StartsEscape(text, i)) {
            out.push_back(static_cast<char>(EscapedByte(text[i + 1], text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
}

std::string UnescapeXMLField(std::string_view text)
{
    std::string out;
    AssignUnescapedXMLField(out, text);
    return out;
}

bool IsWritableXMLName(std::string_view name)
{
    if (name.empty()) return true;
    std::string line;
    line.reserve(name.size() + 2);
    line.push_back('<');
    AppendEscapedXMLField(line, name);
    line.push_back('>');
    return GetXMLLineType(line) == XML_NODE_OPEN && UnescapeXMLField(StripXMLTagView(line)) == name;
}

}  // namespace DovraBase
