#include "simulator/faxline/SimFaxLine.h"

#include "platform/clock/Clock.h"
#include "platform/serial/LoopbackPort.h"
#include "platform/serial/TermiosPort.h"
#include "simulator/modem/SimConfigJson.h"
#include "simulator/modem/SimPages.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace k470::sim::modem {

std::string SimFaxLine::configFromEnvironment() {
    const char* v = std::getenv("K470_FAX_SIM");
    return v ? std::string(v) : std::string();
}

SimFaxLine::SimFaxLine(std::string configFile) : configFile_(std::move(configFile)) {}

SimFaxLine::~SimFaxLine() {
    if (pty_ || loop_) hangUp();
}

platform::serial::OpenedLine SimFaxLine::open() {
    if (pty_ || loop_) throw std::runtime_error("The simulated fax modem is already in a call");
    SimConfig cfg;
    std::string error;
    // A configuration that cannot be read fails the open: a modem that silently runs on its
    // defaults would make a scripted fault pass unnoticed.
    if (!configFile_.empty() && !loadSimConfigFile(configFile_, cfg, error))
        throw std::runtime_error("Simulated fax modem: " + error);
    platform::serial::OpenedLine line;
    if (platform::virtualClock()) {
        auto port = std::make_unique<platform::serial::LoopbackPort>();
        loop_ = std::make_unique<LoopbackModem>(*port, std::move(cfg));
        line.participant = loop_.get();
        line.port = std::move(port);
        return line;
    }
    pty_ = std::make_unique<PtyModem>(std::move(cfg));
    auto port = std::make_unique<platform::serial::TermiosPort>();
    if (!pty_->start(error) || !port->open(pty_->path(), error)) {
        pty_.reset();
        throw std::runtime_error("Simulated fax modem: " + error);
    }
    line.port = std::move(port);
    return line;
}

void SimFaxLine::hangUp() {
    if (pty_) {
        pty_->stop();
        last_ = pty_->transcript();
    } else if (loop_) {
        last_ = loop_->modem().transcript();
    } else {
        return;
    }
    pty_.reset();
    loop_.reset();
    keep(last_);
    ++calls_;
}

void SimFaxLine::keep(const SimTranscript& tr) {
    if (configFile_.empty()) return;
    const std::filesystem::path dir = std::filesystem::path(configFile_).parent_path();
    {
        const auto mode = calls_ == 0 ? std::ios::trunc : std::ios::app;
        std::ofstream out(dir / "transcript.txt", std::ios::binary | mode);
        out << "call " << calls_ + 1 << "\n" << tr.toText();
    }
    for (const auto& p : tr.pages) {
        const std::string base = (dir / ("page-" + std::to_string(++pagesKept_))).string();
        std::string error;
        // What the modem received is evidence for people and tests; a page that cannot be written
        // leaves a note in the transcript folder instead of stopping the program.
        if (!writePageTiff(p, base + ".tif", error) || !writePagePbm(p, base + ".tif", base + ".pbm", error))
            std::ofstream(dir / "transcript.txt", std::ios::app) << "page " << pagesKept_ << ": " << error << "\n";
    }
}

}  // namespace k470::sim::modem
