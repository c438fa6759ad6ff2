// Lost links between stations and their mirrors: a link cut in the network
// (nothing passes any more, no close) is found dead within its bound and its
// mirrors show that they are not connected; once the way is open again the
// station that opened the link links again by itself and the mirrors come
// back with the owner's current values. A peer that ends and starts again
// gets its mirrors back the same way.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <memory>
#include <vector>

#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "pronet/ProNetStations.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"

using namespace std::chrono_literals;
using pronettest::Station;
using testsupport::WaitFor;

namespace {

// A way through the network from 127.0.0.3 to a station: every connection is
// passed on to the target. Cut, it passes nothing either way and takes no
// new connection, as a broken cable would; opened again it takes new ones.
class NetworkPath {
public:
    NetworkPath(std::uint16_t port, const std::string& target) : port_(port), target_(target)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
        Open();
    }

    bool Open()
    {
        cut_ = false;
        for (auto& pair : pairs_) {
            pair.first->abort();
            pair.second->abort();
        }
        pairs_.clear();
        return server_.isListening() || server_.listen(QHostAddress(QStringLiteral("127.0.0.3")), port_);
    }
    void Cut()
    {
        cut_ = true;
        server_.close();
    }

private:
    void Accept()
    {
        while (QTcpSocket* in = server_.nextPendingConnection()) {
            auto inside = std::unique_ptr<QTcpSocket>(in);
            auto out = std::make_unique<QTcpSocket>();
            out->bind(QHostAddress(QStringLiteral("127.0.0.4")), 0);
            QTcpSocket* a = inside.get();
            QTcpSocket* b = out.get();
            const auto pass = [this](QTcpSocket* from, QTcpSocket* to) {
                if (!cut_) to->write(from->readAll());
            };
            QObject::connect(a, &QTcpSocket::readyRead, a, [=] { pass(a, b); });
            QObject::connect(b, &QTcpSocket::readyRead, b, [=] { pass(b, a); });
            QObject::connect(b, &QTcpSocket::connected, b, [=] { pass(a, b); });
            QObject::connect(a, &QTcpSocket::disconnected, b, [=] { if (!cut_) b->disconnectFromHost(); });
            QObject::connect(b, &QTcpSocket::disconnected, a, [=] { if (!cut_) a->disconnectFromHost(); });
            b->connectToHost(QHostAddress(QString::fromStdString(target_)), port_);
            pairs_.emplace_back(std::move(inside), std::move(out));
        }
    }

    std::uint16_t port_;
    std::string target_;
    QTcpServer server_;
    bool cut_ = false;
    std::vector<std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>>> pairs_;
};

class LinkLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        ASSERT_NE(port, 0);
    }

    // Short bounds, as the test's own: quiet 200 ms, dead after 1 s, re-link
    // first after 200 ms.
    static void ShortBounds(Station& station)
    {
        station.Net()->LinkPingInterval = 200ms;
        station.Net()->LinkDeadTimeout = 1000ms;
        station.Net()->RelinkFirstPause = 200ms;
        station.Net()->RelinkMaxPause = 1000ms;
    }

    sim::SimSlave sim;
    std::uint16_t port = pronettest::FreePort();
};

TEST_F(LinkLossTest, CutLinksMirrorsShowNotConnectedThenComeBackWithCurrentValues)
{
    Station owner("AAAA", "127.0.0.1", port);
    Station mirroring("BBBB", "127.0.0.2", port);
    ShortBounds(owner);
    ShortBounds(mirroring);
    ASSERT_TRUE(owner.Listen());
    ASSERT_TRUE(mirroring.Listen());
    // The owner's slave on an open serial line: its mirror shows "Connected".
    sim.AddSlave(1, 1);
    TComPortConnection* line = owner.Form->ComPort->GetConnection("ComPort1");
    line->GetCommPort()->vSetDevicePath(sim.DevicePath());
    owner.Form->ComPort->OpenPort("ComPort1");
    TMDIChild* serving = owner.Form->CreateSlave(1);
    ASSERT_TRUE(serving);
    NetworkPath path(port, "127.0.0.1");
    mirroring.ConnectTo(std::string("127.0.0.3"));
    TMDIChild* mirror = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (mirror = mirroring.Window(serving->SlaveId)) != nullptr; }, 10s))
        << ::testing::PrintToString(mirroring.LogLines()) << ::testing::PrintToString(owner.LogLines());
    ASSERT_TRUE(WaitFor([&] { return mirror->StatusPanelText(4) == "Connected"; }, 5s));

    // Nothing passes any more: within the dead time (and a wide margin) the
    // mirror says so, and stays, without a message box on either station.
    path.Cut();
    EXPECT_TRUE(WaitFor([&] { return mirror->StatusPanelText(4) == "Disconnected"; }, 10s));
    EXPECT_FALSE(mirror->IsConnected());
    EXPECT_EQ(mirroring.Window(serving->SlaveId), mirror);
    EXPECT_TRUE(WaitFor([&] { return owner.Net()->Connections->GetCount() == 0; }, 10s));
    EXPECT_TRUE(mirroring.Net()->IsRelinking("127.0.0.3"));
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    // Meanwhile the owner's slave changed; the way opens again.
    serving->SetSlaveName("Pump house");
    path.Open();
    EXPECT_TRUE(WaitFor([&] { return mirror->SlaveName == "Pump house"; }, 15s));
    EXPECT_TRUE(WaitFor([&] { return mirror->StatusPanelText(4) == "Connected"; }, 5s));
    EXPECT_EQ(mirroring.Mirrors().size(), 1u);
    EXPECT_FALSE(mirroring.Net()->IsRelinking("127.0.0.3"));
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(LinkLossTest, EndedAndRestartedPeersMirrorsComeBackByThemselves)
{
    auto owner = std::make_unique<Station>("AAAA", "127.0.0.1", port);
    Station mirroring("BBBB", "127.0.0.2", port);
    ShortBounds(mirroring);
    ASSERT_TRUE(owner->Listen());
    ASSERT_TRUE(mirroring.Listen());
    TMDIChild* first = owner->Form->CreateSlave(1);
    TMDIChild* second = owner->Form->CreateSlave(4);
    ASSERT_TRUE(first && second);
    const std::vector<std::string> ids{first->SlaveId, second->SlaveId};
    // Kept where the owner's end does not take it along.
    const std::string workspace = (mirroring.Directory.Path() / "owner.vwp").string();
    ASSERT_TRUE(owner->Form->SaveWorkspace(workspace));
    mirroring.ConnectTo(*owner);
    ASSERT_TRUE(WaitFor([&] { return mirroring.Mirrors().size() == 2; }, 10s));

    // The owner's program ends as a killed one does: its links close with
    // no message; then it starts again on the same workspace.
    owner->Net()->CloseServer();
    owner.reset();
    ASSERT_TRUE(WaitFor([&] { return mirroring.Net()->IsRelinking("127.0.0.1"); }, 5s));
    testsupport::ProcessEventsFor(500ms);  // a re-link or two is refused meanwhile
    Station restarted("AAAA", "127.0.0.1", port);
    ASSERT_TRUE(restarted.Listen());
    ASSERT_TRUE(restarted.Form->LoadWorkspace(workspace, false)) << testsupport::Dialogs().Texts("error").size();
    ASSERT_EQ(restarted.Form->CountLocalSlaves(), 2);

    EXPECT_TRUE(WaitFor([&] { return mirroring.Mirrors().size() == 2; }, 15s));
    for (const std::string& id : ids) {
        TMDIChild* mirror = mirroring.Window(id);
        ASSERT_NE(mirror, nullptr) << id;
        EXPECT_TRUE(mirror->Poller.Remote);
        EXPECT_EQ(mirror->RemoteAddress, "127.0.0.1");
    }
    EXPECT_TRUE(restarted.LinkTo(mirroring) != nullptr);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

}  // namespace
