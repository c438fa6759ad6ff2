// The XML reader: any text parses into a document that can be written, and
// the written text, parsed and written again, is the same text. (Element
// counts may differ: an element with an empty name, as "<>" gives, writes no
// tag lines of its own.) Parsing the text without keeping its lines gives
// the same document.
#include <string>

#include "components/Xmlfile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    if (text.empty()) return 0;  // an empty text re-parses the last lines
    TXMLFile first;
    first.LoadFromString(text);
    const std::string written = first.strGetAsText();
    TXMLFile viewed;
    viewed.ParseText(text);
    fuzz::Check(viewed.Lines.empty(), "a parsed text keeps no lines", text);
    fuzz::Check(viewed.strGetAsText() == written, "a parsed text reads as a loaded one", text);
    if (written.empty()) return 0;

    TXMLFile second;
    second.LoadFromString(written);
    fuzz::Check(second.strGetAsText() == written, "text survives a round trip", written);
    return 0;
}
