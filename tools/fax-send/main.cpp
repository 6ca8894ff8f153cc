// fax-send: sends APF files to a number through a fax modem without any window. With --line sim
// the simulated modem answers in-process on virtual time (a whole call takes a moment); with a
// device path (a real modem, or the pty that faxsim prints) it runs in real time.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "platform/args/NumberArg.h"
#include "platform/clock/Clock.h"
#include "platform/paths/PendingFile.h"
#include "platform/process/RunGuarded.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/PortDispatcher.h"
#include "platform/serial/TermiosPort.h"
#include "simulator/modem/LoopbackModem.h"
#include "simulator/modem/SimConfigJson.h"
#include "simulator/modem/SimPages.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace k470;
using namespace k470::kelvane;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: fax-send [--line sim|DEVICE] [--class detect|1|2|2.0] --number N [--station ID]\n"
                 "                [--header TEXT] [--recipient TEXT] [--attempts N] [--retry-wait SECONDS]\n"
                 "                [--sim-config FILE.json] [--sim-fclass LIST] [--pages DIR] [--transcript FILE]\n"
                 "                [--trace FILE] [--software-flow] FILE.apf...\n");
}

struct Printer : IFaxNotices {
    std::vector<std::string> files;
    std::string number;
    std::size_t next = 0;
    std::string current;  // the fax being sent, to name in a message
    bool finished = false;
    int code = 0;
    int lastStatus = 0;

    bool nextFax(TFaxData& fax) override {
        if (next >= files.size()) return false;
        current = files[next++];
        afSetNextFax(fax, number, current, "");
        return true;
    }
    void status(TFaxData& fax, bool, bool) override {
        if (fax.statusCode != lastStatus) {
            lastStatus = fax.statusCode;
            std::printf("status %d %s\n", fax.statusCode, faxStatusText(fax.statusCode).c_str());
        }
    }
    void log(TFaxData& fax, TFaxLogCode c) override {
        const char* what = c == TFaxLogCode::lfaxTransmitStart ? "start"
                           : c == TFaxLogCode::lfaxTransmitOk  ? "ok"
                                                               : "fail";
        std::printf("log %s %s %s\n", what, fax.phoneNumber.c_str(), fax.faxFileName.c_str());
    }
    void error(TFaxData&, int c) override { std::printf("error %d %s\n", c, faxErrorText(c).c_str()); }
    void finish(TFaxData&, int c) override {
        finished = true;
        code = c;
    }
};

struct Options {
    std::string line = "sim", cls = "detect", station = "K470";
    std::string header = "To : $R          $D $T                      From : $I ";
    std::string recipient, simConfig, simClasses, pagesDir, transcriptFile, traceFile;
    int attempts = 1, retryWait = 30;
    bool softwareFlow = false;
    ClassType classType = ClassType::ctDetect;
};

// Reads the command line into the options and the owner's job list; an exit code when the program
// should stop here (help or a usage error), -1 to go on.
int parseArgs(int argc, char** argv, Options& o, Printer& notes) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // A value its option does not take ends the run as a usage error, as a missing one does.
        const auto whole = [&](int low, int high) {
            try {
                return k470::platform::args::WholeNumberAs<int>(value(), a, low, high);
            } catch (const k470::platform::args::ArgError& e) {
                std::fprintf(stderr, "fax-send: %s\n", e.what());
                usage();
                std::exit(2);
            }
        };
        if (a == "--line")
            o.line = value();
        else if (a == "--class")
            o.cls = value();
        else if (a == "--number")
            notes.number = value();
        else if (a == "--station")
            o.station = value();
        else if (a == "--header")
            o.header = value();
        else if (a == "--recipient")
            o.recipient = value();
        else if (a == "--attempts")
            o.attempts = whole(1, 65535);  // the engine takes 0 as endless redialling
        else if (a == "--retry-wait")
            o.retryWait = whole(0, 86400);
        else if (a == "--sim-config")
            o.simConfig = value();
        else if (a == "--sim-fclass")
            o.simClasses = value();
        else if (a == "--pages")
            o.pagesDir = value();
        else if (a == "--transcript")
            o.transcriptFile = value();
        else if (a == "--trace")
            o.traceFile = value();
        else if (a == "--software-flow")
            o.softwareFlow = true;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            usage();
            return 2;
        } else {
            notes.files.push_back(a);
        }
    }
    if (notes.number.empty() || notes.files.empty()) {
        usage();
        return 2;
    }
    if (o.cls == "1")
        o.classType = ClassType::ctClass1;
    else if (o.cls == "2")
        o.classType = ClassType::ctClass2;
    else if (o.cls == "2.0")
        o.classType = ClassType::ctClass2_0;
    else if (o.cls != "detect") {
        usage();
        return 2;
    }
    return -1;
}

// Writes a record of the call whole, or says why not; a record that cannot be written fails the run.
bool written(const std::string& file, const std::string& text) {
    const std::string why = platform::paths::writeWholeFile(file, text);
    if (!why.empty()) std::fprintf(stderr, "fax-send: %s\n", why.c_str());
    return why.empty();
}

// The port of the line: the simulated modem on a loopback port (virtual time), or a device.
bool openLine(const Options& o, std::unique_ptr<platform::serial::SerialPort>& port,
              std::unique_ptr<sim::modem::LoopbackModem>& modem) {
    std::string err;
    if (o.line != "sim") {
        auto tp = std::make_unique<platform::serial::TermiosPort>();
        if (!tp->open(o.line, err)) {
            std::fprintf(stderr, "fax-send: %s\n", err.c_str());
            return false;
        }
        port = std::move(tp);
        return true;
    }
    // The simulated line runs on virtual time: every wait of the call passes at once.
    platform::setClock(std::make_shared<platform::VirtualClock>(0, 0));
    sim::modem::SimConfig cfg;
    if (!o.simConfig.empty() && !sim::modem::loadSimConfigFile(o.simConfig, cfg, err)) {
        std::fprintf(stderr, "fax-send: %s\n", err.c_str());
        return false;
    }
    if (!o.simClasses.empty()) cfg.fclassList = o.simClasses;
    auto lp = std::make_unique<platform::serial::LoopbackPort>();
    modem = std::make_unique<sim::modem::LoopbackModem>(*lp, cfg);
    port = std::move(lp);
    return true;
}

// What the simulated modem saw: pages, violations, the transcript and the pages as files. False
// when something was wrong.
bool reportSimulatedCall(const Options& o, sim::modem::LoopbackModem& modem) {
    bool ok = true;
    const auto& tr = modem.modem().transcript();
    std::printf("pages received: %zu, violations: %zu\n", tr.pages.size(), tr.violations.size());
    for (const auto& v : tr.violations) std::printf("violation: %s\n", v.c_str());
    ok = tr.violations.empty();
    if (!o.transcriptFile.empty()) ok = written(o.transcriptFile, tr.toText()) && ok;
    if (o.pagesDir.empty()) return ok;
    for (const auto& p : tr.pages) {
        const std::string base = o.pagesDir + "/page-" + std::to_string(p.number);
        std::string err;
        if (!sim::modem::writePageTiff(p, base + ".tif", err) ||
            !sim::modem::writePagePbm(p, base + ".tif", base + ".pbm", err)) {
            std::printf("page %d: %s\n", p.number, err.c_str());
            ok = false;
        }
    }
    return ok;
}

int send(int argc, char** argv, Printer& notes) {
    Options o;
    if (const int rc = parseArgs(argc, argv, o, notes); rc >= 0) return rc;
    // A record that could never be written is refused before anyone is called.
    for (const std::string& file : {o.transcriptFile, o.traceFile})
        if (const std::string problem = file.empty() ? "" : platform::paths::outputProblem(file); !problem.empty()) {
            std::fprintf(stderr, "fax-send: %s\n", problem.c_str());
            return 1;
        }
    std::unique_ptr<platform::serial::SerialPort> port;
    std::unique_ptr<sim::modem::LoopbackModem> modem;
    if (!openLine(o, port, modem)) return 2;
    platform::serial::PortDispatcher disp(*port);
    if (modem) disp.addParticipant(modem.get());
    disp.setLogging(true);
    disp.setTrace(!o.traceFile.empty(), "fax-send");

    TC12Kelvane* rec = nullptr;
    if (fInitC12Kelvane(rec, o.station, &disp, &notes) != ecOK) {
        std::fprintf(stderr, "fax-send: %s\n", faxErrorText(ecOutOfMemory).c_str());
        return 1;
    }
    rec->fax->faxClass = o.classType;
    rec->fax->connectAttempts = o.attempts;
    rec->fax->retryWait = o.retryWait * 1675 / 92;
    rec->fax->recipient = o.recipient;
    if (o.softwareFlow) rec->fax->faxOptions |= foSoftwareFlow;
    rec->headerLine = o.header;
    fStartTransmit(*rec);
    const bool ran = disp.run([&] { return notes.finished; });
    if (!ran) std::printf("error: the line went quiet before the batch finished\n");
    std::printf("Finished: %d %s\n", notes.code, notes.code ? faxErrorText(notes.code).c_str() : "OK");

    int rc = notes.finished && notes.code == 0 ? 0 : 1;
    if (!o.traceFile.empty() && !written(o.traceFile, disp.traceText())) rc = 1;
    if (modem && !reportSimulatedCall(o, *modem)) rc = 1;
    fDoneC12Kelvane(rec);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    Printer notes;
    return platform::runGuarded("fax-send", notes.current, [&] { return send(argc, argv, notes); });
}
