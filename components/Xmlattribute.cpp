#include "components/Xmlattribute.h"

#include <utility>

#include "core/XMLText.h"

TXMLAttribute::TXMLAttribute(std::string name, std::string value)
    : Name(std::move(name)), Value(std::move(value))
{
}

void TXMLAttribute::vSetFromText(const std::string& line)
{
    Name = DovraBase::UnescapeXMLField(DovraBase::GetXMLTagText(line));
    Value = DovraBase::UnescapeXMLField(DovraBase::GetXMLValueText(line));
}

std::string TXMLAttribute::strGetAsText() const
{
    const std::string name = DovraBase::EscapeXMLField(Name);
    return "<" + name + ">" + DovraBase::EscapeXMLField(Value) + "</" + name + ">";
}
