#pragma once
// Handing work from a worker thread to the main thread.
//
// Work is posted in order and never blocks the caller. A post tied to a
// context object is dropped when that object is gone before the main thread
// runs it, so a worker can never reach a window or packet owner that closed.
#include <functional>

class QObject;

namespace platform {

// Runs fn on the main thread's event loop, after the posts made before it.
// If context is destroyed first, fn is dropped. context must live on the
// main thread.
void PostToMain(QObject* context, std::function<void()> fn);

// Same, tied to the application object: dropped only when the application ends.
void PostToMain(std::function<void()> fn);

// True when called on the thread that runs the application's event loop
// (or when no application exists yet).
bool IsMainThread();

}  // namespace platform
