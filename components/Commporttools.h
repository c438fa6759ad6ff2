#pragma once
// Serial port settings: the enumerations of a port's settings, the record of
// its six main settings, small sets of enumeration values, and the free
// functions that convert the settings to and from numbers and texts.
#include <cstdint>
#include <initializer_list>
#include <string>

enum TdBaudRate : std::uint8_t {
    br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600, br115200, br128000,
    br256000, brLAST
};

enum TdComPort : std::uint8_t {
    cpCOM01, cpCOM02, cpCOM03, cpCOM04, cpCOM05, cpCOM06, cpCOM07, cpCOM08,
    cpCOM09, cpCOM10, cpCOM11, cpCOM12, cpCOM13, cpCOM14, cpCOM15, cpCOM16
};

enum TdStopBits : std::uint8_t { sbOne, sbOnePointFive, sbTwo };

enum TdFlowControl : std::uint8_t { fcNone, fcHardware, fcSoftware };

enum TdByteSize : std::uint8_t { bs4, bs5, bs6, bs7, bs8 };

enum TdParityBits : std::uint8_t { pbNoParity, pbOdd, pbEven, pbMark, pbSpace };

enum TdDTRControl : std::uint8_t { dtrDisable, dtrEnable, dtrHandshake };

enum TdRTSControl : std::uint8_t { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

// Which lists of the setup dialog are enabled; sdiALL stands for the first
// six and is never kept in a set.
enum TdSetupDialogItem : std::uint8_t {
    sdiCOMPORT, sdiBAUDRATE, sdiBYTESIZE, sdiSTOPBITS, sdiPARITYBITS, sdiFLOWCONTROL, sdiALL
};

enum TdCommEvent : std::uint8_t {
    ceRxChar, ceRxFlag, ceTxEmpty, ceRx80Full, ceCTS, ceDSR, ceRLSD, ceBreak, ceERR, ceRing
};

// Packet framing: pmtDOVRA_NMS uses a length header and a binary CRC, the
// other three all use the start and end characters.
enum TdPacketModeType : std::uint8_t { pmtNORMAL, pmtLENGTH, pmtEND, pmtDOVRA_NMS };

// A set of values of one of the enumerations above (all have fewer than 32
// values).
template <typename E>
class TdSet {
public:
    constexpr TdSet() = default;
    constexpr TdSet(std::initializer_list<E> values)
    {
        for (E v : values) Include(v);
    }
    constexpr bool Contains(E v) const { return Bit(v) != 0 && (bits_ & Bit(v)) != 0; }
    constexpr TdSet& Include(E v)
    {
        bits_ |= Bit(v);
        return *this;
    }
    constexpr TdSet& Exclude(E v)
    {
        bits_ &= ~Bit(v);
        return *this;
    }
    constexpr void Clear() { bits_ = 0; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr std::uint32_t Bits() const { return bits_; }
    constexpr bool operator==(const TdSet&) const = default;

private:
    static constexpr std::uint32_t Bit(E v)
    {
        const unsigned n = static_cast<unsigned>(v);
        return n < 32 ? (std::uint32_t{1} << n) : 0;
    }
    std::uint32_t bits_ = 0;
};

using TdBaudRateSet = TdSet<TdBaudRate>;
using TdSetupDialogItemSet = TdSet<TdSetupDialogItem>;
using TdCommEventSet = TdSet<TdCommEvent>;

// The six main settings of a port, in this order.
struct TCommPortSetup {
    TdParityBits ParityBits = pbNoParity;
    TdStopBits StopBits = sbOne;
    TdBaudRate BaudRate = br9600;
    TdFlowControl FlowControl = fcNone;
    TdByteSize ByteSize = bs8;
    TdComPort ComPort = cpCOM01;
    bool operator==(const TCommPortSetup&) const = default;
};

// Bits per second of a rate (brLAST and any other value: 9600).
std::uint32_t u32BaudRateToValue(std::uint8_t value);
// Bits per second, or an index 0 to 11, to the rate; anything else br9600.
TdBaudRate tdValueToBaudRate(std::uint32_t value);
// Decimal text of a rate's bits per second ("9600" for anything else).
std::string strGetBaudRateText(std::uint8_t value);

std::uint32_t u32ByteSizeToValue(std::uint8_t value);      // 4 to 8, else 8
TdByteSize tdValueToByteSize(std::uint32_t value);         // 4 to 8, else bs8
std::uint32_t u32StopBitsToValue(std::uint8_t value);      // 0 to 2, else 0
TdStopBits tdValueToStopBits(std::uint32_t value);         // else sbOne
std::uint32_t u32ParityBitsToValue(std::uint8_t value);    // 0 to 4, else 0
TdParityBits tdValueToParityBits(std::uint32_t value);     // else pbNoParity
std::uint32_t u32FlowControlToValue(std::uint8_t value);   // 0 to 2, else 0
TdFlowControl tdValueToFlowControl(std::uint32_t value);   // else fcNone
std::uint32_t u32DTRControlToValue(std::uint8_t value);    // 0 to 2, else 0
TdDTRControl tdValueToDTRControl(std::uint32_t value);     // else dtrDisable
std::uint32_t u32RTSControlToValue(std::uint8_t value);    // 0 to 3, else 0
TdRTSControl tdValueToRTSControl(std::uint32_t value);     // else rtsDisable
std::uint32_t u32ComPortToNumber(std::uint8_t value);      // 1 to 16, else 1
TdComPort tdNumberToComPort(std::uint32_t number);         // 1 to 16, else cpCOM01
// "COM" followed by the port number ("COM1" for anything else).
std::string strGetComPortName(std::uint8_t value);

// The line-event mask of a set of events, as the driver's event mask codes
// (EV_RXCHAR 0x0001 ... EV_RX80FULL 0x0400); 0 for the empty set.
std::uint32_t u32GetCommEventMask(TdCommEventSet events);

// The system's text of the calling thread's last error (errno), unchanged.
std::string strGetLastErrorText();
