// A station's files and life around the pro network: the NET_PORT and
// PRO_NETWORK nodes of the workspace and of Settings.dat, the close that
// still tells the peers of the closing slave windows, and two stations as
// two processes: the program started as a person starts it, beside this
// test's own station.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <filesystem>

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"

using namespace std::chrono_literals;
using pronettest::Station;
using testsupport::WaitFor;

namespace {

std::vector<std::string> TopLevelNames(TXMLFile& document)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < document.u32GetNodeCount(); ++i) names.push_back(document[i]->Name);
    return names;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& names, const std::string& name)
{
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : it - names.begin();
}

// The remote addresses listed in a NET_PORT node.
std::vector<std::string> ListedAddresses(TXMLNode* netPort)
{
    std::vector<std::string> addresses;
    TXMLNode* list = netPort ? netPort->GetNode("CONNECTION_LIST", false) : nullptr;
    for (std::uint32_t i = 0; list && i < list->u32GetNodeCount(); ++i) {
        EXPECT_EQ(list->GetNodeAt(i)->Name, "NET_PORT_CONNECTION");
        addresses.push_back(list->GetNodeAt(i)->strGetAttributeValue("REMOTE_ADDRESS", ""));
    }
    return addresses;
}

class StationLife : public ::testing::Test {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::uint16_t port = pronettest::FreePort();
};

TEST_F(StationLife, WorkspaceAndSettingsListTheLinks)
{
    Station a("AAAA", "127.0.0.1", port);
    Station b("BBBB", "127.0.0.2", port);
    ASSERT_TRUE(pronettest::Join(a, b));
    ASSERT_TRUE(a.Form->CreateSlave(1));

    const std::string file = a.Directory.File("linked.vwp");
    ASSERT_TRUE(a.Form->SaveWorkspace(file));
    a.Form->WPLoader.LoadFromFile(file);
    ASSERT_TRUE(a.Form->WPLoader.ValidKeyFile());
    TXMLFile workspace;
    workspace.LoadFromString(a.Form->WPLoader.Data());
    const std::vector<std::string> nodes = TopLevelNames(workspace);
    EXPECT_EQ(IndexOf(nodes, "NET_PORT"), IndexOf(nodes, "PROGRAM") + 1);
    EXPECT_EQ(IndexOf(nodes, "COM_PORT"), IndexOf(nodes, "NET_PORT") + 1);
    EXPECT_EQ(IndexOf(nodes, "PRO_NETWORK"), IndexOf(nodes, "SLAVE_LIST") + 1);
    EXPECT_EQ(ListedAddresses(workspace.GetNode("NET_PORT")), std::vector<std::string>{"127.0.0.2"});

    ASSERT_TRUE(a.Form->SaveSettings());
    a.Form->SettingsLoader.LoadFromFile(a.Form->SettingsFilePath());
    TXMLFile settings;
    settings.LoadFromString(a.Form->SettingsLoader.Data());
    const std::vector<std::string> keys = TopLevelNames(settings);
    EXPECT_EQ(IndexOf(keys, "COM_PORT"), IndexOf(keys, "NET_PORT") + 1);
    EXPECT_EQ(ListedAddresses(settings.GetNode("NET_PORT")), std::vector<std::string>{"127.0.0.2"});
}

TEST_F(StationLife, CloseTellsThePeersAndSavesTheLinksFirst)
{
    auto a = std::make_unique<Station>("AAAA", "127.0.0.1", port);
    Station b("BBBB", "127.0.0.2", port);
    ASSERT_TRUE(pronettest::Join(*a, b));
    TMDIChild* slave = a->Form->CreateSlave(1);
    ASSERT_TRUE(slave);
    const std::string id = slave->SlaveId;
    ASSERT_TRUE(WaitFor([&] { return b.Window(id) != nullptr; }, 30s));
    const std::string settingsFile = a->Form->SettingsFilePath();

    // The close and the end of the station, without a turn of the event loop between.
    a->Form->close();
    a->Form.reset();

    // B hears of the closing window itself, not only of the lost link.
    EXPECT_TRUE(WaitFor([&] { return b.Received("ServerSlaveClose", id); }, 30s));
    EXPECT_TRUE(WaitFor([&] { return b.Mirrors().empty(); }, 30s));
    // The links were still listed when the settings were saved.
    TProtector& loader = b.Form->SettingsLoader;  // every station seals its settings alike
    loader.LoadFromFile(settingsFile);
    ASSERT_TRUE(loader.ValidKeyFile());
    TXMLFile settings;
    settings.LoadFromString(loader.Data());
    EXPECT_EQ(ListedAddresses(settings.GetNode("NET_PORT")), std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(settings.GetNode("AUTO_BOOT")->strGetAttributeValue("GOOD_SHUTDOWN", ""), "1");
}

// ---------------------------------------------------------------- two processes

TEST_F(StationLife, TwoStationsAsTwoProcesses)
{
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "pronet_station");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";
    Station t("A0A0", "127.0.0.1", port);

    // The other station's workspace: one slave, made under its program ID;
    // its settings open the server at start on the shared port and load the
    // workspace at start.
    const std::string slaveId = pronettest::PrepareOtherProgram(t, program.Path, port);
    ASSERT_FALSE(slaveId.empty());

    // Started as a person starts it, with its own address on this host.
    QProcess station;
    ASSERT_TRUE(program.Start(station, "127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return testsupport::AcceptsConnections("127.0.0.2", port); }, 30s))
        << station.readAllStandardError().toStdString();

    // This station connects; the handshake brings the other's slave list.
    ASSERT_TRUE(t.Listen());
    t.ConnectTo(std::string("127.0.0.2"));
    TMDIChild* mirror = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (mirror = t.Window(slaveId)) != nullptr; }, 30s));
    EXPECT_TRUE(mirror->Poller.Remote);
    EXPECT_EQ(mirror->RemoteAddress, "127.0.0.2");
    EXPECT_EQ(mirror->ProgramId, "B0B0");
    ASSERT_TRUE(WaitFor([&] { return t.Net()->FindConnection("127.0.0.2")->RemoteId == "B0B0"; }, 30s));

    // Its slave has no open port: the mirror says so and asks nothing.
    EXPECT_FALSE(mirror->IsConnected());
    mirror->ManualUpdateButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Remote slave is not connected!"});
    // A ping is answered by the other process.
    TCommStackPacket* ping = t.Form->CommStack->NewPacket();
    ping->CommandName = "ServerPing";
    ping->Destination = "127.0.0.2";
    ping->Description = "Ping to 127.0.0.2";
    ping->WaitForAnswer = true;
    std::uint8_t result = cspResultNone;
    ping->OnResponse = [&result](TCommStackPacket* p) { result = p->Result; };
    ping->Send();
    EXPECT_TRUE(WaitFor([&] { return result == cspResultDone; }, 30s));

    // The other process ends: its mirror goes with the link.
    station.terminate();
    EXPECT_TRUE(station.waitForFinished(5000));
    EXPECT_TRUE(WaitFor([&] { return t.Mirrors().empty(); }, 30s));
}

}  // namespace
