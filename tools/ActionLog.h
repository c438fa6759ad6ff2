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
#include <string>

#include "core/DynamicList.h"

class TMDIChild;
class TVarixPort;
class TXMLNode;

class TActionLog {
public:
    static constexpr std::size_t MaxLogLines = 501;
    static constexpr const char* Separator = "#LOG#";

    // The line of one port update of a slave window.
    std::string BuildLine(TMDIChild* slave, TVarixPort* port) const;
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
    // (two TABs per separator). A failure turns streaming off and keeps the
    // lines not yet written. The file status is not refreshed.
    void FlushStream();
    // Creates the log file or cuts it to length 0; drops the waiting lines.
    // A failure forgets the file and turns streaming off.
    bool ClearLogFile();
    // The file takes the name when such a file exists; otherwise no file and
    // streaming off.
    void SetLogFileName(const std::string& name);
    // The stream check box changed (also when the program sets it).
    void SetStreamToFile(bool checked);
    // The size of the log file in bytes; on failure the file is forgotten.
    std::uint32_t GetLogFileSize();
    // "[file (n bytes)] [View: m lines]" or "[No file] [View: m lines]".
    std::string FileStatusText();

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

    static std::string CurrentTimeText();

private:
    void Changed();
    // Forgets the file after a failed access and tells the operator.
    void FileAccessFailed();
};
