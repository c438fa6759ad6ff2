#pragma once
// Functions on single lines of the system's line-oriented XML: what kind a
// line is, the tag and value text of a line, and the indentation of a whole
// list of lines. Every element tag, name/value pair and comment stands on a
// line of its own; the document model reads and writes through these.
//
// None of these functions raises: a line that lacks the brackets a text is
// taken from gives an empty text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DovraBase {

// Line kinds, in the order of the definitions header's XMLLineTypeNames.
enum TXMLLineType : std::uint8_t {
    XML_NODE_OPEN = 0,   // "<NAME>"
    XML_NODE_CLOSE = 1,  // "</NAME>"
    XML_ATTRIBUTE = 2,   // "<KEY>value</KEY>"
    XML_COMMENT = 3,     // "<!-- ... -->" on one line
    XML_TEXT = 4,        // anything else, declarations included
    XML_UNKNOWN = 5      // never produced by GetXMLLineType
};

// Number of bytes of text equal to the first byte of ch (0 when ch is empty).
std::uint32_t CountChar(const std::string& text, const std::string& ch);

// Text between the first "<" and the first ">" after it; empty when either is
// missing. The view form points into the line.
std::string GetXMLTagText(std::string_view line);
std::string_view XMLTagView(std::string_view line);

// Text between the first ">" and the first "<" after it; empty when either is
// missing. The view form points into the line.
std::string GetXMLValueText(std::string_view line);
std::string_view XMLValueView(std::string_view line);

// Kind of a line. An empty line is TEXT.
std::uint8_t GetXMLLineType(std::string_view line);

// The tag text without its brackets: "<NAME>", "</NAME>" and "<NAME/>" give
// "NAME". The view form points into the text.
std::string StripXMLTag(std::string text);
std::string_view StripXMLTagView(std::string_view text);

// Trims spaces and tabs from both ends of every line and deletes the lines
// that are empty then.
void UnindentXMLLines(std::vector<std::string>& lines);

// Puts one tab per enclosing element in front of every non-empty line; the
// lines must be unindented. The indentation stops growing at
// MaxXMLIndentLevel tabs, so a document nested many thousand levels deep
// (a crafted file or body) is written in linear, not quadratic, size;
// readers ignore the indentation.
void IndentXMLLines(std::vector<std::string>& lines);
inline constexpr std::size_t MaxXMLIndentLevel = 64;

// Makes a name or value safe for one line: the bytes CR, LF, NUL, "<" and ">"
// become "\" and two upper-case hex digits. A "\" that is followed by two
// characters which would read as such an escape (or as "5C") becomes "\5C",
// so that UnescapeXMLField gives back exactly the original bytes. Every other
// byte stays as it is.
std::string EscapeXMLField(const std::string& text);
// The same, appended to out.
void AppendEscapedXMLField(std::string& out, std::string_view text);

// True when an element of that name can be written and read back: the
// opening line "<" + escaped name + ">" reads as an opening line with that
// same name. "A/" (written "<A/>", read "A"), "!--c--" (a comment) and names
// that begin with "?" or "/" (a text or a closing line) cannot. The empty
// name (an element without tag lines) can.
bool IsWritableXMLName(std::string_view name);

// Reverses EscapeXMLField: "\0D", "\0A", "\00", "\3C", "\3E" and "\5C"
// become their byte; everything else stays.
std::string UnescapeXMLField(std::string_view text);
// The same, assigned to out (whose storage is reused).
void AssignUnescapedXMLField(std::string& out, std::string_view text);

}  // namespace DovraBase
