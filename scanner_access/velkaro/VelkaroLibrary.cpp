// Process attach and detach of the scanner access library: the session lives from load to unload.
// The simulated scanner, when it is installed beside the library, joins the USB layer as the "sim"
// backend.

#include "platform/module/Module.h"
#include "platform/usb/UsbBackendSelection.h"
#include "scanner_access/scan/LibrarySession.h"

#include <filesystem>
#include <string>

namespace {

void installSimulator() {
    if (k470::platform::usb::hasSimBackendProvider()) return;
    static const char kMarker = 0;
    const auto file = k470::platform::moduleFolderOf(&kMarker) / "libk470sim.so";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    std::string error;
    k470::platform::usb::installSimBackendModule(file, error);
}

__attribute__((constructor)) void attach() {
    installSimulator();
    k470::velkaro::attachSession();
}

__attribute__((destructor)) void detach() { k470::velkaro::detachSession(); }

}  // namespace
