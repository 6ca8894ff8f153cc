// faxsim: the simulated fax modem on a pseudo-terminal. Prints the pty's path, answers until it is
// interrupted (or its standard input closes), then writes the transcript and the received pages.
#include "simulator/modem/PtyModem.h"
#include "simulator/modem/SimConfigJson.h"
#include "simulator/modem/SimPages.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/clock/Clock.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"

using namespace k470::sim::modem;

namespace {
// Shared by the signal handler and the wait loop. The handler does nothing but set it; the modem
// is stopped and the files are written in run, after the loop sees the flag.
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

// working: the file being read or written, for the message when something escapes.
int run(int argc, char** argv, std::string& working) {
    std::string configFile, transcriptFile, pagesDir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, without its value, fails this test and ends in the usage message
        // with code 2.
        if ((a == "--config" || a == "--transcript" || a == "--pages") && i + 1 < argc) {
            (a == "--config" ? configFile : a == "--transcript" ? transcriptFile : pagesDir) = argv[++i];
        } else {
            std::fprintf(stderr, "usage: faxsim [--config FILE.json] [--transcript FILE] [--pages DIR]\n");
            return 2;
        }
    }
    SimConfig cfg;
    std::string err;
    working = configFile;
    if (!configFile.empty() && !loadSimConfigFile(configFile, cfg, err)) {
        std::fprintf(stderr, "faxsim: %s\n", err.c_str());
        return 2;
    }
    // A transcript that could never be written is refused before the modem answers anyone.
    if (const std::string problem = transcriptFile.empty() ? "" : k470::platform::paths::outputProblem(transcriptFile);
        !problem.empty()) {
        std::fprintf(stderr, "faxsim: %s\n", problem.c_str());
        return 1;
    }
    PtyModem modem(cfg);
    if (!modem.start(err)) {
        std::fprintf(stderr, "faxsim: %s\n", err.c_str());
        return 1;
    }
    // The handlers are in place before the path is printed, because whoever reads the path may
    // send a signal at once, and the default action would end the program with no transcript.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("%s\n", modem.path().c_str());
    // Output to a pipe is buffered, so without the flush a script waiting for the path would hang.
    std::fflush(stdout);
    bool stdinOpen = true;
    while (!g_stop) {
        if (stdinOpen) {
            pollfd p{0, POLLIN, 0};
            // The zero timeout keeps the loop from blocking. Input bytes are read and dropped; end
            // of file or a read error stops the program just as a signal does.
            if (poll(&p, 1, 0) > 0) {
                char b[256];
                if (read(0, b, sizeof b) <= 0) stdinOpen = false, g_stop = true;
            }
        }
        k470::platform::sleepMs(20);
    }
    modem.stop();
    // One copy, taken after the modem has stopped, serves the transcript file, the pages and the
    // closing count.
    const SimTranscript tr = modem.transcript();
    working = transcriptFile;
    int rc = 0;
    if (!transcriptFile.empty())
        if (const std::string why = k470::platform::paths::writeWholeFile(transcriptFile, tr.toTimedText());
            !why.empty()) {
            std::fprintf(stderr, "faxsim: %s\n", why.c_str());
            // A failed transcript sets the exit code but does not return, so the received pages
            // are still written.
            rc = 1;
        }
    if (!pagesDir.empty())
        for (const auto& p : tr.pages) {
            const std::string base = pagesDir + "/page-" + std::to_string(p.number);
            working = base + ".tif";
            // The order matters: the PBM step is given the path of the TIFF just written, and is
            // skipped if that failed. Page 2 gives page-2.tif, then page-2.pbm. A failed page does
            // not stop the next.
            if (!writePageTiff(p, base + ".tif", err) || !writePagePbm(p, base + ".tif", base + ".pbm", err)) {
                std::fprintf(stderr, "faxsim: page %d: %s\n", p.number, err.c_str());
                rc = 1;
            }
        }
    // Goes to stderr, leaving the pty's path alone on stdout. Violations are counted here but do
    // not change the exit code.
    std::fprintf(stderr, "faxsim: %zu pages, %zu violations\n", tr.pages.size(), tr.violations.size());
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // Lives outside run so that the name is still there when an exception has unwound it.
    std::string working;
    return k470::platform::runGuarded("faxsim", working, [&] { return run(argc, argv, working); });
}
