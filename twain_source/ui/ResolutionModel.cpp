/*
 * Turns the typed resolution into a whole number within the range, keeping the last accepted or
 * clamped value as the fallback for empty or unreadable text.
 */
#include "twain_source/ui/ResolutionModel.h"

#include <charconv>
#include <cstdint>

#include "twain_source/res/DsStrings.h"

namespace k470::ds {

int ResolutionModel::validationDelayMs(const std::string& text) { return text.size() < 6 ? kValidateDelayMs : 0; }

std::string ResolutionModel::rangeMessage(const platform::StringTable& strings) {
    return strings.load(IDS_INPUT_INTEGER_FROM) + " " + std::to_string(kCustomResolutionMin) +
           strings.load(IDS_INPUT_INTEGER_TO) + " " + std::to_string(kCustomResolutionMax) +
           strings.load(IDS_INPUT_INTEGER_END);
}

ResolutionModel::Checked ResolutionModel::check(const std::string& text, const platform::StringTable& strings) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    // Blank text is no error: the previous value returns without a message.
    if (b == e) return {value_, std::nullopt};
    // Integers only, read whole; anything too large for an int is beyond the range on its side.
    const char* first = text.data() + b;
    // from_chars takes a minus sign but rejects a plus, so the plus is skipped by hand.
    if (*first == '+') ++first;
    int64_t v = 0;
    const auto r = std::from_chars(first, text.data() + e, v);
    const bool whole = r.ptr == text.data() + e;
    // On overflow from_chars leaves v at 0, so the sign picks the side: twenty nines become
    // INT64_MAX and clamp to 24000.
    if (r.ec == std::errc::result_out_of_range && whole) {
        v = (*first == '-') ? INT64_MIN : INT64_MAX;
    } else if (r.ec != std::errc() || !whole) {
        return {value_, rangeMessage(strings)};
    }
    if (v < kCustomResolutionMin || v > kCustomResolutionMax) {
        // The limit is stored too: 30 gives 50, and a later "abc" returns 50.
        value_ = v < kCustomResolutionMin ? kCustomResolutionMin : kCustomResolutionMax;
        return {value_, rangeMessage(strings)};
    }
    value_ = int(v);
    return {value_, std::nullopt};
}

}  // namespace k470::ds
