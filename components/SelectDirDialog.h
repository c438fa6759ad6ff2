#pragma once
// Directory selection dialog component: lets the operator pick a directory
// and, on the way, create and delete folders. The chosen directory comes back
// in Dir.
#include <string>

class TSelectDirDialog {
public:
    TSelectDirDialog() = default;
    ~TSelectDirDialog() = default;
    TSelectDirDialog(const TSelectDirDialog&) = delete;
    TSelectDirDialog& operator=(const TSelectDirDialog&) = delete;

    // Shows the form modally, opened on InitialDir when that is not empty.
    // True when the operator chose Ok (Dir then holds the directory); Cancel
    // empties Dir; closing the window leaves Dir as it was.
    bool Execute();

    std::string InitialDir;
    std::string Dir;
    std::string Caption = "Select Directory";
};
