// The unit conversion editor in the running station: which slave window it
// edits (first show, activation, pop-up menu item, a closing window), its
// tabs and size per device type, the page's check boxes, "Use", and a polled
// simulated slave whose analog input shows in the units set here and raises
// its alarm at the limit set here.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>

#include "app/Frame_PortAnalog.h"
#include "app/SlaveFrame.h"
#include "components/Led.h"
#include "components/ValueBar.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "tools/Frame_UnitConversion.h"
#include "units/UnitsStation.h"

using PI = TSlaveFrameModel::PortIndex;

namespace {

class UnitConversionWindowTest : public unitstest::StationTest {
protected:
    void SetUp() override
    {
        unitstest::StationTest::SetUp();
        editor = UnitConversion;
    }
    void Activate(TMDIChild* child) { main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(TMainForm::OuterWindow(child))); }
    void MenuItem(TMDIChild* child) { child->PopupMenuItem("UnitConversionMenuItem")->trigger(); }
    static void Type(QLineEdit* edit, const std::string& text) { edit->setText(platform::FromBytes(text)); }
    static std::string Text(const QLineEdit* edit) { return platform::ToBytes(edit->text()); }
    static std::string Text(const TValueField* field) { return platform::ToBytes(field->text()); }
    std::string TabText(int index) const { return platform::ToBytes(editor->PageControl()->tabText(index)); }

    TUnitConversion* editor = nullptr;
};

TEST_F(UnitConversionWindowTest, FollowsTheSlaveWindowShownActivatedOrAsked)
{
    EXPECT_EQ(editor->Caption(), "Unit Conversion Setup");
    EXPECT_EQ(editor->SlaveWindow(), nullptr);
    TMDIChild* analog = main->CreateSlave(1);
    EXPECT_EQ(editor->SlaveWindow(), analog);
    TMDIChild* counter = main->CreateSlave(5);
    EXPECT_EQ(editor->SlaveWindow(), counter);
    EXPECT_FALSE(editor->isVisible());

    // Hidden, the editor does not follow the active window.
    Activate(analog);
    EXPECT_EQ(editor->SlaveWindow(), counter);

    MenuItem(analog);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->SlaveWindow(), analog);
    EXPECT_EQ(editor->Caption(), analog->Caption());
    // The base unit's page is named after the window edited, not the one made last.
    EXPECT_EQ(TabText(0), analog->Caption());
    EXPECT_EQ(editor->size(), QSize(641, 361));
    EXPECT_FALSE(editor->Page(0)->UseButton()->isEnabled());
    EXPECT_EQ(Text(editor->Page(0)->AI(0).UnitEdit), "%");
    // The help lamp shows the editor's help item from the main window's texts.
    ASSERT_EQ(editor->HelpFileHandler, main->HelpFileHandler.get());
    editor->HelpLed()->Click();
    EXPECT_EQ(testsupport::Dialogs().Texts("information").size(), 1u);

    // Visible, it follows: a counter base unit shrinks it to one group.
    Activate(counter);
    EXPECT_EQ(editor->SlaveWindow(), counter);
    EXPECT_EQ(editor->Caption(), counter->Caption());
    EXPECT_EQ(editor->size(), QSize(373, 180));
    TUnitConversionFrame* page = editor->Page(0);
    EXPECT_TRUE(page->CI(0).Group->isVisibleTo(page));
    EXPECT_FALSE(page->CI(1).Group->isVisibleTo(page));
    EXPECT_FALSE(page->AI(0).Group->isVisibleTo(page));
    EXPECT_EQ(page->CI(0).Group->y(), 6);
    EXPECT_EQ(page->UseButton()->pos(), QPoint(277, 59));
    EXPECT_EQ(page->CloseButton()->pos(), QPoint(277, 89));

    // A renamed slave window names the page "Slave" after itself.
    counter->SetSlaveName("Meter");
    EXPECT_EQ(TabText(0), "Meter");
    // Another window's new name is not the page's: it names what is edited.
    analog->SetSlaveName("Tank");
    EXPECT_EQ(TabText(0), "Meter");

    // The window it edits closes: the editor lets go and hides.
    // A close the operator refuses keeps the binding.
    testsupport::Dialogs().QueueAnswer(false);
    TMainForm::OuterWindow(counter)->close();
    ASSERT_EQ(main->SlaveList->GetCount(), 2u);
    EXPECT_EQ(editor->SlaveWindow(), counter);
    EXPECT_TRUE(editor->isVisible());
    editor->Page(0)->EditChanged();
    counter->CloseSilently = true;
    TMainForm::OuterWindow(counter)->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->SlaveWindow(), nullptr);
    EXPECT_EQ(editor->Caption(), "Unit Conversion Setup");
    EXPECT_FALSE(editor->Page(0)->UseButton()->isEnabled());
    editor->Page(0)->UseButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{});
    // Activating another window while hidden binds nothing.
    Activate(analog);
    EXPECT_EQ(editor->SlaveWindow(), nullptr);
}

// Hidden, the editor only notes the window that showed last; it shows that
// window's ports when it shows, not those of the window it showed before.
TEST_F(UnitConversionWindowTest, HiddenEditorShowsTheLastBoundWindowWhenShown)
{
    TMDIChild* first = main->CreateSlave(1);
    MenuItem(first);
    ASSERT_EQ(Text(editor->Page(0)->AI(0).UnitEdit), "%");
    editor->CloseButtonClick();
    ASSERT_FALSE(editor->isVisible());
    first->Frame(0)->Port(PI::AI1)->SetUnit("bar");
    TMDIChild* second = main->CreateSlave(2);
    second->Frame(0)->Port(PI::AI1)->SetUnit("psi");
    ASSERT_EQ(editor->SlaveWindow(), second);
    editor->ShowEditor();
    EXPECT_EQ(Text(editor->Page(0)->AI(0).UnitEdit), "psi");
    EXPECT_EQ(editor->Caption(), second->Caption());
}

TEST_F(UnitConversionWindowTest, TabsForPresentExtensionsOfKnownTypes)
{
    TMDIChild* child = main->CreateSlave(4);
    child->Frame(1)->SetDeviceType(1);
    child->Frame(1)->SetPresent(true);
    child->Frame(2)->SetDeviceType(3);
    child->Frame(2)->SetPresent(true);
    child->Frame(3)->SetDeviceType(1);
    MenuItem(child);
    QTabWidget* tabs = editor->PageControl();
    EXPECT_EQ(TabText(1), "Extension 1");
    EXPECT_TRUE(tabs->isTabVisible(0));
    EXPECT_TRUE(tabs->isTabVisible(1));
    EXPECT_FALSE(tabs->isTabVisible(2));
    EXPECT_FALSE(tabs->isTabVisible(3));
    // Page 1 edits the first extension's ports, page 0 the base unit's.
    EXPECT_TRUE(editor->Page(0)->CO(0).Group->isVisibleTo(editor->Page(0)));
    EXPECT_FALSE(editor->Page(0)->CO(0).UnitEdit->isVisibleTo(editor->Page(0)));
    Type(editor->Page(1)->AI(1).UnitEdit, "psi");
    editor->Page(1)->UseButtonClick();
    EXPECT_EQ(child->Frame(1)->Port(PI::AI2)->Unit, "psi");
    EXPECT_EQ(child->Frame(0)->Port(PI::AI2)->Unit, "%");

    // A base unit of type 3 leaves the page "Slave" empty.
    TMDIChild* digital = main->CreateSlave(3);
    MenuItem(digital);
    EXPECT_FALSE(editor->Page(0)->isVisibleTo(editor->PageControl()->widget(0)));
}

TEST_F(UnitConversionWindowTest, CheckBoxesOfThePage)
{
    TMDIChild* child = main->CreateSlave(1);
    MenuItem(child);
    TUnitConversionFrame* page = editor->Page(0);
    const auto& ai1 = page->AI(0);
    TVarixPort* port = child->Frame(0)->Port(PI::AI1);

    ai1.ADCheck->setChecked(true);
    EXPECT_FALSE(ai1.UnitLabel->isEnabled());
    EXPECT_FALSE(ai1.UnitEdit->isEnabled());
    EXPECT_TRUE(ai1.ADInvertedCheck->isEnabled());
    EXPECT_EQ(ai1.LowAlarmLabel->text().toStdString(), "Low Point Value");
    EXPECT_EQ(ai1.HighAlarmLabel->text().toStdString(), "High Point Value");
    EXPECT_TRUE(page->UseButton()->isEnabled());
    // The A/D check waits for Use; the inversion reaches the port at once.
    EXPECT_FALSE(port->ADActive);
    ai1.ADInvertedCheck->setChecked(true);
    EXPECT_TRUE(port->ADInverted);
    page->UseButtonClick();
    EXPECT_TRUE(port->ADActive);
    EXPECT_FALSE(page->UseButton()->isEnabled());
    // Switching A/D off clears the inversion, on the port too, without Use.
    ai1.ADCheck->setChecked(false);
    EXPECT_FALSE(ai1.ADInvertedCheck->isChecked());
    EXPECT_FALSE(ai1.ADInvertedCheck->isEnabled());
    EXPECT_FALSE(port->ADInverted);
    EXPECT_TRUE(port->ADActive);
    EXPECT_EQ(ai1.LowAlarmLabel->text().toStdString(), "Low Alarm Value");

    // A failing check keeps the entries and Use; nothing is written.
    Type(ai1.MinEdit, "low");
    page->UseButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Invalid Min Value in Analog Input 1"});
    EXPECT_EQ(Text(ai1.MinEdit), "low");
    EXPECT_TRUE(page->UseButton()->isEnabled());
    EXPECT_TRUE(port->ADActive);
    // Fixed, the next Use writes, and the bar gets its points.
    Type(ai1.MinEdit, "0");
    Type(ai1.MaxEdit, "3");
    Type(ai1.LowAlarmEdit, "1");
    Type(ai1.HighAlarmEdit, "2");
    page->UseButtonClick();
    EXPECT_FALSE(port->ADActive);
    EXPECT_DOUBLE_EQ(port->MaxValue, 3.0);
    EXPECT_EQ(ai1.ValueBar->LowPoint(), 33);
    EXPECT_EQ(ai1.ValueBar->HighPoint(), 66);

    // Auto mode of a counter output: "Hz", one per count, locked.
    TMDIChild* counter = main->CreateSlave(4);
    Activate(counter);
    ASSERT_EQ(editor->SlaveWindow(), counter);
    page = editor->Page(0);
    page->CO(1).AutoModeCheck->setChecked(true);
    EXPECT_EQ(Text(page->CO(1).UnitEdit), "Hz");
    EXPECT_EQ(Text(page->CO(1).UnitCountEdit), "1.00");
    EXPECT_FALSE(page->CO(1).UnitEdit->isEnabled());
    EXPECT_FALSE(page->CO(1).UnitCountLabel->isEnabled());
    Type(page->CI(0).InitialValueEdit, "-1");
    page->UseButtonClick();
    TVarixPort* co2 = counter->Frame(0)->Port(PI::CO2);
    EXPECT_TRUE(co2->AutoMode);
    EXPECT_EQ(co2->Unit, "Hz");
    EXPECT_EQ(counter->Frame(0)->Port(PI::CI1)->InitialValue, 4294967295u);
    editor->UpdateView();
    EXPECT_EQ(Text(page->CI(0).InitialValueEdit), "4294967295");
}

TEST_F(UnitConversionWindowTest, PolledAnalogInputInUserUnitsRaisesItsAlarm)
{
    OpenPort();
    TMDIChild* child = main->CreateSlave(1);
    ASSERT_EQ(child->Poller.SlaveAddress, 1u);
    MenuItem(child);
    TUnitConversionFrame* page = editor->Page(0);
    Type(page->AI(0).UnitEdit, "bar");
    Type(page->AI(0).MaxEdit, "10");
    Type(page->AI(0).LowAlarmEdit, "2");
    Type(page->AI(0).HighAlarmEdit, "8");
    page->UseButtonClick();
    ASSERT_FALSE(page->UseButton()->isEnabled());
    EXPECT_EQ(page->AI(0).ValueBar->LowPoint(), 20);
    EXPECT_EQ(page->AI(0).ValueBar->HighPoint(), 80);

    TAnalogInputPortFrame* frame = child->Frame(0)->AnalogInputPortFrame(1);
    TVarixPort* port = child->Frame(0)->Port(PI::AI1);
    struct Step {
        const char* inputs;
        const char* shown;
        std::int8_t alarm;
        platform::WindowColor colour;
    };
    // Alarm limits 2 and 8 bar lie at raw 1188 and 2772.
    const Step steps[] = {{"07BC000", "5", 0, platform::clTeal},
                          {"0AD4000", "8", 0, platform::clTeal},
                          {"0AD5000", "8.003", 3, platform::clRed},
                          {"04A3000", "1.996", 4, platform::clYellow}};
    for (const Step& s : steps) {
        Poll(child, s.inputs);
        EXPECT_EQ(Text(frame->Edit()), s.shown) << s.inputs;
        EXPECT_EQ(port->AlarmState, s.alarm) << s.inputs;
        EXPECT_EQ(frame->ValueBar()->MainColor(), s.colour) << s.inputs;
    }
    // The value log heard every answer, in mA and in bar.
    const std::deque<std::string>& lines = ActionLogForm->Log().LogLines;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "T#LOG#" + child->Caption() + "#LOG#Analog Input 1#LOG#7.25#LOG#2.00");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    Poll(child, "0AD5000");
    const QImage slavePicture = child->Picture();
    EXPECT_TRUE(slavePicture.save(QString::fromStdString(Artefact("unit_conversion_slave.png"))));
    const QImage picture = platform::WidgetPicture(*editor);
    EXPECT_TRUE(picture.save(QString::fromStdString(Artefact("unit_conversion.png"))));
    TMDIChild* counter = main->CreateSlave(5);
    MenuItem(counter);
    EXPECT_TRUE(platform::WidgetPicture(*editor).save(QString::fromStdString(Artefact("unit_conversion_counter.png"))));
}

TEST_F(UnitConversionWindowTest, MirrorWindowsLogTheirPorts)
{
    TMDIChild* local = main->CreateSlave(1);
    TXMLFile document;
    TXMLNode* node = document.AddNode("SLAVE");
    local->WriteNetworkXML(node);
    node->GetAttribute("SLAVE_ID", true)->Value = "7A7AB0B0";
    TMDIChild* mirror = main->CreateRemoteSlave(node, "127.0.0.2");
    ASSERT_TRUE(mirror && mirror->Poller.Remote);
    mirror->Frame(0)->Port(PI::AI2)->SetValue(660);
    const std::deque<std::string>& lines = ActionLogForm->Log().LogLines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back(), "T#LOG#" + mirror->Caption() + "#LOG#Analog Input 2#LOG#4.03#LOG#0.00");
    EXPECT_EQ(mirror->SlaveLogLines.size(), 1u);
}

}  // namespace
