#pragma once
// Giving freed heap memory back to the system.
//
// A burst of large, short-lived allocations (a workspace's parse tree, a
// network body that inflates to megabytes) leaves the allocator holding the
// freed pages: its thresholds grow with the largest blocks it saw, so tens of
// MB stay resident after the work is done. TrimHeapSoon asks for one trim of
// the heap from the event loop after the delay; further asks while one is
// pending join it. Main thread only. Blocks of 256 KiB and more are given
// back as soon as they are freed (see Heap.cpp).

#include <chrono>

namespace platform {

void TrimHeapSoon(std::chrono::milliseconds delay);

}  // namespace platform
