#pragma once
// The switches the data source takes from its environment. They are read in one place, when the
// module's session is made (session/ModuleSession.h), never by the code that acts on them.

#include <string>

namespace k470::ds {

struct ModuleSwitches {
    // K470_UI_SCRIPT: scripted presses of the scanning window's buttons, one at each idle tick
    // ("preview", "scan", "exit", ...).
    std::string uiScript;
    // K470_PROGRESS_CANCEL_AT_PUMP: with no screen, Cancel pressed at the progress box's Nth pump.
    int progressCancelAtPump = 0;
    // K470_TB01LLD: the driver adapter's library (a bare file name is looked for beside the data
    // source); empty for libTB01LLD.so there.
    std::string driverLibrary;
};

}  // namespace k470::ds
