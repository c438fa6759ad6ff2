#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "components/XMLFileComponent.h"
#include "components/XmlTreeView.h"
#include "components/XmlWriter.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/XMLText.h"
#include "platform/Errors.h"

namespace {

// A compact picture of a tree: name{attr=value;...;child{...}} per element.
std::string Describe(const TXMLNode& node)
{
    std::string s = node.Name + "{";
    bool first = true;
    for (std::uint32_t i = 0; i < node.u32GetAttributeCount(); ++i) {
        if (!first) s += ";";
        first = false;
        s += node.GetAttributeAt(i)->Name + "=" + node.GetAttributeAt(i)->Value;
    }
    for (std::uint32_t i = 0; i < node.u32GetNodeCount(); ++i) {
        if (!first) s += ";";
        first = false;
        s += Describe(*node.GetNodeAt(i));
    }
    return s + "}";
}

std::string Describe(const TXMLFile& file)
{
    std::string s;
    for (std::uint32_t i = 0; i < file.u32GetNodeCount(); ++i) s += Describe(*file[i]);
    return s;
}

// The document of the examples: A {K1 = "1", K2 = "", B {K3 = "x"}}.
void BuildExample(TXMLFile& file)
{
    TXMLNode* a = file.AddNode("A");
    a->AddAttribute("K1", "1");
    a->AddAttribute("K2");
    a->AddNode("B")->AddAttribute("K3", "x");
}

std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("xmltest_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

}  // namespace

TEST(XmlDocument, WritesTheExactLineTextAndReadsItBack)
{
    TXMLFile file;
    BuildExample(file);
    const std::string expected =
        "<A>\r\n"
        "\t<K1>1</K1>\r\n"
        "\t<K2></K2>\r\n"
        "\t<B>\r\n"
        "\t\t<K3>x</K3>\r\n"
        "\t</B>\r\n"
        "</A>\r\n";
    EXPECT_EQ(file.strGetAsText(), expected);
    EXPECT_EQ(file.Lines.size(), 7u);
    EXPECT_EQ(file["A"]->strGetAsText(),
              "<A>\r\n<K1>1</K1>\r\n<K2></K2>\r\n<B>\r\n<K3>x</K3>\r\n</B>\r\n</A>\r\n");

    TXMLFile back;
    EXPECT_EQ(back.u32GetProgressStatus(), 0u);
    back.LoadFromString(expected);
    EXPECT_EQ(Describe(back), "A{K1=1;K2=;B{K3=x}}");
    EXPECT_EQ(back.strGetAsText(), expected);
    EXPECT_EQ(back.u32GetProgressStatus(), 100u);
}

TEST(XmlDocument, ReadsLooseAndMalformedText)
{
    struct Case {
        std::string text;
        const char* tree;
    };
    const Case cases[] = {
        {"<A>\r\n<K>1</K>", "A{K=1}"},                          // no closing line
        {"<A>\n</B>\n<K>1</K>", "A{}"},                          // any closing line closes
        {"<A/>\r<K>1</K>\r</X>", "A{K=1}"},                      // "<A/>" opens
        {"<?xml version=\"1.0\"?>\r\n<!-- c -->\r\n<A>\r\n<!-- in -->\r\n<K>v</K>\r\n</A>\r\n", "A{K=v}"},
        {"<A>\n<!-- start\n<K>1</K>\nend -->\n</A>", "A{K=1}"},  // a comment over lines is read as lines
        {"  <A>  \r\n\t\t<K> v </K>\t\r\n\r\n</A>", "A{K= v }"},  // blanks inside a value survive
        {"<K>1</K>\n</A>\ntext\n<B>\n</B>", "B{}"},             // only opening lines count at top level
        {"<A>\n\r<K>1</K>\r\r\n<L>2</L>\n\r\r<M>3</M>\r", "A{K=1;L=2;M=3}"},  // breaks of every kind in a row
        {"<A>\n<A</>>\n<K>1</K>\n</A>", "A{K=1}"},               // attribute class, no value part: skipped
        {"<A>\n<A</B>>\n<C>\n</C>\n</A>", "A{C{}}"},
        {std::string("<A>\n<K>1</K>\0<L>2</L>\n</A>", 25), "A{K=1}"},  // NUL ends the text
        {"<A>\n<K>1</K>\n<K>2</K>\n</A>\n<A>\n</A>", "A{K=1;K=2}A{}"},
        {"<A B>\n<K>1</OTHER>\n</A>", "A B{K=1}"},
        // Opening lines whose name would not be written back as read fit nowhere.
        {"<A>\n<*<//>\n<K>1</K>\n</A>", "A{K=1}"},
        {"<*<//>\n<K>1</K>\n<B>\n</B>", "B{}"},
        {"<A>\n<>\n<K>1</K>\n</>\n<L>2</L>\n</A>", "A{K=1}"},
        {"<>\n<K>1</K>\n</>\n<B>\n</B>", "B{}"},
    };
    for (const auto& c : cases) {
        TXMLFile file;
        file.LoadFromString(c.text);
        EXPECT_EQ(Describe(file), c.tree) << c.text;
        // Parsed without keeping its lines, the text reads the same.
        TXMLFile parsed;
        parsed.Lines = {"<OLD>"};
        parsed.ParseText(c.text);
        EXPECT_EQ(Describe(parsed), c.tree) << c.text;
        EXPECT_TRUE(parsed.Lines.empty()) << c.text;
        EXPECT_EQ(parsed.u32GetProgressStatus(), 100u) << c.text;
        // Whatever was read can be saved, and the saved text reads back the same.
        const std::string written = file.strGetAsText();
        TXMLFile back;
        back.LoadFromString(written);
        EXPECT_EQ(back.strGetAsText(), written) << c.text;
    }
}

// A value holding a raw "<" or ">" makes its line read as an element that
// would swallow what follows. The read stops there and says at which line;
// what came before it stays, nothing after it is guessed at.
TEST(XmlDocument, AValueWithABracketStopsTheReadAndSaysWhere)
{
    struct Case {
        const char* text;
        const char* tree;
        std::uint32_t stoppedAt;
    };
    const Case cases[] = {
        {"<A>\n<K>1</K>\n</A>\n<B>\n</B>", "A{K=1}B{}", 0},
        {"<A>\n<K>1</K>\n<LABEL>a<b</LABEL>\n<L>2</L>\n</A>\n<B>\n</B>", "A{K=1}", 3},
        {"<A>\n<C>\n<LABEL>a>b</LABEL>\n</C>\n</A>", "A{C{}}", 3},
        {"<A>\n</A>\n<X>1<</X>\n<B>\n</B>", "A{}", 3},
        {"\n\n<A>\n\n<LABEL><</LABEL>\n</A>", "A{}", 2},  // counted in non-empty lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TXMLFile file;
        file.LoadFromString(c.text);
        EXPECT_EQ(Describe(file), c.tree);
        EXPECT_EQ(file.StoppedAtLine(), c.stoppedAt);
        TXMLFile parsed;
        parsed.ParseText(c.text);
        EXPECT_EQ(Describe(parsed), c.tree);
        EXPECT_EQ(parsed.StoppedAtLine(), c.stoppedAt);
    }
    // The next parse of the same document starts afresh.
    TXMLFile file;
    file.LoadFromString("<A>\n<L>a<b</L>\n</A>");
    file.LoadFromString("<A>\n</A>");
    EXPECT_EQ(file.StoppedAtLine(), 0u);
    // A single element read alone skips the line instead of nesting under it.
    const std::vector<std::string> lines = {"<A>", "<L>a<b</L>", "<K>1</K>", "</A>"};
    TXMLNode node;
    std::uint32_t index = 0;
    node.ReadLines(lines, index);
    EXPECT_EQ(node.u32GetNodeCount(), 0u);
    EXPECT_EQ(node.strGetAttributeValue("K", ""), "1");
}

TEST(XmlDocument, LineBreakingBytesAreEscapedAndReadBack)
{
    TXMLFile file;
    TXMLNode* a = file.AddNode("A<1>");
    a->AddAttribute("K", std::string("a<b>\r\n\0c\\d", 10));
    const std::string text = file.strGetAsText();
    EXPECT_EQ(text, "<A\\3C1\\3E>\r\n\t<K>a\\3Cb\\3E\\0D\\0A\\00c\\d</K>\r\n</A\\3C1\\3E>\r\n");

    // Every byte, and backslashes that look like escapes, come back unchanged.
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::string tricky[] = {all, "\\0D", "\\5C", "\\\\3C", "\\", "x\\", "\\0", "\\3c", "C:\\0A\\file"};
    TXMLFile doc;
    TXMLNode* node = doc.AddNode("N");
    for (const auto& value : tricky) node->AddAttribute(value, value);
    TXMLFile back;
    back.LoadFromString(doc.strGetAsText());
    ASSERT_EQ(back.u32GetNodeCount(), 1u);
    ASSERT_EQ(back[0u]->u32GetAttributeCount(), std::size(tricky));
    for (std::uint32_t i = 0; i < std::size(tricky); ++i) {
        EXPECT_EQ(back[0u]->GetAttributeAt(i)->Name, tricky[i]) << i;
        EXPECT_EQ(back[0u]->GetAttributeAt(i)->Value, tricky[i]) << i;
    }
    // Bytes other than the five are written as they are.
    TXMLAttribute plain("K", "\\x \xE4 \\3c");
    EXPECT_EQ(plain.strGetAsText(), "<K>\\x \xE4 \\3c</K>");
}

// Element names round-trip through a written document, or are refused where
// the element is added and where it is written: a name whose opening line
// would read back as something else would lose the element or end its
// parent early.
TEST(XmlDocument, ElementNamesReadBackAsWrittenOrAreRefused)
{
    struct Case {
        const char* name;
        bool writable;
    };
    const Case cases[] = {
        {"A", true},         {"A B", true},      {"!--c", true},   {"A-->", true},   {"a/b", true},
        {"<A>", true},       {"x?", true},       {"A\\", true},    {"A/", false},    {"!--c--", false},
        {"?xml", false},     {"/A", false},      {"A/>", true},     {"?", false},     {"/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DovraBase::IsWritableXMLName(c.name), c.writable);
        TXMLFile file;
        TXMLNode* parent = file.AddNode("P");
        if (!c.writable) {
            EXPECT_THROW(parent->AddNode(c.name), platform::LibraryError);
            EXPECT_THROW(file.AddNode(c.name), platform::LibraryError);
            // A name set directly is refused when the document is written.
            parent->AddNode("X")->Name = c.name;
            EXPECT_THROW(file.strGetAsText(), platform::LibraryError);
            continue;
        }
        parent->AddNode(c.name)->AddAttribute("K", "1");
        parent->AddAttribute("L", "2");
        TXMLFile back;
        back.LoadFromString(file.strGetAsText());
        EXPECT_EQ(Describe(back), Describe(file));
        EXPECT_EQ(Describe(back), "P{L=2;" + std::string(c.name) + "{K=1}}");
    }
}

TEST(XmlDocument, EmptyNamedElementsMergeIntoTheirParent)
{
    TXMLFile file;
    TXMLNode* a = file.AddNode("A");
    TXMLNode* anonymous = file.AddNode(a);
    anonymous->AddAttribute("K", "1");
    anonymous->AddNode("C");
    TXMLNode* top = file.AddNode(nullptr);
    top->AddAttribute("L", "2");
    top->AddNode("D");
    EXPECT_EQ(file.strGetAsText(), "<A>\r\n\t<K>1</K>\r\n\t<C>\r\n\t</C>\r\n</A>\r\n<L>2</L>\r\n<D>\r\n</D>\r\n");
    TXMLFile back;
    back.LoadFromString(file.strGetAsText());
    EXPECT_EQ(Describe(back), "A{K=1;C{}}D{}");
}

TEST(XmlDocument, LookupsByNameAndIndex)
{
    TXMLFile file;
    file.LoadFromString("<A>\n<B>\n<K>1</K>\n<K>2</K>\n</B>\n</A>\n<B>\n</B>\n");
    TXMLNode* a = file["A"];
    ASSERT_NE(a, nullptr);
    TXMLNode* childB = a->GetNodeAt(0);
    EXPECT_EQ(file.GetNode("B"), childB) << "a child of an earlier element wins";
    EXPECT_EQ(file["B"], file[1u]);
    EXPECT_EQ(file[2u], nullptr);
    EXPECT_EQ(file.GetNode("K"), nullptr) << "grandchildren are not searched";
    EXPECT_EQ(childB->strGetAttributeValue("K", "d"), "1");
    EXPECT_EQ(childB->strGetAttributeValue("X", "d"), "d");
    EXPECT_EQ(childB->GetAttributeAt(2), nullptr);

    EXPECT_EQ(a->GetNode("B", true), childB);
    EXPECT_EQ(a->u32GetNodeCount(), 1u);
    TXMLNode* c = a->GetNode("C", true);
    EXPECT_EQ(a->GetNode("C", true), c);
    EXPECT_EQ(a->u32GetNodeCount(), 2u);
    EXPECT_EQ(a->GetNode("D"), nullptr);

    TXMLNode* created = file.GetNode("NEW", true);
    EXPECT_EQ(file[2u], created);
    EXPECT_NE(file.AddAttribute("NEW"), nullptr);
    EXPECT_EQ(file.AddAttribute("MISSING"), nullptr);
    EXPECT_EQ(created->GetAttribute("", false), created->GetAttributeAt(0));
    EXPECT_EQ(created->GetAttribute("Z", false), nullptr);
    TXMLAttribute* z = created->GetAttribute("Z", true);
    EXPECT_EQ(created->GetAttribute("Z", true), z);
    EXPECT_EQ(created->u32GetAttributeCount(), 2u);

    file.Clear();
    EXPECT_EQ(file.u32GetNodeCount(), 0u);
}

TEST(XmlDocument, IntegerAttributesNeverRaise)
{
    TXMLNode n;
    const std::pair<const char*, const char*> values[] = {
        {"DEC", "12"}, {"HEX", "0x1F"}, {"DOLLAR", "$ff"}, {"X", "x10"}, {"NEG", "-5"},
        {"LEAD", "  42"}, {"TRAIL", "42 "}, {"WORD", "abc"}, {"EMPTY", ""}, {"BIG", "2147483648"},
        {"MIN", "-2147483648"}, {"HEXMAX", "$FFFFFFFF"}, {"HEXBIG", "$100000000"}, {"SIGNONLY", "-"},
    };
    for (const auto& [k, v] : values) n.AddAttribute(k, v);
    const struct {
        const char* name;
        const char* def;
        std::int32_t expected;
    } cases[] = {
        {"DEC", "0", 12},      {"HEX", "0", 31},          {"DOLLAR", "0", 255},      {"X", "0", 16},
        {"NEG", "0", -5},      {"LEAD", "0", 42},         {"TRAIL", "7", 7},         {"WORD", "7", 7},
        {"EMPTY", "3", 3},     {"BIG", "9", 9},           {"MIN", "0", INT32_MIN},   {"HEXMAX", "0", -1},
        {"HEXBIG", "1", 1},    {"SIGNONLY", "2", 2},      {"MISSING", "5", 5},       {"MISSING", "", 0},
        {"WORD", "abc", 0},    {"MISSING", "zz", 0},      {"DEC", "zz", 12},
    };
    for (const auto& c : cases) EXPECT_EQ(n.i32GetAttributeValue(c.name, c.def), c.expected) << c.name << " " << c.def;
}

TEST(XmlDocument, LoadFromStringReusesTheLastLines)
{
    TXMLFile fresh;
    fresh.LoadFromString("");
    EXPECT_EQ(fresh.u32GetNodeCount(), 0u);
    EXPECT_EQ(fresh.u32GetProgressStatus(), 0u);

    TXMLFile file;
    BuildExample(file);
    file.strGetAsText();
    file.Clear();
    file.LoadFromString("");
    EXPECT_EQ(Describe(file), "A{K1=1;K2=;B{K3=x}}");
}

TEST(XmlDocument, DeepNestingNeitherCrashesNorHangs)
{
    constexpr int depth = 100000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<N>\r\n";
    text += "<K>v</K>\r\n";  // closing lines are missing: every element ends at the end
    // The depth of a document's single chain of elements, and its innermost element.
    auto chain = [](const TXMLFile& file, const TXMLNode*& innermost) {
        const TXMLNode* n = file[0u];
        int levels = 1;
        while (n->u32GetNodeCount() == 1) {
            n = n->GetNodeAt(0);
            ++levels;
        }
        innermost = n;
        return levels;
    };
    {
        TXMLFile file;
        file.LoadFromString(text);
        ASSERT_EQ(file.u32GetNodeCount(), 1u);
        const TXMLNode* n = nullptr;
        EXPECT_EQ(chain(file, n), depth);
        EXPECT_EQ(n->strGetAttributeValue("K", ""), "v");
        // The element's own text (no indentation) is written without recursion.
        EXPECT_EQ(file[0u]->strGetAsText().size(), static_cast<std::size_t>(depth) * 11 + 10);
        // The document's text stops indenting at 64 tabs: linear in the depth,
        // not the many gigabytes of one tab per level, and it reads back.
        const std::string whole = file.strGetAsText();
        const std::size_t tabs = 2 * (64 * 65 / 2 + (depth - 65) * 64) + 64;
        EXPECT_EQ(whole.size(), static_cast<std::size_t>(depth) * 11 + 10 + tabs);
        TXMLFile back;
        back.LoadFromString(whole);
        EXPECT_EQ(chain(back, n), depth);
        EXPECT_EQ(n->strGetAttributeValue("K", ""), "v");
    }  // destroying the trees does not recurse either

    // Many siblings read in linear time (no unique-name search per entry).
    std::string wide = "<A>\n";
    for (int i = 0; i < 100000; ++i) wide += "<K>" + std::to_string(i) + "</K>\n<C>\n</C>\n";
    TXMLFile file;
    file.LoadFromString(wide);
    EXPECT_EQ(file[0u]->u32GetAttributeCount(), 100000u);
    EXPECT_EQ(file[0u]->u32GetNodeCount(), 100000u);
    // A hang is ended by the test's time-out; the speed of loading is a
    // figure of bench_workspace_load, not a bound of this test.
}

TEST(XmlDocument, SaveAndLoadFiles)
{
    const std::string path = TempPath("doc.xml");
    TXMLFile file;
    BuildExample(file);
    file.SaveToFile(path);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), file.strGetAsText());

    TXMLFile back;
    back.LoadFromFile(path);
    EXPECT_EQ(Describe(back), "A{K1=1;K2=;B{K3=x}}");
    std::filesystem::remove(path);
    EXPECT_THROW(back.LoadFromFile(path), platform::FileError);
    EXPECT_EQ(back.u32GetNodeCount(), 0u) << "the elements are deleted before the read";
    EXPECT_THROW(file.SaveToFile(TempPath("no/such/dir/doc.xml")), platform::FileError);
}

TEST(XmlFileComponent, ForwardsToItsDocument)
{
    const std::string path = TempPath("component.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << "<A>\r\n<K>1</K>\r\n<B>\r\n</B>\r\n</A>\r\n<B>\r\n</B>\r\n<C>\r\n</C>\r\n";
    }
    TXMLFileComponent component;
    component.LoadFromFile(path);
    std::filesystem::remove(path);
    EXPECT_EQ(component.u32GetNodeCount(), 3u);
    EXPECT_EQ(component.u32GetProgressStatus(), 100u);
    EXPECT_EQ(component.GetNode("B"), component[1u]);
    EXPECT_EQ(component["B"], component[1u]);
    EXPECT_EQ(component.GetNode("K"), nullptr);
    EXPECT_EQ(component.pGetFile()->size(), 9u);
    EXPECT_EQ(component.pGetNodes()->GetCount(), 3u);

    TXMLNode* anonymous = component.AddNode(nullptr);
    EXPECT_EQ(anonymous->Name, "");
    anonymous->AddAttribute("L", "2");
    ASSERT_NE(component.AddAttribute("C"), nullptr);
    EXPECT_EQ(component.strGetAsText(),
              "<A>\r\n\t<K>1</K>\r\n\t<B>\r\n\t</B>\r\n</A>\r\n<B>\r\n</B>\r\n<C>\r\n\t<></>\r\n</C>\r\n<L>2</L>\r\n");
}

namespace {
// The tree's items as indented lines, one space per level.
void Collect(const QTreeWidgetItem* item, int level, std::string& out)
{
    out += std::string(static_cast<std::size_t>(level), ' ') + item->text(0).toStdString() + "\n";
    EXPECT_TRUE(item->childCount() == 0 || item->isExpanded()) << item->text(0).toStdString();
    for (int i = 0; i < item->childCount(); ++i) Collect(item->child(i), level + 1, out);
}
}  // namespace

TEST(XmlTreeView, ShowsElementsTextsAndAttributes)
{
    TXMLFile file;
    BuildExample(file);
    file["A"]->Texts.push_back("line one");
    file.AddNode("E");
    TXMLTreeView tree;
    tree.CreateNodeTree(file);
    std::string shown;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) Collect(tree.topLevelItem(i), 0, shown);
    EXPECT_EQ(shown,
              "A\n"
              " [TEXTS]\n"
              "  \"line one\"\n"
              " [ATTRIBUTES]\n"
              "  K1=1\n"
              "  K2=\n"
              " B\n"
              "  [ATTRIBUTES]\n"
              "   K3=x\n"
              "E\n");

    // The component fills the same view; a second fill replaces the items.
    const std::string path = TempPath("tree.xml");
    file.SaveToFile(path);
    TXMLFileComponent component;
    component.LoadFromFile(path);
    std::filesystem::remove(path);
    component.CreateNodeTree(tree);
    shown.clear();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) Collect(tree.topLevelItem(i), 0, shown);
    EXPECT_EQ(shown, "A\n [ATTRIBUTES]\n  K1=1\n  K2=\n B\n  [ATTRIBUTES]\n   K3=x\nE\n");
}

// The text writer gives the text of the tree the node writer fills, for
// values with every byte that is escaped, texts that merely look escaped,
// and plain ones; it tells where each child of the outermost element begins.
TEST(XmlTextWriter, WritesTheTextOfTheNodeTree)
{
    const std::string values[] = {"",      "plain 12.5", "a<b>c",  std::string("nul\0in", 6), "cr\r\nlf",
                                  "\\3C", "\\",        "\\Z9", "back\\slash", "\\0A\\5C"};
    const auto write = [&](TXMLWriter& writer) {
        writer.BeginNode("SLAVE");
        writer.Attribute("NAME", "top");
        for (int unit = 0; unit < 2; ++unit) {
            writer.BeginNode("EXTENSION_" + std::to_string(unit));
            for (const std::string& value : values) writer.Attribute("VALUE", value);
            writer.BeginNode("PORT");
            writer.Attribute("LABEL", values[unit + 2]);
            writer.EndNode();
            writer.EndNode();
        }
        writer.EndNode();
    };
    TXMLNode root;
    TXMLNodeWriter nodes(&root);
    write(nodes);
    std::string text;
    std::vector<std::size_t> starts;
    TXMLTextWriter textWriter(text);
    textWriter.ChildStarts = &starts;
    write(textWriter);
    ASSERT_EQ(root.u32GetNodeCount(), 1u);
    EXPECT_EQ(text, root.GetNodeAt(0)->strGetAsText());
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(text.compare(starts[0], 15, "<EXTENSION_0>\r\n"), 0);
    EXPECT_EQ(text.compare(starts[1], 15, "<EXTENSION_1>\r\n"), 0);
    TXMLFile back;
    back.LoadFromString(text);
    const TXMLNode* unit = back.GetNode("SLAVE", false)->GetNode("EXTENSION_1", false);
    ASSERT_TRUE(unit);
    for (std::uint32_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(unit->GetAttributeAt(i)->Value, values[i]) << i;
}

namespace {

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

struct BoundCase {
    const char* name;
    std::string text;
    // Empty: the text is within the bounds (3 deep, 5 elements, 4 attributes).
    std::string refusal;
};

class XmlParseBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(XmlParseBounds, ATextBeyondABoundIsRefusedAndLeavesNothing)
{
    const BoundCase& c = GetParam();
    TXMLFile file;
    file.AddNode("OLD");
    if (c.refusal.empty()) {
        file.ParseText(c.text, 3, 5, 4);
        TXMLFile unbounded;
        unbounded.ParseText(c.text);
        EXPECT_EQ(file.strGetAsText(), unbounded.strGetAsText());
        EXPECT_GT(file.u32GetNodeCount(), 0u);
        return;
    }
    try {
        file.ParseText(c.text, 3, 5, 4);
        ADD_FAILURE() << "not refused";
    } catch (const TXMLLimitError& e) {
        EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    EXPECT_EQ(file.u32GetNodeCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, XmlParseBounds,
    ::testing::Values(
        BoundCase{"AtEveryBound", "<A>\n<B>\n<C>\n<K>1</K>\n<L>2</L>\n</C>\n</B>\n<D>\n</D>\n</A>\n<E>\n<M>3</M>\n<N>4</N>\n</E>", ""},
        BoundCase{"OneLevelTooDeep", "<A>\n<B>\n<C>\n<D>\n</D>\n</C>\n</B>\n</A>", "elements nested deeper than 3"},
        BoundCase{"DeepOpeningsNeverClosed", Repeated("<A>\r\n", 100000), "elements nested deeper than 3"},
        BoundCase{"SixTopLevelElements", Repeated("<A>\n</A>\n", 6), "too many elements"},
        BoundCase{"SixElementsUnderOne", "<A>\n" + Repeated("<B>\n</B>\n", 5) + "</A>", "too many elements"},
        BoundCase{"FiveAttributes", "<A>\n" + Repeated("<K>1</K>\n", 5) + "</A>", "too many attributes"},
        BoundCase{"AttributesOverElements", "<A>\n<K>1</K>\n<L>2</L>\n</A>\n<B>\n<K>1</K>\n<L>2</L>\n<M>3</M>\n</B>",
                  "too many attributes"}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

}  // namespace
