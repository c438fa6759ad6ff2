#pragma once
// TXMLFileComponent: an XML document offered as a non-visual component. It
// owns one TXMLFile and forwards every operation to it; the tree view is the
// separate widget TXMLTreeView.
#include <cstdint>
#include <string>
#include <vector>

#include "components/Xmlfile.h"

class TXMLTreeView;

class TXMLFileComponent {
public:
    TXMLFileComponent() = default;
    TXMLFileComponent(const TXMLFileComponent&) = delete;
    TXMLFileComponent& operator=(const TXMLFileComponent&) = delete;

    void LoadFromFile(const std::string& fileName) { file_.LoadFromFile(fileName); }
    void SaveToFile(const std::string& fileName) { file_.SaveToFile(fileName); }
    std::string strGetAsText() { return file_.strGetAsText(); }
    TXMLNode* operator[](unsigned int index) const { return file_[index]; }
    TXMLNode* operator[](const std::string& name) const { return file_[name]; }
    // The first top-level element of that name (the same as operator[]).
    TXMLNode* GetNode(const std::string& name) const { return file_[name]; }
    // A new element with an empty name under parent (top level for null).
    TXMLNode* AddNode(TXMLNode* parent) { return file_.AddNode(parent); }
    TXMLAttribute* AddAttribute(const std::string& elementName) { return file_.AddAttribute(elementName); }
    std::uint32_t u32GetNodeCount() const { return file_.u32GetNodeCount(); }
    // The document's own lists; they stay owned by the document.
    TXMLNodes* pGetNodes() const { return file_.Nodes; }
    std::vector<std::string>* pGetFile() { return &file_.Lines; }
    void CreateNodeTree(TXMLTreeView& tree) const;
    std::uint32_t u32GetProgressStatus() const { return file_.u32GetProgressStatus(); }

private:
    TXMLFile file_;
};
