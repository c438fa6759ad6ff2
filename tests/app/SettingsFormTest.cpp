#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/Form_Settings.h"
#include "components/Protector.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/Application.h"
#include "platform/Files.h"
#include "platform/WidgetPicture.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

namespace {

// One key of the settings document: node, key, value.
struct Entry {
    std::string node;
    std::string key;
    std::string value;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.node << "/" << e.key << "=\"" << e.value << "\""; }

// Every key of the document's top-level nodes in document order.
std::vector<Entry> Keys(const TXMLFile& document)
{
    std::vector<Entry> keys;
    for (std::uint32_t n = 0; n < document.u32GetNodeCount(); ++n) {
        const TXMLNode* node = document[n];
        for (std::uint32_t a = 0; a < node->u32GetAttributeCount(); ++a) {
            const TXMLAttribute* attribute = node->GetAttributeAt(a);
            keys.push_back({node->Name, attribute->Name, attribute->Value});
        }
    }
    return keys;
}

// A document holding the entries; an entry without a key makes just its node.
void Fill(TXMLFile& document, const std::vector<Entry>& entries)
{
    for (const Entry& e : entries) {
        TXMLNode* node = document[e.node];
        if (!node) node = document.AddNode(e.node);
        if (!e.key.empty()) node->AddAttribute(e.key, e.value);
    }
}

// What the form writes, as the main window's save has it: a cleared document.
std::vector<Entry> Written(TSettingsForm& form)
{
    TXMLFile document;
    TXMLFile* wired = form.SettingsDocument;
    form.SettingsDocument = &document;
    form.WriteSettingsXML();
    form.SettingsDocument = wired;
    return Keys(document);
}

std::string WrittenValue(TSettingsForm& form, const std::string& node, const std::string& key)
{
    for (const Entry& e : Written(form))
        if (e.node == node && e.key == key) return e.value;
    ADD_FAILURE() << node << "/" << key << " not written";
    return {};
}

const std::vector<Entry> kFirstStart = {
    {"AUTO_BOOT", "ENABLED", "0"},
    {"AUTO_BOOT", "WP_FILE_NAME", ""},
    {"AUTO_BOOT", "ENABLED_NORMAL", "0"},
    {"AUTO_BOOT", "SHOW_DIALOG", "0"},
    {"ALARM", "RESEND_ENABLED", "0"},
    {"ALARM", "RESEND_COUNT", "1"},
    {"ALARM", "ALARM_TIME", "2000"},
    {"ALARM", "LOST_CONNECTION_ENABLED", "0"},
    {"ALARM", "LOST_CONNECTION_COUNT", "1"},
    {"ALARM", "LOST_CONNECTION_TIME", "10"},
    {"EMAIL", "SMTP_SERVER_ADDR", "smtp.example.com"},
    {"EMAIL", "USER_ID", "user_id_to_smtp_server"},
    {"EMAIL", "SENDER_ADDRESS", "station@example.com"},
    {"LAYOUT", "SHOW_PORT_TOOLBAR", "1"},
    {"LAYOUT", "START_PROGRAM_MINIMIZED", "0"},
    {"LAYOUT", "SHOW_EMAIL_CONSOLE", "0"},
    {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "0"},
    {"PRO_NETWORK", "ADMIN_PASSWORD", "TisMarwend"},
    {"PRO_NETWORK", "NETWORK_PORT", "3200"},
    {"PRO_NETWORK", "READ_ONLY_PASSWORD", "TisMarwend"},
    {"PRO_NETWORK", "ALLOW_READ_ONLY_CONNECTIONS", "0"},
    {"PRO_NETWORK", "AUTO_OPEN_SERVER", "0"},
    {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "0"},
    {"PRO_NETWORK", "OPEN_SLAVES_TO_REMOTE_POSITION", "0"},
    {"ROUTE", "FORCE_SEND_ROUTE_DATA", "0"},
    {"SECURITY", "SETTINGS_PASSWORD", ""},
    {"SECURITY", "ALLOW_READ_ONLY_SETTINGS", "0"},
};

// kFirstStart with some values replaced.
std::vector<Entry> FirstStartWith(const std::vector<Entry>& changes)
{
    std::vector<Entry> keys = kFirstStart;
    for (const Entry& c : changes) {
        bool found = false;
        for (Entry& k : keys) {
            if (k.node == c.node && k.key == c.key) {
                k.value = c.value;
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.node << "/" << c.key;
    }
    return keys;
}

// A filled form over its own document.
struct FilledForm {
    explicit FilledForm(const std::vector<Entry>& entries)
    {
        Fill(document, entries);
        form.SettingsDocument = &document;
        form.ReadSettingsXML();
    }
    TXMLFile document;
    TSettingsForm form;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

// ---------------------------------------------------------------------------
// Building

TEST(SettingsForm, BuiltWithSevenPagesOpeningOnAlarm)
{
    TSettingsForm form;
    EXPECT_EQ(form.windowTitle(), "Settings");
    EXPECT_EQ(form.size(), QSize(495, 467));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "fixed size";
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    std::vector<std::string> pages;
    for (int i = 0; i < form.PageControl->count(); ++i) pages.push_back(form.PageControl->tabText(i).toStdString());
    EXPECT_EQ(pages, (std::vector<std::string>{"Auto Boot", "Alarm", "Layout", "E-Mail", "Pro Network", "Route",
                                               "Security"}));
    EXPECT_EQ(form.PageControl->currentWidget(), form.AlarmPage);
    EXPECT_EQ(form.SaveSettingsButton->text(), "Save and Close");
    EXPECT_EQ(form.CloseSettingsButton->text(), "Close");
    EXPECT_EQ(form.AlarmTime, 2000);
    EXPECT_FALSE(form.WorkspaceFileValid);
    EXPECT_FALSE(form.ReadOnlyMode);

    // Controls carry their field names.
    const std::vector<std::pair<QWidget*, const char*>> named = {
        {form.PageControl, "PageControl"},
        {form.SaveSettingsButton, "SaveSettingsButton"},
        {form.CloseSettingsButton, "CloseSettingsButton"},
        {form.WPFilenameEdit, "WPFilenameEdit"},
        {form.ClearWPFileButton, "ClearWPFileButton"},
        {form.BrowseWPFileButton, "BrowseWPFileButton"},
        {form.UseAutoBootCheck, "UseAutoBootCheck"},
        {form.UseAutoBootNormalModeCheck, "UseAutoBootNormalModeCheck"},
        {form.ShowWPLoadDialogCheck, "ShowWPLoadDialogCheck"},
        {form.ResendCheckBox, "ResendCheckBox"},
        {form.ResendCount, "ResendCount"},
        {form.CurrentAlarmTimeText, "CurrentAlarmTimeText"},
        {form.RepeaterCountSelectBox, "RepeaterCountSelectBox"},
        {form.UseLostConnectionCheck, "UseLostConnectionCheck"},
        {form.LostConnectionCount, "LostConnectionCount"},
        {form.LostConnectionTimeEdit, "LostConnectionTimeEdit"},
        {form.ShowPortToolBarCheck, "ShowPortToolBarCheck"},
        {form.StartProgramMinimizedCheck, "StartProgramMinimizedCheck"},
        {form.ShowEMailConsoleCheck, "ShowEMailConsoleCheck"},
        {form.AutoHideEMailConsoleCheck, "AutoHideEMailConsoleCheck"},
        {form.SMTPServerAddrEdit, "SMTPServerAddrEdit"},
        {form.UserIdEdit, "UserIdEdit"},
        {form.SenderAddressEdit, "SenderAddressEdit"},
        {form.SenderAddressHelpText, "SenderAddressHelpText"},
        {form.AdminPasswordEdit, "AdminPasswordEdit"},
        {form.AllowReadOnlyConnectionsCheck, "AllowReadOnlyConnectionsCheck"},
        {form.ReadOnlyPasswordLabel, "ReadOnlyPasswordLabel"},
        {form.ReadOnlyPasswordEdit, "ReadOnlyPasswordEdit"},
        {form.NetworkPortEdit, "NetworkPortEdit"},
        {form.AutoOpenServerCheck, "AutoOpenServerCheck"},
        {form.AutoShowProNetworkViewCheck, "AutoShowProNetworkViewCheck"},
        {form.OpenSlavesToRemotePositionCheck, "OpenSlavesToRemotePositionCheck"},
        {form.ForceSendRouteDataCheck, "ForceSendRouteDataCheck"},
        {form.SettingsPasswordEdit, "SettingsPasswordEdit"},
        {form.AllowReadOnlySettingsCheck, "AllowReadOnlySettingsCheck"},
    };
    for (auto [widget, name] : named) EXPECT_EQ(form.findChild<QWidget*>(name), widget) << name;

    EXPECT_TRUE(form.WPFilenameEdit->isReadOnly());
    EXPECT_EQ(Text(form.WPFilenameEdit), "<No file selected>");
    EXPECT_EQ(form.CurrentAlarmTimeText->text(), "Current alarm time: ");
    EXPECT_EQ(form.RepeaterCountSelectBox->currentText(), "No repeaters");
    EXPECT_EQ(form.RepeaterCountSelectBox->count(), 4);
    for (QSpinBox* spin : {form.ResendCount, form.LostConnectionCount}) {
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 50);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{form.UseAutoBootNormalModeCheck, form.ShowWPLoadDialogCheck,
                                                      form.AllowReadOnlyConnectionsCheck, form.ReadOnlyPasswordLabel,
                                                      form.ReadOnlyPasswordEdit})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(form.SenderAddressHelpText->font().italic());
    EXPECT_TRUE(form.SenderAddressHelpText->wordWrap());
}

// ---------------------------------------------------------------------------
// Write and fill

TEST(SettingsFormXml, FirstStartWritesEveryKeyWithItsFirstStartValueInOrder)
{
    TSettingsForm form;
    EXPECT_EQ(Written(form), kFirstStart);

    // The write only appends: the main window's FILE_ID stays first.
    TXMLFile document;
    document.AddNode("FILE_ID")->AddAttribute("NAME", "x");
    form.SettingsDocument = &document;
    form.WriteSettingsXML();
    ASSERT_EQ(document.u32GetNodeCount(), 8u);
    std::vector<std::string> nodes;
    for (std::uint32_t i = 0; i < document.u32GetNodeCount(); ++i) nodes.push_back(document[i]->Name);
    EXPECT_EQ(nodes, (std::vector<std::string>{"FILE_ID", "AUTO_BOOT", "ALARM", "EMAIL", "LAYOUT", "PRO_NETWORK",
                                               "ROUTE", "SECURITY"}));
}

TEST(SettingsFormXml, RoundTripThroughTheDocumentText)
{
    // Every key changed from its first-start value (READ_ONLY_PASSWORD is not
    // read: the disabled edit always writes the default).
    const std::vector<Entry> changes = {
        {"ALARM", "RESEND_ENABLED", "1"},
        {"ALARM", "RESEND_COUNT", "7"},
        {"ALARM", "ALARM_TIME", "4000"},
        {"ALARM", "LOST_CONNECTION_ENABLED", "1"},
        {"ALARM", "LOST_CONNECTION_COUNT", "12"},
        {"ALARM", "LOST_CONNECTION_TIME", "3600"},
        {"EMAIL", "SMTP_SERVER_ADDR", "mail.station.test"},
        {"EMAIL", "USER_ID", "operator"},
        {"EMAIL", "SENDER_ADDRESS", "ops@station.test"},
        {"LAYOUT", "SHOW_PORT_TOOLBAR", "0"},
        {"LAYOUT", "START_PROGRAM_MINIMIZED", "1"},
        {"LAYOUT", "SHOW_EMAIL_CONSOLE", "1"},
        {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "1"},
        {"PRO_NETWORK", "ADMIN_PASSWORD", "Net <Pass> 1"},
        {"PRO_NETWORK", "NETWORK_PORT", "65535"},
        {"PRO_NETWORK", "ALLOW_READ_ONLY_CONNECTIONS", "1"},
        {"PRO_NETWORK", "AUTO_OPEN_SERVER", "1"},
        {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "1"},
        {"PRO_NETWORK", "OPEN_SLAVES_TO_REMOTE_POSITION", "1"},
        {"ROUTE", "FORCE_SEND_ROUTE_DATA", "1"},
        {"SECURITY", "SETTINGS_PASSWORD", "Secret"},
        {"SECURITY", "ALLOW_READ_ONLY_SETTINGS", "1"},
    };
    std::vector<Entry> source = FirstStartWith(changes);
    source.push_back({"PRO_NETWORK", "READ_ONLY_PASSWORD", "other"});

    TXMLFile original;
    Fill(original, source);
    TXMLFile parsed;
    parsed.LoadFromString(original.strGetAsText());
    TSettingsForm form;
    form.SettingsDocument = &parsed;
    form.ReadSettingsXML();

    EXPECT_EQ(form.RepeaterCountSelectBox->currentText(), "2 repeaters");
    EXPECT_EQ(form.CurrentAlarmTimeText->text(), "Current alarm time: 28 s");
    EXPECT_EQ(Written(form), FirstStartWith(changes));
}

struct TolerantCase {
    const char* name;
    std::vector<Entry> document;
    std::vector<Entry> written;  // the keys a write then stores (the rest as on a first start)
};

void PrintTo(const TolerantCase& c, std::ostream* os) { *os << c.name; }

class SettingsFormTolerantRead : public ::testing::TestWithParam<TolerantCase> {};

TEST_P(SettingsFormTolerantRead, MissingOrGarbledKeysGiveTheirDefaults)
{
    const TolerantCase& c = GetParam();
    TXMLFile document;
    Fill(document, c.document);
    TSettingsForm form;
    form.SettingsDocument = &document;
    ASSERT_NO_THROW(form.ReadSettingsXML());
    EXPECT_EQ(Written(form), FirstStartWith(c.written));
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

// The read defaults that differ from the first-start values.
const std::vector<Entry> kReadDefaults = {{"LAYOUT", "SHOW_EMAIL_CONSOLE", "1"},
                                          {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFormTolerantRead,
    ::testing::Values(
        TolerantCase{"EmptyDocument", {}, kReadDefaults},
        TolerantCase{"NodesWithoutKeys",
                     {{"AUTO_BOOT", "", ""},
                      {"ALARM", "", ""},
                      {"LAYOUT", "", ""},
                      {"PRO_NETWORK", "", ""},
                      {"ROUTE", "", ""},
                      {"SECURITY", "", ""},
                      {"EMAIL", "", ""}},
                     kReadDefaults},
        TolerantCase{"GarbageNumbers",
                     {{"AUTO_BOOT", "ENABLED", "yes"},
                      {"ALARM", "RESEND_ENABLED", "on"},
                      {"ALARM", "RESEND_COUNT", "many"},
                      {"ALARM", "ALARM_TIME", "2 s"},
                      {"ALARM", "LOST_CONNECTION_ENABLED", ""},
                      {"ALARM", "LOST_CONNECTION_COUNT", "1.5"},
                      {"ALARM", "LOST_CONNECTION_TIME", "ten"},
                      {"LAYOUT", "SHOW_PORT_TOOLBAR", ""},
                      {"LAYOUT", "SHOW_EMAIL_CONSOLE", "?"},
                      {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "x"}},
                     kReadDefaults},
        TolerantCase{"CountsClampedToTheSpinRange",
                     {{"ALARM", "RESEND_COUNT", "0"},
                      {"ALARM", "LOST_CONNECTION_COUNT", "99"},
                      {"LAYOUT", "SHOW_EMAIL_CONSOLE", "0"},
                      {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "0"}},
                     {{"ALARM", "LOST_CONNECTION_COUNT", "50"}}},
        TolerantCase{"LostConnectionTimeReadAsANumber",
                     {{"ALARM", "LOST_CONNECTION_TIME", "010"}, {"LAYOUT", "SHOW_EMAIL_CONSOLE", "0"},
                      {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "0"}},
                     {}},
        TolerantCase{"NonZeroFlagsCountAsOn",
                     {{"ALARM", "RESEND_ENABLED", "-3"},
                      {"LAYOUT", "START_PROGRAM_MINIMIZED", "$10"},
                      {"LAYOUT", "SHOW_EMAIL_CONSOLE", "0"},
                      {"PRO_NETWORK", "AUTO_SHOW_PRO_NETWORK_WIEW", "0"}},
                     {{"ALARM", "RESEND_ENABLED", "1"}, {"LAYOUT", "START_PROGRAM_MINIMIZED", "1"}}},
        TolerantCase{"AutoStartWithoutWorkspaceFileIsWrittenOff",
                     {{"AUTO_BOOT", "ENABLED", "1"},
                      {"AUTO_BOOT", "ENABLED_NORMAL", "1"},
                      {"AUTO_BOOT", "SHOW_DIALOG", "1"},
                      {"AUTO_BOOT", "WP_FILE_NAME", "/no/such/dir/work.vwp"}},
                     kReadDefaults},
        TolerantCase{"AlarmTimeAtTheIntegerLimits",
                     {{"ALARM", "ALARM_TIME", "-2147483648"}},
                     {{"ALARM", "ALARM_TIME", "-2147483648"}, kReadDefaults[0], kReadDefaults[1]}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFormXml, MissingNodesAreCreatedOnlyForTheNetworkRouteSecurityAndEMailKeys)
{
    TXMLFile document;
    TSettingsForm form;
    form.SettingsDocument = &document;
    form.ReadSettingsXML();
    EXPECT_EQ(document.GetNode("AUTO_BOOT"), nullptr);
    EXPECT_EQ(document.GetNode("ALARM"), nullptr);
    EXPECT_EQ(document.GetNode("LAYOUT"), nullptr);
    for (const char* name : {"PRO_NETWORK", "ROUTE", "SECURITY", "EMAIL"})
        EXPECT_NE(document.GetNode(name), nullptr) << name;
}

TEST(SettingsFormXml, WithoutADocumentNothingHappens)
{
    TSettingsForm form;
    form.ReadSettingsXML();
    form.WriteSettingsXML();
    EXPECT_EQ(form.GetAccessLevel(), 2);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

// ---------------------------------------------------------------------------
// Alarm time

struct AlarmReadCase {
    const char* name;
    const char* alarmTime;
    int selected;
    const char* label;
    std::int32_t afterChange;  // AlarmTime once a control changes
};

void PrintTo(const AlarmReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsFormAlarmRead : public ::testing::TestWithParam<AlarmReadCase> {};

TEST_P(SettingsFormAlarmRead, StoredTimeSelectsTheRepeatersAndIsKeptUntilAChange)
{
    const AlarmReadCase& c = GetParam();
    FilledForm f({{"ALARM", "ALARM_TIME", c.alarmTime}});
    EXPECT_EQ(f.form.RepeaterCountSelectBox->currentIndex(), c.selected);
    EXPECT_EQ(f.form.CurrentAlarmTimeText->text().toStdString(), c.label);
    EXPECT_EQ(WrittenValue(f.form, "ALARM", "ALARM_TIME"), c.alarmTime) << "kept as read";

    f.form.ShowEMailConsoleCheck->click();
    EXPECT_EQ(f.form.AlarmTime, c.afterChange);
    EXPECT_EQ(WrittenValue(f.form, "ALARM", "ALARM_TIME"), std::to_string(c.afterChange));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFormAlarmRead,
    ::testing::Values(AlarmReadCase{"NoRepeaters", "2000", 0, "Current alarm time: 2 s", 2000},
                      AlarmReadCase{"OneRepeater", "3000", 1, "Current alarm time: 3 s", 3000},
                      AlarmReadCase{"TwoRepeaters", "4000", 2, "Current alarm time: 4 s", 4000},
                      AlarmReadCase{"ThreeRepeaters", "5000", 3, "Current alarm time: 5 s", 5000},
                      AlarmReadCase{"BetweenEntries", "2500", 0, "Current alarm time: 2 s", 2000},
                      AlarmReadCase{"JustBelowOneRepeater", "2999", 0, "Current alarm time: 2 s", 2000},
                      AlarmReadCase{"AboveTheList", "7000", -1, "Current alarm time: 7 s", 1000},
                      AlarmReadCase{"BelowTheList", "1999", -1, "Current alarm time: 1 s", 1000},
                      AlarmReadCase{"Zero", "0", -1, "Current alarm time: 0 s", 1000},
                      AlarmReadCase{"Largest", "2147483647", -1, "Current alarm time: 2147483 s", 1000},
                      AlarmReadCase{"Smallest", "-2147483648", -1, "Current alarm time: -2147483 s", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFormAlarm, SelectionResendAndCountGiveTheAlarmTimeAndItsLabel)
{
    const struct {
        int selected;
        bool resend;
        int count;
        std::int32_t alarmTime;
        const char* label;
    } cases[] = {
        {3, false, 1, 5000, "Current alarm time: 5 s"},
        {3, true, 3, 5000, "Current alarm time: 15 s"},  {1, true, 50, 3000, "Current alarm time: 150 s"},
        {2, false, 9, 4000, "Current alarm time: 4 s"},  {0, true, 1, 2000, "Current alarm time: 2 s"},
        {-1, false, 1, 1000, "Current alarm time: 1 s"}, {-1, true, 4, 1000, "Current alarm time: 4 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.selected << " " << c.resend << " " << c.count);
        TSettingsForm form;
        // Each operator change runs the handlers on its own.
        form.ResendCount->setValue(c.count);
        form.ResendCheckBox->setChecked(c.resend);
        form.RepeaterCountSelectBox->setCurrentIndex(c.selected);
        EXPECT_EQ(form.AlarmTime, c.alarmTime);
        EXPECT_EQ(form.CurrentAlarmTimeText->text().toStdString(), c.label);
        EXPECT_EQ(WrittenValue(form, "ALARM", "ALARM_TIME"), std::to_string(c.alarmTime));
    }
}

// ---------------------------------------------------------------------------
// Dependent checks

TEST(SettingsFormControls, EMailConsoleCheckEnablesAutoHideWithoutClearingIt)
{
    FilledForm f({{"LAYOUT", "SHOW_EMAIL_CONSOLE", "1"}, {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "1"}});
    EXPECT_TRUE(f.form.AutoHideEMailConsoleCheck->isEnabled());
    f.form.ShowEMailConsoleCheck->click();
    EXPECT_FALSE(f.form.AutoHideEMailConsoleCheck->isEnabled());
    EXPECT_TRUE(f.form.AutoHideEMailConsoleCheck->isChecked());
    EXPECT_EQ(WrittenValue(f.form, "LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE"), "1");

    FilledForm off({{"LAYOUT", "SHOW_EMAIL_CONSOLE", "0"}, {"LAYOUT", "AUTO_HIDE_EMAIL_CONSOLE", "1"}});
    EXPECT_FALSE(off.form.AutoHideEMailConsoleCheck->isEnabled());
    EXPECT_TRUE(off.form.AutoHideEMailConsoleCheck->isChecked());
}

// ---------------------------------------------------------------------------
// Workspace file

class SettingsFormWorkspace : public ::testing::Test {
protected:
    void SetUp() override
    {
        loader.Key = "workspace test key";
        loader.UseFileID = true;
        loader.FileID = "Test Workspace File";
        loader.CompressData = true;
        loader.SaveToFile(validFile, "<WORKSPACE>\r\n</WORKSPACE>\r\n");
        TProtector other;
        other.Key = "another key";
        other.SaveToFile(otherKeyFile, "<WORKSPACE>\r\n</WORKSPACE>\r\n");
        platform::WriteWholeFile(garbageFile, "not a sealed file", "test");
        form.WPLoader = &loader;
        form.SettingsDocument = &document;
        savedDirectory = QDir::currentPath();
    }
    void TearDown() override { QDir::setCurrent(savedDirectory); }

    // Fills the form from an AUTO_BOOT node naming the file with every flag on.
    void FillWith(const std::string& file)
    {
        Fill(document, {{"AUTO_BOOT", "ENABLED", "1"},
                        {"AUTO_BOOT", "WP_FILE_NAME", file},
                        {"AUTO_BOOT", "ENABLED_NORMAL", "1"},
                        {"AUTO_BOOT", "SHOW_DIALOG", "1"}});
        form.ReadSettingsXML();
    }

    std::vector<Entry> WrittenAutoBoot()
    {
        std::vector<Entry> keys;
        for (const Entry& e : Written(form))
            if (e.node == "AUTO_BOOT") keys.push_back(e);
        return keys;
    }

    static std::vector<Entry> AutoBoot(const std::string& enabled, const std::string& file,
                                       const std::string& normal, const std::string& dialog)
    {
        return {{"AUTO_BOOT", "ENABLED", enabled},
                {"AUTO_BOOT", "WP_FILE_NAME", file},
                {"AUTO_BOOT", "ENABLED_NORMAL", normal},
                {"AUTO_BOOT", "SHOW_DIALOG", dialog}};
    }

    // Enabled and checked state of the three auto-start checks.
    std::vector<std::pair<bool, bool>> Checks() const
    {
        std::vector<std::pair<bool, bool>> states;
        for (QCheckBox* c : {form.UseAutoBootCheck, form.UseAutoBootNormalModeCheck, form.ShowWPLoadDialogCheck})
            states.emplace_back(c->isEnabled(), c->isChecked());
        return states;
    }

    testsupport::TestDirectory directory{"settings_form"};
    const std::string validFile = directory.File("station.vwp");
    const std::string otherKeyFile = directory.File("other.vwp");
    const std::string garbageFile = directory.File("garbage.vwp");
    TProtector loader;
    TXMLFile document;
    TSettingsForm form;
    QString savedDirectory;

    using States = std::vector<std::pair<bool, bool>>;
    static constexpr std::pair<bool, bool> kOffDisabled{false, false};
    static constexpr std::pair<bool, bool> kOnEnabled{true, true};
};

TEST_F(SettingsFormWorkspace, FillAcceptsOnlyAFileTheLoaderAccepts)
{
    const struct {
        const char* name;
        std::string file;
        bool valid;
    } cases[] = {{"valid", validFile, true},
                 {"other key", otherKeyFile, false},
                 {"garbage", garbageFile, false},
                 {"missing", directory.File("gone.vwp"), false},
                 {"directory", directory.Path().string(), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TXMLFile doc;
        TSettingsForm f;
        f.WPLoader = &loader;
        f.SettingsDocument = &doc;
        Fill(doc, AutoBoot("1", c.file, "1", "1"));
        f.ReadSettingsXML();
        EXPECT_EQ(f.WorkspaceFileValid, c.valid);
        // The check keeps no copy of the workspace's content.
        EXPECT_TRUE(loader.Data().empty());
        EXPECT_EQ(f.UseAutoBootCheck->isEnabled(), c.valid) << "a valid workspace file enables auto start";
        EXPECT_EQ(Text(f.WPFilenameEdit), c.valid ? c.file : "<No file selected>");
        auto autoBootWritten = [&] {
            std::vector<Entry> autoBoot;
            for (const Entry& e : Written(f))
                if (e.node == "AUTO_BOOT") autoBoot.push_back(e);
            return autoBoot;
        };
        // A file away or damaged for now (a share not yet mounted) keeps its
        // keys as stored, so that the next start tries again.
        EXPECT_EQ(autoBootWritten(), AutoBoot("1", c.file, "1", "1"));
        // Until the operator clears the choice.
        if (!c.valid) {
            f.ClearWPFileButtonClick();
            EXPECT_EQ(autoBootWritten(), AutoBoot("0", "", "0", "0"));
        }
    }
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

TEST_F(SettingsFormWorkspace, FillTakesTheDependentFlagsOnlyUnderAnEnabledAutoStart)
{
    const struct {
        const char* enabled;
        const char* normal;
        const char* dialog;
        States states;
    } cases[] = {
        {"1", "1", "1", {kOnEnabled, kOnEnabled, kOnEnabled}},
        {"1", "1", "0", {kOnEnabled, kOnEnabled, {true, false}}},
        {"1", "0", "1", {kOnEnabled, {true, false}, kOffDisabled}},
        {"0", "1", "1", {{true, false}, kOffDisabled, kOffDisabled}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.normal << c.dialog);
        TXMLFile doc;
        TSettingsForm f;
        f.WPLoader = &loader;
        f.SettingsDocument = &doc;
        Fill(doc, AutoBoot(c.enabled, validFile, c.normal, c.dialog));
        f.ReadSettingsXML();
        States states;
        for (QCheckBox* box : {f.UseAutoBootCheck, f.UseAutoBootNormalModeCheck, f.ShowWPLoadDialogCheck})
            states.emplace_back(box->isEnabled(), box->isChecked());
        EXPECT_EQ(states, c.states);
    }
}

TEST_F(SettingsFormWorkspace, UncheckingAutoStartClearsAndDisablesTheDependentChecks)
{
    FillWith(validFile);
    ASSERT_EQ(Checks(), (States{kOnEnabled, kOnEnabled, kOnEnabled}));
    form.UseAutoBootCheck->click();
    EXPECT_EQ(Checks(), (States{{true, false}, kOffDisabled, kOffDisabled}));
    EXPECT_EQ(WrittenAutoBoot(), AutoBoot("0", validFile, "0", "0"));
    form.UseAutoBootCheck->click();
    EXPECT_EQ(Checks(), (States{kOnEnabled, {true, false}, kOffDisabled}));
}

TEST_F(SettingsFormWorkspace, BrowseToAValidFileEnablesAutoStart)
{
    std::string chosenIn;
    form.BrowseWorkspaceFile = [&] {
        chosenIn = QDir::currentPath().toStdString();
        return validFile;
    };
    QDir::setCurrent(QString::fromStdString(directory.Path().string()));
    form.BrowseWPFileButton->click();
    EXPECT_EQ(QDir(QString::fromStdString(chosenIn)), QDir(QString::fromStdString(platform::ProgramDirectory())))
        << "browsing starts in the program's directory";
    EXPECT_TRUE(form.WorkspaceFileValid);
    EXPECT_TRUE(loader.Data().empty());
    EXPECT_EQ(Text(form.WPFilenameEdit), validFile);
    EXPECT_EQ(Checks(), (States{{true, false}, kOffDisabled, kOffDisabled}));
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    form.UseAutoBootCheck->click();
    form.UseAutoBootNormalModeCheck->click();
    EXPECT_EQ(WrittenAutoBoot(), AutoBoot("1", validFile, "1", "0"));
}

TEST_F(SettingsFormWorkspace, BrowseToARefusedFileLeavesNoWorkspaceFile)
{
    for (const std::string& refused : {otherKeyFile, garbageFile}) {
        SCOPED_TRACE(refused);
        testsupport::Dialogs().Clear();
        FillWith(validFile);
        ASSERT_TRUE(form.WorkspaceFileValid);
        form.BrowseWorkspaceFile = [&] { return refused; };
        form.BrowseWPFileButton->click();
        EXPECT_EQ(testsupport::Dialogs().Texts("error"),
                  std::vector<std::string>{
                      "Workspace file is corrupted or not compatible with current version of Dovra Varix PC Pro!"});
        EXPECT_FALSE(form.WorkspaceFileValid);
        EXPECT_EQ(Text(form.WPFilenameEdit), "<No file selected>");
        EXPECT_EQ(Checks(), (States{kOffDisabled, kOffDisabled, kOffDisabled}));
        EXPECT_EQ(WrittenAutoBoot(), AutoBoot("0", "", "0", "0"));
    }
}

TEST_F(SettingsFormWorkspace, BrowseCancelledChangesNothing)
{
    FillWith(validFile);
    int asked = 0;
    form.BrowseWorkspaceFile = [&] {
        ++asked;
        return std::string();
    };
    form.BrowseWPFileButton->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form.WorkspaceFileValid);
    EXPECT_EQ(Checks(), (States{kOnEnabled, kOnEnabled, kOnEnabled}));
    EXPECT_EQ(WrittenAutoBoot(), AutoBoot("1", validFile, "1", "1"));
}

TEST_F(SettingsFormWorkspace, ClearLeavesNoWorkspaceFileAndAutoStartOff)
{
    FillWith(validFile);
    form.ClearWPFileButton->click();
    EXPECT_FALSE(form.WorkspaceFileValid);
    EXPECT_EQ(Text(form.WPFilenameEdit), "<No file selected>");
    EXPECT_EQ(Checks(), (States{kOffDisabled, kOffDisabled, kOffDisabled}));
    EXPECT_EQ(WrittenAutoBoot(), AutoBoot("0", "", "0", "0"));
}

// ---------------------------------------------------------------------------
// Access check

struct AccessCase {
    const char* name;
    std::vector<Entry> security;
    std::optional<std::pair<bool, std::string>> input;  // the scripted input box, when one is expected
    std::int32_t level;
};

void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

class SettingsFormAccess : public ::testing::TestWithParam<AccessCase> {};

TEST_P(SettingsFormAccess, GetAccessLevel)
{
    const AccessCase& c = GetParam();
    auto& dialogs = testsupport::Dialogs();
    if (c.input) dialogs.QueueInput(c.input->first, c.input->second);
    TXMLFile document;
    Fill(document, c.security);
    TSettingsForm form;
    form.SettingsDocument = &document;
    EXPECT_EQ(form.GetAccessLevel(), c.level);
    const auto shown = dialogs.Shown();
    if (c.input) {
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, "input");
        EXPECT_EQ(shown[0].caption, "Insert administrative password for settings");
        EXPECT_EQ(shown[0].text, "Input");
    } else {
        EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(document.GetNode("SECURITY") != nullptr, !c.security.empty()) << "the check creates no node";
}

const std::vector<Entry> kPasswordOnly = {{"SECURITY", "SETTINGS_PASSWORD", "Secret"}};
const std::vector<Entry> kPasswordReadOnly = {{"SECURITY", "SETTINGS_PASSWORD", "Secret"},
                                              {"SECURITY", "ALLOW_READ_ONLY_SETTINGS", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFormAccess,
    ::testing::Values(
        AccessCase{"NoSecurityNode", {}, std::nullopt, 2},
        AccessCase{"EmptyPassword",
                   {{"SECURITY", "SETTINGS_PASSWORD", ""}, {"SECURITY", "ALLOW_READ_ONLY_SETTINGS", "0"}},
                   std::nullopt,
                   2},
        AccessCase{"RightPassword", kPasswordOnly, std::pair{true, std::string("Secret")}, 2},
        AccessCase{"RightPasswordWithReadOnlyAllowed", kPasswordReadOnly, std::pair{true, std::string("Secret")}, 2},
        AccessCase{"WrongCaseWithReadOnlyAllowed", kPasswordReadOnly, std::pair{true, std::string("secret")}, 1},
        AccessCase{"WrongWithoutReadOnly", kPasswordOnly, std::pair{true, std::string("Secret ")}, 0},
        AccessCase{"ReadOnlyFlagGarbled",
                   {{"SECURITY", "SETTINGS_PASSWORD", "Secret"}, {"SECURITY", "ALLOW_READ_ONLY_SETTINGS", "yes"}},
                   std::pair{true, std::string("x")},
                   0},
        AccessCase{"CancelWithReadOnlyAllowed", kPasswordReadOnly, std::pair{false, std::string()}, 1},
        AccessCase{"CancelWithoutReadOnly", kPasswordOnly, std::pair{false, std::string()}, 0},
        AccessCase{"CancelAfterTypingThePassword", kPasswordOnly, std::pair{false, std::string("Secret")}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Read-only mode

TEST(SettingsFormReadOnly, MasksThePasswordsButKeepsThemForTheWrite)
{
    FilledForm f({{"PRO_NETWORK", "ADMIN_PASSWORD", "NetPass"}, {"SECURITY", "SETTINGS_PASSWORD", "Secret"}});
    TSettingsForm& form = f.form;

    form.SetReadOnly(true);
    EXPECT_TRUE(form.ReadOnlyMode);
    EXPECT_EQ(form.windowTitle(), "Settings [read-only]");
    EXPECT_EQ(form.AdminPasswordEdit->displayText(), "*******");
    EXPECT_EQ(form.SettingsPasswordEdit->displayText(), "******");
    form.show();
    for (int i = 0; i < form.PageControl->count(); ++i)
        EXPECT_FALSE(form.PageControl->widget(i)->isEnabled()) << i;
    EXPECT_FALSE(form.SaveSettingsButton->isEnabled());
    EXPECT_TRUE(form.CloseSettingsButton->isEnabled());
    form.CloseSettingsButton->click();
    EXPECT_FALSE(form.isVisible());

    // A save after the read-only showing (at program end, say) stores the
    // passwords, also after an apply refilled the still read-only dialog.
    EXPECT_EQ(WrittenValue(form, "PRO_NETWORK", "ADMIN_PASSWORD"), "NetPass");
    EXPECT_EQ(WrittenValue(form, "SECURITY", "SETTINGS_PASSWORD"), "Secret");
    f.document.Clear();
    Fill(f.document, {{"PRO_NETWORK", "ADMIN_PASSWORD", "Other"}, {"SECURITY", "SETTINGS_PASSWORD", "Pw"}});
    form.ReadSettingsXML();
    EXPECT_EQ(form.AdminPasswordEdit->displayText(), "*****");
    EXPECT_EQ(WrittenValue(form, "PRO_NETWORK", "ADMIN_PASSWORD"), "Other");
    EXPECT_EQ(WrittenValue(form, "SECURITY", "SETTINGS_PASSWORD"), "Pw");

    // A later full-access showing shows them in plain text, editable.
    form.SetReadOnly(false);
    EXPECT_EQ(form.windowTitle(), "Settings");
    EXPECT_EQ(form.AdminPasswordEdit->displayText(), "Other");
    EXPECT_EQ(form.SettingsPasswordEdit->displayText(), "Pw");
    form.show();
    EXPECT_TRUE(form.AdminPasswordEdit->isEnabled());
    EXPECT_TRUE(form.SaveSettingsButton->isEnabled());
    EXPECT_FALSE(form.AllowReadOnlyConnectionsCheck->isEnabled()) << "stays disabled";
    EXPECT_FALSE(form.ReadOnlyPasswordEdit->isEnabled()) << "stays disabled";
    form.hide();
}

// ---------------------------------------------------------------------------
// Save and Close, Close

struct SaveCase {
    const char* name;
    const char* lostConnectionTime;
    const char* networkPort;
    bool accepted;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SettingsFormSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SettingsFormSave, ChecksTheTimeAndThePortBeforeSavingAndApplying)
{
    const SaveCase& c = GetParam();
    TXMLFile document;
    TSettingsForm form;
    form.SettingsDocument = &document;
    std::vector<std::string> calls;
    // As the main window: the save rebuilds the document, the apply refills.
    form.OnSaveSettings = [&] {
        calls.push_back("save");
        document.Clear();
        form.WriteSettingsXML();
    };
    form.OnApplySettings = [&] {
        calls.push_back("apply");
        form.ReadSettingsXML();
    };
    form.show();
    form.PageControl->setCurrentWidget(form.LayoutPage);
    form.LostConnectionTimeEdit->setText(c.lostConnectionTime);
    form.NetworkPortEdit->setText(c.networkPort);
    form.SaveSettingsButton->click();

    if (c.accepted) {
        EXPECT_EQ(calls, (std::vector<std::string>{"save", "apply"}));
        EXPECT_FALSE(form.isVisible());
        EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
        ASSERT_NE(document.GetNode("ALARM"), nullptr);
        EXPECT_EQ(document.GetNode("ALARM")->strGetAttributeValue("LOST_CONNECTION_TIME", "?"), c.lostConnectionTime);
        EXPECT_EQ(document.GetNode("PRO_NETWORK")->strGetAttributeValue("NETWORK_PORT", "?"), c.networkPort);
    } else {
        EXPECT_TRUE(calls.empty()) << "nothing written or applied";
        EXPECT_EQ(document.u32GetNodeCount(), 0u);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Invalid value!"});
        const bool timeBad = std::string(c.lostConnectionTime) != "10";
        EXPECT_EQ(form.PageControl->currentWidget(), timeBad ? form.AlarmPage : form.ProNetworkPage)
            << "the page of the wrong field comes up";
        form.hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFormSave,
                         ::testing::Values(SaveCase{"Defaults", "10", "3200", true},
                                           SaveCase{"SmallestValues", "1", "1", true},
                                           SaveCase{"LargestValues", "86400", "65535", true},
                                           SaveCase{"LeadingZero", "010", "03200", true},
                                           SaveCase{"TimeZero", "0", "3200", false},
                                           SaveCase{"TimeOverADay", "86401", "3200", false},
                                           SaveCase{"TimeText", "abc", "3200", false},
                                           SaveCase{"TimeEmpty", "", "3200", false},
                                           SaveCase{"TimeNegative", "-5", "3200", false},
                                           SaveCase{"TimeWithBlank", " 10", "3200", false},
                                           SaveCase{"TimeFraction", "1.5", "3200", false},
                                           SaveCase{"TimeBeyond32Bits", "99999999999", "3200", false},
                                           SaveCase{"PortZero", "10", "0", false},
                                           SaveCase{"PortTooLarge", "10", "65536", false},
                                           SaveCase{"PortText", "10", "http", false},
                                           SaveCase{"PortEmpty", "10", "", false},
                                           SaveCase{"PortSigned", "10", "+80", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFormClose, KeepsTheEditsButNeverWritesAnUnusableTimeOrPort)
{
    FilledForm f({{"ALARM", "LOST_CONNECTION_TIME", "30"},
                  {"PRO_NETWORK", "NETWORK_PORT", "4000"},
                  {"EMAIL", "USER_ID", "old"}});
    TSettingsForm& form = f.form;
    bool saved = false;
    form.OnSaveSettings = [&] { saved = true; };
    form.show();
    form.UserIdEdit->setText("new");
    form.LostConnectionTimeEdit->setText("0");
    form.NetworkPortEdit->setText("port");
    form.CloseSettingsButton->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(saved);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());

    // The next save, whoever triggers it, stores the edits; the unusable
    // texts stay in their edits but the file keeps the last usable values.
    EXPECT_EQ(Text(form.NetworkPortEdit), "port");
    EXPECT_EQ(WrittenValue(form, "EMAIL", "USER_ID"), "new");
    EXPECT_EQ(WrittenValue(form, "ALARM", "LOST_CONNECTION_TIME"), "30");
    EXPECT_EQ(WrittenValue(form, "PRO_NETWORK", "NETWORK_PORT"), "4000");
    form.NetworkPortEdit->setText("4100");
    EXPECT_EQ(WrittenValue(form, "PRO_NETWORK", "NETWORK_PORT"), "4100");
    form.NetworkPortEdit->setText("");
    EXPECT_EQ(WrittenValue(form, "PRO_NETWORK", "NETWORK_PORT"), "4100");

    // A document that already holds an unusable port: the default is written.
    FilledForm bad({{"PRO_NETWORK", "NETWORK_PORT", "99999"}});
    EXPECT_EQ(Text(bad.form.NetworkPortEdit), "99999") << "shown as stored, for the operator to correct";
    EXPECT_EQ(WrittenValue(bad.form, "PRO_NETWORK", "NETWORK_PORT"), "3200");
}

TEST(SettingsFormModal, SaveAndCloseSavesTheEditsAndCloses)
{
    TXMLFile document;
    TSettingsForm form;
    form.SettingsDocument = &document;
    form.OnSaveSettings = [&] {
        document.Clear();
        form.WriteSettingsXML();
    };
    form.OnApplySettings = [&] { form.ReadSettingsXML(); };
    form.ReadSettingsXML();
    form.SetReadOnly(false);
    testsupport::ModalDriver<TSettingsForm> driver([](TSettingsForm* f) {
        f->RepeaterCountSelectBox->setCurrentIndex(3);
        f->ForceSendRouteDataCheck->click();
        f->SaveSettingsButton->click();
    });
    form.exec();
    EXPECT_TRUE(driver.Acted());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(document.GetNode("ALARM")->strGetAttributeValue("ALARM_TIME", ""), "5000");
    EXPECT_EQ(document.GetNode("ROUTE")->strGetAttributeValue("FORCE_SEND_ROUTE_DATA", ""), "1");
}

// ---------------------------------------------------------------------------

TEST(SettingsForm, PicturesForAPerson)
{
    FilledForm f({{"ALARM", "RESEND_ENABLED", "1"},
                  {"ALARM", "RESEND_COUNT", "3"},
                  {"ALARM", "ALARM_TIME", "4000"},
                  {"LAYOUT", "SHOW_EMAIL_CONSOLE", "1"}});
    TSettingsForm& form = f.form;
    form.show();
    for (int i = 0; i < form.PageControl->count(); ++i) {
        form.PageControl->setCurrentIndex(i);
        const std::string name = "settings_" + std::to_string(i) + "_" +
                                 form.PageControl->widget(i)->objectName().toStdString() + ".png";
        const std::string file = testsupport::ArtefactDirectory() + "/" + name;
        EXPECT_TRUE(platform::WidgetPicture(form).save(QString::fromStdString(file))) << file;
    }
    form.hide();
    form.SetReadOnly(true);
    form.show();
    form.PageControl->setCurrentWidget(form.ProNetworkPage);
    const std::string file = testsupport::ArtefactDirectory() + "/settings_read_only.png";
    EXPECT_TRUE(platform::WidgetPicture(form).save(QString::fromStdString(file))) << file;
    form.hide();
}
