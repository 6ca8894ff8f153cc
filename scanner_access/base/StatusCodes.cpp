#include "scanner_access/base/StatusCodes.h"

#include <cstring>

namespace k470::velkaro {

namespace {
// One table of fixed-width entries, as the diagnostics box and the test tool read them.
const char kTexts[kStatusCount][kStatusTextWidth] = {
    "None error.",
    "Failed to find/open the specific scanner device.",
    "Failed to close the specific scanner device.",
    "The target device model is not supported or don't exist.",
    "The Asic version ID is not identical to the name of DLL.",
    "Command is not acceptable because of last error condition.",
    "The argument(s) is not defined constant(s).",
    "The filled value of structure size argument is incorrect.",
    "The scanning parameter(s) is illegal or invalid.",
    "Check if the accessary device has being connected.",
    "Unknown optional device model found, operation aborted.",
    "The Asic HW/FW might had corrupted.",
    "The content of data cache in Asic has corrupted.",
    "The light luminance is very weak for a couple of seconds.",
    "The light luminance is under lower criteria of scanning.",
    "The motor/home-sensor may being malfunction.",
    "Check if the carriage lock had been opened.",
    "The paper couldn't be fed/rejected normally.",
    "Scanning had been terminated unexpectedly!",
    "Make sure the cover is positioned correctly.",
    "Failed to find the home sensor and return the carriage.",
    "The carriage isn't at home position, it might be locked.",
    "The home sensor position is too close to reference position.",
    "Failed to find reference mark, use default values.",
    "Check if the transparency kit is setuped & placed correctly.",
    "Failed to adjust the AFE DAC offset due to abnormal dark level.",
    "Failed to adjust the AFE PGA gain due to abnormal bright level.",
    "The motor table size isn't enough, final speed will be reduced.",
    "The end of scan page has been met before scanning over.",
    "Failed to find the project information file/registry.",
    "The version of Velkaro registry and library aren't identical.",
    "Failed to load related asic low module.",
    "The internal programming problem occurred.",
    "The internal Lamp Instant Warmup States aren't consistent.",
};
}  // namespace

const char* statusText(uint32_t code) { return code < kStatusCount ? kTexts[code] : ""; }

}  // namespace k470::velkaro
