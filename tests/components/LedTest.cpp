#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "components/Led.h"
#include "platform/PaintBatch.h"
#include "platform/WindowColors.h"
#include "support/Wait.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

QColor Pixel(const TLed& led, int x, int y) { return led.Bitmap().pixelColor(x, y); }

// Clicks the LED with the left button the way the mouse does.
void MouseClick(TLed& led)
{
    const QPointF at(led.width() / 2.0, led.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, led.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, led.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&led, &press);
    QApplication::sendEvent(&led, &release);
}

}  // namespace

TEST(Led, StateChangeIsReportedOnlyForTransitions)
{
    TLed led;
    std::vector<bool> reported;
    led.OnStateChange = [&](TLed* sender, bool state) {
        EXPECT_EQ(sender, &led);
        reported.push_back(state);
    };
    led.vSetLedState(true);
    led.vSetLedState(true);
    led.vSetLedState(false);
    led.vSetLedState(false);
    led.vSetLedState(true);
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(led.bGetLedState());
}

TEST(Led, ClickTogglesWhenAskedThenReportsTheClick)
{
    TLed led;
    std::vector<std::string> events;
    led.OnStateChange = [&](TLed*, bool state) { events.push_back(state ? "state on" : "state off"); };
    led.OnLedClick = [&](TLed*) { events.push_back("click"); };

    MouseClick(led);  // no toggling asked for: only the click
    EXPECT_FALSE(led.bGetLedState());
    led.ChangeStateOnClick = true;
    MouseClick(led);
    EXPECT_TRUE(led.bGetLedState());
    led.Click();
    EXPECT_FALSE(led.bGetLedState());
    EXPECT_EQ(events, (std::vector<std::string>{"click", "state on", "click", "state off", "click"}));
}

TEST(Led, DisabledLedIgnoresClicksAndShowsItsDisabledColourInBothStates)
{
    for (bool state : {false, true}) {
        SCOPED_TRACE(state ? "on" : "off");
        TLed led;
        led.vSetLedState(state);
        led.ChangeStateOnClick = true;
        int events = 0;
        led.OnStateChange = [&](TLed*, bool) { ++events; };
        led.OnLedClick = [&](TLed*) { ++events; };
        led.vSetColorDisabled(clYellow);
        led.vSetEnabled(false);
        EXPECT_EQ(Pixel(led, 25, 25), QColor(255, 255, 0));
        MouseClick(led);
        led.Click();
        EXPECT_EQ(events, 0);
        EXPECT_EQ(led.bGetLedState(), state);
        led.vSetEnabled(true);
        EXPECT_EQ(Pixel(led, 25, 25), state ? QColor(0, 255, 0) : QColor(0, 128, 0));
    }
}

TEST(Led, DrawsItsShapeOverTheBackground)
{
    TLed led;
    led.vSetBGColor(clWhite);
    led.vSetBorderColor(clBlue);
    led.vSetOFFColor(clMaroon);
    // A circle leaves the corners to the background; its outline is at the
    // control's edge.
    EXPECT_EQ(Pixel(led, 2, 2), QColor(255, 255, 255));
    EXPECT_EQ(Pixel(led, 25, 25), QColor(128, 0, 0));
    EXPECT_EQ(Pixel(led, 0, 25), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(led, 49, 25), QColor(0, 0, 255));
    // A rectangle fills them.
    led.vSetLedShape(lsRectangle);
    EXPECT_EQ(Pixel(led, 2, 2), QColor(128, 0, 0));
    EXPECT_EQ(Pixel(led, 0, 0), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(led, 49, 49), QColor(0, 0, 255));
    // System colours come from the palette.
    led.vSetONColor(clBtnFace);
    led.vSetLedState(true);
    EXPECT_EQ(Pixel(led, 25, 25), QApplication::palette().color(QPalette::Button));
}

TEST(Led, TextStandsOnTheFillColourOnlyWhenEnabled)
{
    TLed led;
    led.vSetLedShape(lsRectangle);
    led.vSetLedText("HI");
    led.vSetLedTextFontColor(clBlack);
    auto textPixels = [&] {
        int count = 0;
        for (int y = 2; y < 48; ++y)
            for (int x = 2; x < 48; ++x)
                if (Pixel(led, x, y) != QColor(0, 128, 0)) ++count;
        return count;
    };
    EXPECT_EQ(textPixels(), 0);
    led.vSetLedTextEnabled(true);
    EXPECT_GT(textPixels(), 5);
}

// The controls keep the font of their texts between redraws: a redraw after
// the application font changed draws in the new font (and measures in it),
// and going back gives the first picture again.
TEST(Led, TextFollowsAChangeOfTheApplicationFont)
{
    const QFont original = QApplication::font();
    TLed led(nullptr, "Waiting Delivery", lsRectangle);
    led.resize(160, 21);
    auto picture = [&] {
        led.vSetLedState(!led.bGetLedState());
        led.vSetLedState(!led.bGetLedState());
        return led.Bitmap();
    };
    QFont sans = original;
    sans.setFamily("DejaVu Sans");
    QApplication::setFont(sans);
    const QImage first = picture();
    const int sansWidth = led.TextExtent().width();
    QFont mono = original;
    mono.setFamily("DejaVu Sans Mono");
    QApplication::setFont(mono);
    EXPECT_NE(picture(), first);
    EXPECT_NE(led.TextExtent().width(), sansWidth);
    QApplication::setFont(sans);
    EXPECT_EQ(picture(), first);
    EXPECT_EQ(led.TextExtent().width(), sansWidth);
    QApplication::setFont(original);
}

TEST(Led, BorderSizeIsClampedToOneToFive)
{
    const struct {
        int set;
        int stored;
    } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
    for (const auto& c : cases) {
        TLed led;
        led.vSetBorderSize(c.set);
        EXPECT_EQ(led.BorderSize(), c.stored) << "set " << c.set;
    }
}

TEST(Led, AutoSizeWidensToTheTextPlusSix)
{
    const struct {
        int width, textWidth, result;
    } cases[] = {{50, 80, 86}, {100, 80, 100}, {86, 80, 86}, {85, 80, 86}, {50, 44, 50}, {50, 45, 51}};
    for (const auto& c : cases)
        EXPECT_EQ(TLed::AutoSizeWidth(c.width, c.textWidth), c.result)
            << c.width << " / " << c.textWidth;

    const std::string text = "A fairly long lamp text";
    TLed led;
    led.vSetAutoSize(true);
    led.vSetLedText(text);
    EXPECT_EQ(led.width(), 50) << "text not shown: no widening";
    led.vSetLedTextEnabled(true);
    ASSERT_GT(led.TextExtent().width(), 44);
    EXPECT_EQ(led.width(), led.TextExtent().width() + 6);
    EXPECT_EQ(led.height(), 50);
    EXPECT_EQ(led.Bitmap().width(), led.width());
    // A larger font widens it again; narrowing it by hand is undone.
    led.vSetLedTextFontSize(14);
    EXPECT_EQ(led.width(), led.TextExtent().width() + 6);
    led.show();
    led.resize(40, 50);
    EXPECT_EQ(led.width(), led.TextExtent().width() + 6);
    led.hide();

    // Aligned to its parent's client area the LED takes the parent's size.
    QWidget parent;
    parent.resize(60, 30);
    parent.show();
    TLed aligned(&parent, text, lsRectangle);
    aligned.vSetAlignClient(true);
    aligned.vSetAutoSize(true);
    EXPECT_EQ(aligned.geometry(), QRect(0, 0, 60, 30));
    parent.resize(70, 40);
    EXPECT_EQ(aligned.geometry(), QRect(0, 0, 70, 40));
}

TEST(Led, TextConstructorShowsItsTextInItsShape)
{
    TLed led(nullptr, "Run", lsRectangle);
    EXPECT_TRUE(led.LedTextEnabled());
    EXPECT_EQ(led.LedText(), "Run");
    EXPECT_EQ(led.Caption(), "Run");
    EXPECT_EQ(led.LedShape(), lsRectangle);
    EXPECT_FALSE(led.AutoSize());
    EXPECT_EQ(led.size(), QSize(50, 50));
    EXPECT_EQ(Pixel(led, 0, 0), QColor(0, 0, 0)) << "a one-pixel outline";
}

// An LED draws when it is painted, once for any number of changes, and a
// setter that leaves what it shows as it was draws nothing at all.
TEST(Led, DrawsOnlyWhatChangedOncePerPaint)
{
    QWidget window;
    window.resize(200, 60);
    TLed led(&window, "Operation", lsRectangle);
    led.setGeometry(4, 4, 150, 21);
    window.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return led.DrawCount() > 0; }, 30s));
    testsupport::ProcessEventsFor(50ms);
    const std::uint64_t shown = led.DrawCount();

    // The values it has already: nothing is drawn.
    for (int i = 0; i < 10; ++i) {
        led.vSetLedState(false);
        led.vSetLedText("Operation");
        led.vSetEnabled(true);
        led.vSetONColor(led.ONColor());
        led.vSetOFFColor(led.OFFColor());
        led.vSetBGColor(led.BGColor());
        led.vSetColorDisabled(led.DisabledColor());
        led.vSetBorderColor(led.BorderColor());
        led.vSetLedTextFontColor(led.LedTextFontColor());
        led.vSetLedShape(lsRectangle);
        led.vSetLedTextFontSize(led.LedTextFontSize());
        led.vSetLedTextFontStyle(led.LedTextFontStyle());
        led.vSetLedTextEnabled(true);
        led.vSetAutoSize(false);
    }
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(led.DrawCount(), shown);

    // Several changes in one turn: one drawing, at the paint.
    led.vSetLedText("Waiting Delivery");
    led.vSetEnabled(false);
    led.vSetLedText("Packet Sent");
    led.vSetLedState(true);
    EXPECT_EQ(led.DrawCount(), shown) << "drawn before the paint";
    ASSERT_TRUE(testsupport::WaitFor([&] { return led.DrawCount() > shown; }, 30s));
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(led.DrawCount(), shown + 1);
    EXPECT_EQ(Pixel(led, 2, 2), QColor(128, 128, 128)) << "the disabled colour";
    EXPECT_EQ(led.DrawCount(), shown + 1) << "reading the picture drew it again";

    // A hidden LED draws nothing until its picture is asked for.
    window.hide();
    led.vSetEnabled(true);
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(led.DrawCount(), shown + 1);
    EXPECT_EQ(Pixel(led, 2, 2), QColor(0, 255, 0)) << "on, in its ON colour";
    EXPECT_EQ(led.DrawCount(), shown + 2);
}

// Counts the paints of a widget and the paint requests its window gets.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget& widget, QWidget& window)
    {
        widget.installEventFilter(this);
        window.installEventFilter(this);
        widget_ = &widget;
    }
    int Paints = 0;
    int Requests = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint) ++Paints;
        if (watched != widget_ && event->type() == QEvent::UpdateRequest) ++Requests;
        return false;
    }

private:
    QObject* widget_ = nullptr;
};

// An "Operation" LED on a shown window.
struct ShownLed {
    ShownLed()
    {
        window.resize(200, 60);
        led.setGeometry(4, 4, 150, 21);
        window.show();
    }
    // Shown and painted, with nothing more to paint.
    bool Settled()
    {
        if (!testsupport::WaitFor([&] { return led.DrawCount() > 0; }, 30s)) return false;
        testsupport::ProcessEventsFor(50ms);
        return true;
    }
    QWidget window;
    TLed led{&window, "Operation", lsRectangle};
};

// Changes made within a paint batch are painted once, at the end of the
// outermost batch and at once: no paint request is posted for a later turn
// of the event loop. Outside a batch the LED asks for its paint as before.
// An LED that goes away while it owes a paint is forgotten by the batch.
TEST(Led, ChangesWithinAPaintBatchArePaintedOnceAtItsEnd)
{
    ShownLed shown;
    ASSERT_TRUE(shown.Settled());
    TLed& led = shown.led;
    PaintWatch watch(led, shown.window);
    {
        const PaintBatch outer;
        led.vSetLedText("Waiting Delivery");
        {
            const PaintBatch inner;
            led.vSetLedText("Packet Sent");
        }
        led.vSetLedText("Operation");
        led.vSetLedState(true);
        EXPECT_EQ(watch.Paints, 0) << "painted before the batch ended";
        auto* gone = new TLed(nullptr, "gone", lsRectangle);
        gone->vSetLedState(true);
        delete gone;
    }
    EXPECT_EQ(watch.Paints, 1) << "not painted at the batch's end";
    EXPECT_EQ(Pixel(led, 2, 2), QColor(0, 255, 0));
    // A request posted for later would be delivered here.
    const int requests = watch.Requests;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(watch.Requests, requests) << "a paint request was posted";
    EXPECT_EQ(watch.Paints, 1);

    led.vSetLedState(false);
    EXPECT_EQ(watch.Paints, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(watch.Paints, 2) << "outside a batch the paint is asked for as before";
}

// Changes made while the paint is held are not painted; the release paints
// once when the LED's picture is not the one on screen, and nothing when it
// came back to it.
TEST(Led, HeldPaintIsMadeOnlyForANewLook)
{
    ShownLed shown;
    ASSERT_TRUE(shown.Settled());
    TLed& led = shown.led;
    PaintWatch watch(led, shown.window);
    const auto held = [&](const std::vector<std::string>& texts) {
        const int before = watch.Paints;
        led.HoldPaint();
        for (const std::string& text : texts) led.vSetLedText(text);
        testsupport::ProcessEventsFor(20ms);
        EXPECT_EQ(watch.Paints, before) << "painted while held";
        const PaintBatch paints;
        led.ReleasePaint();
    };
    held({"Waiting Delivery", "Packet Sent", "Operation"});
    EXPECT_EQ(watch.Paints, 0) << "back at the look on screen";
    held({"Waiting Delivery"});
    EXPECT_EQ(watch.Paints, 1);
    held({"Operation"});
    EXPECT_EQ(watch.Paints, 2);
}

// An LED that shows a look again takes the picture kept for it instead of
// drawing it, and LEDs that look the same share one picture; any change of
// what an LED shows still gives its own picture, and the kept pictures stay
// bounded however many looks come and go.
TEST(Led, LooksShownAgainAreKeptAndShared)
{
    const std::vector<std::string> texts = {"Waiting Delivery", "Packet Sent", "Operation"};
    TLed first(nullptr, "Operation", lsRectangle);
    TLed second(nullptr, "Operation", lsRectangle);
    for (TLed* led : {&first, &second}) {
        led->resize(163, 21);
        led->vSetLedTextFontStyle(fsBold);
        led->vSetLedTextFontSize(10);
    }
    std::vector<qint64> keys;
    std::vector<QImage> drawn;
    for (const std::string& text : texts) {
        first.vSetLedText(text);
        keys.push_back(first.Bitmap().cacheKey());
        drawn.push_back(first.Bitmap().copy());
    }
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            first.vSetLedText(texts[i]);
            second.vSetLedText(texts[i]);
            EXPECT_EQ(first.Bitmap().cacheKey(), keys[i]) << texts[i] << " drawn again";
            EXPECT_EQ(second.Bitmap().cacheKey(), keys[i]) << texts[i] << " not shared";
            EXPECT_EQ(second.Bitmap(), drawn[i]) << texts[i];
        }
    }

    // Each change of what the LED shows, from the same start, gives another
    // picture; going back gives the start's picture again.
    const struct {
        const char* name;
        std::function<void(TLed&)> change;
    } changes[] = {
        {"state", [](TLed& led) { led.vSetLedState(true); }},
        {"disabled", [](TLed& led) { led.vSetEnabled(false); }},
        {"off colour", [](TLed& led) { led.vSetOFFColor(clNavy); }},
        {"border colour", [](TLed& led) { led.vSetBorderColor(clRed); }},
        {"text", [](TLed& led) { led.vSetLedText("Packet Sent"); }},
        {"text colour", [](TLed& led) { led.vSetLedTextFontColor(clYellow); }},
        {"text size", [](TLed& led) { led.vSetLedTextFontSize(12); }},
        {"text style", [](TLed& led) { led.vSetLedTextFontStyle(fsBold); }},
        {"no text", [](TLed& led) { led.vSetLedTextEnabled(false); }},
        {"border size", [](TLed& led) { led.vSetBorderSize(3); }},
        {"shape", [](TLed& led) { led.vSetLedShape(lsCircle); }},
        {"size", [](TLed& led) { led.resize(164, 21); }},
    };
    for (const auto& c : changes) {
        TLed led(nullptr, "Operation", lsRectangle);
        led.resize(163, 21);
        const QImage start = led.Bitmap().copy();
        c.change(led);
        EXPECT_NE(led.Bitmap(), start) << c.name;
        TLed fresh(nullptr, "Operation", lsRectangle);
        fresh.resize(163, 21);
        EXPECT_EQ(fresh.Bitmap(), start) << c.name << ": the start's picture changed";
    }
    // A background shows around a circle.
    TLed circle;
    circle.resize(30, 30);
    const QImage start = circle.Bitmap().copy();
    circle.vSetBGColor(clRed);
    EXPECT_NE(circle.Bitmap(), start);
    EXPECT_EQ(Pixel(circle, 0, 0), QColor(255, 0, 0));

    for (int i = 0; i < 1000; ++i) {
        first.vSetLedText("value " + std::to_string(i));
        first.Bitmap();
    }
    EXPECT_LE(TLed::KeptPictureCount(), 128u);
    EXPECT_EQ(first.LedText(), "value 999");
    first.vSetLedText("Operation");
    EXPECT_EQ(first.Bitmap(), drawn[2]);
}

TEST(Led, PictureForAPerson)
{
    struct Sample {
        bool state, enabled;
        _LedShape shape;
        const char* text;
    };
    const Sample samples[] = {{false, true, lsCircle, ""},   {true, true, lsCircle, ""},
                              {true, false, lsCircle, ""},   {false, true, lsRectangle, "Off"},
                              {true, true, lsRectangle, "On"}, {true, true, lsRectangle, "Connected"}};
    QImage sheet(6 * 100 + 10, 70, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int x = 10;
    for (const Sample& s : samples) {
        TLed led;
        led.resize(60, 24);
        if (s.shape == lsCircle) led.resize(30, 30);
        led.vSetLedShape(s.shape);
        led.vSetLedState(s.state);
        led.vSetEnabled(s.enabled);
        led.vSetOFFColor(clGreen);
        if (*s.text) {
            led.vSetLedText(s.text);
            led.vSetLedTextFontStyle(fsBold);
            led.vSetAutoSize(true);
            led.vSetLedTextEnabled(true);
        }
        painter.drawImage(x, 20, led.Bitmap());
        x += 100;
    }
    painter.end();
    const std::string path = testsupport::ArtefactDirectory() + "/led.png";
    EXPECT_TRUE(sheet.save(QString::fromStdString(path)));
}
