// Calibration scans and the measurements every calibration step looks at the light through: a few
// lines averaged per pixel, from which the lamp level, the bright, dark or black levels are taken.

#include "scanner_access/calibration/Calibration.h"

#include "platform/clock/Clock.h"
#include "scanner_access/calibration/CalibrationInternal.h"
#include "scanner_access/calibration/CalibrationMath.h"
#include "scanner_access/calibration/CalibrationTables.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/chip/ChipIdentification.h"
#include "scanner_access/model/ModelTables.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace k470::velkaro {

namespace {

// The raw line buffer: the same 20 MiB the scan's work area has.
constexpr size_t kRawLineBytes = 0x1400000;

}  // namespace

// A model row outside the table starts at timing index 3 instead of a profile's default. The raw
// buffer holds 16-bit words, hence half the byte count. The calibration line keeps three planes of
// kCalibrationPixels each, so channel c starts at c * kCalibrationPixels however short the sampled
// line is, and the histogram has one bin for each 16-bit value.
CalibrationState::CalibrationState(uint32_t modelRow)
    : timingIndex(modelRow < kModelCount ? modelProfile(modelRow).defaultTimingIndex : 3), rawLines(kRawLineBytes / 2),
      calibrationLine(3 * kCalibrationPixels), histogram(65536), maxRatio(kCalibrationPixels),
      minRatio(kCalibrationPixels), work(3 * kCalibrationPixels) {}

// ---------------------------------------------------------------- geometry

namespace cal {

// A row outside the table and a profile entry of 0 both fall back to 1200, because callers divide
// by this value.
uint32_t opticalDpi(ScanSession& s) {
    const uint32_t dpi = s.modelRow < kModelCount ? modelProfile(s.modelRow).opticalResolution : 0;
    return dpi ? dpi : 1200;
}

// The user's setting wins over the model's entry; 1200 is the last resort, as for the optical
// resolution.
uint32_t motorDpi(ScanSession& s) {
    if (s.settings.Motor_FStep_Resolution) return s.settings.Motor_FStep_Resolution;
    const uint32_t dpi = s.modelRow < kModelCount ? modelProfile(s.modelRow).motorResolution : 0;
    return dpi ? dpi : 1200;
}

uint8_t lampOfPath(ScanSession& s) { return s.transparency ? 1 : 0; }

// The wait counts from start, not from now, so work done in between shortens it: with 200 ms
// already spent of 500, it sleeps 300. Once the time has passed it returns at once.
void waitUntil(uint32_t start, uint32_t ms) {
    const uint32_t spent = platform::ticksSince(start, platform::tickCount());
    if (spent < ms) platform::sleepMs(ms - spent);
}

double seconds(uint32_t start) { return platform::ticksSince(start, platform::tickCount()) * 0.001; }

// The 30 ms pause lets the lamp follow the new code before a caller reads light; code 0 needs no
// such wait.
Status writeLumen(ScanSession& s, uint8_t code) {
    if (!s.asic->SetLampLumen(code)) return kStepFailed;
    if (code != 0) platform::sleepMs(30);
    return kOk;
}

// Switches the lamp on, drives it with the highest code for 30 ms and only then goes back to the
// session's current code. Dark measurements call it after reading their lines, so that the next
// step finds the lamp at the level it had before.
Status relightLamp(ScanSession& s) {
    if (!s.asic->SetLampState(lampOfPath(s), 1)) return kStepFailed;
    if (!s.asic->SetLampLumen(0xFF)) return kStepFailed;
    platform::sleepMs(30);
    return writeLumen(s, s.currentLumenCode);
}

// Low byte first: the bytes 0x34, 0x12 give 0x1234. Both at and at + 1 must lie inside the block.
uint16_t cacheWord(const ScanSession& s, uint32_t at) { return uint16_t(s.cacheBlock[at] | s.cacheBlock[at + 1] << 8); }

// Any nonzero timing mode selects the second table, and a sensor row past the end uses the last
// row, so the lookup stays inside the table.
const SensorTiming& timing(ScanSession& s) {
    const uint32_t mode = s.timingMode ? 1 : 0;
    return kSensorTimings[mode][std::min<uint32_t>(s.sensorRow, kSensorNameRows - 1)];
}

}  // namespace cal

// The same number serves as the chip's timing code and as the divisor from optical pixels to
// sampled pixels. Callers divide by it unchecked, so table entries must not be 0.
uint32_t pixelDivider(ScanSession& s, const CalibrationState& st) { return timingCodeAt(s, st.timingIndex); }

// The result is in optical pixels; callers divide it by pixelDivider to index a sampled line.
// Sensors of kind 1 have one start position, the others switch to start B while the divider is
// below the sensor's sub-sampling limit.
uint32_t activeStart(ScanSession& s, const CalibrationState& st) {
    const SensorTiming& t = cal::timing(s);
    if (s.sensorKind == 1) return t.activeStartA;
    const uint32_t threshold = sensorProfile(s.sensorRow).subSamplingLimit;
    return pixelDivider(s, st) < threshold ? t.activeStartB : t.activeStartA;
}

uint32_t activeCount(ScanSession& s) { return cal::timing(s).activeCount; }

uint32_t scanAreaWidth(ScanSession& s) {
    float mm;
    if (s.transparency)
        mm = transparencyUnit(s.transparencyUnitRow).widthMm;
    else
        mm = s.settings.Scan_Window_Full_Width ? s.settings.Scan_Window_Full_Width
                                               : modelProfile(s.modelRow).fullWidthMm;
    // The width is rounded to hundredths of an inch before it becomes pixels: 216 mm is 850.39
    // hundredths, taken as 850, which gives 10200 pixels at 1200 dpi.
    const double hundredths = std::round(mm * cal::kInchPerMm * 100.0);
    return static_cast<uint32_t>(std::round(cal::opticalDpi(s) * hundredths * 0.01));
}

// For reflective scans the lamp window is the scan area itself. For transparencies it is the width
// of the light box, converted straight to pixels without the rounding to hundredths of an inch.
uint32_t lampWindowWidth(ScanSession& s) {
    if (!s.transparency) return scanAreaWidth(s);
    return static_cast<uint32_t>(
        std::round(caltables::lightBox(s.transparencyUnitRow).width * cal::opticalDpi(s) * cal::kInchPerMm));
}

// ---------------------------------------------------------------- calibration scan requests

namespace {

// Last step of every setup here. It keeps the request, its channel count and its pixel count in
// the state, from which ReadCalibrationLines sizes its transfer and later setups start their own
// request. The motor record is copied from the session, so constantSpeedRecord has to run first
// for a new speed to take effect. A structure size other than the expected one counts as failure.
Status handToChip(ScanSession& s, CalibrationState& st, AsicScanRequest& r, uint8_t depth = 0x80) {
    r.sampleDepth = depth;
    r.lineSensor = s.sensorKind != 0 ? 1 : 0;
    MotorMoveRecord record = s.moveRecord;
    record.motorNumber = s.motorNumber;
    r.motorRecords[0] = r.motorRecords[1] = record;
    st.request = r;
    st.requestChannels = r.scanMode != 0 ? 1 : 3;
    st.requestPixels = r.pixelsPerLine;
    uint8_t size = 0;
    if (!s.asic->SetupScan(size, r) || size != kAsicScanRequestSize) return kStepFailed;
    return kOk;
}

// Steps per second that advance one output line in each (dummy + 1) exposures, the exposure being
// in milliseconds. With 1200 motor dpi, 300 lines per inch, one dummy line and 10 ms this is
// 1200000 / (2 * 300 * 10) = 200. Without a resolution or an exposure it returns 0 rather than
// dividing by zero.
float samplingSpeed(ScanSession& s, uint32_t dummy, uint32_t yResolution, float exposure) {
    if (yResolution == 0 || exposure <= 0) return 0;
    return cal::motorDpi(s) * 1000.0f / ((dummy + 1) * float(yResolution) * exposure);
}

// Changes the session's shared move record, which handToChip then copies into the request; the
// order of the two calls matters.
void constantSpeedRecord(ScanSession& s, float stepsPerSecond) {
    s.moveRecord.speed = stepsPerSecond;
    s.moveRecord.flag = 0;
    s.moveEntries = s.CheckMotorTableSize(2, 0, stepsPerSecond, false);
}

// The whole line the profile samplings read: the calibration's pixels from pixel 0, at the optical
// resolution / divider.
void wholeLineWindow(ScanSession& s, const CalibrationState& st, AsicScanRequest& r) {
    r.leftStart = 0;
    r.pixelsPerLine = st.calibrationPixels;
    // Resolution and timing code come from the same divider and must stay paired: divider 2 at
    // 1200 dpi means 600 dpi with timing code 2.
    r.xResolution = static_cast<uint16_t>(cal::opticalDpi(s) / pixelDivider(s, st));
    r.timingCode = static_cast<uint8_t>(pixelDivider(s, st));
}

}  // namespace

// Asks for the shortest exposure a whole-line request can have, without setting up a scan or
// changing the stored request. Everything except the window comes from the last request.
// ComputeScanTiming uses the answer as a lower limit.
float WholeLineReadOut(ScanSession& s, CalibrationState& st) {
    AsicScanRequest r = st.request;
    wholeLineWindow(s, st, r);
    return s.asic->ShortestLineExposure(r);
}

// The bright variant moves along the strip at brightDensity lines per inch, in the scan's own
// colour mode and with the channel exposures. The dark one keeps the motor still and reads three
// channels whatever the scan mode, with channel exposures of 0. ComputeScanTiming must have run
// before, since base exposure, channel exposures and dummy lines are taken from its results.
Status SetupSamplingScan(ScanSession& s, CalibrationState& st, bool bright, uint32_t lines) {
    AsicScanRequest r = st.request;
    // The upper 16 option bits survive from the last request; of the lower half only bit 2 is set,
    // so switches left by another kind of scan do not carry over.
    r.options = (r.options & (0xFFFF0000u | 0x4u)) | 0x4u;
    if (!bright) r.options |= kOptMotorStill;
    wholeLineWindow(s, st, r);
    r.topLine = bright ? 8 : 0;
    r.lines = lines;
    // At least 1, because a resolution of 0 would make samplingSpeed return 0 for a scan that has
    // to move.
    r.yResolution = bright ? static_cast<uint16_t>(std::max<uint32_t>(st.brightDensity, 1))
                           : static_cast<uint16_t>(cal::motorDpi(s));
    r.scanMode = bright ? s.scanMode : 0;
    r.monoChannel = static_cast<uint8_t>(s.settings.Mono_Scan_Channel);
    r.exposureTime = st.baseExposure;
    for (int c = 0; c < 3; ++c) r.exposureRecord[c] = bright ? st.channelExposure[c] : 0.0f;
    r.dummyLines = bright ? st.calibrationDummyLines : 0;
    constantSpeedRecord(s, samplingSpeed(s, r.dummyLines, r.yResolution, r.exposureTime));
    return handToChip(s, st, r);
}

// Differs from the other setups in reading one channel at a sample depth of 8 and equal resolution
// in both directions. The caller chooses the window, and ReadCalibrationLines will then expect one
// byte per pixel.
Status SetupSearchScan(ScanSession& s, CalibrationState& st, uint16_t leftStart, uint16_t pixels, int32_t topLine,
                       uint32_t lines) {
    AsicScanRequest r = st.request;
    r.options = (r.options & ~0xFFFFu) | 0x46u;
    const uint32_t option = s.modelRow < kModelCount ? modelProfile(s.modelRow).optionWord : 0;
    // Models with any of the bits 4 to 7 set in their option word search at 300 dpi; the others,
    // and rows outside the table, at 400.
    const uint16_t dpi = (option & 0xF0) ? 300 : 400;
    r.xResolution = r.yResolution = dpi;
    r.leftStart = leftStart;
    r.pixelsPerLine = pixels;
    r.topLine = topLine;
    r.lines = lines;
    r.scanMode = 1;
    r.monoChannel = 1;
    r.timingCode = static_cast<uint8_t>(pixelDivider(s, st));
    // The search reads with the reference-scan exposure of the lamp row; the per-channel exposures
    // follow it only for lamps of kind 1.
    r.exposureTime = referenceScanExposure(s);
    float ch[3];
    channelExposures(s, ch);
    for (int c = 0; c < 3; ++c) r.exposureRecord[c] = ch[c] != 0 ? r.exposureTime : 0.0f;
    r.dummyLines = 0;
    constantSpeedRecord(s, samplingSpeed(s, 0, dpi, r.exposureTime));
    return handToChip(s, st, r, 8);
}

// With reuse the last request is sent again and the size, resolution and exposure arguments are
// ignored. That only works while the last request was a profile scan of the same shape, because
// each setup overwrites the stored one. The sample depth and the motor records are refreshed
// either way.
Status SetupProfileScan(ScanSession& s, CalibrationState& st, bool reuse, uint8_t mode, uint16_t xResolution,
                        uint16_t pixels, uint32_t lines, float exposure, const float* channelExposures) {
    AsicScanRequest r = st.request;
    if (!reuse) {
        r.options = (r.options & 0xFFFF000Du) | 0xCu;
        r.lines = lines;
        r.pixelsPerLine = pixels;
        r.yResolution = static_cast<uint16_t>(cal::motorDpi(s));
        r.xResolution = xResolution;
        r.exposureTime = exposure;
        r.leftStart = 0;
        r.topLine = 0;
        r.scanMode = mode;
        r.monoChannel = 1;
        // A channel cannot be exposed longer than the line itself, so each value is capped at the
        // line's exposure; without a channel array all three are 0.
        for (int c = 0; c < 3; ++c)
            r.exposureRecord[c] = std::min(exposure, channelExposures ? channelExposures[c] : 0.0f);
        r.dummyLines = 0;
        r.timingCode = static_cast<uint8_t>(pixelDivider(s, st));
        const float maximum = s.modelRow < kModelCount ? modelProfile(s.modelRow).maximumSpeed : 4500.0f;
        constantSpeedRecord(s, maximum);
    }
    // Bit 0 tells a repeated request from a new one, so it is rewritten on both paths instead of
    // being inherited.
    r.options = (r.options & ~1u) | (reuse ? 1u : 0u);
    return handToChip(s, st, r);
}

// Reads the lines of the scan set up last, ends that scan and turns three-channel data into one
// plane per channel within each line. The caller's buffer must have room for all lines; the check
// here covers only the total size, not where in the buffer out points.
Status ReadCalibrationLines(ScanSession& s, CalibrationState& st, uint32_t lines, uint16_t* out) {
    const uint32_t sampleBytes = decodeSampleDepth(st.request.sampleDepth) > 8 ? 2 : 1;
    const size_t lineBytes = size_t(st.requestChannels) * st.requestPixels * sampleBytes;
    // ReadLines takes a 16-bit line count, hence the 0xFFFF limit. Three channels of 10800
    // two-byte pixels make 64800 bytes a line, so at most 323 lines pass. The scan is already set
    // up by now and has to be ended on refusal too.
    if (lines == 0 || lineBytes == 0 || lines > 0xFFFF || lineBytes * lines > kRawLineBytes) {
        s.asic->EndScan();
        return kStepFailed;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    // ReadLines returns true on failure, EndScan returns true on success. EndScan runs even after
    // a failed read, so the scan does not stay open.
    const bool failed = s.asic->ReadLines(static_cast<uint16_t>(lines), bytes, 0);
    const bool ended = s.asic->EndScan();
    if (failed || !ended) return kStepFailed;
    if (st.requestChannels == 3 && !s.lineTools.PixelsToPlanes(sampleBytes * 8, st.requestPixels, lines, bytes))
        return kStepFailed;
    return kOk;
}

// ---------------------------------------------------------------- measurements

Status SampleLines(ScanSession& s, CalibrationState& st, bool reuse, bool singleChannel, uint16_t dpi, uint16_t pixels,
                   uint16_t lines, float exposure, const float* channelExposures) {
    // The line must fit one plane of the calibration line, and at least one line is needed because
    // the sum is divided by the count.
    if (pixels == 0 || pixels > kCalibrationPixels || lines == 0) return kStepFailed;
    const uint32_t channels = singleChannel ? 1 : 3;
    // One extra line is read and left out of the average. Counting in 32 bits keeps the addition
    // from wrapping at 65535.
    const uint32_t read = uint32_t(lines) + 1;
    if (size_t(read) * channels * pixels > st.rawLines.size()) return kStepFailed;
    if (SetupProfileScan(s, st, reuse, singleChannel ? 1 : 0, dpi, pixels, read, exposure, channelExposures))
        return kStepFailed;
    if (ReadCalibrationLines(s, st, read, st.rawLines.data())) return kStepFailed;
    const size_t lineWords = size_t(channels) * pixels;
    // Raw planes lie pixels apart, the averaged ones kCalibrationPixels apart, so readers find a
    // channel at the same offset for every line length.
    for (uint32_t c = 0; c < channels; ++c) {
        uint16_t* dst = st.calibrationLine.data() + size_t(c) * kCalibrationPixels;
        for (uint32_t p = 0; p < pixels; ++p) {
            uint64_t sum = 0;
            for (uint32_t l = 1; l < read; ++l) sum += st.rawLines[l * lineWords + size_t(c) * pixels + p];
            dst[p] = static_cast<uint16_t>(double(sum) / lines + 0.5);
        }
    }
    return kOk;
}

// Averages the middle 82 percent of the lamp window on a single 50 dpi line and returns it on an
// 8-bit scale. The positions are worked out in optical pixels and multiplied by k, which is 1/24
// at 1200 dpi: a window of 10200 pixels gives 8364 in the middle and 348 samples.
Status MeasureLampLevel(ScanSession& s, CalibrationState& st, bool reuse, float exposure, const float* channelExposures,
                        double& level) {
    const float k = 50.0f / float(cal::opticalDpi(s));
    const uint32_t S = activeStart(s, st), N = activeCount(s);
    const uint32_t pixels = static_cast<uint32_t>(float(S + N) * k);
    const uint32_t W = lampWindowWidth(s);
    const uint32_t M = static_cast<uint32_t>(std::lround(W * 0.82));
    // The min keeps the unsigned subtraction from wrapping when the wanted width exceeds the
    // window; the measurement then starts at its left edge.
    const uint32_t start =
        s.transparency ? s.transparencyReferenceX + (W - std::min(W, M)) / 2 : S + (N - std::min(N, M)) / 2;
    if (SampleLines(s, st, reuse, true, 50, static_cast<uint16_t>(pixels), 1, exposure, channelExposures))
        return kStepFailed;
    const uint32_t from = static_cast<uint32_t>(float(start) * k);
    uint32_t count = static_cast<uint32_t>(float(M) * k);
    // A window that begins past the line fails, one that only ends past it is shortened. A count
    // of 0 is refused before a mean is taken over nothing.
    if (from >= pixels) return kStepFailed;
    count = std::min(count, pixels - from);
    if (count == 0) return kStepFailed;
    level = static_cast<double>(calmath::MeanWords(st.calibrationLine.data() + from, count)) / 256.0;
    return kOk;
}

namespace {

// One colour line at optical dpi / divider; levels from the histogram mean of each channel.
Status measureColourLine(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                         const float* channelExposures) {
    const uint32_t div = pixelDivider(s, st);
    // The line is read from pixel 0, including the pixels before the active start, so that
    // activeStart / divider is directly an index into it.
    const uint32_t pixels = (activeStart(s, st) + activeCount(s)) / div;
    return SampleLines(s, st, reuse, false, static_cast<uint16_t>(cal::opticalDpi(s) / div),
                       static_cast<uint16_t>(std::min<uint32_t>(pixels, kCalibrationPixels)), 1, exposure,
                       channelExposures);
}

// How many extreme pixels a level averages: 1/72 of the scan width, at least 4. A width of 10200
// with divider 2 gives 70, so a single odd pixel has little weight.
uint32_t extremeCount(ScanSession& s, const CalibrationState& st) {
    const uint32_t c = scanAreaWidth(s) / 72 / pixelDivider(s, st);
    return c <= 4 ? 4 : c;
}

}  // namespace

// Takes the mean of the brightest active pixels for each channel. Unlike MeasureLampLevel it does
// not divide by 256, so the levels stay on the scale of the samples.
Status MeasureWhiteLevels(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                          const float* channelExposures, float* levels) {
    if (measureColourLine(s, st, reuse, exposure, channelExposures)) return kStepFailed;
    const uint32_t div = pixelDivider(s, st);
    const uint32_t from = activeStart(s, st) / div, count = activeCount(s) / div;
    for (int c = 0; c < 3; ++c)
        levels[c] = static_cast<float>(
            calmath::MeanOfBrightest(st.calibrationLine.data() + size_t(c) * kCalibrationPixels + from, count,
                                     extremeCount(s, st), st.histogram.data()));
    return kOk;
}

// Reads one line with the lamp off and averages the darkest active pixels. The lamp is relit
// before the levels are computed, since the samples are already in the calibration line; sensors
// of kind 0 get one more second before anyone relies on the light.
Status MeasureDarkLevels(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                         const float* channelExposures, float* levels) {
    if (!s.asic->SetLampState(cal::lampOfPath(s), 0)) return kStepFailed;
    if (measureColourLine(s, st, reuse, exposure, channelExposures)) return kStepFailed;
    if (cal::relightLamp(s)) return kStepFailed;
    if (s.sensorKind == 0) platform::sleepMs(1000);
    const uint32_t div = pixelDivider(s, st);
    const uint32_t from = activeStart(s, st) / div + 5;
    // Five pixels are dropped at each end of the active range. The subtraction is done in double
    // so that a very narrow range gives 0 instead of wrapping: 10200 pixels with divider 2 leave
    // 5090.
    const uint32_t count = static_cast<uint32_t>(std::max<double>(0.0, double(activeCount(s)) / div - 10));
    for (int c = 0; c < 3; ++c)
        levels[c] =
            static_cast<float>(calmath::MeanOfDarkest(st.calibrationLine.data() + size_t(c) * kCalibrationPixels + from,
                                                      count, extremeCount(s, st), st.histogram.data()));
    return kOk;
}

// Takes the black level from the shielded pixels ahead of the active ones, averaged over four
// lines; a sensor without shielded pixels falls back to MeasureDarkLevels. Only the middle three
// quarters of them are used, and of those the darkest third. With 48 shielded pixels and divider
// 2, U is 36, B is 18 and K is 6.
Status MeasureBlackLevels(ScanSession& s, CalibrationState& st, bool reuse, float exposure,
                          const float* channelExposures, float* levels) {
    const SensorTiming& t = cal::timing(s);
    const uint32_t Q = t.shieldedCount;
    if (Q == 0) return MeasureDarkLevels(s, st, reuse, exposure, channelExposures, levels);
    const uint32_t div = pixelDivider(s, st);
    const uint32_t U = static_cast<uint32_t>(std::lround(Q * 0.75));
    const uint32_t B = U / div;
    const uint32_t G = (t.shieldedStart + (Q - U) / 2) / div;
    const uint32_t K = std::max<uint32_t>(2, static_cast<uint32_t>(std::lround(B / 3.0)));
    // Reading stops where the active pixels begin, but no line is shorter than 16 pixels. The
    // shielded window must lie inside what is read, otherwise the measurement fails before the
    // lamp is touched.
    const uint32_t P = std::max<uint32_t>(16, activeStart(s, st) / div);
    if (G + B > P) return kStepFailed;
    // The setting keeps the lamp burning during the measurement; the relighting below is then
    // skipped too.
    const bool lampOff = !s.settings.DAC_Adjust_LightOn;
    if (lampOff && !s.asic->SetLampState(cal::lampOfPath(s), 0)) return kStepFailed;
    if (SampleLines(s, st, reuse, false, static_cast<uint16_t>(cal::opticalDpi(s) / div), static_cast<uint16_t>(P), 4,
                    exposure, channelExposures))
        return kStepFailed;
    if (lampOff && cal::relightLamp(s)) return kStepFailed;
    for (int c = 0; c < 3; ++c)
        levels[c] = static_cast<float>(
            calmath::MeanOfSmallestWords(st.calibrationLine.data() + size_t(c) * kCalibrationPixels + G,
                                         static_cast<uint16_t>(B), static_cast<uint16_t>(K)));
    return kOk;
}

}  // namespace k470::velkaro
