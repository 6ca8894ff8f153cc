#pragma once
// Calibration of the scanner before a scan: the lamp (relight, luminance check, warm-up), the analog
// front end (clamp, dark offset, gain), the reference mark and light box that place the scan, and
// the dark and white shading the chip applies to every pixel. Everything here works on the one
// ScanSession and reaches the chip through its AsicDevice; waiting goes through the clock layer.
//
// Return conventions (kept alike across the whole folder):
// - The steps return a Status: kOk, or kStepFailed when a device call was refused or a check did
//   not pass (so `if (Step(s))` reads "if the step failed").
// - DetectReferenceMark / DetectLightBox return a status: 0 ok or warning (kWarnHomeTooClose or
//   kWarnReferenceMark left in session.lastStatus), kErrMotorHomeSensor, kStepFailed (a refused
//   device call).
//   The mark search measures the lamp at the white strip beside the home position; a dark reading
//   there means the carriage is not where the home sensor put it, so it is reported as the
//   motor/home-sensor fault (code 15), not as a lamp fault (the lamp's own codes are 13 and 14).
// - Warnings (kErrMotorHomeSensor in the light box search, kErrCarriageLock by the caller,
//   kWarnHomeTooClose, kWarnReferenceMark, kWarnAfeOffset, kWarnAfeGain, kErrInternal) are left in
//   session.lastStatus through ScanSession::warn; the caller decides whether a failure becomes its own
//   status.
//
// The state the calibration keeps between scans (AFE record, steady flag, strip length, scan timing,
// buffers) is a CalibrationState the caller holds beside the session and hands to every step: the
// library keeps one for its session (scan/LibrarySession.h), a test may make its own.

#include "scanner_access/chip/AsicTypes.h"
#include "scanner_access/session/ScanSession.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace k470::velkaro {

// The front end's record, in the order the device operations receive its parts.
struct AfeSettings {
    std::array<uint8_t, 3> clamp = {0, 0, 0};
    int8_t offsetSign = 0;  // +1 higher code raises the level, -1 lowers it, 0 undecided
    std::array<uint16_t, 3> offset = {0, 0, 0};
    std::array<uint8_t, 3> gain = {0, 0, 0};
    std::array<float, 3> gainValue = {1.0f, 1.0f, 1.0f};
};

// The raw calibration lines (20 MiB): every calibration read fills the lines it then works on, so
// the block is left as allocated instead of zeroed; a page costs only when a read first reaches it.
// It is taken when a calibration step first reads into it and given back once the scan's calibration
// is over, so the lines a calibration read are not held through the scan that follows.
class RawLines {
public:
    explicit RawLines(size_t words) : size_(words) {}
    uint16_t* data() {
        if (!words_) words_ = std::make_unique_for_overwrite<uint16_t[]>(size_);
        return words_.get();
    }
    size_t size() const { return size_; }
    bool held() const { return words_ != nullptr; }
    void release() { words_.reset(); }
    uint16_t& operator[](size_t i) { return words_[i]; }
    uint16_t operator[](size_t i) const { return words_[i]; }

private:
    std::unique_ptr<uint16_t[]> words_;
    size_t size_;
};

struct CalibrationState {
    AfeSettings afe;

    // Timing index of the scan (set by the scan start per resolution; the model's default at first).
    // The pixel divider of every calibration scan is the timing code at this index.
    uint32_t timingIndex = 3;

    // Lamp
    bool lampSteady = true;

    // The reference mark's strip length (the light box's placement is the session's).
    float stripLengthInches = 0.24f;

    // Shading geometry and scan timing (outputs of SmartCalibrate / ComputeScanTiming).
    uint16_t calibrationPixels = 0;
    uint16_t brightDensity = 0;  // lines per inch of the bright sampling
    float scanExposure = 0, baseExposure = 0;
    std::array<float, 3> channelExposure = {0, 0, 0};
    std::array<float, 3> filmShutter = {0, 0, 0};
    uint8_t dummyLines = 0, calibrationDummyLines = 0;
    uint16_t scanMotorSpeed = 0, calibrationMotorSpeed = 0;
    bool motorPace = false;
    std::array<float, 3> whiteTarget = {0, 0, 0};
    std::array<float, 3> darkLevel = {0, 0, 0}, peakLevel = {0, 0, 0}, meanLevel = {0, 0, 0};
    bool quickMove = false;
    uint32_t darkLines = 0, brightLines = 0;
    bool uploaded = false;            // the last SmartCalibrate uploaded shading
    bool frontEndCalibrated = false;  // the last SmartCalibrate ran CalibrateAfeAndLamp

    // The last calibration scan request (reused by the "reuse" measurements).
    AsicScanRequest request;
    uint16_t requestChannels = 3;
    uint16_t requestPixels = 0;

    // Buffers: the raw lines as read (planes per line), three planes of kCalibrationPixels, the
    // histogram of the histogram means, and the bright sampling's work planes.
    RawLines rawLines;
    // Zeros until written, with pages only where a calibration writes.
    platform::ZeroedVector<uint16_t> calibrationLine;
    platform::ZeroedVector<uint32_t> histogram;
    platform::ZeroedVector<float> maxRatio, minRatio;
    platform::ZeroedVector<uint16_t> work;

    // Test override of the reflective target white of the model (8-bit scale); 0 = the table's.
    std::array<float, 3> targetWhiteOverride = {0, 0, 0};

    // The timing index starts at the model's default (3 for a model not known yet).
    explicit CalibrationState(uint32_t modelRow);
};

// ---- calibration scans and sampling -------------------------------------------------------------
// The pixel divider of the calibration: the timing code at the current timing index.
uint32_t pixelDivider(ScanSession& s, const CalibrationState& st);
// Sensor geometry of the model's sensor row at the session's timing mode (sensor pixels).
uint32_t activeStart(ScanSession& s, const CalibrationState& st);
uint32_t activeCount(ScanSession& s);
// Scan-area and lamp-window widths in sensor pixels.
uint32_t scanAreaWidth(ScanSession& s);
uint32_t lampWindowWidth(ScanSession& s);

// Calibration scan requests handed to the chip.
Status SetupSamplingScan(ScanSession& s, CalibrationState& st, bool bright, uint32_t lines);
// The shortest exposure (ms) the chip gives a line of the profile samplings' whole line.
float WholeLineReadOut(ScanSession& s, CalibrationState& st);
Status SetupSearchScan(ScanSession& s, CalibrationState& st, uint16_t leftStart, uint16_t pixels, int32_t topLine,
                       uint32_t lines);
Status SetupProfileScan(ScanSession& s, CalibrationState& st, bool reuse, uint8_t mode, uint16_t xResolution,
                        uint16_t pixels, uint32_t lines, float exposure, const float* channelExposures);
// Reads lines of the calibration scan set up last and ends it; colour lines come back as three
// planes per line.
Status ReadCalibrationLines(ScanSession& s, CalibrationState& st, uint32_t lines, uint16_t* out);

// Fills state.calibrationLine (plane c at c x kCalibrationPixels).
Status SampleLines(ScanSession& s, CalibrationState& st, bool reuse, bool singleChannel, uint16_t dpi, uint16_t pixels,
                   uint16_t lines, float exposure, const float* channelExposures);
// Lamp level on the 8-bit scale.
Status MeasureLampLevel(ScanSession& s, CalibrationState& st, bool reuse, float exposure, const float* channelExposures,
                        double& level);
// Per-channel levels on the 16-bit scale.
Status MeasureWhiteLevels(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                          const float* channelExposures, float* levels);
Status MeasureDarkLevels(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                         const float* channelExposures, float* levels);
Status MeasureBlackLevels(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                          const float* channelExposures, float* levels);

// ---- lamp ---------------------------------------------------------------------------------------
Status SelectLamp(ScanSession& s, CalibrationState& st);
// kStepFailed: the lamp is dark (or the measurement failed).
Status MeasureLuminance(ScanSession& s, CalibrationState& st, bool wait);
// kStepFailed: the level stayed below 80 (the caller reports kErrCarriageLock).
Status WarmUpLampForScan(ScanSession& s, CalibrationState& st);
// The last averaged level, 1.0 when a measurement failed.
double WarmUpLamp(ScanSession& s, CalibrationState& st, bool quick);
Status AdjustLampLumen(ScanSession& s, CalibrationState& st);
Status DecideLampLumen(ScanSession& s, CalibrationState& st);
uint8_t defaultLumenCode(ScanSession& s);   // the scan's default lumen code
float calibrationExposure(ScanSession& s);  // the calibration exposure of the resolution (ms)
float lampCheckExposure(ScanSession& s);
float referenceScanExposure(ScanSession& s);
void channelExposures(ScanSession& s, float* out3);

// ---- analog front end ---------------------------------------------------------------------------
Status PresetAfe(ScanSession& s, CalibrationState& st);
Status CalibrateAfeAndLamp(ScanSession& s, CalibrationState& st);
Status DecideOffsetSign(ScanSession& s, CalibrationState& st);
Status AdjustClampLevel(ScanSession& s, CalibrationState& st);
Status AdjustDarkOffset(ScanSession& s, CalibrationState& st);
Status DecideDarkOffset(ScanSession& s, CalibrationState& st);  // kWarnAfeOffset left as a warning
Status AdjustAnalogGain(ScanSession& s, CalibrationState& st);
Status DecideAnalogGain(ScanSession& s, CalibrationState& st);  // kWarnAfeGain left as a warning
float AfeGainCodeToValue(ScanSession& s, uint16_t code);
uint8_t AfeGainValueToCode(ScanSession& s, float value);
// Writes clamps, offsets and gains of the AFE record, in that order; stops at the first refusal.
Status WriteAfe(ScanSession& s, CalibrationState& st);

// ---- reference mark and light box --------------------------------------------------------------
uint32_t DetectReferenceMark(ScanSession& s, CalibrationState& st,
                             bool homeFirst);                                   // 0, kErrMotorHomeSensor or kStepFailed
uint32_t DetectLightBox(ScanSession& s, CalibrationState& st, bool homeFirst);  // 0 or kStepFailed
// kWarnTransparencyKit left when the lamp was dark.
Status CheckTransparencyKit(ScanSession& s, CalibrationState& st);

// ---- shading ------------------------------------------------------------------------------------
Status SmartCalibrate(ScanSession& s, CalibrationState& st);  // timings and gain values left in the state
void ComputeScanTiming(ScanSession& s, CalibrationState& st);
Status SampleDsnuProfile(ScanSession& s, CalibrationState& st);
Status SamplePrnuProfile(ScanSession& s, CalibrationState& st);
void ComputeProfileLevels(ScanSession& s, CalibrationState& st);
void SmoothDarkProfile(ScanSession& s, CalibrationState& st);
void SubtractDarkBase(ScanSession& s, CalibrationState& st);
void BuildShadingTables(ScanSession& s, CalibrationState& st);
// The last calibration's settings and levels as text in the session's report (and, with
// diagnostics on, in the work folder's log).
void WriteCalibrationReport(ScanSession& s, const CalibrationState& st);

}  // namespace k470::velkaro
