// What reading a document costs in heap blocks: a workspace holds some
// 165,000 attribute lines, so every allocation per attribute shows in the
// load time of a large workspace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

namespace {

// Allocations through operator new on this thread while counting is on.
thread_local bool counting = false;
thread_local long allocations = 0;

}  // namespace

void* operator new(std::size_t size)
{
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct ParseCase {
    const char* label;
    std::string name;   // of every attribute line
    std::string value;  // of every attribute line
    std::string read;   // name "=" value as read back
};

std::string CaseName(const testing::TestParamInfo<ParseCase>& info) { return info.param.label; }

class XmlParseCost : public testing::TestWithParam<ParseCase> {};

// A string of this length or shorter lives inside its std::string object.
bool OnHeap(const std::string& text) { return text.size() > std::string().capacity(); }

TEST_P(XmlParseCost, AnAttributeCostsItsKeptStringsAndItsListItemOnly)
{
    const ParseCase& c = GetParam();
    constexpr int kElements = 20;
    constexpr int kAttributes = 100;
    const std::string line = "<" + c.name + ">" + c.value + "</" + c.name + ">";
    std::string text;
    for (int e = 0; e < kElements; ++e) {
        text += "<E>\r\n";
        for (int a = 0; a < kAttributes; ++a) text += "\t" + line + "\r\n";
        text += "</E>\r\n";
    }

    TXMLFile document;
    allocations = 0;
    counting = true;
    document.LoadFromString(text);
    counting = false;

    ASSERT_EQ(document.u32GetNodeCount(), static_cast<std::uint32_t>(kElements));
    const TXMLNode* last = document[kElements - 1];
    ASSERT_EQ(last->u32GetAttributeCount(), static_cast<std::uint32_t>(kAttributes));
    const TXMLAttribute* attribute = last->GetAttributeAt(kAttributes - 1);
    EXPECT_EQ(attribute->Name + "=" + attribute->Value, c.read);

    // Kept per attribute: its trimmed line in the document's lines, its name
    // and value, its item in the element's list. Everything else (the
    // attributes' store, list and line growth, the elements) stays below
    // half a block per attribute; reading made 2 to 4 more blocks per
    // attribute when each attribute was a heap object of its own and each
    // line was copied and taken apart into temporary strings.
    const double kept = OnHeap(line) + OnHeap(c.name) + OnHeap(c.value) + 1.0;
    const double perAttribute = static_cast<double>(allocations) / (kElements * kAttributes);
    EXPECT_LE(perAttribute, kept + 0.5) << allocations << " allocations";
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, XmlParseCost,
    testing::Values(ParseCase{"ShortLine", "V", "0", "V=0"},
                    ParseCase{"LongLine", "UNIT", "Digital Output 1", "UNIT=Digital Output 1"},
                    ParseCase{"LongName", "HIGH_ALARM_VALUE", "0", "HIGH_ALARM_VALUE=0"},
                    ParseCase{"Escaped", "LABEL\\3C1\\3E", "a\\0Db\\5C", "LABEL<1>=a\rb\\"}),
    CaseName);

}  // namespace
