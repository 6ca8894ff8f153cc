// The lamp stage of a scan: relight the lamp of the light path, tell whether it is lit, wait until
// its luminance settles, and set its lumen code where the lamp driver has one.

#include "scanner_access/calibration/Calibration.h"

#include "platform/clock/Clock.h"
#include "scanner_access/calibration/CalibrationInternal.h"
#include "scanner_access/calibration/CalibrationMath.h"
#include "scanner_access/calibration/CalibrationTables.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/model/ModelTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace k470::velkaro {

namespace {

// Stores the low byte first. Callers pass levels times 100, so 123.45 is kept as 12345, and
// anything above 655.35 is held at 65535.
void setCacheWord(ScanSession& s, uint32_t at, double value) {
    const auto v = static_cast<uint16_t>(std::clamp(std::round(value), 0.0, 65535.0));
    s.cacheBlock[at] = static_cast<uint8_t>(v);
    s.cacheBlock[at + 1] = static_cast<uint8_t>(v >> 8);
}

const caltables::LampRow& lampRow(ScanSession& s) {
    return s.transparency ? caltables::transparencyLamp(s.transparencyUnitRow) : caltables::reflectiveLamp(s.modelRow);
}

// The cache holds three groups of 14 two-byte words, one group per light path mode, with modes
// above 2 sharing the third. Mode 1 with resolution index 5 lies 2 x (14 + 5) = 38 bytes in.
uint32_t warmUpLevelEntry(ScanSession& s) {
    return cache::kWarmupLevel + 2 * (14 * std::min<uint32_t>(s.lightPathMode, 2) + std::min(s.resolutionIndex, 13u));
}

// Percent deviation of level from a cached reference; a reference of 0 (nothing cached yet) has no
// deviation to speak of and counts as not close, reported as 100 %.
double deviation(double level, double reference, bool& known) {
    known = reference > 0;
    return known ? (level - reference) / reference * 100.0 : 100.0;
}

void print(ScanSession& s, const char* format, double a, double b) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b);
    s.progress(line);
}

}  // namespace

float cal::targetWhiteLevel(ScanSession& s, const CalibrationState& st, int channel, bool second) {
    // An override replaces only the first targets of the reflective path; 0 or less means there is
    // none.
    if (!second && !s.transparency && st.targetWhiteOverride[channel] > 0) return st.targetWhiteOverride[channel];
    const auto& row = s.transparency
                          ? caltables::transparencyTargetWhite(s.secondTable, s.timingMode, s.transparencyUnitRow)
                          : caltables::reflectiveTargetWhite(s.modelRow);
    return row[channel + (second ? 3 : 0)];
}

uint8_t defaultLumenCode(ScanSession& s) {
    return s.settings.Fixed_Lamp_PWMCode ? s.settings.Lamp_PWM_Code_Setting : lampRow(s).defaultLumen;
}

// Exposures from the settings win over both tables. An index above 13 uses the last entry, and a
// table may give 0 for a resolution it does not scan.
float calibrationExposure(ScanSession& s) {
    const uint32_t r = std::min(s.resolutionIndex, 13u);
    if (s.settings.Open_Exposure_Time) return s.settings.ExposureTime[r];
    if (s.transparency) return caltables::transparencyExposure(s.secondTable, s.transparencyUnitRow)[r];
    return caltables::reflectiveExposure(s.modelRow)[r];
}

float lampCheckExposure(ScanSession& s) { return lampRow(s).lampCheckExposure; }
float referenceScanExposure(ScanSession& s) { return lampRow(s).referenceExposure; }

// Writes three floats to out: the model's own exposures for a kind 1 lamp on the reflective path,
// otherwise zeros.
void channelExposures(ScanSession& s, float* out) {
    const bool perChannel = s.fourthIndex == 1 && !s.transparency;
    for (int c = 0; c < 3; ++c) out[c] = perChannel ? caltables::channelExposureRow(s.modelRow)[c] : 0.0f;
}

Status SelectLamp(ScanSession& s, CalibrationState& st) {
    const uint8_t lamp = cal::lampOfPath(s);
    // The device answers 0 with an error for a lamp that is not the selected one (the other light
    // path was used last): select it and ask again, which also clears that error. Only a state it
    // cannot read (0x8000) is a fault.
    if (s.asic->GetLampState(lamp) == 0 && s.asic->GetLastError() != 0) {
        if (!s.asic->SetLampState(lamp, 1)) return kStepFailed;
        s.asic->GetLampState(lamp);
    }
    if (s.asic->GetLastError() != 0) return kStepFailed;
    if (!s.asic->SetLampState(lamp, 0)) return kStepFailed;
    if (cal::relightLamp(s)) return kStepFailed;
    // Only the record is set here; no lumen code is written by this line.
    s.currentLumenCode = defaultLumenCode(s);
    // Starting assumption, which WarmUpLampForScan replaces with its own comparison.
    st.lampSteady = true;
    return kOk;
}

// Counts the lamp as lit from a level of 40. Without wait a single measurement decides. With wait
// it repeats until more than 20 seconds have gone, and as the time is checked after measuring, at
// least one measurement is made.
Status MeasureLuminance(ScanSession& s, CalibrationState& st, bool wait) {
    const uint32_t start = platform::tickCount();
    float ch[3];
    channelExposures(s, ch);
    const float exposure = lampCheckExposure(s);
    for (bool reuse = false;; reuse = true) {
        double level = 0;
        if (MeasureLampLevel(s, st, reuse, exposure, ch, level)) return kStepFailed;
        if (level >= 40.0) return kOk;
        if (!wait || platform::ticksSince(start, platform::tickCount()) > 20000) return kStepFailed;
    }
}

// Compares successive means until the level stops moving, and returns the last mean. A timeout
// also returns that mean, so the caller has to judge the level itself. A failed measurement
// returns 1.0, which WarmUpLampForScan rejects as too dark. Settings of 0 select the built-in
// limits.
double WarmUpLamp(ScanSession& s, CalibrationState& st, bool quick) {
    s.progress("\n Warming Up Lamp...");
    const double A = quick ? 0.5 : 0.2;
    const double B = s.settings.Lamp_WarmUp_Delta != 0 ? s.settings.Lamp_WarmUp_Delta
                     : quick                           ? 0.5
                                                       : caltables::warmUpStableDelta(s.resolutionIndex);
    const double T = s.settings.Lamp_WarmUp_Level != 0 ? s.settings.Lamp_WarmUp_Level : 80.0;
    const uint32_t timeout = s.settings.Lamp_WarmUp_Timer ? s.settings.Lamp_WarmUp_Timer : quick ? 50000 : 150000;
    float ch[3];
    channelExposures(s, ch);
    const float exposure = lampCheckExposure(s);
    const uint32_t start = platform::tickCount();

    // Samples paced 250 ms apart; false when a measurement failed.
    auto meanOf = [&](int n, double& mean) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const uint32_t t0 = platform::tickCount();
            double level = 0;
            // Passes true from the first sample on; WarmUpLampForScan makes its own measurement
            // with false beforehand.
            if (MeasureLampLevel(s, st, true, exposure, ch, level)) return false;
            sum += level;
            cal::waitUntil(t0, 250);
        }
        mean = sum / n;
        return true;
    };

    double P = 0;
    if (!meanOf(4, P)) return 1.0;
    for (uint32_t round = 0;; ++round) {
        double C = 0;
        // Four samples take at least one second and eight at least two, so later rounds compare
        // over a longer stretch and average out more noise.
        if (!meanOf(round == 0 ? 4 : 8, C)) return 1.0;
        // A previous mean of 0 (no light at all) is not settled.
        const double D = P > 0 ? std::fabs(C - P) / P * 100.0 : 100.0;
        const uint32_t elapsed = platform::ticksSince(start, platform::tickCount());
        // Brightness share times stability share. A level of 60 with a change of 1 % against a
        // limit of 0.5 % shows 0.75 x 0.5 = 37.5 %.
        const double progress = std::min(C / 80.0, 1.0) * (D > B ? B / D : 1.0) * 100.0;
        s.warmupProgress = static_cast<float>(progress);
        print(s, "\r Warming Up Lamp...(%6.2f/%5.1f%%)", C, progress);
        // A change below A ends the wait at once, while the limit B counts only from the second
        // comparison on, so one chance match at the start is not enough. Either way the level must
        // have reached T.
        const bool settled = (D < A || (round > 0 && D < B)) && C >= T;
        if (settled || elapsed >= timeout) {
            s.progress("...Over!");
            return C;
        }
        P = C;
    }
}

// Uses two cached references in hundredths: R1, per lamp, decides whether to warm up, and R2, per
// light path mode and resolution, decides whether the lamp counts as steady.
Status WarmUpLampForScan(ScanSession& s, CalibrationState& st) {
    const uint32_t start = platform::tickCount();
    const uint8_t lamp = cal::lampOfPath(s);
    const double R1 = cal::cacheWord(s, cache::kFullWarmupLevel + 2 * lamp) / 100.0;
    const double R2 = cal::cacheWord(s, warmUpLevelEntry(s)) / 100.0;
    float ch[3];
    channelExposures(s, ch);
    double L = 0;
    if (MeasureLampLevel(s, st, false, lampCheckExposure(s), ch, L)) return kStepFailed;
    bool known = false;
    const double D1 = deviation(L, R1, known);
    // The band is wider upwards. Against a reference of 150, a level of 160 is 6.7 % above and
    // passes, while 142 is 5.3 % below and does not.
    const bool stable = known && D1 > -5 && D1 < 8;
    print(s, "\n Lamp Luminance:(%6.2f); Stable Delta:(%+5.2f%%)", L, D1);

    if (!(L >= 120 && stable)) {
        if (L < 120 && lampRow(s).defaultLumen != 0xFF) {
            // A dim lamp with lumen control is first driven at the top code for a quick warm-up,
            // whose result is not used. The default code is restored before the full warm-up, so
            // the level cached below belongs to that code.
            if (!s.asic->SetLampLumen(0xFF)) return kStepFailed;
            platform::sleepMs(30);
            WarmUpLamp(s, st, true);
            s.currentLumenCode = defaultLumenCode(s);
            if (cal::writeLumen(s, s.currentLumenCode)) return kStepFailed;
        }
        L = WarmUpLamp(s, st, false);
        setCacheWord(s, cache::kFullWarmupLevel + 2 * lamp, L * 100);
    }
    const double D2 = deviation(L, R2, known);
    // With nothing cached the lamp is not steady. The flag stays false for this scan even though
    // the next line refreshes the reference.
    st.lampSteady = known && std::fabs(D2) < 5;
    if (!st.lampSteady) setCacheWord(s, warmUpLevelEntry(s), L * 100);
    print(s, "\n Lamp Luminance:(%6.2f); Steady Delta:(%+5.2f%%)", L, D2);
    s.warmupProgress = 100;
    s.warmupTime = platform::ticksSince(start, platform::tickCount());
    // The warm-up may have ended by timeout or failure, so the level is checked once more here.
    return L < 80 ? kStepFailed : kOk;
}

namespace {

// Lies a further 4 % below the uncapped gain criterion, which leaves the gain something to do: a
// target white of 240 gives about 57095.
float lumenCriterion(ScanSession& s, const CalibrationState& st, int c) {
    return static_cast<float>((cal::targetWhiteLevel(s, st, c) * 256.0 + 512.0) * 0.96 * double(0.96f));
}

void printLumenResult(ScanSession& s, const float* levels, uint32_t start) {
    char line[160];
    const float high = std::max({levels[0], levels[1], levels[2]});
    std::snprintf(line, sizeof line, "Over!\n ==>> Lumen Code:(%02Xh); Level:(%4.1f); Time:(%3.1f sec)",
                  s.currentLumenCode, high / 256.0, cal::seconds(start));
    s.progress(line);
}

}  // namespace

// Searches one code for all three channels, from the top bit down. It stops at bit 2, so the
// search takes six measurements and yields multiples of 4, at most 252.
Status AdjustLampLumen(ScanSession& s, CalibrationState& st) {
    s.progress("\n Adjusting Lamp Luminance...");
    const uint32_t start = platform::tickCount();
    s.currentLumenCode = 0;
    const float zero[3] = {0, 0, 0};
    float levels[3] = {0, 0, 0};
    for (int bit = 7, n = 0; bit >= 2; --bit, ++n) {
        s.currentLumenCode |= uint8_t(1u << bit);
        if (cal::writeLumen(s, s.currentLumenCode)) return kStepFailed;
        if (MeasureWhiteLevels(s, st, n > 0, calibrationExposure(s), zero, levels)) return kStepFailed;
        // The lamp is shared, so one channel that is too bright is enough to drop the bit.
        for (int c = 0; c < 3; ++c)
            if (levels[c] > lumenCriterion(s, st, c)) {
                s.currentLumenCode &= uint8_t(~(1u << bit));
                break;
            }
    }
    const uint8_t maximum = lampRow(s).maximumLumen;
    if (s.currentLumenCode >= maximum) s.currentLumenCode = maximum;
    // Needed even without the cap, because the last bit tried may have been cleared since the
    // previous write.
    if (cal::writeLumen(s, s.currentLumenCode)) return kStepFailed;
    printLumenResult(s, levels, start);
    return kOk;
}

Status DecideLampLumen(ScanSession& s, CalibrationState& st) {
    s.progress("\n Deciding Lamp Luminance...");
    const uint32_t start = platform::tickCount();
    s.currentLumenCode = 0x80;
    if (cal::writeLumen(s, s.currentLumenCode)) return kStepFailed;
    // Must match the 0x80 just written, since the first round scales from it: a criterion of 57095
    // and a level of 40000 give 1.427 x 128, rounded to 183. A channel without light asks for 255.
    double code[3] = {128, 128, 128};
    const float zero[3] = {0, 0, 0};
    float levels[3] = {0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        if (MeasureWhiteLevels(s, st, round > 0, calibrationExposure(s), zero, levels)) return kStepFailed;
        for (int c = 0; c < 3; ++c)
            code[c] =
                levels[c] > 0 ? std::round(std::min(255.0, lumenCriterion(s, st, c) / levels[c] * code[c])) : 255.0;
        // The smallest request wins, so the channel that needs the least light sets the lamp.
        uint8_t chosen = static_cast<uint8_t>(std::min({code[0], code[1], code[2]}));
        // The lamp's maximum is applied in the last round only; the codes of the first two rounds
        // may lie above it.
        if (round == 2 && chosen >= lampRow(s).maximumLumen) chosen = lampRow(s).maximumLumen;
        s.currentLumenCode = chosen;
        if (cal::writeLumen(s, chosen)) return kStepFailed;
    }
    printLumenResult(s, levels, start);
    return kOk;
}

}  // namespace k470::velkaro
