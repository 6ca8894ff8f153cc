#pragma once
// Counting the process's threads, for tests that check a scan leaves no thread behind.
#include "platform/clock/Clock.h"

#include <cstddef>
#include <dirent.h>
#include <thread>

namespace k470::test {

inline std::size_t listedTasks() {
    std::size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// The threads the kernel lists for this process now. A count taken as a baseline can still include
// a thread joined a moment ago (see below), so checks compare with "at most the baseline".
inline std::size_t threadCount() {
    // A sanitizer may start a helper thread of its own with the first thread the process makes;
    // one thread made and joined first keeps it out of the counts the tests compare. The wait lets
    // that thread leave the list (a sanitizer's helper stays, and the wait then ends after 200 ms).
    static const bool warm = [] {
        const std::size_t before = listedTasks();
        std::thread([] {}).join();
        const platform::Deadline deadline(200, platform::realClock());
        while (listedTasks() > before && !deadline.expired()) std::this_thread::yield();
        return true;
    }();
    (void)warm;
    return listedTasks();
}

// The count once threads already joined have left /proc: the kernel lets a join return a moment
// before it removes the thread's entry, so the count right after a join can still include it. A
// thread that really outlives its join stays counted after the wait (a second of wall time).
inline std::size_t settledThreadCount(std::size_t expected) {
    std::size_t n = threadCount();
    const platform::Deadline deadline(1000, platform::realClock());
    while (n > expected && !deadline.expired()) {
        std::this_thread::yield();
        n = threadCount();
    }
    return n;
}

}  // namespace k470::test
