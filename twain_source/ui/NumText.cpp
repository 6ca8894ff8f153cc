/*
 * Turns the text of a numeric box into a value and back, and decides what a keystroke may leave
 * there. Reading goes through parse, with check judging its result against the range. Writing goes
 * through format, which remembers the most decimals needed so far in decimals_, so earlier values
 * affect how later ones look.
 */
#include "twain_source/ui/NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace k470::ds {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<float> NumText::parse(const std::string& text, bool* overflow) {
    *overflow = false;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    // from_chars takes '-' but not '+'.
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // A second sign is refused here, since from_chars would accept the minus in "--5" and the
    // result would be 5.
    if (i >= text.size() || text[i] == '+' || text[i] == '-') return std::nullopt;
    float v = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto r = std::from_chars(first, last, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        *overflow = true;
        // from_chars leaves v unchanged in this case, so infinity is put in for check to find out
        // of range.
        v = HUGE_VALF;
    } else if (r.ec != std::errc()) {
        return std::nullopt;
    }
    for (const char* p = r.ptr; p < last; ++p)
        if (!isBlank(*p)) return std::nullopt;  // a word after the number
    return negative ? -v : v;
}

NumText::Code NumText::check(const std::string& text) const {
    if (text == "+" || text == "-") return LoneSign;
    bool overflow = false;
    const auto v = parse(text, &overflow);
    if (!v) return NotANumber;
    // The negated comparison also catches NaN, for which both plain comparisons are false.
    if (*v > max_ || !(*v >= min_)) return OutOfRange;
    return Valid;
}

float NumText::valueOf(const std::string& text) const {
    if (check(text) != Valid) return min_;
    bool overflow = false;
    return *parse(text, &overflow);
}

std::string NumText::format(float v) {
    // "%G" of the value: every character after its point counts, as it always did.
    char buf[64];
    const auto g = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::general, 6);
    const std::string shown(buf, g.ptr);
    const size_t dot = shown.find('.');
    // After 1.25 two decimals are kept, so a later 3 is shown as "3.00".
    if (dot != std::string::npos)
        decimals_ = uint8_t(std::min<size_t>(std::max<size_t>(decimals_, shown.size() - dot - 1), kMaxDecimals));
    const auto f = std::to_chars(buf, buf + sizeof buf, double(v), std::chars_format::fixed, int(decimals_));
    if (f.ec != std::errc()) return shown;  // beyond the buffer only for absurd magnitudes
    return std::string(buf, f.ptr);
}

std::optional<std::string> NumText::textFor(float v) {
    if (v > max_ || !(v >= min_)) return std::nullopt;
    return format(v);
}

std::optional<std::string> NumText::changeAmount(const std::string& text, int steps) {
    // Text that is not valid counts from the minimum: with a range from 0 to 10 and a delta of 1,
    // "abc" moved by 2 steps gives "2".
    const float v = std::clamp(valueOf(text) + float(steps) * delta_, min_, max_);
    return textFor(v);
}

NumText::Typed NumText::afterKeystroke(const std::string& before, const std::string& after) {
    const float old = valueOf(before);
    switch (check(after)) {
        // format is called only to learn the decimals; the typed text itself stays as it is.
        case Valid: format(valueOf(after)); return {after, false};
        case LoneSign: return {after, false};
        case OutOfRange:
        case NotANumber: break;
    }
    // The old value is written anew, so an earlier lone sign comes back as the minimum.
    const auto restored = textFor(old);
    return {restored ? *restored : after, true};
}

}  // namespace k470::ds
