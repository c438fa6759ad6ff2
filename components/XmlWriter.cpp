#include "components/XmlWriter.h"

#include "components/Xmlnode.h"
#include "core/XMLText.h"

namespace {

// Names of upper-case letters, digits and underscores (every name the
// station writes itself) read back as written without further check.
bool PlainName(std::string_view name)
{
    if (name.empty()) return false;
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Appends the text as AppendEscapedXMLField does; a text without a byte
// that may need escaping (most names and values) goes in as one piece.
void AppendField(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>' || c == '\\') {
            DovraBase::AppendEscapedXMLField(out, text);
            return;
        }
    }
    out.append(text);
}

}  // namespace

TXMLNodeWriter::TXMLNodeWriter(TXMLNode* root) { Open_.push_back(root); }

void TXMLNodeWriter::BeginNode(std::string_view name) { Open_.push_back(Open_.back()->AddNode(std::string(name))); }

void TXMLNodeWriter::EndNode()
{
    if (Open_.size() > 1) Open_.pop_back();
}

void TXMLNodeWriter::Attribute(std::string_view name, std::string_view value)
{
    Open_.back()->AddAttribute(std::string(name), std::string(value));
}

void TXMLTextWriter::BeginNode(std::string_view name)
{
    if (!PlainName(name)) CheckWritableXMLName(std::string(name), "TXMLTextWriter::BeginNode");
    if (Depth_ == 1 && ChildStarts) ChildStarts->push_back(Text_.size());
    if (Depth_ == Open_.size()) Open_.emplace_back();
    Open_[Depth_++].assign(name);
    if (name.empty()) return;
    Text_ += '<';
    AppendField(Text_, name);
    Text_ += ">\r\n";
}

void TXMLTextWriter::EndNode()
{
    if (Depth_ == 0) return;
    const std::string& name = Open_[--Depth_];
    if (name.empty()) return;
    Text_ += "</";
    AppendField(Text_, name);
    Text_ += ">\r\n";
}

void TXMLTextWriter::Attribute(std::string_view name, std::string_view value)
{
    const std::size_t nameAt = Text_.size() + 1;
    Text_ += '<';
    AppendField(Text_, name);
    const std::size_t nameLength = Text_.size() - nameAt;
    Text_ += '>';
    AppendField(Text_, value);
    Text_ += "</";
    // The escaped name once more, copied from where it was just written
    // (room made first, so the copy reads from where it was written).
    Text_.reserve(Text_.size() + nameLength + 3);
    Text_.append(Text_, nameAt, nameLength);
    Text_ += ">\r\n";
}
