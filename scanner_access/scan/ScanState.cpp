// The scan's state beside the session, the library's own scan memory, the calibration cache moves
// of a scan, and the calibration stages the start runs.

#include "scanner_access/scan/ScanSequence.h"

#include "scanner_access/chip/AsicDevice.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace k470::velkaro {

namespace {

struct Slot {
    const ScanSession* owner = nullptr;
    std::unique_ptr<ScanState> state;
};

Slot& slot() {
    static Slot s;
    return s;
}

LibraryScanMemory& memoryInstance() {
    static LibraryScanMemory m;
    return m;
}

CalibrationSteps& stepsInstance() {
    static CalibrationSteps steps = defaultCalibrationSteps();
    return steps;
}

uint16_t get16(const std::array<uint8_t, cache::kSize>& b, uint32_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void put16(std::array<uint8_t, cache::kSize>& b, uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32(const std::array<uint8_t, cache::kSize>& b, uint32_t at) {
    return uint32_t{get16(b, at)} | uint32_t{get16(b, at + 2)} << 16;
}
void put32(std::array<uint8_t, cache::kSize>& b, uint32_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void putFloat(std::array<uint8_t, cache::kSize>& b, uint32_t at, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    put32(b, at, bits);
}

}  // namespace

ScanState& scanState(ScanSession& s) {
    Slot& sl = slot();
    if (!sl.state || sl.owner != &s) {
        sl.state = std::make_unique<ScanState>();
        sl.owner = &s;
    }
    return *sl.state;
}

LibraryScanMemory& libraryScanMemory() { return memoryInstance(); }

void resetScanState() {
    slot().state.reset();
    slot().owner = nullptr;
    memoryInstance() = LibraryScanMemory{};
}

CalibrationSteps& calibrationSteps() { return stepsInstance(); }

void RestoreCalibrationCache(ScanSession& s) {
    const Settings& k = s.settings;
    const auto& b = s.cacheBlock;
    if (k.Scan_Bound_Default && !k.Bound_Check_Always) {
        if (b[cache::kMarkFound]) {
            s.referenceMarkX = get16(b, cache::kMarkX);
            s.referenceMarkY = get16(b, cache::kMarkY);
        }
        if (b[cache::kLightBoxFound]) {
            s.lightBoxX = get16(b, cache::kLightBoxX);
            s.lightBoxY = get16(b, cache::kLightBoxY);
        }
    }
    const uint32_t mode = s.lightPathMode, r = s.resolutionIndex;
    if (mode > 2 || r >= 14) return;
    if (!((get16(b, cache::kCalibratedMask + 2 * mode) >> r) & 1u)) return;
    CalibrationOutcome& cal = scanState(s).calibration;
    const uint32_t at = 14 * mode + r;
    if (!k.Fixed_Lamp_PWMCode) s.currentLumenCode = b[cache::kLumenCode + at];
    for (uint32_t c = 0; c < 3; ++c) {
        cal.afeClamp[c] = b[cache::kAfeClamp + c];
        cal.afeOffset[c] = b[cache::kAfeOffset + 3 * at + c];
        cal.afeGainCode[c] = b[cache::kAfeGain + 3 * at + c];
    }
}

void StoreCalibrationCache(ScanSession& s) {
    auto& b = s.cacheBlock;
    const uint32_t mode = s.lightPathMode, r = s.resolutionIndex;
    put32(b, cache::kLastResolutionIndex, r);
    put32(b, cache::kLastMode, mode);
    if (get32(b, cache::kScanCount) == 0) ReadScanCount(s);
    s.scanCount += 1;
    put32(b, cache::kScanCount, s.scanCount);
    b[cache::kMarkFound] = s.markFound ? 1 : 0;
    b[cache::kLightBoxFound] = s.lightBoxFound ? 1 : 0;
    if (s.settings.Scan_Bound_Default) {
        put16(b, cache::kMarkX, s.referenceMarkX);
        put16(b, cache::kMarkY, s.referenceMarkY);
        put16(b, cache::kLightBoxX, s.lightBoxX);
        put16(b, cache::kLightBoxY, s.lightBoxY);
        put16(b, cache::kReflectiveCalibration, static_cast<uint16_t>(s.reflectiveCalibrationPosition));
        put16(b, cache::kTransparencyCalibration, static_cast<uint16_t>(s.transparencyCalibrationPosition));
        putFloat(b, cache::kReportWidth, s.reportWidthInches);
        put16(b, cache::kTransparencyReferenceX, s.transparencyReferenceX);
    }
    if (mode <= 2 && r < 14) {
        const CalibrationOutcome& cal = scanState(s).calibration;
        const uint32_t at = 14 * mode + r;
        put16(b, cache::kCalibratedMask + 2 * mode,
              static_cast<uint16_t>(get16(b, cache::kCalibratedMask + 2 * mode) | (1u << r)));
        b[cache::kLumenCode + at] = s.currentLumenCode;
        for (uint32_t c = 0; c < 3; ++c) {
            b[cache::kAfeClamp + c] = cal.afeClamp[c];
            b[cache::kAfeOffset + 3 * at + c] = static_cast<uint8_t>(cal.afeOffset[c]);
            b[cache::kAfeGain + 3 * at + c] = cal.afeGainCode[c];
        }
    }
    s.UploadCalibrationCache();
}

// The stages as they stand without the calibration run: the lamp of the light path on, the
// front end as the chip sets it, and the project's exposure of the resolution.
CalibrationSteps defaultCalibrationSteps() {
    CalibrationSteps c;
    auto ok = [](ScanSession&) -> uint32_t { return 0; };
    c.selectLamp = [](ScanSession& s) -> uint32_t { return s.asic->SetLampState(s.transparency ? 1 : 0, 1) ? 0 : 1; };
    c.presetAfe = ok;
    c.detectReferenceMark = ok;
    c.detectLightBox = ok;
    c.checkTransparencyKit = ok;
    c.warmUpLampForScan = ok;
    c.measureBlackLevels = [](ScanSession&, float) -> uint32_t { return 0; };
    c.smartCalibrate = [](ScanSession& s) -> uint32_t {
        CalibrationOutcome& cal = scanState(s).calibration;
        const float e = reflectiveExposureMs(s.resolutionIndex);
        cal.exposureTime = e;
        cal.exposureRecord = {e, e, e, 0, 0, 0};
        return 0;
    };
    c.computeScanTiming = ok;
    c.afeGainValueToCode = [](ScanSession&, float value) -> uint8_t {
        if (!(value > 0.0f)) return 0;
        const double code = std::trunc(283.0 - 208.0 / value + 0.5);
        return static_cast<uint8_t>(std::min(255.0, std::max(0.0, code)));
    };
    return c;
}

}  // namespace k470::velkaro
