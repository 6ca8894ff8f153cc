/*
 * Copies curves between the port's plain 256-entry int arrays and the curve model's Curve256, and
 * assigns the three displayed HSB values in the HSB model without touching any channel's stored
 * values here.
 */
#include "twain_source/adjust/AdjustTaskUi.h"

#include <algorithm>

namespace k470::ds {

void AdjustTaskUi::GetCurve(int c, int out[256]) {
    const Curve256& curve = p_.Curve().GetCurve(c);
    std::copy(curve.begin(), curve.end(), out);
}

void AdjustTaskUi::SetCurve(int c, const int in[256]) {
    Curve256 curve{};
    std::copy(in, in + 256, curve.begin());
    p_.Curve().SetCurve(c, curve);
}

void AdjustTaskUi::SetHsbShown(int lightness, int hue, int saturation) {
    p_.Hsb().CurrentLightness() = lightness;
    p_.Hsb().CurrentHue() = hue;
    p_.Hsb().CurrentSaturation() = saturation;
}

}  // namespace k470::ds
