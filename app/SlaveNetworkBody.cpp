#include "app/SlaveNetworkBody.h"

#include <algorithm>
#include <vector>

#include "comm/CommStackPacket.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/XMLText.h"

namespace {

// The unit an element name names (EXTENSION_0 to EXTENSION_3), else -1.
int UnitOfName(const std::string& name)
{
    constexpr std::string_view prefix = "EXTENSION_";
    if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) return -1;
    const char digit = name.back();
    return digit >= '0' && digit < '0' + TSlaveNetworkBody::UnitCount ? digit - '0' : -1;
}

// The lines of a text one by one, as TXMLFile::SplitLineViews gives them:
// broken at CR LF, lone CR and lone LF, trimmed of blanks, empty ones left
// out; each byte is looked at a bounded number of times.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    // The next line, false at the end. Begin and End are its place in the text.
    bool Next(std::string_view& line)
    {
        while (pos_ < text_.size()) {
            std::size_t b = pos_;
            std::size_t e = text_.find_first_of("\r\n", pos_);
            if (e == std::string_view::npos) e = text_.size();
            pos_ = e;
            if (pos_ < text_.size()) pos_ += text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n' ? 2 : 1;
            while (b < e && (text_[b] == ' ' || text_[b] == '\t')) ++b;
            while (e > b && (text_[e - 1] == ' ' || text_[e - 1] == '\t')) --e;
            if (b == e) continue;
            Begin = b;
            End = e;
            line = text_.substr(b, e - b);
            return true;
        }
        return false;
    }
    // Whether the text holds expected at the start of the last line given,
    // ending a line: then the cursor goes on after it.
    bool StepOver(std::string_view expected)
    {
        const std::size_t after = Begin + expected.size();
        if (expected.empty() || after > text_.size() || text_.compare(Begin, expected.size(), expected) != 0)
            return false;
        if (after < text_.size() && text_[after] != '\r' && text_[after] != '\n') return false;
        End = after;
        pos_ = after;
        return true;
    }

    std::size_t Begin = 0;
    std::size_t End = 0;

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The direct children of the element whose text (from its opening line to
// its closing line) is given: each child's name and place in the text, and
// the element's own attribute lines.
struct Child {
    std::string Name;
    std::size_t Begin = 0;
    std::size_t End = 0;
};
void ElementParts(std::string_view text, std::vector<Child>& children, std::vector<std::string_view>& attributes)
{
    LineCursor cursor(text);
    std::string_view line;
    std::string name;
    if (!cursor.Next(line)) return;
    std::uint32_t depth = 1;
    Child* open = nullptr;
    while (depth > 0 && cursor.Next(line)) {
        if (open) open->End = cursor.End;
        switch (DovraBase::GetXMLLineType(line)) {
        case DovraBase::XML_ATTRIBUTE:
            if (depth == 1 && IsValuedAttributeLine(line)) attributes.push_back(line);
            break;
        case DovraBase::XML_NODE_OPEN:
            if (!ReadElementLineName(line, name)) break;
            if (++depth == 2) {
                children.push_back({name, cursor.Begin, cursor.End});
                open = &children.back();
            }
            break;
        case DovraBase::XML_NODE_CLOSE:
            if (--depth == 1) open = nullptr;
            break;
        default: break;
        }
    }
}

const Child* FirstNamed(const std::vector<Child>& children, const std::string& name)
{
    for (const Child& c : children)
        if (c.Name == name) return &c;
    return nullptr;
}

void TakeCounts(TXMLParseBudget& budget, const TSlaveNetworkBody::Counts& counts)
{
    if (budget.NodesLeft < counts.Elements) throw TXMLLimitError("too many elements");
    if (budget.AttributesLeft < counts.Attributes) throw TXMLLimitError("too many attributes");
    budget.NodesLeft -= counts.Elements;
    budget.AttributesLeft -= counts.Attributes;
}

}  // namespace

TSlaveNetworkBody::TSlaveNetworkBody() = default;
TSlaveNetworkBody::~TSlaveNetworkBody() = default;

bool TSlaveNetworkBody::Read(std::string_view text, const HintSource& hints)
{
    text_ = text;
    window_.reset();
    units_ = {};
    // Counted as the parse of the whole body counts what it makes.
    TXMLParseBudget budget{TCommStackPacket::kMaxBodyDepth, TCommStackPacket::kMaxBodyNodes,
                           TCommStackPacket::kMaxBodyAttributes};
    LineCursor cursor(text);
    std::string_view line;
    std::string name;
    while (cursor.Next(line)) {
        // At the top level only an element line that reads back opens anything.
        if (!ReadElementLineName(line, name)) continue;
        budget.Take(1);
        // The document's SLAVE is the first top-level element of that name
        // or the first child of that name of a top-level element, whichever
        // comes in an earlier top-level element (as TXMLFile::GetNode finds it).
        std::uint32_t slaveLevel = 0;
        if (name == "SLAVE") slaveLevel = 1;
        if (slaveLevel) {
            window_ = std::make_unique<TXMLNode>();
            window_->Name = name;
        }
        bool hintsAsked = false;
        Hints known{};
        Unit* unit = nullptr;
        std::uint32_t unitLevel = 0;
        std::uint32_t depth = 1;
        while (depth > 0 && cursor.Next(line)) {
            // A unit not closed ends with the text.
            if (unit) unit->End = cursor.End;
            switch (DovraBase::GetXMLLineType(line)) {
            case DovraBase::XML_ATTRIBUTE:
                if (!IsValuedAttributeLine(line)) break;
                budget.TakeAttribute();
                if (slaveLevel && depth == slaveLevel) window_->AddAttribute()->vSetFromText(line);
                if (unit) ++unit->Sizes.Attributes;
                break;
            case DovraBase::XML_NODE_OPEN: {
                if (!ReadElementLineName(line, name)) break;
                budget.Take(++depth);
                if (unit) {
                    ++unit->Sizes.Elements;
                    unit->Sizes.Depth = std::max(unit->Sizes.Depth, depth - unitLevel + 1);
                }
                if (!slaveLevel && !window_ && depth == 2 && name == "SLAVE") {
                    slaveLevel = 2;
                    window_ = std::make_unique<TXMLNode>();
                    window_->Name = name;
                    break;
                }
                if (!slaveLevel || depth != slaveLevel + 1) break;
                const int index = UnitOfName(name);
                // Only the first element of a unit's name counts, as GetNode finds it.
                if (index < 0 || units_[static_cast<std::size_t>(index)].Found) break;
                if (!hintsAsked && hints) known = hints(*window_);
                hintsAsked = true;
                Unit& found = units_[static_cast<std::size_t>(index)];
                found.Found = true;
                found.Begin = cursor.Begin;
                found.End = cursor.End;
                const Hint& hint = known[static_cast<std::size_t>(index)];
                // The budget was taken for the unit's own element already.
                if (hint.Sizes.Elements > 0 && cursor.StepOver(hint.Text)) {
                    if (budget.MaxDepth != 0 && depth - 1 + hint.Sizes.Depth > budget.MaxDepth)
                        throw TXMLLimitError("elements nested deeper than " + std::to_string(budget.MaxDepth));
                    Counts rest = hint.Sizes;
                    --rest.Elements;
                    TakeCounts(budget, rest);
                    found.End = cursor.End;
                    found.Sizes = hint.Sizes;
                    found.Hinted = true;
                    found.Closed = true;
                    --depth;
                    break;
                }
                found.Sizes = {1, 0, 1};
                unit = &found;
                unitLevel = depth;
                break;
            }
            case DovraBase::XML_NODE_CLOSE:
                --depth;
                if (unit && depth < unitLevel) {
                    unit->Closed = true;
                    unit = nullptr;
                }
                // The SLAVE element ends: nothing after it is read.
                if (slaveLevel && depth < slaveLevel) return true;
                break;
            default: break;
            }
        }
        if (slaveLevel) return true;
    }
    return false;
}

bool TSlaveNetworkBody::HasUnit(int unit) const
{
    return unit >= 0 && unit < UnitCount && units_[static_cast<std::size_t>(unit)].Found;
}

std::string_view TSlaveNetworkBody::UnitText(int unit) const
{
    if (!HasUnit(unit)) return {};
    const Unit& u = units_[static_cast<std::size_t>(unit)];
    return text_.substr(u.Begin, u.End - u.Begin);
}

TSlaveNetworkBody::Counts TSlaveNetworkBody::UnitCounts(int unit) const
{
    if (!HasUnit(unit) || !units_[static_cast<std::size_t>(unit)].Closed) return {};
    return units_[static_cast<std::size_t>(unit)].Sizes;
}

bool TSlaveNetworkBody::UnitHinted(int unit) const
{
    return HasUnit(unit) && units_[static_cast<std::size_t>(unit)].Hinted;
}

std::unique_ptr<TXMLNode> TSlaveNetworkBody::ParseUnit(int unit) const
{
    if (!HasUnit(unit)) return nullptr;
    const std::vector<std::string_view> lines = TXMLFile::SplitLineViews(UnitText(unit));
    auto node = std::make_unique<TXMLNode>();
    std::uint32_t index = 0;
    // Bounded when the body was read (with the unit at its own level there).
    TXMLParseBudget budget{TCommStackPacket::kMaxBodyDepth, TCommStackPacket::kMaxBodyNodes,
                           TCommStackPacket::kMaxBodyAttributes};
    node->ReadLines(lines, index, &budget);
    return node;
}

std::unique_ptr<TXMLNode> TSlaveNetworkBody::ParseUnitChanges(int unit, std::string_view previous) const
{
    if (!HasUnit(unit)) return nullptr;
    const std::string_view text = UnitText(unit);
    std::vector<Child> children, before;
    std::vector<std::string_view> attributes, attributesBefore;
    ElementParts(text, children, attributes);
    ElementParts(previous, before, attributesBefore);
    if (attributes != attributesBefore) return nullptr;
    auto node = std::make_unique<TXMLNode>();
    LineCursor first(text);
    std::string_view line;
    if (!first.Next(line) || !ReadElementLineName(line, node->Name)) return nullptr;
    for (const std::string_view a : attributes) node->AddAttribute()->vSetFromText(a);
    TXMLParseBudget budget{TCommStackPacket::kMaxBodyDepth, TCommStackPacket::kMaxBodyNodes,
                           TCommStackPacket::kMaxBodyAttributes};
    for (const Child& c : children) {
        // Only the first child of a name is ever looked up.
        if (FirstNamed(children, c.Name) != &c) continue;
        const std::string_view now = text.substr(c.Begin, c.End - c.Begin);
        const Child* was = FirstNamed(before, c.Name);
        if (was && previous.substr(was->Begin, was->End - was->Begin) == now) continue;
        const std::vector<std::string_view> lines = TXMLFile::SplitLineViews(now);
        std::uint32_t index = 0;
        node->AddNode(c.Name)->ReadLines(lines, index, &budget);
    }
    return node;
}
