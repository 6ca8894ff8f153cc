#pragma once
// The numeric edit box's rules without the box (CNumEdit is the widget): which texts are a number in
// range, how a value is shown, and what a keystroke leaves in the box. Numbers are read and written in
// the C locale whatever the user's locale, so "0.5" is one half everywhere.

#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>

namespace k470::ds {

class NumText {
public:
    enum Code { Valid = 0, OutOfRange = 1, NotANumber = 2, LoneSign = 3 };
    // Formatting never shows more decimals than this, whatever a value once needed.
    static constexpr int kMaxDecimals = 6;

    // IsValidText: a lone sign is an unfinished entry (3); anything but one number, possibly followed
    // by blanks, is not a number (2); NaN and values outside the range are out of range (1).
    Code check(const std::string& text) const;
    // GetValue: the number in a valid text, else the minimum.
    float valueOf(const std::string& text) const;
    // ConstructFormat: learns the decimals v needs (never fewer than before) and formats v with them.
    std::string format(float v);
    // SetValue: the text for v, or nothing when v is out of range (the box keeps its text).
    std::optional<std::string> textFor(float v);
    // ChangeAmount: the value moved by steps x delta, clamped, as text.
    std::optional<std::string> changeAmount(const std::string& text, int steps);

    // A keystroke turned `before` into `after`: the text the box keeps and whether it selects it all.
    struct Typed {
        std::string text;
        bool selectAll = false;
    };
    Typed afterKeystroke(const std::string& before, const std::string& after);

    int decimals() const { return decimals_; }
    void setRange(float mn, float mx) {
        min_ = mn;
        max_ = mx;
    }
    float minimum() const { return min_; }
    float maximum() const { return max_; }
    void setDelta(float d) { delta_ = d; }
    float delta() const { return delta_; }
    // Kept for the widget's interface; the texts it once composed were never shown and are not made.
    void setVerbose(int v) { verbose_ = v; }
    int verbose() const { return verbose_; }

private:
    // One number in C-locale notation, or nothing.
    static std::optional<float> parse(const std::string& text, bool* overflow);

    uint8_t decimals_ = 0;
    int verbose_ = 0;
    float delta_ = 1.0f;
    float min_ = -FLT_MAX;
    float max_ = FLT_MAX;
};

}  // namespace k470::ds
