#include "components/XmlTreeView.h"

#include <utility>
#include <vector>

#include "components/Xmlfile.h"
#include "platform/Text.h"

TXMLTreeView::TXMLTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
}

void TXMLTreeView::CreateNodeTree(const TXMLFile& file)
{
    clear();
    for (std::uint32_t i = 0; i < file.u32GetNodeCount(); ++i) {
        const TXMLNode* node = file[i];
        if (!node) continue;
        auto* root = new QTreeWidgetItem(this, QStringList(platform::FromBytes(node->Name)));
        CreateNodeTree(*node, root);
    }
    expandAll();
}

void TXMLTreeView::CreateNodeTree(const TXMLNode& node, QTreeWidgetItem* parent)
{
    std::vector<std::pair<const TXMLNode*, QTreeWidgetItem*>> pending{{&node, parent}};
    while (!pending.empty()) {
        auto [current, item] = pending.back();
        pending.pop_back();
        if (!current->Texts.empty()) {
            auto* texts = new QTreeWidgetItem(item, QStringList(QStringLiteral("[TEXTS]")));
            for (const std::string& line : current->Texts)
                new QTreeWidgetItem(texts, QStringList(platform::FromBytes("\"" + line + "\"")));
        }
        if (current->u32GetAttributeCount() > 0) {
            auto* attributes = new QTreeWidgetItem(item, QStringList(QStringLiteral("[ATTRIBUTES]")));
            for (std::uint32_t i = 0; i < current->u32GetAttributeCount(); ++i) {
                const TXMLAttribute* a = current->GetAttributeAt(i);
                if (a) new QTreeWidgetItem(attributes, QStringList(platform::FromBytes(a->Name + "=" + a->Value)));
            }
        }
        // Items are created in order now; their contents are filled later,
        // the last pushed first, which does not change the item order.
        for (std::uint32_t i = 0; i < current->u32GetNodeCount(); ++i) {
            const TXMLNode* child = current->GetNodeAt(i);
            if (!child) continue;
            auto* childItem = new QTreeWidgetItem(item, QStringList(platform::FromBytes(child->Name)));
            pending.emplace_back(child, childItem);
        }
    }
}
