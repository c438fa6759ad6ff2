#include "components/VarixProtocol.h"

TVarixProtocol::TVarixProtocol()
{
    ClearData();
}

void TVarixProtocol::ParseData(const std::string& text)
{
    DataPacket.vParseFrame(text);
    if (OnPacket) {
        OnPacket(this);
    }
}

void TVarixProtocol::ClearData()
{
    DataPacket.vClear();
}

std::string TVarixProtocol::GetData()
{
    return DataPacket.strCreateFrame();
}
