#pragma once
// The module's one session and its one application object: the session is made when the module is
// loaded (with the environment's switches read into it and the scanner device's part wired), the
// application object over it at first use; tests replace both by fresh ones. Only the module's entry
// and the window factory reach them here; everything below them is handed the session it works on.

#include "twain_source/protocol/DS.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/protocol/ModuleSwitches.h"

namespace k470::ds {

// The module's one session.
DsGlobals& G();
// A fresh session (module loading, and each test).
void ResetGlobals();

// The module's one application object, made at first use over G().
CDsApp& TheApp();
// Tests: drop the application object and the session, as an unload and a fresh load would.
void ResetModule();

// The environment's switches (K470_UI_SCRIPT, K470_PROGRESS_CANCEL_AT_PUMP, K470_TB01LLD), read
// here and nowhere else.
ModuleSwitches ReadModuleSwitches();

}  // namespace k470::ds
