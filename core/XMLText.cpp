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
std::string TextBetween(const std::string& line, char open, char close)
{
    const std::size_t i = line.find(open);
    if (i == std::string::npos)
        return std::string();
    const std::size_t j = line.find(close, i + 1);
    if (j == std::string::npos)
        return std::string();
    return line.substr(i + 1, j - i - 1);
}

}  // namespace

std::string GetXMLTagText(const std::string& line)
{
    return TextBetween(line, '<', '>');
}

std::string GetXMLValueText(const std::string& line)
{
    return TextBetween(line, '>', '<');
}

std::uint8_t GetXMLLineType(const std::string& s)
{
    if (s.empty() || s.front() != '<' || s.back() != '>')
        return XML_TEXT;
    if (s.find("<?") != std::string::npos)
        return XML_TEXT;
    if (s.starts_with("<!--") && s.find("-->") != std::string::npos)
        return XML_COMMENT;
    if (CountChar(s, "<") == 2 && CountChar(s, ">") == 2 && s.find("</") != std::string::npos)
        return XML_ATTRIBUTE;
    if (s.size() >= 2 && s[1] == '/')
        return XML_NODE_CLOSE;
    return XML_NODE_OPEN;
}

std::string StripXMLTag(std::string text)
{
    if (text.starts_with("</"))
        text.erase(0, 2);
    if (text.starts_with('<'))
        text.erase(0, 1);
    const std::size_t slash = text.find("/>");
    if (slash != std::string::npos && slash + 2 == text.size())
        text.erase(slash);
    const std::size_t close = text.find('>');
    if (close != std::string::npos && close + 1 == text.size())
        text.erase(close);
    return text;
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

std::string UnescapeXMLField(const std::string& text)
{
    if (text.find('\\') == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (StartsEscape(text, i)) {
            out.push_back(static_cast<char>(EscapedByte(text[i + 1], text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool IsWritableXMLName(const std::string& name)
{
    if (name.empty()) return true;
    const std::string line = "<" + EscapeXMLField(name) + ">";
    return GetXMLLineType(line) == XML_NODE_OPEN && UnescapeXMLField(StripXMLTag(line)) == name;
}

}  // namespace DovraBase
