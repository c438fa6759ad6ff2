#include "components/CRC16CCITT.h"

#include <utility>

#include "core/DovraHex.h"

namespace {

// The 16-bit value of the last four characters of a hex text.
std::uint16_t HexValue16(const std::string& hex)
{
    const std::string last4 = hex.size() > 4 ? hex.substr(hex.size() - 4) : hex;
    return static_cast<std::uint16_t>(DovraBase::StringHexToInt(last4));
}

}  // namespace

TCRC16CCITT::TCRC16CCITT()
{
    vSetPreset(pDOVRA);
}

std::string TCRC16CCITT::CountCRC(const std::string& text) const
{
    return strCountCRC(text, InitialValue, Polynomial, ReverseDatabits, ReverseResult, FinalXor);
}

std::string TCRC16CCITT::CountCRC(const std::string& text, std::uint16_t initialValue, std::uint16_t polynomial,
                                  bool reverseDatabits, bool reverseResult, std::uint16_t finalXor)
{
    return strCountCRC(text, initialValue, polynomial, reverseDatabits, reverseResult, finalXor);
}

std::string TCRC16CCITT::strCountCRC(const std::string& text, std::uint16_t initialValue, std::uint16_t polynomial,
                                     bool reverseDatabits, bool reverseResult, std::uint16_t finalXor)
{
    DovraBase::TCRC16Params params;
    params.Text = text;
    params.InitialValue = initialValue;
    params.Polynomial = polynomial;
    params.ReflectResult = reverseResult ? 1 : 0;
    params.ReflectData = reverseDatabits ? 1 : 0;
    params.FinalXOR = finalXor;
    return DovraBase::StringCRC16Params(std::move(params));
}

void TCRC16CCITT::vSetPreset(TdPreset preset)
{
    Preset = preset;
    switch (preset) {
    case pCCITT:
        vSetInitialValue("FFFF");
        vSetPoly("1021");
        vSetFinalXor("0");
        SetReverseDatabits(false);
        SetReverseResult(false);
        break;
    case pCRC16:
        vSetInitialValue("0");
        vSetPoly("8005");
        vSetFinalXor("0");
        SetReverseDatabits(true);
        SetReverseResult(true);
        break;
    case pRADIO_MODEM:
        vSetInitialValue("FFFF");
        vSetPoly("1021");
        vSetFinalXor("0");
        SetReverseDatabits(true);
        SetReverseResult(true);
        break;
    default:
        vSetInitialValue("FFFF");
        vSetPoly("1021");
        vSetFinalXor("FFFF");
        SetReverseDatabits(true);
        SetReverseResult(true);
        break;
    }
}

void TCRC16CCITT::vSetInitialValue(const std::string& hex)
{
    InitialValue = HexValue16(hex);
}

void TCRC16CCITT::vSetPoly(const std::string& hex)
{
    Polynomial = HexValue16(hex);
}

void TCRC16CCITT::vSetFinalXor(const std::string& hex)
{
    FinalXor = HexValue16(hex);
}

std::string TCRC16CCITT::strGetInitialValue() const
{
    return DovraBase::IntToHexFixed(InitialValue, 4);
}

std::string TCRC16CCITT::strGetPoly() const
{
    return DovraBase::IntToHexFixed(Polynomial, 4);
}

std::string TCRC16CCITT::strGetFinalXor() const
{
    return DovraBase::IntToHexFixed(FinalXor, 4);
}

void TCRC16CCITT::SetReverseDatabits(bool value)
{
    if (ReverseDatabits != value) {
        ReverseDatabits = value;
    }
}

void TCRC16CCITT::SetReverseResult(bool value)
{
    if (ReverseResult != value) {
        ReverseResult = value;
    }
}
