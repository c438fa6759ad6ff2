#pragma once
// TXMLTreeView: a tree widget that shows an XML document: one root item per
// top-level element, under each element an item "[TEXTS]" with its text
// lines in double quotes (when it has any), an item "[ATTRIBUTES]" with one
// "name=value" item per attribute (when it has any), then one item per child
// element, filled by the same rule; everything expanded.
#include <QTreeWidget>

class TXMLFile;
class TXMLNode;

class TXMLTreeView : public QTreeWidget {
public:
    explicit TXMLTreeView(QWidget* parent = nullptr);

    // Replaces the items by the document's tree.
    void CreateNodeTree(const TXMLFile& file);
    // Adds the items of one element under parent (iteratively, so any depth
    // is shown without recursion).
    static void CreateNodeTree(const TXMLNode& node, QTreeWidgetItem* parent);
};
