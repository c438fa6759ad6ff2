#include "components/XMLFileComponent.h"

#include "components/XmlTreeView.h"

void TXMLFileComponent::CreateNodeTree(TXMLTreeView& tree) const
{
    tree.CreateNodeTree(file_);
}
