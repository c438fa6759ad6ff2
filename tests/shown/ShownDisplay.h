#pragma once
// The display the tests of shown windows run on, set by their entry point.
#include "shown/VirtualDisplay.h"

namespace shown {

// Null or not started: the tests run offscreen.
inline VirtualDisplay* Display = nullptr;

inline bool OnVirtualDisplay() { return Display && Display->Started(); }
inline bool WithWindowManager() { return OnVirtualDisplay() && Display->HasWindowManager(); }

}  // namespace shown
