// Shading: before each scan the calibration decides how much it must redo, measures the sensor's
// dark signal per pixel (lamp off) and its response per pixel over the white strip, turns both into
// a dark word and a white coefficient per pixel and channel, and hands them to the chip, which
// corrects every scanned pixel with them. Also the scan timing that follows from the exposure.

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
#include <cstring>

namespace k470::velkaro {

namespace {

// Equals the size of the raw line buffer that CalibrationState allocates. The two must change
// together, because SmartCalibrate trims its line counts against this limit.
constexpr size_t kRawLineLimit = 0x1400000;  // bytes

// Lowest byte first. The top byte is widened to unsigned before the shift, as a value of 0x80 or
// more would otherwise reach the sign bit of an int.
uint32_t cacheLong(const ScanSession& s, uint32_t at) {
    return s.cacheBlock[at] | s.cacheBlock[at + 1] << 8 | s.cacheBlock[at + 2] << 16 |
           uint32_t(s.cacheBlock[at + 3]) << 24;
}

// Null for a row outside the table; callers must test it and supply their own default.
const ModelProfile* profile(ScanSession& s) { return s.modelRow < kModelCount ? &modelProfile(s.modelRow) : nullptr; }

// Has to follow the same rule as handToChip, since SamplePrnuProfile uses it to index lines whose
// layout was fixed by the request.
uint32_t channelsOfScan(ScanSession& s) { return s.scanMode == 0 ? 3 : 1; }

void printSamplers(ScanSession& s, uint32_t lines, uint32_t pixels, uint32_t start) {
    char line[120];
    std::snprintf(line, sizeof line, "Over!\n ==>> Samplers:(%3i line x %5i pixel); Time:(%3.1f sec)", int(lines),
                  int(pixels), cal::seconds(start));
    s.progress(line);
}

// Length in inches. The light box value is rounded to hundredths, so 10 mm counts as 0.39 inch.
float stripLength(ScanSession& s, const CalibrationState& st) {
    if (!s.transparency) return st.stripLengthInches;
    return static_cast<float>(std::round(caltables::lightBoxStripLength(s.transparencyUnitRow) / 25.4 * 100.0) * 0.01);
}

}  // namespace

// Averages darkLines lines per pixel and channel, read with the lamp off and the motor still, into
// the session's dark profile. All three planes are written even for a one-channel scan, because
// the dark request reads three channels.
Status SampleDsnuProfile(ScanSession& s, CalibrationState& st) {
    s.progress("\n Sampling DSNU Profile...");
    const uint32_t start = platform::tickCount();
    if (!s.asic->SetLampState(cal::lampOfPath(s), 0)) return kStepFailed;
    const uint32_t pixels = st.calibrationPixels, lines = st.darkLines;
    // The dark lines go behind the space of the bright ones, counted as three channels even when
    // the bright scan had one. SmartCalibrate limits the sum of both line counts on this same
    // basis.
    uint16_t* region = st.rawLines.data() + size_t(st.brightLines) * 3 * pixels;
    if (SetupSamplingScan(s, st, false, lines) || ReadCalibrationLines(s, st, lines, region)) {
        // The lamp is relit on the failure path too, so that an aborted sampling does not leave it
        // off. Its result no longer matters here.
        cal::relightLamp(s);
        return kStepFailed;
    }
    if (cal::relightLamp(s)) return kStepFailed;
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t p = 0; p < pixels; ++p) {
            uint64_t sum = 0;
            // After the reordering each line holds three planes of pixels words, hence (l * 3 + c)
            // * pixels + p. The sum is 64 bits wide and the mean is rounded.
            for (uint32_t l = 0; l < lines; ++l) sum += region[(size_t(l) * 3 + c) * pixels + p];
            s.darkProfile[size_t(c) * kCalibrationPixels + p] = static_cast<uint16_t>(double(sum) / lines + 0.5);
        }
    printSamplers(s, lines, pixels, start);
    return kOk;
}

// Works in two stages for each channel. Pixels in the middle of the lamp window first show how far
// single lines usually stray from a pixel's mean; the factors found there then decide, for every
// pixel of the line, which lines are outliers to be left out of its average. Dust or a mark on
// part of the strip thus weighs little in the profile.
Status SamplePrnuProfile(ScanSession& s, CalibrationState& st) {
    s.progress("\n Sampling PRNU Profile...");
    const uint32_t start = platform::tickCount();
    const uint32_t div = pixelDivider(s, st);
    const uint32_t S = activeStart(s, st), N = activeCount(s), W = lampWindowWidth(s);
    // Uses the middle 82 percent of the lamp window, cut to the window or the active pixels so
    // that the centring below cannot go negative.
    const uint32_t M = std::min(static_cast<uint32_t>(std::lround(W * 0.82)), s.transparency ? W : N);
    const uint32_t windowStart = (s.transparency ? s.transparencyReferenceX + (W - M) / 2 : S + (N - M) / 2) / div;
    const uint32_t pixels = st.calibrationPixels, lines = st.brightLines;
    // Shortened again to what the line still holds from windowStart on; a window starting past the
    // end gives 0 and is refused.
    const uint32_t n = std::min<uint32_t>(M / div, pixels > windowStart ? pixels - windowStart : 0);
    if (n == 0 || lines == 0) return kStepFailed;
    if (SetupSamplingScan(s, st, true, lines) || ReadCalibrationLines(s, st, lines, st.rawLines.data()))
        return kStepFailed;

    const uint32_t channels = channelsOfScan(s);
    for (uint32_t pass = 0; pass < channels; ++pass) {
        // A one-channel scan delivers a single plane, which is stored at the selected channel's
        // place. The other two planes of the bright profile keep their former content.
        const uint32_t plane = channels == 3 ? pass : std::min<uint32_t>(s.settings.Mono_Scan_Channel, 2);
        auto sample = [&](uint32_t l, uint32_t p) { return st.rawLines[(size_t(l) * channels + pass) * pixels + p]; };
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t sum = 0;
            uint16_t hi = 0, lo = 0xFFFF;
            for (uint32_t l = 0; l < lines; ++l) {
                const uint16_t v = sample(l, windowStart + i);
                sum += v;
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
            const double m = double(sum) / lines;
            // Dividing by the pixel's own mean makes bright and dim pixels comparable: values of
            // 41000 and 39000 around a mean of 40000 give 1.025 and 0.975. A mean of 0 gives
            // ratios of 0.
            st.maxRatio[i] = m > 0 ? float(hi / m) : 0.0f;
            st.minRatio[i] = m > 0 ? float(lo / m) : 0.0f;
        }
        const uint16_t k8 = static_cast<uint16_t>(n * 0.125), k12 = static_cast<uint16_t>(n / 12);
        // C is the lower cut of the first filter. For reflective scans it is the average of all
        // lowest ratios; for transparencies only the smallest twelfth counts, which cuts less.
        const float C = s.transparency ? float(calmath::MeanOfSmallestFloats(st.minRatio.data(), uint16_t(n), k12))
                                       : float(calmath::MeanFloats(st.minRatio.data(), n));
        // A limits the second filter from above, Bl from below. Reflective scans average the
        // eighth of the ratios closest to the mean, so the band is narrow; transparencies take the
        // eighth farthest from it, so it is wide.
        const float A = s.transparency ? float(calmath::MeanOfLargestFloats(st.maxRatio.data(), uint16_t(n), k8))
                                       : float(calmath::MeanOfSmallestFloats(st.maxRatio.data(), uint16_t(n), k8));
        const float Bl = s.transparency ? float(calmath::MeanOfSmallestFloats(st.minRatio.data(), uint16_t(n), k8))
                                        : float(calmath::MeanOfLargestFloats(st.minRatio.data(), uint16_t(n), k8));
        uint16_t* kept = st.work.data();
        for (uint32_t p = 0; p < pixels; ++p) {
            for (uint32_t l = 0; l < lines; ++l) kept[l] = sample(l, p);
            uint32_t count = lines;
            double m = 0;
            // Drops lines far below the mean and repeats, because each removal raises the mean.
            // With 40000 three times, 20000 once and C at 0.95, the mean 35000 sets the cut at
            // 33250 and removes the 20000; at mean 40000 the cut is 38000 and nothing more goes.
            // If no line would survive, the previous count stands.
            for (;;) {
                m = double(calmath::MeanWords(kept, count));
                const uint32_t next = calmath::GatherAtLeast(kept, count, float(C * m));
                if (next == count || next == 0) {
                    count = next ? next : count;
                    break;
                }
                count = next;
            }
            // The second filter cuts on both sides of the mean until the set is stable. With A at
            // 1.02 and Bl at 0.98 a mean of 40000 keeps 39200 to 40800. When nothing would
            // survive, m is still the mean of the last set that had lines, and that is what gets
            // stored.
            for (;;) {
                m = double(calmath::MeanWords(kept, count));
                const uint32_t next = calmath::GatherInRange(kept, count, float(A * m), float(Bl * m));
                if (next == 0 || next == count) break;
                count = next;
            }
            s.brightProfile[size_t(plane) * kCalibrationPixels + p] = static_cast<uint16_t>(std::min(m + 0.5, 65535.0));
        }
    }
    printSamplers(s, lines, pixels, start);
    return kOk;
}

// Derives exposure, dummy lines and motor speed for the scan and for the calibration's bright
// sampling. It needs calibrationPixels, brightDensity and a stored request, and must run before
// SetupSamplingScan, which reads its results.
void ComputeScanTiming(ScanSession& s, CalibrationState& st) {
    const ModelProfile* model = profile(s);
    const uint32_t channels = s.colour ? 3 : 1;
    const double calBytes = double(st.calibrationPixels) * channels * 2;
    channelExposures(s, st.channelExposure.data());
    const uint32_t ri = std::min(s.resolutionIndex, 13u);
    st.filmShutter = {0, 0, 0};
    if (s.secondTable) {
        const auto& factors = caltables::filmShutterFactors(s.transparencyUnitRow, s.timingMode);
        const float e = caltables::transparencyExposure(true, s.transparencyUnitRow)[ri];
        // A nonzero shutter setting replaces the table factor for that channel alone; either one
        // scales the exposure of the current resolution.
        for (int c = 0; c < 3; ++c)
            st.filmShutter[c] =
                (s.settings.Film_Shutter_Gain[c] != 0 ? s.settings.Film_Shutter_Gain[c] : factors[c]) * e;
    }
    const uint32_t div = pixelDivider(s, st);
    float E, B;
    if (s.secondTable) {
        const caltables::LineTimeRow lt = caltables::lineTime(s.modelRow);
        const double readOut = lt.pixelClock ? 1000.0 / lt.pixelClock * lt.clocksPerPixel *
                                                   (activeCount(s) + activeStart(s, st) + 160) / div
                                             : 0.0;
        // The line period has to hold the longest of the three shutters and the read-out after it.
        // The calibration exposure takes the table value without that read-out.
        E = static_cast<float>(std::max({st.filmShutter[0], st.filmShutter[1], st.filmShutter[2]}) + readOut);
        B = caltables::transparencyExposure(true, s.transparencyUnitRow)[ri];
    } else {
        E = B = calibrationExposure(s);
    }
    // For sensors of kind 1 the period grows with the number of channels, so a colour scan takes
    // three times the exposure.
    if (s.sensorKind == 1) {
        E *= channels;
        B *= channels;
    }
    // The chip lengthens a line shorter than the read-out of its window's pixels. The profiles are
    // sampled across the whole line, so a short exposure would give the calibration longer lines
    // than a narrower scan window gets, and the shading would darken the scan by the ratio. The scan
    // and the calibration are given at least the whole line's read-out, so both run at one period.
    if (E > 0 && B > 0) {
        const float shortest = WholeLineReadOut(s, st);
        E = std::max(E, shortest);
        B = std::max(B, shortest);
    }
    st.scanExposure = E;
    st.baseExposure = B;
    const double throughput = caltables::interfaceThroughput(s.interfaceIndex);
    const double motor = cal::motorDpi(s);
    // A resolution without an exposure entry has no timing; SmartCalibrate refuses it.
    if (E <= 0 || B <= 0 || s.yResolution == 0) {
        // Everything is reset, so no dummy count or speed of an earlier run stays behind with an
        // exposure that is not usable.
        st.dummyLines = st.calibrationDummyLines = 0;
        st.scanMotorSpeed = st.calibrationMotorSpeed = 0;
        st.motorPace = false;
        return;
    }
    // Dummy lines stretch the line until the interface can carry its bytes. A line needing 6 ms at
    // an exposure of 2.4 ms gives 6 / 2.4 - 1 = 1.5, and adding 0.45 before truncating makes that
    // 1: a fraction counts as a whole line only from 0.55 on.
    double dummy = std::trunc(std::max(0.0, s.bytesPerLine / throughput * 1000.0 / E - 1.0) + 0.45);
    const double S = motor * 1000.0 / (double(s.yResolution) * E);
    const double maximum = model && model->maximumSpeed ? model->maximumSpeed : 4500.0;
    // Dummy lines needed to hold the motor within its maximum, the quotient rounded up less one.
    // At 10000 steps per second and a maximum of 4500 this is 2, which brings the speed to 3333.
    const double K = std::trunc(S / maximum + 0.999999) - 1;
    // At 120 steps per second or less the dummy lines asked for by the interface are dropped and
    // only the motor limit counts.
    st.motorPace = S > 120;
    if (!st.motorPace) dummy = 0;
    dummy = std::max(dummy, K);
    st.dummyLines = static_cast<uint8_t>(std::clamp(dummy, 0.0, 255.0));
    // The scan speed follows either the computed dummy count or the user's number of cycles;
    // st.dummyLines keeps the computed one in both cases.
    const double n = s.settings.Dummy_Line_Default ? st.dummyLines : s.settings.Dummy_Scan_Cycles;
    st.scanMotorSpeed = static_cast<uint16_t>(std::min(std::round(S / (n + 1)), 65535.0));

    // The calibration rounds to the nearest count and holds the motor to its start speed rather
    // than its maximum: 2000 steps per second with a start speed of 800 need two dummy lines.
    // Without a density S2 is 0, K2 is -1, and the interface's count stands.
    double calDummy = std::round(std::max(0.0, calBytes / throughput * 1000.0 / B - 1.0));
    const double S2 = st.brightDensity ? motor * 1000.0 / (B * st.brightDensity) : 0.0;
    const double startSpeed = model && model->startSpeed ? model->startSpeed : 800.0;
    const double K2 = std::trunc(S2 / startSpeed + 0.999999) - 1;
    calDummy = std::max(calDummy, K2);
    st.calibrationDummyLines = static_cast<uint8_t>(std::clamp(calDummy, 0.0, 255.0));
    st.calibrationMotorSpeed =
        static_cast<uint16_t>(std::min(std::round(S2 / (st.calibrationDummyLines + 1)), 65535.0));
}

// Condenses both profiles into three levels per channel: the mean of the darkest dark pixels, the
// mean of the brightest bright pixels, and the plain bright mean over the scan area. It has to see
// the profiles before SubtractDarkBase, which lowers them in place.
void ComputeProfileLevels(ScanSession& s, CalibrationState& st) {
    const uint32_t div = pixelDivider(s, st), pixels = st.calibrationPixels;
    // Five pixels are left out at each end of the active range, as in MeasureDarkLevels, and both
    // values are held inside the profile.
    const uint32_t from = std::min(activeStart(s, st) / div + 5, pixels);
    const uint32_t count =
        std::min<uint32_t>(static_cast<uint32_t>(std::max(0.0, double(activeCount(s)) / div - 10)), pixels - from);
    const uint32_t W = scanAreaWidth(s);
    // The extremes are averaged over 1/72 of the scan width, here with a minimum of one pixel.
    const uint16_t Q = static_cast<uint16_t>(std::max<uint32_t>(1, W / 72 / div));
    uint32_t origin = (s.transparency ? s.lightBoxX : s.referenceMarkX) / div;
    origin = std::min(origin, pixels);
    const uint32_t meanCount = std::min(W / div, pixels - origin);
    uint16_t* copy = st.work.data();
    for (int c = 0; c < 3; ++c) {
        const uint16_t* dark = s.darkProfile.data() + size_t(c) * kCalibrationPixels;
        const uint16_t* bright = s.brightProfile.data() + size_t(c) * kCalibrationPixels;
        // The extreme means work on a copy, so picking out values cannot disturb the profile that
        // the shading tables are built from.
        std::memcpy(copy, dark + from, count * 2);
        st.darkLevel[c] = count ? float(calmath::MeanOfSmallestWords(copy, uint16_t(count), Q)) : 0.0f;
        std::memcpy(copy, bright + from, count * 2);
        st.peakLevel[c] = count ? float(calmath::MeanOfLargestWords(copy, uint16_t(count), Q)) : 0.0f;
        st.meanLevel[c] = meanCount ? float(calmath::MeanWords(bright + origin, meanCount)) : 0.0f;
    }
}

// Evens out the dark profile with a symmetric filter of eleven samples. The weights add up to 1,
// so a flat stretch keeps its level.
void SmoothDarkProfile(ScanSession& s, CalibrationState& st) {
    const uint32_t div = pixelDivider(s, st), pixels = st.calibrationPixels;
    const uint32_t threshold = sensorProfile(s.sensorRow).subSamplingLimit;
    // Below the sub-sampling limit neighbours are taken e pixels apart instead of side by side: a
    // limit of 4 with divider 1 compares every fourth pixel, and the filter then reaches 20 pixels
    // to each side.
    const uint32_t e = div < threshold ? threshold / div : 1;
    const uint32_t m = 5 * e;
    // Golden-section weights: each neighbour pair takes 0.618 of what the nearer ones left; the
    // centre keeps the first share and the farthest pair the remainder.
    const double weights[6] = {0.618, 0.236076, 0.090181, 0.034449, 0.013160, 0.008134};
    // A line too short for the filter's reach on both sides stays as it was sampled.
    if (pixels < 2 * m + 2) return;
    uint16_t* copy = st.work.data();
    for (int c = 0; c < 3; ++c) {
        uint16_t* dark = s.darkProfile.data() + size_t(c) * kCalibrationPixels;
        // Reading from the copy keeps pixels already smoothed out of the sums of those after them.
        std::memcpy(copy, dark, size_t(pixels) * 2);
        // The limits keep j - m at or after the active start and j + m on the last pixel at most,
        // so neither sum leaves the line.
        for (uint32_t j = activeStart(s, st) / div + m; j + m + 1 <= pixels; ++j) {
            int64_t sum = 0;
            for (int k = -5; k <= 4; ++k) sum += copy[j + k * int(e)];
            const int64_t mean = sum / 10;
            // A pixel 25 or more away from the mean of its ten samples keeps its own value. It is
            // a real peculiarity of that pixel, and smoothing it would leave the scan with a
            // visible column.
            if (std::llabs(mean - copy[j]) >= 25) continue;
            double v = weights[0] * copy[j];
            for (uint32_t k = 1; k <= 5; ++k) v += 0.5 * weights[k] * (copy[j - k * e] + copy[j + k * e]);
            dark[j] = static_cast<uint16_t>(std::lround(v));
        }
    }
}

// Takes the same amount from dark and bright, at most the pixel's own dark value, so their
// difference is kept unless the bright value reaches 0. With a base of 256, dark 300 and bright
// 40000 become 44 and 39744; a dark value of 200 goes to 0 and bright drops by 200.
void SubtractDarkBase(ScanSession& s, CalibrationState& st) {
    for (int c = 0; c < 3; ++c) {
        const int b = s.darkTarget ? 256 * caltables::darkTarget(s.transparencyUnitRow, s.timingMode, c) : 256;
        uint16_t* dark = s.darkProfile.data() + size_t(c) * kCalibrationPixels;
        uint16_t* bright = s.brightProfile.data() + size_t(c) * kCalibrationPixels;
        for (uint32_t p = 0; p < st.calibrationPixels; ++p) {
            const int sub = dark[p] < b ? dark[p] : b;
            dark[p] = static_cast<uint16_t>(std::clamp(int(dark[p]) - sub, 0, 65535));
            bright[p] = static_cast<uint16_t>(std::clamp(int(bright[p]) - sub, 0, 65535));
        }
    }
}

// Turns the profiles into a dark word and a coefficient W / (bright - dark) per pixel. The step to
// the target white is shared: the gain takes what its codes can express and the coefficients take
// the rest. It works on the profiles that SubtractDarkBase leaves.
void BuildShadingTables(ScanSession& s, CalibrationState& st) {
    for (int c = 0; c < 3; ++c) {
        const float g = AfeGainCodeToValue(s, st.afe.gain[c]);
        const float T1 = cal::targetWhiteLevel(s, st, c);
        float d = 1.0f;
        if (!s.settings.Hyper_Gain_Disable && T1 > 0) {
            const float second = cal::targetWhiteLevel(s, st, c, true);
            // The user's target comes first, then the second target level, then the first. The
            // last case makes d exactly 1, so the gain is not raised.
            const float T = s.settings.Target_White_Code[c] != 0 ? s.settings.Target_White_Code[c]
                            : second != 0                        ? second * 256.0f
                                                                 : T1 * 256.0f;
            d = T / (T1 * 256.0f);
        }
        // Converting to a code and back gives the gain that can really be set, which may differ
        // from the one wanted.
        const float gp = AfeGainCodeToValue(s, AfeGainValueToCode(s, d * g));
        st.afe.gainValue[c] = gp;
        // Dividing by the gain step achieved leaves the missing part to the shading. With T1 at
        // 200, d at 1.1 and a gain that rose by only 1.08, W is 1.1 / 1.08 * 51200, about 52148.
        const float W = d / (gp / g) * T1 * 256.0f;
        st.whiteTarget[c] = W;
        uint16_t* dark = s.darkProfile.data() + size_t(c) * kCalibrationPixels;
        const uint16_t* bright = s.brightProfile.data() + size_t(c) * kCalibrationPixels;
        float* white = s.whiteCoefficients.data() + size_t(c) * kCalibrationPixels;
        for (uint32_t p = 0; p < st.calibrationPixels; ++p) {
            // The floor of 1 avoids a division by zero and negative coefficients where the bright
            // value does not exceed the dark one.
            const float diff = std::max(1.0f, float(bright[p]) - float(dark[p]));
            white[p] = W / diff;
            // A pixel that hardly answers light is left alone rather than amplified into noise.
            if (white[p] > 16.0f) {
                // The dark word is cleared along with the coefficient, so no offset is taken from
                // such a pixel either. With W at 51200 this concerns differences below 3200.
                white[p] = 1.0f;
                dark[p] = 0;
            }
        }
        // Moves both tables so that entry 0 belongs to the first pixel of the scan window. This
        // mode is not uploaded by SmartCalibrate. The ranges overlap, hence memmove, and the
        // entries past the moved part keep their old values.
        if (s.settings.Shading_Treat_Soft) {
            const uint32_t shift = std::min<uint32_t>(s.leftStart / pixelDivider(s, st), st.calibrationPixels);
            std::memmove(dark, dark + shift, size_t(st.calibrationPixels - shift) * 2);
            std::memmove(white, white + shift, size_t(st.calibrationPixels - shift) * 4);
        }
    }
}

// Decides how much to redo, fixes line counts and pixel width, sets the front end, computes the
// timing, samples bright and then dark, brings the carriage into position, and builds and uploads
// the tables. Each step uses what the earlier ones left in the state, so the order is fixed.
Status SmartCalibrate(ScanSession& s, CalibrationState& st) {
    const uint32_t start = platform::tickCount();
    const uint32_t ri = std::min(s.resolutionIndex, 13u);
    const uint8_t mode = std::min<uint8_t>(s.lightPathMode, 2);
    // The cache holds one 16-bit mask per light path mode with a bit for each resolution index. A
    // clear bit, an unsteady lamp or one of the listed settings forces the full calibration.
    const bool full = !(cal::cacheWord(s, cache::kCalibratedMask + 2 * mode) & (1u << ri)) || !st.lampSteady ||
                      s.settings.Calibration_Always || s.settings.Fixed_Lamp_PWMCode || s.settings.Fixed_AFE_GainCode ||
                      s.settings.Open_Exposure_Time;
    bool sampleBright = true, sampleDark = true, upload = true;
    if (!full) {
        const uint32_t restored = s.RestoreShadingProfiles();
        // A result of 0 means the stored profiles are back. Outside a full start the bright
        // profile is still sampled anew and only the dark one is reused; on a full start both are
        // reused, and the upload is left out when resolution and mode equal those last noted in
        // the cache.
        if (restored == 0 && !s.fullStart) {
            sampleDark = false;
        } else if (restored == 0) {
            sampleBright = sampleDark = false;
            upload = cacheLong(s, cache::kLastResolutionIndex) != ri || s.cacheBlock[cache::kLastMode] != mode;
        }
    }
    st.frontEndCalibrated = false;
    st.uploaded = false;

    st.brightLines = s.settings.Profile_ScanLines ? s.settings.Profile_ScanLines : caltables::brightProfileLines(ri);
    st.darkLines = s.settings.Profile_ScanLines ? s.settings.Profile_ScanLines : caltables::darkProfileLines(ri);
    const float strip = stripLength(s, st);
    // Lines per inch that spread the bright lines over the strip: 64 lines on 0.4 inch give 160.
    // An unknown strip length gives 0, which is refused further down if a bright sampling is due.
    st.brightDensity = strip > 0 ? static_cast<uint16_t>(std::lround(st.brightLines / strip)) : 0;
    const uint32_t div = pixelDivider(s, st);
    uint32_t pixels = std::min<uint32_t>((activeStart(s, st) + activeCount(s)) / div, kCalibrationPixels);
    // Clearing the lowest bit makes the width even, so 5401 becomes 5400.
    st.calibrationPixels = static_cast<uint16_t>(pixels & ~1u);
    // Six bytes per pixel stand for three channels of two bytes, the layout both samplings share.
    // At 10800 pixels 323 lines fit; the bright part is cut to 161 at most, and the dark part gets
    // what remains.
    if (size_t(st.calibrationPixels) * (st.darkLines + st.brightLines) * 6 > kRawLineLimit) {
        s.warn(kErrInternal);
        // The sampling stays inside the raw line buffer: fewer lines of each kind.
        const uint32_t fit =
            static_cast<uint32_t>(kRawLineLimit / (size_t(std::max<uint16_t>(st.calibrationPixels, 1)) * 6));
        st.brightLines = std::min(st.brightLines, fit / 2);
        st.darkLines = std::min(st.darkLines, fit - st.brightLines);
    }

    if (full && s.settings.Calibration_Enable && !s.settings.ASP_Adjust_Disable) {
        if (CalibrateAfeAndLamp(s, st)) return kStepFailed;
        st.frontEndCalibrated = true;
    }
    // The front end is written on the short path too, and before any sampling, because the
    // profiles hold only for the gain and offset they were measured with.
    if (WriteAfe(s, st)) return kStepFailed;
    ComputeScanTiming(s, st);
    // Catches the case in which ComputeScanTiming found no usable exposure, before a scan is set
    // up with it.
    if (st.scanExposure <= 0 || st.baseExposure <= 0) {
        s.fail(kErrScanParameters);
        return kStepFailed;
    }

    // Without sampling the steps below still run, on the profiles the session already holds.
    const bool sampling = !s.settings.Shading_Treat_None && s.settings.Calibration_Enable;
    if (sampling && sampleBright && st.brightDensity == 0) {
        s.fail(kErrScanParameters);
        return kStepFailed;
    }
    if (sampling && sampleBright && SamplePrnuProfile(s, st)) return kStepFailed;
    if (sampling && sampleDark && SampleDsnuProfile(s, st)) return kStepFailed;
    // Storing comes before smoothing and base subtraction change the profiles in place; a restored
    // profile goes through those steps again and would otherwise be treated twice. The position
    // then accounts for the travel over the strip: 0.4 inch at 1200 dpi plus 12 is 492 steps.
    if (sampling && sampleBright) {
        s.StoreShadingProfiles();
        s.carriagePosition += static_cast<int32_t>(std::lround(cal::motorDpi(s) * strip + 12));
    }

    // When the scan starts more than 600 steps ahead, the carriage stays where it is. Otherwise it
    // is moved back at the model's speed and its position becomes 0.
    st.quickMove = (s.topLine - s.carriagePosition > 600) && !s.settings.Quick_Move_Disable;
    if (!st.quickMove && s.carriagePosition > 0) {
        s.CheckAsicHealth();
        const float speed = profile(s) ? profile(s)->moveSpeedMs : 1.2f;
        if (!s.asic->MoveAtSpeed(speed)) return kStepFailed;
        s.carriagePosition = 0;
    }

    // The levels describe the profiles as sampled or restored, so they are taken before the next
    // two steps alter them.
    ComputeProfileLevels(s, st);
    if (s.sensorKind == 0) SmoothDarkProfile(s, st);
    SubtractDarkBase(s, st);
    BuildShadingTables(s, st);

    // The tables are built in any case and stay in the session; only the transfer depends on the
    // settings and on whether the chip needs new ones.
    if (upload && !s.settings.Shading_Treat_None && !s.settings.Shading_Treat_Soft) {
        s.motorNumber = 1;
        if (s.CheckAsicHealth() != 0) {
            s.fail(kErrChipCorrupted);
            return kStepFailed;
        }
        if (!s.asic->UploadShading(st.calibrationPixels, s.darkProfile.data(), s.whiteCoefficients.data()))
            return kStepFailed;
        st.uploaded = true;
    }
    WriteCalibrationReport(s, st);
    // Covers the whole run in milliseconds, including the sampling; a failed calibration leaves
    // the former value.
    s.calibrationTime = platform::ticksSince(start, platform::tickCount());
    return kOk;
}

}  // namespace k470::velkaro
