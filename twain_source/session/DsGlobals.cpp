/*
 * Keeps one shared session object, made at first use and replaced whole on reset.
 */
#include "twain_source/session/DsGlobals.h"

namespace k470::ds {

namespace {
std::unique_ptr<DsGlobals>& globalsSlot() {
    static std::unique_ptr<DsGlobals> g = std::make_unique<DsGlobals>();
    return g;
}
}  // namespace

DsGlobals& G() { return *globalsSlot(); }

// References taken from G() earlier dangle after this; the new session is built before the old one
// is destroyed.
void ResetGlobals() { globalsSlot() = std::make_unique<DsGlobals>(); }

}  // namespace k470::ds
