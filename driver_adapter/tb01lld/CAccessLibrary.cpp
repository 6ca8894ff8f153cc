/*
 * Binds the scanner access library at run time and forwards calls to it through one module-wide
 * table of function pointers. Load hands the path in the model folder to Bind, which drops this
 * object's earlier binding, opens the module, looks up the names into a local table and publishes
 * that table once it is complete. The forwarding methods then call through the shared table, and
 * answer kNoScanner as long as their object is not bound. A count of bound objects lets Free clear
 * the table when the last of them lets go.
 */
#include "driver_adapter/tb01lld/CAccessLibrary.h"

#include "platform/module/Module.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MessageSink.h"

#include <string>

namespace k470::tb01lld {

namespace {

// The file name the library is known by in the error texts; on this platform it is a shared object.
constexpr const char* kLibraryFile = "libVelkaro.so";

// The entry points are module-wide and shared by every binding object, as the adapter expects.
struct EntryPoints {
    Vel_GetDeviceList_t getDeviceList = nullptr;
    Vel_SelectDevice_t selectDevice = nullptr;
    Vel_OpenDevice_t openDevice = nullptr;
    Vel_CloseDevice_t closeDevice = nullptr;
    Vel_GetProperty_t getProperty = nullptr;
    Vel_SetupScan_t setupScan = nullptr;
    Vel_StartScan_t startScan = nullptr;
    Vel_GetImage_t getImage = nullptr;
    Vel_AbortScan_t abortScan = nullptr;
    Vel_GetButtonState_t getButtonState = nullptr;
    Vel_HomeCarriage_t homeCarriage = nullptr;
};
// Holds the pointers of the latest successful bind, so two bound objects call through the same
// ones.
EntryPoints g_entry;
int g_boundObjects = 0;  // binding objects whose bind succeeded and that are not freed yet

void showError(const std::string& text) {
    platform::messageBox(text, "TB01LLD", platform::MsgButtons::Ok, platform::MsgIcon::Error);
}

}  // namespace

CAccessLibrary::CAccessLibrary() = default;

CAccessLibrary::~CAccessLibrary() { Free(); }

std::filesystem::path CAccessLibrary::libraryPath() { return platform::paths::modelDir() / kLibraryFile; }

int CAccessLibrary::Load() { return Bind(libraryPath()); }

int CAccessLibrary::Bind(const std::filesystem::path& path) {
    // Giving up the old binding first keeps the count right: binding one object twice would
    // otherwise add 2 for it, and the table would not be cleared when it is freed.
    Free();
    if (path.empty()) {
        showError("Can't find \"Velkaro.dll!\"");
        return 0;
    }
    std::string error;
    module_ = platform::Module::load(path, error);
    if (!module_) {
        showError("Can't find \"Velkaro.dll\"");
        return 0;
    }
    // A partial bind must never leave stale pointers behind: all are cleared first, and all again
    // when one name is missing, so nothing can call through a half-bound table.
    g_entry = EntryPoints{};
    EntryPoints e;
    // Pairs a name with the pointer it fills. The common void** type lets one loop fill pointers
    // of different function types.
    struct Slot {
        const char* name;
        void** target;
    };
    const Slot slots[] = {
        {"Vel_GetDeviceList", reinterpret_cast<void**>(&e.getDeviceList)},
        {"Vel_SelectDevice", reinterpret_cast<void**>(&e.selectDevice)},
        {"Vel_OpenDevice", reinterpret_cast<void**>(&e.openDevice)},
        {"Vel_CloseDevice", reinterpret_cast<void**>(&e.closeDevice)},
        {"Vel_GetProperty", reinterpret_cast<void**>(&e.getProperty)},
        {"Vel_SetupScan", reinterpret_cast<void**>(&e.setupScan)},
        {"Vel_StartScan", reinterpret_cast<void**>(&e.startScan)},
        {"Vel_GetImage", reinterpret_cast<void**>(&e.getImage)},
        {"Vel_AbortScan", reinterpret_cast<void**>(&e.abortScan)},
        {"Vel_GetButtonState", reinterpret_cast<void**>(&e.getButtonState)},
        {"Vel_HomeCarriage", reinterpret_cast<void**>(&e.homeCarriage)},
    };
    for (const Slot& slot : slots) {
        void* address = module_->symbol(slot.name);
        // The first missing name ends the bind. bound_ is still false here, so the forwarding
        // methods answer kNoScanner although module_ holds the library until the next Free.
        if (!address) {
            showError(std::string(slot.name) + " fail");
            return 0;
        }
        *slot.target = address;
    }
    g_entry = e;
    bound_ = true;
    ++g_boundObjects;
    return 1;
}

void CAccessLibrary::Free() {
    // The count drops only for an object that was bound, so a repeated Free, or one after a failed
    // Bind, changes nothing. With two bound objects the first Free takes it from 2 to 1 and keeps
    // the table; the second reaches 0 and clears it, before module_ is released.
    if (bound_ && --g_boundObjects == 0) g_entry = EntryPoints{};
    bound_ = false;
    module_.reset();
}

bool CAccessLibrary::bound() const { return bound_ && module_ != nullptr; }

// bound() speaks for this object, the pointer test for the shared table, which another object's
// failed bind can leave empty. The other forwarding calls make the same two tests.
uint32_t CAccessLibrary::OpenDevice() { return bound() && g_entry.openDevice ? g_entry.openDevice() : kNoScanner; }
uint32_t CAccessLibrary::CloseDevice() { return bound() && g_entry.closeDevice ? g_entry.closeDevice() : kNoScanner; }
uint32_t CAccessLibrary::GetProperty(uint8_t size, velkaro::DevicePropertyRecord* record) {
    return bound() && g_entry.getProperty ? g_entry.getProperty(size, record) : kNoScanner;
}
uint32_t CAccessLibrary::SetupScan(uint8_t size, velkaro::ScanSetupRecord* record) {
    return bound() && g_entry.setupScan ? g_entry.setupScan(size, record) : kNoScanner;
}
uint32_t CAccessLibrary::StartScan() { return bound() && g_entry.startScan ? g_entry.startScan() : kNoScanner; }
uint32_t CAccessLibrary::GetImage(uint16_t lines, uint8_t* buffer) {
    return bound() && g_entry.getImage ? g_entry.getImage(lines, buffer) : kNoScanner;
}
uint32_t CAccessLibrary::AbortScan() { return bound() && g_entry.abortScan ? g_entry.abortScan() : kNoScanner; }
uint32_t CAccessLibrary::GetButtonState(uint16_t* buttons) {
    return bound() && g_entry.getButtonState ? g_entry.getButtonState(buttons) : kNoScanner;
}
uint32_t CAccessLibrary::HomeCarriage() {
    return bound() && g_entry.homeCarriage ? g_entry.homeCarriage() : kNoScanner;
}

}  // namespace k470::tb01lld
