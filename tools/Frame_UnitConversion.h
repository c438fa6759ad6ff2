#pragma once
// One page of the unit conversion editor: the unit, scale and alarm limits
// of the analog ports and the unit, units per count, initial value and modes
// of the counter ports of one slave frame (the base unit or one extension).
// The checks and the writing into the ports are TUnitConversionEntries'
// (tools/UnitConversionEntries.h); this widget shows the entries and runs
// them. The page refers to its slave frame without owning it; the editor
// clears the reference when the frame's window closes. Main thread only.
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/UnitConversionEntries.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSlaveFrame;
class TValueBar;

class TUnitConversionFrame : public QWidget {
public:
    explicit TUnitConversionFrame(QWidget* parent = nullptr);

    // The slave frame whose ports the page edits (null: none); fills the
    // page unless fill is false (a hidden editor fills its pages when shown).
    void SetSlaveFrame(TSlaveFrame* frame, bool fill = true);
    TSlaveFrame* SlaveFrame() const { return SlaveFrame_; }

    // Fill from the ports, then the value bars.
    void UpdateView();
    void ReadPorts();
    void UpdateValueBars();
    // Groups, size and buttons after the slave frame's device type.
    void UpdateLayout();

    // Handlers.
    void EditChanged();
    void ADCheckClick(int input);          // 0: AI1, 1: AI2
    void ADInvertedCheckClick(int input);  // 0: AI1, 1: AI2
    void AutoModeCheckClick(int output);   // 0: CO1, 1: CO2
    void UseButtonClick();
    // True when the last Use wrote the page.
    bool LastUseSucceeded() const { return LastUseSucceeded_; }

    // The entries as the controls hold them, and back.
    TUnitConversionEntries Entries() const;
    void ShowEntries(const TUnitConversionEntries& entries);

    // Fired after "Use" was handled (whether it passed or not).
    std::function<void(TUnitConversionFrame*)> OnUse;
    // Fired by "Close".
    std::function<void(TUnitConversionFrame*)> OnClose;

    QPushButton* UseButton() const { return UseButton_; }
    QPushButton* CloseButton() const { return CloseButton_; }

    // What every port group starts with: the box and its unit row.
    struct GroupControls {
        QGroupBox* Group = nullptr;
        QLabel* UnitLabel = nullptr;
        QLineEdit* UnitEdit = nullptr;
    };
    struct AnalogControls : GroupControls {
        QLineEdit* MinEdit = nullptr;
        QLineEdit* MaxEdit = nullptr;
        QLabel* LowAlarmLabel = nullptr;
        QLineEdit* LowAlarmEdit = nullptr;
        QLabel* HighAlarmLabel = nullptr;
        QLineEdit* HighAlarmEdit = nullptr;
        QCheckBox* ADCheck = nullptr;
        QCheckBox* ADInvertedCheck = nullptr;
        TValueBar* ValueBar = nullptr;
    };
    struct CounterControls : GroupControls {
        QLabel* UnitCountLabel = nullptr;
        QLineEdit* UnitCountEdit = nullptr;
        QLineEdit* InitialValueEdit = nullptr;
        QCheckBox* AutoModeCheck = nullptr;
        QCheckBox* AdditiveCountCheck = nullptr;
    };
    const AnalogControls& AO(int i) const { return AO_[i]; }
    const AnalogControls& AI(int i) const { return AI_[i]; }
    const CounterControls& CO(int i) const { return CO_[i]; }
    const CounterControls& CI(int i) const { return CI_[i]; }

private:
    QLineEdit* AddEdit(QWidget* parent, const std::string& name, int left, int top, int width, int maxLength = 0);
    QLabel* AddLabel(QWidget* parent, const std::string& name, const char* text, int left, int top, int width);
    // The group box named after the port (name + "GroupBox") and its unit row at unitTop.
    void AddGroup(GroupControls& c, const std::string& name, const QString& title, int left, int top, int height,
                  int unitTop);
    // The min and max rows of an analog group, the max row step pixels below the min row.
    void AddRangeRows(AnalogControls& c, const std::string& name, int minTop, int step);
    void BuildAnalogOutput(int i, int left);
    void BuildAnalogInput(int i, int left);
    void BuildCounterOutput(int i, int left);
    void BuildCounterInput(int i, int left);

    QPointer<TSlaveFrame> SlaveFrame_;
    std::array<AnalogControls, 2> AO_;
    std::array<AnalogControls, 2> AI_;
    std::array<CounterControls, 2> CO_;
    std::array<CounterControls, 2> CI_;
    QPushButton* UseButton_;
    QPushButton* CloseButton_;
    bool LastUseSucceeded_ = false;
};
