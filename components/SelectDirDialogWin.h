#pragma once
// The form of the directory selection dialog: a drive box (the file systems
// mounted on this machine), the directory list, buttons to create and delete
// a folder, and Ok and Cancel.
//
// Paths are byte strings; a path is shown through Latin-1 and each list
// entry keeps the exact bytes of its name.
#include <QDialog>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QToolBar;
class QToolButton;

// The directory list: the current directory's ancestors from the root down,
// the current directory, and its subdirectories. Activating an entry opens it.
class TDirectoryListBox : public QTreeWidget {
public:
    // Starts on the process's working directory.
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The directory shown (absolute, without a trailing "/" except for "/").
    const std::string& Directory() const { return Directory_; }
    // Opens a directory; false, and the list unchanged, when it cannot be
    // read.
    bool SetDirectory(const std::string& path);
    // Reads the current directory again.
    void Refresh();
    // The name of the selected entry; empty when nothing is selected.
    std::string SelectedName() const;
    // Whether the selected entry is a subdirectory of the current directory
    // (not the root, an ancestor or the current directory itself).
    bool SelectedIsSubdirectory() const;
    // Selects the subdirectory of that name; false when there is none.
    bool SelectName(const std::string& name);
    // Names of the current directory's subdirectories, sorted.
    std::vector<std::string> SubdirectoryNames() const;

private:
    bool Fill(const std::string& path);
    bool IsSubdirectoryItem(const QTreeWidgetItem* item) const;
    std::string Directory_;
};

class TSelectDirForm : public QDialog {
public:
    explicit TSelectDirForm(QWidget* parent = nullptr);

    // Opens the list on the directory (or, when it cannot be read, on the
    // nearest ancestor that can) and sets the drive box to its file system.
    void vSetInitialDir(const std::string& dir);

    // The result: the chosen directory after Ok, an empty text after Cancel,
    // nothing when the form was closed otherwise.
    const std::optional<std::string>& ChosenDir() const { return ChosenDir_; }
    bool Result() const { return Result_; }

    void DriveComboBoxChange();
    void NewFolderButtonClick();
    void DeleteFolderButtonClick();
    void OkButtonClick();
    void CancelButtonClick();

    // The mount points of the machine's file systems, "/" first.
    static std::vector<std::string> Drives();
    // The mount point (of the given list) that holds the path.
    static std::string DriveOf(const std::string& path, const std::vector<std::string>& drives);

    TDirectoryListBox* DirListBox;
    QToolBar* TopToolBar;
    QComboBox* DriveComboBox;
    QToolButton* NewFolderButton;
    QToolButton* DeleteFolderButton;
    QToolBar* BottomToolBar;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    // Puts the drive box on the drive of the list's directory.
    void ShowDriveOfList();
    std::string PathInList(const std::string& name) const;

    std::string InitialDir_;
    std::optional<std::string> ChosenDir_;
    bool Result_ = false;
};
