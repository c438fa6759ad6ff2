// The serial port setup form, driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>

#include "components/CommPort.h"
#include "components/CommPortSetupDialog.h"
#include "components/CommPortSetupDialogWin.h"

namespace {

const TdSetupDialogItemSet kAllItems{sdiCOMPORT, sdiBAUDRATE, sdiBYTESIZE, sdiSTOPBITS, sdiPARITYBITS, sdiFLOWCONTROL};
const TdBaudRateSet kAllRates{br1200,  br2400,  br4800,   br9600,   br14400,  br19200,
                              br38400, br56000, br57600, br115200, br128000, br256000};

QStringList Items(const QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

struct CommPortSetupFormTest : ::testing::Test {
    TCommPortSetup setup;
    TdSetupDialogItemSet items = kAllItems;
    TdBaudRateSet rates = kAllRates;
    bool result = false;
    TCommPortSetupDialogForm form;
    void Show()
    {
        form.SetData(&setup, &items, &rates, &result);
        form.FormShow();
    }
};

TEST_F(CommPortSetupFormTest, ListsAndCaptions)
{
    EXPECT_EQ(form.windowTitle(), "CommPort Setup Dialog");
    EXPECT_EQ(form.size(), QSize(265, 339));
    EXPECT_FALSE(form.PortList->isEnabled());  // until shown
    EXPECT_EQ(form.GroupBox1->title(), "Port");
    EXPECT_EQ(form.GroupBox3->title(), "Data Byte Size");
    EXPECT_EQ(form.PortList->count(), 16);
    EXPECT_EQ(form.PortList->itemText(15), "COM16");
    EXPECT_EQ(Items(form.ByteSizeList), QStringList({"4", "5", "6", "7", "8"}));
    EXPECT_EQ(Items(form.StopBitsList), QStringList({"1", "1.5", "2"}));
    EXPECT_EQ(Items(form.ParityBitsList), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(Items(form.FlowControlList), QStringList({"None", "Hardware", "Software", "Xon/Xoff"}));
    EXPECT_EQ(form.OkButton->text(), "Ok");
    EXPECT_EQ(form.CancelButton->text(), "Cancel");

    rates = {br19200, br9600};
    setup.ComPort = cpCOM03;
    setup.ByteSize = bs7;
    setup.ParityBits = pbSpace;
    Show();
    EXPECT_EQ(Items(form.BaudRateList), QStringList({"9600", "19200"}));
    EXPECT_EQ(form.BaudRateList->currentText(), "9600");
    EXPECT_EQ(form.PortList->currentText(), "COM3");
    EXPECT_EQ(form.ByteSizeList->currentText(), "7");
    EXPECT_EQ(form.ParityBitsList->currentText(), "Space");
}

TEST_F(CommPortSetupFormTest, OnlyEnabledListsChange)
{
    items = {sdiBAUDRATE};
    Show();
    for (QComboBox* list : {form.PortList, form.ByteSizeList, form.StopBitsList, form.ParityBitsList,
                            form.FlowControlList})
        EXPECT_FALSE(list->isEnabled());
    EXPECT_TRUE(form.BaudRateList->isEnabled());
    form.BaudRateList->setCurrentIndex(form.BaudRateList->findText("115200"));
    form.OkButtonClick();
    EXPECT_TRUE(result);
    TCommPortSetup expected;
    expected.BaudRate = br115200;
    EXPECT_EQ(setup, expected);
}

TEST_F(CommPortSetupFormTest, SelectionsBecomeSettings)
{
    Show();
    form.StopBitsList->setCurrentIndex(1);    // "1.5"
    form.ByteSizeList->setCurrentIndex(0);    // "4"
    form.ParityBitsList->setCurrentIndex(3);  // "Mark"
    form.PortList->setCurrentIndex(15);
    form.FlowControlList->setCurrentIndex(1);
    form.OkButtonClick();
    EXPECT_EQ(setup.StopBits, sbOnePointFive);
    EXPECT_EQ(setup.ByteSize, bs4);
    EXPECT_EQ(setup.ParityBits, pbMark);
    EXPECT_EQ(u32ParityBitsToValue(setup.ParityBits), 3u);
    EXPECT_EQ(setup.ComPort, cpCOM16);
    EXPECT_EQ(setup.FlowControl, fcHardware);

    // "Xon/Xoff" is software flow control; "Space" is parity code 4.
    form.FlowControlList->setCurrentIndex(3);
    form.ParityBitsList->setCurrentIndex(4);
    form.OkButtonClick();
    EXPECT_EQ(setup.FlowControl, fcSoftware);
    EXPECT_EQ(setup.ParityBits, pbSpace);
}

TEST_F(CommPortSetupFormTest, OkWithoutABaudEntryKeepsTheRate)
{
    setup.BaudRate = br256000;
    rates = {br9600};
    Show();
    EXPECT_EQ(form.BaudRateList->currentIndex(), -1);
    form.OkButtonClick();
    EXPECT_TRUE(result);
    EXPECT_EQ(setup.BaudRate, br256000);
}

TEST_F(CommPortSetupFormTest, CancelLeavesTheRecord)
{
    Show();
    form.PortList->setCurrentIndex(4);
    result = true;
    form.CancelButtonClick();
    EXPECT_FALSE(result);
    EXPECT_EQ(setup, TCommPortSetup{});
}

TEST(CommPortSetupDialogTest, ExecuteShowsTheFormModally)
{
    TCommPortSetup setup;
    TdSetupDialogItemSet items = kAllItems;
    TdBaudRateSet rates = kAllRates;
    TCommPortSetupDialog dialog;
    EXPECT_FALSE(dialog.Execute());  // nothing to edit

    dialog.Setup = &setup;
    dialog.SetupDialogItems = &items;
    dialog.ValidBaudRates = &rates;
    QTimer::singleShot(0, [] {
        auto* form = dynamic_cast<TCommPortSetupDialogForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->PortList->isEnabled());  // filled when shown
        form->PortList->setCurrentIndex(1);
        form->OkButton->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(setup.ComPort, cpCOM02);

    // Closing with the window's close button is no OK.
    QTimer::singleShot(0, [] {
        auto* form = QApplication::activeModalWidget();
        ASSERT_NE(form, nullptr);
        form->close();
    });
    EXPECT_FALSE(dialog.Execute());

    // The dialog says which port it sets: the port's owner names it.
    TCommPort port;
    port.vSetOwnerName("ComPort2");
    port.vSetSetupDialog(&dialog);
    std::string title;
    QTimer::singleShot(0, [&title] {
        QWidget* form = QApplication::activeModalWidget();
        ASSERT_NE(form, nullptr);
        title = form->windowTitle().toStdString();
        form->close();
    });
    EXPECT_FALSE(port.OpenSetupDialog());
    EXPECT_EQ(title, "CommPort Setup Dialog - ComPort2");
    EXPECT_TRUE(dialog.PortTitle.empty());
    port.vSetSetupDialog(nullptr);
}

}  // namespace
