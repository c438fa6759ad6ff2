// The slave publisher without a window: four unit models and a host that
// records what it is asked to send. Which broadcasts go out, what they
// carry, and which parts of a body are deflated again after a change.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/SlaveFrameModel.h"
#include "app/SlavePublisher.h"
#include "comm/NetworkFrame.h"
#include "components/XmlWriter.h"
#include "components/Xmlnode.h"

namespace {

struct Sent {
    std::string command;
    std::string description;
    std::string body;
    std::shared_ptr<const netframe::TDeflatedXML> deflated;
};

class FakeHost : public TSlavePublisherHost {
public:
    bool IsMirror() const override { return mirror; }
    const std::string& SlaveIdentifier() const override { return id; }
    bool BroadcastReachesPeers() const override { return reaches; }
    void WriteNetworkAttributes(TXMLWriter& writer) override
    {
        writer.Attribute("SLAVE_ID", id);
        writer.Attribute("NAME", name);
    }
    void SendBroadcast(const std::string& command, const std::string& description, std::string body,
                       std::shared_ptr<const netframe::TDeflatedXML> deflated) override
    {
        sent.push_back({command, description, std::move(body), std::move(deflated)});
    }

    bool mirror = false;
    bool reaches = true;
    std::string id = "0A1B2C3D";
    std::string name = "Boiler";
    std::vector<Sent> sent;
};

class PublisherFixture : public ::testing::Test {
protected:
    PublisherFixture()
    {
        for (std::size_t i = 0; i < units.size(); ++i) {
            units[i].SetDeviceType(i == 0 ? 1 : 3);
            units[i].SetPresent(true);
        }
    }
    // What the node form of the SLAVE node gives as text.
    std::string NodeText()
    {
        TXMLNode node;
        node.Name = "SLAVE";
        TXMLNodeWriter writer(&node);
        publisher.WriteNetworkForm(writer);
        return node.strGetAsText();
    }
    // The body the peers inflate from the deflated form.
    static std::string Inflated(const Sent& sent)
    {
        if (!sent.deflated) return "(not deflated)";
        const auto frame = netframe::EncodeFrame(sent.command, "0001", *sent.deflated);
        if (!frame) return "(no frame)";
        const auto decoded = netframe::DecodeBody(frame->substr(5));
        return decoded ? decoded->XMLText : "(no body)";
    }

    std::array<TSlaveFrameModel, 4> units;
    FakeHost host;
    TSlavePublisher publisher{host, {&units[0], &units[1], &units[2], &units[3]}};
};

// ---------------------------------------------------------------- who broadcasts

enum class Broadcast { Update, Create, Close };

struct DecisionCase {
    const char* name;
    Broadcast broadcast;
    bool mirror;
    bool reaches;
    const char* id;
    // The command sent; empty when nothing goes out.
    const char* command;
    const char* description;
};

class Decision : public PublisherFixture, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, SendsOnlyFromALocalWindowThatLinksReach)
{
    const DecisionCase& c = GetParam();
    host.mirror = c.mirror;
    host.reaches = c.reaches;
    host.id = c.id;
    switch (c.broadcast) {
    case Broadcast::Update: publisher.BroadcastUpdate(); break;
    case Broadcast::Create: publisher.BroadcastCreate(); break;
    case Broadcast::Close: publisher.BroadcastClose(); break;
    }
    if (std::string(c.command).empty()) {
        EXPECT_TRUE(host.sent.empty());
        // Nothing built: no deflated pieces are kept.
        EXPECT_EQ(publisher.DeflatedPieces(), 0u);
        return;
    }
    ASSERT_EQ(host.sent.size(), 1u);
    const Sent& sent = host.sent.front();
    EXPECT_EQ(sent.command, c.command);
    EXPECT_EQ(sent.description, c.description);
    if (c.broadcast == Broadcast::Close) {
        // The close carries the identifier alone, not deflated ahead.
        EXPECT_EQ(sent.body, c.id);
        EXPECT_FALSE(sent.deflated);
    } else {
        EXPECT_EQ(sent.body, NodeText());
        EXPECT_EQ(Inflated(sent), sent.body);
    }
}

const DecisionCase kDecisions[] = {
    {"UpdateFromALocalWindow", Broadcast::Update, false, true, "0A1B2C3D", "ServerSlaveUpdate",
     "Broadcasted SlaveUpdate message"},
    {"UpdateFromAMirror", Broadcast::Update, true, true, "0A1B2C3D", "", ""},
    {"UpdateWithoutLinks", Broadcast::Update, false, false, "0A1B2C3D", "", ""},
    {"UpdateBeforeTheIdentifier", Broadcast::Update, false, true, "", "", ""},
    {"CreateFromALocalWindow", Broadcast::Create, false, true, "0A1B2C3D", "ServerSlaveCreate",
     "Broadcasted SlaveCreate message"},
    {"CreateFromAMirror", Broadcast::Create, true, true, "0A1B2C3D", "", ""},
    {"CreateWithoutLinks", Broadcast::Create, false, false, "0A1B2C3D", "", ""},
    {"CloseFromALocalWindow", Broadcast::Close, false, true, "0A1B2C3D", "ServerSlaveClose",
     "Broadcasted SlaveClose message"},
    {"CloseFromAMirror", Broadcast::Close, true, true, "0A1B2C3D", "", ""},
    {"CloseWithoutLinks", Broadcast::Close, false, false, "0A1B2C3D", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Publisher, Decision, ::testing::ValuesIn(kDecisions),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- deflating again

struct ChangeCase {
    const char* name;
    std::function<void(FakeHost&, std::array<TSlaveFrameModel, 4>&)> change;
    // Pieces deflated again: piece 0 the window's values, piece i + 1 unit i;
    // a changed piece and the one after it (which refers back into it).
    std::uint64_t deflatedAgain;
};

class Change : public PublisherFixture, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(Change, DeflatesAgainOnlyThePiecesItTouchesAndThePeersGetTheNewBody)
{
    publisher.BroadcastUpdate();
    ASSERT_EQ(host.sent.size(), 1u);
    const std::uint64_t first = publisher.DeflatedPieces();
    EXPECT_EQ(first, 5u);

    GetParam().change(host, units);
    publisher.BroadcastUpdate();
    ASSERT_EQ(host.sent.size(), 2u);
    const Sent& before = host.sent[0];
    const Sent& after = host.sent[1];
    EXPECT_EQ(publisher.DeflatedPieces() - first, GetParam().deflatedAgain);
    // Byte for byte the body of the node form, whatever was kept.
    EXPECT_EQ(after.body, NodeText());
    EXPECT_EQ(Inflated(after), after.body);
    if (GetParam().deflatedAgain == 0) {
        EXPECT_EQ(after.body, before.body);
        EXPECT_EQ(after.deflated, before.deflated);
    } else {
        EXPECT_NE(after.body, before.body);
        EXPECT_NE(after.deflated, before.deflated);
    }
}

const ChangeCase kChanges[] = {
    {"Nothing", [](FakeHost&, std::array<TSlaveFrameModel, 4>&) {}, 0},
    {"WindowValue", [](FakeHost& host, std::array<TSlaveFrameModel, 4>&) { host.name = "Pump"; }, 2},
    {"BaseUnitLabel",
     [](FakeHost&, std::array<TSlaveFrameModel, 4>& units) {
         units[0].Port(TSlaveFrameModel::DI1)->SetLabel("Door");
     },
     2},
    {"BaseUnitValue",
     [](FakeHost&, std::array<TSlaveFrameModel, 4>& units) { units[0].Port(TSlaveFrameModel::DI2)->SetValue(1); },
     2},
    {"SecondExtensionLabel",
     [](FakeHost&, std::array<TSlaveFrameModel, 4>& units) {
         units[2].Port(TSlaveFrameModel::AI1)->SetLabel("Pressure");
     },
     2},
    {"LastExtensionLabel",
     [](FakeHost&, std::array<TSlaveFrameModel, 4>& units) {
         units[3].Port(TSlaveFrameModel::AI2)->SetLabel("Level");
     },
     1},
};

INSTANTIATE_TEST_SUITE_P(Publisher, Change, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

}  // namespace
