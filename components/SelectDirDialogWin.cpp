#include "components/SelectDirDialogWin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/DovraDialogs.h"
#include "platform/OperatorDialogs.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;

QByteArray Bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

std::string FromByteArray(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// An absolute, normalised path without a trailing "/" (except the root).
std::string NormalisedPath(const std::string& path)
{
    fs::path p(path);
    if (p.is_relative()) {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        p = (ec ? fs::path("/") : cwd) / p;
    }
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text.empty() ? std::string("/") : text;
}

// A name that stands for one entry of a directory (no path, no "." or "..").
bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Undoes the octal escapes (\040 for a space...) of a /proc/mounts field.
std::string UnescapeMountField(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8) & 0xFF));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool StartsWithDir(const std::string& path, const std::string& dir)
{
    if (dir == "/") return !path.empty() && path.front() == '/';
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

}  // namespace

// ---------------------------------------------------------------------------
// Directory list

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(14);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        if (item) SetDirectory(FromByteArray(item->data(0, kPathRole).toByteArray()));
    });
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec || !Fill(NormalisedPath(cwd.string()))) Fill("/");
}

bool TDirectoryListBox::SetDirectory(const std::string& path)
{
    if (path.empty()) return false;
    return Fill(NormalisedPath(path));
}

void TDirectoryListBox::Refresh()
{
    if (!Fill(Directory_)) {
        // The directory went away: show the nearest ancestor that is left.
        fs::path p(Directory_);
        while (p.has_parent_path() && p != p.parent_path()) {
            p = p.parent_path();
            if (Fill(NormalisedPath(p.string()))) return;
        }
        Fill("/");
    }
}

bool TDirectoryListBox::Fill(const std::string& path)
{
    std::error_code ec;
    fs::directory_iterator it(path, fs::directory_options::none, ec);
    if (ec) return false;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code typeError;
        if (it->is_directory(typeError) && !typeError) names.push_back(name);
    }
    if (ec) return false;
    std::sort(names.begin(), names.end());

    clear();
    Directory_ = path;
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);

    // The path from the root down to the current directory.
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, "/");
    item->setData(0, kPathRole, Bytes("/"));
    item->setData(0, kNameRole, Bytes("/"));
    item->setIcon(0, openIcon);
    std::string walked;
    for (const fs::path& part : fs::path(path).relative_path()) {
        const std::string name = part.string();
        walked += "/" + name;
        auto* child = new QTreeWidgetItem(item);
        child->setText(0, platform::FromFileName(name));
        child->setData(0, kPathRole, Bytes(walked));
        child->setData(0, kNameRole, Bytes(name));
        child->setIcon(0, openIcon);
        item = child;
    }
    QFont bold = item->font(0);
    bold.setBold(true);
    item->setFont(0, bold);

    // The current directory's subdirectories.
    for (const std::string& name : names) {
        auto* child = new QTreeWidgetItem(item);
        child->setText(0, platform::FromFileName(name));
        child->setData(0, kPathRole, Bytes(path == "/" ? "/" + name : path + "/" + name));
        child->setData(0, kNameRole, Bytes(name));
        child->setIcon(0, closedIcon);
    }
    expandAll();
    clearSelection();
    setCurrentItem(nullptr);
    return true;
}

std::string TDirectoryListBox::SelectedName() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return {};
    return FromByteArray(selected.front()->data(0, kNameRole).toByteArray());
}

bool TDirectoryListBox::SelectedIsSubdirectory() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return !selected.isEmpty() && IsSubdirectoryItem(selected.front());
}

bool TDirectoryListBox::SelectName(const std::string& name)
{
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QTreeWidgetItem* item = *it;
        if (IsSubdirectoryItem(item) && FromByteArray(item->data(0, kNameRole).toByteArray()) == name) {
            setCurrentItem(item);
            item->setSelected(true);
            return true;
        }
    }
    return false;
}

bool TDirectoryListBox::IsSubdirectoryItem(const QTreeWidgetItem* item) const
{
    const std::string path = FromByteArray(item->data(0, kPathRole).toByteArray());
    return path != Directory_ && StartsWithDir(path, Directory_);
}

std::vector<std::string> TDirectoryListBox::SubdirectoryNames() const
{
    std::vector<std::string> names;
    for (QTreeWidgetItemIterator it(const_cast<TDirectoryListBox*>(this)); *it; ++it) {
        if (IsSubdirectoryItem(*it))
            names.push_back(FromByteArray((*it)->data(0, kNameRole).toByteArray()));
    }
    return names;
}

// ---------------------------------------------------------------------------
// The form

TSelectDirForm::TSelectDirForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowTitle("Select Directory");
    resize(545, 595);
    setMinimumSize(282, 460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TopToolBar = new QToolBar(this);
    TopToolBar->setFixedHeight(29);
    DriveComboBox = new QComboBox(TopToolBar);
    DriveComboBox->setFixedWidth(225);
    for (const std::string& drive : Drives())
        DriveComboBox->addItem(platform::FromBytes(drive), Bytes(drive));
    TopToolBar->addWidget(DriveComboBox);
    NewFolderButton = new QToolButton(TopToolBar);
    NewFolderButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    NewFolderButton->setToolTip("Create new folder");
    TopToolBar->addWidget(NewFolderButton);
    DeleteFolderButton = new QToolButton(TopToolBar);
    DeleteFolderButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    DeleteFolderButton->setToolTip("Delete folder");
    TopToolBar->addWidget(DeleteFolderButton);
    layout->addWidget(TopToolBar);

    DirListBox = new TDirectoryListBox(this);
    layout->addWidget(DirListBox, 1);

    BottomToolBar = new QToolBar(this);
    BottomToolBar->setFixedHeight(29);
    auto* spacer = new QWidget(BottomToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    BottomToolBar->addWidget(spacer);
    OkButton = new QPushButton("Ok", BottomToolBar);
    BottomToolBar->addWidget(OkButton);
    CancelButton = new QPushButton("Cancel", BottomToolBar);
    BottomToolBar->addWidget(CancelButton);
    layout->addWidget(BottomToolBar);

    connect(DriveComboBox, &QComboBox::activated, this, [this](int) { DriveComboBoxChange(); });
    connect(NewFolderButton, &QToolButton::clicked, this, [this] { NewFolderButtonClick(); });
    connect(DeleteFolderButton, &QToolButton::clicked, this, [this] { DeleteFolderButtonClick(); });
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
}

std::vector<std::string> TSelectDirForm::Drives()
{
    std::vector<std::string> drives{"/"};
    std::ifstream mounts("/proc/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string source, target;
        if (!(fields >> source >> target)) continue;
        source = UnescapeMountField(source);
        target = UnescapeMountField(target);
        // File systems on devices only; not the kernel's own trees.
        if (source.rfind("/dev/", 0) != 0) continue;
        if (StartsWithDir(target, "/proc") || StartsWithDir(target, "/sys") ||
            StartsWithDir(target, "/dev"))
            continue;
        if (!IsDirectory(target)) continue;
        if (std::find(drives.begin(), drives.end(), target) == drives.end()) drives.push_back(target);
    }
    std::sort(drives.begin() + 1, drives.end());
    return drives;
}

std::string TSelectDirForm::DriveOf(const std::string& path, const std::vector<std::string>& drives)
{
    std::string best = "/";
    for (const std::string& drive : drives)
        if (StartsWithDir(path, drive) && drive.size() > best.size()) best = drive;
    return best;
}

void TSelectDirForm::ShowDriveOfList()
{
    std::vector<std::string> drives;
    for (int i = 0; i < DriveComboBox->count(); ++i)
        drives.push_back(FromByteArray(DriveComboBox->itemData(i).toByteArray()));
    const int index = DriveComboBox->findData(Bytes(DriveOf(DirListBox->Directory(), drives)));
    if (index >= 0) DriveComboBox->setCurrentIndex(index);
}

void TSelectDirForm::vSetInitialDir(const std::string& dir)
{
    InitialDir_ = dir;
    if (!DirListBox->SetDirectory(dir)) {
        fs::path p(NormalisedPath(dir));
        while (p.has_parent_path() && p != p.parent_path()) {
            p = p.parent_path();
            if (DirListBox->SetDirectory(p.string())) break;
        }
    }
    ShowDriveOfList();
}

std::string TSelectDirForm::PathInList(const std::string& name) const
{
    const std::string& dir = DirListBox->Directory();
    return dir == "/" ? "/" + name : dir + "/" + name;
}

void TSelectDirForm::DriveComboBoxChange()
{
    std::vector<std::string> drives;
    for (int i = 0; i < DriveComboBox->count(); ++i)
        drives.push_back(FromByteArray(DriveComboBox->itemData(i).toByteArray()));
    const std::string remembered = DriveOf(DirListBox->Directory(), drives);
    const std::string chosen = FromByteArray(DriveComboBox->currentData().toByteArray());
    if (DirListBox->SetDirectory(chosen)) return;
    DovraBase::ShowErrorMessage("Cannot read drive " + chosen + ": !");
    // The list has stayed where it was; the drive box goes back to its drive.
    const int index = DriveComboBox->findData(Bytes(remembered));
    if (index >= 0) DriveComboBox->setCurrentIndex(index);
}

void TSelectDirForm::NewFolderButtonClick()
{
    std::string name = "NewFolder";
    const bool accepted = platform::Dialogs().InputBox("Create new folder", "Insert name", name);
    if (name.empty()) {
        DovraBase::ShowErrorMessage("Invalid filename!");
        return;
    }
    if (!accepted) return;
    const std::string path = PathInList(name);
    // A name with a "/" would reach into another directory: not a folder name.
    if (name.find('/') == std::string::npos && ::mkdir(path.c_str(), 0777) == 0) {
        DirListBox->Refresh();
        return;
    }
    if (name.find('/') == std::string::npos && IsDirectory(path))
        DovraBase::ShowErrorMessage("Directory already exists!");
    else
        DovraBase::ShowErrorMessage("Cannot create new folder!");
}

void TSelectDirForm::DeleteFolderButtonClick()
{
    const std::string name = DirListBox->SelectedName();
    if (name.empty()) return;
    if (!DovraBase::ShowYesNoQuestion("Are you sure you want to delete folder " + name + " ?", false))
        return;
    // Only an entry of the current directory is removed (and only when it is
    // empty). The root, an ancestor or the current directory itself never is:
    // the current directory's path with their name would name another folder.
    if (IsPlainName(name) && DirListBox->SelectedIsSubdirectory() && ::rmdir(PathInList(name).c_str()) == 0) {
        DirListBox->Refresh();
        return;
    }
    DovraBase::ShowErrorMessage("Cannot delete folder " + name + "!");
}

void TSelectDirForm::OkButtonClick()
{
    ChosenDir_ = DirListBox->Directory();
    Result_ = true;
    accept();
}

void TSelectDirForm::CancelButtonClick()
{
    ChosenDir_ = std::string();
    Result_ = false;
    reject();
}
