// File names beyond ASCII, chosen in the station's real file dialogs, in a
// program folder whose own name goes beyond ASCII: the workspace, the value
// log, the traffic log, the route list and the map picture are written and
// read under exactly the names chosen, and names that differ only beyond
// ASCII stay different files.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Form_Settings.h"
#include "app/Slave.h"
#include "components/DrawPanelPictures.h"
#include "components/Protector.h"
#include "components/Xmlfile.h"
#include "core/Definitions.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "tools/CommPortDataLog.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_MapView.h"
#include "tools/Form_VarixRouteList.h"

namespace {

// Chooses path in the next file dialog that opens, as an operator types it.
class ChooseInFileDialog {
public:
    explicit ChooseInFileDialog(const std::string& path)
        : driver_([path](QFileDialog* dialog) {
              dialog->selectFile(QString::fromUtf8(path.c_str()));
              static_cast<QDialog*>(dialog)->accept();
          })
    {
    }

private:
    testsupport::ModalDriver<QFileDialog> driver_;
};

struct NameCase {
    const char* name;
    const char* folder;  // part of the program folder's name
    const char* file;    // the base name chosen in the dialogs
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class FileNames : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        ASSERT_FALSE(folder.Path().empty());
        stationtest::StartStation(folder.Path().string());
        main = MainForm;
        ASSERT_TRUE(main && main->WasShown());
    }
    void TearDown() override { DestroyApplicationForms(); }

    std::string File(const std::string& suffix) const
    {
        return folder.File(std::string(GetParam().file) + suffix);
    }
    static bool Exists(const std::string& path)
    {
        std::error_code ec;
        return std::filesystem::is_regular_file(path, ec);
    }

    testsupport::TestDirectory folder{std::string("names_") + GetParam().folder};
    TMainForm* main = nullptr;
};

TEST_P(FileNames, WorkspaceAndValueLogKeepTheirNames)
{
    const std::string workspace = File(".vwp");
    const std::string valueLog = File(".log");

    // The value log saved under the chosen name becomes the stream's file.
    {
        ChooseInFileDialog choose(valueLog);
        ActionLogForm->SaveLogButtonClick();
    }
    ASSERT_TRUE(Exists(valueLog)) << valueLog;
    EXPECT_EQ(ActionLogForm->Log().LogFileName, valueLog);
    ActionLogForm->StreamToFileCheck()->setChecked(true);
    ASSERT_TRUE(ActionLogForm->Log().StreamToFile);

    main->CreateSlave(1);
    {
        ChooseInFileDialog choose(workspace);
        main->SaveWorkspaceCommand();
    }
    ASSERT_TRUE(Exists(workspace)) << workspace;
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    // Loaded from the menu through the open dialog: a good file, not "corrupted".
    testsupport::Dialogs().QueueAnswer(true);
    {
        ChooseInFileDialog choose(workspace);
        main->LoadWorkspaceCommand();
    }
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);
    EXPECT_EQ(ActionLogForm->Log().LogFileName, valueLog);
    EXPECT_TRUE(ActionLogForm->Log().StreamToFile);
    // The status names the file as the file system does.
    EXPECT_NE(ActionLogForm->StatusText().find(valueLog), std::string::npos)
        << "status: " << ActionLogForm->StatusText() << " file: " << valueLog;

    // The auto-boot choice in the settings dialog keeps the name too.
    SettingsForm->BrowseWorkspaceFile = [&] { return workspace; };
    SettingsForm->BrowseWPFileButtonClick();
    SettingsForm->UseAutoBootCheck->setChecked(true);
    ASSERT_TRUE(main->SaveSettings());
    EXPECT_EQ(main->SettingsDocument->GetNode("AUTO_BOOT", true)->strGetAttributeValue("WP_FILE_NAME", ""),
              workspace);
    main->LoadSettings();
    EXPECT_EQ(main->SettingsDocument->GetNode("AUTO_BOOT", true)->strGetAttributeValue("WP_FILE_NAME", ""),
              workspace);
    EXPECT_EQ(SettingsForm->WPFilenameEdit->text(), QString::fromUtf8(workspace.c_str()));
}

TEST_P(FileNames, TrafficLogRouteListAndMapPictureKeepTheirNames)
{
    // The traffic log proposes a name in the program folder and takes the
    // chosen one as it is.
    const std::string traffic = File(".txt");
    std::string chosen;
    {
        testsupport::ModalDriver<QFileDialog> driver([&](QFileDialog* dialog) {
            EXPECT_EQ(dialog->directory().absolutePath(), QString::fromUtf8(folder.Path().c_str()));
            dialog->selectFile(QString::fromUtf8(traffic.c_str()));
            static_cast<QDialog*>(dialog)->accept();
        });
        chosen = CommPortDataLogForm->SaveDialog(folder.File("LogMemoComPort1.txt"));
    }
    EXPECT_EQ(chosen, traffic);

    const std::string routes = File(" routes.txt");
    {
        ChooseInFileDialog choose(routes);
        chosen = RouteListEditor->SaveTextDialog();
    }
    EXPECT_EQ(chosen, routes);
    ASSERT_TRUE(RouteListEditor->SaveRouteListText(chosen));
    EXPECT_TRUE(Exists(routes)) << routes;

    const std::string picture = File(".bmp");
    SaveBitmapFile(QImage(16, 8, QImage::Format_RGB32), picture);
    {
        ChooseInFileDialog choose(picture);
        MapViewForm->LoadBackgroundImageButtonClick();
    }
    EXPECT_EQ(MapViewForm->BackgroundImage(), picture);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    MainFiles, FileNames,
    ::testing::Values(NameCase{"Umlaut", "Süd", "Süd Ωmega"}, NameCase{"Omega", "Ωmega", "Ωmega Nord"},
                      NameCase{"Japanese", "日本", "日本 ä"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Ωmega Nord.vwp" and "Σmega Nord.vwp" differ only beyond ASCII: two files,
// each with its own workspace.
TEST(FileNamesBeyondAscii, NamesDifferingOnlyBeyondAsciiStayTwoFiles)
{
    testsupport::Dialogs().Clear();
    testsupport::TestDirectory folder("names_pair");
    stationtest::StartStation(folder.Path().string());
    TMainForm* main = MainForm;
    const std::string omega = folder.File("Ωmega Nord.vwp");
    const std::string sigma = folder.File("Σmega Nord.vwp");
    main->CreateSlave(1);
    {
        ChooseInFileDialog choose(omega);
        main->SaveWorkspaceCommand();
    }
    main->CreateSlave(1);
    {
        ChooseInFileDialog choose(sigma);
        main->SaveWorkspaceCommand();
    }
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += entry.path().extension() == ".vwp";
    EXPECT_EQ(files, 2u);
    for (const auto& [name, slaves] : {std::pair{omega, 1u}, std::pair{sigma, 2u}}) {
        testsupport::Dialogs().QueueAnswer(true);
        {
            ChooseInFileDialog choose(name);
            main->LoadWorkspaceCommand();
        }
        EXPECT_EQ(main->SlaveList->GetCount(), slaves) << name;
    }
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    DestroyApplicationForms();
}

}  // namespace
