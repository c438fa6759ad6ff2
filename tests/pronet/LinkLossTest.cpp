// Links between stations and their mirrors when the way between them stalls
// or a station ends: a path that holds everything for many ping intervals
// (the hosts are there, nothing passes) cuts no link and loses nothing, and
// what was held arrives when it passes again. A peer that ends and starts
// again gets its mirrors back by itself: the station that opened the link
// links again.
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
// passed on to the target. Held, it passes nothing either way and keeps
// what comes (as a stalled route whose hosts still take every byte);
// released, it passes what it held and goes on.
class NetworkPath {
public:
    NetworkPath(std::uint16_t port, const std::string& target) : port_(port), target_(target)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
        server_.listen(QHostAddress(QStringLiteral("127.0.0.3")), port_);
    }

    void Hold() { held_ = true; }
    void Release()
    {
        held_ = false;
        for (auto& pair : pairs_) {
            pair.second->write(pair.first->readAll());
            pair.first->write(pair.second->readAll());
        }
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
                if (!held_) to->write(from->readAll());
            };
            QObject::connect(a, &QTcpSocket::readyRead, a, [=, this] { pass(a, b); });
            QObject::connect(b, &QTcpSocket::readyRead, b, [=, this] { pass(b, a); });
            QObject::connect(b, &QTcpSocket::connected, b, [=, this] { pass(a, b); });
            QObject::connect(a, &QTcpSocket::disconnected, b, [=] { b->disconnectFromHost(); });
            QObject::connect(b, &QTcpSocket::disconnected, a, [=] { a->disconnectFromHost(); });
            b->connectToHost(QHostAddress(QString::fromStdString(target_)), port_);
            pairs_.emplace_back(std::move(inside), std::move(out));
        }
    }

    std::uint16_t port_;
    std::string target_;
    QTcpServer server_;
    bool held_ = false;
    std::vector<std::pair<std::unique_ptr<QTcpSocket>, std::unique_ptr<QTcpSocket>>> pairs_;
};

class LinkLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        ASSERT_NE(port, 0);
    }

    // Short bounds, as the test's own: quiet 200 ms, re-link first after 200 ms.
    static void ShortBounds(Station& station)
    {
        station.Net()->LinkPingInterval = 200ms;
        station.Net()->Dialer().FirstPause = 200ms;
        station.Net()->Dialer().MaxPause = 1000ms;
    }

    sim::SimSlave sim;
    std::uint16_t port = pronettest::FreePort();
};

TEST_F(LinkLossTest, AHeldPathCutsNoLinkAndWhatItHeldArrivesWhenItPassesAgain)
{
    Station owner("AAAA", "127.0.0.1", port);
    Station mirroring("BBBB", "127.0.0.2", port);
    ShortBounds(owner);
    ShortBounds(mirroring);
    ASSERT_TRUE(owner.Listen());
    ASSERT_TRUE(mirroring.Listen());
    // The owner's slave on an open serial line: its mirror shows "Connected".
    TMDIChild* serving = pronettest::PolledSlave(owner, sim, false);
    ASSERT_TRUE(serving);
    NetworkPath path(port, "127.0.0.1");
    mirroring.ConnectTo(std::string("127.0.0.3"));
    TMDIChild* mirror = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (mirror = mirroring.Window(serving->SlaveId)) != nullptr; }, 30s))
        << ::testing::PrintToString(mirroring.LogLines()) << ::testing::PrintToString(owner.LogLines());
    ASSERT_TRUE(WaitFor([&] { return mirror->StatusPanelText(4) == "Connected"; }, 30s));
    const std::uint64_t mirroringLink = mirroring.Net()->FindConnection("127.0.0.3")->Serial;
    const std::uint64_t ownerLink = owner.Net()->FindConnection("127.0.0.4")->Serial;

    // Nothing passes for fifteen ping intervals, and more than any answer
    // time: both links stay, the mirror with them, and no box shows.
    path.Hold();
    serving->SetSlaveName("Pump house");
    serving->BroadcastSlaveUpdate(false);
    testsupport::ProcessEventsFor(3s);
    ASSERT_TRUE(mirroring.Net()->FindConnection("127.0.0.3"));
    ASSERT_TRUE(owner.Net()->FindConnection("127.0.0.4"));
    EXPECT_EQ(mirroring.Net()->FindConnection("127.0.0.3")->Serial, mirroringLink);
    EXPECT_EQ(owner.Net()->FindConnection("127.0.0.4")->Serial, ownerLink);
    EXPECT_FALSE(mirroring.Net()->IsRelinking("127.0.0.3"));
    EXPECT_EQ(mirroring.Window(serving->SlaveId), mirror);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    // The way passes again: what the owner sent meanwhile arrives on the same link.
    path.Release();
    EXPECT_TRUE(WaitFor([&] { return mirror->SlaveName == "Pump house"; }, 30s));
    EXPECT_EQ(mirroring.Net()->FindConnection("127.0.0.3")->Serial, mirroringLink);
    EXPECT_EQ(mirroring.Mirrors().size(), 1u);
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
    ASSERT_TRUE(WaitFor([&] { return mirroring.Mirrors().size() == 2; }, 30s));

    // The owner's program ends as a killed one does: its links close with
    // no message; then it starts again on the same workspace.
    owner->Net()->CloseServer();
    owner.reset();
    ASSERT_TRUE(WaitFor([&] { return mirroring.Net()->IsRelinking("127.0.0.1"); }, 30s));
    testsupport::ProcessEventsFor(500ms);  // a re-link or two is refused meanwhile
    Station restarted("AAAA", "127.0.0.1", port);
    ASSERT_TRUE(restarted.Listen());
    ASSERT_TRUE(restarted.Form->LoadWorkspace(workspace, false)) << testsupport::Dialogs().Texts("error").size();
    ASSERT_EQ(restarted.Form->CountLocalSlaves(), 2);

    EXPECT_TRUE(WaitFor([&] { return mirroring.Mirrors().size() == 2; }, 30s));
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
