#pragma once
// TXMLAttribute: one name/value pair of an element, written as the one-line
// element "<NAME>value</NAME>".
#include <string>
#include <string_view>

class TXMLAttribute {
public:
    TXMLAttribute() = default;
    TXMLAttribute(std::string name, std::string value);

    // Takes name and value from an attribute line. Line breaks, NUL, "<" and
    // ">" written as escapes are read back as their bytes; a line without a
    // value part gives an empty value. The strings' storage is reused.
    void vSetFromText(std::string_view line);
    // The attribute line, with the bytes that would break it escaped.
    std::string strGetAsText() const;

    std::string Name;
    std::string Value;
};
