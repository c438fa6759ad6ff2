// Port frames: how each frame follows its port, what the operator's actions
// do to the port, the frame events, and the caption cutting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/Frame_PortAnalog.h"
#include "app/Frame_PortCounter.h"
#include "app/Frame_PortDigital.h"
#include "components/Led.h"
#include "components/ValueBar.h"
#include "platform/Text.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

namespace {

std::string Text(const QLineEdit* edit) { return platform::ToBytes(edit->text()); }
std::string Text(const TValueField* field) { return platform::ToBytes(field->text()); }
std::string Text(const QLabel* label) { return platform::ToBytes(label->text()); }

// The children of a class without a meta-object of its own.
template <class T>
int CountChildren(const QWidget& widget)
{
    const auto children = widget.findChildren<QWidget*>();
    return static_cast<int>(std::count_if(children.begin(), children.end(),
                                          [](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; }));
}

void Type(QWidget* widget, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
}

// Counts a frame's events by name.
struct FrameEvents {
    std::vector<std::string> Names;
    void Attach(TPortFrame& frame)
    {
        frame.OnLabelChange = [this](TPortFrame*) { Names.push_back("label"); };
        frame.OnInputChange = [this](TPortFrame*) { Names.push_back("input"); };
        frame.OnOutputClick = [this](TPortFrame*) { Names.push_back("click"); };
        frame.OnValueSet = [this](TPortFrame*) { Names.push_back("set"); };
        frame.OnClearValue = [this](TPortFrame*) { Names.push_back("clear"); };
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(Names);
        return taken;
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST(PortFrame, OwnPortGetsTheFrameSettings)
{
    TDigitalOutputPortFrame digital;
    EXPECT_TRUE(digital.OwnsPort());
    EXPECT_EQ(digital.Port()->Kind, TVarixPort::KindDigital);
    EXPECT_EQ(digital.Port()->Direction, TVarixPort::DirectionOutput);
    EXPECT_EQ(digital.Port()->Label, "Digital Port");
    EXPECT_EQ(digital.size(), QSize(153, 41));

    TAnalogInputPortFrame analog;
    EXPECT_EQ(analog.Port()->Kind, TVarixPort::KindAnalog);
    EXPECT_EQ(analog.Port()->Direction, TVarixPort::DirectionInput);
    EXPECT_EQ(analog.Port()->Unit, "%");
    EXPECT_EQ(analog.Port()->MaxValue, 100.0);
    EXPECT_EQ(analog.Port()->HighAlarmValue, 100.0);
    EXPECT_EQ(analog.Port()->RawFullScale, 4095u);
    EXPECT_EQ(analog.ValueBar()->Max(), 4095);
    EXPECT_EQ(analog.ValueBar()->HighPoint(), 3300);
    EXPECT_EQ(analog.ValueBar()->LowPoint(), 660);

    TCounterInputPortFrame counter;
    EXPECT_EQ(counter.Port()->Kind, TVarixPort::KindCounter);
    EXPECT_EQ(counter.Port()->Unit, "Tick");
    EXPECT_EQ(counter.Port()->UnitCountValue, 1.0);

    // The frame shows exactly while its port is enabled.
    EXPECT_TRUE(digital.isHidden());
    digital.Port()->SetEnabled(true);
    EXPECT_FALSE(digital.isHidden());
    digital.Port()->SetEnabled(false);
    EXPECT_TRUE(digital.isHidden());
}

TEST(PortFrame, DigitalOutputClickOnlyWhileConfirmed)
{
    TDigitalOutputPortFrame frame;
    FrameEvents events;
    events.Attach(frame);
    TVarixPort* port = frame.Port();

    port->SetValue(1);
    EXPECT_TRUE(frame.Led()->bGetLedState());
    EXPECT_EQ(events.Take(), (Names{"set"}));

    port->SetConfirmed(false);
    EXPECT_FALSE(frame.Led()->Enabled());
    frame.Led()->Click();
    EXPECT_EQ(events.Take(), Names{});
    port->SetConfirmed(true);
    frame.Led()->Click();
    EXPECT_EQ(events.Take(), (Names{"click"}));

    struct Case {
        bool routed, automated;
        const char* text;
    };
    for (const Case& c : {Case{true, true, "R"}, Case{false, true, "A"}, Case{true, false, "R"}, Case{false, false, ""}}) {
        port->SetRouted(c.routed);
        port->SetAutomated(c.automated);
        EXPECT_EQ(frame.Led()->LedText(), c.text) << c.routed << c.automated;
    }
    port->SetRouted(true);
    port->SetRouteText("From Station->Input");
    EXPECT_EQ(platform::ToBytes(frame.Led()->toolTip()), "From Station->Input");
}

TEST(PortFrame, DigitalInputReportsEveryValueAsInputChange)
{
    TDigitalInputPortFrame frame;
    FrameEvents events;
    events.Attach(frame);
    frame.Port()->SetValue(1);
    EXPECT_EQ(events.Take(), (Names{"input"})) << "a changed value is reported once";
    EXPECT_TRUE(frame.Led()->bGetLedState());
    frame.Port()->SetValue(1);
    EXPECT_EQ(events.Take(), (Names{"input"}));
    frame.Port()->SetValue(0);
    EXPECT_FALSE(frame.Led()->bGetLedState());
}

TEST(PortFrame, AnalogInputText)
{
    struct Case {
        std::uint32_t raw;
        const char* text;
    };
    const Case cases[] = {{500, "Low"}, {3500, "High"}, {1980, "50"}, {660, "0"}, {3300, "100"}, {1000, "12.87"}};
    for (const Case& c : cases) {
        TAnalogInputPortFrame frame;
        FrameEvents events;
        events.Attach(frame);
        frame.Port()->SetValue(c.raw);
        EXPECT_EQ(Text(frame.Edit()), c.text) << c.raw;
        EXPECT_EQ(frame.ValueBar()->Value(), static_cast<int>(c.raw));
        EXPECT_EQ(events.Take(), (Names{"input", "set"}));
    }
}

// The analog frames' value field shows what a read-only line edit of the
// same place, font and length showed, pixel for pixel: short and long
// texts, a text cut to the 5 characters, and texts that follow a longer one
// (the line edit keeps its scroll from one paint to the next), enabled or
// not; on the screen, where a new text repaints only the field's inside, and
// drawn whole.
TEST(PortFrame, ValueFieldLooksLikeAReadOnlyLineEdit)
{
    const std::vector<std::vector<const char*>> sequences = {
        {"Low"}, {"High"}, {"0"}, {""}, {"12.87"}, {"-1E-5"}, {"123456"},
        {"WWWWW", "WWWW", "WWW", "Low"}, {"MMMMM", "WWWWW", "MMMMM"}, {"100", "WWWWW", "12.87"}};
    for (const auto& [width, enabled] : {std::pair{41, true}, std::pair{37, true}, std::pair{41, false}}) {
        for (const auto& texts : sequences) {
            QWidget host;
            host.setEnabled(enabled);
            QFont small = host.font();
            small.setPointSize(8);
            host.setFont(small);
            auto* edit = new QLineEdit(&host);
            edit->setGeometry(0, 0, width, 21);
            edit->setMaxLength(5);
            edit->setReadOnly(true);
            // The field takes no focus: nor does the line edit, whose frame
            // would show it once the shown host is active.
            edit->setFocusPolicy(Qt::NoFocus);
            auto* field = new TValueField(&host, 5);
            field->setGeometry(0, 30, width, 21);
            host.show();
            QCoreApplication::processEvents();
            for (const char* text : texts) {
                edit->setText(text);
                field->setText(text);
                EXPECT_EQ(field->text(), edit->text());
                // On the screen, where a new text repaints only the inside
                // of the field's panel, and drawn whole.
                QCoreApplication::processEvents();
                const QImage shown = host.screen()->grabWindow(host.winId()).toImage();
                EXPECT_EQ(shown.copy(field->geometry()), shown.copy(edit->geometry()))
                    << width << " " << enabled << " " << text << " on the screen";
                EXPECT_EQ(field->grab().toImage(), edit->grab().toImage()) << width << " " << enabled << " " << text;
            }
        }
    }
}

TEST(PortFrame, AnalogInputAlarmColourAndADLayout)
{
    TAnalogInputPortFrame frame;
    TVarixPort* port = frame.Port();
    const std::pair<int, platform::WindowColor> colours[] = {
        {1, platform::clRed}, {2, platform::clRed}, {3, platform::clRed}, {4, platform::clYellow}, {0, platform::clTeal}};
    for (const auto& [state, colour] : colours) {
        port->SetAlarmState(static_cast<std::int8_t>(state));
        EXPECT_EQ(frame.ValueBar()->MainColor(), colour) << state;
    }

    port->SetLowAlarmValue(25);
    port->SetHighAlarmValue(75);
    port->SetValue(3000);
    port->SetRouted(true);
    EXPECT_EQ(frame.ValueBar()->Text(), "Routed");
    // The A/D LED is made when A/D mode first comes, with the port's state.
    EXPECT_EQ(CountChildren<TLed>(frame), 0);
    port->SetADActive(true);
    ASSERT_EQ(CountChildren<TLed>(frame), 1);
    EXPECT_FALSE(frame.ADLed()->isHidden());
    EXPECT_EQ(frame.ADLed()->LedText(), "R");
    EXPECT_EQ(frame.ValueBar()->Text(), "A/D");
    EXPECT_EQ(frame.ValueBar()->x(), 26);
    EXPECT_EQ(frame.ValueBar()->width(), 78);
    port->SetAutomated(true);
    EXPECT_EQ(frame.ValueBar()->Text(), "Automated");
    port->SetValue(3100);  // the bar shows the A/D state 1, the LED is on
    EXPECT_TRUE(frame.ADLed()->bGetLedState());
    port->SetADActive(false);
    EXPECT_TRUE(frame.ADLed()->isHidden());
    EXPECT_EQ(frame.ValueBar()->x(), 2);
    EXPECT_EQ(frame.ValueBar()->width(), 104);
}

// Types the text into the field, key by key, and presses Enter.
void TypeInto(QLineEdit* edit, const std::string& text)
{
    edit->selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &erase);
    for (const char c : text) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
        QApplication::sendEvent(edit, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
}

TEST(PortFrame, AnalogOutputTakesTypedValuesWithinItsScale)
{
    struct Case {
        const char* typed;
        std::uint32_t raw;  // the port's value afterwards (it starts at 1000)
        const char* shown;
    };
    const Case cases[] = {
        {"50", 1980, "50"},       {"0", 660, "0"},         {"100", 3300, "100"},   {"12,5", 990, "12.5"},
        {" 25.0", 1320, "25"},    {"150", 1000, "12.87"},  {"-1", 1000, "12.87"},  {"abc", 1000, "12.87"},
        {"", 1000, "12.87"},      {"1e2", 3300, "100"},
    };
    for (const Case& c : cases) {
        TAnalogOutputPortFrame frame;
        TVarixPort* port = frame.Port();
        port->SetMinValue(0);
        port->SetMaxValue(100);
        port->SetValue(1000);
        ASSERT_EQ(Text(frame.Edit()), "12.87");
        // A click on the field opens its editor.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), frame.Edit()->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frame.Edit(), &press);
        ASSERT_TRUE(frame.Editor()) << c.typed;
        TypeInto(frame.Editor(), c.typed);
        EXPECT_EQ(frame.Editor(), nullptr) << "closed by Enter";
        EXPECT_EQ(port->Value, c.raw) << c.typed;
        EXPECT_EQ(frame.TrackBar()->value(), static_cast<int>(c.raw)) << c.typed;
        EXPECT_EQ(Text(frame.Edit()), c.shown) << c.typed;
    }
}

TEST(PortFrame, AnalogOutputFieldLeftUntouchedKeepsTheValue)
{
    // The field shows a rounded value: taking it back would move the output.
    TAnalogOutputPortFrame frame;
    TVarixPort* port = frame.Port();
    port->SetMinValue(0);
    port->SetMaxValue(100);
    port->SetValue(1001);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(frame.BeginEdit(), &enter);
    EXPECT_EQ(frame.Editor(), nullptr);
    frame.EditDone();  // nothing open: nothing to take
    EXPECT_EQ(port->Value, 1001u);
    EXPECT_EQ(Text(frame.Edit()), "12.91");
}

TEST(PortFrame, AnalogOutputTrackBarSetsThePort)
{
    TAnalogOutputPortFrame frame;
    FrameEvents events;
    events.Attach(frame);
    TVarixPort* port = frame.Port();
    port->SetMinValue(4);
    port->SetMaxValue(20);

    frame.TrackBar()->setValue(1980);
    EXPECT_EQ(port->Value, 1980u);
    EXPECT_EQ(Text(frame.Edit()), "12");
    EXPECT_EQ(frame.UpDown()->Position(), 1980);
    EXPECT_EQ(events.Take(), (Names{"set"}));
    frame.TrackBar()->setValue(3300);
    EXPECT_EQ(Text(frame.Edit()), "20");
    frame.TrackBar()->setValue(660);
    EXPECT_EQ(Text(frame.Edit()), "4");
    EXPECT_EQ(port->Value, 660u);

    frame.UpDown()->StepUp();
    EXPECT_EQ(frame.TrackBar()->value(), 670);
    EXPECT_EQ(port->Value, 670u);

    // The port's value moves the track bar; the move is not written back.
    events.Take();
    port->SetValue(2640);
    EXPECT_EQ(frame.TrackBar()->value(), 2640);
    EXPECT_EQ(events.Take(), (Names{"set"}));
    port->SetValue(0);  // below the track bar's range: the port keeps 0
    EXPECT_EQ(frame.TrackBar()->value(), 660);
    EXPECT_EQ(port->Value, 0u);

    // The routed bar is made when the port is first routed, showing the
    // track bar's position and the route as its hint.
    EXPECT_EQ(CountChildren<TValueBar>(frame), 0);
    port->SetRouteText("From Station->Output");
    port->SetValue(1980);
    port->SetRouted(true);
    ASSERT_EQ(CountChildren<TValueBar>(frame), 1);
    EXPECT_FALSE(frame.ValueBar()->isHidden());
    EXPECT_TRUE(frame.TrackBar()->isHidden());
    EXPECT_TRUE(frame.UpDown()->isHidden());
    EXPECT_EQ(frame.ValueBar()->Text(), "Routed");
    EXPECT_EQ(frame.ValueBar()->Value(), 1980);
    EXPECT_EQ(frame.ValueBar()->Max(), 4095);
    EXPECT_EQ(frame.ValueBar()->toolTip(), "From Station->Output");
    port->SetRouted(false);
    EXPECT_TRUE(frame.ValueBar()->isHidden());
    EXPECT_FALSE(frame.TrackBar()->isHidden());
}

// The up-down pair draws what two arrow tool buttons in its halves drew, at
// rest and with either button held, in the analog output's place and the
// counter output's. A click steps once; a press taken off its button before
// the release steps nothing; a held button repeats until released.
TEST(PortFrame, UpDownButtonsLookAndActLikeTwoArrowToolButtons)
{
    using namespace std::chrono_literals;
    auto picture = [](QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    auto mouse = [](QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    for (const QSize size : {QSize(17, 29), QSize(15, 21)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        QWidget host;
        host.resize(80, 40);
        auto* pair = new TUpDownButtons(&host);
        pair->setGeometry(QRect(QPoint(0, 0), size));
        pair->SetRange(0, 1000);
        pair->SetIncrement(10);
        pair->SetPosition(500);
        std::vector<bool> clicks;
        pair->OnClick = [&clicks](bool up) { clicks.push_back(up); };
        auto* reference = new QWidget(&host);
        reference->setGeometry(QRect(QPoint(40, 0), size));
        const int half = size.height() / 2;
        auto* up = new QToolButton(reference);
        up->setArrowType(Qt::UpArrow);
        up->setGeometry(0, 0, size.width(), half);
        auto* down = new QToolButton(reference);
        down->setArrowType(Qt::DownArrow);
        down->setGeometry(0, half, size.width(), size.height() - half);
        host.show();
        EXPECT_EQ(picture(pair), picture(reference));

        const QPoint onUp(size.width() / 2, half / 2);
        const QPoint onDown(size.width() / 2, half + half / 2);
        for (const auto& [at, button, step] : {std::tuple{onUp, up, 10}, std::tuple{onDown, down, -10}}) {
            const int before = pair->Position();
            mouse(pair, QEvent::MouseButtonPress, at, Qt::LeftButton);
            button->setDown(true);
            EXPECT_EQ(picture(pair), picture(reference));
            mouse(pair, QEvent::MouseButtonRelease, at, Qt::NoButton);
            button->setDown(false);
            EXPECT_EQ(picture(pair), picture(reference));
            EXPECT_EQ(pair->Position(), before + step);
        }
        EXPECT_EQ(clicks, (std::vector<bool>{true, false}));

        // Pressed on the up button, released on the down one: no step, and
        // the up button shows up again once the mouse left it (the down
        // button under the mouse shows hovered, as a tool button does).
        mouse(pair, QEvent::MouseButtonPress, onUp, Qt::LeftButton);
        mouse(pair, QEvent::MouseMove, onDown, Qt::LeftButton);
        EXPECT_NE(picture(pair), picture(reference));
        down->setAttribute(Qt::WA_UnderMouse);
        EXPECT_EQ(picture(pair), picture(reference));
        down->setAttribute(Qt::WA_UnderMouse, false);
        mouse(pair, QEvent::MouseButtonRelease, onDown, Qt::NoButton);
        EXPECT_EQ(pair->Position(), 500);
        EXPECT_EQ(clicks.size(), 2u);

        // Held, the up button steps again and again; the release steps once
        // more and ends the repeat.
        mouse(pair, QEvent::MouseButtonPress, onUp, Qt::LeftButton);
        EXPECT_TRUE(testsupport::WaitFor([&] { return pair->Position() >= 530; }, 30s));
        mouse(pair, QEvent::MouseButtonRelease, onUp, Qt::NoButton);
        const int released = pair->Position();
        testsupport::ProcessEventsFor(250ms);
        EXPECT_EQ(pair->Position(), released);
        EXPECT_EQ(static_cast<int>(clicks.size()), 2 + (released - 500) / 10);

        // Disabled, both look as disabled tool buttons and take no click.
        pair->setEnabled(false);
        reference->setEnabled(false);
        EXPECT_EQ(picture(pair), picture(reference));
        mouse(pair, QEvent::MouseButtonPress, onUp, Qt::LeftButton);
        mouse(pair, QEvent::MouseButtonRelease, onUp, Qt::NoButton);
        EXPECT_EQ(pair->Position(), released);
    }
}

TEST(PortFrame, CounterInputShowsCountOrConvertedValue)
{
    TCounterInputPortFrame frame;
    FrameEvents events;
    events.Attach(frame);
    TVarixPort* port = frame.Port();
    port->SetInitialValue(3);
    port->SetValue(7);
    EXPECT_EQ(Text(frame.ValueLabel()), "10");
    EXPECT_EQ(events.Take(), (Names{"input", "input", "set"}));
    // Any other unit count shows the converted value, without the initial value.
    port->SetUnitCountValue(0.25);
    port->SetInitialValue(4);
    EXPECT_EQ(Text(frame.ValueLabel()), "1.75");

    port->ClearValue();
    EXPECT_EQ(Text(frame.ValueLabel()), "0.00");

    frame.ClearValueButton()->click();
    EXPECT_EQ(events.Take(), (Names{"input", "input", "clear"}));

    // The "R" of a routed port is made when the port is first routed.
    EXPECT_EQ(CountChildren<QLabel>(frame), 1);
    port->SetRouted(true);
    EXPECT_EQ(CountChildren<QLabel>(frame), 2);
    EXPECT_FALSE(frame.RouteLabel()->isHidden());
    EXPECT_EQ(Text(frame.RouteLabel()), "R");
    port->SetRouted(false);
    EXPECT_TRUE(frame.RouteLabel()->isHidden());
}

TEST(PortFrame, CounterOutputValueField)
{
    TCounterOutputPortFrame frame;
    TVarixPort* port = frame.Port();
    port->AdditiveCount = false;
    TCounterValueEdit* edit = frame.ValueEdit();

    edit->setText("");
    Type(edit, Qt::Key_1, "1");
    Type(edit, Qt::Key_2, "2");
    EXPECT_EQ(port->Value, 12u);
    Type(edit, Qt::Key_A, "a");  // a letter changes nothing
    Type(edit, Qt::Key_Minus, "-");
    EXPECT_EQ(Text(edit), "12");
    EXPECT_EQ(port->Value, 12u);
    for (int i = 0; i < 8; ++i) Type(edit, Qt::Key_0, "0");
    EXPECT_EQ(Text(edit), "1200000000");
    Type(edit, Qt::Key_5, "5");  // an eleventh digit is refused
    EXPECT_EQ(Text(edit), "1200000000");
    EXPECT_EQ(port->Value, 1200000000u);
    Type(edit, Qt::Key_Backspace, "\b");
    EXPECT_EQ(port->Value, 120000000u);

    EXPECT_TRUE(TCounterValueEdit::AcceptsCharacter('7', 9));
    EXPECT_FALSE(TCounterValueEdit::AcceptsCharacter('7', 10));
    EXPECT_TRUE(TCounterValueEdit::AcceptsCharacter('\r', 10));
    EXPECT_FALSE(TCounterValueEdit::AcceptsCharacter('x', 0));

    // A pasted text that is not a number, or beyond the signed 32-bit range.
    for (const char* pasted : {"12ab", "3000000000"}) {
        testsupport::Dialogs().Clear();
        port->SetValue(9);
        edit->setText(pasted);
        frame.ValueEditChange();
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), (std::vector<std::string>{"Invalid value!"})) << pasted;
        EXPECT_EQ(port->Value, 0u) << pasted;
    }
    edit->setText("");
    frame.ValueEditChange();
    EXPECT_EQ(port->Value, 0u);
}

TEST(PortFrame, CounterOutputFrequencySelector)
{
    TCounterOutputPortFrame frame;
    TVarixPort* port = frame.Port();
    port->AdditiveCount = false;
    port->DividerTable = 1;
    port->SetMaxLimit(2054);
    port->SetMinLimit(0);
    EXPECT_EQ(frame.FreqBar()->maximum(), 2054);
    EXPECT_EQ(frame.FreqBar()->minimum(), 0);
    EXPECT_TRUE(frame.FreqBar()->isHidden());

    port->SetAutoMode(true);
    EXPECT_EQ(frame.FreqBar()->value(), 1);
    EXPECT_EQ(port->Value, 62835u);
    EXPECT_EQ(Text(frame.ValueEdit()), "20");
    EXPECT_FALSE(frame.FreqBar()->isHidden());
    EXPECT_TRUE(frame.ValueEdit()->isReadOnly());
    EXPECT_EQ(frame.ValueEdit()->x(), 94);
    EXPECT_EQ(frame.ValueEdit()->width(), 55);

    frame.FreqSpinUpClick();
    EXPECT_EQ(port->Value, 60103u);
    EXPECT_EQ(Text(frame.ValueEdit()), "23");
    frame.FreqSpinDownClick();
    EXPECT_EQ(port->Value, 62835u);

    frame.FreqBar()->setValue(2054);
    EXPECT_EQ(port->Value, 276u);
    EXPECT_EQ(Text(frame.ValueEdit()), "4991");

    // A value from outside moves the selector to its pair.
    port->SetValue(57598);
    EXPECT_EQ(frame.FreqBar()->value(), 3);
    EXPECT_EQ(Text(frame.ValueEdit()), "24");

    port->SetAutoMode(false);
    EXPECT_TRUE(frame.FreqBar()->isHidden());
    EXPECT_FALSE(frame.ValueEdit()->isReadOnly());
    EXPECT_EQ(frame.ValueEdit()->width(), 143);

    // The count and the "R" of a routed port are made when the port is
    // first routed, the count showing the value.
    EXPECT_EQ(CountChildren<QLabel>(frame), 0);
    port->SetRouted(true);
    EXPECT_EQ(CountChildren<QLabel>(frame), 2);
    EXPECT_TRUE(frame.ValueEdit()->isHidden());
    EXPECT_FALSE(frame.ValueLabel()->isHidden());
    EXPECT_FALSE(frame.RouteLabel()->isHidden());
    EXPECT_EQ(Text(frame.ValueLabel()), Text(frame.ValueEdit()));
    port->SetValue(31);
    EXPECT_EQ(Text(frame.ValueLabel()), "31");
    port->SetRouted(false);
    EXPECT_TRUE(frame.ValueLabel()->isHidden());
    EXPECT_TRUE(frame.RouteLabel()->isHidden());
}

TEST(PortFrame, CaptionIsCutToTheLabel)
{
    TAnalogInputPortFrame frame;
    FrameEvents events;
    events.Attach(frame);
    frame.Port()->SetLabel("A label far too long for the frame of an analog port");
    const std::string caption = platform::ToBytes(frame.LabelText());
    ASSERT_GE(caption.size(), 6u);
    EXPECT_EQ(caption.substr(caption.size() - 6), ".. [%]");
    EXPECT_EQ(events.Take(), (Names{"label"}));

    frame.Port()->SetLabel("Level");
    EXPECT_EQ(platform::ToBytes(frame.LabelText()), "Level [%]");

    // A unit as wide as the label (from a file) leaves no room: the cut
    // ends at the start of the text.
    const QFontMetrics metrics(frame.font());
    EXPECT_EQ(TPortFrame::CaptionText("A", std::string(60, 'W'), false, 121, metrics), "..");
    EXPECT_EQ(TPortFrame::CaptionText("", std::string(60, 'W'), true, 121, metrics), " [" + std::string(60, 'W') + "]");
    EXPECT_EQ(TPortFrame::CaptionText("Pump", "", false, 121, metrics), "Pump");

    // Digital ports reserve room for a unit but show none.
    TDigitalInputPortFrame digital;
    digital.Port()->SetLabel("Door");
    EXPECT_EQ(platform::ToBytes(digital.LabelText()), "Door");
}

// The caption a frame draws in its label's place is what a label widget
// there drew, pixel for pixel: left-aligned, right-aligned (digital
// input), moved (digital output), with a unit and cut.
TEST(PortFrame, CaptionLooksLikeALabel)
{
    TDigitalInputPortFrame input;
    TDigitalOutputPortFrame output;
    TAnalogInputPortFrame analog;
    TCounterInputPortFrame counter;
    input.Port()->SetLabel("Door");
    output.Port()->SetLabel("Pump");
    analog.Port()->SetLabel("A label far too long for the frame of an analog port");
    for (TPortFrame* frame : std::vector<TPortFrame*>{&input, &output, &analog, &counter}) {
        frame->show();
        QWidget host;
        host.setFont(frame->font());
        host.resize(frame->size());
        auto* label = new QLabel(frame->LabelText(), &host);
        label->setGeometry(frame->LabelRect());
        label->setAlignment(frame->LabelAlignment());
        host.show();
        EXPECT_EQ(frame->grab(frame->LabelRect()).toImage().convertToFormat(QImage::Format_RGB32),
                  label->grab().toImage().convertToFormat(QImage::Format_RGB32))
            << frame->LabelText().toStdString();
    }
    EXPECT_EQ(input.LabelRect(), QRect(2, 2, 125, 13));
    EXPECT_EQ(input.LabelAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(output.LabelRect(), QRect(28, 2, 121, 13));
    EXPECT_EQ(counter.LabelRect(), QRect(2, 2, 121, 13));
}

TEST(PortFrame, LabelClickAsksForANewLabel)
{
    TDigitalOutputPortFrame frame;
    TVarixPort* port = frame.Port();
    port->SetLabel("Pump");

    testsupport::Dialogs().QueueInput(true, "Valve");
    frame.LabelClicked(Qt::LeftButton);
    EXPECT_EQ(port->Label, "Valve");

    for (const char* refused : {"", " "}) {
        testsupport::Dialogs().Clear();
        testsupport::Dialogs().QueueInput(true, refused);
        frame.LabelClicked(Qt::LeftButton);
        EXPECT_EQ(port->Label, "Valve");
        EXPECT_EQ(testsupport::Dialogs().Texts("error"),
                  (std::vector<std::string>{
                      "Port name length must be atleast 1 character which cannot be white space!"}));
    }

    testsupport::Dialogs().QueueInput(false, "Ignored");
    frame.LabelClicked(Qt::LeftButton);
    EXPECT_EQ(port->Label, "Valve");

    // A press of the left button in the label's place asks; one beside it
    // (on the frame, right of the label) does not.
    auto press = [&frame](QPoint at) {
        QMouseEvent event(QEvent::MouseButtonPress, at, frame.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&frame, &event);
    };
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueInput(true, "Tank");
    press(frame.LabelRect().center());
    EXPECT_EQ(port->Label, "Tank");
    press(QPoint(frame.LabelRect().right() + 2, frame.LabelRect().center().y()));
    press(QPoint(frame.LabelRect().center().x(), frame.LabelRect().bottom() + 2));
    EXPECT_EQ(port->Label, "Tank");
    port->SetLabel("Valve");

    // No dialog for the right button or a read-only port (an unscripted
    // dialog would fail the test).
    frame.LabelClicked(Qt::RightButton);
    port->SetReadOnly(true);
    frame.LabelClicked(Qt::LeftButton);
    EXPECT_EQ(port->Label, "Valve");
}

// A frame that shows a port it does not own leaves the port alive and quiet
// when it goes.
TEST(PortFrame, ShownPortOutlivesItsFrame)
{
    TVarixPort port;
    ConfigurePortForFrame(port, TVarixPort::KindDigital, TVarixPort::DirectionInput);
    port.SetEnabled(true);
    {
        TDigitalInputPortFrame frame(nullptr, &port);
        EXPECT_FALSE(frame.OwnsPort());
        port.SetValue(1);
        EXPECT_TRUE(frame.Led()->bGetLedState());
    }
    port.SetValue(0);
    port.SetLabel("After");
    EXPECT_EQ(port.OnValueSet.ListenerCount(), 0u);
}

// Every kind of frame leaves no event behind on a port it only shows: a
// later change of the port must not reach the freed frame.
TEST(PortFrame, EveryFrameKindDetachesFromAShownPort)
{
    struct Case {
        const char* Name;
        std::uint8_t Kind;
        std::uint8_t Direction;
        std::function<void(TVarixPort*)> Show;
    };
    const std::vector<Case> cases = {
        {"digital output", TVarixPort::KindDigital, TVarixPort::DirectionOutput,
         [](TVarixPort* p) { TDigitalOutputPortFrame frame(nullptr, p); }},
        {"digital input", TVarixPort::KindDigital, TVarixPort::DirectionInput,
         [](TVarixPort* p) { TDigitalInputPortFrame frame(nullptr, p); }},
        {"analog output", TVarixPort::KindAnalog, TVarixPort::DirectionOutput,
         [](TVarixPort* p) { TAnalogOutputPortFrame frame(nullptr, p); }},
        {"analog input", TVarixPort::KindAnalog, TVarixPort::DirectionInput,
         [](TVarixPort* p) { TAnalogInputPortFrame frame(nullptr, p); }},
        {"counter output", TVarixPort::KindCounter, TVarixPort::DirectionOutput,
         [](TVarixPort* p) { TCounterOutputPortFrame frame(nullptr, p); }},
        {"counter input", TVarixPort::KindCounter, TVarixPort::DirectionInput,
         [](TVarixPort* p) { TCounterInputPortFrame frame(nullptr, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TVarixPort port;
        ConfigurePortForFrame(port, c.Kind, c.Direction);
        port.SetEnabled(true);
        c.Show(&port);
        const std::vector<const TVarixPort::TPortEvent*> events = {
            &port.OnAutomatedChange, &port.OnRoutedChange,  &port.OnRouteTextChange,
            &port.OnConfirmedSet,    &port.OnValueReset,    &port.OnEnabledSet,
            &port.OnADActiveChange,  &port.OnScaleChange,   &port.OnAlarmLimitChange, &port.OnAlarmStateChange,
            &port.OnLabelChange,     &port.OnUnitSet,       &port.OnAutoModeChange,   &port.OnLimitsChange,
            &port.OnReadOnlyChange,  &port.OnValueClear};
        for (std::size_t i = 0; i < events.size(); ++i) EXPECT_FALSE(static_cast<bool>(*events[i])) << "event " << i;
        EXPECT_EQ(port.OnValueChange.ListenerCount(), 0u);
        EXPECT_EQ(port.OnValueSet.ListenerCount(), 0u);
        // Under the address sanitizer a stale event would show here.
        port.SetValue(7);
        port.SetLabel("After");
        port.SetRouted(true);
        port.SetAutomated(true);
        port.SetAlarmState(2);
        port.ResetValue();
    }
}
