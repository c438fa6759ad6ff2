#include "platform/Heap.h"

#include <malloc.h>

#include <QCoreApplication>
#include <QTimer>

namespace platform {

namespace {
bool trimPending = false;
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
