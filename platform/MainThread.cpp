#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform {

void PostToMain(QObject* context, std::function<void()> fn)
{
    if (!context || !fn) return;
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void PostToMain(std::function<void()> fn)
{
    PostToMain(QCoreApplication::instance(), std::move(fn));
}

bool IsMainThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace platform
