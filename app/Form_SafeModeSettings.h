#pragma once
// The safe-mode settings dialog of one slave window: the safe mode, the
// safe-mode time and, for "Defined Ports", the output states of the base
// unit and each extension. It takes the window's settings when shown, hands
// them back when closed, sends them to the slave ("Set Settings") and reads
// them from it ("Get Settings") through TSafeModeExchange. Opened modally by
// the slave window's pop-up menu. Main thread only.
#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/SafeModeSettings.h"
#include "app/ToolPort.h"
#include "components/SelectTimeDialog.h"
#include "core/ValueTypes.h"

class QComboBox;
class QLabel;
class QPushButton;
class TLed;
class TMDIChild;
class TSlaveFrame;
class TValueBar;
class THelpFileHandler;
class TVarixPort;

class TSafeModeSettingsForm : public QDialog {
public:
    explicit TSafeModeSettingsForm(QWidget* parent = nullptr);
    ~TSafeModeSettingsForm() override;

    // Set by the slave window before it shows the dialog.
    TMDIChild* SlaveWindow = nullptr;
    THelpFileHandler* HelpFileHandler = nullptr;
    TTimeValue Time;
    std::uint8_t Mode = 0;

    void FormShow();
    void FormClose();
    void UpdateView();
    void SafeModeSelectChange();
    void SafeModeTimePanelClick();
    void SetButtonClick();
    void GetButtonClick();
    void HelpLedLedClick();
    void TogglePort(TSlaveFrame* frame, TVarixPort* port);

    TSlaveFrame* Frame(int index) const { return Ext_[static_cast<std::size_t>(index)]; }
    QComboBox* SafeModeSelect() const { return SafeModeSelect_; }
    QPushButton* SafeModeTimePanel() const { return SafeModeTimePanel_; }
    QPushButton* SetButton() const { return SetButton_; }
    QPushButton* GetButton() const { return GetButton_; }
    TValueBar* ValueBar() const { return ValueBar_; }
    // The dialog drawn into an image, as it shows.
    QImage Picture();

    TSelectTimeDialog SelectTimeDialog;
    TConnectionToolPort Port;
    TSafeModeExchange Exchange;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TSafeModeSlave SlaveInfo() const;
    void CopyFrame(int index);
    void RefreshCaption();
    void EnableButtons(bool enabled);

    QComboBox* SafeModeSelect_;
    QPushButton* SafeModeTimePanel_;
    std::array<TSlaveFrame*, 4> Ext_{};
    std::array<QLabel*, 4> ExtLabel_{};
    QPushButton* SetButton_;
    QPushButton* GetButton_;
    QPushButton* CloseButton_;
    TValueBar* ValueBar_;
    TLed* HelpLed_;
};
