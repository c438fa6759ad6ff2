#pragma once
// Writing an element tree in one pass, either into TXMLNode objects or
// straight into the text that TXMLNode::strGetAsText would give for them.
// The text form makes no object, list or line per element or attribute: a
// network body of a few hundred elements is one string, grown in place.
#include <string>
#include <string_view>
#include <vector>

class TXMLNode;

class TXMLWriter {
public:
    virtual ~TXMLWriter() = default;
    // Opens a child of the element open now; raises LibraryError for a name
    // that would not read back (see CheckWritableXMLName).
    virtual void BeginNode(std::string_view name) = 0;
    // Closes the element opened last.
    virtual void EndNode() = 0;
    // Appends an attribute to the element open now.
    virtual void Attribute(std::string_view name, std::string_view value) = 0;
};

// Adds to an existing node: children with AddNode, attributes with
// AddAttribute.
class TXMLNodeWriter : public TXMLWriter {
public:
    explicit TXMLNodeWriter(TXMLNode* root);
    void BeginNode(std::string_view name) override;
    void EndNode() override;
    void Attribute(std::string_view name, std::string_view value) override;

private:
    std::vector<TXMLNode*> Open_;
};

// Appends the lines of the elements to a text, each followed by CR LF, as
// TXMLNode::strGetAsText writes them (an element without a name writes no
// tag lines).
class TXMLTextWriter : public TXMLWriter {
public:
    explicit TXMLTextWriter(std::string& text) : Text_(text) {}
    void BeginNode(std::string_view name) override;
    void EndNode() override;
    void Attribute(std::string_view name, std::string_view value) override;
    // Appends lines that a text writer wrote for the element open now (its
    // attributes and children), as they are: a part of a text kept from an
    // earlier write goes in without being written again.
    void Lines(std::string_view lines) { Text_.append(lines); }

    // Where in the text each element opened inside the outermost one
    // begins, when given: the places a text may be cut into its parts.
    std::vector<std::size_t>* ChildStarts = nullptr;

private:
    std::string& Text_;
    // The names of the open elements, innermost last; kept for reuse.
    std::vector<std::string> Open_;
    std::size_t Depth_ = 0;
};
