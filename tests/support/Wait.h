#pragma once
// Waits with a deadline: poll a condition while the main thread's events
// run, so posted work arrives. No test relies on a fixed sleep.
#include <chrono>
#include <functional>

namespace testsupport {

// The deadline of a wait for something that is bound to happen (an answer, a
// link, a window shown): wide, because a wait that passes ends at its event,
// and the sanitizers on a busy two-core machine make things many times slower.
// A wait for a pause of the program's own is at least five times that pause.
inline constexpr std::chrono::seconds kEventDeadline{60};

// Processes events until cond() is true or the timeout passes; returns cond().
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kEventDeadline);

// Processes the events that are pending (and those they post) for a while.
void ProcessEventsFor(std::chrono::milliseconds duration);

// Directory where tests leave artefacts (pictures) for a person to look at.
std::string ArtefactDirectory();

}  // namespace testsupport
