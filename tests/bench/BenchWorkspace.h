#pragma once
// The benchmarks' workspace: the author station's windows saved as a
// workspace whose connections are COM1 to COM8 in order, the first
// openPorts of them opened at start; `more` may change the document further
// before it is written.

#include <cstdint>
#include <functional>
#include <string>

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "mainwindow/Main.h"

namespace benchsupport {

inline bool SaveWorkspaceOnLines(TMainForm& form, const std::string& file, std::uint32_t openPorts,
                                 const std::function<void(TXMLFile&)>& more = {})
{
    if (!form.SaveWorkspace(file)) return false;
    form.WPLoader.LoadFromFile(file);
    TXMLFile document;
    document.LoadFromString(form.WPLoader.Data());
    TXMLNode* list = document.GetNode("COM_PORT", true)->GetNode("CONNECTION_LIST", true);
    for (std::uint32_t i = 0; i < list->u32GetNodeCount(); ++i) {
        list->GetNodeAt(i)->GetAttribute("PORT", true)->Value = std::to_string(i);
        list->GetNodeAt(i)->GetAttribute("CONNECTED", true)->Value = i < openPorts ? "1" : "0";
    }
    if (more) more(document);
    form.WPLoader.SaveToFile(file, document.strGetAsText());
    return true;
}

}  // namespace benchsupport
