// The simulated K470 as a module of its own. It is linked so that it is never unloaded, which keeps
// its registers and memories alive while the scanner access library is unloaded and loaded again
// in the same process, as a real scanner keeps them while its driver comes and goes.

#include "simulator/scanner/SimBackend.h"
#include "simulator/scanner/physics/K470Physics.h"

// The process's simulator bus, running on the clock the caller hands over (the process clock, which
// a test may have replaced with a virtual one since the device last ran).
extern "C" __attribute__((visibility("default"))) k470::platform::usb::IUsbBackend* K470Sim_UsbBackend(
    k470::platform::IClock* clock) {
    auto backend = k470::sim::SimBackend::process();
    for (const auto& device : backend->devices()) {
        device->setClock(clock);
        // The process's scanner has a lamp, a carriage and a document, so scans give images.
        if (!device->physics())
            k470::sim::attachK470Physics(*device);
        else if (auto* k470 = dynamic_cast<k470::sim::K470Physics*>(device->physics().get()))
            k470->followMediaSwitches();
    }
    return backend.get();
}
