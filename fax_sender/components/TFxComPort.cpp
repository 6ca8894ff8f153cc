#include "fax_sender/components/TFxComPort.h"

#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"

#include <fstream>

namespace k470::kelvane {

TFxComPort::~TFxComPort() { close(); }

std::filesystem::path TFxComPort::fileFor(const std::string& name) {
    const std::filesystem::path p(name);
    return p.is_absolute() ? p : platform::paths::modelDir() / p;
}

void TFxComPort::open(std::unique_ptr<platform::serial::SerialPort> port) {
    close();
    owned_ = std::move(port);
    start(*owned_);
}

void TFxComPort::attach(platform::serial::SerialPort& port) {
    close();
    start(port);
}

void TFxComPort::start(platform::serial::SerialPort& port) {
    port_ = &port;
    port.setSpeed(Baud);
    port.setHardwareFlow((HWFlowOptions & hwfRequireCTS) != 0);
    dispatcher_ = std::make_unique<platform::serial::PortDispatcher>(port);
    dispatcher_->setLogging(Logging);
    dispatcher_->setTrace(Tracing, "TFxComPort");
}

void TFxComPort::startDispatchThread() {
    if (!dispatcher_ || thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this, d = dispatcher_.get()] {
        while (!stop_.load()) {
            // run() gives up when nothing is armed and nothing can arrive on its own; a call
            // posted from the window may still come, so look again shortly (in real time: on
            // virtual time there is nothing to skip ahead to).
            if (!d->run([this] { return stop_.load(); })) platform::realClock().sleepMs(2);
        }
    });
}

void TFxComPort::close() {
    if (thread_.joinable()) {
        stop_ = true;
        if (dispatcher_) dispatcher_->wake();
        thread_.join();
    }
    if (!dispatcher_) return;
    // Both files are for people after the fact; failing to write them must not stop the close.
    if (Tracing && !TraceName.empty()) {
        std::ofstream out(fileFor(TraceName), std::ios::binary | std::ios::trunc);
        out << dispatcher_->traceText();
    }
    if (Logging && !LogName.empty()) {
        std::ofstream out(fileFor(LogName), std::ios::binary | std::ios::trunc);
        for (const auto& line : dispatcher_->dispatchLog()) out << line << '\n';
    }
    dispatcher_.reset();
    if (port_) port_->close();
    port_ = nullptr;
    owned_.reset();
}

}  // namespace k470::kelvane
