#include "twain_source/session/DsUiThread.h"

#include <QApplication>

#include <csignal>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace k470::ds {

namespace {

// Made at load, so they outlive the window thread (made at the first call) at unload.
std::function<void()> g_idleWork;
std::function<void()> g_teardown;
// The QApplication the source made (never the host's).
std::unique_ptr<QApplication> g_ownApp;

std::function<void()>& idleWork() { return g_idleWork; }
std::unique_ptr<QApplication>& ownApp() { return g_ownApp; }

class UiThread {
public:
    UiThread() : thread_([this] { loop(); }) {}
    ~UiThread() {
        // The windows go first, then the application they lived in, both on the thread they belong to.
        run([] {
            if (g_teardown) g_teardown();
            idleWork() = nullptr;
            ownApp().reset();
        });
        // The thread is not joined: it stays blocked until the process ends. Qt keeps objects of
        // its own past the application (loaded plugins) that remember the thread they were made on
        // and read that thread's record when the process exits; an ended thread has freed it.
        std::unique_lock l(m_);
        stop_ = true;
        wake_.notify_all();
        done_.wait(l, [this] { return parked_; });
        thread_.detach();
    }

    bool onThisThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    void run(const std::function<void()>& call) {
        if (onThisThread()) {
            // A host calling from inside the source's own notification: run it in place.
            call();
            return;
        }
        std::unique_lock l(m_);
        done_.wait(l, [this] { return job_ == nullptr; });
        job_ = &call;
        finished_ = false;
        wake_.notify_all();
        done_.wait(l, [this] { return finished_; });
    }

private:
    // Blocks for good inside the thread library, which releases the lock only once the thread waits
    // there: the module may be unloaded as soon as the destructor has the lock, and this thread
    // never runs its code again. With every signal blocked nothing wakes the wait; its condition
    // is never signalled and outlives the module.
    void park(std::unique_lock<std::mutex>& l) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        parked_ = true;
        done_.notify_all();
        auto* never = new std::condition_variable;
        for (;;) never->wait(l);
    }

    void loop() {
        std::unique_lock l(m_);
        for (;;) {
            if (job_) {
                const std::function<void()>* call = job_;
                l.unlock();
                (*call)();
                l.lock();
                job_ = nullptr;
                finished_ = true;
                done_.notify_all();
                continue;
            }
            if (stop_) park(l);
            if (ownApp() && idleWork()) {
                l.unlock();
                idleWork()();
                l.lock();
                // Waiting for the host's next call, at most until the next idle tick.
                if (!job_ && !stop_) wake_.wait_for(l, std::chrono::milliseconds(10));
            } else {
                wake_.wait(l, [this] { return job_ != nullptr || stop_; });
            }
        }
    }

    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void()>* job_ = nullptr;
    bool finished_ = false;
    bool stop_ = false;
    bool parked_ = false;
    std::thread thread_;
};

enum class Mode { Undecided, HostThread, OwnThread };
Mode g_mode = Mode::Undecided;

UiThread& uiThread() {
    static UiThread thread;
    return thread;
}

}  // namespace

void SetUiTeardown(std::function<void()> teardown) { g_teardown = std::move(teardown); }

void RunOnUiThread(const std::function<void()>& call) {
    // Decided once, at the first call: a host that runs Qt already owns the event loop.
    if (g_mode == Mode::Undecided) g_mode = QCoreApplication::instance() ? Mode::HostThread : Mode::OwnThread;
    if (g_mode == Mode::HostThread) {
        call();
        return;
    }
    uiThread().run(call);
}

void SetUiIdleWork(std::function<void()> work) { idleWork() = std::move(work); }

bool EnsureQtApplication(std::string* error) {
    if (QCoreApplication::instance()) {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
        if (error) *error = "the host's Qt application has no widgets";
        return false;
    }
    // Without a platform to show windows on, Qt would end the host's process.
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        if (error) *error = "no display to show the window on";
        return false;
    }
    static int argc = 1;
    static char name[] = "Vel_K470";
    static char* argv[] = {name, nullptr};
    ownApp() = std::make_unique<QApplication>(argc, argv);
    return true;
}

bool OwnsQtApplication() { return ownApp() != nullptr; }

}  // namespace k470::ds
