/*
 * Hands a help page to the desktop's opener once it is known to be a regular file, and logs either
 * failure.
 */
#include "twain_source/ui/DesktopServices.h"

#include "platform/process/Process.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

bool DesktopHelpViewer::Open(const std::filesystem::path& page) {
    std::error_code ec;
    // The error_code overload reports instead of throwing; a directory fails here too.
    if (!std::filesystem::is_regular_file(page, ec)) {
        DsLog("help page " + page.string() + " is missing");
        return false;
    }
    const platform::SpawnResult r = platform::openWithDesktop(page.string());
    if (!r.started) DsLog("help page " + page.string() + " could not be opened: " + r.error);
    return r.started;
}

}  // namespace k470::ds
