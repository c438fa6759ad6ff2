#include "mainwindow/CountedNotes.h"

TCountedNotes::TCountedNotes(std::function<void(const std::string&)> write, platform::Clock::Duration period)
    : write_(std::move(write)), period_(period)
{
    timer_.OnTimeout = [this] { PeriodOver(); };
}

void TCountedNotes::Note(const std::string& kind, const std::string& line, const std::string& counted)
{
    if (timer_.IsActive()) {
        Count& count = counts_[kind];
        ++count.N;
        count.Text = counted;
        return;
    }
    if (write_) write_(line);
    timer_.Start(period_, true);
}

std::uint64_t TCountedNotes::Waiting() const
{
    std::uint64_t n = 0;
    for (const auto& [kind, count] : counts_) n += count.N;
    return n;
}

void TCountedNotes::PeriodOver()
{
    if (counts_.empty()) {
        timer_.Stop();
        return;
    }
    for (const auto& [kind, count] : counts_)
        if (write_) write_(std::to_string(count.N) + " " + count.Text);
    counts_.clear();
}
