#include "components/SelectTimeDialogWin.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {

constexpr int kFullWidth = 297;  // all three boxes shown
constexpr int kBoxWidth = 61;    // one box, and what the form narrows by without it
constexpr int kBoxPitch = 64;    // left edges 4, 68, 132
constexpr int kFormHeight = 67;
constexpr int kPanelWidth = 89;

}  // namespace

TimeFieldArrows::TimeFieldArrows(int maximum, QWidget* parent) : QSpinBox(parent)
{
    setRange(0, maximum);
    setWrapping(false);
    lineEdit()->setMaxLength(2);
    setValue(0);
}

void TimeFieldArrows::stepBy(int steps)
{
    long target = static_cast<long>(value()) + steps;
    if (target < minimum()) target = minimum();
    if (target > maximum()) target = maximum();
    if (Changing && !Changing(static_cast<int>(target))) return;
    QSpinBox::stepBy(steps);
}

TSelectTimeDialogForm::TSelectTimeDialogForm(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("Select time");

    auto makeBox = [this](const char* title, int maximum, QGroupBox*& box, QLineEdit*& edit,
                          TimeFieldArrows*& arrows) {
        box = new QGroupBox(title, this);
        arrows = new TimeFieldArrows(maximum, box);
        arrows->setGeometry(8, 24, 45, 26);
        edit = arrows->Edit();
    };
    makeBox("Hours", 23, HourSelectBox, HourEdit, HourArrows);
    makeBox("Minutes", 59, MinSelectBox, MinEdit, MinArrows);
    makeBox("Seconds", 59, SecSelectBox, SecEdit, SecArrows);
    HourArrows->Changing = [this](int v) { return HourArrowsChangingEx(v); };
    MinArrows->Changing = [this](int v) { return MinArrowsChangingEx(v); };
    SecArrows->Changing = [this](int v) { return SecArrowsChangingEx(v); };

    Panel1 = new QWidget(this);
    SetButton = new QPushButton("Set", Panel1);
    SetButton->setGeometry(7, 6, 75, 25);
    SetButton->setDefault(true);
    CancelButton = new QPushButton("Cancel", Panel1);
    CancelButton->setGeometry(7, 36, 75, 25);
    connect(SetButton, &QPushButton::clicked, this, [this] { SetButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

    vShowSelectionItems();
}

void TSelectTimeDialogForm::SetData(TdTimeSelectionItems items, bool* result, TTimeValue time,
                                    TTimeValue minTime)
{
    Items_ = items;
    Result_ = result;
    if (Result_) *Result_ = false;
    Time_ = time;
    MinTime_ = minTime;
}

void TSelectTimeDialogForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TSelectTimeDialogForm::FormShow()
{
    vShowTimeValues();
    vShowSelectionItems();
    update();
}

void TSelectTimeDialogForm::vShowTimeValues()
{
    if (Time_ < MinTime_) Time_ = MinTime_;
    // Positions are set directly: a programmatic position is not a step.
    HourArrows->setValue(static_cast<int>(Time_.Hours > 23 ? 23 : Time_.Hours));
    MinArrows->setValue(static_cast<int>(Time_.Minutes > 59 ? 59 : Time_.Minutes));
    SecArrows->setValue(static_cast<int>(Time_.Seconds > 59 ? 59 : Time_.Seconds));
}

void TSelectTimeDialogForm::vShowSelectionItems()
{
    QGroupBox* boxes[] = {HourSelectBox, MinSelectBox, SecSelectBox};
    const bool shown[] = {Items_.Contains(tsiHOUR), Items_.Contains(tsiMIN),
                          Items_.Contains(tsiSEC)};
    // The shown boxes stand side by side from the left; the form narrows by
    // one box for each hidden one, and the button panel stays at the right.
    int width = kFullWidth;
    int left = 4;
    for (int i = 0; i < 3; ++i) {
        boxes[i]->setVisible(shown[i]);
        if (shown[i]) {
            boxes[i]->setGeometry(left, 2, kBoxWidth, kFormHeight - 6);
            left += kBoxPitch;
        } else {
            width -= kBoxWidth;
        }
    }
    setFixedSize(width, kFormHeight);
    Panel1->setGeometry(width - kPanelWidth, 0, kPanelWidth, kFormHeight);
}

TTimeValue TSelectTimeDialogForm::ArrowTime(int hours, int minutes, int seconds) const
{
    TTimeValue t;
    t.vSetHours(static_cast<std::uint32_t>(hours < 0 ? HourArrows->value() : hours));
    t.vSetMinutes(static_cast<std::uint32_t>(minutes < 0 ? MinArrows->value() : minutes));
    t.vSetSeconds(static_cast<std::uint32_t>(seconds < 0 ? SecArrows->value() : seconds));
    return t;
}

bool TSelectTimeDialogForm::HourArrowsChangingEx(int newValue)
{
    return !(ArrowTime(newValue, -1, -1) < MinTime_);
}

bool TSelectTimeDialogForm::MinArrowsChangingEx(int newValue)
{
    return !(ArrowTime(-1, newValue, -1) < MinTime_);
}

bool TSelectTimeDialogForm::SecArrowsChangingEx(int newValue)
{
    return !(ArrowTime(-1, -1, newValue) < MinTime_);
}

void TSelectTimeDialogForm::SetButtonClick()
{
    // Text typed into an edit counts as the arrow's position.
    for (TimeFieldArrows* arrows : {SecArrows, MinArrows, HourArrows}) arrows->interpretText();
    Time_.vSetSeconds(static_cast<std::uint32_t>(SecArrows->value()));
    Time_.vSetMinutes(static_cast<std::uint32_t>(MinArrows->value()));
    Time_.vSetHours(static_cast<std::uint32_t>(HourArrows->value()));
    if (Time_ < MinTime_) Time_ = MinTime_;
    if (Result_) *Result_ = true;
    accept();
}

void TSelectTimeDialogForm::CancelButtonClick()
{
    if (Result_) *Result_ = false;
    reject();
}
