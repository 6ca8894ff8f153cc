#include "twain_source/session/qt/DsUiThread.h"

#include <QApplication>
#include <QPixmapCache>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace k470::ds {

namespace {

// The module stays loaded once a process has loaded it (it is linked never to be unmapped), so what
// lives here lives as long as the process: one window thread, one QApplication of the source's own,
// made once and never destroyed. Nothing here is torn down at exit either: the windows and the
// application belong to the window thread, and the exiting thread must not destroy them (Qt objects
// die on their own thread or not at all). Hence plain objects made with new and never deleted.
struct UiState {
    std::function<void()> idleWork;
    QApplication* ownApp = nullptr;
};

UiState& state() {
    static UiState* s = new UiState;
    return *s;
}

class UiThread {
public:
    UiThread() {
        std::thread t([this] { loop(); });
        id_ = t.get_id();
        t.detach();
        RegisterExitStop();
    }

    bool onThisThread() const { return std::this_thread::get_id() == id_; }

    // False once the process has begun to exit: the thread no longer takes calls.
    bool run(const std::function<void()>& call) {
        if (onThisThread()) {
            // A host calling from inside the source's own notification: run it in place.
            call();
            return true;
        }
        std::unique_lock l(m_);
        done_.wait(l, [this] { return job_ == nullptr || stop_; });
        if (stop_) return false;
        job_ = &call;
        finished_ = false;
        wake_.notify_all();
        done_.wait(l, [this] { return finished_; });
        return true;
    }

    // At exit: the thread finishes the call it may be running, then stops for good before anything
    // of Qt's is destroyed by the exiting thread.
    void stopForExit() {
        std::unique_lock l(m_);
        stop_ = true;
        wake_.notify_all();
        if (onThisThread()) return;  // exit called from inside a call of the source's: it never returns
        done_.wait(l, [this] { return parked_; });
    }

    // At exit the thread must stop before anything of Qt's is destroyed. Qt makes process-wide objects
    // (the pixmap cache with its timer, ...) when the window first needs them, and their destructors
    // run before any exit handler registered earlier, so an exit handler alone comes too late. The
    // main thread's thread-local objects go before every exit handler: a host calling from its main
    // thread stops the window thread from there. For a host that exits from another thread, an exit
    // handler, registered again once the application exists, does what it can.
    static void RegisterExitStop();
    static void WatchMainThreadExit();

private:
    // Qt's process-wide objects are destroyed by the exiting thread, after this one has parked. The
    // pixmap cache runs a flush timer that lives on this thread while it holds pixmaps; emptied here,
    // the timer stops on its own thread, and the cache's end has no timer to stop from another.
    static void releaseThreadTimers() {
        if (state().ownApp) QPixmapCache::clear();
    }

    // Blocks for good: with every signal blocked and a condition nobody signals, the thread never runs
    // Qt code again while the process ends around it.
    void park(std::unique_lock<std::mutex>& l) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        parked_ = true;
        done_.notify_all();
        std::condition_variable never;
        for (;;) never.wait(l);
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
            if (stop_) {
                releaseThreadTimers();
                park(l);
            }
            if (state().ownApp && state().idleWork) {
                l.unlock();
                state().idleWork();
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
    std::thread::id id_;
};

enum class Mode { Undecided, HostThread, OwnThread };
Mode g_mode = Mode::Undecided;

UiThread& uiThread() {
    static UiThread* thread = new UiThread;
    return *thread;
}

void UiThread::RegisterExitStop() {
    std::atexit([] { uiThread().stopForExit(); });
}

void UiThread::WatchMainThreadExit() {
    struct StopAtExit {
        ~StopAtExit() { uiThread().stopForExit(); }
    };
    // Only the main thread's: another thread's would go when that thread ends, not the process.
    static thread_local bool looked = false;
    if (looked) return;
    looked = true;
    if (::gettid() != ::getpid()) return;
    static thread_local StopAtExit watch;
    (void)watch;
}

}  // namespace

bool RunOnUiThread(const std::function<void()>& call) {
    // Decided once, at the first call: a host that runs Qt already owns the event loop.
    if (g_mode == Mode::Undecided) g_mode = QCoreApplication::instance() ? Mode::HostThread : Mode::OwnThread;
    if (g_mode == Mode::HostThread) {
        call();
        return true;
    }
    UiThread::WatchMainThreadExit();
    return uiThread().run(call);
}

void SetUiIdleWork(std::function<void()> work) { state().idleWork = std::move(work); }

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
    state().ownApp = new QApplication(argc, argv);
    UiThread::RegisterExitStop();
    return true;
}

}  // namespace k470::ds
