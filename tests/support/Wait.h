#pragma once
// Waits with a deadline: poll a condition while the main thread's events
// run, so posted work arrives. No test relies on a fixed sleep.
#include <chrono>
#include <functional>

namespace testsupport {

// Processes events until cond() is true or the timeout passes; returns cond().
// The default is wide: a wait that passes ends at its condition, and the
// sanitizers on a busy two-core machine make things up to ten times slower.
bool WaitFor(const std::function<bool()>& cond,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Processes the events that are pending (and those they post) for a while.
void ProcessEventsFor(std::chrono::milliseconds duration);

// Directory where tests leave artefacts (pictures) for a person to look at.
std::string ArtefactDirectory();

}  // namespace testsupport
