// The scan's state beside the session, the library's own scan memory, the calibration cache moves
// of a scan, and the calibration stages the start runs.

#include "scanner_access/scan/ScanSequence.h"

#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/scan/LibrarySession.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace k470::velkaro {

namespace {

// Holds the library-wide scan memory and the table of calibration stages, and moves calibration
// results between the session's cache block and the live state. During a start, the cached values
// are restored before calibration runs and the results are stored after it succeeds. Both
// directions use the same byte offsets and the same index of light path mode and resolution, so a
// layout change must be made in both. The stage table adapts the calibration functions to the
// signatures the start calls through.
LibraryScanMemory& memoryInstance() {
    static LibraryScanMemory m;
    return m;
}

CalibrationSteps& stepsInstance() {
    // Filled from the defaults on first use only; an entry replaced later stays replaced until it
    // is set back.
    static CalibrationSteps steps = defaultCalibrationSteps();
    return steps;
}

// Low byte first, so bytes 0x34, 0x12 give 0x1234. Nothing checks the range: at + 1 must lie
// inside the block.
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
    // Copies the bit pattern rather than converting the value, so 1.0f is stored as 0x3F800000,
    // low word first.
    std::memcpy(&bits, &v, 4);
    put32(b, at, bits);
}

}  // namespace

LibraryScanMemory& libraryScanMemory() { return memoryInstance(); }

void resetScanState() {
    // The library object is touched only while a session is attached; the memory below is reset
    // either way, which makes the next start check the carriage again. Replaced calibration stages
    // are not restored here.
    if (sessionAttached()) library().forgetScan();
    memoryInstance() = LibraryScanMemory{};
}

CalibrationSteps& calibrationSteps() { return stepsInstance(); }

void RestoreCalibrationCache(ScanSession& s, CalibrationState& cal) {
    const Settings& k = s.settings;
    const auto& b = s.cacheBlock;
    // With Bound_Check_Always the start has just searched, so its fresh positions must not be
    // overwritten by cached ones.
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
    // Each mode has a 16-bit mask with one bit per resolution index. A clear bit means nothing was
    // stored for this pair, and the current values stay.
    if (!((get16(b, cache::kCalibratedMask + 2 * mode) >> r) & 1u)) return;
    AfeSettings& afe = cal.afe;
    // Modes follow each other in rows of 14: mode 1 with index 4 gives entry 18, whose three
    // offset bytes start at 54.
    const uint32_t at = 14 * mode + r;
    if (!k.Fixed_Lamp_PWMCode) s.currentLumenCode = b[cache::kLumenCode + at];
    for (uint32_t c = 0; c < 3; ++c) {
        // The clamp has one set of three bytes for all modes and resolutions, so the last store
        // wins.
        afe.clamp[c] = b[cache::kAfeClamp + c];
        afe.offset[c] = b[cache::kAfeOffset + 3 * at + c];
        afe.gain[c] = b[cache::kAfeGain + 3 * at + c];
    }
}

void StoreCalibrationCache(ScanSession& s, const CalibrationState& cal) {
    auto& b = s.cacheBlock;
    const uint32_t mode = s.lightPathMode, r = s.resolutionIndex;
    put32(b, cache::kLastResolutionIndex, r);
    put32(b, cache::kLastMode, mode);
    // A zero count in the block means it holds none yet, so the count is read through the chip
    // before it is raised; otherwise counting would not continue from there.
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
        const AfeSettings& afe = cal.afe;
        const uint32_t at = 14 * mode + r;
        // The bit is added to the mask, so earlier resolutions stay valid: 0x0001 with index 4
        // becomes 0x0011.
        put16(b, cache::kCalibratedMask + 2 * mode,
              static_cast<uint16_t>(get16(b, cache::kCalibratedMask + 2 * mode) | (1u << r)));
        b[cache::kLumenCode + at] = s.currentLumenCode;
        for (uint32_t c = 0; c < 3; ++c) {
            b[cache::kAfeClamp + c] = afe.clamp[c];
            b[cache::kAfeOffset + 3 * at + c] = static_cast<uint8_t>(afe.offset[c]);
            b[cache::kAfeGain + 3 * at + c] = afe.gain[c];
        }
    }
    // Runs even when mode or index is out of range, so the count and positions still reach the
    // device.
    s.UploadCalibrationCache();
}

// The calibration's stages under the answers the start expects: 0 done, else failed (with the
// stage's own status left in the session).
CalibrationSteps defaultCalibrationSteps() {
    CalibrationSteps c;
    c.selectLamp = [](ScanSession& s, CalibrationState& st) -> uint32_t { return SelectLamp(s, st); };
    c.presetAfe = [](ScanSession& s, CalibrationState& st) -> uint32_t { return PresetAfe(s, st); };
    // The status is passed on unchanged because the start tells kErrMotorHomeSensor apart from
    // other failures.
    c.detectReferenceMark = [](ScanSession& s, CalibrationState& st) { return DetectReferenceMark(s, st, false); };
    c.detectLightBox = [](ScanSession& s, CalibrationState& st) { return DetectLightBox(s, st, false); };
    c.checkTransparencyKit = [](ScanSession& s, CalibrationState& st) -> uint32_t {
        return CheckTransparencyKit(s, st);
    };
    c.warmUpLampForScan = [](ScanSession& s, CalibrationState& st) -> uint32_t { return WarmUpLampForScan(s, st); };
    c.measureBlackLevels = [](ScanSession& s, CalibrationState& st, float exposure) -> uint32_t {
        // Results go straight into the state's own arrays; the start of motion later copies
        // channelExposure into the scan request.
        return MeasureBlackLevels(s, st, false, exposure, st.channelExposure.data(), st.darkLevel.data());
    };
    c.smartCalibrate = [](ScanSession& s, CalibrationState& st) -> uint32_t { return SmartCalibrate(s, st); };
    c.computeScanTiming = [](ScanSession& s, CalibrationState& st) -> uint32_t {
        ComputeScanTiming(s, st);
        return 0;
    };
    // Unlike the other stages, this answers with a gain code, so zero does not mean success.
    c.afeGainValueToCode = [](ScanSession& s, float value) { return AfeGainValueToCode(s, value); };
    return c;
}

}  // namespace k470::velkaro
