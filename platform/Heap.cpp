#include "platform/Heap.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QTimer>

namespace platform {

namespace {
bool trimPending = false;

// Blocks of 256 KiB and more (inflated network bodies, their reallocations
// while they grow, large parse buffers) get pages of their own, given back
// the moment they are freed. Left to itself the allocator raises this
// threshold to the largest block freed so far (up to 32 MiB), after which a
// flood of large bodies is served from the heap and stays resident between
// trims. Set once for every process that links this file.
const bool kLargeBlocksMapped = [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return true;
}();
}  // namespace

void TrimHeapSoon(std::chrono::milliseconds delay)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        malloc_trim(0);
        return;
    }
    if (trimPending) return;
    trimPending = true;
    QTimer::singleShot(delay, app, [] {
        trimPending = false;
        malloc_trim(0);
    });
}

}  // namespace platform
