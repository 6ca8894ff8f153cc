#include "twain_source/ui/settings/TaskWords.h"

namespace k470::ds::settings {

std::string FirstBadTaskWord(const ScanTaskParams& t, TaskForm form) {
    ScanTaskParams copy = t;
    std::string bad;
    TaskRules(copy, copy, form, [&](const char* name, auto& value, const auto&, Rule rule) {
        if (bad.empty() && !rule.holds(double(value))) bad = name;
    });
    return bad;
}

int DefaultBadTaskWords(ScanTaskParams& t, const ScanTaskParams& defaults, TaskForm form) {
    int replaced = 0;
    TaskRules(t, defaults, form, [&](const char*, auto& value, const auto& dflt, Rule rule) {
        if (!rule.holds(double(value))) {
            value = dflt;
            ++replaced;
        }
    });
    // The custom resolution's rule depends on the resolution indexes, which a default may have
    // changed after the dpi was checked: the three go back to their defaults together.
    if (!FirstBadTaskWord(t, form).empty()) {
        t.xResIndex = defaults.xResIndex;
        t.yResIndex = defaults.yResIndex;
        t.customDpi = defaults.customDpi;
        ++replaced;
    }
    return replaced;
}

}  // namespace k470::ds::settings
