/*
 * Hands the line opened by the platform device to the port component, and relays the device's open
 * and close reports to whichever callbacks are set when they arrive.
 */
#include "fax_sender/forms/TFxTapiDevice.h"

namespace k470::kelvane {

TFxTapiDevice::TFxTapiDevice(IWindowThread& window, platform::serial::ISimulatedLine* sim, bool ownThread,
                             std::string line)
    : device_([&window](std::function<void()> fn) { window.post(std::move(fn)); }, sim, std::move(line)),
      ownThread_(ownThread) {
    device_.OnPortOpen = [this] {
        if (OnTapiPortOpen) OnTapiPortOpen();
    };
    device_.OnPortClose = [this] {
        if (OnTapiPortClose) OnTapiPortClose();
    };
}

void TFxTapiDevice::configAndOpen(TFxComPort& port) {
    // The participant joins the dispatcher after the port is open, and the port's own loop starts
    // last, so the participant is registered before the first turn.
    device_.configAndOpen([&](platform::serial::OpenedLine& line) {
        port.open(std::move(line.port));
        if (line.participant) port.dispatcher()->addParticipant(line.participant);
        if (ownThread_) port.startDispatchThread();
    });
}

bool TFxTapiDevice::cancelCall(TFxComPort& port) {
    return device_.cancelCall([&port] { port.close(); });
}

}  // namespace k470::kelvane
