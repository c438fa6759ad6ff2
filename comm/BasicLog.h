#pragma once
// Small in-memory text logs with a name and a bounded length. Every line is
// stamped with the date and time at which it was added. The main window keeps
// one collection; the communication stack writes its network events into the
// log "CommStackLog" and the pro-network window shows it.
#include <cstdint>
#include <string>

#include "core/DynamicList.h"

// One line of a log.
class TBasicLogItem {
public:
    // Stamps Date (short date) and Time (hh:mm:ss) from the current time.
    explicit TBasicLogItem(const std::string& text);

    std::string Date;
    std::string Time;
    std::string Text;
};

using TLogItemList = TDynamicList<TBasicLogItem>;

class TBasicLog {
public:
    TBasicLog(const std::string& name, std::uint32_t itemLimit);
    ~TBasicLog();

    TBasicLog(const TBasicLog&) = delete;
    TBasicLog& operator=(const TBasicLog&) = delete;

    // Trims the log, then appends a new line with the text.
    void AddLine(const std::string& text);
    // The line at index (0 is the oldest), or null when out of range.
    TBasicLogItem* GetItem(std::uint32_t index) const;
    std::uint32_t GetCount() const;

    TLogItemList* Items;
    std::string Name;
    std::uint32_t ItemLimit;
    std::uint32_t TrimCount = 10;

private:
    // Makes room before a new line: at most ItemLimit - TrimCount lines stay.
    void Trim();
};

using TBasicLogList = TDynamicList<TBasicLog>;

class TBasicLogCollection {
public:
    TBasicLogCollection();
    ~TBasicLogCollection();

    TBasicLogCollection(const TBasicLogCollection&) = delete;
    TBasicLogCollection& operator=(const TBasicLogCollection&) = delete;

    // The log listed under that name, or null.
    TBasicLog* FindLog(const std::string& name) const;
    // Adds a log of that name with a limit of 100 lines unless one exists.
    void AddLog(const std::string& name);

    TBasicLogList* Logs;
};
