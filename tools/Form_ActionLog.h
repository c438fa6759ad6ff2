#pragma once
// The I/O value log window: shows the lines of TActionLog (tools/ActionLog.h)
// in a grid, for all slaves or one, with the switches of what is logged as
// LED buttons, the log file's buttons and status, and two timers: the
// stream flush every 5 s while lines wait for the file, and the grid redraw
// every 1 s while the window shows (a show redraws it at once). It keeps
// logging while hidden. Created once at program start; the main window gives it its
// slave list, wires every slave window's OnPortLog to LogPort and refreshes
// the slave filter. Main thread only.
#include <QTimer>
#include <QWidget>
#include <string>

#include "core/DynamicList.h"
#include "platform/ShownTimer.h"
#include "tools/ActionLog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class TLed;
class TMDIChild;
class TVarixPort;
class TXMLFile;
class TXMLNode;

class TActionLogForm : public QWidget {
public:
    explicit TActionLogForm(QWidget* parent = nullptr);
    ~TActionLogForm() override;

    // ---- what the main window and the slave windows use ----
    void SetSlaveList(TDynamicList<TMDIChild>* list);
    void LogPort(TMDIChild* slave, TVarixPort* port);
    // Refills the slave filter and redraws the grid when a caption, or the
    // number of slave windows, differs from the filter's entries.
    void UpdateSlaveList();
    void SetLogFileName(const std::string& name);
    void ClearLog();
    void SetLogging(bool on);
    void SetForceLog(bool on);
    void SetLogDigital(bool on);
    void SetLogAnalog(bool on);
    void SetLogCounter(bool on);
    void WriteXML(TXMLNode* node);
    // A missing or malformed value keeps what the window has (the switches
    // take their defaults).
    void ReadXML(TXMLNode* node);
    // Settings are applied: nothing of them concerns this window.
    void ReadSettingsXML() {}
    // Stops both timers, writing what waits for the stream first.
    void StopTimers();
    // Starts the flush timer when lines wait for the file.
    void FollowStream();
    TXMLFile* SettingsDocument = nullptr;

    // ---- handlers ----
    void SlaveListComboClick();
    void SaveLogButtonClick();
    void ClearLogButtonClick();
    void ClearLogFileButtonClick();
    void StreamToFileCheckClick();
    void LogSaveTimerTimer();
    void LogGridUpdateTimer();
    void LogButtonPressed();
    void ForceLogButtonLedClick();
    void LogDigitalButtonLedClick();
    void LogAnalogButtonLedClick();
    void LogCounterButtonLedClick();
    void UpdateGrid();
    // Sizes the grid's columns to its width and the time column to its texts.
    void FitColumns();
    void UpdateFileStatus();

    TActionLog& Log() { return Log_; }
    QComboBox* SlaveListCombo() const { return SlaveListCombo_; }
    QTableWidget* LogListGrid() const { return LogListGrid_; }
    QCheckBox* StreamToFileCheck() const { return StreamToFileCheck_; }
    TLed* LogChangesLed() const { return LogChangesLed_; }
    TLed* ForceLogButton() const { return ForceLogButton_; }
    TLed* LogDigitalButton() const { return LogDigitalButton_; }
    TLed* LogAnalogButton() const { return LogAnalogButton_; }
    TLed* LogCounterButton() const { return LogCounterButton_; }
    std::string StatusText() const;
    QTimer LogSaveTimer;
    platform::ShownTimer LogGridUpdate{this, 1000};

protected:
    void showEvent(QShowEvent* event) override;
    // Each of the five columns takes a fifth of the grid's width, measured
    // when the grid itself has its new size (after the window's layout).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TLed* AddLed(QWidget* bar, const char* name, int width);
    void ShowSwitch(TLed* led, bool on, const std::string& text);
    // Refills the slave filter, keeping the chosen slave, and redraws the grid.
    void RefillSlaveList();
    // The check box, LEDs and status follow the log.
    void SyncControls();

    TActionLog Log_;
    // After StopTimers (the program's close) no timer starts again.
    bool TimersStopped_ = false;
    QComboBox* SlaveListCombo_;
    TLed* LogChangesLed_;
    QPushButton* SaveLogButton_;
    QPushButton* ClearLogButton_;
    QPushButton* ClearLogFileButton_;
    QCheckBox* StreamToFileCheck_;
    TLed* ForceLogButton_;
    TLed* LogDigitalButton_;
    TLed* LogAnalogButton_;
    TLed* LogCounterButton_;
    QTableWidget* LogListGrid_;
    QLabel* StatusPanel_;
    bool Placed_ = false;
    bool Syncing_ = false;
};
