#pragma once
// The program settings dialog: auto start, alarm and resend timing, lost
// connection, window layout, e-mail sender, pro-network server, route
// sending and the settings password, on seven pages.
//
// The controls are the working copy of the settings kept in the main
// window's settings document: the main window's apply fills them
// (ReadSettingsXML) and its save writes the document from them
// (WriteSettingsXML). Between an apply and the next save the values live
// here, whether or not the dialog is ever shown; Close keeps what was typed.
//
// Every key is read tolerantly: a missing node, a missing key or a value
// that is no integer gives the key's default and never raises.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTabWidget;
class QWidget;
class TProtector;
class TXMLFile;

class TSettingsForm : public QDialog {
public:
    explicit TSettingsForm(QWidget* parent = nullptr);

    // 2 full access, 1 read-only, 0 no access. Without a settings password
    // the answer is 2 without asking; otherwise the operator is asked for it
    // and a wrong entry or Cancel gives 1 when read-only settings are
    // allowed, else 0.
    std::int32_t GetAccessLevel();
    // Sets ReadOnlyMode and the caption. Read-only shows each password as a
    // row of "*"; the edits keep the real passwords, so a write stores them.
    void SetReadOnly(bool readOnly);
    // Fills every control from SettingsDocument (nothing without one).
    void ReadSettingsXML();
    // Appends AUTO_BOOT, ALARM, EMAIL, LAYOUT, PRO_NETWORK, ROUTE and
    // SECURITY with the dialog's keys to SettingsDocument.
    void WriteSettingsXML();
    // Derives the dependent control states, AlarmTime and its label.
    void UpdateControls();

    // Pages and "Save and Close" are enabled exactly when not read-only.
    void FormShow();
    // Checks the lost-connection time and the network port ("Invalid value!"
    // and the dialog stays open when one is wrong), then fires
    // OnSaveSettings and OnApplySettings and closes.
    void SaveSettingsButtonClick();
    // Closes; edits stay in the controls until the next save.
    void CloseSettingsButtonClick();
    // Lets the operator pick a workspace file and checks it with WPLoader.
    void BrowseWPFileButtonClick();
    // No workspace file selected; auto start off.
    void ClearWPFileButtonClick();
    // Change handlers; each only runs UpdateControls.
    void RepeaterCountSelectBoxChange();
    void ResendCountChange();
    void ResendCheckBoxClick();
    void UseAutoBootCheckClick();
    void UseAutoBootNormalModeCheckClick();
    void ShowEMailConsoleCheckClick();
    void AllowReadOnlyConnectionsCheckClick();

    // Wired by the main window; not owned.
    TXMLFile* SettingsDocument = nullptr;
    std::function<void()> OnSaveSettings;
    std::function<void()> OnApplySettings;
    // The workspace loader that checks a chosen or stored workspace file.
    TProtector* WPLoader = nullptr;
    // The workspace open dialog: the chosen file, or empty on Cancel.
    std::function<std::string()> BrowseWorkspaceFile;

    // Milliseconds; written as ALARM_TIME.
    std::int32_t AlarmTime = 2000;
    // A workspace file is selected and the workspace loader accepted it.
    bool WorkspaceFileValid = false;
    // The selected workspace file: the bytes of its path, as the file system
    // names it (the edit shows it decoded).
    std::string WorkspaceFileName;
    // The auto-boot keys as Settings.dat stored them, while their workspace
    // file is missing or rejected (a share not yet mounted): they are written
    // back unchanged, so a later start tries again, until the operator picks
    // or clears the file.
    std::vector<std::pair<std::string, std::string>> KeptAutoBoot;
    bool ReadOnlyMode = false;

    QTabWidget* PageControl;
    QWidget* ToolBar;
    QPushButton* SaveSettingsButton;
    QPushButton* CloseSettingsButton;

    // "Auto Boot"
    QWidget* AutoBootPage;
    QLineEdit* WPFilenameEdit;
    QPushButton* ClearWPFileButton;
    QPushButton* BrowseWPFileButton;
    QCheckBox* UseAutoBootCheck;
    QCheckBox* UseAutoBootNormalModeCheck;
    QCheckBox* ShowWPLoadDialogCheck;
    // "Alarm"
    QWidget* AlarmPage;
    QGroupBox* ResendGroup;
    QCheckBox* ResendCheckBox;
    QSpinBox* ResendCount;
    QGroupBox* AlarmTimeGroup;
    QLabel* CurrentAlarmTimeText;
    QComboBox* RepeaterCountSelectBox;
    QGroupBox* LostConnectionGroup;
    QCheckBox* UseLostConnectionCheck;
    QSpinBox* LostConnectionCount;
    QLineEdit* LostConnectionTimeEdit;
    // "Layout"
    QWidget* LayoutPage;
    QCheckBox* ShowPortToolBarCheck;
    QCheckBox* StartProgramMinimizedCheck;
    QCheckBox* ShowEMailConsoleCheck;
    QCheckBox* AutoHideEMailConsoleCheck;
    // "E-Mail"
    QWidget* EMailPage;
    QLineEdit* SMTPServerAddrEdit;
    QLineEdit* UserIdEdit;
    QLineEdit* SenderAddressEdit;
    QLabel* SenderAddressHelpText;
    // "Pro Network"
    QWidget* ProNetworkPage;
    QLineEdit* AdminPasswordEdit;
    QCheckBox* AllowReadOnlyConnectionsCheck;
    QLabel* ReadOnlyPasswordLabel;
    QLineEdit* ReadOnlyPasswordEdit;
    QLineEdit* NetworkPortEdit;
    QCheckBox* AutoOpenServerCheck;
    QCheckBox* AutoShowProNetworkViewCheck;
    QCheckBox* OpenSlavesToRemotePositionCheck;
    // "Route"
    QWidget* RoutePage;
    QCheckBox* ForceSendRouteDataCheck;
    // "Security"
    QWidget* SecurityPage;
    QLineEdit* SettingsPasswordEdit;
    QCheckBox* AllowReadOnlySettingsCheck;

protected:
    // Centres the dialog on the main window and runs FormShow.
    void showEvent(QShowEvent* event) override;

private:
    void BuildAutoBootPage();
    void BuildAlarmPage();
    void BuildLayoutPage();
    void BuildEMailPage();
    void BuildProNetworkPage();
    void BuildRoutePage();
    void BuildSecurityPage();
    void ConnectHandlers();

    // Steps of UpdateControls for the auto-start checks.
    void UpdateAutoBootControls();
    // "Current alarm time: N s" from AlarmTime, resend and resend count.
    void UpdateAlarmTimeText();
    void SelectRepeaterCount();
    void ShowNoWorkspaceFile();
    // Whether WPLoader accepts the file. Only the verdict is kept: the
    // loader lets go of the file's content (a whole workspace) at once.
    bool WorkspaceFileAccepted(const std::string& fileName);

    // The texts written for the lost-connection time and the network port:
    // the edit's text when valid, else the last valid one, so that a text
    // left in an edit by Close never reaches the file.
    std::string LostConnectionTimeToWrite();
    std::string NetworkPortToWrite();

    // Set while the dialog changes its own controls, so that their change
    // signals do not run the handlers in between.
    bool updating_ = false;
    std::string lastValidLostConnectionTime_;
    std::string lastValidNetworkPort_;
};
