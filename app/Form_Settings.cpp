#include "app/Form_Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <utility>

#include "components/Protector.h"
#include "components/XmlRead.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/ValueTypes.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"

namespace {

constexpr int kFormWidth = 495;
constexpr int kFormHeight = 467;
constexpr int kToolBarHeight = 38;

constexpr const char* kCaption = "Settings";
constexpr const char* kReadOnlyCaption = "Settings [read-only]";
constexpr const char* kNoFileSelected = "<No file selected>";
constexpr const char* kDefaultPassword = "TisMarwend";
constexpr const char* kDefaultSMTPServer = "smtp.example.com";
constexpr const char* kDefaultUserId = "user_id_to_smtp_server";
constexpr const char* kDefaultSenderAddress = "station@example.com";
constexpr const char* kDefaultLostConnectionTime = "10";
constexpr const char* kDefaultNetworkPort = "3200";
constexpr const char* kAlarmTimePrefix = "Current alarm time: ";
constexpr const char* kInvalidValue = "Invalid value!";
constexpr const char* kCorruptedWorkspace =
    "Workspace file is corrupted or not compatible with current version of Dovra Varix PC Pro!";

// Index of the "Alarm" page, the page of the first showing.
constexpr int kAlarmPageIndex = 1;

// The lost-connection time in whole seconds and the server's TCP port.
constexpr std::int32_t kMaxLostConnectionTime = 86400;
constexpr std::int32_t kMaxNetworkPort = 65535;

// Digits only, from 1 to max.
bool IsWholeNumberUpTo(const std::string& text, std::int32_t max)
{
    std::int32_t value = 0;
    return DovraBase::TryDigitsToInt(text, value) && value >= 1 && value <= max;
}

std::string Text(const QLineEdit* edit) { return platform::ToBytes(edit->text()); }

void SetText(QLineEdit* edit, const std::string& text) { edit->setText(platform::FromBytes(text)); }

std::string Flag(const QCheckBox* check) { return BoolToString(check->isChecked()); }

QCheckBox* MakeCheck(QWidget* parent, const char* name, const char* caption)
{
    auto* check = new QCheckBox(QString::fromLatin1(caption), parent);
    check->setObjectName(name);
    return check;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text)
{
    auto* edit = new QLineEdit(QString::fromLatin1(text), parent);
    edit->setObjectName(name);
    return edit;
}

QSpinBox* MakeSpin(QWidget* parent, const char* name)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(1, 50);
    spin->setValue(1);
    return spin;
}

QLabel* MakeLabel(QWidget* parent, const char* caption, QWidget* buddy)
{
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setBuddy(buddy);
    return label;
}

QWidget* AddPage(QTabWidget* pages, const char* name, const char* caption)
{
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, QString::fromLatin1(caption));
    return page;
}

// Tabs with less room beside their captions, so that the tabs of all seven
// pages fit the dialog's width side by side.
class CompactTabStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? value * 2 / 3 : value;
    }
};

// Sets a flag until the scope is left and restores it then.
auto SetForScope(bool& flag)
{
    const bool old = std::exchange(flag, true);
    return qScopeGuard([&flag, old] { flag = old; });
}

}  // namespace

TSettingsForm::TSettingsForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      lastValidLostConnectionTime_(kDefaultLostConnectionTime),
      lastValidNetworkPort_(kDefaultNetworkPort)
{
    setObjectName("SettingsForm");
    setWindowTitle(kCaption);
    setFixedSize(kFormWidth, kFormHeight);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    auto* tabStyle = new CompactTabStyle;
    tabStyle->setParent(PageControl);
    PageControl->tabBar()->setStyle(tabStyle);
    PageControl->setGeometry(4, 4, kFormWidth - 8, kFormHeight - kToolBarHeight - 4);
    BuildAutoBootPage();
    BuildAlarmPage();
    BuildLayoutPage();
    BuildEMailPage();
    BuildProNetworkPage();
    BuildRoutePage();
    BuildSecurityPage();
    PageControl->setCurrentIndex(kAlarmPageIndex);

    ToolBar = new QWidget(this);
    ToolBar->setObjectName("ToolBar");
    ToolBar->setGeometry(0, kFormHeight - kToolBarHeight, kFormWidth, kToolBarHeight);
    auto* bar = new QHBoxLayout(ToolBar);
    bar->setContentsMargins(8, 4, 8, 6);
    SaveSettingsButton = new QPushButton("Save and Close", ToolBar);
    SaveSettingsButton->setObjectName("SaveSettingsButton");
    CloseSettingsButton = new QPushButton("Close", ToolBar);
    CloseSettingsButton->setObjectName("CloseSettingsButton");
    // Enter in an edit must not save.
    for (QPushButton* button : {SaveSettingsButton, CloseSettingsButton}) {
        button->setAutoDefault(false);
        button->setMinimumWidth(100);
    }
    bar->addStretch();
    bar->addWidget(SaveSettingsButton);
    bar->addWidget(CloseSettingsButton);

    BrowseWorkspaceFile = [this] {
        return platform::OpenFileName("Open", "", "Varix PC Workspace (*.vwp)");
    };

    ConnectHandlers();
}

// ---------------------------------------------------------------- building

void TSettingsForm::BuildAutoBootPage()
{
    AutoBootPage = AddPage(PageControl, "AutoBootPage", "Auto Boot");
    auto* grid = new QGridLayout(AutoBootPage);
    WPFilenameEdit = MakeEdit(AutoBootPage, "WPFilenameEdit", kNoFileSelected);
    WPFilenameEdit->setReadOnly(true);
    ClearWPFileButton = new QPushButton("Clear", AutoBootPage);
    ClearWPFileButton->setObjectName("ClearWPFileButton");
    BrowseWPFileButton = new QPushButton("Browse...", AutoBootPage);
    BrowseWPFileButton->setObjectName("BrowseWPFileButton");
    for (QPushButton* button : {ClearWPFileButton, BrowseWPFileButton}) button->setAutoDefault(false);
    UseAutoBootCheck = MakeCheck(AutoBootPage, "UseAutoBootCheck",
                                 "Use auto start (automatically load workspace file and open ports)");
    UseAutoBootNormalModeCheck =
        MakeCheck(AutoBootPage, "UseAutoBootNormalModeCheck", "Use auto start in normal program start");
    UseAutoBootNormalModeCheck->setEnabled(false);
    ShowWPLoadDialogCheck = MakeCheck(AutoBootPage, "ShowWPLoadDialogCheck", "Show load workspace dialog");
    ShowWPLoadDialogCheck->setEnabled(false);

    grid->addWidget(MakeLabel(AutoBootPage, "Workspace File", WPFilenameEdit), 0, 0, 1, 3);
    grid->addWidget(WPFilenameEdit, 1, 0);
    grid->addWidget(ClearWPFileButton, 1, 1);
    grid->addWidget(BrowseWPFileButton, 1, 2);
    grid->setRowMinimumHeight(2, 8);
    grid->addWidget(UseAutoBootCheck, 3, 0, 1, 3);
    // The dependent checks stand indented under the one they depend on.
    auto* dependent = new QVBoxLayout;
    dependent->setContentsMargins(20, 0, 0, 0);
    dependent->addWidget(UseAutoBootNormalModeCheck);
    dependent->addWidget(ShowWPLoadDialogCheck);
    grid->addLayout(dependent, 4, 0, 1, 3);
    grid->setRowStretch(5, 1);
}

void TSettingsForm::BuildAlarmPage()
{
    AlarmPage = AddPage(PageControl, "AlarmPage", "Alarm");
    auto* column = new QVBoxLayout(AlarmPage);

    ResendGroup = new QGroupBox("Resend", AlarmPage);
    ResendGroup->setObjectName("ResendGroup");
    ResendCheckBox = MakeCheck(ResendGroup, "ResendCheckBox", "Use resend");
    ResendCount = MakeSpin(ResendGroup, "ResendCount");
    auto* resend = new QGridLayout(ResendGroup);
    resend->addWidget(ResendCheckBox, 0, 0, 1, 2);
    resend->addWidget(MakeLabel(ResendGroup, "Resend count", ResendCount), 1, 0);
    resend->addWidget(ResendCount, 1, 1);
    resend->setColumnStretch(0, 1);
    column->addWidget(ResendGroup);

    AlarmTimeGroup = new QGroupBox("Alarm Time", AlarmPage);
    AlarmTimeGroup->setObjectName("AlarmTimeGroup");
    CurrentAlarmTimeText = new QLabel(kAlarmTimePrefix, AlarmTimeGroup);
    CurrentAlarmTimeText->setObjectName("CurrentAlarmTimeText");
    RepeaterCountSelectBox = new QComboBox(AlarmTimeGroup);
    RepeaterCountSelectBox->setObjectName("RepeaterCountSelectBox");
    RepeaterCountSelectBox->addItems({"No repeaters", "1 repeater", "2 repeaters", "3 repeaters"});
    RepeaterCountSelectBox->setCurrentIndex(0);
    auto* alarm = new QGridLayout(AlarmTimeGroup);
    alarm->addWidget(CurrentAlarmTimeText, 0, 0, 1, 2);
    alarm->addWidget(MakeLabel(AlarmTimeGroup, "Repeaters between master and slave", RepeaterCountSelectBox), 1, 0);
    alarm->addWidget(RepeaterCountSelectBox, 1, 1);
    alarm->setColumnStretch(0, 1);
    column->addWidget(AlarmTimeGroup);

    LostConnectionGroup = new QGroupBox("Lost Connection", AlarmPage);
    LostConnectionGroup->setObjectName("LostConnectionGroup");
    UseLostConnectionCheck = MakeCheck(LostConnectionGroup, "UseLostConnectionCheck", "Use lost connection feature");
    LostConnectionCount = MakeSpin(LostConnectionGroup, "LostConnectionCount");
    LostConnectionTimeEdit = MakeEdit(LostConnectionGroup, "LostConnectionTimeEdit", kDefaultLostConnectionTime);
    auto* lost = new QGridLayout(LostConnectionGroup);
    lost->addWidget(UseLostConnectionCheck, 0, 0, 1, 2);
    lost->addWidget(MakeLabel(LostConnectionGroup, "No Response Count", LostConnectionCount), 1, 0);
    lost->addWidget(LostConnectionCount, 1, 1);
    lost->addWidget(MakeLabel(LostConnectionGroup, "Lost connection update time (s)", LostConnectionTimeEdit), 2, 0);
    lost->addWidget(LostConnectionTimeEdit, 2, 1);
    lost->setColumnStretch(0, 1);
    column->addWidget(LostConnectionGroup);

    // The value fields of the three groups share one width.
    const int fieldWidth = RepeaterCountSelectBox->sizeHint().width();
    for (QWidget* field : std::initializer_list<QWidget*>{ResendCount, RepeaterCountSelectBox, LostConnectionCount,
                                                          LostConnectionTimeEdit})
        field->setFixedWidth(fieldWidth);
    column->addStretch();
}

void TSettingsForm::BuildLayoutPage()
{
    LayoutPage = AddPage(PageControl, "LayoutPage", "Layout");
    auto* column = new QVBoxLayout(LayoutPage);
    ShowPortToolBarCheck =
        MakeCheck(LayoutPage, "ShowPortToolBarCheck", "Show quick tool bar for communication ports");
    ShowPortToolBarCheck->setChecked(true);
    StartProgramMinimizedCheck = MakeCheck(LayoutPage, "StartProgramMinimizedCheck", "Start program minimized");
    ShowEMailConsoleCheck = MakeCheck(LayoutPage, "ShowEMailConsoleCheck", "Show E-Mail Console");
    AutoHideEMailConsoleCheck = MakeCheck(LayoutPage, "AutoHideEMailConsoleCheck", "Auto Hide E-Mail Console");
    for (QWidget* w : std::initializer_list<QWidget*>{ShowPortToolBarCheck, StartProgramMinimizedCheck,
                                                      ShowEMailConsoleCheck, AutoHideEMailConsoleCheck})
        column->addWidget(w);
    column->addStretch();
}

void TSettingsForm::BuildEMailPage()
{
    EMailPage = AddPage(PageControl, "EMailPage", "E-Mail");
    auto* column = new QVBoxLayout(EMailPage);
    SMTPServerAddrEdit = MakeEdit(EMailPage, "SMTPServerAddrEdit", kDefaultSMTPServer);
    UserIdEdit = MakeEdit(EMailPage, "UserIdEdit", kDefaultUserId);
    SenderAddressEdit = MakeEdit(EMailPage, "SenderAddressEdit", kDefaultSenderAddress);
    column->addWidget(MakeLabel(EMailPage, "SMTP Server", SMTPServerAddrEdit));
    column->addWidget(SMTPServerAddrEdit);
    column->addSpacing(6);
    column->addWidget(MakeLabel(EMailPage, "User ID", UserIdEdit));
    column->addWidget(UserIdEdit);
    column->addSpacing(6);
    column->addWidget(MakeLabel(EMailPage, "Sender Address", SenderAddressEdit));
    column->addWidget(SenderAddressEdit);
    SenderAddressHelpText = new QLabel(
        "* All e-mails sent by program are marked to be sent from this address. SMTP server might not deliver "
        "e-mails sent by empty sender or sender not valid to server.",
        EMailPage);
    SenderAddressHelpText->setObjectName("SenderAddressHelpText");
    SenderAddressHelpText->setWordWrap(true);
    QFont italic = SenderAddressHelpText->font();
    italic.setItalic(true);
    SenderAddressHelpText->setFont(italic);
    column->addWidget(SenderAddressHelpText);
    column->addStretch();
}

void TSettingsForm::BuildProNetworkPage()
{
    ProNetworkPage = AddPage(PageControl, "ProNetworkPage", "Pro Network");
    auto* column = new QVBoxLayout(ProNetworkPage);
    AdminPasswordEdit = MakeEdit(ProNetworkPage, "AdminPasswordEdit", kDefaultPassword);
    AllowReadOnlyConnectionsCheck =
        MakeCheck(ProNetworkPage, "AllowReadOnlyConnectionsCheck", "Allow read-only connections");
    ReadOnlyPasswordEdit = MakeEdit(ProNetworkPage, "ReadOnlyPasswordEdit", kDefaultPassword);
    ReadOnlyPasswordLabel = MakeLabel(ProNetworkPage, "Read-Only Password", ReadOnlyPasswordEdit);
    ReadOnlyPasswordLabel->setObjectName("ReadOnlyPasswordLabel");
    // Read-only connections are not offered: these stay disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{AllowReadOnlyConnectionsCheck, ReadOnlyPasswordLabel,
                                                      ReadOnlyPasswordEdit})
        w->setEnabled(false);
    NetworkPortEdit = MakeEdit(ProNetworkPage, "NetworkPortEdit", kDefaultNetworkPort);
    AutoOpenServerCheck = MakeCheck(ProNetworkPage, "AutoOpenServerCheck", "Open server on program start");
    AutoShowProNetworkViewCheck = MakeCheck(ProNetworkPage, "AutoShowProNetworkViewCheck",
                                            "Automatically show Pro Network window on change of connections");
    OpenSlavesToRemotePositionCheck =
        MakeCheck(ProNetworkPage, "OpenSlavesToRemotePositionCheck", "Open slaves to remote position");

    column->addWidget(MakeLabel(ProNetworkPage, "Administrative Password for network connections", AdminPasswordEdit));
    column->addWidget(AdminPasswordEdit);
    column->addSpacing(6);
    column->addWidget(AllowReadOnlyConnectionsCheck);
    column->addWidget(ReadOnlyPasswordLabel);
    column->addWidget(ReadOnlyPasswordEdit);
    column->addSpacing(6);
    column->addWidget(MakeLabel(ProNetworkPage, "Network Port", NetworkPortEdit));
    auto* port = new QHBoxLayout;
    NetworkPortEdit->setFixedWidth(100);
    port->addWidget(NetworkPortEdit);
    port->addStretch();
    column->addLayout(port);
    column->addSpacing(6);
    column->addWidget(AutoOpenServerCheck);
    column->addWidget(AutoShowProNetworkViewCheck);
    column->addWidget(OpenSlavesToRemotePositionCheck);
    column->addStretch();
}

void TSettingsForm::BuildRoutePage()
{
    RoutePage = AddPage(PageControl, "RoutePage", "Route");
    auto* column = new QVBoxLayout(RoutePage);
    ForceSendRouteDataCheck = MakeCheck(RoutePage, "ForceSendRouteDataCheck", "Force send route data");
    column->addWidget(ForceSendRouteDataCheck);
    column->addStretch();
}

void TSettingsForm::BuildSecurityPage()
{
    SecurityPage = AddPage(PageControl, "SecurityPage", "Security");
    auto* column = new QVBoxLayout(SecurityPage);
    SettingsPasswordEdit = MakeEdit(SecurityPage, "SettingsPasswordEdit", "");
    AllowReadOnlySettingsCheck = MakeCheck(SecurityPage, "AllowReadOnlySettingsCheck", "Allow read-only settings");
    column->addWidget(MakeLabel(SecurityPage, "Administrative Password for settings", SettingsPasswordEdit));
    column->addWidget(SettingsPasswordEdit);
    column->addSpacing(6);
    column->addWidget(AllowReadOnlySettingsCheck);
    column->addStretch();

    // In read-only mode the password edits show their text as a row of "*"
    // (display only: their text stays the real password).
    for (QLineEdit* edit : {AdminPasswordEdit, SettingsPasswordEdit})
        edit->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
}

void TSettingsForm::ConnectHandlers()
{
    // The change signals run the handlers only for changes the dialog does
    // not make itself (a fill keeps AlarmTime as read).
    auto on = [this](void (TSettingsForm::*handler)()) {
        return [this, handler] {
            if (!updating_) (this->*handler)();
        };
    };
    connect(SaveSettingsButton, &QPushButton::clicked, this, [this] { SaveSettingsButtonClick(); });
    connect(CloseSettingsButton, &QPushButton::clicked, this, [this] { CloseSettingsButtonClick(); });
    connect(BrowseWPFileButton, &QPushButton::clicked, this, [this] { BrowseWPFileButtonClick(); });
    connect(ClearWPFileButton, &QPushButton::clicked, this, [this] { ClearWPFileButtonClick(); });
    connect(RepeaterCountSelectBox, &QComboBox::currentIndexChanged, this,
            on(&TSettingsForm::RepeaterCountSelectBoxChange));
    connect(ResendCount, &QSpinBox::valueChanged, this, on(&TSettingsForm::ResendCountChange));
    connect(LostConnectionCount, &QSpinBox::valueChanged, this, on(&TSettingsForm::ResendCountChange));
    connect(ResendCheckBox, &QCheckBox::toggled, this, on(&TSettingsForm::ResendCheckBoxClick));
    connect(UseLostConnectionCheck, &QCheckBox::toggled, this, on(&TSettingsForm::ResendCheckBoxClick));
    connect(UseAutoBootCheck, &QCheckBox::toggled, this, on(&TSettingsForm::UseAutoBootCheckClick));
    connect(UseAutoBootNormalModeCheck, &QCheckBox::toggled, this,
            on(&TSettingsForm::UseAutoBootNormalModeCheckClick));
    connect(ShowEMailConsoleCheck, &QCheckBox::toggled, this, on(&TSettingsForm::ShowEMailConsoleCheckClick));
    connect(AllowReadOnlyConnectionsCheck, &QCheckBox::toggled, this,
            on(&TSettingsForm::AllowReadOnlyConnectionsCheckClick));
    connect(AllowReadOnlySettingsCheck, &QCheckBox::toggled, this,
            on(&TSettingsForm::AllowReadOnlyConnectionsCheckClick));
}

// ---------------------------------------------------------------- access and mode

std::int32_t TSettingsForm::GetAccessLevel()
{
    TXMLNode* security = SettingsDocument ? SettingsDocument->GetNode("SECURITY", false) : nullptr;
    if (!security) return 2;
    const std::string password = security->strGetAttributeValue("SETTINGS_PASSWORD", "");
    const bool readOnlyAllowed = XmlAttributeOr(security, "ALLOW_READ_ONLY_SETTINGS", false, xnLenient);
    if (password.empty()) return 2;
    // Cancel leaves the entry empty, which is then simply a wrong password.
    std::string entry;
    DovraBase::ShowInputQuery("Insert administrative password for settings", entry);
    if (entry == password) return 2;
    return readOnlyAllowed ? 1 : 0;
}

void TSettingsForm::SetReadOnly(bool readOnly)
{
    ReadOnlyMode = readOnly;
    setWindowTitle(readOnly ? kReadOnlyCaption : kCaption);
    // Masking is the edits' echo mode only, so what they hold, and what a
    // write stores, is always the real password.
    const QLineEdit::EchoMode mode = readOnly ? QLineEdit::Password : QLineEdit::Normal;
    AdminPasswordEdit->setEchoMode(mode);
    SettingsPasswordEdit->setEchoMode(mode);
}

void TSettingsForm::FormShow()
{
    for (int i = 0; i < PageControl->count(); ++i) PageControl->widget(i)->setEnabled(!ReadOnlyMode);
    SaveSettingsButton->setEnabled(!ReadOnlyMode);
}

void TSettingsForm::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(event);
}

// ---------------------------------------------------------------- fill and write

void TSettingsForm::ReadSettingsXML()
{
    if (!SettingsDocument) return;
    const auto guard = SetForScope(updating_);
    // A node that is missing reads as one without keys: every key its default.
    const TXMLNode none;
    auto existing = [this, &none](const char* name) -> const TXMLNode& {
        const TXMLNode* node = SettingsDocument->GetNode(name, false);
        return node ? *node : none;
    };
    auto created = [this](const char* name) -> const TXMLNode& { return *SettingsDocument->GetNode(name, true); };

    const TXMLNode& autoBoot = existing("AUTO_BOOT");
    WorkspaceFileValid = false;
    KeptAutoBoot.clear();
    const std::string fileName = autoBoot.strGetAttributeValue("WP_FILE_NAME", "");
    std::error_code ec;
    if (!fileName.empty() && std::filesystem::is_regular_file(fileName, ec) && WPLoader &&
        WorkspaceFileAccepted(fileName)) {
        WorkspaceFileValid = true;
        WorkspaceFileName = fileName;
        WPFilenameEdit->setText(platform::FromFileName(fileName));
        UseAutoBootCheck->setChecked(XmlAttributeOr(&autoBoot, "ENABLED", false, xnLenient));
    } else if (!fileName.empty() && WPLoader) {
        // The file is away or damaged for now: its keys stay as they are.
        for (const char* key : {"ENABLED", "WP_FILE_NAME", "ENABLED_NORMAL", "SHOW_DIALOG"})
            KeptAutoBoot.emplace_back(key, autoBoot.strGetAttributeValue(key, ""));
    }
    UseAutoBootCheck->setEnabled(WorkspaceFileValid);
    UseAutoBootNormalModeCheck->setEnabled(UseAutoBootCheck->isChecked());
    UseAutoBootNormalModeCheck->setChecked(UseAutoBootCheck->isChecked() &&
                                           XmlAttributeOr(&autoBoot, "ENABLED_NORMAL", false, xnLenient));
    ShowWPLoadDialogCheck->setEnabled(UseAutoBootNormalModeCheck->isChecked());
    ShowWPLoadDialogCheck->setChecked(UseAutoBootNormalModeCheck->isChecked() &&
                                      XmlAttributeOr(&autoBoot, "SHOW_DIALOG", false, xnLenient));

    const TXMLNode& alarm = existing("ALARM");
    ResendCheckBox->setChecked(XmlAttributeOr(&alarm, "RESEND_ENABLED", false, xnLenient));
    AlarmTime = alarm.i32GetAttributeValue("ALARM_TIME", "2000");
    ResendCount->setValue(alarm.i32GetAttributeValue("RESEND_COUNT", "1"));
    UpdateAlarmTimeText();
    SelectRepeaterCount();
    UseLostConnectionCheck->setChecked(XmlAttributeOr(&alarm, "LOST_CONNECTION_ENABLED", false, xnLenient));
    LostConnectionCount->setValue(alarm.i32GetAttributeValue("LOST_CONNECTION_COUNT", "0"));
    SetText(LostConnectionTimeEdit,
            IntToString(alarm.i32GetAttributeValue("LOST_CONNECTION_TIME", kDefaultLostConnectionTime)));
    if (IsWholeNumberUpTo(Text(LostConnectionTimeEdit), kMaxLostConnectionTime))
        lastValidLostConnectionTime_ = Text(LostConnectionTimeEdit);

    const TXMLNode& layout = existing("LAYOUT");
    ShowPortToolBarCheck->setChecked(XmlAttributeOr(&layout, "SHOW_PORT_TOOLBAR", true, xnLenient));
    StartProgramMinimizedCheck->setChecked(XmlAttributeOr(&layout, "START_PROGRAM_MINIMIZED", false, xnLenient));
    ShowEMailConsoleCheck->setChecked(XmlAttributeOr(&layout, "SHOW_EMAIL_CONSOLE", true, xnLenient));
    AutoHideEMailConsoleCheck->setChecked(XmlAttributeOr(&layout, "AUTO_HIDE_EMAIL_CONSOLE", false, xnLenient));
    AutoHideEMailConsoleCheck->setEnabled(ShowEMailConsoleCheck->isChecked());

    const TXMLNode& proNetwork = created("PRO_NETWORK");
    SetText(AdminPasswordEdit, proNetwork.strGetAttributeValue("ADMIN_PASSWORD", kDefaultPassword));
    AllowReadOnlyConnectionsCheck->setChecked(
        XmlAttributeOr(&proNetwork, "ALLOW_READ_ONLY_CONNECTIONS", false, xnLenient));
    SetText(NetworkPortEdit, proNetwork.strGetAttributeValue("NETWORK_PORT", kDefaultNetworkPort));
    if (IsWholeNumberUpTo(Text(NetworkPortEdit), kMaxNetworkPort)) lastValidNetworkPort_ = Text(NetworkPortEdit);
    AutoOpenServerCheck->setChecked(XmlAttributeOr(&proNetwork, "AUTO_OPEN_SERVER", false, xnLenient));
    AutoShowProNetworkViewCheck->setChecked(XmlAttributeOr(&proNetwork, "AUTO_SHOW_PRO_NETWORK_WIEW", true, xnLenient));
    OpenSlavesToRemotePositionCheck->setChecked(
        XmlAttributeOr(&proNetwork, "OPEN_SLAVES_TO_REMOTE_POSITION", false, xnLenient));

    const TXMLNode& route = created("ROUTE");
    ForceSendRouteDataCheck->setChecked(XmlAttributeOr(&route, "FORCE_SEND_ROUTE_DATA", false, xnLenient));

    const TXMLNode& security = created("SECURITY");
    SetText(SettingsPasswordEdit, security.strGetAttributeValue("SETTINGS_PASSWORD", ""));
    AllowReadOnlySettingsCheck->setChecked(XmlAttributeOr(&security, "ALLOW_READ_ONLY_SETTINGS", false, xnLenient));

    const TXMLNode& email = created("EMAIL");
    SetText(SMTPServerAddrEdit, email.strGetAttributeValue("SMTP_SERVER_ADDR", kDefaultSMTPServer));
    SetText(UserIdEdit, email.strGetAttributeValue("USER_ID", kDefaultUserId));
    SetText(SenderAddressEdit, email.strGetAttributeValue("SENDER_ADDRESS", kDefaultSenderAddress));
}

void TSettingsForm::WriteSettingsXML()
{
    if (!SettingsDocument) return;

    TXMLNode* autoBoot = SettingsDocument->AddNode("AUTO_BOOT");
    if (!KeptAutoBoot.empty()) {
        for (const auto& [key, value] : KeptAutoBoot) autoBoot->AddAttribute(key, value);
    } else if (WorkspaceFileValid) {
        autoBoot->AddAttribute("ENABLED", Flag(UseAutoBootCheck));
        autoBoot->AddAttribute("WP_FILE_NAME", WorkspaceFileName);
        autoBoot->AddAttribute("ENABLED_NORMAL", Flag(UseAutoBootNormalModeCheck));
        autoBoot->AddAttribute("SHOW_DIALOG", Flag(ShowWPLoadDialogCheck));
    } else {
        autoBoot->AddAttribute("ENABLED", "0");
        autoBoot->AddAttribute("WP_FILE_NAME", "");
        autoBoot->AddAttribute("ENABLED_NORMAL", "0");
        autoBoot->AddAttribute("SHOW_DIALOG", "0");
    }

    TXMLNode* alarm = SettingsDocument->AddNode("ALARM");
    alarm->AddAttribute("RESEND_ENABLED", Flag(ResendCheckBox));
    alarm->AddAttribute("RESEND_COUNT", IntToString(ResendCount->value()));
    alarm->AddAttribute("ALARM_TIME", IntToString(AlarmTime));
    alarm->AddAttribute("LOST_CONNECTION_ENABLED", Flag(UseLostConnectionCheck));
    alarm->AddAttribute("LOST_CONNECTION_COUNT", IntToString(LostConnectionCount->value()));
    alarm->AddAttribute("LOST_CONNECTION_TIME", LostConnectionTimeToWrite());

    TXMLNode* email = SettingsDocument->AddNode("EMAIL");
    email->AddAttribute("SMTP_SERVER_ADDR", Text(SMTPServerAddrEdit));
    email->AddAttribute("USER_ID", Text(UserIdEdit));
    email->AddAttribute("SENDER_ADDRESS", Text(SenderAddressEdit));

    TXMLNode* layout = SettingsDocument->AddNode("LAYOUT");
    layout->AddAttribute("SHOW_PORT_TOOLBAR", Flag(ShowPortToolBarCheck));
    layout->AddAttribute("START_PROGRAM_MINIMIZED", Flag(StartProgramMinimizedCheck));
    layout->AddAttribute("SHOW_EMAIL_CONSOLE", Flag(ShowEMailConsoleCheck));
    layout->AddAttribute("AUTO_HIDE_EMAIL_CONSOLE", Flag(AutoHideEMailConsoleCheck));

    TXMLNode* proNetwork = SettingsDocument->AddNode("PRO_NETWORK");
    proNetwork->AddAttribute("ADMIN_PASSWORD", Text(AdminPasswordEdit));
    proNetwork->AddAttribute("NETWORK_PORT", NetworkPortToWrite());
    proNetwork->AddAttribute("READ_ONLY_PASSWORD", Text(ReadOnlyPasswordEdit));
    proNetwork->AddAttribute("ALLOW_READ_ONLY_CONNECTIONS", Flag(AllowReadOnlyConnectionsCheck));
    proNetwork->AddAttribute("AUTO_OPEN_SERVER", Flag(AutoOpenServerCheck));
    proNetwork->AddAttribute("AUTO_SHOW_PRO_NETWORK_WIEW", Flag(AutoShowProNetworkViewCheck));
    proNetwork->AddAttribute("OPEN_SLAVES_TO_REMOTE_POSITION", Flag(OpenSlavesToRemotePositionCheck));

    TXMLNode* route = SettingsDocument->AddNode("ROUTE");
    route->AddAttribute("FORCE_SEND_ROUTE_DATA", Flag(ForceSendRouteDataCheck));

    TXMLNode* security = SettingsDocument->AddNode("SECURITY");
    security->AddAttribute("SETTINGS_PASSWORD", Text(SettingsPasswordEdit));
    security->AddAttribute("ALLOW_READ_ONLY_SETTINGS", Flag(AllowReadOnlySettingsCheck));
}

std::string TSettingsForm::LostConnectionTimeToWrite()
{
    const std::string text = Text(LostConnectionTimeEdit);
    if (IsWholeNumberUpTo(text, kMaxLostConnectionTime)) lastValidLostConnectionTime_ = text;
    return lastValidLostConnectionTime_;
}

std::string TSettingsForm::NetworkPortToWrite()
{
    const std::string text = Text(NetworkPortEdit);
    if (IsWholeNumberUpTo(text, kMaxNetworkPort)) lastValidNetworkPort_ = text;
    return lastValidNetworkPort_;
}

// ---------------------------------------------------------------- dependent controls

void TSettingsForm::UpdateControls()
{
    const auto guard = SetForScope(updating_);
    UpdateAutoBootControls();
    const int index = RepeaterCountSelectBox->currentIndex();
    AlarmTime = index < 0 ? 1000 : 1000 * index + 2000;
    UpdateAlarmTimeText();
    AutoHideEMailConsoleCheck->setEnabled(ShowEMailConsoleCheck->isChecked());
}

void TSettingsForm::UpdateAutoBootControls()
{
    UseAutoBootCheck->setEnabled(WorkspaceFileValid);
    const bool autoBoot = UseAutoBootCheck->isChecked();
    UseAutoBootNormalModeCheck->setEnabled(autoBoot);
    if (!autoBoot) UseAutoBootNormalModeCheck->setChecked(false);
    const bool normalMode = UseAutoBootNormalModeCheck->isChecked();
    ShowWPLoadDialogCheck->setEnabled(normalMode);
    if (!normalMode) ShowWPLoadDialogCheck->setChecked(false);
}

void TSettingsForm::UpdateAlarmTimeText()
{
    // Whole seconds; with resend the time runs once per send.
    std::int64_t seconds = AlarmTime / 1000;
    if (ResendCheckBox->isChecked()) seconds *= ResendCount->value();
    CurrentAlarmTimeText->setText(QString::fromLatin1(kAlarmTimePrefix) + QString::number(seconds) + " s");
}

void TSettingsForm::SelectRepeaterCount()
{
    // 2000 ms is no repeater, each repeater adds 1000 ms; a time that fits
    // no entry selects none. Computed wide: the stored time may be any
    // 32-bit number.
    const std::int64_t index = (static_cast<std::int64_t>(AlarmTime) - 1000) / 1000 - 1;
    RepeaterCountSelectBox->setCurrentIndex(index >= 0 && index < RepeaterCountSelectBox->count()
                                                ? static_cast<int>(index)
                                                : -1);
}

void TSettingsForm::RepeaterCountSelectBoxChange() { UpdateControls(); }
void TSettingsForm::ResendCountChange() { UpdateControls(); }
void TSettingsForm::ResendCheckBoxClick() { UpdateControls(); }
void TSettingsForm::UseAutoBootCheckClick() { UpdateControls(); }
void TSettingsForm::UseAutoBootNormalModeCheckClick() { UpdateControls(); }
void TSettingsForm::ShowEMailConsoleCheckClick() { UpdateControls(); }
void TSettingsForm::AllowReadOnlyConnectionsCheckClick() { UpdateControls(); }

// ---------------------------------------------------------------- workspace file

bool TSettingsForm::WorkspaceFileAccepted(const std::string& fileName)
{
    WPLoader->LoadFromFile(fileName);
    const bool accepted = WPLoader->ValidKeyFile();
    WPLoader->Clear();
    return accepted;
}

void TSettingsForm::BrowseWPFileButtonClick()
{
    platform::ChangeDirectory(platform::ProgramDirectory());
    const std::string fileName = BrowseWorkspaceFile ? BrowseWorkspaceFile() : std::string();
    if (fileName.empty()) return;
    const auto guard = SetForScope(updating_);
    if (WPLoader && WorkspaceFileAccepted(fileName)) {
        UseAutoBootCheck->setEnabled(true);
        WorkspaceFileName = fileName;
        WPFilenameEdit->setText(platform::FromFileName(fileName));
        WorkspaceFileValid = true;
        KeptAutoBoot.clear();
        return;
    }
    UseAutoBootCheck->setChecked(false);
    UseAutoBootCheck->setEnabled(false);
    DovraBase::ShowErrorMessage(kCorruptedWorkspace);
    ShowNoWorkspaceFile();
    UpdateAutoBootControls();
}

void TSettingsForm::ClearWPFileButtonClick()
{
    {
        const auto guard = SetForScope(updating_);
        ShowNoWorkspaceFile();
        UseAutoBootCheck->setChecked(false);
    }
    UpdateControls();
}

void TSettingsForm::ShowNoWorkspaceFile()
{
    WorkspaceFileValid = false;
    WorkspaceFileName.clear();
    KeptAutoBoot.clear();
    WPFilenameEdit->setText(kNoFileSelected);
}

// ---------------------------------------------------------------- buttons

void TSettingsForm::SaveSettingsButtonClick()
{
    // A value the next start could not use is refused before anything is
    // written or applied; the operator sees the field to correct.
    const std::pair<QLineEdit*, std::int32_t> checks[] = {{LostConnectionTimeEdit, kMaxLostConnectionTime},
                                                          {NetworkPortEdit, kMaxNetworkPort}};
    for (auto [edit, max] : checks) {
        if (IsWholeNumberUpTo(Text(edit), max)) continue;
        DovraBase::ShowErrorMessage(kInvalidValue);
        for (QWidget* page = edit->parentWidget(); page; page = page->parentWidget()) {
            const int index = PageControl->indexOf(page);
            if (index >= 0) {
                PageControl->setCurrentIndex(index);
                break;
            }
        }
        edit->setFocus();
        return;
    }
    if (OnSaveSettings) OnSaveSettings();
    if (OnApplySettings) OnApplySettings();
    accept();
}

void TSettingsForm::CloseSettingsButtonClick() { reject(); }
