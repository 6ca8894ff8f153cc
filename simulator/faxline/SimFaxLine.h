#pragma once
// The simulated fax modem as the fax sender's line: a fresh modem for every call, on a
// pseudo-terminal in real time (the line opens it as it would open any serial device), or on a
// loopback port inside the port's own loop when the process runs on virtual time.
//
// K470_FAX_SIM=<config.json> scripts the modem (keys as in SimConfigJson.h); at the end of each call
// the folder holding that file receives what the modem got: transcript.txt (each call appended) and
// page-N.tif / page-N.pbm, numbered on across the calls of the process.

#include "platform/serial/LineDevice.h"
#include "simulator/modem/LoopbackModem.h"
#include "simulator/modem/PtyModem.h"

#include <filesystem>
#include <memory>
#include <string>

namespace k470::sim::modem {

class SimFaxLine final : public platform::serial::ISimulatedLine {
public:
    // K470_FAX_SIM, or empty.
    static std::string configFromEnvironment();

    // An empty configFile: the modem's defaults, and nothing is written.
    explicit SimFaxLine(std::string configFile = configFromEnvironment());
    ~SimFaxLine() override;

    platform::serial::OpenedLine open() override;
    void hangUp() override;

    // The modem of the call in progress when it sits in the port's loop (virtual time), else null.
    const SimModem* loopModem() const { return loop_ ? &loop_->modem() : nullptr; }
    // The finished calls of this line, and the last one's transcript.
    int calls() const { return calls_; }
    const SimTranscript& lastTranscript() const { return last_; }

private:
    void keep(const SimTranscript& tr);

    std::string configFile_;
    std::unique_ptr<PtyModem> pty_;
    std::unique_ptr<LoopbackModem> loop_;
    SimTranscript last_;
    int calls_ = 0;
    int pagesKept_ = 0;
};

}  // namespace k470::sim::modem
