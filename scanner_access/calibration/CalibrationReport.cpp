// The calibration report: the last calibration's settings and levels as text, kept for
// Vel_ShowCalibrationInfo and, with diagnostics on, written to the work folder's log.

#include "scanner_access/session/ScanSession.h"

#include "scanner_access/calibration/Calibration.h"
#include "scanner_access/calibration/CalibrationInternal.h"
#include "scanner_access/calibration/CalibrationTables.h"
#include "scanner_access/model/ModelTables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

namespace k470::velkaro {

namespace {

// Separator that also heads the three value columns, so the channel order in the lines below must
// stay red, green, blue.
constexpr const char* kRule = "==============================(R)=======(G)=======(B)===";
constexpr const char* kBlanks = "             ";

// Formats one report line. Text past 255 characters is cut, but the padding and line break are
// added afterwards, so a cut line still ends properly. Literal percent signs must be written as %%
// in the format.
void line(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out += buffer;
    out += kBlanks;
    out += "\n";
}

// Spread of a profile plane over [from, from + n) as a percent of its mean.
double spread(const uint16_t* a, uint32_t n) {
    // An empty range has no minimum or maximum to dereference, so it answers 0.
    if (n == 0) return 0;
    const auto [lo, hi] = std::minmax_element(a, a + n);
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += a[i];
    const double mean = sum / n;
    // Example: words from 90 to 110 with a mean of 100 give 20 percent. An all-zero plane gives 0
    // instead of a division by zero.
    return mean > 0 ? (*hi - *lo) / mean * 100.0 : 0.0;
}

}  // namespace

// Builds the whole text in a local string from the session, the calibration state and the stored
// profiles, and only at the end puts it in s.reportText. It has to run after the profiles and
// white coefficients are filled, since the uniformity figures are computed from them here.
void WriteCalibrationReport(ScanSession& s, const CalibrationState& st) {
    const auto& afe = caltables::afeType(s.afeIndex);
    const AfeSettings& a = st.afe;
    std::string r;
    line(r, "*****{ Velkaro Calibration & Qualification Report }*****");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    line(r, " (%s)                      [%s-%s]", kVersionText, date, time);
    line(r, " Device Model: %s             Interface: %s", s.modelName, s.interfaceIndex == 1 ? "USB-1.X" : "USB-2.X");
    line(r, "%s", std::string(56, '=').c_str());
    // Positions along the motor axis are divided by the motor resolution and turned from inches to
    // mm: position 600 at 1200 dpi is 12.7 mm.
    const uint32_t motor = cal::motorDpi(s);
    const double areaStart =
        (s.transparency ? s.transparencyCalibrationPosition : s.reflectiveCalibrationPosition) / double(motor) * 25.4;
    line(r, "<< PRNU Scan Area/Density:(%4.1f mm + %3.1f mm; %3i ppi) >>", areaStart, st.stripLengthInches * 25.4,
         int(st.brightDensity));
    // Shows the light box position for transparency scans and the reference mark position
    // otherwise.
    line(r, "<< Scan Bound:(%5iP;%5iS) > < Lamp PWM Code:(%02Xh) >>",
         int(s.transparency ? s.lightBoxX : s.referenceMarkX), int(s.transparency ? s.lightBoxY : s.referenceMarkY),
         int(s.currentLumenCode));
    // The index is limited to 13, so a larger one prints the entry at 13. The dummy line count is
    // the calibration's own when Dummy_Line_Default is set, otherwise the one in the settings.
    line(r, "<< Mode:%4i ppi >< Timing-Speed:%2iX >< Dummy-Line:%2i >>",
         int(kExposureResolutions[std::min(s.resolutionIndex, 13u)]), int(pixelDivider(s, st)),
         int(s.settings.Dummy_Line_Default ? st.dummyLines : s.settings.Dummy_Scan_Cycles));
    // Modes other than 0 and 1 are all printed as negative film.
    line(r, "<< Source: %s >    < Motor Speed:%5i pps >>",
         s.lightPathMode == 0   ? "Reflective FB"
         : s.lightPathMode == 1 ? "XPA(Positive)"
                                : "XPA(Negative)",
         int(st.scanMotorSpeed));
    line(r, "%s", kRule);
    // The upper limit in the brackets is the largest code that fits the bit count of this
    // converter type: 8 bits give (1 << 8) - 1 = 255. The offset and gain lines work the same way.
    line(r, " AFE RLC Clamp (0,%03i):       %03i,      %03i,      %03i,", (1 << afe.clampBits) - 1, a.clamp[0],
         a.clamp[1], a.clamp[2]);
    line(r, " AFE DAC Offset(0,%03i)*(%+1i):  %03i,      %03i,      %03i,", (1 << afe.offsetBits) - 1,
         int(a.offsetSign), a.offset[0], a.offset[1], a.offset[2]);
    line(r, " AFE PGA Gain  (0,%03i):       %03i,      %03i,      %03i,", (1 << afe.gainBits) - 1, a.gain[0], a.gain[1],
         a.gain[2]);
    line(r, "%s", kRule);
    line(r, " Analog Gain Value :         %5.2f,    %5.2f,    %5.2f,", a.gainValue[0], a.gainValue[1], a.gainValue[2]);
    // One base exposure covers all three channels, so it is repeated to fill the columns; shutter
    // and light-on times differ by channel.
    line(r, " Exposure Time (ms):        %6.2f,   %6.2f,   %6.2f,", st.baseExposure, st.baseExposure, st.baseExposure);
    line(r, " Shutter  Time (ms):        %6.2f,   %6.2f,   %6.2f,", st.filmShutter[0], st.filmShutter[1],
         st.filmShutter[2]);
    line(r, " Light-On Time (ms):        %6.2f,   %6.2f,   %6.2f,", st.channelExposure[0], st.channelExposure[1],
         st.channelExposure[2]);
    line(r, "%s", kRule);
    // Levels are held on a 16-bit scale; dividing by 256 brings them to 8 bits, so 64000 prints as
    // 250.00.
    line(r, " Target White Level(8bit):  %6.2f,   %6.2f,   %6.2f,", st.whiteTarget[0] / 256, st.whiteTarget[1] / 256,
         st.whiteTarget[2] / 256);
    line(r, " RawData Peak Level(8bit):  %6.2f,   %6.2f,   %6.2f,", st.peakLevel[0] / 256, st.peakLevel[1] / 256,
         st.peakLevel[2] / 256);
    line(r, " RawData Mean Level(8bit):  %6.2f,   %6.2f,   %6.2f,", st.meanLevel[0] / 256, st.meanLevel[1] / 256,
         st.meanLevel[2] / 256);
    line(r, " RawData Dark Level(8bit):  %6.2f,   %6.2f,   %6.2f,", st.darkLevel[0] / 256, st.darkLevel[1] / 256,
         st.darkLevel[2] / 256);
    line(r, "%s", kRule);
    const uint32_t div = pixelDivider(s, st);
    // The window is the active pixels at the calibration resolution less 5 at each end. With start
    // 100, count 2000 and divider 2, the active pixels are 50 to 1049, from is 55 and n is 990.
    // Limiting from first keeps calibrationPixels - from from wrapping below 0, and 10 active
    // pixels or fewer give n = 0.
    const uint32_t from = std::min<uint32_t>(activeStart(s, st) / div + 5, st.calibrationPixels);
    const uint32_t n =
        std::min<uint32_t>(activeCount(s) / div > 10 ? activeCount(s) / div - 10 : 0, st.calibrationPixels - from);
    double darkNu[3], pixelNu[3], brightNu[3];
    for (int c = 0; c < 3; ++c) {
        // Each channel is a plane of kCalibrationPixels words, whatever the smaller count in use,
        // so the plane offset uses the constant and not calibrationPixels.
        darkNu[c] = spread(s.darkProfile.data() + size_t(c) * kCalibrationPixels + from, n);
        // How far the mean lies below the peak: peak 60000 and mean 54000 give 10 percent.
        pixelNu[c] = st.peakLevel[c] > 0 ? (st.peakLevel[c] - st.meanLevel[c]) / st.peakLevel[c] * 100.0 : 0.0;
        brightNu[c] = spread(s.brightProfile.data() + size_t(c) * kCalibrationPixels + from, n);
    }
    line(r, " Dark   N-Uniformity (%%):   %6.2f,   %6.2f,   %6.2f,", darkNu[0], darkNu[1], darkNu[2]);
    line(r, " Pixel  N-Uniformity (%%):   %6.2f,   %6.2f,   %6.2f,", pixelNu[0], pixelNu[1], pixelNu[2]);
    line(r, " Bright N-Uniformity (%%):   %6.2f,   %6.2f,   %6.2f,", brightNu[0], brightNu[1], brightNu[2]);
    // After calibration: what the tables leave of the profiles' spread (dark words and corrected
    // bright levels over the same window).
    double dsnu[3], prnu[3];
    for (int c = 0; c < 3; ++c) {
        const uint16_t* dark = s.darkProfile.data() + size_t(c) * kCalibrationPixels + from;
        const uint16_t* bright = s.brightProfile.data() + size_t(c) * kCalibrationPixels + from;
        const float* white = s.whiteCoefficients.data() + size_t(c) * kCalibrationPixels + from;
        // Limits start outside the range of the data, so the first pixel sets both.
        double lo = 1e30, hi = -1e30, sum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // The dark word is subtracted before the white coefficient is applied. A pixel darker
            // in the bright profile than in the dark one gives a negative level and widens the
            // spread.
            const double v = (double(bright[i]) - dark[i]) * white[i];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
        }
        prnu[c] = n && sum > 0 ? (hi - lo) / (sum / n) * 100.0 : 0.0;
        // The largest dark word as a percent of the white target: 640 against 64000 is 1 percent.
        // The n test also keeps max_element from being dereferenced on an empty window.
        dsnu[c] =
            st.whiteTarget[c] > 0 && n ? double(*std::max_element(dark, dark + n)) / st.whiteTarget[c] * 100.0 : 0.0;
    }
    line(r, " DSNU Cal Uniformity (%%):  %7.2f,  %7.2f,  %7.2f,", dsnu[0], dsnu[1], dsnu[2]);
    line(r, " PRNU Cal Uniformity (%%):  %7.2f,  %7.2f,  %7.2f,", prnu[0], prnu[1], prnu[2]);
    line(r, "%s", std::string(56, '=').c_str());
    r += "***< End of Record >***\n";
    // The cut takes the end of the text, so lines added above can cost the end-of-record line.
    if (r.size() > 2047) r.resize(2047);
    // Stored whether or not diagnostics are on; the log below is only a copy.
    s.reportText = r;
    if (s.switches.diagnostics) {
        // The name is appended directly, so workFolder must end with a separator. Truncating
        // leaves just the latest report in the log, and a file that can't be opened raises no
        // error here.
        std::ofstream log(s.workFolder + "Velkaro.log", std::ios::trunc);
        log << s.reportText;
    }
}

}  // namespace k470::velkaro
