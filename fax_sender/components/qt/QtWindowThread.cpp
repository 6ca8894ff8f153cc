#include "fax_sender/components/qt/QtWindowThread.h"

#include <QThread>

namespace k470::kelvane {

void QtWindowThread::send(const std::function<void()>& fn)
{
    if (QThread::currentThread() == target_->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(target_, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void QtWindowThread::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(target_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

}  // namespace k470::kelvane
