/*
 * Builds the list of selectable fax lines and manages one line from open to hang-up. Opening gets
 * a port from the simulated modem or from a TermiosPort, lets the caller attach to it, and only
 * then marks the line open. Both the open and the close are announced through the posted report,
 * so handlers run after the call that caused them has moved on.
 */
#include "platform/serial/LineDevice.h"

#include "platform/serial/TermiosPort.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <tuple>

namespace k470::platform::serial {

std::string configuredFaxLine() {
    const char* v = std::getenv("K470_FAX_LINE");
    return v && *v ? std::string(v) : std::string("sim");
}

std::vector<std::string> lineDeviceNames(const std::string& configured, const std::filesystem::path& devDir) {
    static const char* const kinds[] = {"ttyS", "ttyUSB", "ttyACM"};
    // (kind, number, path): ttyS2 before ttyS10.
    std::vector<std::tuple<int, long, std::string>> found;
    // With the error code, a directory that cannot be opened gives an empty loop, and only the
    // configured line is offered.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(devDir, ec)) {
        const std::string name = e.path().filename().string();
        for (int k = 0; k < 3; ++k) {
            const std::string prefix = kinds[k];
            // A name equal to the prefix is refused here, because all_of below would accept an
            // empty digit string.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string digits = name.substr(prefix.size());
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            // The tuple order does the sorting: ttyS10 becomes (0, 10, path) and so precedes
            // ttyUSB0, which becomes (1, 0, path).
            found.emplace_back(k, std::strtol(digits.c_str(), nullptr, 10), e.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    if (!configured.empty()) out.push_back(configured);
    for (const auto& f : found)
        if (std::get<2>(f) != configured) out.push_back(std::get<2>(f));
    return out;
}

}  // namespace k470::platform::serial

// ---- the line device -------------------------------------------------------------------------

namespace k470::platform::serial {

LineDevice::LineDevice(Post post, ISimulatedLine* sim, std::string line)
    : post_(std::move(post)), sim_(sim), line_(std::move(line)) {}

void LineDevice::report(std::function<void()> LineDevice::*which) {
    // The handler is read when the report runs, and only while this device still exists.
    post_([this, alive = std::weak_ptr<int>(alive_), which] {
        // The weak pointer expires with the device, and it is tested first so that a late report
        // does not touch a destroyed object. An unset handler is skipped.
        if (alive.lock() && this->*which) (this->*which)();
    });
}

void LineDevice::configAndOpen(const std::function<void(OpenedLine&)>& attach) {
    if (open_) throw std::runtime_error("The fax line " + line_ + " is already open");
    OpenedLine opened;
    if (line_ == "sim") {
        if (!sim_) throw std::runtime_error("No simulated fax modem in this program");
        opened = sim_->open();
        // Set before attach runs, so that the catch below knows there is a modem to hang up.
        simOpen_ = true;
    } else {
        auto port = std::make_unique<TermiosPort>();
        std::string error;
        if (!port->open(line_, error)) throw std::runtime_error("Cannot open the fax line " + error);
        opened.port = std::move(port);
    }
    try {
        attach(opened);
    } catch (...) {
        // A failed attach is undone in the order the modem expects, port first and then hang-up.
        // open_ is still false, so the line can be opened again.
        if (opened.port) opened.port->close();
        if (simOpen_) sim_->hangUp();
        simOpen_ = false;
        throw;
    }
    open_ = true;
    report(&LineDevice::OnPortOpen);
}

bool LineDevice::cancelCall(const std::function<void()>& detach) {
    // detach comes first because hangUp expects the port to be closed already.
    if (detach) detach();
    if (simOpen_) sim_->hangUp();
    simOpen_ = false;
    open_ = false;
    report(&LineDevice::OnPortClose);
    return true;
}

}  // namespace k470::platform::serial
