#include "twain_source/session/ModuleSession.h"

#include <cstdlib>

namespace k470::ds {

namespace {
std::unique_ptr<DsGlobals> makeSession() {
    auto g = std::make_unique<DsGlobals>();
    g->switches = ReadModuleSwitches();
    return g;
}

std::unique_ptr<DsGlobals>& globalsSlot() {
    static std::unique_ptr<DsGlobals> g = makeSession();
    return g;
}
}  // namespace

DsGlobals& G() { return *globalsSlot(); }

void ResetGlobals() { globalsSlot() = makeSession(); }

ModuleSwitches ReadModuleSwitches() {
    ModuleSwitches s;
    if (const char* script = std::getenv("K470_UI_SCRIPT")) s.uiScript = script;
    if (const char* window = std::getenv("K470_UI_WINDOW")) s.uiWindow = window;
    if (const char* at = std::getenv("K470_PROGRESS_CANCEL_AT_PUMP")) s.progressCancelAtPump = std::atoi(at);
    return s;
}

}  // namespace k470::ds
