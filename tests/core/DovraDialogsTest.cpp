#include "core/DovraDialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <thread>

#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

namespace {

// A frame of the station's own: it owns the named controls below it.
class PortFrame : public QWidget {
public:
    explicit PortFrame(QWidget* parent) : QWidget(parent)
    {
        setObjectName("PortFrame1");
        auto* layout = new QVBoxLayout(this);
        value = new QLineEdit(this);
        value->setObjectName("ValueEdit");
        state = new QLabel(this);
        state->setObjectName("StateLabel");
        layout->addWidget(value);
        layout->addWidget(state);
    }
    QLineEdit* value;
    QLabel* state;
};

// A form with controls directly on it, inside a group box and inside an
// unnamed container, a frame, a menu action and a child dialog.
class ControlsByNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<QWidget>();
        form->setObjectName("UnitConversionFrame");
        lowEdit = Add<QLineEdit>(form.get(), "AI1LowAlarmEdit");
        lowLabel = Add<QLabel>(form.get(), "AI1LowAlarmLabel");
        otherLow = Add<QLineEdit>(form.get(), "AI2LowAlarmEdit");
        minEdit = Add<QLineEdit>(form.get(), "AI1MinEdit");
        minEditTwin = Add<QLineEdit>(form.get(), "AI1MinEdit");
        group = Add<QGroupBox>(form.get(), "LimitsGroup");
        highEdit = Add<QLineEdit>(group, "AI1HighEdit");
        auto* unnamed = new QWidget(form.get());
        unitEdit = Add<QLineEdit>(unnamed, "AI1UnitEdit");
        frame = new PortFrame(form.get());
        menuItem = new QAction(form.get());
        menuItem->setObjectName("FileMenuItem");
        dialog = new QDialog(form.get());
        dialog->setObjectName("AI1LowDialog");
    }

    template <typename W>
    W* Add(QWidget* parent, const char* name)
    {
        auto* w = new W(parent);
        w->setObjectName(name);
        return w;
    }

    std::vector<QWidget*> AllControls() const
    {
        return {lowEdit, lowLabel, otherLow, minEdit, minEditTwin, group, highEdit, unitEdit,
                frame, frame->value, frame->state};
    }
    void DisableAll()
    {
        for (QWidget* w : AllControls()) w->setEnabled(false);
    }
    // The controls that are enabled themselves (not counting their parents).
    std::vector<QWidget*> Enabled() const
    {
        std::vector<QWidget*> result;
        for (QWidget* w : AllControls())
            if (!w->testAttribute(Qt::WA_ForceDisabled)) result.push_back(w);
        return result;
    }
    std::vector<QWidget*> Disabled() const
    {
        std::vector<QWidget*> result;
        for (QWidget* w : AllControls())
            if (w->testAttribute(Qt::WA_ForceDisabled)) result.push_back(w);
        return result;
    }

    std::unique_ptr<QWidget> form;
    QLineEdit *lowEdit, *otherLow, *minEdit, *minEditTwin, *highEdit, *unitEdit;
    QLabel* lowLabel;
    QGroupBox* group;
    PortFrame* frame;
    QAction* menuItem;
    QDialog* dialog;
};

using Controls = std::vector<QWidget*>;

TEST_F(ControlsByNameTest, DisablingByPatternTouchesOnlyMatchingControls)
{
    DovraBase::DisableControls(form.get(), "AI1Low*");
    EXPECT_EQ(Disabled(), (Controls{lowEdit, lowLabel}));
    EXPECT_TRUE(dialog->isEnabled()) << "a child window is not owned by the form";
}

TEST_F(ControlsByNameTest, PatternModes)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Names enabled;
    } cases[] = {
        // A star at one side: names that begin or end with the rest.
        {"*Edit", {"AI1LowAlarmEdit", "AI2LowAlarmEdit", "AI1MinEdit", "AI1MinEdit", "AI1HighEdit", "AI1UnitEdit"}},
        {"Min*", {}},
        {"AI1*", {"AI1LowAlarmEdit", "AI1LowAlarmLabel", "AI1MinEdit", "AI1MinEdit", "AI1HighEdit", "AI1UnitEdit"}},
        // Exact and containing: the first match only.
        {"AI1MinEdit", {"AI1MinEdit"}},
        {"*Low*", {"AI1LowAlarmEdit"}},
        // Inside a group box or an unnamed container the controls belong to the form.
        {"AI1High*", {"AI1HighEdit"}},
        {"AI1UnitEdit", {"AI1UnitEdit"}},
        // Below a frame the pattern matches exactly.
        {"State*", {}},
        {"StateLabel*", {"StateLabel"}},
        {"*StateLabel*", {"StateLabel"}},
        {"PortFrame1", {"PortFrame1"}},
        {"NoSuchControl", {}},
    };
    for (const Case& c : cases) {
        DisableAll();
        DovraBase::EnableControls(form.get(), c.pattern);
        Names enabled;
        for (QWidget* w : Enabled()) enabled.push_back(w->objectName().toStdString());
        EXPECT_EQ(enabled, c.enabled) << c.pattern;
    }
    DisableAll();
    DovraBase::EnableControls(form.get(), "AI1MinEdit");
    EXPECT_EQ(Enabled(), Controls{minEdit}) << "the first of two controls of that name";
}

TEST_F(ControlsByNameTest, StarEnablesEveryOwnedControlAndThoseOfFrames)
{
    DisableAll();
    DovraBase::EnableControls(form.get(), "*");
    EXPECT_EQ(Disabled(), Controls{});
    DovraBase::DisableControls(form.get(), "*");
    EXPECT_EQ(Enabled(), Controls{});
    EXPECT_TRUE(menuItem->isEnabled()) << "menu items are not controls";
}

TEST_F(ControlsByNameTest, MenuItemsKeepTheirState)
{
    DovraBase::DisableControls(form.get(), "*MenuItem");
    EXPECT_TRUE(menuItem->isEnabled());
    EXPECT_EQ(Disabled(), Controls{});
}

TEST_F(ControlsByNameTest, FindComponentByName)
{
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "Port*", false), frame);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "Low*", false), lowEdit);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "AI1MinEdit", false), minEdit);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "AI1HighEdit", false), highEdit);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "NoSuchName", false), nullptr);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "ai1minedit", false), nullptr);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "FileMenuItem", false), menuItem);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "StateLabel", false), nullptr);
    EXPECT_EQ(DovraBase::FindComponentByName(form.get(), "StateLabel", true), frame->state);
    EXPECT_EQ(DovraBase::FindComponentByName(nullptr, "StateLabel", true), nullptr);
}

TEST(DovraDialogsTest, PointInRectIncludesAllFourEdges)
{
    QRect rect;
    rect.setCoords(10, 20, 30, 40);
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{10, 20, true}, {30, 40, true}, {30, 20, true}, {20, 30, true},
                 {9, 30, false}, {31, 30, false}, {20, 19, false}, {20, 41, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DovraBase::PointInRect(rect, QPoint(c.x, c.y)), c.inside) << c.x << "," << c.y;

    EXPECT_EQ(&DovraBase::ClearRect(rect), &rect);
    EXPECT_EQ(rect.left() | rect.top() | rect.right() | rect.bottom(), 0);
    EXPECT_TRUE(DovraBase::PointInRect(rect, QPoint(0, 0)));
}

TEST(DovraDialogsTest, MessagesReachTheOperatorDialogs)
{
    auto& dialogs = testsupport::Dialogs();
    DovraBase::ShowErrorMessage("Port failed");
    DovraBase::ShowInformationMessage("Done");
    DovraBase::ShowWarningMessage("Careful");
    const auto shown = dialogs.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].text, "Port failed");
    EXPECT_EQ(shown[1].kind, "information");
    EXPECT_EQ(shown[2].kind, "warning");
    EXPECT_EQ(shown[2].text, "Careful");
}

TEST(DovraDialogsTest, QuestionsAnswerYesOnlyForYes)
{
    auto& dialogs = testsupport::Dialogs();
    dialogs.QueueAnswer(true);
    dialogs.QueueAnswer(false);
    EXPECT_TRUE(DovraBase::ShowYesNoQuestion("Delete slave?", true));
    EXPECT_FALSE(DovraBase::ShowYesNoQuestion("Delete slave?", false));
    const auto shown = dialogs.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_FALSE(shown[1].warning);
}

TEST(DovraDialogsTest, InputQueryPromptsInputAndKeepsTheValueOnCancel)
{
    auto& dialogs = testsupport::Dialogs();
    std::string value = "old";
    dialogs.QueueInput(true, "new name");
    EXPECT_TRUE(DovraBase::ShowInputQuery("Rename", value));
    EXPECT_EQ(value, "new name");
    dialogs.QueueInput(false, "ignored");
    EXPECT_FALSE(DovraBase::ShowInputQuery("Rename", value));
    EXPECT_EQ(value, "new name");
    EXPECT_EQ(dialogs.Texts("input"), (std::vector<std::string>{"Input", "Input"}));
    EXPECT_EQ(dialogs.Shown().front().caption, "Rename");
}

TEST(DovraDialogsTest, WorkerThreadMessagesArePostedAndQuestionsRefused)
{
    auto& dialogs = testsupport::Dialogs();
    bool answer = true;
    std::thread worker([&] {
        DovraBase::ShowErrorMessage("from worker");
        answer = DovraBase::ShowYesNoQuestion("from worker?", false);
    });
    worker.join();
    EXPECT_FALSE(answer);
    EXPECT_TRUE(testsupport::WaitFor([&] { return dialogs.Texts("error").size() == 1; }));
    EXPECT_EQ(dialogs.Texts("error").front(), "from worker");
    EXPECT_TRUE(dialogs.Texts("question").empty());
}

}  // namespace
