#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "components/SelectTimeDialog.h"
#include "components/SelectTimeDialogWin.h"
#include "support/ModalDriver.h"
#include "support/Wait.h"

namespace {

TTimeValue Hms(std::uint32_t h, std::uint32_t m, std::uint32_t s)
{
    TTimeValue t;
    t.Hours = h;
    t.Minutes = m;
    t.Seconds = s;
    return t;
}

using ModalDriver = testsupport::ModalDriver<TSelectTimeDialogForm>;

// A form shown without a modal loop, as a test drives it.
struct ShownForm {
    ShownForm(TdTimeSelectionItems items, TTimeValue time, TTimeValue minTime)
    {
        form.SetData(items, &result, time, minTime);
        form.show();
    }
    ~ShownForm() { form.hide(); }
    bool result = true;  // SetData clears it
    TSelectTimeDialogForm form;
};

}  // namespace

TEST(SelectTimeDialog, MinimumFieldsAreClamped)
{
    TSelectTimeDialog dialog;
    EXPECT_EQ(dialog.Caption, "Select time");
    EXPECT_EQ(dialog.Time.u32GetSeconds(), 0u);
    dialog.vSetMinMins(75);
    dialog.vSetMinHours(30);
    dialog.vSetMinSecs(60);
    EXPECT_EQ(dialog.u32GetMinMins(), 59u);
    EXPECT_EQ(dialog.u32GetMinHours(), 23u);
    EXPECT_EQ(dialog.u32GetMinSecs(), 59u);
    dialog.vSetMinMins(1);
    EXPECT_EQ(dialog.u32GetMinMins(), 1u);
}

TEST(SelectTimeDialog, OpensRaisedToTheMinimumAndCancelKeepsThat)
{
    ShownForm f({tsiHOUR, tsiMIN, tsiSEC}, Hms(0, 0, 30), Hms(0, 1, 0));
    EXPECT_FALSE(f.result);
    EXPECT_EQ(f.form.HourArrows->value(), 0);
    EXPECT_EQ(f.form.MinArrows->value(), 1);
    EXPECT_EQ(f.form.SecArrows->value(), 0);
    EXPECT_EQ(f.form.MinEdit->text(), "1");
    f.form.SecArrows->setValue(45);
    f.form.CancelButton->click();
    EXPECT_FALSE(f.result);
    EXPECT_FALSE(f.form.isVisible());
    EXPECT_EQ(f.form.Time().strGetTimeString(), "00:01:00");

    // Through Execute: the caller's time comes back raised, the answer is no.
    TSelectTimeDialog dialog;
    dialog.Time = Hms(0, 0, 30);
    dialog.vSetMinMins(1);
    ModalDriver driver([](TSelectTimeDialogForm* form) { form->CancelButton->click(); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(driver.Acted());
    EXPECT_EQ(dialog.Time.strGetTimeString(), "00:01:00");
}

TEST(SelectTimeDialog, ArrowsCompareTheWholeTimeWithTheMinimum)
{
    // 01:01:00 with minimum 00:01:00: the minutes may go to 0, as 01:00:00 is
    // still above the minimum.
    ShownForm above({tsiHOUR, tsiMIN, tsiSEC}, Hms(1, 1, 0), Hms(0, 1, 0));
    above.form.MinArrows->stepBy(-1);
    EXPECT_EQ(above.form.MinArrows->value(), 0);
    // Now the hours may not drop: 00:00:00 would be below the minimum.
    above.form.HourArrows->stepBy(-1);
    EXPECT_EQ(above.form.HourArrows->value(), 1);
    // Seconds first, then the hours may go.
    above.form.SecArrows->stepBy(5);
    above.form.MinArrows->stepBy(1);
    above.form.HourArrows->stepBy(-1);
    EXPECT_EQ(above.form.HourArrows->value(), 0);
    EXPECT_EQ(above.form.MinArrows->value(), 1);

    ShownForm atMinimum({tsiHOUR, tsiMIN, tsiSEC}, Hms(0, 1, 0), Hms(0, 1, 0));
    atMinimum.form.MinArrows->stepBy(-1);
    EXPECT_EQ(atMinimum.form.MinArrows->value(), 1);
    atMinimum.form.SecArrows->stepBy(1);
    EXPECT_EQ(atMinimum.form.SecArrows->value(), 1);
    atMinimum.form.HourArrows->stepBy(30);
    EXPECT_EQ(atMinimum.form.HourArrows->value(), 23);
}

TEST(SelectTimeDialog, SetTakesTheArrowsAndRaisesATypedTimeToTheMinimum)
{
    ShownForm f({tsiHOUR, tsiMIN, tsiSEC}, Hms(0, 5, 0), Hms(0, 1, 0));
    f.form.MinEdit->setText("0");  // typed below the minimum
    f.form.SecEdit->setText("30");
    f.form.SetButton->click();
    EXPECT_TRUE(f.result);
    EXPECT_EQ(f.form.Time().strGetTimeString(), "00:01:00");

    ShownForm g({tsiHOUR, tsiMIN, tsiSEC}, Hms(0, 5, 0), Hms(0, 1, 0));
    g.form.HourArrows->setValue(2);
    g.form.MinEdit->setText("17");
    g.form.SecArrows->stepBy(3);
    g.form.SetButton->click();
    EXPECT_TRUE(g.result);
    EXPECT_EQ(g.form.Time().strGetTimeString(), "02:17:03");

    // Through Execute.
    TSelectTimeDialog dialog;
    dialog.Time = Hms(0, 2, 3);
    dialog.vSetMinSecs(1);
    ModalDriver driver([](TSelectTimeDialogForm* form) {
        form->SecArrows->stepBy(1);
        form->SetButton->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Time.strGetTimeString(), "00:02:04");
}

TEST(SelectTimeDialog, HiddenBoxesNarrowTheForm)
{
    const struct {
        TdTimeSelectionItems items;
        int width;
    } cases[] = {
        {{tsiHOUR, tsiMIN, tsiSEC}, 297}, {{tsiHOUR, tsiMIN}, 236}, {{tsiHOUR}, 175},
        {{tsiMIN, tsiSEC}, 236},          {{}, 114},
    };
    for (const auto& c : cases) {
        ShownForm f(c.items, Hms(0, 10, 42), Hms(0, 1, 0));
        EXPECT_EQ(f.form.width(), c.width);
        EXPECT_EQ(f.form.HourSelectBox->isVisible(), c.items.Contains(tsiHOUR));
        EXPECT_EQ(f.form.MinSelectBox->isVisible(), c.items.Contains(tsiMIN));
        EXPECT_EQ(f.form.SecSelectBox->isVisible(), c.items.Contains(tsiSEC));
        // The buttons stay inside the form, right of every shown box.
        EXPECT_EQ(f.form.Panel1->geometry().right(), c.width - 1);
        for (QGroupBox* box : {f.form.HourSelectBox, f.form.MinSelectBox, f.form.SecSelectBox}) {
            if (box->isVisible()) {
                EXPECT_LT(box->geometry().right(), f.form.Panel1->x());
            }
        }
    }

    // Hours and minutes only: Set returns the seconds the time had.
    ShownForm f({tsiHOUR, tsiMIN}, Hms(0, 10, 42), Hms(0, 1, 0));
    f.form.MinArrows->stepBy(1);
    f.form.SetButton->click();
    EXPECT_EQ(f.form.Time().strGetTimeString(), "00:11:42");
}

TEST(SelectTimeDialog, ExecuteUsesCaptionItemsAndPosition)
{
    TSelectTimeDialog dialog;
    dialog.Caption = "Safe mode time";
    dialog.TimeSelectionItems = {tsiHOUR, tsiMIN};
    dialog.Left = 30;
    dialog.Top = 40;
    QString title;
    QPoint position;
    int width = 0;
    ModalDriver driver([&](TSelectTimeDialogForm* form) {
        title = form->windowTitle();
        position = form->pos();
        width = form->width();
        form->close();  // the window's close button
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(title, "Safe mode time");
    EXPECT_EQ(position, QPoint(30, 40));
    EXPECT_EQ(width, 236);
}

TEST(SelectTimeDialog, PictureForAPerson)
{
    for (auto [items, name] : {std::pair<TdTimeSelectionItems, const char*>{{tsiHOUR, tsiMIN, tsiSEC},
                                                                           "selecttime.png"},
                               {{tsiHOUR, tsiMIN}, "selecttime-hm.png"}}) {
        ShownForm f(items, Hms(1, 2, 3), Hms(0, 0, 1));
        const QImage image = f.form.grab().toImage();
        EXPECT_TRUE(image.save(QString::fromStdString(testsupport::ArtefactDirectory() + "/" + name)));
    }
}
