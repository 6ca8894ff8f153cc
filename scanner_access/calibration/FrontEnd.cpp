// The analog front end between the sensor and the converter: per channel a clamp, an offset DAC with
// a sign and a gain amplifier. Preset at every scan start, calibrated when the cached results do not
// fit the scan.

#include "scanner_access/calibration/Calibration.h"

#include "platform/clock/Clock.h"
#include "scanner_access/calibration/CalibrationInternal.h"
#include "scanner_access/calibration/CalibrationTables.h"
#include "scanner_access/chip/AsicDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace k470::velkaro {

namespace {

// Dark base used when s.darkTarget is off; with the 512 that darkTargetOf adds, the target is 768,
// the same figure DecideDarkOffset uses as its lower limit.
constexpr float kDarkBase = 256.0f;
// The brightest white the gain decision aims the strip at: what a target white of 250 gives. Rows
// whose target lies above full scale would drive the strip into clipping and leave nothing for the
// shading to correct.
constexpr double kGainCriterionCeiling = (250.0 * 256.0 + 512.0) * 0.96;

const caltables::AfeType& afe(ScanSession& s) { return caltables::afeType(s.afeIndex); }
uint16_t maxOffset(ScanSession& s) { return uint16_t((1u << afe(s).offsetBits) - 1); }
uint16_t maxGain(ScanSession& s) { return uint16_t((1u << afe(s).gainBits) - 1); }

// Change of the black level, in 16-bit converter counts, for one offset code at gain 1. The first
// quotient is the size of one DAC step, the second the size of one count in the same unit, so both
// table values must share that unit.
double offsetStep(ScanSession& s) {
    const auto& t = afe(s);
    return (t.offsetSpan / maxOffset(s)) / (t.fullScale / 65535.0);
}

// Black level aimed at for one channel. With s.darkTarget set, a table value of 2 gives 2 x 256 +
// 512 = 1024, and 0 or a negative value gives 512; without it the result is 768.
float darkTargetOf(ScanSession& s, int c) {
    float base = kDarkBase;
    if (s.darkTarget) {
        const int16_t t = caltables::darkTarget(s.transparencyUnitRow, s.timingMode, c);
        base = t > 0 ? 256.0f * t : 0.0f;
    }
    return base + 512.0f;
}

// Highest white level a gain code may produce. A target white of 240 gives (240 x 256 + 512) x
// 0.96 = 59473.9; targets above 250 are held at the ceiling of 61931.5.
float gainCriterion(ScanSession& s, const CalibrationState& st, int c) {
    const double v = (cal::targetWhiteLevel(s, st, c) * 256.0 + 512.0) * 0.96;
    return static_cast<float>(std::min(v, kGainCriterionCeiling));
}

// The device calls answer true for success while a Status is tested as true for failure, so the
// sense has to be turned here.
Status refusedIfNot(bool accepted) { return accepted ? kOk : kStepFailed; }

Status writeOffsets(ScanSession& s, CalibrationState& st) {
    return refusedIfNot(s.asic->SetAfeOffset(st.afe.offset.data()));
}
Status writeGains(ScanSession& s, CalibrationState& st) { return refusedIfNot(s.asic->SetAfeGain(st.afe.gain.data())); }
Status writeClamps(ScanSession& s, CalibrationState& st) {
    return refusedIfNot(s.asic->SetAfeClamp(st.afe.clamp.data()));
}

// n counts the measurements of one series: the first passes false to MeasureBlackLevels and the
// later ones true, so callers must start a new series at 0.
Status black(ScanSession& s, CalibrationState& st, int n, float* levels) {
    const float zero[3] = {0, 0, 0};
    return MeasureBlackLevels(s, st, n > 0, calibrationExposure(s), zero, levels);
}

Status white(ScanSession& s, CalibrationState& st, int n, float* levels) {
    float ch[3];
    channelExposures(s, ch);
    return MeasureWhiteLevels(s, st, n > 0, calibrationExposure(s), ch, levels);
}

using WriteCodes = Status (*)(ScanSession&, CalibrationState&);
using MeasureLevels = Status (*)(ScanSession&, CalibrationState&, int, float*);

// Successive approximation over the three channels' codes, top bit first: each bit is tried set on
// all three, and a channel whose level says the bit goes too far clears it again. The codes found
// are written at the end.
template <class Code, class TooFar>
Status searchCodeBits(ScanSession& s, CalibrationState& st, std::array<Code, 3>& codes, int bits, WriteCodes write,
                      MeasureLevels measure, TooFar tooFar) {
    float levels[3];
    // Eight bits take eight measurements, because one measurement judges all three channels. If a
    // channel may go up to 9 of 15, 8 is kept, 12 and 10 are cleared and 9 is kept, which leaves
    // 9. This needs a level that moves in one direction as the code grows.
    for (int bit = bits - 1, n = 0; bit >= 0; --bit, ++n) {
        for (auto& c : codes) c = static_cast<Code>(c | (1u << bit));
        if (write(s, st) || measure(s, st, n, levels)) return kStepFailed;
        for (int c = 0; c < 3; ++c)
            if (tooFar(c, levels[c])) codes[c] = static_cast<Code>(codes[c] & ~(1u << bit));
    }
    // A bit cleared in the last round is so far cleared only in memory; earlier clearings reached
    // the device with the next round's write.
    return write(s, st);
}

// The format must take three integers and then one floating-point number, in that order, and the
// finished text is cut at 159 characters.
void printCodes(ScanSession& s, const char* format, int r, int g, int b, uint32_t start) {
    char line[160];
    std::snprintf(line, sizeof line, format, r, g, b, cal::seconds(start));
    s.progress(line);
}

}  // namespace

// Type 3 is linear: code 10 gives 3.0. Type 6 is reciprocal: code 75 gives 208 / 208 = 1.0 and
// code 255 gives 208 / 28 = 7.43. Other types count as a fixed gain of 1.
float AfeGainCodeToValue(ScanSession& s, uint16_t code) {
    switch (s.afeIndex) {
        case 3: return code * 0.25f + 0.5f;
        case 6: return 208.0f / (283.0f - code);
        default: return 1.0f;
    }
}

uint8_t AfeGainValueToCode(ScanSession& s, float value) {
    // A gain of 0 or less (a white level of 0 upstream) has no code; it is taken as the smallest.
    if (!(value > 0)) value = 0;
    // The small addition keeps a value that lies exactly on a code from being truncated to the
    // code below: 3.0 on type 3 gives 10.008 and so 10. It also keeps the division for type 6 away
    // from zero.
    const double v = double(value) + 0.002;
    double code;
    switch (s.afeIndex) {
        case 3: code = (v - 0.5) * 4.0; break;
        case 6: code = 283.0 - 208.0 / v; break;
        default: code = 0; break;
    }
    // The limits come before the conversion, since a value of 0 on type 6 yields a large negative
    // number that does not fit the byte.
    code = std::max(0.0, std::min<double>(code, maxGain(s)));
    return static_cast<uint8_t>(std::trunc(code));
}

Status WriteAfe(ScanSession& s, CalibrationState& st) {
    if (Status failed = writeClamps(s, st)) return failed;
    if (Status failed = writeOffsets(s, st)) return failed;
    return writeGains(s, st);
}

// Loads the model's clamp and gain and the cached offsets, then fills in what is still unknown.
// The sign must be settled before DecideDarkOffset, which takes its starting end and its direction
// from it.
Status PresetAfe(ScanSession& s, CalibrationState& st) {
    AfeSettings& a = st.afe;
    const caltables::AfePreset& p = caltables::afePreset(s.modelRow);
    for (int c = 0; c < 3; ++c) {
        a.clamp[c] = p.clamp;
        a.gain[c] = p.gain;
        a.offset[c] = s.cacheBlock[cache::kAfeDarkOffset + c];
    }
    if (WriteAfe(s, st)) return kStepFailed;
    a.offsetSign = p.sign == 0 ? 0 : p.sign == 1 ? 1 : -1;
    if (a.offsetSign == 0 && DecideOffsetSign(s, st)) return kStepFailed;
    // Red's entry stands for all three: 0xFF there means no dark offsets are cached yet.
    if (s.cacheBlock[cache::kAfeDarkOffset] == 0xFF) {
        const bool flag = s.darkTarget;
        // The cached offsets are found for the plain target of 768, not for a unit's own dark
        // target. The flag is put back before the result is checked, so a failure does not leave
        // it changed.
        s.darkTarget = false;
        const bool failed = DecideDarkOffset(s, st);
        s.darkTarget = flag;
        if (failed) return kStepFailed;
        for (int c = 0; c < 3; ++c) s.cacheBlock[cache::kAfeDarkOffset + c] = static_cast<uint8_t>(a.offset[c]);
    }
    return kOk;
}

// Runs dark offset, lamp, gain in that order, with the Decide methods computing codes from few
// measurements when quick and the Adjust methods searching bit by bit otherwise. It does not set
// offsetSign, so that must already be in st.afe.
Status CalibrateAfeAndLamp(ScanSession& s, CalibrationState& st) {
    AfeSettings& a = st.afe;
    const caltables::AfePreset& p = caltables::afePreset(s.modelRow);
    for (int c = 0; c < 3; ++c) {
        a.clamp[c] = p.clamp;
        // Middle of the offset range, 128 for an 8-bit DAC.
        a.offset[c] = uint16_t(1u << (afe(s).offsetBits - 1));
        a.gain[c] = s.settings.Fixed_AFE_GainCode ? s.settings.AFE_Gain_Code_Setting[c] : p.gain;
    }
    if (WriteAfe(s, st)) return kStepFailed;
    if (!s.settings.Fixed_AFE_Clamping && s.sensorKind == 1) AdjustClampLevel(s, st);
    const bool quick = s.settings.ASP_Finetune_Quick != 0;
    if (quick ? DecideDarkOffset(s, st) : AdjustDarkOffset(s, st)) return kStepFailed;
    const uint8_t lumen = s.transparency ? caltables::transparencyLamp(s.transparencyUnitRow).defaultLumen
                                         : caltables::reflectiveLamp(s.modelRow).defaultLumen;
    // The lamp comes before the gain, so the gain only makes up what the lamp leaves. Rows with
    // 0xFF have no lumen code to set.
    if (!s.settings.Fixed_Lamp_PWMCode && lumen != 0xFF) quick ? DecideLampLumen(s, st) : AdjustLampLumen(s, st);
    if (!s.settings.Fixed_AFE_GainCode) {
        // The gain also multiplies the black level, so the offsets found under the old gain no
        // longer fit and are found again.
        const bool failed = quick ? DecideAnalogGain(s, st) || DecideDarkOffset(s, st)
                                  : AdjustAnalogGain(s, st) || AdjustDarkOffset(s, st);
        if (failed) return kStepFailed;
    }
    return kOk;
}

Status DecideOffsetSign(ScanSession& s, CalibrationState& st) {
    s.progress("\n Deciding DAC Offset Sign...");
    const uint32_t start = platform::tickCount();
    AfeSettings& a = st.afe;
    float A[3], B[3];
    a.offset[0] = maxOffset(s);
    if (writeOffsets(s, st) || black(s, st, 0, A)) return kStepFailed;
    a.offset[0] = 0;
    if (writeOffsets(s, st) || black(s, st, 1, B)) return kStepFailed;
    // Positive means that a higher code raises the black level. Only red is moved and its sign
    // serves all three channels; equal levels count as negative.
    a.offsetSign = A[0] > B[0] ? 1 : -1;
    char line[120];
    std::snprintf(line, sizeof line, "==>> Offset Sign:(%+1i); Time:(%3.1f sec)", int(a.offsetSign),
                  cal::seconds(start));
    s.progress(line);
    return kOk;
}

Status AdjustClampLevel(ScanSession& s, CalibrationState& st) {
    s.progress("\n Adjusting Clamp Level...");
    const uint32_t start = platform::tickCount();
    AfeSettings& a = st.afe;
    a.clamp = {0, 0, 0};
    // Keeps the highest clamp code at which the channel's black level is still at least 256.
    const auto tooFar = [](int, float level) { return level < 256; };
    if (searchCodeBits(s, st, a.clamp, afe(s).clampBits, writeClamps, black, tooFar)) return kStepFailed;
    printCodes(s, "==>> Clamp Code:(R:%2i; G:%2i; B:%2i); Time:(%3.1f sec)", a.clamp[0], a.clamp[1], a.clamp[2], start);
    return kOk;
}

Status AdjustDarkOffset(ScanSession& s, CalibrationState& st) {
    s.progress("\n Adjusting Dark Offset...");
    const uint32_t start = platform::tickCount();
    AfeSettings& a = st.afe;
    a.offset = {0, 0, 0};
    if (writeOffsets(s, st)) return kStepFailed;
    const auto tooFar = [&](int c, float level) {
        const float D = darkTargetOf(s, c);
        // With a positive sign the level climbs with the code and must not pass D; with a negative
        // sign it falls and must not drop below D. Both cases end at the highest code on the
        // allowed side.
        return a.offsetSign > 0 ? level > D : level < D;
    };
    if (searchCodeBits(s, st, a.offset, afe(s).offsetBits, writeOffsets, black, tooFar)) return kStepFailed;
    printCodes(s, "==>> Offset Code:(R:%3i; G:%3i; B:%3i); Time:(%3.1f sec)", a.offset[0], a.offset[1], a.offset[2],
               start);
    return kOk;
}

Status DecideDarkOffset(ScanSession& s, CalibrationState& st) {
    s.progress("\n Deciding Dark Offset...");
    const uint32_t start = platform::tickCount();
    AfeSettings& a = st.afe;
    const uint16_t top = maxOffset(s);
    // S is the end of the range where black is highest and E the opposite end. One measurement at
    // S shows how far each channel has to come down.
    const uint16_t S = a.offsetSign > 0 ? top : 0;
    const uint16_t E = a.offsetSign < 0 ? top : 0;
    a.offset = {S, S, S};
    float L[3];
    if (writeOffsets(s, st) || black(s, st, 0, L)) return kStepFailed;
    bool all = true;
    for (int c = 0; c < 3; ++c) {
        // Too dark even at the highest end, so there is no excess to remove. This channel stays at
        // S, which raises the warning below, and the method still returns kOk.
        if (L[c] < 768) {
            all = false;
            break;
        }
        const double g = AfeGainCodeToValue(s, a.gain[c]);
        // The offset acts ahead of the gain, so the excess is divided by the gain first. With
        // level 4768, target 768, gain 2 and 20 counts per code this is 4000 / 2 / 20 = 100 codes:
        // 255 - 100 = 155 for a positive sign, 0 + 100 = 100 for a negative one.
        const double t = std::round((L[c] - darkTargetOf(s, c)) / g / offsetStep(s));
        // Negative steps wrap to the top code as an unsigned 16-bit count would, then the far end.
        const uint16_t steps = t < 0 ? top : static_cast<uint16_t>(std::min<double>(t, top));
        const int code = int(S) - a.offsetSign * int(steps);
        a.offset[c] = static_cast<uint16_t>(std::clamp(code, 0, int(top)));
    }
    if (all && writeOffsets(s, st)) return kStepFailed;
    // A code at either end means the range may not have sufficed; that is reported as a warning,
    // not as a failure.
    for (uint16_t code : a.offset)
        if (code == S || code == E) {
            s.warn(kWarnAfeOffset);
            break;
        }
    printCodes(s, "==>> Offset Code:(R:%3i; G:%3i; B:%3i); Time:(%3.1f sec)", a.offset[0], a.offset[1], a.offset[2],
               start);
    return kOk;
}

Status AdjustAnalogGain(ScanSession& s, CalibrationState& st) {
    s.progress("\n Adjusting Analog Gain...");
    const uint32_t start = platform::tickCount();
    AfeSettings& a = st.afe;
    a.gain = {0, 0, 0};
    // Keeps the highest gain code whose white level does not exceed the criterion.
    const auto tooFar = [&](int c, float level) { return level > gainCriterion(s, st, c); };
    if (searchCodeBits(s, st, a.gain, afe(s).gainBits, writeGains, white, tooFar)) return kStepFailed;
    for (int c = 0; c < 3; ++c) a.gainValue[c] = AfeGainCodeToValue(s, a.gain[c]);
    printCodes(s, "==>> Gain Code:(R:%3i; G:%3i; B:%3i); Time:(%3.1f sec)", a.gain[0], a.gain[1], a.gain[2], start);
    return kOk;
}

Status DecideAnalogGain(ScanSession& s, CalibrationState& st) {
    s.progress("\n Deciding Analog Gain...");
    const uint32_t start = platform::tickCount();
    AfeSettings& a = st.afe;
    for (int c = 0; c < 3; ++c) {
        a.gainValue[c] = 1.0f;
        // Gain 1 is code 2 on type 3 and code 75 on type 6, and both convert back to exactly 1.0,
        // so gainValue agrees with the code written.
        a.gain[c] = AfeGainValueToCode(s, 1.0f);
    }
    if (writeGains(s, st)) return kStepFailed;
    float levels[3];
    for (int round = 0; round < 3; ++round) {
        if (white(s, st, round, levels)) return kStepFailed;
        for (int c = 0; c < 3; ++c) {
            // No light at all gives no ratio; the gain goes to the top and the warning below tells.
            const float value = levels[c] > 0 ? gainCriterion(s, st, c) / levels[c] * a.gainValue[c] : 1.0e6f;
            a.gain[c] = AfeGainValueToCode(s, value);
            // The value is read back from the truncated code so that the next round scales the
            // gain really set. On type 3 a criterion of 59474 and a level of 20000 ask for 2.97,
            // which becomes code 9 and thus 2.75.
            a.gainValue[c] = AfeGainCodeToValue(s, a.gain[c]);
        }
        if (writeGains(s, st)) return kStepFailed;
    }
    for (uint8_t code : a.gain)
        if (code == 0 || code == maxGain(s)) {
            s.warn(kWarnAfeGain);
            break;
        }
    printCodes(s, "==>> Gain Code:(R:%3i; G:%3i; B:%3i); Time:(%3.1f sec)", a.gain[0], a.gain[1], a.gain[2], start);
    return kOk;
}

}  // namespace k470::velkaro
