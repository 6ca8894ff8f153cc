#include "twain_source/session/ModuleSession.h"

#include <cstdlib>

#include "twain_source/session/DsScanHost.h"

namespace k470::ds {

namespace {
std::unique_ptr<DsGlobals> makeSession() {
    auto g = std::make_unique<DsGlobals>();
    g->switches = ReadModuleSwitches();
    g->makeDeviceSession = [s = g.get()] { return MakeDeviceSession(*s); };
    return g;
}

// Never destroyed: the module is never unloaded, and at exit the application object's windows belong
// to the source's window thread, which the exiting thread must leave alone.
std::unique_ptr<DsGlobals>& globalsSlot() {
    static auto* g = new std::unique_ptr<DsGlobals>(makeSession());
    return *g;
}

std::unique_ptr<CDsApp>& appSlot() {
    static auto* app = new std::unique_ptr<CDsApp>;
    return *app;
}
}  // namespace

DsGlobals& G() { return *globalsSlot(); }

void ResetGlobals() {
    // The application object works on the session, so it goes first.
    auto& session = globalsSlot();
    appSlot().reset();
    session = makeSession();
}

CDsApp& TheApp() {
    DsGlobals& session = G();  // made first, so the session outlives the application object
    auto& app = appSlot();
    if (!app) app = std::make_unique<CDsApp>(session);
    return *app;
}

void ResetModule() { ResetGlobals(); }

ModuleSwitches ReadModuleSwitches() {
    ModuleSwitches s;
    if (const char* script = std::getenv("K470_UI_SCRIPT")) s.uiScript = script;
    if (const char* at = std::getenv("K470_PROGRESS_CANCEL_AT_PUMP")) s.progressCancelAtPump = std::atoi(at);
    if (const char* library = std::getenv("K470_TB01LLD")) s.driverLibrary = library;
    return s;
}

}  // namespace k470::ds
