#pragma once
// The form of the time selection dialog: one box with an edit and arrows
// for each of hours, minutes and seconds, and the Set and Cancel buttons.
//
// The minimum is compared as a whole time (seconds since midnight): an arrow
// step that would bring the time below it is refused, and Set raises a time
// typed below it to the minimum.
#include <QDialog>
#include <QSpinBox>
#include <functional>

#include "components/SelectTimeDialog.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QWidget;

// An edit with up-down arrows for one time field. A step is first offered to
// Changing (new position → allowed); a refused step leaves the position.
class TimeFieldArrows : public QSpinBox {
public:
    TimeFieldArrows(int maximum, QWidget* parent);
    void stepBy(int steps) override;
    QLineEdit* Edit() const { return lineEdit(); }
    std::function<bool(int newValue)> Changing;
};

class TSelectTimeDialogForm : public QDialog {
public:
    explicit TSelectTimeDialogForm(QWidget* parent = nullptr);

    // The fields to show, the result flag (cleared here), the time and the
    // minimum. Must be called before the form is shown.
    void SetData(TdTimeSelectionItems items, bool* result, TTimeValue time, TTimeValue minTime);
    // The form's time: as given, raised to the minimum when shown, and the
    // arrows' positions after Set.
    TTimeValue Time() const { return Time_; }

    // Runs when the form is shown: raises the time to the minimum, sets the
    // arrows, shows the chosen boxes and sizes the form.
    void FormShow();
    void vShowTimeValues();
    void vShowSelectionItems();

    // Whether an arrow may move to the new position: not when the time it
    // gives, with the other fields as they stand, is below the minimum.
    bool HourArrowsChangingEx(int newValue);
    bool MinArrowsChangingEx(int newValue);
    bool SecArrowsChangingEx(int newValue);

    // Takes the arrows' positions (raised to the minimum), sets the result
    // flag, closes.
    void SetButtonClick();
    // Clears the result flag and closes; the time stays as shown.
    void CancelButtonClick();

    QGroupBox* HourSelectBox;
    QLineEdit* HourEdit;
    TimeFieldArrows* HourArrows;
    QGroupBox* MinSelectBox;
    QLineEdit* MinEdit;
    TimeFieldArrows* MinArrows;
    QGroupBox* SecSelectBox;
    QLineEdit* SecEdit;
    TimeFieldArrows* SecArrows;
    QWidget* Panel1;
    QPushButton* CancelButton;
    QPushButton* SetButton;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The time the arrows show, with one field replaced.
    TTimeValue ArrowTime(int hours, int minutes, int seconds) const;

    TTimeValue Time_;
    TTimeValue MinTime_;
    TdTimeSelectionItems Items_{tsiHOUR, tsiMIN, tsiSEC};
    bool* Result_ = nullptr;
};
