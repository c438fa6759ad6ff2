// A peer that is not a station: it sends broken and oversized frames, an
// inflation bomb and commands without having given the password. The
// station drops them, gives nothing away and keeps serving real stations.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <chrono>

#include "StationFixture.h"
#include "comm/NetworkFrame.h"
#include "components/Tcompressor.h"

namespace {

using namespace std::chrono_literals;
using nettest::Station;
using testsupport::WaitFor;

// A raw TCP client on 127.0.0.9 that records the frames it receives.
struct HostilePeer {
    explicit HostilePeer(const Station& target)
    {
        socket.bind(QHostAddress(QStringLiteral("127.0.0.9")), 0);
        socket.connectToHost(QHostAddress(QString::fromStdString(target.Address)),
                             target.Stack.NetPort->ServerPort());
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = socket.readAll();
            for (const std::string& body : reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
                if (auto decoded = netframe::DecodeBody(body)) received.push_back(*decoded);
            }
        });
    }
    void Send(const std::string& bytes) { socket.write(bytes.data(), static_cast<qint64>(bytes.size())); }
    void SendMessage(const std::string& command, const std::string& id, const std::string& xml = "")
    {
        Send(netframe::EncodeFrame(command, id, xml).value());
    }
    bool Got(const std::string& command, const std::string& xml) const
    {
        for (const auto& d : received) {
            if (d.CommandName == command && d.XMLText == xml) return true;
        }
        return false;
    }

    QTcpSocket socket;
    netframe::TNetworkFrameReader reader;
    std::vector<netframe::TDecodedBody> received;
};

std::string Header(std::uint32_t length)
{
    return std::string{'\x02', static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xFF),
                       static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

TEST(HostilePeer, IsIgnoredUntilAuthenticatedAndTheStationKeepsRunning)
{
    // The bomb is made before the link exists: on a loaded machine its 64 MiB
    // take longer to compress than a link may wait for its login.
    TCompressor compressor;
    const std::string bomb = compressor.strCompressString("002E0001" + std::string(64u << 20, '<'));
    const std::uint16_t port = nettest::FreePort();
    Station A("127.0.0.1", "AAAA", port);
    Station B("127.0.0.2", "BBBB", port);
    ASSERT_TRUE(B.Open());
    HostilePeer peer(B);
    ASSERT_TRUE(WaitFor([&] { return peer.Got("ServerAuthenticationRequest", ""); }));

    // An oversized length, then a body that inflates to 64 MiB.
    peer.Send(Header(0x7FFFFFFF) + std::string(4096, 'x'));
    peer.Send(Header(static_cast<std::uint32_t>(bomb.size())) + bomb);
    // Commands that need the password first.
    peer.SendMessage("SlaveRemoteSet", "0003", "<SLAVE ID=\"BBBB0001\"><PORT NAME=\"DO1\" VALUE=\"1\"/></SLAVE>");
    peer.SendMessage("ServerGetServerInfo", "0004");
    peer.SendMessage("ServerGetServerList", "0005");
    peer.SendMessage("ServerServerList", "0006", "<CONNECTION ADDRESS=\"127.0.0.8\" PORT=\"1\"/>");
    // A request for the password on a link that B accepted, and a ping.
    peer.SendMessage("ServerAuthenticationRequest", "0007");
    peer.SendMessage("ServerPing", "0008");
    // Everything after the station's request is dropped at its header: the
    // bomb as an oversized frame, the six messages unread.
    TNetPortConnection* link = B.Stack.NetPort->FindConnection("127.0.0.9");
    ASSERT_TRUE(link);
    ASSERT_TRUE(WaitFor([&] { return link->DroppedFrames == 7; })) << link->DroppedFrames;

    EXPECT_TRUE(B.Messages.empty());
    EXPECT_TRUE(B.Logged("Unauthenticated packet dropped from 127.0.0.9 [oversized frame][]"));
    // One line a second per link at most.
    std::size_t dropLines = 0;
    for (const std::string& line : B.LogLines()) dropLines += line.rfind("Unauthenticated packet dropped", 0) == 0;
    EXPECT_EQ(dropLines, 1u);
    EXPECT_FALSE(B.Stack.NetPort->FindConnection("127.0.0.8"));
    // Nothing listed, nothing answered: the peer got the request only.
    for (std::uint32_t i = 0; i < B.Stack.PacketList->GetCount(); ++i)
        EXPECT_FALSE(B.Stack.PacketList->GetData(i)->Received) << B.Stack.PacketList->GetData(i)->CommandName;
    ASSERT_EQ(peer.received.size(), 1u);
    EXPECT_EQ(peer.received[0].CommandName, "ServerAuthenticationRequest");

    // A real station still gets in.
    A.Stack.NetPort->Connect(B.Address);
    EXPECT_TRUE(WaitFor([&] { return A.Logged("Authentication granted to 127.0.0.2"); }));
    EXPECT_TRUE(WaitFor([&] { return B.Count("ServerGetServerInfo") == 1; }));
}

}  // namespace
