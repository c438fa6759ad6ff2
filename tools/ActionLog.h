#pragma once
// The I/O value log without its window: the lines logged for the slave
// windows' port updates, the switches that choose what is logged, the log
// file with its streaming, the file status text and the workspace values.
//
// One line per logged update: time, slave caption, port name, value in mA
// and converted value joined by "#LOG#" (digital and counter lines have an
// empty mA field). The shared log keeps the newest 501 lines; each slave
// window keeps its own newest 200. A saved file holds the lines with one TAB
// between fields, a streamed file with two; every line ends in CR LF.
//
// The window (TActionLogForm) owns one and shows it; operator questions and
// messages go through the DovraBase dialogs, the file choice through
// SaveLogDialog. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "core/DynamicList.h"

class TMDIChild;
class TVarixPort;
class TXMLNode;

// Where the stream's lines go: the log file, opened for each flush and
// closed after it. Tests put a writer of their own in its place (a disk that
// fills up, a write that stops short).
class TValueLogFile {
public:
    virtual ~TValueLogFile() = default;
    // Opens the existing file for appending; false when it cannot.
    virtual bool Open(const std::string& name) = 0;
    // The file's size in bytes (where the next line goes); -1 on failure.
    virtual long long Size() = 0;
    // Writes at the end; the bytes written (fewer on a full disk), -1 on
    // failure.
    virtual long long Append(const char* data, std::size_t size) = 0;
    // Cuts the file back to size bytes; false on failure.
    virtual bool Cut(long long size) = 0;
    // False when the file did not close cleanly.
    virtual bool Close() = 0;
    // The text of the last failure.
    virtual std::string LastError() const = 0;
};

class TActionLog {
public:
    static constexpr std::size_t MaxLogLines = 501;
    // Lines kept for the stream while its file takes none (a full disk);
    // beyond them the oldest go, and the resumed stream says how many.
    static constexpr std::size_t MaxStreamLines = 10000;
    static constexpr const char* Separator = "#LOG#";

    // The line of one port update of a slave window.
    std::string BuildLine(TMDIChild* slave, TVarixPort* port) const;
    // A text made one field of a line: the separator, tabs and line breaks
    // inside it become spaces.
    static std::string OneField(std::string text);
    // Logs one port update (algorithm of the OnPortLog event); true when a
    // line was added.
    bool LogPort(TMDIChild* slave, TVarixPort* port);

    // Empties every slave window's lines and the log, and the lines waiting
    // for the stream; while streaming, the log file is rewritten (empty).
    void ClearLog();
    // Writes the log file anew from the log (one TAB per field separator);
    // lines waiting for the stream are dropped, the file has them all.
    // False, with the operator told, when the file cannot be written.
    bool WriteLogFile();
    // "Save Log" onto a chosen file: asks before overwriting an existing one,
    // then it becomes the log file and is written.
    void SaveLog();
    // The streaming flush: appends the waiting lines to the existing log file
    // (two TABs per separator), whole lines only. A file that cannot be opened
    // turns streaming off (the operator is told) and keeps the lines not yet
    // written. A line the file does not take whole (a full disk) is cut back
    // off it; the stream stays on, keeps its lines and tries again at the
    // flush after the next line, and the station's log hears once that it
    // stopped and once that it resumed. The file status follows the write.
    void FlushStream();
    // The stream stopped on a write error and waits for space.
    bool StreamStopped() const { return StreamStopped_; }
    // Creates the log file or cuts it to length 0; drops the waiting lines.
    // A failure forgets the file and turns streaming off.
    bool ClearLogFile();
    // The file takes the name when such a file exists; otherwise no file and
    // streaming off.
    void SetLogFileName(const std::string& name);
    // The stream check box changed (also when the program sets it).
    void SetStreamToFile(bool checked);
    // The size of the log file in bytes, as kept while writing it (read from
    // the file only when a file is named): the status never opens the file.
    std::uint32_t GetLogFileSize() const;
    // "[file (n bytes)] [View: m lines]" or "[No file] [View: m lines]".
    std::string FileStatusText() const;

    // The source of the grid: the log for "[All Slaves]", else the lines of
    // the slave window with that caption (none when there is no such window).
    const std::deque<std::string>* GridSource(const std::string& filter) const;
    // The grid rows of a source, each line cut into its fields.
    static std::vector<std::vector<std::string>> GridRows(const std::deque<std::string>& lines);

    // Workspace values (the window's own place and size are the window's).
    void WriteXML(TXMLNode* node) const;
    void ReadXML(TXMLNode* node);

    // The main window's slave windows (not owned).
    TDynamicList<TMDIChild>* SlaveList = nullptr;
    std::deque<std::string> LogLines;
    std::deque<std::string> StreamLines;
    std::string LogFileName;
    std::uint32_t LogFileSize = 0;
    bool Logging = true;
    bool StreamPending = false;
    bool GridPending = false;
    bool ForceLog = false;
    bool LogDigital = true;
    bool LogAnalog = true;
    bool LogCounter = true;
    // The state of the "Stream to file" check box.
    bool StreamToFile = false;

    // The time text of a new line; the system locale's short date and long
    // time when unset.
    std::function<std::string()> TimeText;
    // The file choice of "Save Log" and of streaming; empty when cancelled.
    std::function<std::string()> SaveLogDialog;
    // Called after anything shown by the window changed (status, check box).
    std::function<void()> OnChange;
    // A line for the station's log: what the log meets without asking the
    // operator (a stream file gone at a workspace load, a full disk).
    std::function<void(const std::string&)> LogLine;
    // The stream's file; the real file when unset.
    std::unique_ptr<TValueLogFile> StreamFile;

    static std::string CurrentTimeText();

private:
    void Changed();
    void Say(const std::string& line);
    // Set after a write error until a flush wrote every waiting line again.
    bool StreamStopped_ = false;
    // Where a line the file took only in part must be cut back to, when
    // cutting it failed at once (-1: nothing to cut).
    long long PendingCut_ = -1;
    std::string PendingCutFile_;
    // Lines dropped while the stream was stopped.
    std::size_t StreamLinesDropped_ = 0;
    // Forgets the file after a failed access and tells the operator.
    void FileAccessFailed();
};
