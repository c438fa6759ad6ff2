#include "tools/ActionLog.h"

#include <QDateTime>
#include <QLocale>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/Slave.h"
#include "app/VarixPort.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace {

const char* const kAccessError = "Error while trying to access log file!";

bool FileExists(const std::string& name)
{
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(std::filesystem::path(name), ec);
}

struct FileCloser {
    void operator()(std::FILE* f) const
    {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// A decimal attribute; false (value untouched) when missing or malformed.
bool ReadInt(TXMLNode* node, const char* key, std::int32_t& value)
{
    return DovraBase::TryStringToInt(node->strGetAttributeValue(key, ""), value);
}

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

std::string TActionLog::CurrentTimeText()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    return platform::ToBytes(locale.toString(now.date(), QLocale::ShortFormat) + " " +
                             locale.toString(now.time(), QLocale::LongFormat));
}

void TActionLog::Changed()
{
    if (OnChange) OnChange();
}

// ---------------------------------------------------------------- logging

std::string TActionLog::BuildLine(TMDIChild* slave, TVarixPort* port) const
{
    std::string time = TimeText ? TimeText() : CurrentTimeText();
    // One text field: the separator never appears inside it.
    time = DovraBase::ReplaceAll(Separator, " ", time);
    std::string milliamps, converted;
    switch (port->Kind) {
    case TVarixPort::KindAnalog:
        milliamps = DovraBase::FloatToStrDecimals(port->GetValueInMilliamps(), 2);
        converted = DovraBase::FloatToStrDecimals(port->GetConvertedValue(), 2);
        break;
    default: converted = std::to_string(port->GetValue()); break;
    }
    const std::string sep = Separator;
    return time + sep + slave->Caption() + sep + slave->GetPortName(port->ID, false) + sep + milliamps + sep +
           converted;
}

bool TActionLog::LogPort(TMDIChild* slave, TVarixPort* port)
{
    if (!slave || !port || !Logging) return false;
    if (!ForceLog && !port->IsValueChanged()) return false;
    switch (port->Kind) {
    case TVarixPort::KindAnalog:
        if (!LogAnalog) return false;
        break;
    case TVarixPort::KindDigital:
        if (!LogDigital) return false;
        break;
    case TVarixPort::KindCounter:
        if (!LogCounter) return false;
        break;
    default: return false;
    }
    const std::string line = BuildLine(slave, port);
    while (LogLines.size() >= MaxLogLines) LogLines.pop_front();
    LogLines.push_back(line);
    slave->AddSlaveLogLine(line);
    GridPending = true;
    if (StreamToFile && !LogFileName.empty()) {
        StreamLines.push_back(line);
        StreamPending = true;
    }
    Changed();
    return true;
}

// ---------------------------------------------------------------- grid

const std::deque<std::string>* TActionLog::GridSource(const std::string& filter) const
{
    if (filter == "[All Slaves]") return &LogLines;
    if (!SlaveList || filter.empty()) return nullptr;
    for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i) {
        TMDIChild* child = SlaveList->GetData(i);
        if (child && child->Caption() == filter) return &child->SlaveLogLines;
    }
    return nullptr;
}

std::vector<std::vector<std::string>> TActionLog::GridRows(const std::deque<std::string>& lines)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(lines.size());
    for (const std::string& line : lines) {
        std::vector<std::string> cells;
        DovraBase::SplitString(Separator, line, cells);
        rows.push_back(std::move(cells));
    }
    return rows;
}

// ---------------------------------------------------------------- files

void TActionLog::ClearLog()
{
    if (SlaveList) {
        for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i)
            if (TMDIChild* child = SlaveList->GetData(i)) child->SlaveLogLines.clear();
    }
    LogLines.clear();
    StreamLines.clear();
    StreamPending = false;
    if (StreamToFile && !LogFileName.empty()) WriteLogFile();
    GridPending = true;
    Changed();
}

bool TActionLog::WriteLogFile()
{
    std::string text;
    for (const std::string& line : LogLines) text += DovraBase::ReplaceAll(Separator, "\t", line) + "\r\n";
    try {
        platform::WriteWholeFile(LogFileName, text, "TActionLogForm::WriteLogFile");
    } catch (const std::exception&) {
        FileAccessFailed();
        return false;
    }
    // The file holds every line now; none waits for the stream.
    StreamLines.clear();
    StreamPending = false;
    Changed();
    return true;
}

void TActionLog::SaveLog()
{
    const std::string name = SaveLogDialog ? SaveLogDialog() : std::string();
    if (name.empty()) return;
    if (FileExists(name) &&
        !DovraBase::ShowYesNoQuestion("File already exists. Do you want to overwrite selected log file?", false))
        return;
    LogFileName = name;
    WriteLogFile();
    Changed();
}

void TActionLog::FlushStream()
{
    if (!StreamToFile || !StreamPending) {
        StreamPending = false;
        return;
    }
    StreamPending = false;
    if (StreamLines.empty()) return;
    bool failed = false;
    {
        FileHandle file(LogFileName.empty() ? nullptr : std::fopen(LogFileName.c_str(), "r+b"));
        if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
            failed = true;
        } else {
            while (!StreamLines.empty()) {
                const std::string text = DovraBase::ReplaceAll(Separator, "\t\t", StreamLines.front()) + "\r\n";
                if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() ||
                    std::fflush(file.get()) != 0) {
                    failed = true;
                    break;
                }
                StreamLines.pop_front();
            }
            if (!failed) {
                const long size = std::ftell(file.get());
                if (size < 0) failed = true;
                else LogFileSize = static_cast<std::uint32_t>(size);
            }
            if (std::fclose(file.release()) != 0) failed = true;
        }
    }
    if (failed) {
        DovraBase::ShowErrorMessage("Error during streamed log! Setting stream to off.");
        StreamToFile = false;
    }
}

bool TActionLog::ClearLogFile()
{
    FileHandle file(LogFileName.empty() ? nullptr : std::fopen(LogFileName.c_str(), "wb"));
    if (!file || std::fclose(file.release()) != 0) {
        FileAccessFailed();
        return false;
    }
    LogFileSize = 0;
    StreamLines.clear();
    StreamPending = false;
    Changed();
    return true;
}

void TActionLog::FileAccessFailed()
{
    DovraBase::ShowErrorMessage(kAccessError);
    StreamToFile = false;
    LogFileName.clear();
    LogFileSize = 0;
    Changed();
}

std::uint32_t TActionLog::GetLogFileSize()
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(LogFileName), ec);
    FileHandle file(ec ? nullptr : std::fopen(LogFileName.c_str(), "rb"));
    if (!file) {
        FileAccessFailed();
        return 0;
    }
    LogFileSize = static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, UINT32_MAX));
    return LogFileSize;
}

std::string TActionLog::FileStatusText()
{
    const std::string view = " [View: " + std::to_string(LogLines.size()) + " lines]";
    if (!LogFileName.empty()) {
        const std::uint32_t size = GetLogFileSize();
        if (!LogFileName.empty()) return "[" + LogFileName + " (" + std::to_string(size) + " bytes)]" + view;
    }
    return "[No file]" + view;
}

void TActionLog::SetLogFileName(const std::string& name)
{
    if (FileExists(name)) {
        LogFileName = name;
    } else {
        LogFileName.clear();
        StreamToFile = false;
    }
    Changed();
}

void TActionLog::SetStreamToFile(bool checked)
{
    StreamToFile = checked;
    if (checked && !FileExists(LogFileName)) {
        const std::string name = SaveLogDialog ? SaveLogDialog() : std::string();
        if (!name.empty()) {
            LogFileName = name;
            if (FileExists(name)) {
                if (DovraBase::ShowYesNoQuestion("File already exists. Do you want to clear current log file?", false))
                    ClearLogFile();
            } else {
                ClearLogFile();
            }
        }
        if (!FileExists(LogFileName)) StreamToFile = false;
    }
    Changed();
}

// ---------------------------------------------------------------- workspace

void TActionLog::WriteXML(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("LOG_FILENAME", LogFileName);
    node->AddAttribute("STREAM_TO_FILE", Flag(StreamToFile));
    node->AddAttribute("LOG_CHANGES", Flag(Logging));
    node->AddAttribute("FORCE_LOG", Flag(ForceLog));
    node->AddAttribute("LOG_DIGITAL", Flag(LogDigital));
    node->AddAttribute("LOG_ANALOG", Flag(LogAnalog));
    node->AddAttribute("LOG_COUNTER", Flag(LogCounter));
}

void TActionLog::ReadXML(TXMLNode* node)
{
    if (!node) return;
    SetLogFileName(node->strGetAttributeValue("LOG_FILENAME", ""));
    std::int32_t stream = 0;
    if (ReadInt(node, "STREAM_TO_FILE", stream)) SetStreamToFile(stream != 0);
    // A missing or malformed switch takes its default.
    auto flag = [node](const char* key, bool defaultValue) {
        std::int32_t value = 0;
        return ReadInt(node, key, value) ? value != 0 : defaultValue;
    };
    Logging = flag("LOG_CHANGES", false);
    ForceLog = flag("FORCE_LOG", false);
    LogDigital = flag("LOG_DIGITAL", true);
    LogAnalog = flag("LOG_ANALOG", true);
    LogCounter = flag("LOG_COUNTER", true);
    Changed();
}
