#include "components/Xmlattribute.h"

#include <utility>

#include "core/XMLText.h"

TXMLAttribute::TXMLAttribute(std::string name, std::string value)
    : Name(std::move(name)), Value(std::move(value))
{
}

void TXMLAttribute::vSetFromText(std::string_view line)
{
    DovraBase::AssignUnescapedXMLField(Name, DovraBase::XMLTagView(line));
    DovraBase::AssignUnescapedXMLField(Value, DovraBase::XMLValueView(line));
}

std::string TXMLAttribute::strGetAsText() const
{
    const std::string name = DovraBase::EscapeXMLField(Name);
    return "<" + name + ">" + DovraBase::EscapeXMLField(Value) + "</" + name + ">";
}
