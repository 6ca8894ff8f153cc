#include "twain_source/adjust/AdjustEnv.h"

#include <algorithm>
#include <cstdio>

#include "twain_source/res/DsStrings.h"

namespace k470::ds {

namespace {
// String ids of the range messages' pieces.
constexpr uint32_t kIntegerFrom = 25, kTo = 26, kStop = 27, kValueFrom = 29;
}  // namespace

std::string FormatRangeMessage(int low, int high) {
    return LoadDsString(kIntegerFrom) + " " + std::to_string(low) + LoadDsString(kTo) + " " + std::to_string(high) +
           LoadDsString(kStop);
}

std::string FormatGammaMessage() {
    char low[16], high[16];
    std::snprintf(low, sizeof low, " %.1f", 0.1);
    std::snprintf(high, sizeof high, " %.1f", 9.9);
    return LoadDsString(kValueFrom) + low + LoadDsString(kTo) + high + LoadDsString(kStop);
}

int EditDelay(const std::string& text, int atOnceLength, int wait, bool decimal) {
    int length = int(text.size());
    if (decimal && std::find(text.begin(), text.end(), '.') != text.end()) --length;
    return length >= atOnceLength ? 0 : wait;
}

}  // namespace k470::ds
