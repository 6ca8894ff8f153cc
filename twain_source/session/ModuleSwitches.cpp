/*
 * Copies environment variables into a fresh struct; an unset one leaves its field's default.
 */
#include "twain_source/session/ModuleSwitches.h"

#include <cstdlib>

namespace k470::ds {

ModuleSwitches ReadModuleSwitches() {
    ModuleSwitches s;
    if (const char* script = std::getenv("K470_UI_SCRIPT")) s.uiScript = script;
    if (const char* window = std::getenv("K470_UI_WINDOW")) s.uiWindow = window;
    // Text with no leading number gives 0, the same as unset.
    if (const char* at = std::getenv("K470_PROGRESS_CANCEL_AT_PUMP")) s.progressCancelAtPump = std::atoi(at);
    return s;
}

}  // namespace k470::ds
