// k470-cycle-host (tests): a TWAIN host without Qt that either opens and closes the source many times
// in one process, reporting its threads and resident memory, or leaves the source in a given state and
// exits, as a host that quits without unwinding TWAIN does.
//
//   k470-cycle-host --cycles N [--ui hide|show]
//       prints "threads START AFTER1 AFTER10 END rss-kib AFTER10 END (NAMES)"
//   k470-cycle-host --exit-in open|enabled|disabled [--ui hide|show]
//       exits 0 from main with the source left in that state
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/twain/TwainHost.h"
#include "platform/twain/TwainTypes.h"

extern "C" TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF pData);

namespace {

namespace tw = k470::platform::twain;

// The names of the process's threads.
std::vector<std::string> threadNameList() {
    std::vector<std::string> names;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string name;
            std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
            names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// Threads other than Qt's worker pool: the pool makes its workers when work first comes (at most one
// per core) and ends them when idle, on its own timing, so they say nothing about a thread per load.
int threads() {
    int n = 0;
    for (const auto& name : threadNameList()) n += name != "Thread (pooled)";
    return n;
}

// The names of the threads, for a failure to show whose they are.
std::string threadNames() {
    std::string names;
    for (const auto& name : threadNameList()) names += (names.empty() ? "" : ",") + name;
    return names;
}

long rssKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Lets the source's window run for a while, as a host's idle time does.
void idle(tw::TwainHost& host, int ms) {
    for (k470::platform::Deadline d(static_cast<uint32_t>(ms), k470::platform::realClock()); !d.expired();) {
        host.poll(true);
        k470::platform::realClock().sleepMs(5);
    }
}

int usage() {
    std::fprintf(stderr, "usage: k470-cycle-host (--cycles N | --exit-in open|enabled|disabled) [--ui hide|show]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int cycles = 0;
    std::string exitIn;
    bool showUi = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--cycles")
            cycles = std::atoi(v.c_str());
        else if (a == "--exit-in")
            exitIn = v;
        else if (a == "--ui")
            showUi = v == "show";
        else
            return usage();
    }
    if ((cycles > 0) == !exitIn.empty()) return usage();
    // Never destroyed: a host that exits leaves TWAIN as it is (held by a static, so that the leak
    // checker sees it reachable to the end).
    static auto* host = new tw::TwainHost(tw::hostIdentity("K470", "Tests", "k470-cycle-host"), &DSM_Entry);
    try {
        const int start = threads();
        host->openDsm();
        if (!exitIn.empty()) {
            if (!host->openSource("Velkaro_K470", true)) return std::fprintf(stderr, "no source\n"), 1;
            if (exitIn != "open") {
                host->enable(showUi, false, nullptr);
                idle(*host, 200);
                if (exitIn == "disabled") host->disable();
            }
            std::exit(0);
        }
        int after1 = 0, after10 = 0;
        long rss10 = 0;
        for (int i = 1; i <= cycles; ++i) {
            if (!host->openSource("Velkaro_K470", true)) return std::fprintf(stderr, "no source\n"), 1;
            host->enable(showUi, false, nullptr);
            idle(*host, 20);
            host->disable();
            host->closeSource();
            if (i == 1) after1 = threads();
            if (i == 10) after10 = threads(), rss10 = rssKib();
        }
        std::printf("threads %d %d %d %d rss-kib %ld %ld (%s)\n", start, after1, after10, threads(), rss10, rssKib(),
                    threadNames().c_str());
        host->closeAll();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "k470-cycle-host: %s\n", e.what());
        return 1;
    }
}
