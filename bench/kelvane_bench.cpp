// The fax sender as a user meets it: kelvane from its start to its main window shown on an X
// display, and Send to the first dial command for an A4 page (the conversion and the set-up of the
// call; the line is the simulated modem in the port's loop on virtual time). Real milliseconds;
// goal under 0.5 s each.
#include "fax_sender/forms/tests/SentPageCheck.h"
#include "fax_sender/forms/TFxTapiDevice.h"
#include "fax_sender/forms/TkvMain.h"
#include "platform/clock/Clock.h"
#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TestRoot.h"
#include "simulator/faxline/SimFaxLine.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace k470;
using namespace k470::kelvane;

// Measures two waits of a fax user: program start to visible main window, and Send to the first
// dial command. The first starts the real executable on an X display and watches its error output
// for a marker line; the second builds the form in this process and pumps its posted work and port
// loop by hand until the simulated modem has received a dial command. Both seed the registry of a
// temporary root, stop the clock before tearing a round down, and report a median beside the
// benchmark's own mean.
void ownAddress() {}
fs::path binDir() { return platform::moduleFolderOf(reinterpret_cast<const void*>(&ownAddress)); }

// Works on its own copy, so the caller's order is kept. With an even count it takes the upper
// middle: of ten samples, the sixth smallest. No samples give 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// An X display for the program: the one this process has, or an Xvfb of its own.
class Display {
public:
    Display() {
        // A non-empty DISPLAY wins and no server is started.
        if (const char* d = std::getenv("DISPLAY"); d && *d) {
            name_ = d;
            return;
        }
        for (int n = 190; n < 200 && name_.empty(); ++n) {
            // A lock file marks a display number as taken, so the search moves to the next of 190
            // to 199.
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            xvfb_.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
            // Without a runnable Xvfb the name stays empty, which the benchmark reports as an
            // error.
            if (!xvfb_.waitForStarted(5000)) return;
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(n);
            // A started process is not yet a listening server. The socket file shows that clients
            // can connect, so it is polled every 5 ms for up to 5 seconds.
            for (platform::Deadline d(5000, platform::realClock()); !fs::exists(socket) && !d.expired();)
                platform::realClock().sleepMs(5);
            if (fs::exists(socket)) name_ = ":" + std::to_string(n);
        }
    }
    ~Display() {
        // True only for a server started here; an inherited display is left alone.
        if (xvfb_.state() != QProcess::NotRunning) {
            xvfb_.terminate();
            xvfb_.waitForFinished(5000);
        }
    }
    const std::string& name() const { return name_; }

private:
    QProcess xvfb_;
    // Empty means that no display is available.
    std::string name_;
};

void BM_KelvaneStartToMainWindowShown(benchmark::State& state) {
    k470::test::TempRoot root{{.virtualClock = false}};
    platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", "0123\nSmith\n");
    // Lives outside the loop, so one display serves all rounds and its start-up is not timed.
    Display display;
    if (display.name().empty()) {
        state.SkipWithError("no X display and no Xvfb");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(display.name()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("K470_FAX_SCRIPT", "");
        p.setProcessEnvironment(env);
        const auto start = std::chrono::steady_clock::now();
        p.start(QString::fromStdString((binDir() / "kelvane").string()), {});
        std::string err;
        // Output is gathered in one string because the marker may arrive split over two reads. The
        // 1 ms wait keeps the timing error small, and the deadline ends a round whose window never
        // appears.
        for (platform::Deadline d(10000, platform::realClock());
             err.find("kelvane: shown TkvMain") == std::string::npos && !d.expired();) {
            p.waitForReadyRead(1);
            err += p.readAllStandardError().toStdString();
        }
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The time is already taken, so ending the child costs nothing in the figure; waiting for
        // it keeps rounds from overlapping.
        p.kill();
        p.waitForFinished(2000);
        // The loop also ends on the deadline, so the marker is checked again before the sample
        // counts.
        if (err.find("kelvane: shown TkvMain") == std::string::npos) {
            state.SkipWithError(("kelvane never showed its window: " + err).c_str());
            return;
        }
        ms.push_back(took);
        // Samples are kept in milliseconds, but the library expects seconds.
        state.SetIterationTime(took / 1000.0);
    }
    state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_KelvaneStartToMainWindowShown)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SendToFirstDialA4(benchmark::State& state) {
    k470::test::TempRoot root;
    root.clock()->setReadStep(0);
    platform::registry().setString(platform::Hive::CurrentUser, kKelvaneKey, "FaxList", "0123\nSmith\n");
    platform::paths::ensureDir(platform::paths::faxDir());
    kelvane::test::BmpPicture a4;
    a4.width = 1654;
    a4.height = 2339;
    a4.bpp = 1;
    a4.palette = {{0, 0, 0}, {255, 255, 255}};
    a4.pixel = [](int x, int y) -> kelvane::test::Rgb {
        return (y % 300 < 4 || (x + y) % 211 < 3) ? kelvane::test::Rgb{0, 0, 0} : kelvane::test::Rgb{1, 1, 1};
    };
    // Written once before the loop, so making the picture is not timed.
    kelvane::test::writeFile(platform::paths::faxDir() / "fax.bmp", kelvane::test::makeBmp(a4));
    std::vector<double> ms;
    for (auto _ : state) {
        // New objects per round give an empty transcript, so a dial command from an earlier round
        // cannot end this one. The order matters too: the form is destroyed first, before the
        // line, window and simulator it was built on.
        sim::modem::SimFaxLine sim("");
        SameThreadWindow window;
        TFxTapiDevice line(window, &sim, false, "sim");
        kelvane::test::NoDialogs ui;
        TkvMain main(platform::registry(), ui, line, window);
        main.FormShow();
        // False until a modem exists, then true once a command starting with ATD is in its
        // transcript.
        const auto dialled = [&] {
            const auto* m = sim.loopModem();
            if (!m) return false;
            for (const auto& c : m->transcript().commands)
                if (c.starts_with("ATD")) return true;
            return false;
        };
        // The form is already shown, so only the click and what follows it are timed.
        const auto start = std::chrono::steady_clock::now();
        main.KelvaneClick();
        while (!dialled()) {
            // Everything shares this thread, so posted work runs only when pumped here. It goes
            // first; with none waiting, the port's loop runs until something is posted or the dial
            // is seen. No dispatcher, or a run that returns false, means no progress is possible.
            if (window.hasPosted()) {
                window.runPosted();
                continue;
            }
            auto* d = main.FxComPort1.dispatcher();
            if (!d || !d->run([&] { return window.hasPosted() || dialled(); })) {
                state.SkipWithError("the call never dialled");
                return;
            }
        }
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // Reaching the dial is not enough: a message box or a missing output file means the
        // conversion failed, and the sample is dropped.
        if (!root.messages().boxes().empty() || !fs::exists(main.apfFile())) {
            state.SkipWithError(("the page was not converted: " +
                                 (root.messages().boxes().empty() ? std::string() : root.messages().boxes()[0].text))
                                    .c_str());
            return;
        }
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
        state.counters["apf_kb"] = static_cast<double>(fs::file_size(main.apfFile())) / 1024.0;
        // Hang up before the next round.
        main.kvExitClick();
        // The same pumping without the clock, until the form has closed. The guard limits it to
        // 100,000 passes, and it stops early when nothing is posted and the port has no
        // dispatcher.
        for (int guard = 0; !main.closed() && guard < 100000; ++guard) {
            if (window.hasPosted())
                window.runPosted();
            else if (auto* d = main.FxComPort1.dispatcher())
                d->run([&] { return window.hasPosted(); });
            else
                break;
        }
    }
    state.counters["median_ms"] = median(ms);
}
BENCHMARK(BM_SendToFirstDialA4)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
