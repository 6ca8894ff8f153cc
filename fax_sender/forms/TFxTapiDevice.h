#pragma once
// The main window's telephone line: the line layer's device (the configured serial device or the
// simulated modem) putting its port on the port component. In the windowed program the port's loop
// runs on a thread of its own, so the engine never waits on the window and the window never waits
// on the line; the open and close reports come to the window thread, posted.

#include "fax_sender/components/FaxNotifier.h"
#include "fax_sender/forms/LineDevice.h"
#include "platform/serial/LineDevice.h"

#include <string>

namespace k470::kelvane {

class TFxTapiDevice final : public ILineDevice {
public:
    // sim serves the line "sim" (may be null when another line is configured). ownThread: the
    // port's loop runs on its own thread; otherwise whoever owns the port runs it.
    TFxTapiDevice(IWindowThread& window, platform::serial::ISimulatedLine* sim, bool ownThread,
                  std::string line = platform::serial::configuredFaxLine());

    void configAndOpen(TFxComPort& port) override;
    bool cancelCall(TFxComPort& port) override;

    platform::serial::LineDevice& device() { return device_; }

private:
    platform::serial::LineDevice device_;
    bool ownThread_;
};

}  // namespace k470::kelvane
