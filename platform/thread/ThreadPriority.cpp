#include "platform/thread/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace k470::platform {

bool raiseCurrentThreadPriority() {
    // On Linux a nice value belongs to the thread; RLIMIT_NICE says how low an unprivileged thread
    // may take it (the limit r allows nice values down to 20 - r).
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno != 0) return false;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    const long floor = limit.rlim_cur == RLIM_INFINITY ? -20 : 20 - static_cast<long>(limit.rlim_cur);
    const int target = static_cast<int>(floor < -20 ? -20 : floor);
    if (target >= current) return false;
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), target) == 0;
}

}  // namespace k470::platform
