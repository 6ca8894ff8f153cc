#pragma once
// The window thread of a Qt program as the fax notifier sees it: calls from the dispatcher's thread
// wait until the window thread has run them; calls made on the window thread itself run at once.

#include "fax_sender/components/FaxNotifier.h"

#include <QObject>

namespace k470::kelvane {

class QtWindowThread final : public IWindowThread {
public:
    // target lives on the window thread (the main window, or qApp).
    explicit QtWindowThread(QObject* target) : target_(target) {}
    void send(const std::function<void()>& fn) override;
    void post(std::function<void()> fn) override;

private:
    QObject* target_;
};

}  // namespace k470::kelvane
