// The end of the program after the main window closed: the message loop
// ends whatever windows show, even a window that refuses its close (as the
// tool windows that only hide do, and as Qt's own quit would give up on),
// every other window is hidden and the pro-network server stops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTcpServer>
#include <QTimer>
#include <chrono>

#include "comm/NetPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "support/FreePort.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "tools/CommPortDataLog.h"
#include "tools/CommStackView.h"
#include "tools/DataTracker.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_MapView.h"

namespace {

// A window that never lets itself be closed.
class Stubborn : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST(EndProgram, FileExitEndsTheLoopWhateverWindowsShow)
{
    testsupport::Dialogs().Clear();
    testsupport::TestDirectory directory("end_program");
    stationtest::StartStation(directory.Path().string());
    ASSERT_TRUE(MainForm && MainForm->WasShown());
    MainForm->OnClosed = [] { EndProgram(); };
    std::uint16_t port = 0;
    port = testsupport::FreePort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(MainForm->NetPort->OpenServer(std::to_string(port))) << MainForm->NetPort->ServerError;
    Stubborn stubborn;
    const std::vector<QWidget*> shown = {DataTracker, ActionLogForm, CommPortDataLogForm, CommStackView,
                                         MapViewForm, &stubborn};
    for (QWidget* window : shown) window->show();

    // File, Exit once the loop runs; a loop that would not end is ended
    // after a while with another code.
    QTimer::singleShot(0, [] { MainForm->MenuAction("MenuItem12")->trigger(); });
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    stuck.start(10000);
    EXPECT_EQ(QApplication::exec(), 0) << "the loop ended through the exit";
    stuck.stop();
    for (QWidget* window : shown) EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    EXPECT_FALSE(MainForm->NetPort->IsServerOpen());
    DestroyApplicationForms();
}

}  // namespace
