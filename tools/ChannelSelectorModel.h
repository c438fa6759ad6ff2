#pragma once
// The channel selector without its window: the channel records of the eight
// sub bands, the text-command exchange with the master's radio modem on
// serial port 1 (read, set and save its channel, read the signal strength),
// the channel scans, and the operations that involve the slaves (ping,
// find, move to another channel, the start-up check).
//
// The window (TChannelSelector) owns one model and is its host: the host
// shows the progress bar, the channel list, the status bar and the scan
// controls, writes the tracker lines and names the slave windows. The model
// reaches the port through TToolPort and waits through an injectable
// sleeper (100 ms polls), so a test drives it without a window or a line.
//
// Main thread only. Every operation blocks until it is done; the messages
// and questions go through the DovraBase dialogs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ToolPort.h"
#include "components/VarixProtocol.h"
#include "core/DynamicList.h"

#pragma pack(push, 1)
struct TScanItem {
    std::uint8_t ResultImage = 0;  // rating 0 (none) to 3, the row's image
    char LastScanTime[64] = {};
    char Name[64] = {};
    std::uint32_t SubBand = 0;    // 1-based
    std::uint32_t Frequency = 0;  // Hz
    std::uint32_t Rssi = 0;       // dB below 1 mW; 0 none

    void SetLastScanTime(const std::string& text);
    void SetName(const std::string& text);
};

struct TFindItem {
    void* Slave = nullptr;        // the slave window (not owned)
    std::uint8_t MoveState = 0;   // 1 failed to change channel, 2 moved
    std::uint32_t Frequency = 0;  // where it answered, once Found
    std::uint8_t Found = 0;
};
#pragma pack(pop)

using TScanItemList = TDynamicList<TScanItem>;
using TFindItemList = TDynamicList<TFindItem>;

// What the selector needs to know of one slave window.
struct TChannelSlave {
    void* Window = nullptr;
    std::string Caption;
    std::uint32_t SlaveAddress = 0;
    std::string Extensions = "FFF";
    // The serial connection the slave window polls through ("ComPort1" ...).
    std::string PortName = "ComPort1";
    // A mirror of another station's slave.
    bool Mirror = false;
};

class TChannelSelectorHost {
public:
    virtual ~TChannelSelectorHost() = default;
    virtual void AddTrackerLine(const std::string& text, std::uint8_t kind) = 0;
    // The progress bar's value, maximum, high point or text changed.
    virtual void ProgressChanged() = 0;
    // The list view follows ShownScanItemList (UpdateChannelListView).
    virtual void ChannelListChanged() = 0;
    // The status bar and the scan controls follow CurrentChannel and
    // ScanControlsEnabled.
    virtual void StatusChanged() = 0;
    // The slave windows of the main window, in list order (every port's and
    // the mirrors; the model keeps those its modem reaches).
    virtual std::vector<TChannelSlave> Slaves() = 0;
    // The wait window for that many milliseconds.
    virtual void ShowDelay(unsigned milliseconds) = 0;
    // Closes the selector window.
    virtual void CloseWindow() = 0;
};

// The progress bar's state.
struct TChannelProgress {
    std::int32_t Max = 100;
    std::int32_t Value = 0;
    std::int32_t HighPoint = 100;
    std::string Text;
};

class TChannelSelectorModel {
public:
    // Master modem answer kinds.
    enum : std::uint8_t {
        AnswerNone = 1,
        AnswerError = 2,
        AnswerOk = 3,
        AnswerRssi = 4,
        AnswerFrequency = 5,
        AnswerUnexpected = 0,
    };
    static constexpr std::uint32_t FastSamples = 2;
    static constexpr std::uint32_t DeepSamples = 20;
    static constexpr std::uint32_t ModemPolls = 30;

    TChannelSelectorModel(TChannelSelectorHost& host, TToolPort& port);
    ~TChannelSelectorModel();
    TChannelSelectorModel(const TChannelSelectorModel&) = delete;
    TChannelSelectorModel& operator=(const TChannelSelectorModel&) = delete;

    // The serial connection whose radio modem the selector works with.
    static constexpr const char* ModemPortName = "ComPort1";

    // ---- channel records ----
    // Fills ShownScanItemList with the records of sub band n (1 to 8).
    void SelectSubBand(std::uint32_t subBand);
    // The sub band on show.
    std::uint32_t ShownSubBand = 6;
    // The sub band of CurrentChannel; 6 while the channel is not known.
    std::uint32_t CurrentChannelSubBand() const;
    // The record of that frequency among the shown ones; null when none.
    TScanItem* FindShownItem(std::uint32_t frequency) const;
    // "????", "-85 dBm" or "<-120 dBm".
    static std::string RssiText(std::uint32_t rssi);
    // 0 for 0, 1 up to 80, 2 up to 100, 3 above.
    static std::uint8_t RateRssi(std::uint32_t rssi);

    // ---- master modem ----
    std::string SendModemCommand(const std::string& command, bool showProgress);
    static std::uint8_t GetModemAnswerType(const std::string& answer);
    // The number of "SL:-85 dBm" (CR LF trimmed); false when the answer does
    // not have that form.
    static bool ParseRssiAnswer(const std::string& answer, std::uint32_t& rssi);
    // The frequency of "SL:869.4125 MHz" in Hz; false when not of that form.
    static bool ParseFrequencyAnswer(const std::string& answer, std::uint32_t& frequency);
    bool SetMasterChannel(std::uint32_t frequency, bool save);
    bool ReadMasterChannel();
    std::uint32_t RequestLastRssi();
    void UpdateCurrentChannelStatus();
    void EnableScanControls();
    void DisableScanControls();

    // ---- scans ----
    std::uint32_t SampleChannelRssi(std::uint32_t frequency, std::uint32_t samples);
    void FastMeasureChannel(TScanItem& item);
    void DeepMeasureChannel(TScanItem& item);
    void FastScanChannel(TScanItem& item);
    void DeepScanChannel(TScanItem& item);
    void FastScanAllChannels();
    void DeepScanAllChannels();

    // ---- slaves ----
    // The slave windows reached through the master modem: those polled over
    // ModemPortName, mirrors left out, in list order. Ping, find, move and
    // the start-up check take only these.
    std::vector<TChannelSlave> ModemSlaves() const;
    // What the window says of them: "Slaves of Port 1: 2 of 3 slave windows".
    std::string SlaveScopeText() const;
    // The answer of the addressed slave (frames of others are skipped);
    // command 0 when none came within the polls.
    TVarixProtocolDataPacket SendSlavePacket(std::uint32_t polls, bool showProgress,
                                             TVarixProtocolDataPacket packet);
    TVarixProtocolDataPacket WaitSlavePacket(std::uint32_t polls, bool showProgress);
    bool ChangeSlaveChannel(const TChannelSlave& slave, std::uint32_t frequency, bool showErrors);
    bool SaveSlaveChannel(const TChannelSlave& slave);
    // False (after its message) when the master's channel could not be switched.
    bool PingSlaveOnChannel(std::uint32_t frequency, TFindItem& item);
    bool PingAllSlaves(bool showResultList);
    void CheckAllSlaves();
    // False when a slave stays unfound or the master's channel could not be
    // switched (FindStopped set, no result list).
    bool FindSlavesOnChannels(TFindItemList& list, bool showResultList);
    bool FindStopped = false;
    void FindSlaves(bool move);
    void MoveFoundSlaves(TFindItemList& list, bool quiet, bool withoutSaving);
    bool MoveSlavesToChannel(std::uint32_t frequency);
    void ChangeToChannel(std::uint32_t frequency);
    void StartupCheck();

    // ---- window actions that hold logic ----
    // Events off (and the port held) while the window shows; the start-up
    // check is due once per show.
    void Show();
    void Close();
    // The start-up check when it is due; it runs once per show.
    void Paint();
    void CheckChannelButtonClick();
    // The selected record's frequency, 0 when no row is selected.
    void ChangeMasterChannelButtonClick(const TScanItem* selected);
    void ChangeToChannelButtonClick(const TScanItem* selected);
    void FindSlavesButtonClick();
    // Items 1 to 3 of the channel list's menu on the selected record.
    void ChannelMenuItemClicked(int item, TScanItem* selected);

    // ---- state ----
    TScanItemList* ShownScanItemList;
    TScanItemList* ScanItemList;
    std::uint32_t MasterAddress = 0;
    std::uint32_t CurrentChannel = 0;
    bool StartupCheckPending = false;
    bool ScanControlsEnabled = false;
    std::string StatusText;
    TChannelProgress Progress;
    TVarixProtocol Prot;

    TToolSleeper Sleep = ToolSleep;
    // The current date and time as the scan time text.
    std::function<std::string()> Now;

private:
    // Samples the channel's RSSI and rates it, stamped with the scan time.
    void MeasureChannel(TScanItem& item, std::uint32_t samples);
    // Measures every shown channel; kind ("Fast", "Deep") names the scan in its messages.
    void ScanAllChannels(const std::string& kind, std::uint32_t samples);
    TChannelSlave SlaveOf(const TFindItem& item) const;
    void SetProgressText(const std::string& text);
    void SetProgressValue(std::int32_t value);
    // Takes every packet that is waiting, logged as RX, before a write.
    void DrainReceived();
    // Takes one waiting packet and logs it; false when none waits.
    bool TakeLogged(std::string& text);
    TVarixProtocolDataPacket WaitAnswerOf(std::uint32_t slaveAddress, std::uint32_t polls, bool showProgress);
    TVarixProtocolDataPacket SlaveRequest(const TChannelSlave& slave, std::uint8_t command) ;

    TChannelSelectorHost& Host_;
    TToolPort& Port_;
    std::vector<TChannelSlave> FindSlaves_;
};
