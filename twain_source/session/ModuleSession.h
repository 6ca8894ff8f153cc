#pragma once
// The module's one session: made when the module is loaded (with the environment's switches read
// into it), replaced by a fresh one for each test. Only the module's entry and the window factory
// reach it here; everything below them is handed the session it works on.

#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/protocol/ModuleSwitches.h"

namespace k470::ds {

// The module's one session.
DsGlobals& G();
// A fresh session (module loading, and each test).
void ResetGlobals();

// The environment's switches (K470_UI_SCRIPT, K470_UI_WINDOW, K470_PROGRESS_CANCEL_AT_PUMP), read here
// and nowhere else.
ModuleSwitches ReadModuleSwitches();

}  // namespace k470::ds
