// The route list editor with real slave windows on a stack whose serial
// line leads to the simulated slave: routed flags and texts, value copying
// with one "SET" per target window, the selectors and the OK check, the
// operator's messages, the text export and the workspace node.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QMdiArea>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/SlaveTestSupport.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/Form_VarixRouteList.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

class RouteEditorFixture : public ::testing::Test {
protected:
    RouteEditorFixture()
    {
        testsupport::Dialogs().Clear();
        area.resize(1400, 700);
        area.show();
        // An answer time the simulated slave meets with room on a busy machine
        // under the sanitizers, and short enough for the unanswered cases.
        services.stack->ComPort->SetAlarmTime(1000);
        slaves.SetDeleteData(false);
        editor.RouteList = &services.routes;
        editor.SlaveList = &slaves;
        editor.OpenPortDialog = [](TCommPort*) { return false; };
        slavetest::HandRouteEvents(services.routes, editor);
        line.AddSlave(1, 1);
        line.AddSlave(2, 1);
        second.AddSlave(3, 1);
        OpenLine(1);
        // Slaves 1 and 2 on the open ComPort1, slave 3 on the closed ComPort2.
        one = AddSlave(1, 0);
        two = AddSlave(2, 0);
        three = AddSlave(3, 1);
    }
    ~RouteEditorFixture() override { services.routes.Notify = 0; }

    void OpenLine(int n)
    {
        const std::string name = "ComPort" + std::to_string(n);
        services.stack->ComPort->GetConnection(name)->GetCommPort()->vSetDevicePath(
            (n == 1 ? line : second).DevicePath());
        services.stack->ComPort->OpenPort(name);
    }
    TMDIChild* AddSlave(std::uint32_t address, std::uint8_t connection, std::int8_t type = 1)
    {
        TMDIChild* child = OpenSlave(services, area, type, connection, address);
        slaves.Add(child, child->SlaveId);
        return child;
    }
    static bool Idle(TMDIChild* child) { return slavetest::IsIdle(child); }
    // "SET" frames the simulated slave of that address received.
    std::vector<std::string> Sets(int address) const
    {
        std::vector<std::string> texts;
        for (const sim::ReceivedFrame& f : line.Frames())
            if (f.slaveAddress == address && f.mnemonic == "SET") texts.push_back(f.text);
        return texts;
    }
    // Lets the line settle and tells whether a slave got exactly count SETs.
    bool SetsSettleAt(int address, std::size_t count) { return slavetest::SetsSettleAt(line, address, count, {one, two}); }
    static TVarixPort* Port(TMDIChild* child, PI index) { return child->Frame(0)->Port(index); }
    void Choose(TVarixPort* source, TVarixPort* target)
    {
        editor.SourcePortList()->setCurrentIndex(source ? FindItemIndex(editor.SourcePorts, source->ID) : -1);
        editor.TargetPortList()->setCurrentIndex(target ? FindItemIndex(editor.TargetPorts, target->ID) : -1);
    }

    sim::SimSlave line;
    sim::SimSlave second;
    TestServices services{true};
    TRouteListEditor::TSlaveWindowList slaves{"SlaveList"};
    QMdiArea area;
    TRouteListEditor editor;
    TMDIChild* one = nullptr;
    TMDIChild* two = nullptr;
    TMDIChild* three = nullptr;
};

// ---------------------------------------------------------------- routed flags

struct FlagCase {
    std::string name;
    // Acts on the route list; a = DI1 of slave 1, b = DI2 of slave 1,
    // x = DO1 and y = DO2 of slave 2.
    std::function<void(TVarixRouteObjectList&, TVarixPort* a, TVarixPort* b, TVarixPort* x, TVarixPort* y)> steps;
    bool a, b, x, y;
    std::uint32_t routes;
};
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class RoutedFlags : public RouteEditorFixture, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(RoutedFlags, PortsStayRoutedWhileAnyRouteUsesThem)
{
    const FlagCase& c = GetParam();
    TVarixPort* a = Port(one, PI::DI1);
    TVarixPort* b = Port(one, PI::DI2);
    TVarixPort* x = Port(two, PI::DO1);
    TVarixPort* y = Port(two, PI::DO2);
    c.steps(services.routes, a, b, x, y);
    EXPECT_EQ(a->Routed, c.a);
    EXPECT_EQ(b->Routed, c.b);
    EXPECT_EQ(x->Routed, c.x);
    EXPECT_EQ(y->Routed, c.y);
    EXPECT_EQ(services.routes.GetCount(), c.routes);
    // A port's route text names the other end of a route it is in.
    for (TVarixPort* p : {a, b, x, y}) EXPECT_EQ(p->RouteText.empty(), !p->Routed) << p->Label;
    for (TVarixPort* target : {x, y}) {
        if (target->Routed) {
            EXPECT_EQ(target->RouteText.rfind("Varix 100 1->Digital Input ", 0), 0u) << target->RouteText;
        }
    }
    for (TVarixPort* source : {a, b}) {
        if (source->Routed) {
            EXPECT_EQ(source->RouteText.rfind("Varix 100 2->Digital Output ", 0), 0u) << source->RouteText;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    RouteEditor, RoutedFlags,
    ::testing::Values(
        FlagCase{"OneRoute", [](auto& r, auto* a, auto*, auto* x, auto*) { r.AddRoute(a, x); }, true, false, true,
                 false, 1},
        FlagCase{"DeletedRoute",
                 [](auto& r, auto* a, auto*, auto* x, auto*) {
                     r.AddRoute(a, x);
                     r.DeleteRouteAt(0);
                 },
                 false, false, false, false, 0},
        FlagCase{"OneOfTwoRoutesOfASourceDeleted",
                 [](auto& r, auto* a, auto*, auto* x, auto* y) {
                     r.AddRoute(a, x);
                     r.AddRoute(a, y);
                     r.DeleteRouteAt(0);
                 },
                 true, false, false, true, 1},
        FlagCase{"OneOfTwoRoutesOfASourceEditedToAnotherSource",
                 [](auto& r, auto* a, auto* b, auto* x, auto* y) {
                     r.AddRoute(a, x);
                     r.AddRoute(a, y);
                     r.ReplaceRoute(1, b, y);
                 },
                 true, true, true, true, 2},
        FlagCase{"OnlyRouteEditedToAnotherSource",
                 [](auto& r, auto* a, auto* b, auto* x, auto*) {
                     r.AddRoute(a, x);
                     r.ReplaceRoute(0, b, x);
                 },
                 false, true, true, false, 1},
        FlagCase{"RouteEditedToTheSamePorts",
                 [](auto& r, auto* a, auto*, auto* x, auto*) {
                     r.AddRoute(a, x);
                     r.ReplaceRoute(0, a, x);
                 },
                 true, false, true, false, 1},
        FlagCase{"RoutesOfTheSourceRemovedByPort",
                 [](auto& r, auto* a, auto*, auto* x, auto* y) {
                     r.AddRoute(a, x);
                     r.AddRoute(a, y);
                     r.DeletePortRoutes({a->ID});
                 },
                 false, false, false, false, 0},
        FlagCase{"ClearedList",
                 [](auto& r, auto* a, auto* b, auto* x, auto* y) {
                     r.AddRoute(a, x);
                     r.AddRoute(b, y);
                     r.Clear();
                 },
                 false, false, false, false, 0}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- copying

TEST_F(RouteEditorFixture, ANewRouteCopiesAndSendsAndEachChangeGivesOneSetPerTargetWindow)
{
    TVarixPort* source = Port(one, PI::DI1);
    source->SetValue(1);
    services.routes.AddRoute(source, Port(two, PI::DO1));
    // The first copy goes out at once.
    EXPECT_EQ(Port(two, PI::DO1)->Value, 1u);
    ASSERT_TRUE(SetsSettleAt(2, 1));

    // One source feeding two outputs of one window: one SET with both.
    services.routes.AddRoute(source, Port(two, PI::DO2));
    ASSERT_TRUE(SetsSettleAt(2, 2));
    source->SetValue(0);
    TVarixPortList changed("changed");
    changed.SetDeleteData(false);
    changed.Add(source, source->ID);
    services.routes.OnPortsChanged(&changed);
    ASSERT_TRUE(SetsSettleAt(2, 3));
    EXPECT_EQ(Port(two, PI::DO1)->Value, 0u);
    EXPECT_EQ(Port(two, PI::DO2)->Value, 0u);
    EXPECT_EQ(line.OutputData(2, 0).substr(0, 1), "0");
    EXPECT_TRUE(Sets(1).empty());
}

TEST_F(RouteEditorFixture, ForceSendRouteDataResendsUnchangedRoutedInputs)
{
    services.routes.AddRoute(Port(one, PI::DI1), Port(two, PI::DO1));
    ASSERT_TRUE(SetsSettleAt(2, 1));
    // An answer that changes nothing sends nothing.
    one->SendRequest(TSlavePoller::RequestGet);
    ASSERT_TRUE(WaitFor([&] { return one->Poller.AnswersProcessed >= 1 && Idle(one); }, 30s));
    ASSERT_TRUE(SetsSettleAt(2, 1));
    // With the setting every answer re-sends the routes' values.
    services.settings.GetNode("ROUTE", true)->AddAttribute("FORCE_SEND_ROUTE_DATA", "1");
    services.routes.SetSettingsNode(&services.settings);
    ASSERT_EQ(services.routes.ForceSendRouteData, 1);
    one->SendRequest(TSlavePoller::RequestGet);
    ASSERT_TRUE(SetsSettleAt(2, 2));
}

struct ClampCase {
    std::string name;
    std::uint32_t input;
    std::uint32_t output;
};
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

class AnalogClamp : public RouteEditorFixture, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(AnalogClamp, CopiedAnalogValuesStayWithinTheFrameRange)
{
    const ClampCase& c = GetParam();
    TVarixPort* source = Port(one, PI::AI1);
    TVarixPort* target = Port(two, PI::AO1);
    services.routes.AddRoute(source, target);
    ASSERT_TRUE(SetsSettleAt(2, 1));
    source->SetValue(c.input);
    TVarixPortList changed("changed");
    changed.SetDeleteData(false);
    changed.Add(source, source->ID);
    services.routes.OnPortsChanged(&changed);
    EXPECT_EQ(target->Value, c.output);
    // The SET carries the new analog value.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%03X", c.output);
    EXPECT_EQ(two->Frame(0)->AnalogOutputData.substr(0, 3), hex);
    ASSERT_TRUE(SetsSettleAt(2, 2));
    EXPECT_EQ(line.OutputData(2, 0).substr(1, 3), hex);
}

INSTANTIATE_TEST_SUITE_P(RouteEditor, AnalogClamp,
                         ::testing::Values(ClampCase{"Zero", 0, 660}, ClampCase{"BelowFourMilliamps", 100, 660},
                                           ClampCase{"InRange", 2000, 2000}, ClampCase{"Top", 3300, 3300},
                                           ClampCase{"FullScale", 4095, 3300}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return info.param.name; });

TEST_F(RouteEditorFixture, OnlyOutsideValuesOfAnalogOutputsAreClamped)
{
    TVarixPort* ao = Port(two, PI::AO1);
    EXPECT_EQ(ao->Value, 0u);  // the start value stays
    ao->SetValueInFrameRange(5000);
    EXPECT_EQ(ao->Value, 3300u);
    // A mirror's output change is clamped; a file's value is not.
    TXMLFile document;
    TXMLNode* node = document.AddNode("PORT");
    node->AddAttribute("VALUE", "4000");
    ao->ReadNetOutputXML(node);
    EXPECT_EQ(ao->Value, 3300u);
    ao->ReadXML(node);
    EXPECT_EQ(ao->Value, 4000u);
    // A mirror that leaves an output at its start value leaves it there.
    TVarixPort* untouched = Port(two, PI::AO2);
    TXMLNode* same = document.AddNode("SAME");
    same->AddAttribute("VALUE", "0");
    untouched->ReadNetOutputXML(same);
    EXPECT_EQ(untouched->Value, 0u);
    // Digital ports and inputs take the value as it is.
    Port(two, PI::DO1)->SetValueInFrameRange(1);
    EXPECT_EQ(Port(two, PI::DO1)->Value, 1u);
    Port(two, PI::AI1)->SetValueInFrameRange(4000);
    EXPECT_EQ(Port(two, PI::AI1)->Value, 4000u);
}

// ---------------------------------------------------------------- closed ports

TEST_F(RouteEditorFixture, NewRouteToAClosedPortAsksForThePortOrIsCanceled)
{
    TVarixPort* source = Port(one, PI::DI1);
    TVarixPort* target = Port(three, PI::DO1);
    services.routes.AddRoute(source, target);
    EXPECT_EQ(testsupport::Dialogs().Texts("information"),
              std::vector<std::string>{"No port open! Route creation canceled!"});
    EXPECT_EQ(services.routes.GetCount(), 0u);
    EXPECT_FALSE(source->Routed);
    EXPECT_FALSE(target->Routed);

    // The operator opens the port in the dialog: the SET waits for the next read.
    testsupport::Dialogs().Clear();
    editor.OpenPortDialog = [&](TCommPort*) {
        OpenLine(2);
        return true;
    };
    services.routes.AddRoute(source, target);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_EQ(services.routes.GetCount(), 1u);
    EXPECT_TRUE(target->Routed);
    EXPECT_TRUE(three->Poller.SetPending);
}

// ---------------------------------------------------------------- the window

// The shown grid, resized a few times through the event loop: the middle
// column always has what its "=>" cells need to show whole (the view's own
// measure of those cells), and the port names share the rest equally.
TEST_F(RouteEditorFixture, MiddleColumnShowsTheArrowWholeAtEverySize)
{
    services.routes.AddRoute(Port(one, PI::DI1), Port(two, PI::DO1));
    editor.UpdateLists();
    editor.show();
    ASSERT_TRUE(WaitFor([&] { return editor.isVisible(); }));
    QTableWidget& grid = *editor.RouteListGrid();
    ASSERT_EQ(editor.GridCell(1, 1), "=>");
    for (const QSize size : {QSize(600, 300), QSize(900, 400), editor.minimumSize()}) {
        editor.resize(size);
        testsupport::ProcessEventsFor(30ms);
        SCOPED_TRACE(std::to_string(editor.width()) + " px");
        EXPECT_GE(grid.columnWidth(1), static_cast<const QAbstractItemView&>(grid).sizeHintForColumn(1));
        EXPECT_GE(grid.columnWidth(1), QFontMetrics(grid.font()).horizontalAdvance("=>"));
        EXPECT_EQ(grid.columnWidth(0), grid.columnWidth(2));
        EXPECT_EQ(grid.columnWidth(0) + grid.columnWidth(1) + grid.columnWidth(2), grid.viewport()->width());
    }
}

TEST_F(RouteEditorFixture, GridAndSelectorsFollowTheLists)
{
    editor.UpdateLists();
    EXPECT_EQ(editor.RouteListGrid()->rowCount(), 2);
    EXPECT_EQ(editor.GridCell(0, 0), "Source Port");
    EXPECT_EQ(editor.GridCell(0, 1), "");
    EXPECT_EQ(editor.GridCell(0, 2), "Target Port");
    EXPECT_EQ(editor.GridCell(1, 1), "");
    EXPECT_EQ(TRouteListEditor::SelectorText(editor.SourcePortList()), "Select source...");
    EXPECT_EQ(TRouteListEditor::SelectorText(editor.TargetPortList()), "Select target...");
    // Type 1 units: 4 digital and 2 analog inputs, as many outputs.
    EXPECT_EQ(editor.SourcePorts.GetCount(), 3u * 6u);
    EXPECT_EQ(editor.TargetPorts.GetCount(), 3u * 6u);
    // Automated inputs and routed outputs are not offered.
    Port(one, PI::DI3)->SetAutomated(true);
    services.routes.AddRoute(Port(one, PI::DI1), Port(two, PI::DO1));
    editor.UpdateLists();
    EXPECT_LT(FindItemIndex(editor.SourcePorts, Port(one, PI::DI3)->ID), 0);
    EXPECT_GE(FindItemIndex(editor.SourcePorts, Port(one, PI::DI1)->ID), 0);
    EXPECT_LT(FindItemIndex(editor.TargetPorts, Port(two, PI::DO1)->ID), 0);
    EXPECT_EQ(editor.RouteListGrid()->rowCount(), 2);
    EXPECT_EQ(editor.GridCell(1, 0), Port(one, PI::DI1)->GetFullName());
    EXPECT_EQ(editor.GridCell(1, 1), "=>");
    EXPECT_EQ(editor.GridCell(1, 2), Port(two, PI::DO1)->GetFullName());
    // Without slave windows the selectors say so.
    TRouteListEditor::TSlaveWindowList none("none");
    editor.SlaveList = &none;
    editor.UpdateLists();
    EXPECT_EQ(TRouteListEditor::SelectorText(editor.SourcePortList()), "No ports available...");
    EXPECT_EQ(TRouteListEditor::SelectorText(editor.TargetPortList()), "No ports available...");
    EXPECT_EQ(editor.RouteListGrid()->rowCount(), 2);
    EXPECT_EQ(editor.GridCell(1, 0), "");
}

struct PairCase {
    std::string name;
    PI source;
    PI target;
    bool adMode;
    std::string error;  // empty: accepted
};
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class OkCheck : public RouteEditorFixture, public ::testing::WithParamInterface<PairCase> {};

TEST_P(OkCheck, OnlyDigitalAnalogAndADPairsAreRouted)
{
    const PairCase& c = GetParam();
    Port(one, PI::AI1)->SetADActive(c.adMode);
    editor.AddNewRouteButtonClick();
    ASSERT_TRUE(editor.Choosing());
    Choose(Port(one, c.source), Port(two, c.target));
    editor.OkButtonClick();
    if (c.error.empty()) {
        EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
        EXPECT_FALSE(editor.Choosing());
        ASSERT_EQ(services.routes.GetCount(), 1u);
        EXPECT_EQ(services.routes.GetRoute(0)->Target, Port(two, c.target));
        EXPECT_EQ(editor.SelectedRow, 1);
    } else {
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{c.error});
        EXPECT_TRUE(editor.Choosing());
        EXPECT_EQ(services.routes.GetCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RouteEditor, OkCheck,
    ::testing::Values(PairCase{"DigitalToDigital", PI::DI1, PI::DO1, false, ""},
                      PairCase{"AnalogToAnalog", PI::AI1, PI::AO1, false, ""},
                      PairCase{"ADToDigital", PI::AI1, PI::DO1, true, ""},
                      PairCase{"AnalogToDigital", PI::AI1, PI::DO1, false, "Selected ports cannot be routed!"},
                      PairCase{"DigitalToAnalog", PI::DI1, PI::AO1, false, "Selected ports cannot be routed!"}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

TEST_F(RouteEditorFixture, OperatorMessages)
{
    // Nothing chosen yet.
    editor.AddNewRouteButtonClick();
    editor.OkButtonClick();
    Choose(Port(one, PI::DI1), nullptr);
    editor.OkButtonClick();
    editor.CancelButtonClick();
    EXPECT_FALSE(editor.Choosing());
    editor.ClearButtonClick();
    editor.SaveTextButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              (std::vector<std::string>{"No source port selected!", "No target port selected!",
                                        "No route information to save!"}));
    EXPECT_EQ(testsupport::Dialogs().Texts("information"),
              std::vector<std::string>{"Cannot clear routelist beacuse it's empty!"});

    // Counter inputs are offered but refused.
    testsupport::Dialogs().Clear();
    TMDIChild* nubra = AddSlave(4, 0, 4);
    editor.AddNewRouteButtonClick();
    Choose(nubra->Frame(0)->Port(PI::CI1), Port(two, PI::DO1));
    ASSERT_GE(editor.SourcePortList()->currentIndex(), 0);
    editor.OkButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Selected ports cannot be routed!"});
    editor.CancelButtonClick();

    // Every output routed: no new route.
    testsupport::Dialogs().Clear();
    for (std::uint32_t i = 0; i < slaves.GetCount(); ++i)
        for (std::uint32_t p = 0; p < PI::PortCount; ++p)
            if (TVarixPort* port = slaves.GetData(i)->Frame(0)->Port(p); port->Direction == TVarixPort::DirectionOutput)
                port->SetRouted(true);
    editor.AddNewRouteButtonClick();
    EXPECT_FALSE(editor.Choosing());
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Cannot create new routes because all routable target ports are in use!"});

    // Clear All asks first.
    testsupport::Dialogs().Clear();
    services.routes.AddRoute(Port(one, PI::DI1), Port(two, PI::DO1));
    testsupport::Dialogs().QueueAnswer(false);
    editor.ClearButtonClick();
    EXPECT_EQ(services.routes.GetCount(), 1u);
    testsupport::Dialogs().QueueAnswer(true);
    editor.ClearButtonClick();
    EXPECT_EQ(services.routes.GetCount(), 0u);
    EXPECT_EQ(testsupport::Dialogs().Texts("question"),
              std::vector<std::string>(2, "Are you sure you want to clear all routing information?"));

    // Without slave windows nothing can be created.
    testsupport::Dialogs().Clear();
    TRouteListEditor::TSlaveWindowList none("none");
    editor.SlaveList = &none;
    editor.AddNewRouteButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("information"), std::vector<std::string>{"No slaves created!"});
}

TEST_F(RouteEditorFixture, EditAndDeleteActOnTheChosenRouteEvenWhenRoutesWentMeanwhile)
{
    TVarixPort* a = Port(one, PI::DI1);
    TVarixPort* b = Port(one, PI::DI2);
    services.routes.AddRoute(a, Port(two, PI::DO1));
    services.routes.AddRoute(b, Port(two, PI::DO2));
    ASSERT_TRUE(SetsSettleAt(2, 2));

    // Edit of row 2 offers its own target first and its source chosen.
    editor.RouteListGrid()->setCurrentCell(2, 0);
    editor.RouteListGridMouseUp();
    ASSERT_EQ(editor.SelectedRow, 2);
    editor.EditRouteButtonClick();
    ASSERT_TRUE(editor.EditMode);
    EXPECT_EQ(editor.TargetPorts.GetData(0), Port(two, PI::DO2));
    EXPECT_EQ(editor.TargetPortList()->currentIndex(), 0);
    EXPECT_EQ(editor.SourcePorts.GetData(static_cast<std::uint32_t>(editor.SourcePortList()->currentIndex())), b);
    // Clicks elsewhere keep the edited row.
    editor.RouteListGrid()->setCurrentCell(1, 0);
    editor.RouteListGridMouseUp();
    EXPECT_EQ(editor.SelectedRow, 2);

    // The first route goes meanwhile: OK changes the edited route, now first.
    services.routes.DeleteRouteAt(0);
    Choose(Port(one, PI::DI3), Port(two, PI::DO2));
    editor.OkButtonClick();
    ASSERT_EQ(services.routes.GetCount(), 1u);
    EXPECT_EQ(services.routes.GetRoute(0)->Source, Port(one, PI::DI3));
    EXPECT_FALSE(b->Routed);
    EXPECT_TRUE(Port(one, PI::DI3)->Routed);
    EXPECT_EQ(editor.SelectedRow, 1);
    EXPECT_TRUE(two->Poller.SetPending);

    // The edited route itself goes: OK changes nothing.
    editor.EditRouteButtonClick();
    ASSERT_TRUE(editor.EditMode);
    services.routes.DeleteRouteAt(0);
    services.routes.AddRoute(a, Port(two, PI::DO1));
    Choose(b, Port(two, PI::DO3));
    editor.OkButtonClick();
    EXPECT_FALSE(editor.EditMode);
    EXPECT_FALSE(editor.Choosing());
    ASSERT_EQ(services.routes.GetCount(), 1u);
    EXPECT_EQ(services.routes.GetRoute(0)->Source, a);
    EXPECT_FALSE(Port(two, PI::DO3)->Routed);

    // Delete removes the selected row's route without asking.
    editor.DeleteRouteButtonClick();
    EXPECT_EQ(services.routes.GetCount(), 0u);
    EXPECT_FALSE(a->Routed);
    EXPECT_TRUE(testsupport::Dialogs().Texts("question").empty());
}

// ---------------------------------------------------------------- export

TEST_F(RouteEditorFixture, TextExportHasCrLfLinesAndReportsFailedWrites)
{
    services.routes.AddRoute(Port(one, PI::DI1), Port(two, PI::DO1));
    services.routes.AddRoute(Port(one, PI::AI1), Port(two, PI::AO2));
    const std::string hyphens(41, '-');
    const std::string expected = "Dovra Varix PC Pro - Route List\r\n" + hyphens + "\r\n" +
                                 "Varix 100 1->Digital Port\tVarix 100 2->Digital Port\r\n" +
                                 "Varix 100 1->Analog Port\tVarix 100 2->Analog Port\r\n" + hyphens + "\r\n";
    Port(one, PI::DI1)->SetLabel("Digital Port");
    Port(two, PI::DO1)->SetLabel("Digital Port");
    Port(one, PI::AI1)->SetLabel("Analog Port");
    Port(two, PI::AO2)->SetLabel("Analog Port");
    EXPECT_EQ(editor.RouteListText(), expected);

    testsupport::TestDirectory directory{"routeexport"};
    const std::string file = directory.File("routes.txt");
    editor.SaveTextDialog = [&] { return file; };
    editor.SaveTextButtonClick();
    EXPECT_EQ(testsupport::ReadFileBytes(file), expected);
    editor.SaveTextDialog = [&] { return directory.File("missing/routes.txt"); };
    editor.SaveTextButtonClick();
    editor.SaveTextDialog = [] { return std::string(); };  // Cancel
    editor.SaveTextButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("information"), std::vector<std::string>{"Route List saved successfully!"});
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Route List could not be saved!"});
}

// ---------------------------------------------------------------- workspace node

// Appends a ROUTE to the node's ROUTE_LIST.
void AddRoute(TXMLNode* node, const std::string& source, const std::string& target)
{
    TXMLNode* route = node->GetNode("ROUTE_LIST", true)->AddNode("ROUTE");
    route->AddAttribute("SOURCE_PORT_ID", source);
    route->AddAttribute("TARGET_PORT_ID", target);
}

TEST_F(RouteEditorFixture, WorkspaceNodeRoundTrip)
{
    services.routes.AddRoute(Port(one, PI::DI1), Port(two, PI::DO1));
    services.routes.AddRoute(Port(one, PI::DI2), Port(two, PI::DO2));
    editor.setGeometry(40, 50, 600, 320);
    TXMLFile document;
    editor.WriteXML(document.AddNode("ROUTE_LIST_EDITOR"));
    TXMLNode* node = document.GetNode("ROUTE_LIST_EDITOR", false);
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < node->u32GetAttributeCount(); ++i) keys.push_back(node->GetAttributeAt(i)->Name);
    EXPECT_EQ(keys, (std::vector<std::string>{"TOP", "LEFT", "WIDTH", "HEIGHT", "VISIBLE"}));
    EXPECT_EQ(node->strGetAttributeValue("WIDTH", ""), "600");
    EXPECT_EQ(node->strGetAttributeValue("VISIBLE", ""), "0");
    TXMLNode* list = node->GetNode("ROUTE_LIST", false);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->u32GetNodeCount(), 2u);
    EXPECT_EQ(list->GetNodeAt(0)->strGetAttributeValue("SOURCE_PORT_ID", ""), Port(one, PI::DI1)->ID);
    EXPECT_EQ(list->GetNodeAt(1)->strGetAttributeValue("TARGET_PORT_ID", ""), Port(two, PI::DO2)->ID);
    // A route to the slave on the closed port, as a workspace may hold it.
    AddRoute(node, Port(one, PI::DI1)->ID, Port(three, PI::DO2)->ID);

    // Read back into an empty list: no SET, no dialog, even for the closed port.
    ASSERT_TRUE(SetsSettleAt(2, 2));
    services.routes.Clear();
    const std::size_t setsBefore = Sets(2).size();
    testsupport::Dialogs().Clear();
    editor.ReadXML(node, true);
    EXPECT_FALSE(editor.Loading);
    ASSERT_EQ(services.routes.GetCount(), 3u);
    EXPECT_EQ(services.routes.GetRoute(1)->Target, Port(two, PI::DO2));
    EXPECT_EQ(services.routes.GetRoute(2)->Target, Port(three, PI::DO2));
    EXPECT_TRUE(Port(three, PI::DO2)->Routed);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_EQ(editor.width(), 600);
    WaitFor([] { return false; }, 300ms);
    EXPECT_EQ(Sets(2).size(), setsBefore);
}

struct NodeCase {
    std::string name;
    std::function<void(TXMLNode* node, const std::string& sourceId, const std::string& targetId)> fill;
    std::uint32_t routes;
};
void PrintTo(const NodeCase& c, std::ostream* os) { *os << c.name; }

class DamagedNode : public RouteEditorFixture, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(DamagedNode, IsReadTolerantly)
{
    TXMLFile document;
    TXMLNode* node = document.AddNode("ROUTE_LIST_EDITOR");
    GetParam().fill(node, Port(one, PI::DI1)->ID, Port(two, PI::DO1)->ID);
    editor.resize(700, 400);
    EXPECT_NO_THROW(editor.ReadXML(node, true));
    EXPECT_FALSE(editor.Loading);
    EXPECT_EQ(services.routes.GetCount(), GetParam().routes);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    RouteEditor, DamagedNode,
    ::testing::Values(
        NodeCase{"EmptyAndNonNumericWindowValues",
                 [](TXMLNode* n, const std::string& s, const std::string& t) {
                     n->AddAttribute("TOP", "");
                     n->AddAttribute("LEFT", "x1");
                     n->AddAttribute("WIDTH", "wide");
                     n->AddAttribute("VISIBLE", "?");
                     AddRoute(n, s, t);
                 },
                 1},
        NodeCase{"NoRouteList", [](TXMLNode* n, const std::string&, const std::string&) { n->AddAttribute("TOP", "5"); },
                 0},
        NodeCase{"UnknownSlaveWindow",
                 [](TXMLNode* n, const std::string& s, const std::string& t) {
                     AddRoute(n, "ZZZZ0000" + s.substr(8), t);
                     AddRoute(n, s, t);
                 },
                 1},
        NodeCase{"UnknownPort",
                 [](TXMLNode* n, const std::string& s, const std::string& t) {
                     AddRoute(n, s, t.substr(0, 8) + "QQQQ");
                     AddRoute(n, "", "");
                 },
                 0}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

TEST_F(RouteEditorFixture, NoNodeReadsNothingAndEndsLoading)
{
    editor.ReadXML(nullptr, true);
    EXPECT_FALSE(editor.Loading);
    EXPECT_EQ(services.routes.GetCount(), 0u);
}

}  // namespace
