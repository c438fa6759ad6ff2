#include "app/SlavePublisher.h"

#include "app/SlaveFrameModel.h"
#include "comm/NetworkFrame.h"
#include "components/XmlWriter.h"

std::string slavenet::UnitNodeName(int index) { return "EXTENSION_" + std::to_string(index); }

using slavenet::UnitNodeName;

TSlavePublisher::TSlavePublisher(TSlavePublisherHost& host, const std::array<const TSlaveFrameModel*, 4>& units)
    : Host_(host), Units_(units)
{
}

TSlavePublisher::~TSlavePublisher() = default;

// ---------------------------------------------------------------- network form

void TSlavePublisher::WriteNetworkForm(TXMLWriter& writer)
{
    Host_.WriteNetworkAttributes(writer);
    for (int i = 0; i < 4; ++i) {
        writer.BeginNode(UnitNodeName(i));
        Units_[i]->WriteNetXML(writer);
        writer.EndNode();
    }
}

std::string TSlavePublisher::NetworkText(std::vector<std::size_t>* unitStarts)
{
    // Written straight as text, into room for what the last body needed.
    std::string text;
    text.reserve(NetworkTextSize_);
    TXMLTextWriter writer(text);
    writer.ChildStarts = unitStarts;
    writer.BeginNode("SLAVE");
    // The window's own values are written each time; each unit's lines are
    // kept by its frame and written again only after a change of the unit.
    Host_.WriteNetworkAttributes(writer);
    for (int i = 0; i < 4; ++i) {
        writer.BeginNode(UnitNodeName(i));
        writer.Lines(Units_[i]->NetXMLLines());
        writer.EndNode();
    }
    writer.EndNode();
    NetworkTextSize_ = text.size();
    return text;
}

std::uint64_t TSlavePublisher::DeflatedPieces() const
{
    return NetworkPieces_ ? NetworkPieces_->DeflatedPieces : 0;
}

// ---------------------------------------------------------------- broadcasts

void TSlavePublisher::BroadcastBody(const std::string& command, const std::string& description)
{
    NetworkCuts_.clear();
    std::string text = NetworkText(&NetworkCuts_);
    if (!NetworkPieces_) NetworkPieces_ = std::make_shared<netframe::TDeflatedPieces>();
    // Piece 0 holds the window's values, piece i + 1 unit i: a unit whose
    // lines are the very ones of the last broadcast is not compared again.
    std::uint64_t unchanged = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t version = Units_[i]->NetTextVersion();
        if (version != 0 && version == NetworkUnitVersions_[i]) unchanged |= std::uint64_t{1} << (i + 1);
        NetworkUnitVersions_[i] = version;
    }
    std::shared_ptr<const netframe::TDeflatedXML> deflated = NetworkPieces_->Deflate(text, NetworkCuts_, unchanged);
    Host_.SendBroadcast(command, description, std::move(text), std::move(deflated));
}

void TSlavePublisher::BroadcastUpdate()
{
    // A window still being made (no identifier yet) has nothing to tell.
    if (Host_.IsMirror() || Host_.SlaveIdentifier().empty() || !Host_.BroadcastReachesPeers()) return;
    BroadcastBody("ServerSlaveUpdate", "Broadcasted SlaveUpdate message");
}

void TSlavePublisher::BroadcastCreate()
{
    if (Host_.IsMirror() || !Host_.BroadcastReachesPeers()) return;
    BroadcastBody("ServerSlaveCreate", "Broadcasted SlaveCreate message");
}

void TSlavePublisher::BroadcastClose()
{
    if (Host_.IsMirror() || !Host_.BroadcastReachesPeers()) return;
    Host_.SendBroadcast("ServerSlaveClose", "Broadcasted SlaveClose message", Host_.SlaveIdentifier(), nullptr);
}
