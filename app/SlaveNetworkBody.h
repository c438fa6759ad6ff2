#pragma once
// A slave window's network body ("ServerSlaveUpdate") read in one pass over
// its text, without making an element tree: the window's own attributes go
// into one element without children, and of each unit only where its element
// lies in the text is noted. A unit's element is made only when asked for.
//
// A reader that knows a unit's element from an earlier body passes its text
// as a hint: where the body holds the very same text, it is stepped over
// with one comparison instead of being read line by line. So a mirror whose
// owner sends an update in which one unit changed reads that unit only.
//
// What is read is what a parse of the whole body (TXMLFile::ParseText) would
// give for the SLAVE element the document's GetNode finds: its attributes,
// and for each unit the first child element named EXTENSION_0 to EXTENSION_3. The bounds
// of a received body (TCommStackPacket) hold as in that parse: more
// elements, attributes or depth than it may make raise TXMLLimitError.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class TXMLNode;

class TSlaveNetworkBody {
public:
    static constexpr int UnitCount = 4;

    // What a unit's element holds, for the bounds: its elements (itself
    // included), its attributes and its depth (1 for a unit without
    // children).
    struct Counts {
        std::uint32_t Elements = 0;
        std::uint32_t Attributes = 0;
        std::uint32_t Depth = 0;
    };
    // A unit's element as an earlier body held it: its text (UnitText) and counts.
    struct Hint {
        std::string_view Text;
        Counts Sizes;
    };
    using Hints = std::array<Hint, UnitCount>;
    // Asked once, at the first child element of SLAVE, with the attributes
    // read up to there.
    using HintSource = std::function<Hints(const TXMLNode& window)>;

    TSlaveNetworkBody();
    ~TSlaveNetworkBody();

    // Reads a body; the text must outlive the use of the units. False when it
    // has no SLAVE element. Raises TXMLLimitError beyond the bounds.
    bool Read(std::string_view text, const HintSource& hints = {});

    // The SLAVE element's attributes (no children); null before a Read
    // that found it.
    TXMLNode* Window() const { return window_.get(); }
    bool HasUnit(int unit) const;
    // The unit's element as it stands in the text, from the start of its
    // opening line to the end of its closing line (empty when it is missing):
    // equal texts read as equal elements.
    std::string_view UnitText(int unit) const;
    // Its counts; none (no Elements) for a unit whose element the text does
    // not close, which makes no hint: in another body it may end elsewhere.
    Counts UnitCounts(int unit) const;
    // Whether the unit's text was the hint's (stepped over, not read).
    bool UnitHinted(int unit) const;
    // The unit's element, made from its text; null when it is missing.
    std::unique_ptr<TXMLNode> ParseUnit(int unit) const;
    // The unit's element with its attributes but only those children (the
    // first of each name) whose text differs from the first child of that
    // name in previous, an earlier text of the unit: what a reader of the
    // first child of each name needs after reading previous. Null when the
    // unit is missing or its own attributes differ from previous's (then
    // the whole unit is to be read).
    std::unique_ptr<TXMLNode> ParseUnitChanges(int unit, std::string_view previous) const;

private:
    struct Unit {
        std::size_t Begin = 0;
        std::size_t End = 0;
        Counts Sizes;
        bool Found = false;
        bool Hinted = false;
        bool Closed = false;
    };

    std::string_view text_;
    std::unique_ptr<TXMLNode> window_;
    std::array<Unit, UnitCount> units_{};
};
