#pragma once
// Paints of one piece of the main thread's work, made together when it ends.
//
// A widget that asks Qt for a paint (update) is painted in a turn of the
// event loop of its own: a posted request, one more turn and its system
// calls. Work that changes what a widget shows, perhaps several times, in
// one event (a poll's sent report and its answer, a poll timer's request)
// opens a batch; a widget that takes part owes its paint to the batch
// instead, and the end of the outermost batch paints each owed widget once,
// at once. Outside a batch, or in an event loop nested in it (a message box
// opened by the work), widgets ask Qt as usual. Main thread only.
#include <vector>

namespace platform {

// A widget that can owe its paint to a batch.
class PaintClient {
public:
    // Makes the paint owed (the batch has ended).
    virtual void PaintOwed() = 0;

protected:
    ~PaintClient() = default;
};

class PaintBatch {
public:
    PaintBatch();
    ~PaintBatch();
    PaintBatch(const PaintBatch&) = delete;
    PaintBatch& operator=(const PaintBatch&) = delete;

    // Whether a batch is open at this level of the event loop.
    static bool Open();
    // Owes the client's paint to the open batch; the client owes at most
    // one at a time (it keeps track itself).
    static void Owe(PaintClient* client);
    // The client goes away: its owed paint is dropped.
    static void Forget(PaintClient* client);
};

}  // namespace platform
