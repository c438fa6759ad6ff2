#include "tools/ActionLog.h"

#include <QDateTime>
#include <QLocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/Slave.h"
#include "app/VarixPort.h"
#include "components/XmlRead.h"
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

const char* Flag(bool on) { return on ? "1" : "0"; }

// The log file itself, through the system calls, so that a short write is
// seen as one and the file can be cut back to where the line began.
class TPosixValueLogFile : public TValueLogFile {
public:
    ~TPosixValueLogFile() override { Close(); }
    bool Open(const std::string& name) override
    {
        Close();
        fd_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        return fd_ >= 0 || Failed();
    }
    long long Size() override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return Failed(), -1;
        return static_cast<long long>(st.st_size);
    }
    long long Append(const char* data, std::size_t size) override
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (n < 0) Failed();
                else error_ = "no space left";
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long long>(done);
    }
    bool Cut(long long size) override { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 || Failed(); }
    bool Close() override
    {
        if (fd_ < 0) return true;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || Failed();
    }
    std::string LastError() const override { return error_; }

private:
    bool Failed()
    {
        error_ = std::strerror(errno);
        return false;
    }
    int fd_ = -1;
    std::string error_;
};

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

void TActionLog::Say(const std::string& line)
{
    if (LogLine) LogLine(line);
}

// ---------------------------------------------------------------- logging

std::string TActionLog::BuildLine(TMDIChild* slave, TVarixPort* port) const
{
    const std::string time = OneField(TimeText ? TimeText() : CurrentTimeText());
    std::string milliamps, converted;
    switch (port->Kind) {
    case TVarixPort::KindAnalog:
        milliamps = DovraBase::FloatToStrDecimals(port->GetValueInMilliamps(), 2);
        converted = DovraBase::FloatToStrDecimals(port->GetConvertedValue(), 2);
        break;
    default: converted = std::to_string(port->GetValue()); break;
    }
    const std::string sep = Separator;
    return time + sep + OneField(slave->Caption()) + sep + OneField(slave->GetPortName(port->ID, false)) + sep +
           milliamps + sep + converted;
}

std::string TActionLog::OneField(std::string text)
{
    // The grid splits a line at the separator and the files write it as
    // tabs, one line per CR LF: a name or label holding any of them would
    // shift the columns or break the line, so each becomes a space.
    text = DovraBase::ReplaceAll(Separator, " ", text);
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    // Nor may its end and the separator after it read as a separator
    // ("x#LOG" then "#LOG#").
    const std::string sep = Separator;
    for (std::size_t at; (at = (text + sep).find(sep)) < text.size();) text[at] = ' ';
    return text;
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
        // Only a stopped stream lets lines pile up: the oldest go.
        if (StreamLines.size() >= MaxStreamLines) {
            StreamLines.pop_front();
            ++StreamLinesDropped_;
        }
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
    LogFileSize = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
    // The file holds every line now; none waits for the stream.
    PendingCut_ = -1;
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
    if (!StreamFile) StreamFile = std::make_unique<TPosixValueLogFile>();
    TValueLogFile& file = *StreamFile;
    if (LogFileName.empty() || !file.Open(LogFileName)) {
        file.Close();
        DovraBase::ShowErrorMessage("Error during streamed log! Setting stream to off.");
        StreamToFile = false;
        return;
    }
    // A line left in part by an earlier flush goes first.
    bool written = PendingCut_ < 0 || PendingCutFile_ != LogFileName || file.Cut(PendingCut_);
    if (written) PendingCut_ = -1;
    long long end = written ? file.Size() : -1;
    written = written && end >= 0;
    while (written && !StreamLines.empty()) {
        const std::string text = DovraBase::ReplaceAll(Separator, "\t\t", StreamLines.front()) + "\r\n";
        const long long n = file.Append(text.data(), text.size());
        if (n != static_cast<long long>(text.size())) {
            // Never a part of a line: what the file took of it goes again.
            if (n != 0 && !file.Cut(end)) {
                PendingCut_ = end;
                PendingCutFile_ = LogFileName;
            }
            written = false;
            break;
        }
        end += n;
        StreamLines.pop_front();
    }
    if (end >= 0) LogFileSize = static_cast<std::uint32_t>(std::min<long long>(end, UINT32_MAX));
    if (!file.Close()) written = false;
    // The file status follows each write.
    Changed();
    if (!written && !StreamStopped_) {
        StreamStopped_ = true;
        Say("Value log: writing to " + LogFileName + " stopped (" + file.LastError() +
            "); the lines wait and the next line tries again.");
    } else if (written && StreamStopped_) {
        StreamStopped_ = false;
        std::string line = "Value log: writing to " + LogFileName + " resumed";
        if (StreamLinesDropped_ > 0)
            line += "; " + std::to_string(StreamLinesDropped_) + " older lines could not be kept meanwhile";
        Say(line + ".");
        StreamLinesDropped_ = 0;
    }
    if (!StreamStopped_) StreamLinesDropped_ = 0;
}

bool TActionLog::ClearLogFile()
{
    FileHandle file(LogFileName.empty() ? nullptr : std::fopen(LogFileName.c_str(), "wb"));
    if (!file || std::fclose(file.release()) != 0) {
        FileAccessFailed();
        return false;
    }
    LogFileSize = 0;
    PendingCut_ = -1;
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

std::uint32_t TActionLog::GetLogFileSize() const { return LogFileSize; }

std::string TActionLog::FileStatusText() const
{
    const std::string view = " [View: " + std::to_string(LogLines.size()) + " lines]";
    if (!LogFileName.empty()) return "[" + LogFileName + " (" + std::to_string(LogFileSize) + " bytes)]" + view;
    return "[No file]" + view;
}

void TActionLog::SetLogFileName(const std::string& name)
{
    if (FileExists(name)) {
        LogFileName = name;
        // Read once here; from now on the log keeps the size as it writes.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(name), ec);
        LogFileSize = ec ? 0 : static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, UINT32_MAX));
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
    const std::string name = node->strGetAttributeValue("LOG_FILENAME", "");
    SetLogFileName(name);
    std::int32_t stream = 0;
    if (ReadXmlAttribute(node, "STREAM_TO_FILE", stream)) {
        // A load never waits for a person (it may be the unattended start):
        // a stream file that is gone is noted, and streaming stays off.
        if (stream != 0 && !FileExists(LogFileName)) {
            StreamToFile = false;
            Say(name.empty() ? std::string("Value log: the workspace streams to no file; streaming stays off.")
                             : "Value log: the stream file " + name + " cannot be opened; streaming stays off.");
        } else {
            SetStreamToFile(stream != 0);
        }
    }
    // A missing or malformed switch takes its default.
    auto flag = [node](const char* key, bool defaultValue) {
        std::int32_t value = 0;
        return ReadXmlAttribute(node, key, value) ? value != 0 : defaultValue;
    };
    Logging = flag("LOG_CHANGES", false);
    ForceLog = flag("FORCE_LOG", false);
    LogDigital = flag("LOG_DIGITAL", true);
    LogAnalog = flag("LOG_ANALOG", true);
    LogCounter = flag("LOG_COUNTER", true);
    Changed();
}
