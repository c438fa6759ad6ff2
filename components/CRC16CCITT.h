#pragma once
// A configurable CRC-16 (initial value, polynomial, final XOR, data and
// result reflection) with four presets. The computation is that of
// DovraBase::CountCRC16: the polynomial is kept and shown, and every value
// computes with 0x1021.
#include <cstdint>
#include <string>

enum TdPreset : std::uint8_t {
    pCCITT = 0,
    pCRC16 = 1,
    pRADIO_MODEM = 2,
    pDOVRA = 3,
};

class TCRC16CCITT {
public:
    // Starts with the pDOVRA parameters (the device-frame CRC).
    TCRC16CCITT();

    // The CRC of the text with the component's parameters, 4 upper-case hex digits.
    std::string CountCRC(const std::string& text) const;
    static std::string CountCRC(const std::string& text, std::uint16_t initialValue, std::uint16_t polynomial,
                                bool reverseDatabits, bool reverseResult, std::uint16_t finalXor);
    static std::string strCountCRC(const std::string& text, std::uint16_t initialValue, std::uint16_t polynomial,
                                   bool reverseDatabits, bool reverseResult, std::uint16_t finalXor);

    // Stores the preset and loads its parameters (pDOVRA for an unknown value).
    void vSetPreset(TdPreset preset);
    TdPreset GetPreset() const { return Preset; }

    // Hex texts: the last four characters are read; a text that is not hex
    // throws platform::ConversionError and leaves the value unchanged.
    void vSetInitialValue(const std::string& hex);
    void vSetPoly(const std::string& hex);
    void vSetFinalXor(const std::string& hex);
    std::string strGetInitialValue() const;
    std::string strGetPoly() const;
    std::string strGetFinalXor() const;

    void SetReverseDatabits(bool value);
    void SetReverseResult(bool value);
    bool GetReverseDatabits() const { return ReverseDatabits; }
    bool GetReverseResult() const { return ReverseResult; }

private:
    TdPreset Preset = pDOVRA;
    std::uint16_t InitialValue = 0xFFFF;
    std::uint16_t Polynomial = 0x1021;
    std::uint16_t FinalXor = 0xFFFF;
    bool ReverseDatabits = true;
    bool ReverseResult = true;
};
