#pragma once
// Counts the queued calls (posted meta-call events) an object receives, for
// tests that check how many hand-overs between threads, or posts of an object
// to itself, a piece of work costs. Watch qApp to count every post.
#include <QEvent>
#include <QObject>
#include <QPointer>

namespace testsupport {

class PostCounter : public QObject {
public:
    explicit PostCounter(QObject& watched) : watched_(&watched) { watched.installEventFilter(this); }
    ~PostCounter() override { Stop(); }
    // Stops counting; Posts keeps what was counted.
    void Stop()
    {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = nullptr;
    }
    int Posts = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall) ++Posts;
        return false;
    }

private:
    QPointer<QObject> watched_;
};

}  // namespace testsupport
