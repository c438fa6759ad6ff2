#include "platform/PaintBatch.h"

#include <QThread>
#include <algorithm>
#include <utility>

namespace platform {
namespace {

int depth = 0;
int loopLevel = 0;
std::vector<PaintClient*> owed;

}  // namespace

PaintBatch::PaintBatch()
{
    if (depth++ == 0) loopLevel = QThread::currentThread()->loopLevel();
}

PaintBatch::~PaintBatch()
{
    if (--depth > 0) return;
    // A paint does not owe another; the list is taken whole all the same.
    std::vector<PaintClient*> clients;
    clients.swap(owed);
    for (PaintClient* client : clients) client->PaintOwed();
    clients.clear();
    if (owed.empty()) owed.swap(clients);  // keeps the capacity
}

bool PaintBatch::Open() { return depth > 0 && QThread::currentThread()->loopLevel() == loopLevel; }

void PaintBatch::Owe(PaintClient* client) { owed.push_back(client); }

void PaintBatch::Forget(PaintClient* client) { owed.erase(std::remove(owed.begin(), owed.end(), client), owed.end()); }

}  // namespace platform
