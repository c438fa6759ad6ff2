#include "tools/Frame_UnitConversion.h"

#include <algorithm>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "app/SlaveFrame.h"
#include "components/ValueBar.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Text.h"

namespace {

constexpr int kGroupWidth = 265;
constexpr int kLeftColumn = 6;
constexpr int kRightColumn = 277;
constexpr int kOutputTop = 6;
constexpr int kOutputHeight = 105;
constexpr int kInputTop = 116;
constexpr int kAnalogInputHeight = 176;
constexpr int kCounterInputHeight = 110;
constexpr int kLabelLeft = 8;
constexpr int kLabelWidth = 120;
constexpr int kEditLeft = 130;
constexpr int kEditWidth = 80;

QString Text(const std::string& bytes) { return platform::FromBytes(bytes); }
std::string Bytes(const QLineEdit* edit) { return platform::ToBytes(edit->text()); }

void SetEditText(QLineEdit* edit, const std::string& text)
{
    // An equal text raises no change; the fill still counts as a change.
    if (edit->text() == Text(text)) edit->setText(QString());
    edit->setText(Text(text));
}

// The unit and count rows of a counter group, which its auto mode owns.
std::array<QWidget*, 4> UnitRows(const TUnitConversionFrame::CounterControls& c)
{
    return {c.UnitLabel, c.UnitEdit, c.UnitCountLabel, c.UnitCountEdit};
}

}  // namespace

TUnitConversionFrame::TUnitConversionFrame(QWidget* parent)
    : QWidget(parent), UseButton_(new QPushButton("Use", this)), CloseButton_(new QPushButton("Close", this))
{
    resize(624, 298);
    for (int i = 0; i < 2; ++i) {
        BuildAnalogOutput(i, i == 0 ? kLeftColumn : kRightColumn);
        BuildAnalogInput(i, i == 0 ? kLeftColumn : kRightColumn);
        BuildCounterOutput(i, i == 0 ? kLeftColumn : kRightColumn);
        BuildCounterInput(i, i == 0 ? kLeftColumn : kRightColumn);
    }
    UseButton_->setObjectName("UseButton");
    UseButton_->setGeometry(547, 239, 75, 25);
    UseButton_->setEnabled(false);
    CloseButton_->setObjectName("CloseButton");
    CloseButton_->setGeometry(547, 267, 75, 25);
    QObject::connect(UseButton_, &QPushButton::clicked, this, [this] { UseButtonClick(); });
    QObject::connect(CloseButton_, &QPushButton::clicked, this, [this] {
        if (OnClose) OnClose(this);
    });
    UpdateLayout();
}

QLineEdit* TUnitConversionFrame::AddEdit(QWidget* parent, const std::string& name, int left, int top, int width,
                                         int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(Text(name));
    edit->setGeometry(left, top, width, 21);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    QObject::connect(edit, &QLineEdit::textChanged, this, [this] { EditChanged(); });
    return edit;
}

QLabel* TUnitConversionFrame::AddLabel(QWidget* parent, const std::string& name, const char* text, int left, int top,
                                       int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(Text(name));
    label->setGeometry(left, top, width, 21);
    return label;
}

void TUnitConversionFrame::AddGroup(GroupControls& c, const std::string& name, const QString& title, int left,
                                    int top, int height, int unitTop)
{
    c.Group = new QGroupBox(title, this);
    c.Group->setObjectName(Text(name + "GroupBox"));
    c.Group->setGeometry(left, top, kGroupWidth, height);
    c.UnitLabel = AddLabel(c.Group, name + "UnitLabel", "Unit", kLabelLeft, unitTop, kLabelWidth);
    c.UnitEdit = AddEdit(c.Group, name + "UnitEdit", kEditLeft, unitTop, kEditWidth, 5);
}

void TUnitConversionFrame::AddRangeRows(AnalogControls& c, const std::string& name, int minTop, int step)
{
    AddLabel(c.Group, name + "MinLabel", "Min Value [4 mA]", kLabelLeft, minTop, kLabelWidth);
    c.MinEdit = AddEdit(c.Group, name + "MinEdit", kEditLeft, minTop, kEditWidth);
    AddLabel(c.Group, name + "MaxLabel", "Max Value [20 mA]", kLabelLeft, minTop + step, kLabelWidth);
    c.MaxEdit = AddEdit(c.Group, name + "MaxEdit", kEditLeft, minTop + step, kEditWidth);
}

void TUnitConversionFrame::BuildAnalogOutput(int i, int left)
{
    const std::string n = "AO" + std::to_string(i + 1);
    AnalogControls& c = AO_[i];
    AddGroup(c, n, QString("Analog Output %1").arg(i + 1), left, kOutputTop, kOutputHeight, 20);
    AddRangeRows(c, n, 46, 26);
}

void TUnitConversionFrame::BuildAnalogInput(int i, int left)
{
    const std::string n = "AI" + std::to_string(i + 1);
    AnalogControls& c = AI_[i];
    AddGroup(c, n, QString("Analog Input %1").arg(i + 1), left, kInputTop, kAnalogInputHeight, 18);
    AddRangeRows(c, n, 41, 23);
    c.LowAlarmLabel = AddLabel(c.Group, n + "LowAlarmLabel", "Low Alarm Value", kLabelLeft, 87, kLabelWidth);
    c.LowAlarmEdit = AddEdit(c.Group, n + "LowAlarmEdit", kEditLeft, 87, kEditWidth);
    c.HighAlarmLabel = AddLabel(c.Group, n + "HighAlarmLabel", "High Alarm Value", kLabelLeft, 110, kLabelWidth);
    c.HighAlarmEdit = AddEdit(c.Group, n + "HighAlarmEdit", kEditLeft, 110, kEditWidth);
    c.ADCheck = new QCheckBox("Analog To Digital Conversion", c.Group);
    c.ADCheck->setObjectName(Text(n + "ADCheck"));
    // Each check box as wide as its text, the second right after the first.
    const int adWidth = std::max(190, c.ADCheck->sizeHint().width());
    c.ADCheck->setGeometry(kLabelLeft - 4, 133, adWidth, 19);
    c.ADInvertedCheck = new QCheckBox("Inverted", c.Group);
    c.ADInvertedCheck->setObjectName(Text(n + "ADInvertedCheck"));
    c.ADInvertedCheck->setGeometry(kLabelLeft - 4 + adWidth, 133,
                                   std::max(70, c.ADInvertedCheck->sizeHint().width()), 19);
    c.ADInvertedCheck->setEnabled(false);
    c.ValueBar = new TValueBar(c.Group);
    c.ValueBar->setObjectName(Text(n + "ValueBar"));
    c.ValueBar->setGeometry(kLabelLeft, 154, kGroupWidth - 2 * kLabelLeft, 16);
    c.ValueBar->vSetMin(0);
    c.ValueBar->vSetMax(100);
    c.ValueBar->vSetBGColor(platform::clWhite);
    c.ValueBar->vSetLowColor(platform::clYellow);
    c.ValueBar->vSetMainColor(platform::clTeal);
    c.ValueBar->vSetHighColor(platform::clRed);
    c.ValueBar->vSetNeedleEnabled(true);
    // The bar shows where the alarm limits lie on the scale.
    c.ValueBar->vSetShowDesignBar(true);
    QObject::connect(c.ADCheck, &QCheckBox::toggled, this, [this, i] { ADCheckClick(i); });
    QObject::connect(c.ADInvertedCheck, &QCheckBox::toggled, this, [this, i] { ADInvertedCheckClick(i); });
}

void TUnitConversionFrame::BuildCounterOutput(int i, int left)
{
    const std::string n = "CO" + std::to_string(i + 1);
    CounterControls& c = CO_[i];
    AddGroup(c, n, QString("Counter Output %1").arg(i + 1), left, kOutputTop, kOutputHeight, 20);
    c.UnitCountLabel = AddLabel(c.Group, n + "UnitCountLabel", "Ticks per Unit", kLabelLeft, 46, kLabelWidth);
    c.UnitCountEdit = AddEdit(c.Group, n + "UnitCountEdit", kEditLeft, 46, kEditWidth);
    // An output's unit and count are set by its auto mode only.
    for (QWidget* w : UnitRows(c)) w->hide();
    c.AutoModeCheck = new QCheckBox("Auto Mode", c.Group);
    c.AutoModeCheck->setObjectName(Text(n + "AutoModeCheck"));
    c.AutoModeCheck->setGeometry(kLabelLeft, 74, 120, 19);
    QObject::connect(c.AutoModeCheck, &QCheckBox::toggled, this, [this, i] { AutoModeCheckClick(i); });
}

void TUnitConversionFrame::BuildCounterInput(int i, int left)
{
    const std::string n = "CI" + std::to_string(i + 1);
    CounterControls& c = CI_[i];
    AddGroup(c, n, QString("Counter Input %1").arg(i + 1), left, kInputTop, kCounterInputHeight, 18);
    c.UnitCountLabel =
        AddLabel(c.Group, n + "UnitCountLabel", i == 0 ? "Ticks per Unit" : "Counts in one unit", kLabelLeft, 41,
                 kLabelWidth);
    c.UnitCountEdit = AddEdit(c.Group, n + "UnitCountEdit", kEditLeft, 41, kEditWidth);
    AddLabel(c.Group, n + "InitialValueLabel", "Initial Value", kLabelLeft, 64, kLabelWidth);
    c.InitialValueEdit = AddEdit(c.Group, n + "InitialValueEdit", kEditLeft, 64, kEditWidth);
    c.AdditiveCountCheck = new QCheckBox("Additive Count", c.Group);
    c.AdditiveCountCheck->setObjectName(Text(n + "AdditiveCountCheck"));
    c.AdditiveCountCheck->setGeometry(kLabelLeft, 87, 140, 19);
    QObject::connect(c.AdditiveCountCheck, &QCheckBox::toggled, this, [this] { EditChanged(); });
}

// ---------------------------------------------------------------- filling

void TUnitConversionFrame::SetSlaveFrame(TSlaveFrame* frame, bool fill)
{
    SlaveFrame_ = frame;
    if (fill) UpdateView();
}

void TUnitConversionFrame::UpdateView()
{
    ReadPorts();
    UpdateValueBars();
}

void TUnitConversionFrame::ReadPorts()
{
    if (!SlaveFrame_) return;
    ShowEntries(ReadPortEntries(*SlaveFrame_));
}

void TUnitConversionFrame::ShowEntries(const TUnitConversionEntries& e)
{
    for (int i = 0; i < 2; ++i) {
        SetEditText(AO_[i].MinEdit, e.AO[i].Min);
        SetEditText(AO_[i].MaxEdit, e.AO[i].Max);
    }
    for (int i = 0; i < 2; ++i) {
        SetEditText(AI_[i].MinEdit, e.AI[i].Min);
        SetEditText(AI_[i].MaxEdit, e.AI[i].Max);
        SetEditText(AI_[i].LowAlarmEdit, e.AI[i].LowAlarm);
        SetEditText(AI_[i].HighAlarmEdit, e.AI[i].HighAlarm);
    }
    for (int i = 0; i < 2; ++i) SetEditText(AO_[i].UnitEdit, e.AO[i].Unit);
    for (int i = 0; i < 2; ++i) SetEditText(AI_[i].UnitEdit, e.AI[i].Unit);
    for (int i = 0; i < 2; ++i) {
        AI_[i].ADCheck->setChecked(e.AI[i].AD);
        AI_[i].ADInvertedCheck->setChecked(e.AI[i].ADInverted);
    }
    for (int i = 0; i < 2; ++i) ADCheckClick(i);
    for (int i = 0; i < 2; ++i) SetEditText(CO_[i].UnitEdit, e.CO[i].Unit);
    for (int i = 0; i < 2; ++i) SetEditText(CI_[i].UnitEdit, e.CI[i].Unit);
    for (int i = 0; i < 2; ++i) SetEditText(CI_[i].InitialValueEdit, e.CI[i].InitialValue);
    for (int i = 0; i < 2; ++i) SetEditText(CO_[i].UnitCountEdit, e.CO[i].UnitCount);
    for (int i = 0; i < 2; ++i) SetEditText(CI_[i].UnitCountEdit, e.CI[i].UnitCount);
    for (int i = 0; i < 2; ++i) CI_[i].AdditiveCountCheck->setChecked(e.CI[i].AdditiveCount);
    for (int i = 0; i < 2; ++i) CO_[i].AutoModeCheck->setChecked(e.CO[i].AutoMode);
}

TUnitConversionEntries TUnitConversionFrame::Entries() const
{
    TUnitConversionEntries e;
    auto analog = [](const AnalogControls& c, TAnalogEntries& entry) {
        entry.Unit = Bytes(c.UnitEdit);
        entry.Min = Bytes(c.MinEdit);
        entry.Max = Bytes(c.MaxEdit);
        if (c.LowAlarmEdit) entry.LowAlarm = Bytes(c.LowAlarmEdit);
        if (c.HighAlarmEdit) entry.HighAlarm = Bytes(c.HighAlarmEdit);
        if (c.ADCheck) entry.AD = c.ADCheck->isChecked();
        if (c.ADInvertedCheck) entry.ADInverted = c.ADInvertedCheck->isChecked();
    };
    auto counter = [](const CounterControls& c, TCounterEntries& entry) {
        entry.Unit = Bytes(c.UnitEdit);
        entry.UnitCount = Bytes(c.UnitCountEdit);
        if (c.InitialValueEdit) entry.InitialValue = Bytes(c.InitialValueEdit);
        if (c.AutoModeCheck) entry.AutoMode = c.AutoModeCheck->isChecked();
        if (c.AdditiveCountCheck) entry.AdditiveCount = c.AdditiveCountCheck->isChecked();
    };
    for (int i = 0; i < 2; ++i) {
        analog(AO_[i], e.AO[i]);
        analog(AI_[i], e.AI[i]);
        counter(CO_[i], e.CO[i]);
        counter(CI_[i], e.CI[i]);
    }
    return e;
}

void TUnitConversionFrame::UpdateValueBars()
{
    // A page without a slave frame has nothing to paint.
    if (!SlaveFrame_) return;
    for (int i = 0; i < 2; ++i) {
        const TVarixPort* port = SlaveFrame_ ? SlaveFrame_->PortByName("AI" + std::to_string(i + 1)) : nullptr;
        TValueBar* bar = AI_[i].ValueBar;
        if (!port || !bar) {
            DovraBase::ShowErrorMessage("SYSTEM ERROR: 'Trying to paint NULL port'!");
            return;
        }
        // A scale without span has no alarm points to show.
        if (const std::optional<TValueBarPoints> points = ValueBarPoints(*port)) {
            bar->vSetHighPoint(points->High);
            bar->vSetLowPoint(points->Low);
        }
        bar->Paint();
    }
}

void TUnitConversionFrame::UpdateLayout()
{
    const TUnitConversionLayout layout = UnitConversionLayoutFor(SlaveFrame_ ? SlaveFrame_->DeviceType : 0);
    for (int i = 0; i < 2; ++i) {
        AO_[i].Group->setVisible(layout.Analog);
        AI_[i].Group->setVisible(layout.Analog);
        CO_[i].Group->setVisible(layout.CounterOutputs);
    }
    CI_[0].Group->setVisible(layout.CounterInput1);
    CI_[1].Group->setVisible(layout.CounterInput2);
    CI_[0].Group->move(CI_[0].Group->x(), layout.CounterInput1Top);
    resize(layout.Width, layout.Height);
    UseButton_->move(layout.UseLeft, layout.UseTop);
    CloseButton_->move(layout.CloseLeft, layout.CloseTop);
    setVisible(layout.PageVisible);
}

// ---------------------------------------------------------------- handlers

void TUnitConversionFrame::EditChanged() { UseButton_->setEnabled(true); }

void TUnitConversionFrame::ADCheckClick(int input)
{
    AnalogControls& c = AI_[input];
    EditChanged();
    const bool on = c.ADCheck->isChecked();
    // With A/D on the limits switch the digital state; the unit means nothing.
    c.UnitLabel->setEnabled(!on);
    c.UnitEdit->setEnabled(!on);
    c.ADInvertedCheck->setEnabled(on);
    if (!on) c.ADInvertedCheck->setChecked(false);
    c.LowAlarmLabel->setText(on ? "Low Point Value" : "Low Alarm Value");
    c.HighAlarmLabel->setText(on ? "High Point Value" : "High Alarm Value");
}

void TUnitConversionFrame::ADInvertedCheckClick(int input)
{
    // The inversion reaches the port at once, without "Use".
    if (SlaveFrame_) {
        if (TVarixPort* port = SlaveFrame_->PortByName("AI" + std::to_string(input + 1)))
            port->SetADInverted(AI_[input].ADInvertedCheck->isChecked());
    }
    EditChanged();
}

void TUnitConversionFrame::AutoModeCheckClick(int output)
{
    CounterControls& c = CO_[output];
    const bool on = c.AutoModeCheck->isChecked();
    if (on) {
        c.UnitEdit->setText("Hz");
        c.UnitCountEdit->setText(Text(DovraBase::FloatToStrDecimals(1.0, 2)));
    }
    for (QWidget* w : UnitRows(c)) w->setEnabled(!on);
    EditChanged();
}

void TUnitConversionFrame::UseButtonClick()
{
    LastUseSucceeded_ = false;
    if (SlaveFrame_) {
        TUnitConversionEntries entries = Entries();
        const bool analog = SlaveFrame_->DeviceType == 1 || SlaveFrame_->DeviceType == 2;
        if (analog) {
            LastUseSucceeded_ = ApplyAnalogEntries(entries, *SlaveFrame_);
            // A refused A/D change puts its check back.
            if (LastUseSucceeded_) {
                for (int i = 0; i < 2; ++i) AI_[i].ADCheck->setChecked(entries.AI[i].AD);
            }
        } else {
            LastUseSucceeded_ = ApplyCounterEntries(entries, *SlaveFrame_);
        }
        if (LastUseSucceeded_) {
            UseButton_->setEnabled(false);
            if (analog) UpdateValueBars();
            SlaveFrame_->UpdateView();
        }
    }
    if (OnUse) OnUse(this);
}
