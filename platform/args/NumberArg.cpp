/*
 * Turns command-line text into range-checked numbers, or throws an ArgError. Both single-number
 * readers parse with std::from_chars and then check in a fixed order: first that the whole text is
 * a number, then that it lies in the range. The list readers split at commas and hand each part to
 * those same readers, so a bad part is reported as a single number would be, before the parts are
 * counted.
 */
#include "platform/args/NumberArg.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace k470::platform::args {

namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// %g keeps limits short in messages: 0.5 stays "0.5", where std::to_string would give "0.500000".
// It shows six significant digits, so 1234567 appears as 1.23457e+06.
std::string shown(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

[[noreturn]] void outOfRange(std::string_view what, const std::string& low, const std::string& high,
                             std::string_view text) {
    throw ArgError(std::string(what) + " must be between " + low + " and " + high + ", not " + std::string(text));
}

}  // namespace

long long WholeNumber(std::string_view text, std::string_view what, long long low, long long high) {
    long long v = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no sign but '-', no blanks and no base prefix, and says where it stopped.
    const auto [stop, ec] = std::from_chars(text.data(), end, v, 10);
    // Overflow passes this check on purpose: 99999999999999999999 is a whole number, only too
    // large, and belongs with the range message below.
    if (text.empty() || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        throw ArgError(std::string(what) + " must be a whole number, not " + quoted(text));
    // The error code must be tested as well as the value: on overflow from_chars leaves v at 0,
    // which a range such as 0 to 10 would accept.
    if (ec == std::errc::result_out_of_range || v < low || v > high)
        outOfRange(what, std::to_string(low), std::to_string(high), text);
    return v;
}

double Number(std::string_view text, std::string_view what, double low, double high) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    // "inf" and "nan" are numbers to from_chars, but no option takes them.
    if (text.empty() || stop != end || (ec != std::errc() && ec != std::errc::result_out_of_range) ||
        (ec == std::errc() && !std::isfinite(v)))
        throw ArgError(std::string(what) + " must be a number, not " + quoted(text));
    // As for whole numbers, 1e999 leaves v at 0, so only the error code reveals it.
    if (ec == std::errc::result_out_of_range || v < low || v > high) outOfRange(what, shown(low), shown(high), text);
    return v;
}

namespace {

// Splits at every comma, reads each part with `one` and checks how many there are.
template <class T, class Read>
std::vector<T> list(std::string_view text, std::string_view what, size_t minCount, size_t maxCount, Read one) {
    std::vector<T> out;
    size_t from = 0;
    // Runs once more after the last comma, so "1,2," yields a third, empty part, which the reader
    // refuses. Empty text likewise yields one empty part and never an empty list.
    for (;;) {
        const size_t comma = text.find(',', from);
        out.push_back(one(text.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    if (out.size() < minCount || out.size() > maxCount) {
        const std::string count = minCount == maxCount ? std::to_string(minCount)
                                                       : std::to_string(minCount) + " to " + std::to_string(maxCount);
        throw ArgError(std::string(what) + " must be " + count + " comma-separated numbers, not " + quoted(text));
    }
    return out;
}

}  // namespace

std::vector<double> Numbers(std::string_view text, std::string_view what, double low, double high, size_t minCount,
                            size_t maxCount) {
    return list<double>(text, what, minCount, maxCount,
                        [&](std::string_view part) { return Number(part, what, low, high); });
}

std::vector<long long> WholeNumbers(std::string_view text, std::string_view what, long long low, long long high,
                                    size_t minCount, size_t maxCount) {
    return list<long long>(text, what, minCount, maxCount,
                           [&](std::string_view part) { return WholeNumber(part, what, low, high); });
}

}  // namespace k470::platform::args
