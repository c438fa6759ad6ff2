#pragma once
// What a local slave window tells the stations of the pro network about its
// slave, without a window: the network form of the slave (the window's values
// as attributes of a SLAVE node, the four units as its children EXTENSION_0
// to EXTENSION_3), the create, update and close broadcasts, and their
// deflated bodies.
//
// A slave window owns one publisher and is its host: the host writes the
// window's own values, says whether a broadcast would reach a station and
// hands the finished broadcast to the stack. The publisher decides whether a
// broadcast goes at all (never from a mirror, never before the window has an
// identifier, never while no link is there for it to reach), builds its body
// and deflates it once for every link it reaches, unit by unit: after an
// answer that changed one unit, only that unit and the one after it (which
// refers back into it) are compressed again. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSlaveFrameModel;
class TXMLWriter;
namespace netframe {
struct TDeflatedXML;
class TDeflatedPieces;
}  // namespace netframe

namespace slavenet {
// The name of unit index's node in the network form: "EXTENSION_" + index.
std::string UnitNodeName(int index);
}  // namespace slavenet

class TSlavePublisherHost {
public:
    virtual ~TSlavePublisherHost() = default;
    // Whether the window mirrors a slave of another master (it never
    // announces that slave).
    virtual bool IsMirror() const = 0;
    // The slave identifier; empty while the window is still being made.
    virtual const std::string& SlaveIdentifier() const = 0;
    // Whether a broadcast would reach any station now.
    virtual bool BroadcastReachesPeers() const = 0;
    // The window's own values of the network form (no units), as attributes.
    virtual void WriteNetworkAttributes(TXMLWriter& writer) = 0;
    // Hands a broadcast (no destination, no answer awaited) to the stack;
    // deflated, when given, is the body already deflated.
    virtual void SendBroadcast(const std::string& command, const std::string& description, std::string body,
                               std::shared_ptr<const netframe::TDeflatedXML> deflated) = 0;
};

class TSlavePublisher {
public:
    // units: the base unit and extensions 1 to 3 (they outlive the publisher).
    TSlavePublisher(TSlavePublisherHost& host, const std::array<const TSlaveFrameModel*, 4>& units);
    ~TSlavePublisher();
    TSlavePublisher(const TSlavePublisher&) = delete;
    TSlavePublisher& operator=(const TSlavePublisher&) = delete;

    // "ServerSlaveUpdate" and "ServerSlaveCreate" carry the SLAVE node,
    // "ServerSlaveClose" the slave identifier.
    void BroadcastUpdate();
    void BroadcastCreate();
    void BroadcastClose();

    // The network form: the window's values, then each unit written afresh.
    void WriteNetworkForm(TXMLWriter& writer);
    // The text of the SLAVE node of the network form, written straight as
    // text (no node tree is made) from the units' kept lines; where each
    // EXTENSION node begins in it when unitStarts is given.
    std::string NetworkText(std::vector<std::size_t>* unitStarts = nullptr);

    // Pieces deflated so far (piece 0 the window's values, piece i + 1 unit i).
    std::uint64_t DeflatedPieces() const;

private:
    // A body broadcast to the peers and its deflated form, which compresses
    // again only the units whose text changed since the last broadcast.
    void BroadcastBody(const std::string& command, const std::string& description);

    TSlavePublisherHost& Host_;
    std::array<const TSlaveFrameModel*, 4> Units_;
    // The length of the last network body, the room the next one starts with.
    std::size_t NetworkTextSize_ = 0;
    // The deflated units of the last body broadcast; made at the first
    // broadcast, so a station without peers keeps none.
    std::shared_ptr<netframe::TDeflatedPieces> NetworkPieces_;
    // Where the units of the last body began, and which lines of each unit
    // (TSlaveFrameModel::NetTextVersion) it was deflated from.
    std::vector<std::size_t> NetworkCuts_;
    std::array<std::uint64_t, 4> NetworkUnitVersions_{};
};
