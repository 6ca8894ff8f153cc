#include "fax_sender/components/qt/QtWindowThread.h"

#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace k470::kelvane {

void QtWindowThread::send(const std::function<void()>& fn) {
    if (QThread::currentThread() == target_->thread()) {
        fn();
        return;
    }
    // The same as Qt's blocking connection, but the hand-back is a plain C++ mutex, so the thread
    // checker sees that the window's reads of the engine's records end before the engine goes on.
    struct Call {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        target_,
        [call, &fn] {
            fn();
            {
                std::lock_guard<std::mutex> g(call->m);
                call->done = true;
            }
            call->cv.notify_one();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(call->m);
    call->cv.wait(lock, [&] { return call->done; });
}

void QtWindowThread::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        target_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

}  // namespace k470::kelvane
