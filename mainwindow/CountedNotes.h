#pragma once
// Lines for a log about events that may come by the thousand (a peer's
// flood): the first line goes at once, the events after it within the
// period are counted, and one line per kind with its count is written when
// the period is over. A quiet period stops the timer; the next event is
// written at once again.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/Clock.h"

class TCountedNotes {
public:
    TCountedNotes(std::function<void(const std::string&)> write, platform::Clock::Duration period);

    // An event of kind (counted by kind): line is written when no line was
    // written this period; otherwise the event is counted, and the period's
    // end writes "<count> " + counted for the kind.
    void Note(const std::string& kind, const std::string& line, const std::string& counted);
    // Events counted and not yet written, of every kind.
    std::uint64_t Waiting() const;

private:
    void PeriodOver();

    std::function<void(const std::string&)> write_;
    platform::Clock::Duration period_;
    platform::Timer timer_;
    struct Count {
        std::uint64_t N = 0;
        std::string Text;
    };
    std::map<std::string, Count> counts_;
};
