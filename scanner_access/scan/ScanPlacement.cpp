// Resolutions and timing codes of a scan, and where its window lies on the bed.

#include "scanner_access/scan/ScanSequence.h"

#include <cmath>

namespace k470::velkaro {

namespace {
constexpr double kInchPerMm = 0.03937007874015748;
// Meant for values from zero up, where halves go up: 2.5 becomes 3.
int32_t roundHalf(double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); }
}  // namespace

// An unlisted resolution also gives 0, so the caller cannot tell it from the first entry.
uint32_t ResolutionIndex(uint16_t dpi) {
    for (uint32_t i = 0; i < kResolutionList.size(); ++i)
        if (kResolutionList[i] == dpi) return i;
    return 0;
}

// Goes from resolution index to the model's timing code, then to that code's place in
// kTimingCodeList. The result is therefore not a resolution index; anything not found gives 0.
uint32_t TimingIndexFor(const ScanSession& s, uint32_t resolutionIndex) {
    if (resolutionIndex >= kResolutionList.size()) return 0;
    const uint8_t code = modelProfile(s.modelRow).timingCodes[resolutionIndex];
    for (uint32_t i = 0; i < kTimingCodeList.size(); ++i)
        if (kTimingCodeList[i] == code) return i;
    return 0;
}

// Returns 0 when the axis offers the resolution and 1 when it does not. 300 dpi is candidate 8, so
// bit 8 of the set decides.
uint32_t CheckResolution(const ScanSession& s, int axis, uint16_t dpi) {
    const uint32_t mask = axis == 0 ? s.xResolutionSet : s.yResolutionSet;
    for (uint32_t i = 0; i < kCandidateResolutions.size(); ++i)
        if (kCandidateResolutions[i] == dpi) return (mask >> i) & 1u ? 0 : 1;
    return 1;
}

uint8_t scanTimingCode(const ScanSession& s, const ScanState& st) { return timingCodeAt(s, st.timingIndex); }

bool staggerApplies(const ScanSession& s) {
    const SensorProfile& sensor = sensorProfile(s.sensorRow);
    const double optical = modelProfile(s.modelRow).opticalResolution;
    // With the K470's 1200 dpi and limit of 2, stagger applies above 600 dpi: 1200 / 800 = 1.5 is
    // below 2, while 1200 / 600 is not. The zero test guards the division.
    return s.sensorKind == 0 && s.xResolution != 0 && sensor.subSamplingLimit > optical / s.xResolution;
}

namespace {

struct Distances {
    int32_t colour = 0;
    int32_t stagger = 0;
};

Distances lineDistances(const ScanSession& s) {
    const SensorProfile& sensor = sensorProfile(s.sensorRow);
    // Motor steps per sensor line. A colour distance of 24 lines at 1200 dpi becomes 24 steps with
    // 1200 steps per inch, or 48 with 2400.
    const double q =
        static_cast<double>(s.settings.Motor_FStep_Resolution) / modelProfile(s.modelRow).opticalResolution;
    Distances d;
    if (s.colour) d.colour = roundHalf(sensor.colourLineDistance[s.timingMode ? 1 : 0] * q);
    if (staggerApplies(s)) d.stagger = roundHalf(sensor.staggerLineDistance * q);
    return d;
}

// Left start from the set-up's left edge, the base X and the correction of the timing mode, even.
uint16_t placedLeftStart(const ScanSession& s, const ScanState& st, uint16_t baseX) {
    const SensorProfile& sensor = sensorProfile(s.sensorRow);
    int32_t correction = 0;
    if (s.sensorKind != 0 || scanTimingCode(s, st) >= sensor.subSamplingLimit) {
        const auto& pair = sensor.leftStartCorrection[s.timingMode ? 1 : 0];
        correction = pair[1] - pair[0];
    }
    // Summed as a signed value, so a negative result is caught and becomes 0 before the cast; 101
    // becomes 100.
    const int32_t left = s.leftStart + baseX + correction;
    return static_cast<uint16_t>(std::max(0, left) & ~1);
}

// 53 mm across in optical pixels, 2504 at 1200 dpi; the Y origin below is 50 mm in motor steps
// instead.
uint16_t filmAreaOriginX(const ScanSession& s) {
    return static_cast<uint16_t>(s.referenceMarkX +
                                 roundHalf(53 * modelProfile(s.modelRow).opticalResolution * kInchPerMm));
}
uint16_t filmAreaOriginY(const ScanSession& s) {
    return static_cast<uint16_t>(s.referenceMarkY + roundHalf(50 * s.settings.Motor_FStep_Resolution * kInchPerMm));
}

uint16_t baseX(const ScanSession& s) {
    // Transparency takes precedence when the film area flag is set too.
    if (s.transparency) return s.lightBoxX;
    if (s.filmArea) return filmAreaOriginX(s);
    return s.referenceMarkX;
}

}  // namespace

// Replaces the window-relative leftStart and topLine with placed ones. Call it once per set-up,
// since a second call would add the base again.
void PlaceScanWindow(ScanSession& s, const ScanState& st) {
    s.leftStart = placedLeftStart(s, st, baseX(s));
    const Distances d = lineDistances(s);
    int32_t top = s.topLine;
    if (s.reversePass) {
        // A reverse pass uses no base Y, only half an inch of travel: 600 steps at 1200 per inch.
        top += roundHalf(s.settings.Motor_FStep_Resolution * 0.5) + d.stagger - d.colour;
    } else {
        int32_t baseY = s.referenceMarkY;
        if (s.transparency)
            baseY = s.settings.XPA_ScanBound_Zero ? s.referenceMarkY : s.lightBoxY;
        else if (s.filmArea)
            baseY = filmAreaOriginY(s);
        top += baseY + d.stagger - d.colour;
    }
    if (top <= 0) top = 0;
    if (s.timingMode == 0) {
        const SensorProfile& sensor = sensorProfile(s.sensorRow);
        s.leftStart = static_cast<uint16_t>(s.leftStart + sensor.xOffset);
        top += sensor.yOffset;
    }
    s.topLine = top;
}

// The continuation of a smart scan: the left start as the placement makes it, and the top line as
// the travel from where the first pass stopped back to the far end of the new band.
void placeContinuation(ScanSession& s, const ScanState& st, const LibraryScanMemory& memory) {
    s.leftStart = placedLeftStart(s, st, baseX(s));
    const Distances d = lineDistances(s);
    // Signed, with no base Y: a run of 5000, a first bottom of 3000 and a new bottom of 6000 leave
    // 2000 before the distances.
    s.topLine = int32_t{memory.smartRunOnLines} + memory.smartBottomLine - s.bottomLine + d.stagger - d.colour;
}

uint32_t scanOptionBits(const ScanSession& s, const CalibrationState& cal) {
    const Settings& k = s.settings;
    // Bits 1, 2, 4, 7 and 15 are set for every scan.
    uint32_t bits = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 15);
    if (k.Scan_Motor_ShutOff) bits |= 1u << 3;
    // Left out for reverse and smart passes; FinishScan decides on their return.
    if (k.Auto_GoHome_Enable && !s.reversePass && !s.smartScan) bits |= 1u << 5;
    if (k.Motor_Rover_Enable && cal.motorPace) bits |= 1u << 6;
    if (k.Motor_Curve_Enable) bits |= 1u << 8;
    if (s.reversePass) bits |= 1u << 9;
    if (s.slideMotor && !k.Scan_Slide_ShutOff) bits |= 1u << 10;
    if (s.feeder) bits |= 1u << 11;
    // GetImage runs the software shading only when Shading_Treat_Soft is set, so these bits and
    // that step never coincide; gamma below follows the same rule.
    if (!k.Shading_Treat_None && !k.Shading_Treat_Soft) bits |= (1u << 12) | (1u << 13);
    if (!k.Gamma_Correct_None && !k.Gamma_Correct_Soft) bits |= 1u << 14;
    return bits;
}

}  // namespace k470::velkaro
