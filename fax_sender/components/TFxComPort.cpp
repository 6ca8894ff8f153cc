#include "fax_sender/components/TFxComPort.h"

#include "platform/paths/Paths.h"

#include <fstream>

namespace k470::kelvane {

TFxComPort::~TFxComPort() { close(); }

std::filesystem::path TFxComPort::fileFor(const std::string& name)
{
    const std::filesystem::path p(name);
    return p.is_absolute() ? p : platform::paths::modelDir() / p;
}

void TFxComPort::open(std::unique_ptr<platform::serial::SerialPort> port)
{
    close();
    owned_ = std::move(port);
    start(*owned_);
}

void TFxComPort::attach(platform::serial::SerialPort& port)
{
    close();
    start(port);
}

void TFxComPort::start(platform::serial::SerialPort& port)
{
    port_ = &port;
    port.setSpeed(Baud);
    dispatcher_ = std::make_unique<platform::serial::PortDispatcher>(port);
    dispatcher_->setLogging(Logging);
    dispatcher_->setTrace(Tracing, "TFxComPort");
}

void TFxComPort::close()
{
    if (!dispatcher_)
        return;
    // Both files are for people after the fact; failing to write them must not stop the close.
    if (Tracing && !TraceName.empty()) {
        std::ofstream out(fileFor(TraceName), std::ios::binary | std::ios::trunc);
        out << dispatcher_->traceText();
    }
    if (Logging && !LogName.empty()) {
        std::ofstream out(fileFor(LogName), std::ios::binary | std::ios::trunc);
        for (const auto& line : dispatcher_->dispatchLog())
            out << line << '\n';
    }
    dispatcher_.reset();
    if (port_)
        port_->close();
    port_ = nullptr;
    owned_.reset();
}

}  // namespace k470::kelvane
