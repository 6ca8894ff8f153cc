#pragma once
// The switches the data source takes from its environment, read in this one place when the module's
// session is made (module loading), never by the code that acts on them.

#include <string>

namespace k470::ds {

struct ModuleSwitches {
    // K470_UI_SCRIPT: the steps of the stand-in scanning window ("preview", "scan", "exit").
    std::string uiScript;
    // K470_PROGRESS_CANCEL_AT_PUMP: with no screen, Cancel pressed at the progress box's Nth pump.
    int progressCancelAtPump = 0;
};

ModuleSwitches ReadModuleSwitches();

}  // namespace k470::ds
