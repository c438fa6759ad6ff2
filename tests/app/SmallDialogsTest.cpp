#include <gtest/gtest.h>

#include <QKeyEvent>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/AboutPicture.h"
#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/Form_VisualDelay.h"
#include "app/about.h"
#include "components/JpegImage.h"
#include "components/ValueBar.h"
#include "platform/WidgetPicture.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

namespace {

void SavePicture(QWidget& widget, const std::string& name)
{
    const std::string file = testsupport::ArtefactDirectory() + "/" + name;
    EXPECT_TRUE(platform::WidgetPicture(widget).save(QString::fromStdString(file))) << file;
}

// The bold type button of the slave type dialog, as its caption; "" when
// none or more than one is bold.
std::string BoldTypeButton(const TSelectSlaveTypeDialogForm& form)
{
    std::string bold;
    for (QPushButton* b : {form.VX100Button, form.NB100Button, form.OB100Button}) {
        if (!b->font().bold()) continue;
        if (!bold.empty()) return "";
        bold = b->text().toStdString();
    }
    return bold;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slave type dialog

TEST(SelectSlaveTypeDialog, BuiltWithVarixSelected)
{
    TSelectSlaveTypeDialogForm form;
    EXPECT_EQ(form.windowTitle(), "Choose Slave Type");
    EXPECT_EQ(form.SlaveType, 1);
    EXPECT_EQ(form.Accepted, 0);
    EXPECT_EQ(BoldTypeButton(form), "Varix 100");
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    const std::pair<QPushButton*, const char*> buttons[] = {
        {form.VX100Button, "VX100Button"}, {form.NB100Button, "NB100Button"},
        {form.OB100Button, "OB100Button"}, {form.Button4, "Button4"},
        {form.Button5, "Button5"}};
    for (auto [button, name] : buttons) EXPECT_EQ(form.findChild<QPushButton*>(name), button) << name;
    EXPECT_EQ(form.OB100Button->text(), "   Ombra");
    EXPECT_EQ(form.Button4->text(), "OK");
    EXPECT_EQ(form.Button5->text(), "Cancel");
}

TEST(SelectSlaveTypeDialog, SelectTypeBoldsOnlyTheOfferedTypes)
{
    // Each step selects a type; types 2 and 3 have no button, so the bold
    // button stays the one chosen before.
    const struct {
        std::uint8_t type;
        const char* bold;
    } steps[] = {{4, "Nubra 100"}, {5, "   Ombra"}, {2, "   Ombra"}, {1, "Varix 100"},
                 {3, "Varix 100"}, {0, "Varix 100"}, {4, "Nubra 100"}};
    TSelectSlaveTypeDialogForm form;
    for (const auto& s : steps) {
        SCOPED_TRACE(int(s.type));
        form.SelectType(s.type);
        EXPECT_EQ(form.SlaveType, s.type);
        EXPECT_EQ(BoldTypeButton(form), s.bold);
    }
}

// Enter after a type button was clicked presses OK, with that type chosen.
TEST(SelectSlaveTypeDialog, EnterAfterATypeButtonPressesOk)
{
    TSelectSlaveTypeDialogForm form;
    testsupport::ModalDriver<TSelectSlaveTypeDialogForm> driver([&](TSelectSlaveTypeDialogForm* f) {
        f->NB100Button->click();
        f->NB100Button->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(f->NB100Button, &enter);
    });
    EXPECT_EQ(form.Execute(), 1);
    EXPECT_TRUE(driver.Acted());
    EXPECT_EQ(form.SlaveType, 4);
    EXPECT_FALSE(form.isVisible());
}

TEST(SelectSlaveTypeDialog, ExecuteKeepsTheSelectionFromOneUseToTheNext)
{
    using Driver = testsupport::ModalDriver<TSelectSlaveTypeDialogForm>;
    TSelectSlaveTypeDialogForm form;

    // First use: Varix 100 offered; Nubra 100 chosen and confirmed.
    {
        std::string offered;
        Driver driver([&](TSelectSlaveTypeDialogForm* f) {
            offered = BoldTypeButton(*f);
            f->NB100Button->click();
            f->Button4->click();
        });
        EXPECT_EQ(form.Execute(), 1);
        EXPECT_TRUE(driver.Acted());
        EXPECT_EQ(offered, "Varix 100");
        EXPECT_EQ(form.SlaveType, 4);
        EXPECT_FALSE(form.isVisible());
    }
    // Next use: opens with Nubra 100; Ombra pressed, then Cancel.
    {
        std::string offered;
        Driver driver([&](TSelectSlaveTypeDialogForm* f) {
            offered = BoldTypeButton(*f);
            f->OB100Button->click();
            f->Button5->click();
        });
        EXPECT_EQ(form.Execute(), 0);
        EXPECT_EQ(offered, "Nubra 100");
        EXPECT_EQ(form.SlaveType, 5) << "Cancel keeps a changed selection";
    }
    // The window's close button answers as Cancel, after an earlier OK too.
    {
        form.Accepted = 1;
        std::string offered;
        Driver driver([&](TSelectSlaveTypeDialogForm* f) {
            offered = BoldTypeButton(*f);
            f->close();
        });
        EXPECT_EQ(form.Execute(), 0);
        EXPECT_EQ(offered, "   Ombra");
        EXPECT_EQ(form.SlaveType, 5);
    }
}

// ---------------------------------------------------------------------------
// Visual delay

TEST(VisualDelay, BuiltAsABorderlessProgressBarWithItsTimerOff)
{
    TVisualDelay form;
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.ValueBar->Text(), "Connecting...");
    EXPECT_TRUE(form.ValueBar->TextEnabled());
    EXPECT_EQ(form.ValueBar->ValueBarMode(), vbmSTATUSBAR);
    EXPECT_EQ(form.DelayTimer->interval(), 100);
    EXPECT_FALSE(form.DelayTimer->isActive());

    form.SetDelay(2000);
    EXPECT_EQ(form.Delay, 2000);
    EXPECT_EQ(form.ValueBar->HighPoint(), 2000);
    EXPECT_EQ(form.ValueBar->Max(), 2000);
    form.SetDelay(500);  // the bar follows a shorter delay too
    EXPECT_EQ(form.ValueBar->HighPoint(), 500);
    EXPECT_EQ(form.ValueBar->Max(), 500);
}

TEST(VisualDelay, ClosesOnTheTickAfterTheBarHasReachedTheDelay)
{
    // The timer is slowed down so that only the test's own ticks count.
    const struct {
        std::int32_t delay;
        int ticks;
    } cases[] = {{2000, 21}, {100, 2}, {250, 4}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        TVisualDelay form;
        form.SetTickInterval(60 * 60 * 1000);
        form.SetDelay(c.delay);
        form.ValueBar->vSetValue(700);  // a bar left over from an earlier use
        int ticks = 0;
        int valueBeforeLastTick = -1;
        bool timerOnWhenShown = false;
        testsupport::ModalDriver<TVisualDelay> driver([&](TVisualDelay* f) {
            timerOnWhenShown = f->DelayTimer->isActive();
            while (f->isVisible() && ticks < 100) {
                valueBeforeLastTick = f->ValueBar->Value();
                f->DelayTimerTimer();
                ++ticks;
            }
        });
        form.Start();
        EXPECT_TRUE(timerOnWhenShown);
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(valueBeforeLastTick, c.delay);
        EXPECT_FALSE(form.DelayTimer->isActive());
    }
}

TEST(VisualDelay, StartReturnsWhenItsOwnTimerHasRunTheDelay)
{
    TVisualDelay form;
    form.SetTickInterval(1);
    // 2001 ticks: about 2 s at 1 ms a tick, 200 s at the designed 100 ms,
    // far beyond the minute after which the test gives up on the window.
    constexpr int kDelay = 200000;
    form.SetDelay(kDelay);
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the window did not close: not the fast ticks";
        form.reject();
    });
    rescue.start(60000);
    form.Start();
    EXPECT_TRUE(rescue.isActive()) << "closed by the test, not by its ticks";
    EXPECT_EQ(form.ValueBar->Value(), kDelay);
    EXPECT_FALSE(form.DelayTimer->isActive());
    EXPECT_FALSE(form.isVisible());
}

// ---------------------------------------------------------------------------
// About box

TEST(AboutBox, ShowsTheBuiltInPictureAndTheProductName)
{
    EXPECT_LT(kAboutPictureSize, 15u * 1024);
    EXPECT_EQ(DecodeJpeg(std::string(reinterpret_cast<const char*>(kAboutPicture), kAboutPictureSize)).size(),
              QSize(200, 120));

    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
    ASSERT_FALSE(box.Image->pixmap().isNull());
    EXPECT_EQ(box.Image->pixmap().size(), QSize(200, 120));
    box.SetProductName("Kestrovia PC Pro v1.20.7");
    EXPECT_EQ(box.ProductName->text(), "Kestrovia PC Pro v1.20.7");
    box.show();
    box.OKButton->click();
    EXPECT_FALSE(box.isVisible());
}

struct FactoryCase {
    const char* name;
    std::uint8_t modeBefore;
    std::optional<std::pair<bool, std::string>> input;  // the scripted input box, if one is expected
    std::uint8_t modeAfter;
    std::vector<std::string> information;
    bool closes;
};

void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }

class AboutBoxFactoryMode : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(AboutBoxFactoryMode, DoubleClickOnThePicture)
{
    const FactoryCase& c = GetParam();
    auto& dialogs = testsupport::Dialogs();
    if (c.input) dialogs.QueueInput(c.input->first, c.input->second);
    std::uint8_t mode = c.modeBefore;
    TAboutBox box;
    box.FactoryMode = &mode;
    box.show();
    box.ImageDblClick();
    EXPECT_EQ(mode, c.modeAfter);
    EXPECT_EQ(dialogs.Texts("information"), c.information);
    const auto shown = dialogs.Shown();
    const auto inputs = dialogs.Texts("input");
    if (c.input) {
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0], "Insert password");
        for (const auto& d : shown) {
            if (d.kind == "input") {
                EXPECT_EQ(d.caption, "Activate factory mode");
            }
        }
    } else {
        EXPECT_TRUE(inputs.empty());
    }
    EXPECT_EQ(box.isVisible(), !c.closes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutBoxFactoryMode,
    ::testing::Values(
        FactoryCase{"OnSwitchesOffWithoutAsking", 1, std::nullopt, 0,
                    {"Factory settings mode deactivated!"}, true},
        FactoryCase{"CodeInLowerCase", 0, std::pair{true, std::string("marvolen")}, 1,
                    {"Factory settings mode activated!"}, true},
        FactoryCase{"CodeInMixedCase", 0, std::pair{true, std::string("MarVolEN")}, 1,
                    {"Factory settings mode activated!"}, true},
        FactoryCase{"OtherValueCountsAsOff", 2, std::pair{true, std::string("MARVOLEN")}, 1,
                    {"Factory settings mode activated!"}, true},
        FactoryCase{"WrongCode", 0, std::pair{true, std::string("MARVOLE")}, 0, {}, false},
        FactoryCase{"CodeWithABlank", 0, std::pair{true, std::string("MARVOLEN ")}, 0, {}, false},
        FactoryCase{"EmptyEntry", 0, std::pair{true, std::string()}, 0, {}, false},
        FactoryCase{"Cancel", 0, std::pair{false, std::string("MARVOLEN")}, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AboutBox, WithoutAFactoryModeFlagADoubleClickDoesNothing)
{
    TAboutBox box;
    box.show();
    box.ImageDblClick();
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_TRUE(box.isVisible());
}

TEST(AboutBox, DoubleClickOnTheShownPictureSwitchesTheModeAndEndsTheModalBox)
{
    std::uint8_t mode = 1;
    TAboutBox box;
    box.FactoryMode = &mode;
    testsupport::ModalDriver<TAboutBox> driver([](TAboutBox* b) {
        const QPointF at(10, 10);
        QMouseEvent click(QEvent::MouseButtonDblClick, at, b->Image->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(b->Image, &click);
    });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
    EXPECT_TRUE(driver.Acted());
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(testsupport::Dialogs().Texts("information"),
              std::vector<std::string>{"Factory settings mode deactivated!"});
}

// ---------------------------------------------------------------------------

TEST(SmallDialogs, PicturesForAPerson)
{
    TSelectSlaveTypeDialogForm slaveType;
    slaveType.SelectType(4);
    slaveType.show();
    SavePicture(slaveType, "select_slave_type.png");
    slaveType.hide();

    TVisualDelay delay;
    delay.SetDelay(2000);
    delay.ValueBar->vSetValue(800);
    delay.show();
    SavePicture(delay, "visual_delay.png");
    delay.hide();

    TAboutBox about;
    about.SetProductName("Kestrovia PC Pro v1.20.7");
    about.show();
    SavePicture(about, "about_box.png");
    about.hide();
}
