#pragma once
// The serial port component: opens one of the ports COM1 to COM16, turns its
// settings into terminal settings, writes texts (framed as packets when
// packet mode is on) and owns a reader thread (TPacketThread) that assembles
// received bytes into packets. Callers take finished packets with
// u32GetPacketCount and GetPacket.
//
// Serial port n is the device that the link ports/COMn in the program
// directory points to, else /dev/ttyS(n-1); vSetDevicePath names a device
// directly instead (a pseudo-terminal in tests).
//
// Threads: the main thread sets properties, opens the port, runs the setup
// dialog and reads the debug texts; a serial connection thread writes, takes
// packets, clears the buffers and closes; the reader thread receives. Every
// public member may be called from any of them. OnAfterOpen, OnAfterClose and
// OnBeforeSend run on the thread that opened, closed or wrote;
// OnPacketReceived and OnDataReceived are posted to the main thread (only
// when the events flag is set and a handler is assigned at the time the
// packet is finished) and are dropped when the port is destroyed first. No
// handler runs while the port's lock is held.
//
// A line that hangs up (the device reports a hang-up or an error, or a read
// fails) closes the port: the close is posted to the main thread and runs
// Close, so OnAfterClose fires there. A line that only went quiet stays open.
//
// Waiting for packets without polling: WaitForPacket blocks the calling
// thread until a packet is in the list (or the timeout passes), and
// SetPacketArrivedHook installs a function that the reader thread calls
// (outside the port's lock) after each round that finished packets, whether
// events are enabled or not; the hook must be quick and must not destroy the
// port.
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/CommPortPacketThread.h"
#include "components/Commporttools.h"

class TCommPort;
class TCommPortSetupDialog;
class TGenericProtocol;
class TXMLNode;

// An event closure of the port. Assigning and calling are safe from any
// thread; a call runs a copy of the handler outside every lock of the port.
template <typename... Args>
class TCommPortEvent {
public:
    using Handler = std::function<void(Args...)>;
    TCommPortEvent() = default;
    TCommPortEvent(const TCommPortEvent&) = delete;
    TCommPortEvent& operator=(const TCommPortEvent&) = delete;
    TCommPortEvent& operator=(Handler handler)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(handler);
        return *this;
    }
    explicit operator bool() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<bool>(handler_);
    }
    Handler Get() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return handler_;
    }
    void operator()(Args... args) const
    {
        if (Handler handler = Get()) handler(args...);
    }

private:
    mutable std::mutex mutex_;
    Handler handler_;
};

class TCommPort {
public:
    TCommPort();
    // Events off, reader ended and joined, port closed; notifications still
    // queued for the main thread are dropped.
    ~TCommPort();
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    // --- Port ---
    bool bGetConnected() const;
    void Open();
    void Close();
    // The name of what owns the port (its serial connection: "ComPort2"):
    // the setup dialog shows it, and a failed open names the port of this
    // program that holds the device.
    void vSetOwnerName(const std::string& name);
    std::string strGetOwnerName() const;
    // Whether the port closed itself because its line hung up (the device
    // went away or failed); cleared by the next open.
    bool bGetLost() const { return lost_; }
    // Open without any message, for retries while the device is away: a
    // failure leaves the port closed and raises no close event. A lost port
    // is opened again only under the name it was opened by (its ports/COMn
    // link, its device path), never under another, and only once its
    // device is back there (LostDeviceIsBack). True when the port is open
    // afterwards.
    bool OpenQuietly();
    // Whether the device a port lost (at lostAt, wall clock) is back under
    // the name: the name and every link it leads through exist, and the
    // device they end at is not a pseudo-terminal, or one of those links was
    // made again or re-pointed since the loss (its own change time is not
    // older). A pseudo-terminal's number is given to the next program that
    // asks for one: a link that still names the lost one may lead to
    // another program's terminal.
    static bool LostDeviceIsBack(const std::string& name, const timespec& lostAt);
    // When closed: the setup dialog and, when confirmed, Open. True when the
    // port is open afterwards.
    bool OpenDialog();
    // Runs the linked setup dialog on a copy of the six main settings and
    // applies them on OK; false with no dialog linked or on Cancel.
    bool OpenSetupDialog();
    unsigned u32GetInputCount();
    unsigned u32GetOutputCount() const { return 0; }
    void FlushRx();
    void FlushTx();

    // The device this port opens: the override, else the ports/COMn link in
    // the program directory when it exists, else /dev/ttyS(n-1).
    std::string strGetDevicePath() const;
    // Names the device directly (empty: back to the rule above).
    void vSetDevicePath(const std::string& path);

    // --- Writing ---
    // Frames (packet mode), logs and writes the text; waits at most 10 s for
    // the device to take it. Nothing happens while the port is closed.
    // onWait, when given, runs once on the writing thread before such a wait
    // (the device could not take the whole text at once).
    void WriteString(const std::string& text, const std::function<void()>& onWait = {});
    // Sends one byte unframed and unlogged.
    void WriteChar(unsigned char c);

    // --- Reading ---
    // Packets in the list while open, else 0.
    unsigned u32GetPacketCount() const;
    // Removes and returns the packet at index; "0" when there is none.
    // Works whether the port is open or not.
    std::string GetPacket(unsigned index);
    // Drops the waiting input (it still reaches the debug read text), the
    // packet being assembled and the packet list.
    void ClearPacketBuffers();
    // Every waiting byte (count does not limit it); empty when none.
    std::string ReadString(unsigned count);
    // A copy of the packet being assembled (packet mode off: the raw data).
    std::string strGetReadBuffer() const;
    // Blocks until u32GetPacketCount() > 0 or the timeout passes; returns
    // whether a packet is waiting.
    bool WaitForPacket(std::chrono::milliseconds timeout) const;
    // See the file comment. An empty function removes the hook.
    void SetPacketArrivedHook(std::function<void()> hook);

    // --- Traffic and debug texts ---
    // The traffic lines ("TX: " and "RX: " with every byte escaped), at most
    // 100, oldest first.
    std::vector<std::string> pGetCommunicationBuffer() const;
    std::string GetDebugReadBuffer();
    std::string GetDebugWriteBuffer();
    // The same texts as the pieces they came in, each with its time on the
    // program's clock, oldest first; each call empties its text too.
    std::vector<TDebugPiece> TakeDebugReadPieces();
    std::vector<TDebugPiece> TakeDebugWritePieces();
    void ClearDebugBuffers();

    // --- Events ---
    void EnableEvents();
    void DisableEvents();
    bool bGetEventsEnabled() const;
    TCommPortEvent<TCommPort*> OnAfterOpen;
    TCommPortEvent<TCommPort*> OnAfterClose;
    TCommPortEvent<TCommPort*> OnPacketReceived;
    TCommPortEvent<TCommPort*> OnDataReceived;
    TCommPortEvent<const std::string&> OnBeforeSend;
    // Line events: kept, never raised (the driver reports no line events).
    TCommPortEvent<TCommPort*> OnRxFlag, OnRxChar, OnTxEmpty, OnRxFull, OnCTS, OnDSR, OnRLSD, OnBreak,
        OnError, OnRing;
    // Main-thread ends of the reader's notifications.
    void vDoPacketReceived();
    void vDoDataReceived();

    // --- Settings ---
    void vSetComPort(TdComPort value);
    void vSetBaudRate(TdBaudRate value);
    void vSetByteSize(TdByteSize value);
    void vSetStopBits(TdStopBits value);
    void vSetParityBits(TdParityBits value);
    void vSetParity(bool value);
    void vSetFlowControl(TdFlowControl value);
    void vSetDTRControl(TdDTRControl value);
    void vSetRTSControl(TdRTSControl value);
    void vSetDTRLine(bool value);
    void vSetRTSLine(bool value);
    void vSetBinary(bool value);
    void vSetNull(bool value);
    void vSetOutCTSFlow(bool value);
    void vSetOutDSRFlow(bool value);
    void vSetXonChar(unsigned char value);
    void vSetXoffChar(unsigned char value);
    void vSetEventChar(unsigned char value);
    void vSetErrorChar(unsigned char value);
    void vSetEofChar(unsigned char value);
    void vSetEvents(TdCommEventSet events);
    void ActivateEvent(TdCommEvent event);
    void DeactivateEvent(TdCommEvent event);
    void vSetSetupDialogItems(TdSetupDialogItemSet items);
    void ActivateSetupDialogItem(TdSetupDialogItem item);
    void DeactivateSetupDialogItem(TdSetupDialogItem item);
    void vSetValidBaudRates(TdBaudRateSet rates) { validBaudRates_ = rates; }
    void vSetSetupDialog(TCommPortSetupDialog* dialog) { setupDialog_ = dialog; }
    void vSetRxSize(unsigned value) { rxSize_ = value; }
    void vSetTxSize(unsigned value) { txSize_ = value; }
    void vSetPacketMode(bool value);
    void vSetPacketModeType(TdPacketModeType value);
    void vSetPacketStartChar(unsigned char value);
    void vSetPacketEndChar(unsigned char value);
    void vSetMaxPacketLen(std::uint16_t value);
    void vSetUseCRC(bool value) { useCRC_ = value; }
    void vSetPacketSentData(bool value) { packetSentData_ = value; }
    void vSetPacketReceivedData(bool value) { packetReceivedData_ = value; }
    void vSetPacketLength(unsigned value) { packetLength_ = value; }
    void vSetPacketLengthSize(unsigned value) { packetLengthSize_ = value; }
    void vSetProtocolComponent(TGenericProtocol* protocol) { protocolComponent_ = protocol; }

    TdComPort tdGetComPort() const { return comPort_; }
    TdBaudRate tdGetBaudRate() const { return baudRate_; }
    TdByteSize tdGetByteSize() const { return byteSize_; }
    TdStopBits tdGetStopBits() const { return stopBits_; }
    TdFlowControl tdGetFlowControl() const { return flowControl_; }
    TdParityBits tdGetParityBits() const { return parityBits_; }
    TdDTRControl tdGetDTRControl() const { return dtrControl_; }
    TdRTSControl tdGetRTSControl() const { return rtsControl_; }
    bool bGetDTRLine() const { return dtrLine_; }
    bool bGetRTSLine() const { return rtsLine_; }
    bool bGetParity() const { return parity_; }
    bool bGetBinary() const { return binary_; }
    bool bGetNull() const { return nullStripping_; }
    bool bGetOutCTSFlow() const { return outCTSFlow_; }
    bool bGetOutDSRFlow() const { return outDSRFlow_; }
    bool bGetInXonXoff() const { return inXonXoff_; }
    bool bGetOutXonXoff() const { return outXonXoff_; }
    unsigned char u8GetXonChar() const { return xonChar_; }
    unsigned char u8GetXoffChar() const { return xoffChar_; }
    unsigned char u8GetEventChar() const { return eventChar_; }
    unsigned char u8GetErrorChar() const { return errorChar_; }
    unsigned char u8GetEofChar() const { return eofChar_; }
    TdCommEventSet GetEvents() const { return events_; }
    TdSetupDialogItemSet GetSetupDialogItems() const { return setupDialogItems_; }
    TdBaudRateSet GetValidBaudRates() const { return validBaudRates_; }
    TCommPortSetupDialog* GetSetupDialog() const { return setupDialog_; }
    unsigned u32GetRxSize() const { return rxSize_; }
    unsigned u32GetTxSize() const { return txSize_; }
    bool bGetPacketMode() const { return handOver_.PacketMode; }
    TdPacketModeType tdGetPacketModeType() const { return handOver_.PacketModeType; }
    unsigned char u8GetPacketStartChar() const { return handOver_.PacketStartChar; }
    unsigned char u8GetPacketEndChar() const { return handOver_.PacketEndChar; }
    std::uint16_t u16GetMaxPacketLen() const { return handOver_.MaxPacketLen; }
    bool bGetUseCRC() const { return useCRC_; }
    bool bGetPacketSentData() const { return packetSentData_; }
    bool bGetPacketReceivedData() const { return packetReceivedData_; }
    unsigned u32GetPacketLength() const { return packetLength_; }
    unsigned u32GetPacketLengthSize() const { return packetLengthSize_; }
    TGenericProtocol* GetProtocolComponent() const { return protocolComponent_; }

    // The six main settings as one record.
    TCommPortSetup GetSetup() const;

    // --- Saved data ---
    // Appends COM_PORT, BAUDRATE, RTS_CONTROL, DTR_CONTROL, BYTE_SIZE,
    // STOP_BITS and FLOW_CONTROL as decimal texts.
    void GetSaveData(TXMLNode* node) const;
    // Reads the same keys (with defaults) and applies each through its setter.
    void SetSaveData(TXMLNode* node);

private:
    struct NotifyGate;

    std::string PortName() const;
    // The owner name (else the COM name) of another open port of this
    // process that holds the device at path; empty when none does.
    std::string HolderOf(const std::string& path) const;
    // Applies the settings to an open device: terminal settings, then the
    // DTR and RTS lines their control fields ask for. False when the driver
    // refused a setting.
    bool ApplySettings(int handle) const;
    // Terminal settings of the open port, quietly (setters) or with the
    // failure message (vSetDCB).
    void ApplyWhenOpen();
    void vSetDCB();
    void SetLine(int handle, int line, bool on) const;
    // The fields flow control decides: RTS control, CTS output flow and the
    // two software flow flags; any value but hardware or software is none.
    void SetFlowFields(TdFlowControl value);
    // Writes all of data, waiting at most timeout for the device; false when
    // not everything was written (failure, time-out or close).
    bool WriteAll(int handle, const std::string& data, std::chrono::milliseconds timeout,
                  const std::function<void()>& onWait = {});
    void FireAfterClose(bool evenWhileReopening);
    void PostNotification(bool packet, unsigned count);
    // A hang-up of the line: the port closes itself on the main thread with
    // Close's own steps, so its close event fires as for any close.
    void PostHangUp(std::uint64_t openCount);
    void CloseAfterHangUp(std::uint64_t openCount, const timespec& lostAt);
    // Opens the device at path, or at strGetDevicePath() when it is empty.
    void OpenPort(bool quiet, const std::string& path = std::string());

    // Settings.
    std::atomic<TdComPort> comPort_{cpCOM01};
    std::atomic<TdBaudRate> baudRate_{br9600};
    std::atomic<TdByteSize> byteSize_{bs8};
    std::atomic<TdStopBits> stopBits_{sbOne};
    std::atomic<TdParityBits> parityBits_{pbNoParity};
    std::atomic<TdFlowControl> flowControl_{fcNone};
    std::atomic<TdDTRControl> dtrControl_{dtrDisable};
    std::atomic<TdRTSControl> rtsControl_{rtsDisable};
    std::atomic<bool> dtrLine_{false}, rtsLine_{false};
    std::atomic<bool> parity_{false}, binary_{true}, nullStripping_{false};
    std::atomic<bool> outCTSFlow_{false}, outDSRFlow_{false};
    std::atomic<bool> inXonXoff_{false}, outXonXoff_{false};
    std::atomic<unsigned char> xonChar_{0x11}, xoffChar_{0x13};
    std::atomic<unsigned char> eventChar_{0}, errorChar_{0}, eofChar_{0};
    std::atomic<TdCommEventSet> events_{TdCommEventSet{}};
    std::atomic<TdSetupDialogItemSet> setupDialogItems_{
        TdSetupDialogItemSet{sdiCOMPORT, sdiBAUDRATE, sdiBYTESIZE, sdiSTOPBITS, sdiPARITYBITS, sdiFLOWCONTROL}};
    std::atomic<TdBaudRateSet> validBaudRates_{TdBaudRateSet{br1200, br2400, br4800, br9600, br14400, br19200,
                                                             br38400, br56000, br57600, br115200, br128000,
                                                             br256000}};
    std::atomic<TCommPortSetupDialog*> setupDialog_{nullptr};
    std::atomic<unsigned> rxSize_{512}, txSize_{512};
    std::atomic<bool> useCRC_{false}, packetSentData_{true}, packetReceivedData_{true};
    std::atomic<unsigned> packetLength_{8}, packetLengthSize_{2};
    std::atomic<TGenericProtocol*> protocolComponent_{nullptr};

    mutable std::mutex pathMutex_;
    std::string devicePathOverride_;

    std::atomic<bool> reopening_{false};
    std::atomic<bool> lost_{false};
    // Guarded by pathMutex_: the device path of the last open, and for a
    // lost port the path it was open by and when the loss was seen.
    std::string openedPath_;
    std::string ownerName_;  // guarded by pathMutex_
    std::string lostPath_;
    timespec lostAt_{};
    // Serialises Open and Close (recursive: a dialog shown during an open may
    // run posted work that closes the port).
    std::recursive_mutex openCloseMutex_;
    // Readable while a close is waiting for writes to give up.
    int abortFd_ = -1;

    TCommPortEvent<> packetArrivedHook_;
    std::shared_ptr<NotifyGate> gate_;
    TPacketHandOver handOver_;
    std::unique_ptr<TPacketThread> thread_;
};
