#pragma once
// Drives a dialog form opened by a modal Execute without blocking the test:
// a timer looks for a visible form of type Form among the top-level windows
// and acts on it once. Should the form not close afterwards, or never come
// up, the test fails after a deadline instead of hanging (wide: a dialog's
// first show is slow under the sanitizers on a busy machine).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace testsupport {

template <typename Form>
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(Form*)> action)
    {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this, action] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* form = dynamic_cast<Form*>(w);
                if (!form || !form->isVisible()) continue;
                if (!acted_) {
                    acted_ = true;
                    action(form);
                } else if (clock_.elapsed() > kDeadlineMs) {
                    ADD_FAILURE() << "the form did not close";
                    form->reject();
                }
                return;
            }
            if (!acted_ && clock_.elapsed() > kDeadlineMs) {
                ADD_FAILURE() << "the form never came up";
                timer_.stop();
            }
        });
        timer_.start(5);
    }
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    bool Acted() const { return acted_; }

private:
    static constexpr qint64 kDeadlineMs = 30000;
    QTimer timer_;
    QElapsedTimer clock_;
    bool acted_ = false;
};

}  // namespace testsupport
