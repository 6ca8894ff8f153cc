#pragma once
// The telephone line as the main window uses it: open the configured line onto the port component
// and report the open port later (never from inside the call), end the call and report the closed
// port. The line layer implements it over a real device or the simulated modem; tests script it.

#include "fax_sender/components/TFxComPort.h"

#include <functional>

namespace k470::kelvane {

class ILineDevice {
public:
    virtual ~ILineDevice() = default;
    // Throws when the line cannot be opened; otherwise OnTapiPortOpen follows, queued.
    virtual void configAndOpen(TFxComPort& port) = 0;
    // Closes the port; OnTapiPortClose follows, queued. False when there was no call to end.
    virtual bool cancelCall(TFxComPort& port) = 0;

    std::function<void()> OnTapiPortOpen;
    std::function<void()> OnTapiPortClose;
};

}  // namespace k470::kelvane
