#pragma once
// Numbers on a command line, read strictly: the whole argument is the number ("3x", " 3", "3 " and
// "" are refused, never read as 3), it lies in the option's range, and a refusal names the option.
// Every program reads its numeric options through here, so "--dpi 3x" means the same everywhere.

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace k470::platform::args {

// A command-line value that is not what its option takes; the text names the option and the value.
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole of `text` as a decimal whole number in [low, high].
long long WholeNumber(std::string_view text, std::string_view what, long long low, long long high);

// The same, in the type the caller keeps it in (the range must fit that type).
template <class T>
T WholeNumberAs(std::string_view text, std::string_view what, T low, T high) {
    static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= sizeof(long long));
    return static_cast<T>(WholeNumber(text, what, static_cast<long long>(low), static_cast<long long>(high)));
}

// The whole of `text` as a finite decimal number (a fraction and an exponent allowed) in [low, high].
double Number(std::string_view text, std::string_view what, double low, double high);

// A comma-separated list of such numbers, each in [low, high], with minCount..maxCount of them.
std::vector<double> Numbers(std::string_view text, std::string_view what, double low, double high, size_t minCount,
                            size_t maxCount);

// A comma-separated list of whole numbers, each in [low, high], with minCount..maxCount of them.
std::vector<long long> WholeNumbers(std::string_view text, std::string_view what, long long low, long long high,
                                    size_t minCount, size_t maxCount);

}  // namespace k470::platform::args
