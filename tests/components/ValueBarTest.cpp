#include <gtest/gtest.h>

#include <QEvent>
#include <QPainter>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "components/ValueBar.h"
#include "platform/WindowColors.h"
#include "support/PaintCounter.h"
#include "support/Wait.h"

using namespace platform;

namespace {

const QColor kYellow(255, 255, 0);
const QColor kTeal(0, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

QColor Pixel(const TValueBar& bar, int x, int y) { return bar.Bitmap().pixelColor(x, y); }

}  // namespace

TEST(ValueBarRange, SettersKeepMinLowHighMaxInOrder)
{
    // Each case starts from the defaults 0 <= 20 < 80 <= 100 and applies its
    // setters in order.
    enum Op { Min, Max, Low, High };
    const struct {
        const char* name;
        std::vector<std::pair<Op, int>> ops;
        int min, low, high, max;
    } cases[] = {
        {"defaults", {}, 0, 20, 80, 100},
        {"max below high pulls high down", {{Max, 50}}, 0, 20, 50, 50},
        {"max below low stops at low + 1", {{Max, 10}}, 0, 20, 21, 21},
        {"max 0 still leaves a range", {{Max, 0}}, 0, 20, 21, 21},
        {"max above high", {{Max, 500}}, 0, 20, 80, 500},
        {"min above low becomes low", {{Min, 30}}, 20, 20, 80, 100},
        {"min inside", {{Min, 5}}, 5, 20, 80, 100},
        {"low at high becomes high - 1", {{Low, 90}}, 0, 79, 80, 100},
        {"low below min becomes min", {{Min, 10}, {Low, 5}}, 10, 10, 80, 100},
        {"high at or below low becomes low + 1", {{High, 10}}, 0, 20, 21, 100},
        {"high equal to low", {{High, 20}}, 0, 20, 21, 100},
        {"high above max raises max", {{High, 150}}, 0, 20, 150, 150},
        {"negative values are ignored", {{Min, -1}, {Max, -1}, {Low, -1}, {High, -1}}, 0, 20, 80, 100},
        // Forms set the low point before the high point: a low point above the
        // default high point stops below it.
        {"form order: max, then points", {{Max, 1000}, {Low, 100}, {High, 900}}, 0, 79, 900, 1000},
        {"points 0 and 100", {{Low, 0}, {High, 100}}, 0, 0, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ValueBarRange r;
        for (auto [op, v] : c.ops) {
            switch (op) {
            case Min: r.SetMin(v); break;
            case Max: r.SetMax(v); break;
            case Low: r.SetLowPoint(v); break;
            case High: r.SetHighPoint(v); break;
            }
        }
        EXPECT_EQ(r.Min(), c.min);
        EXPECT_EQ(r.LowPoint(), c.low);
        EXPECT_EQ(r.HighPoint(), c.high);
        EXPECT_EQ(r.Max(), c.max);
    }
}

TEST(ValueBar, ValueIsClampedAndReportedWhenTheRequestDiffers)
{
    TValueBar bar;
    int reports = 0;
    bar.OnChanged = [&](TValueBar* sender) {
        EXPECT_EQ(sender, &bar);
        ++reports;
    };
    bar.vSetValue(-1);
    EXPECT_EQ(bar.Value(), 0);
    EXPECT_EQ(reports, 0);
    bar.vSetValue(250);
    EXPECT_EQ(bar.Value(), 100);
    EXPECT_EQ(reports, 1);
    bar.vSetValue(150);  // differs from the shown 100: reported again
    EXPECT_EQ(bar.Value(), 100);
    EXPECT_EQ(reports, 2);
    bar.vSetValue(100);  // the shown value: nothing
    EXPECT_EQ(reports, 2);
    bar.vSetMin(10);
    bar.vSetValue(5);
    EXPECT_EQ(bar.Value(), 10);
    EXPECT_EQ(reports, 3);
    // A narrower range later does not clamp the value again.
    bar.vSetValue(90);
    bar.vSetMax(50);
    EXPECT_EQ(bar.Max(), 50);
    EXPECT_EQ(bar.Value(), 90);
}

TEST(ValueBar, BarColourBelowBetweenAndAboveTheAlarmPoints)
{
    const struct {
        int value;
        TdValueBarMode mode;
        QColor colour;
    } cases[] = {
        {10, vbmVALUEBAR, kYellow}, {19, vbmVALUEBAR, kYellow}, {20, vbmVALUEBAR, kTeal},
        {50, vbmVALUEBAR, kTeal},   {80, vbmVALUEBAR, kTeal},   {81, vbmVALUEBAR, kRed},
        {100, vbmVALUEBAR, kRed},   {10, vbmSTATUSBAR, kTeal},  {95, vbmSTATUSBAR, kTeal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TValueBar bar;  // 100 x 20: one pixel per unit
        bar.vSetValueBarMode(c.mode);
        bar.vSetValue(c.value);
        EXPECT_EQ(Pixel(bar, 5, 10), c.colour);
        EXPECT_EQ(Pixel(bar, c.value - 3, 10), c.colour);
        if (c.value < 98) {
            EXPECT_EQ(Pixel(bar, c.value + 2, 10), kWhite) << "beyond the bar";
        }
        EXPECT_EQ(Pixel(bar, c.value == 100 ? 99 : c.value, 10), kBlack) << "needle or border";
    }
}

TEST(ValueBar, ShortBarsFullBarsAndTheNeedle)
{
    TValueBar bar;
    bar.resize(200, 20);  // two pixels per unit
    bar.vSetValue(1);     // a bar of 2 pixels: nothing but background and border
    EXPECT_EQ(Pixel(bar, 1, 10), kWhite);
    EXPECT_EQ(Pixel(bar, 2, 10), kWhite);
    bar.vSetValue(2);
    EXPECT_EQ(Pixel(bar, 1, 10), kYellow);
    EXPECT_EQ(Pixel(bar, 4, 10), kBlack) << "needle at the bar's end";
    bar.vSetNeedleEnabled(false);
    EXPECT_EQ(Pixel(bar, 4, 10), kWhite);
    bar.vSetValue(100);
    EXPECT_EQ(Pixel(bar, 198, 10), kRed) << "a full bar reaches the right edge";

    // A value left far above a lowered maximum still draws a full bar.
    bar.vSetMax(10);
    EXPECT_EQ(bar.Max(), 21);
    EXPECT_EQ(bar.Value(), 100);
    bar.vDraw();
    EXPECT_EQ(Pixel(bar, 198, 10), kRed);
}

TEST(ValueBar, DesignBarShowsTheThreeZones)
{
    TValueBar bar;
    bar.vSetValue(50);
    bar.vSetShowDesignBar(true);
    EXPECT_EQ(Pixel(bar, 10, 10), kYellow);
    EXPECT_EQ(Pixel(bar, 50, 10), kTeal);
    EXPECT_EQ(Pixel(bar, 90, 10), kRed);
    bar.vSetValueBarMode(vbmSTATUSBAR);
    EXPECT_EQ(Pixel(bar, 10, 10), kTeal);
    EXPECT_EQ(Pixel(bar, 90, 10), kTeal);
}

TEST(ValueBar, BorderRectangle)
{
    const struct {
        int w, h, width;
        TValueBar::EdgeRect rect;
    } cases[] = {
        {421, 46, 2, {1, 1, 421, 46}}, {100, 20, 1, {0, 0, 100, 20}}, {100, 20, 3, {1, 1, 99, 19}},
        {100, 20, 0, {0, 0, 101, 21}}, {100, 20, -2, {-1, -1, 102, 22}},
    };
    for (const auto& c : cases) {
        const auto r = TValueBar::BorderRect(c.w, c.h, c.width);
        EXPECT_EQ(r, c.rect) << c.w << "x" << c.h << " width " << c.width << ": " << r.Left << ","
                             << r.Top << "," << r.Right << "," << r.Bottom;
    }
    TValueBar bar;
    bar.vSetValue(50);
    EXPECT_EQ(Pixel(bar, 0, 10), kBlack);
    EXPECT_EQ(Pixel(bar, 99, 10), kBlack);
    EXPECT_EQ(Pixel(bar, 70, 0), kBlack);
    EXPECT_EQ(Pixel(bar, 70, 19), kBlack);
    EXPECT_EQ(Pixel(bar, 70, 1), kWhite);
}

TEST(ValueBar, HiddenBarDrawsOnlyWhenShownAgain)
{
    TValueBar bar;
    bar.show();
    testsupport::ProcessEventsFor(std::chrono::milliseconds(20));  // on the screen: it paints
    bar.vSetValue(50);
    bar.hide();
    bar.vSetValue(90);
    EXPECT_EQ(Pixel(bar, 5, 10), kTeal) << "not drawn while hidden";
    bar.show();
    EXPECT_EQ(Pixel(bar, 5, 10), kRed);
}

TEST(ValueBar, PictureForAPerson)
{
    struct Sample {
        int value;
        TdValueBarMode mode;
        bool design;
        const char* text;
    };
    const Sample samples[] = {{12, vbmVALUEBAR, false, ""},     {55, vbmVALUEBAR, false, "55 %"},
                              {93, vbmVALUEBAR, false, ""},     {100, vbmVALUEBAR, false, "Full"},
                              {40, vbmSTATUSBAR, false, "Connecting..."}, {0, vbmVALUEBAR, true, ""}};
    QImage sheet(340, 6 * 40 + 10, QImage::Format_RGB32);
    sheet.fill(Qt::lightGray);
    QPainter painter(&sheet);
    int y = 10;
    for (const Sample& s : samples) {
        TValueBar bar;
        bar.resize(320, 26);
        bar.vSetValueBarMode(s.mode);
        bar.vSetValue(s.value);
        bar.vSetShowDesignBar(s.design);
        if (*s.text) {
            bar.vSetText(s.text);
            bar.vSetTextFontStyle(fsBold);
            bar.vSetTextEnabled(true);
        }
        bar.vSetNeedleWidth(2);
        painter.drawImage(10, y, bar.Bitmap());
        y += 40;
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString(testsupport::ArtefactDirectory() + "/valuebar.png")));
}

namespace {

using testsupport::PaintCounter;

}  // namespace

// A shown bar is painted before a setter returns, so it moves while the main
// thread waits; a setter that changes nothing paints nothing.
TEST(ValueBar, ShownBarPaintsAtOnceAndOnlyForAChange)
{
    TValueBar bar;
    bar.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return bar.isVisible(); }));
    testsupport::ProcessEventsFor(std::chrono::milliseconds(20));
    PaintCounter counter(bar);
    const struct {
        const char* name;
        std::function<void()> set;
        int paints;
    } steps[] = {
        {"new value", [&] { bar.vSetValue(40); }, 1},
        {"same value", [&] { bar.vSetValue(40); }, 0},
        {"new text", [&] { bar.vSetText("Scanning 869.4125 MHz"); }, 1},
        {"same text", [&] { bar.vSetText("Scanning 869.4125 MHz"); }, 0},
        {"same maximum", [&] { bar.vSetMax(100); }, 0},
        {"new maximum", [&] { bar.vSetMax(200); }, 1},
        {"same colour", [&] { bar.vSetBGColor(platform::clWhite); }, 0},
        {"text switched on", [&] { bar.vSetTextEnabled(true); }, 1},
        {"beyond the full bar", [&] { bar.vSetValue(250); }, 1},
        {"beyond it again: reported, not painted", [&] { bar.vSetValue(300); }, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        counter.Paints = 0;
        step.set();
        EXPECT_EQ(counter.Paints, step.paints) << "paints before the setter returned";
    }
    EXPECT_EQ(Pixel(bar, 5, 2), kRed) << "the picture shows the last value";
}

// A bar that paints with its window (a polled slave's) paints nothing while
// its setters run and once at the next turn of the event loop, however
// many changes came in the turn; the picture shows the last of them.
TEST(ValueBar, BarPaintingWithItsWindowPaintsOncePerTurn)
{
    TValueBar bar;
    bar.vSetPaintAtOnce(false);
    bar.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return bar.isVisible(); }));
    testsupport::ProcessEventsFor(std::chrono::milliseconds(20));
    PaintCounter counter(bar);
    for (int value : {10, 60, 40, 90}) bar.vSetValue(value);
    bar.vSetText("A/D");
    EXPECT_EQ(counter.Paints, 0) << "painted before the turn ended";
    testsupport::ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.Paints, 1);
    EXPECT_EQ(Pixel(bar, 5, 2), kRed) << "the picture shows the last value";
    bar.vSetValue(90);
    testsupport::ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(counter.Paints, 1) << "an unchanged value painted";
}
