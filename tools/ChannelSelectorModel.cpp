#include "tools/ChannelSelectorModel.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cstring>

#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "core/DovraHex.h"
#include "core/RadioTables.h"
#include "tools/DataTracker.h"

namespace {

void CopyText(char (&target)[64], const std::string& text)
{
    std::memset(target, 0, sizeof(target));
    std::memcpy(target, text.data(), std::min<std::size_t>(text.size(), sizeof(target) - 1));
}

std::string Escaped(const std::string& text) { return DovraBase::EscapeString(text, 1); }

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The answer without the CR and LF characters at its end.
std::string TrimLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string PadTo32(std::string text)
{
    if (text.size() < 32) text.append(32 - text.size(), ' ');
    return text;
}

std::string DefaultNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    return (locale.toString(now.date(), QLocale::ShortFormat) + " " + now.time().toString("hh:mm:ss"))
        .toStdString();
}

}  // namespace

void TScanItem::SetLastScanTime(const std::string& text) { CopyText(LastScanTime, text); }
void TScanItem::SetName(const std::string& text) { CopyText(Name, text); }

TChannelSelectorModel::TChannelSelectorModel(TChannelSelectorHost& host, TToolPort& port)
    : ShownScanItemList(nullptr), ScanItemList(new TScanItemList("ScanItemList")), Now(DefaultNow), Host_(host),
      Port_(port)
{
    ShownScanItemList = new TScanItemList("ShownScanItemList");
    ShownScanItemList->SetDeleteData(false);
    ShownScanItemList->OnChange = [this] { Host_.ChannelListChanged(); };
    ScanItemList->SetDeleteData(true);
    for (std::uint32_t band = 0; band < RadioBandCount; ++band) {
        const TRadioBand& radioBand = RadioBandTable[band];
        for (std::uint32_t c = 0; c < radioBand.ChannelCount; ++c) {
            auto* item = new TScanItem;
            item->ResultImage = 0;
            item->Frequency = radioBand.Frequency[c];
            item->SubBand = band + 1;
            item->SetLastScanTime("Not scanned");
            item->Rssi = 0;
            item->SetName("Channel " + GetChannelFrequencyText(item->Frequency));
            ScanItemList->Add(item);
        }
    }
}

TChannelSelectorModel::~TChannelSelectorModel()
{
    ShownScanItemList->OnChange = nullptr;
    delete ScanItemList;
    delete ShownScanItemList;
}

// ---------------------------------------------------------------------------
// Channel records

std::uint32_t TChannelSelectorModel::CurrentChannelSubBand() const
{
    const std::uint32_t band = CurrentChannel != 0 ? GetBandOfFrequency(CurrentChannel) : 0;
    return band != 0 ? band : 6;
}

void TChannelSelectorModel::SelectSubBand(std::uint32_t subBand)
{
    ShownSubBand = subBand;
    ShownScanItemList->Clear();
    for (std::uint32_t i = 0; i < ScanItemList->GetCount(); ++i) {
        TScanItem* item = ScanItemList->GetData(i);
        if (item->SubBand == subBand) ShownScanItemList->Add(item);
    }
}

TScanItem* TChannelSelectorModel::FindShownItem(std::uint32_t frequency) const
{
    for (std::uint32_t i = 0; i < ShownScanItemList->GetCount(); ++i) {
        if (ShownScanItemList->GetData(i)->Frequency == frequency) return ShownScanItemList->GetData(i);
    }
    return nullptr;
}

std::string TChannelSelectorModel::RssiText(std::uint32_t rssi)
{
    if (rssi == 0) return "????";
    if (rssi < 120) return "-" + std::to_string(rssi) + " dBm";
    return "<-120 dBm";
}

std::uint8_t TChannelSelectorModel::RateRssi(std::uint32_t rssi)
{
    if (rssi == 0) return 0;
    if (rssi <= 80) return 1;
    if (rssi <= 100) return 2;
    return 3;
}

// ---------------------------------------------------------------------------
// Progress and received packets

void TChannelSelectorModel::SetProgressText(const std::string& text)
{
    Progress.Text = text;
    Host_.ProgressChanged();
}

void TChannelSelectorModel::SetProgressValue(std::int32_t value)
{
    Progress.Value = std::clamp(value, 0, Progress.Max);
    Host_.ProgressChanged();
}

bool TChannelSelectorModel::TakeLogged(std::string& text)
{
    if (Port_.PacketCount() == 0) return false;
    text = Port_.TakePacket();
    Host_.AddTrackerLine("(" + Escaped(text) + ")", dtReceived);
    return true;
}

void TChannelSelectorModel::DrainReceived()
{
    std::string text;
    // Bounded: a line that streams without end cannot hold the loop.
    for (int i = 0; i < 1000 && TakeLogged(text); ++i) {
    }
}

// ---------------------------------------------------------------------------
// Master modem

std::string TChannelSelectorModel::SendModemCommand(const std::string& command, bool showProgress)
{
    DrainReceived();
    Port_.WriteText(command + "\r\n", false);
    Host_.AddTrackerLine("(" + Escaped(command) + ")", dtSent);
    if (showProgress) SetProgressValue(Progress.Max);
    std::string answer;
    for (std::uint32_t poll = 0; poll < ModemPolls; ++poll) {
        if (showProgress) SetProgressValue(Progress.Value - Progress.Max / static_cast<std::int32_t>(ModemPolls));
        std::string text;
        if (TakeLogged(text) && Contains(text, "SL:")) {
            answer = text;
            break;
        }
        Sleep(100);
    }
    return answer;
}

std::uint8_t TChannelSelectorModel::GetModemAnswerType(const std::string& answer)
{
    if (!Contains(answer, "SL:")) return AnswerNone;
    if (Contains(answer, "dBm")) return AnswerRssi;
    if (Contains(answer, "MHz")) return AnswerFrequency;
    if (Contains(answer, "OK")) return AnswerOk;
    if (Contains(answer, "ERROR")) return AnswerError;
    return AnswerUnexpected;
}

bool TChannelSelectorModel::ParseRssiAnswer(const std::string& answer, std::uint32_t& rssi)
{
    const std::string text = TrimLineEnd(answer);
    // "SL:" + sign + digits + " dBm"
    if (text.size() < 3 + 1 + 1 + 4 || text.compare(0, 3, "SL:") != 0 ||
        text.compare(text.size() - 4, 4, " dBm") != 0 || (text[3] != '-' && text[3] != '+'))
        return false;
    const std::string digits = text.substr(4, text.size() - 8);
    std::uint32_t value = 0;
    if (!AllDigits(digits) || !DovraBase::TryDigitsToInt(digits, value)) return false;
    rssi = value;
    return true;
}

bool TChannelSelectorModel::ParseFrequencyAnswer(const std::string& answer, std::uint32_t& frequency)
{
    const std::string text = TrimLineEnd(answer);
    // "SL:" + "869.4125" + " MHz"
    if (text.size() != 3 + 8 + 4 || text.compare(0, 3, "SL:") != 0 || text.compare(text.size() - 4, 4, " MHz") != 0)
        return false;
    const std::string mhz = text.substr(3, 8);
    if (mhz[3] != '.' || !AllDigits(mhz.substr(0, 3)) || !AllDigits(mhz.substr(4))) return false;
    const std::uint32_t value = GetFrequencyFromText(mhz);
    if (value == 0) return false;
    frequency = value;
    return true;
}

bool TChannelSelectorModel::SetMasterChannel(std::uint32_t frequency, bool save)
{
    const std::string answer = SendModemCommand("SL&F=" + GetFrequencyText(frequency), false);
    bool result = false;
    if (GetModemAnswerType(answer) != AnswerOk) {
        DovraBase::ShowErrorMessage("Change Master Channel Error (Unexpected response from modem)! [" +
                                    Escaped(answer) + "]");
    } else {
        result = true;
        if (save) {
            Sleep(100);
            const std::string saved = SendModemCommand("SL**>", true);
            if (GetModemAnswerType(saved) != AnswerOk) {
                DovraBase::ShowErrorMessage("Cannot save current channel to master!");
                result = false;
            }
        }
    }
    Sleep(100);
    return result;
}

bool TChannelSelectorModel::ReadMasterChannel()
{
    Progress.Value = 0;
    SetProgressText("Checking current channel... ");
    const std::string answer = SendModemCommand("SL&F?", false);
    bool result = false;
    std::uint32_t frequency = 0;
    if (answer.empty()) {
        DovraBase::ShowErrorMessage("Check current channel error (No response from modem)!");
    } else if (GetModemAnswerType(answer) != AnswerFrequency || !ParseFrequencyAnswer(answer, frequency)) {
        DovraBase::ShowErrorMessage("Check current channel Error (Unexpected response from modem)! [" +
                                    Escaped(answer) + "]");
    } else {
        CurrentChannel = frequency;
        result = true;
    }
    Progress.Value = 100;
    SetProgressText("Check current channel finished...");
    UpdateCurrentChannelStatus();
    return result;
}

std::uint32_t TChannelSelectorModel::RequestLastRssi()
{
    Progress.Value = 0;
    SetProgressText("Requesting last RSSI...");
    const std::string answer = SendModemCommand("SL@R?", false);
    std::uint32_t rssi = 0;
    if (answer.empty()) {
        DovraBase::ShowErrorMessage("Request RSSI Error (No response from modem)!");
    } else if (GetModemAnswerType(answer) != AnswerRssi || !ParseRssiAnswer(answer, rssi)) {
        rssi = 0;
        DovraBase::ShowErrorMessage("Rquest RSSI Error 'Unexpected response from modem!' [" + Escaped(answer) + "]");
    }
    SetProgressText("Request RSSI finished...");
    return rssi;
}

void TChannelSelectorModel::UpdateCurrentChannelStatus()
{
    if (CurrentChannel != 0) {
        StatusText = "Current Channel " + GetChannelText(CurrentChannel) + " (" + GetFrequencyText(CurrentChannel) +
                     " MHz)";
        EnableScanControls();
    } else {
        StatusText = "Current Channel ? (???? MHz)";
        DisableScanControls();
    }
}

void TChannelSelectorModel::EnableScanControls()
{
    ScanControlsEnabled = true;
    Host_.StatusChanged();
}

void TChannelSelectorModel::DisableScanControls()
{
    ScanControlsEnabled = false;
    Host_.StatusChanged();
}

// ---------------------------------------------------------------------------
// Scans

std::uint32_t TChannelSelectorModel::SampleChannelRssi(std::uint32_t frequency, std::uint32_t samples)
{
    Progress.Value = 0;
    SetProgressText("Scanning Channel " + GetChannelFrequencyText(frequency) + "...");
    if (samples == 0) return 0;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < samples; ++i) {
        SetProgressValue(Progress.Value + Progress.Max / static_cast<std::int32_t>(samples));
        const std::string answer = SendModemCommand("SL@F?", false);
        std::uint32_t rssi = 0;
        if (answer.empty()) {
            DovraBase::ShowErrorMessage("Channel Scan Error (No response from modem)!");
            return 0;
        }
        if (GetModemAnswerType(answer) != AnswerRssi || !ParseRssiAnswer(answer, rssi)) {
            DovraBase::ShowErrorMessage("Channel Scan Error 'Unexpected response from modem!' [" + Escaped(answer) +
                                        "]");
            return 0;
        }
        sum += rssi;
    }
    return sum / samples;
}

void TChannelSelectorModel::MeasureChannel(TScanItem& item, std::uint32_t samples)
{
    item.ResultImage = 0;
    item.Rssi = SampleChannelRssi(item.Frequency, samples);
    item.ResultImage = RateRssi(item.Rssi);
    item.SetLastScanTime(Now());
    Host_.ChannelListChanged();
}

void TChannelSelectorModel::FastMeasureChannel(TScanItem& item) { MeasureChannel(item, FastSamples); }

void TChannelSelectorModel::DeepMeasureChannel(TScanItem& item) { MeasureChannel(item, DeepSamples); }

void TChannelSelectorModel::FastScanChannel(TScanItem& item)
{
    if (!ReadMasterChannel()) {
        item.ResultImage = 0;
        item.Rssi = 0;
        DovraBase::ShowErrorMessage("Fast scan aborted (Cannot store master's channel)!");
        return;
    }
    if (!SetMasterChannel(item.Frequency, false)) {
        item.ResultImage = 0;
        item.Rssi = 0;
        DovraBase::ShowErrorMessage("Fast scan aborted (Cannot change master's channel)!");
        return;
    }
    FastMeasureChannel(item);
    SetMasterChannel(CurrentChannel, false);
    if (item.Rssi != 0) SetProgressText("Channel Scan finished...");
}

void TChannelSelectorModel::DeepScanChannel(TScanItem& item)
{
    if (!Port_.IsOpen() && !Port_.OpenDialog()) {
        DovraBase::ShowErrorMessage("Deep scan aborted (Port 1 must be connected)!");
        return;
    }
    if (!ReadMasterChannel()) {
        item.ResultImage = 0;
        item.Rssi = 0;
        DovraBase::ShowErrorMessage("Deep scan aborted!");
        return;
    }
    if (SetMasterChannel(item.Frequency, false)) {
        DeepMeasureChannel(item);
        SetMasterChannel(CurrentChannel, false);
        if (item.Rssi != 0) SetProgressText("Channel Scan finished...");
    } else {
        item.ResultImage = 0;
        item.Rssi = 0;
        DovraBase::ShowErrorMessage("Deep scan aborted!");
    }
}

void TChannelSelectorModel::ScanAllChannels(const std::string& kind, std::uint32_t samples)
{
    if (!Port_.IsOpen() && !Port_.OpenDialog()) {
        DovraBase::ShowErrorMessage(kind + " scan aborted (Port 1 must be connected)!");
        return;
    }
    if (!ReadMasterChannel()) return;
    bool whole = true;
    for (std::uint32_t i = 0; i < ShownScanItemList->GetCount(); ++i) {
        TScanItem* item = ShownScanItemList->GetData(i);
        if (!SetMasterChannel(item->Frequency, false)) {
            DovraBase::ShowErrorMessage(kind + " scan aborted!");
            whole = false;
            break;
        }
        MeasureChannel(*item, samples);
    }
    SetMasterChannel(CurrentChannel, false);
    Host_.ChannelListChanged();
    // The end of the scan, once the master is back on its channel; each
    // channel's own measurement only says which channel it samples.
    if (whole) SetProgressText("Channel Scan finished...");
}

void TChannelSelectorModel::FastScanAllChannels() { ScanAllChannels("Fast", FastSamples); }

void TChannelSelectorModel::DeepScanAllChannels() { ScanAllChannels("Deep", DeepSamples); }

// ---------------------------------------------------------------------------
// Slaves

TVarixProtocolDataPacket TChannelSelectorModel::WaitAnswerOf(std::uint32_t slaveAddress, std::uint32_t polls,
                                                             bool showProgress)
{
    if (showProgress) SetProgressValue(Progress.Max);
    std::string answer;
    for (std::uint32_t poll = 0; poll < polls; ++poll) {
        if (showProgress && polls > 0) SetProgressValue(Progress.Value - Progress.Max / static_cast<std::int32_t>(polls));
        std::string text;
        // A frame of another slave, or bytes that are no frame, is not this
        // slave's answer: it is skipped and the wait goes on.
        if (TakeLogged(text) && IsVarixFrameFrom(text, slaveAddress, MasterAddress)) {
            answer = text;
            break;
        }
        Sleep(100);
    }
    Prot.ParseData(answer);
    return Prot.DataPacket;
}

TVarixProtocolDataPacket TChannelSelectorModel::SendSlavePacket(std::uint32_t polls, bool showProgress,
                                                                TVarixProtocolDataPacket packet)
{
    const std::string frame = packet.strCreateFrame();
    DrainReceived();
    Port_.WriteText(frame, true);
    Host_.AddTrackerLine(GetVarixCommandName(packet.u8Command) + " (" + Escaped(frame) + ")", dtSent);
    TVarixProtocolDataPacket answer = WaitAnswerOf(packet.u32SlaveAddress, polls, showProgress);
    if (packet.u8Command == vcCHC) Sleep(500);
    return answer;
}

TVarixProtocolDataPacket TChannelSelectorModel::WaitSlavePacket(std::uint32_t polls, bool showProgress)
{
    return WaitAnswerOf(Prot.DataPacket.u32SlaveAddress, polls, showProgress);
}

TVarixProtocolDataPacket TChannelSelectorModel::SlaveRequest(const TChannelSlave& slave, std::uint8_t command)
{
    Prot.DataPacket.vClear();
    TVarixProtocolDataPacket& packet = Prot.DataPacket;
    packet.vSetCommand(command);
    packet.vSetSlaveAddressValue(slave.SlaveAddress);
    packet.vSetMasterAddressValue(MasterAddress);
    if (command != vcPNG) packet.vSetBlockTypes(slave.Extensions);
    return packet;
}

bool TChannelSelectorModel::ChangeSlaveChannel(const TChannelSlave& slave, std::uint32_t frequency, bool showErrors)
{
    TVarixProtocolDataPacket request = SlaveRequest(slave, vcCHC);
    request.ChannelField.vSetText(DovraBase::IntToHexFixed(GetBandOfFrequency(frequency), 1) +
                                  DovraBase::IntToHexFixed(GetChannelOfFrequency(frequency), 2));
    const TVarixProtocolDataPacket answer = SendSlavePacket(20, false, request);
    bool result = true;
    if (answer.u8Command == vcNONE) {
        if (showErrors) DovraBase::ShowErrorMessage("No response from slave '" + slave.Caption + "'!");
        result = false;
    } else if (answer.u8Command == vcNACK) {
        if (showErrors) DovraBase::ShowErrorMessage("Unexpected response from slave '" + slave.Caption + "'!");
        result = false;
    }
    Sleep(100);
    return result;
}

bool TChannelSelectorModel::SaveSlaveChannel(const TChannelSlave& slave)
{
    TVarixProtocolDataPacket request = SlaveRequest(slave, vcSLC);
    request.P2PField.vSetData("SL**>");
    request.P2PField.vSetTail("00");
    const TVarixProtocolDataPacket answer = SendSlavePacket(50, true, request);
    bool result = false;
    if (answer.u8Command == vcACK) {
        const TVarixProtocolDataPacket reply = WaitAnswerOf(slave.SlaveAddress, 50, true);
        result = reply.u8Command == vcSLR && reply.SLRField.strGetData() == "OK";
    }
    Sleep(100);
    return result;
}

std::vector<TChannelSlave> TChannelSelectorModel::ModemSlaves() const
{
    std::vector<TChannelSlave> slaves = Host_.Slaves();
    std::erase_if(slaves, [](const TChannelSlave& slave) { return slave.Mirror || slave.PortName != ModemPortName; });
    return slaves;
}

std::string TChannelSelectorModel::SlaveScopeText() const
{
    const std::size_t all = Host_.Slaves().size();
    return "Slaves of Port 1: " + std::to_string(ModemSlaves().size()) + " of " + std::to_string(all) +
           " slave windows";
}

TChannelSlave TChannelSelectorModel::SlaveOf(const TFindItem& item) const
{
    for (const TChannelSlave& slave : ModemSlaves()) {
        if (slave.Window == item.Slave) return slave;
    }
    return TChannelSlave{};
}

bool TChannelSelectorModel::PingSlaveOnChannel(std::uint32_t frequency, TFindItem& item)
{
    if (!SetMasterChannel(frequency, false)) {
        DovraBase::ShowErrorMessage("Cannot ping slave (Change master freq failed)!");
        return false;
    }
    const TVarixProtocolDataPacket answer = SendSlavePacket(20, false, SlaveRequest(SlaveOf(item), vcPNG));
    if (answer.u8Command != vcNONE) {
        item.Frequency = frequency;
        item.Found = 1;
    }
    SetMasterChannel(CurrentChannel, false);
    return true;
}

bool TChannelSelectorModel::PingAllSlaves(bool showResultList)
{
    bool result = true;
    std::vector<std::string> lines;
    const std::vector<TChannelSlave> slaves = ModemSlaves();
    if (!slaves.empty()) {
        Progress.Value = 0;
        for (const TChannelSlave& slave : slaves) {
            Progress.Text = "Checking slaves [" + slave.Caption + "]...";
            SetProgressValue(Progress.Value + Progress.Max / static_cast<std::int32_t>(slaves.size()));
            const TVarixProtocolDataPacket answer = SendSlavePacket(20, false, SlaveRequest(slave, vcPNG));
            std::string line = PadTo32(slave.Caption + ":");
            if (answer.u8Command == vcNONE || answer.u8Command == vcNACK) {
                line += "<FAILED>    ";
                result = false;
            } else {
                const std::uint32_t rssi = RequestLastRssi();
                line += "<OK><-" + std::to_string(rssi) + " dBm>";
            }
            lines.push_back(line);
        }
    }
    Progress.Value = Progress.Max;
    SetProgressText("Slave Check finished...");
    if (showResultList) DovraBase::ShowInformationMessage(DovraBase::JoinStrings("\r\n", lines));
    return result;
}

void TChannelSelectorModel::CheckAllSlaves()
{
    if (ModemSlaves().empty()) {
        DovraBase::ShowErrorMessage("No slaves to ping!");
        return;
    }
    if (!Port_.IsOpen() && !Port_.OpenDialog()) {
        DovraBase::ShowErrorMessage("Slave check aborted (ComPort1 must be connected)!");
        return;
    }
    const bool show = DovraBase::ShowYesNoQuestion("Do you want to see ping result? (Recommended)", false);
    if (!PingAllSlaves(show)) {
        DovraBase::ShowErrorMessage("Slave check failed!");
    } else {
        DovraBase::ShowInformationMessage("All slaves responded properly!");
    }
}

bool TChannelSelectorModel::FindSlavesOnChannels(TFindItemList& list, bool showResultList)
{
    const std::uint32_t records = list.GetCount();
    Progress.Max = static_cast<std::int32_t>(std::max<std::uint32_t>(1, ShownScanItemList->GetCount() * records));
    Progress.HighPoint = Progress.Max;
    SetProgressValue(0);
    bool result = true;
    // A master modem that cannot be switched makes every further ping fail
    // the same way: the search stops at the first one.
    bool switched = true;
    if (records > 0) {
        std::uint32_t found = 0;
        for (std::uint32_t c = 0; c < ShownScanItemList->GetCount() && found < records && switched; ++c) {
            const std::uint32_t frequency = ShownScanItemList->GetData(c)->Frequency;
            for (std::uint32_t i = 0; i < records && switched; ++i) {
                TFindItem* item = list.GetData(i);
                if (!item->Found) {
                    Progress.Text = "Scanning slave '" + SlaveOf(*item).Caption + "' from Channel " +
                                    GetChannelFrequencyText(frequency) + "...";
                    switched = PingSlaveOnChannel(frequency, *item);
                    if (item->Found) ++found;
                }
                SetProgressValue(Progress.Value + 1);
            }
        }
        result = found == records;
    }
    Progress.HighPoint = 100;
    Progress.Max = 100;
    SetProgressValue(100);
    FindStopped = !switched;
    if (FindStopped) return false;
    if (showResultList) {
        std::vector<std::string> lines;
        for (std::uint32_t i = 0; i < records; ++i) {
            const TFindItem* item = list.GetData(i);
            std::string line = PadTo32(SlaveOf(*item).Caption);
            line += item->Found ? ": Channel " + GetChannelFrequencyText(item->Frequency) : ": Channel ? (???? MHz)";
            lines.push_back(line);
        }
        DovraBase::ShowInformationMessage(DovraBase::JoinStrings("\r\n", lines));
    }
    SetProgressText("Slave Scan finished...");
    return result;
}

namespace {

// One find record per slave window, in list order.
void FillFindList(TFindItemList& list, const std::vector<TChannelSlave>& slaves)
{
    list.SetDeleteData(true);
    for (const TChannelSlave& slave : slaves) {
        auto* item = new TFindItem;
        item->Slave = slave.Window;
        list.Add(item);
    }
}

}  // namespace

void TChannelSelectorModel::FindSlaves(bool move)
{
    const std::vector<TChannelSlave> slaves = ModemSlaves();
    if (slaves.empty()) {
        DovraBase::ShowErrorMessage("No slaves created!");
        return;
    }
    if (!Port_.IsOpen() && !Port_.OpenDialog()) {
        DovraBase::ShowErrorMessage("Slave find aborted (ComPort1 must be connected)!");
        return;
    }
    TFindItemList list("FindItemList");
    FillFindList(list, slaves);
    if (!FindSlavesOnChannels(list, !move)) {
        if (!FindStopped) DovraBase::ShowErrorMessage("Some slaves remain unfound!");
    } else if (!move) {
        DovraBase::ShowInformationMessage("All slaves successfully found!");
    } else {
        MoveFoundSlaves(list, false, false);
    }
}

void TChannelSelectorModel::MoveFoundSlaves(TFindItemList& list, bool quiet, bool withoutSaving)
{
    const std::uint32_t records = list.GetCount();
    std::uint32_t moved = 0, already = 0, saved = 0;
    bool allMoved = true;
    SetProgressValue(0);
    const std::int32_t step = records ? Progress.Max / static_cast<std::int32_t>(records) : 0;
    for (std::uint32_t i = 0; i < records; ++i) {
        TFindItem* item = list.GetData(i);
        const TChannelSlave slave = SlaveOf(*item);
        Progress.Text = "Changing channel to slave '" + slave.Caption + "'...";
        SetProgressValue(Progress.Value + step);
        if (item->Frequency == CurrentChannel) {
            ++already;
            continue;
        }
        SetMasterChannel(item->Frequency, false);
        if (ChangeSlaveChannel(slave, CurrentChannel, true)) {
            item->MoveState = 2;
            ++moved;
        } else {
            allMoved = false;
            item->MoveState = 1;
            if (!DovraBase::ShowYesNoQuestion("Slave '" + slave.Caption +
                                                  "' failed to change channel! Continue with other slaves? "
                                                  "(Recommended)",
                                              false))
                break;
        }
    }
    SetProgressValue(0);
    bool permanent = true;
    if (!allMoved && !withoutSaving)
        permanent = DovraBase::ShowYesNoQuestion(
            "Some of the slaves failed to change channel. Make current channel permanent? If not, master and slaves "
            "will return to original channel when power is turned off.",
            false);
    SetMasterChannel(CurrentChannel, false);
    if (permanent && !withoutSaving) {
        for (std::uint32_t i = 0; i < records; ++i) {
            TFindItem* item = list.GetData(i);
            const TChannelSlave slave = SlaveOf(*item);
            Progress.Text = "Saving current channel to slave '" + slave.Caption + "'...";
            SetProgressValue(Progress.Value + step);
            if (item->MoveState == 2) {
                if (SaveSlaveChannel(slave)) ++saved;
            } else {
                ++saved;
            }
        }
    }
    if (quiet) return;
    if (moved == 0 && already == 0) {
        DovraBase::ShowInformationMessage("None of the slaves were moved to current channel!");
    } else if (moved == 0 && already == records) {
        DovraBase::ShowInformationMessage("None of the slaves needed to be moved to current channel!");
    } else if (moved == records && saved == records) {
        DovraBase::ShowInformationMessage("All slaves successfully moved to current channel!");
    } else {
        DovraBase::ShowInformationMessage(std::to_string(moved) + " slaves were successfully moved to current channel!");
    }
    if (DovraBase::ShowYesNoQuestion("Do you want to ping all slaves? (Recommended)", false)) CheckAllSlaves();
}

bool TChannelSelectorModel::MoveSlavesToChannel(std::uint32_t frequency)
{
    const std::vector<TChannelSlave> slaves = ModemSlaves();
    const std::int32_t step = slaves.empty() ? 0 : Progress.Max / static_cast<std::int32_t>(slaves.size());
    SetProgressValue(0);
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        Progress.Text = "Changing channel to slave '" + slaves[i].Caption + "'...";
        SetProgressValue(step * static_cast<std::int32_t>(i));
        if (!ChangeSlaveChannel(slaves[i], frequency, true)) return false;
    }
    SetMasterChannel(frequency, false);
    bool result = true;
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        Progress.Text = "Saving current channel to slave '" + slaves[i].Caption + "'...";
        SetProgressValue(step * static_cast<std::int32_t>(i));
        if (!SaveSlaveChannel(slaves[i])) {
            DovraBase::ShowErrorMessage("Slave '" + slaves[i].Caption + "' failed to save settings!");
            result = false;
            break;
        }
    }
    SetMasterChannel(CurrentChannel, false);
    return result;
}

void TChannelSelectorModel::ChangeToChannel(std::uint32_t frequency)
{
    auto finish = [this] {
        Progress.Value = Progress.Max;
        SetProgressText("Channel Change finished...");
    };
    if (!DovraBase::ShowYesNoQuestion(
            "Are you sure you want to change channel to " + GetChannelFrequencyText(frequency) + "?", false)) {
        finish();
        return;
    }
    if (!ReadMasterChannel()) {
        DovraBase::ShowErrorMessage("Channel Change Aborted!");
        finish();
        return;
    }
    const std::vector<TChannelSlave> slaves = ModemSlaves();
    bool done = true;
    if (!slaves.empty()) {
        TFindItemList list("FindItemList");
        FillFindList(list, slaves);
        if (!FindSlavesOnChannels(list, false)) {
            DovraBase::ShowErrorMessage("Channel Change Aborted!");
            finish();
            return;
        }
        MoveFoundSlaves(list, true, true);
        done = MoveSlavesToChannel(frequency);
    }
    if (!done) {
        DovraBase::ShowErrorMessage("Channel Change Aborted!");
        finish();
        return;
    }
    SetProgressText("Saving settings to master modem...");
    if (!SetMasterChannel(frequency, true)) {
        DovraBase::ShowErrorMessage("Channel Change Aborted!");
        finish();
        return;
    }
    ReadMasterChannel();
    DovraBase::ShowInformationMessage("Successfully changed to Channel " + GetChannelFrequencyText(frequency));
    finish();
}

void TChannelSelectorModel::StartupCheck()
{
    // Once per show: the check's own message windows cause paints, which
    // must not start it again.
    StartupCheckPending = false;
    auto finish = [this] {
        if (CurrentChannel != 0) EnableScanControls();
        Progress.Value = Progress.Max;
        Host_.ProgressChanged();
    };
    if (CurrentChannel != 0) return finish();
    if (!DovraBase::ShowYesNoQuestion("Your current channel is not known and therefore all the scan controls are "
                                      "unavailable. Do you want to check it now? (Recommended)",
                                      false)) {
        SetProgressText("");
        return finish();
    }
    if (Port_.IsOpen() || Port_.OpenDialog()) {
        if (!ReadMasterChannel())
            DovraBase::ShowErrorMessage("Channel check aborted (Cannot check current frequency)!");
        // The list turns to the channels around the one the modem is on:
        // the scan and the automatic choice below work on them.
        else if (CurrentChannelSubBand() != ShownSubBand)
            SelectSubBand(CurrentChannelSubBand());
    } else {
        DovraBase::ShowErrorMessage("Channel check aborted (ComPort1 must be connected)!");
    }
    if (CurrentChannel == 0) return finish();
    if (!DovraBase::ShowYesNoQuestion("Scan all channels now? (Recommended)", false)) return finish();
    FastScanAllChannels();
    if (!DovraBase::ShowYesNoQuestion("All channels scanned. Automatically select best channel? (Recommended)",
                                      false))
        return finish();
    const TScanItem* current = FindShownItem(CurrentChannel);
    if (current && current->ResultImage == 3) {
        DovraBase::ShowInformationMessage("Current channel is ok. Therefore it doesn't need to be changed.");
        return finish();
    }
    const TScanItem* target = nullptr;
    for (std::uint8_t rating : {std::uint8_t{3}, std::uint8_t{2}}) {
        for (std::uint32_t i = 0; !target && i < ShownScanItemList->GetCount(); ++i) {
            if (ShownScanItemList->GetData(i)->ResultImage == rating) target = ShownScanItemList->GetData(i);
        }
    }
    if (!target) {
        DovraBase::ShowErrorMessage("No usable channels found and therefore channel cannot be changed "
                                    "automatically. You can manually choose channel from list.");
        return finish();
    }
    const std::uint32_t frequency = target->Frequency;
    if (!PingAllSlaves(false)) {
        DovraBase::ShowErrorMessage("Some of the slaves didn't respond to ping or responded incorrectly. Therefore "
                                    "channel cannot be changed.");
        return finish();
    }
    if (!MoveSlavesToChannel(frequency)) {
        DovraBase::ShowErrorMessage("Some of the slaves failed to save their settings!");
        return finish();
    }
    // The slaves saved the new channel; the master saves it too, or a power
    // cycle of its modem would put it back where no slave listens.
    if (SetMasterChannel(frequency, true)) {
        ReadMasterChannel();
        DovraBase::ShowInformationMessage("Successfully changed to channel " + GetChannelFrequencyText(CurrentChannel));
        if (!DovraBase::ShowYesNoQuestion("Do you want to continue with to Channel Selector?", false)) {
            finish();
            Host_.CloseWindow();
            return;
        }
    }
    finish();
}

// ---------------------------------------------------------------------------
// Window actions

void TChannelSelectorModel::Show()
{
    Port_.EventsOff();
    SelectSubBand(CurrentChannelSubBand());
    Progress.Text.clear();
    Progress.Max = 100;
    Progress.HighPoint = 100;
    Host_.ProgressChanged();
    StartupCheckPending = true;
    EnableScanControls();
    UpdateCurrentChannelStatus();
}

void TChannelSelectorModel::Close()
{
    StartupCheckPending = false;
    Port_.EventsOn();
}

void TChannelSelectorModel::Paint()
{
    if (StartupCheckPending) StartupCheck();
}

void TChannelSelectorModel::CheckChannelButtonClick()
{
    if (!Port_.IsOpen()) {
        // The connection hears of the opening while the events are on; the
        // setup dialog's OK opens the port.
        Port_.EventsOn();
        if (Port_.OpenDialog()) Host_.ShowDelay(2000);
        Port_.EventsOff();
    }
    if (!Port_.IsOpen()) {
        DovraBase::ShowErrorMessage("Channel Check Aborted (Port 1 must be connected)!");
        return;
    }
    if (ReadMasterChannel()) {
        const std::string answer = SendModemCommand("SL&F?", false);
        std::uint32_t frequency = 0;
        if (GetModemAnswerType(answer) != AnswerFrequency || !ParseFrequencyAnswer(answer, frequency)) {
            DovraBase::ShowErrorMessage("Channel Scan Error (Unexpected response from modem)! [" + Escaped(answer) +
                                        "]");
        } else {
            CurrentChannel = frequency;
        }
    }
    UpdateCurrentChannelStatus();
}

void TChannelSelectorModel::ChangeMasterChannelButtonClick(const TScanItem* selected)
{
    if (!selected) {
        DovraBase::ShowErrorMessage("No channel selected!");
        return;
    }
    const std::uint32_t frequency = selected->Frequency;
    SetProgressText("Changing Master Channel...");
    if (!SetMasterChannel(frequency, true)) {
        DovraBase::ShowErrorMessage("Failed to change master's channel!");
    } else {
        ReadMasterChannel();
        DovraBase::ShowInformationMessage("Master successfully changed to channel " +
                                          GetChannelFrequencyText(frequency) + "!");
    }
    SetProgressText("Channel change finished...");
}

void TChannelSelectorModel::ChangeToChannelButtonClick(const TScanItem* selected)
{
    if (!selected) {
        DovraBase::ShowInformationMessage("You must select channel from list!");
        return;
    }
    if (Port_.IsOpen() || Port_.OpenDialog()) {
        ChangeToChannel(selected->Frequency);
    } else {
        DovraBase::ShowErrorMessage("Channel Change Aborted (ComPort1 must be connected)!");
    }
}

void TChannelSelectorModel::FindSlavesButtonClick()
{
    // The slaves and the port first, as "Ping Slaves" does: no question
    // whose answer cannot be acted on.
    if (ModemSlaves().empty()) {
        DovraBase::ShowErrorMessage("No slaves created!");
    } else if (!Port_.IsOpen() && !Port_.OpenDialog()) {
        DovraBase::ShowErrorMessage("Slave find aborted (ComPort1 must be connected)!");
    } else {
        FindSlaves(
            DovraBase::ShowYesNoQuestion("Do you want to move all slaves to current channel? (Recommended)", false));
    }
    Progress.Value = Progress.Max;
    SetProgressText("Slave find finished...");
}

void TChannelSelectorModel::ChannelMenuItemClicked(int item, TScanItem* selected)
{
    switch (item) {
    case 1:
        if (Port_.IsOpen() || Port_.OpenDialog()) {
            if (!selected) {
                DovraBase::ShowInformationMessage("You must select channel from list!");
            } else {
                ChangeToChannel(selected->Frequency);
            }
        } else {
            DovraBase::ShowErrorMessage("Change channel aborted (Port 1 must be connected)!");
        }
        break;
    case 2:
        if (Port_.IsOpen() || Port_.OpenDialog()) {
            if (selected) FastScanChannel(*selected);
            Host_.ChannelListChanged();
        } else {
            DovraBase::ShowErrorMessage("Fast scan aborted (Port 1 must be connected)!");
        }
        break;
    case 3:
        if (!selected) {
            DovraBase::ShowErrorMessage("No channel selected!");
        } else {
            DeepScanChannel(*selected);
        }
        break;
    default:
        break;
    }
}
