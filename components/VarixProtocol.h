#pragma once
// The device protocol as a component: one packet record that received frame
// texts are decoded into and request frames are built from, and a listener
// told after every decode.
#include <functional>
#include <string>
#include <utility>

#include "components/VarixProtocolDataPacket.h"

class TVarixProtocol {
public:
    using TPacketEvent = std::function<void(TVarixProtocol* Sender)>;

    TVarixProtocol();

    // Decodes the text into DataPacket (command 0 when it is no valid frame),
    // then calls OnPacket, when set, for every call.
    void ParseData(const std::string& text);
    void ClearData();
    // The frame text of DataPacket.
    std::string GetData();

    const TPacketEvent& GetOnPacket() const { return OnPacket; }
    void SetOnPacket(TPacketEvent handler) { OnPacket = std::move(handler); }

    TVarixProtocolDataPacket DataPacket;

private:
    TPacketEvent OnPacket;
};
