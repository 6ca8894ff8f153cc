#pragma once
// The custom resolution dialog without its widgets: the value, when a typed text is checked, and
// what a check does. One range, 50 to 24000 dpi (the one the user is told), holds for the dialog's
// timer, its OK and every reader of a custom resolution.

#include <optional>
#include <string>

#include "platform/ui/StringTable.h"
#include "twain_source/engine/ScanChoices.h"

namespace k470::ds {

class ResolutionModel {
public:
    static constexpr int kValidateTimerId = 111;
    static constexpr int kValidateDelayMs = 800;

    explicit ResolutionModel(int value = 200) : value_(value) {}
    int value() const { return value_; }
    void setValue(int v) { value_ = v; }

    // The edit box changed: how long to wait before checking it (a six-digit text is checked at once).
    static int validationDelayMs(const std::string& text);
    // The text a value is shown with ("%d").
    static std::string textOf(int v) { return std::to_string(v); }

    struct Checked {
        int value;                           // what the box and the slider show now
        std::optional<std::string> message;  // the range message, when one is due
    };
    // Reads the box: an empty box takes the value back; a number outside the range (or text that is
    // no number) brings the range message and the nearer limit (the last valid value for text).
    Checked check(const std::string& text, const platform::StringTable& strings);
    // "Please input an integer from 50 to 24000."
    static std::string rangeMessage(const platform::StringTable& strings);

private:
    int value_;
};

}  // namespace k470::ds
