#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "components/SelectDirDialog.h"
#include "components/SelectDirDialogWin.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

namespace fs = std::filesystem;
using testsupport::Dialogs;

namespace {

using ModalDriver = testsupport::ModalDriver<TSelectDirForm>;

// A form opened without a modal loop on a temporary directory.
class SelectDirFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp_.isValid());
        root_ = temp_.path().toStdString();
        fs::create_directory(root_ + "/Beta");
        std::ofstream(root_ + "/Beta/file.txt") << "data";
        fs::create_directory(root_ + "/Gamma");
        form_.vSetInitialDir(root_);
        form_.show();
    }
    void TearDown() override { form_.hide(); }

    std::vector<std::string> Listed() const { return form_.DirListBox->SubdirectoryNames(); }
    bool Exists(const std::string& name) const { return fs::is_directory(root_ + "/" + name); }

    QTemporaryDir temp_;
    std::string root_;
    TSelectDirForm form_;
};

}  // namespace

TEST_F(SelectDirFormTest, OpensOnTheInitialDirectory)
{
    EXPECT_EQ(form_.windowTitle(), "Select Directory");
    EXPECT_EQ(form_.DirListBox->Directory(), root_);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Beta", "Gamma"}));
    EXPECT_EQ(form_.DriveComboBox->currentText().toStdString(),
              TSelectDirForm::DriveOf(root_, TSelectDirForm::Drives()));

    // A directory that is gone opens its nearest existing ancestor.
    TSelectDirForm other;
    other.vSetInitialDir(root_ + "/Missing/Deeper");
    EXPECT_EQ(other.DirListBox->Directory(), root_);

    // Activating an entry opens it.
    form_.DirListBox->SetDirectory(root_ + "/Gamma");
    EXPECT_EQ(form_.DirListBox->Directory(), root_ + "/Gamma");
    EXPECT_TRUE(Listed().empty());
}

TEST_F(SelectDirFormTest, CreatesFolders)
{
    Dialogs().QueueInput(true, "Alpha");
    form_.NewFolderButton->click();
    EXPECT_TRUE(Exists("Alpha"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(Dialogs().Texts("input"), std::vector<std::string>{"Insert name"});
    EXPECT_TRUE(Dialogs().Texts("error").empty());

    const struct {
        bool ok;
        std::string name;
        const char* error;  // nullptr: none
    } cases[] = {
        {true, "Alpha", "Directory already exists!"},
        {true, std::string(300, 'x'), "Cannot create new folder!"},
        {true, "Beta/Inner", "Cannot create new folder!"},
        {true, "", "Invalid filename!"},
        {false, "Cancelled", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs().Clear();
        Dialogs().QueueInput(c.ok, c.name);
        form_.NewFolderButton->click();
        const auto errors = Dialogs().Texts("error");
        if (c.error)
            EXPECT_EQ(errors, std::vector<std::string>{c.error});
        else
            EXPECT_TRUE(errors.empty());
    }
    EXPECT_FALSE(Exists("Beta/Inner"));
    EXPECT_FALSE(Exists("Cancelled"));
    EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
}

TEST_F(SelectDirFormTest, DeletesEmptyFoldersOnly)
{
    // Nothing selected: nothing asked.
    form_.DeleteFolderButton->click();
    EXPECT_TRUE(Dialogs().Shown().empty());

    ASSERT_TRUE(form_.DirListBox->SelectName("Gamma"));
    Dialogs().QueueAnswer(false);
    form_.DeleteFolderButton->click();
    EXPECT_TRUE(Exists("Gamma"));

    ASSERT_TRUE(form_.DirListBox->SelectName("Gamma"));
    Dialogs().QueueAnswer(true);
    form_.DeleteFolderButton->click();
    EXPECT_EQ(Dialogs().Texts("question").back(), "Are you sure you want to delete folder Gamma ?");
    EXPECT_FALSE(Exists("Gamma"));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Beta"});
    EXPECT_TRUE(Dialogs().Texts("error").empty());

    ASSERT_TRUE(form_.DirListBox->SelectName("Beta"));
    Dialogs().QueueAnswer(true);
    form_.DeleteFolderButton->click();
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Cannot delete folder Beta!"});
    EXPECT_TRUE(Exists("Beta"));
    EXPECT_EQ(Listed(), std::vector<std::string>{"Beta"});

    // The root entry of the path is no folder of the current directory: the
    // (empty) directory shown is not removed through it.
    form_.DirListBox->SetDirectory(root_ + "/Beta");
    fs::remove(root_ + "/Beta/file.txt");
    form_.DirListBox->Refresh();
    Dialogs().Clear();
    form_.DirListBox->topLevelItem(0)->setSelected(true);
    Dialogs().QueueAnswer(true);
    form_.DeleteFolderButton->click();
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Cannot delete folder /!"});
    EXPECT_TRUE(Exists("Beta"));

    // An ancestor's entry names no folder of the current directory, even when
    // one of that name exists there: that empty folder stays.
    const std::string ancestor = fs::path(root_).filename().string();
    ASSERT_TRUE(fs::create_directory(root_ + "/Beta/" + ancestor));
    form_.DirListBox->Refresh();
    QTreeWidgetItem* ancestorItem = nullptr;
    for (QTreeWidgetItemIterator it(form_.DirListBox); *it; ++it)
        if ((*it)->text(0) == QString::fromStdString(ancestor) && (*it)->childCount() > 0) ancestorItem = *it;
    ASSERT_NE(ancestorItem, nullptr);
    Dialogs().Clear();
    form_.DirListBox->clearSelection();
    ancestorItem->setSelected(true);
    Dialogs().QueueAnswer(true);
    form_.DeleteFolderButton->click();
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Cannot delete folder " + ancestor + "!"});
    EXPECT_TRUE(fs::is_directory(root_ + "/Beta/" + ancestor));
}

TEST_F(SelectDirFormTest, DriveThatCannotBeReadLeavesBothControls)
{
    const int before = form_.DriveComboBox->currentIndex();
    form_.DriveComboBox->addItem("/no/such/drive", QByteArray("/no/such/drive"));
    form_.DriveComboBox->setCurrentIndex(form_.DriveComboBox->count() - 1);
    form_.DriveComboBoxChange();
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Cannot read drive /no/such/drive: !"});
    EXPECT_EQ(form_.DriveComboBox->currentIndex(), before);
    EXPECT_EQ(form_.DirListBox->Directory(), root_);

    form_.DriveComboBox->setCurrentIndex(0);  // "/"
    form_.DriveComboBoxChange();
    EXPECT_EQ(form_.DirListBox->Directory(), "/");
}

TEST_F(SelectDirFormTest, OkGivesTheListsDirectoryAndCancelAnEmptyOne)
{
    form_.DirListBox->SetDirectory(root_ + "/Beta");
    form_.OkButton->click();
    EXPECT_TRUE(form_.Result());
    EXPECT_EQ(form_.ChosenDir(), root_ + "/Beta");
    form_.show();
    form_.CancelButton->click();
    EXPECT_FALSE(form_.Result());
    EXPECT_EQ(form_.ChosenDir(), std::string());
}

TEST(SelectDirForm, DriveOfAPath)
{
    const std::vector<std::string> drives{"/", "/media/usb", "/media/usb/inner"};
    EXPECT_EQ(TSelectDirForm::DriveOf("/media/usb/x", drives), "/media/usb");
    EXPECT_EQ(TSelectDirForm::DriveOf("/media/usb", drives), "/media/usb");
    EXPECT_EQ(TSelectDirForm::DriveOf("/media/usb/inner/y", drives), "/media/usb/inner");
    EXPECT_EQ(TSelectDirForm::DriveOf("/media/usbstick", drives), "/");
    EXPECT_EQ(TSelectDirForm::DriveOf("/", drives), "/");
    EXPECT_EQ(TSelectDirForm::Drives().front(), "/");
}

TEST(SelectDirDialog, ExecuteReturnsTheChoice)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string root = temp.path().toStdString();
    fs::create_directory(root + "/Sub");

    TSelectDirDialog dialog;
    EXPECT_EQ(dialog.Caption, "Select Directory");
    dialog.InitialDir = root;
    {
        ModalDriver driver([](TSelectDirForm* form) { form->OkButton->click(); });
        EXPECT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.Dir, root);
    }
    {
        // Closing the window leaves Dir as it was.
        ModalDriver driver([](TSelectDirForm* form) { form->close(); });
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(dialog.Dir, root);
    }
    {
        // Cancel empties it.
        dialog.Caption = "Pick";
        QString title;
        ModalDriver driver([&](TSelectDirForm* form) {
            title = form->windowTitle();
            form->CancelButton->click();
        });
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(dialog.Dir, "");
        EXPECT_EQ(title, "Pick");
    }
}

TEST_F(SelectDirFormTest, PictureForAPerson)
{
    form_.resize(400, 460);
    form_.DirListBox->SelectName("Beta");
    const QImage image = form_.grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString(testsupport::ArtefactDirectory() + "/selectdir.png")));
}
