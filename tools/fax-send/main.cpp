// fax-send: sends APF files to a number through a fax modem without any window. With --line sim
// the simulated modem answers in-process on virtual time (a whole call takes a moment); with a
// device path (a real modem, or the pty that faxsim prints) it runs in real time.
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"
#include "platform/clock/Clock.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/PortDispatcher.h"
#include "platform/serial/TermiosPort.h"
#include "simulator/modem/LoopbackModem.h"
#include "simulator/modem/SimConfigJson.h"
#include "simulator/modem/SimPages.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace k470;
using namespace k470::kelvane;

namespace {

void usage()
{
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
    bool finished = false;
    int code = 0;
    int lastStatus = 0;

    bool nextFax(TFaxData& fax) override
    {
        if (next >= files.size())
            return false;
        afSetNextFax(fax, number, files[next++], "");
        return true;
    }
    void status(TFaxData& fax, bool, bool) override
    {
        if (fax.statusCode != lastStatus) {
            lastStatus = fax.statusCode;
            std::printf("status %d %s\n", fax.statusCode, faxStatusText(fax.statusCode).c_str());
        }
    }
    void log(TFaxData& fax, TFaxLogCode c) override
    {
        const char* what = c == TFaxLogCode::lfaxTransmitStart ? "start"
                           : c == TFaxLogCode::lfaxTransmitOk  ? "ok"
                                                               : "fail";
        std::printf("log %s %s %s\n", what, fax.phoneNumber.c_str(), fax.faxFileName.c_str());
    }
    void error(TFaxData&, int c) override { std::printf("error %d %s\n", c, faxErrorText(c).c_str()); }
    void finish(TFaxData&, int c) override
    {
        finished = true;
        code = c;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    std::string line = "sim", cls = "detect", station = "K470", header = "To : $R          $D $T                      From : $I ";
    std::string recipient, simConfig, simClasses, pagesDir, transcriptFile, traceFile;
    int attempts = 1, retryWait = 30;
    bool softwareFlow = false;
    Printer notes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--line") line = value();
        else if (a == "--class") cls = value();
        else if (a == "--number") notes.number = value();
        else if (a == "--station") station = value();
        else if (a == "--header") header = value();
        else if (a == "--recipient") recipient = value();
        else if (a == "--attempts") attempts = std::atoi(value().c_str());
        else if (a == "--retry-wait") retryWait = std::atoi(value().c_str());
        else if (a == "--sim-config") simConfig = value();
        else if (a == "--sim-fclass") simClasses = value();
        else if (a == "--pages") pagesDir = value();
        else if (a == "--transcript") transcriptFile = value();
        else if (a == "--trace") traceFile = value();
        else if (a == "--software-flow") softwareFlow = true;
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
    ClassType classType = ClassType::ctDetect;
    if (cls == "1") classType = ClassType::ctClass1;
    else if (cls == "2") classType = ClassType::ctClass2;
    else if (cls == "2.0") classType = ClassType::ctClass2_0;
    else if (cls != "detect") {
        usage();
        return 2;
    }

    const bool sim = line == "sim";
    std::unique_ptr<platform::serial::SerialPort> port;
    std::unique_ptr<sim::modem::LoopbackModem> modem;
    if (sim) {
        // The simulated line runs on virtual time: every wait of the call passes at once.
        platform::setClock(std::make_shared<platform::VirtualClock>(0, 0));
        sim::modem::SimConfig cfg;
        std::string err;
        if (!simConfig.empty() && !sim::modem::loadSimConfigFile(simConfig, cfg, err)) {
            std::fprintf(stderr, "fax-send: %s\n", err.c_str());
            return 2;
        }
        if (!simClasses.empty())
            cfg.fclassList = simClasses;
        auto lp = std::make_unique<platform::serial::LoopbackPort>();
        modem = std::make_unique<sim::modem::LoopbackModem>(*lp, cfg);
        port = std::move(lp);
    } else {
        auto tp = std::make_unique<platform::serial::TermiosPort>();
        std::string err;
        if (!tp->open(line, err)) {
            std::fprintf(stderr, "fax-send: %s\n", err.c_str());
            return 2;
        }
        port = std::move(tp);
    }
    platform::serial::PortDispatcher disp(*port);
    if (modem)
        disp.addParticipant(modem.get());
    disp.setLogging(true);
    disp.setTrace(!traceFile.empty(), "fax-send");

    TC12Kelvane* rec = nullptr;
    if (fInitC12Kelvane(rec, station, &disp, &notes) != ecOK) {
        std::fprintf(stderr, "fax-send: %s\n", faxErrorText(ecOutOfMemory).c_str());
        return 1;
    }
    rec->fax->faxClass = classType;
    rec->fax->connectAttempts = attempts;
    rec->fax->retryWait = retryWait * 1675 / 92;
    rec->fax->recipient = recipient;
    if (softwareFlow)
        rec->fax->faxOptions |= foSoftwareFlow;
    rec->headerLine = header;
    fStartTransmit(*rec);
    const bool ran = disp.run([&] { return notes.finished; });
    if (!ran)
        std::printf("error: the line went quiet before the batch finished\n");
    std::printf("Finished: %d %s\n", notes.code, notes.code ? faxErrorText(notes.code).c_str() : "OK");

    if (!traceFile.empty()) {
        std::ofstream(traceFile) << disp.traceText();
    }
    int rc = notes.finished && notes.code == 0 ? 0 : 1;
    if (modem) {
        const auto& tr = modem->modem().transcript();
        std::printf("pages received: %zu, violations: %zu\n", tr.pages.size(), tr.violations.size());
        for (const auto& v : tr.violations)
            std::printf("violation: %s\n", v.c_str());
        if (!tr.violations.empty())
            rc = 1;
        if (!transcriptFile.empty())
            std::ofstream(transcriptFile) << tr.toText();
        if (!pagesDir.empty()) {
            for (const auto& p : tr.pages) {
                const std::string base = pagesDir + "/page-" + std::to_string(p.number);
                std::string err;
                if (!sim::modem::writePageTiff(p, base + ".tif", err) ||
                    !sim::modem::writePagePbm(p, base + ".tif", base + ".pbm", err)) {
                    std::printf("page %d: %s\n", p.number, err.c_str());
                    rc = 1;
                }
            }
        }
    }
    fDoneC12Kelvane(rec);
    return rc;
}
