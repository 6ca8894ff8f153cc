// The scanner finds its own geometry before a scan: the printed reference mark near home gives the
// horizontal origin of the sensor line and the distance from the home sensor to the calibration
// strip; on the transparency path the light box's edges place the film window.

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
#include <vector>

namespace k470::velkaro {

namespace {

// The reference scans feed this many steps before their first line.
constexpr int32_t kSearchFeed = 8;
constexpr int kEdgeFound = 20;

struct Edge {
    uint32_t position = 0;
    int step = 0;
};

// Moving mean of 5, then the largest positive step (a rise, or a fall) between smoothed values
// p - 5 and p; the first position wins ties.
Edge findEdge(const uint8_t* profile, uint32_t length, bool fall) {
    Edge best;
    if (length < 10) return best;
    std::vector<int> smooth(length - 4);
    for (uint32_t i = 0; i + 4 < length; ++i) smooth[i] = static_cast<int>(calmath::MeanBytes(profile + i, 5) + 0.5L);
    for (uint32_t p = 5; p <= length - 5; ++p) {
        const int step = fall ? smooth[p - 5] - smooth[p] : smooth[p] - smooth[p - 5];
        if (step > best.step) best = {p, step};
    }
    return best;
}

int32_t mmTo(float mm, uint32_t dpi) { return static_cast<int32_t>(std::lround(mm * dpi * cal::kInchPerMm)); }

uint16_t searchResolution(ScanSession& s) {
    const uint32_t option = s.modelRow < kModelCount ? modelProfile(s.modelRow).optionWord : 0;
    return (option & 0xF0) ? 300 : 400;
}

// Resolution R of a search scan, the device's dpi, the steps per search pixel and line, the L lines
// of a search length in mm, and the P lines of a millimetre.
struct SearchGeometry {
    uint16_t R;
    uint32_t optical, motor, hs, vs, L, P;
};

SearchGeometry searchGeometry(ScanSession& s, float searchLengthMm) {
    const uint16_t R = searchResolution(s);
    const uint32_t optical = cal::opticalDpi(s), motor = cal::motorDpi(s);
    return {R,
            optical,
            motor,
            optical / R,
            motor / R,
            static_cast<uint32_t>(mmTo(searchLengthMm, R)),
            static_cast<uint32_t>(std::lround(R * cal::kInchPerMm))};
}

float moveSpeed(ScanSession& s) { return s.modelRow < kModelCount ? modelProfile(s.modelRow).moveSpeedMs : 1.2f; }

void printResult(ScanSession& s, uint32_t x, uint32_t y, uint32_t start) {
    char line[120];
    std::snprintf(line, sizeof line, "Over!\n ==>> Mark Edge:(X:%04i; Y:%04i); Time:(%3.1f sec)", int(x), int(y),
                  cal::seconds(start));
    s.progress(line);
}

// Green gain raised for a search scan; false when the device refused.
bool setGreenGain(ScanSession& s, CalibrationState& st, uint8_t code) {
    st.afe.gain[1] = code;
    return s.asic->SetAfeGain(st.afe.gain.data());
}

// Reads the L lines of R 8-bit pixels of a search scan into the raw line buffer.
const uint8_t* readSearch(ScanSession& s, CalibrationState& st, uint16_t startPixel, uint16_t R, uint32_t L,
                          bool& failed) {
    failed =
        SetupSearchScan(s, st, startPixel, R, kSearchFeed, L) || ReadCalibrationLines(s, st, L, st.rawLines.data());
    return reinterpret_cast<const uint8_t*>(st.rawLines.data());
}

// The median of the rising edges of lines 1..P; found only when line P's own rise is large enough.
bool leftEdge(const uint8_t* lines, uint16_t R, uint32_t P, uint32_t& X) {
    std::vector<uint16_t> positions(P);
    Edge last;
    for (uint32_t l = 1; l <= P; ++l) {
        last = findEdge(lines + size_t(l) * R, R, false);
        positions[l - 1] = last.step > 0 ? static_cast<uint16_t>(last.position) : 0;
    }
    X = calmath::MedianWord(positions.data(), static_cast<uint16_t>(P));
    return last.step >= kEdgeFound;
}

// Per line the rounded mean of pixels from..from+count-1, then the edge of that profile.
Edge topEdge(const uint8_t* lines, uint16_t R, uint32_t L, uint32_t from, uint32_t count, bool fall) {
    std::vector<uint8_t> profile(L);
    for (uint32_t l = 0; l < L; ++l)
        profile[l] = static_cast<uint8_t>(calmath::MeanBytes(lines + size_t(l) * R + from, count) + 0.5L);
    return findEdge(profile.data(), L, fall);
}

}  // namespace

uint32_t DetectReferenceMark(ScanSession& s, CalibrationState& st, bool homeFirst) {
    s.progress("\n Detecting Reference Mark...");
    const uint32_t start = platform::tickCount();
    const caltables::ReferenceMarkRow& row = caltables::referenceMark(s.modelRow);
    const auto [R, optical, motor, hs, vs, L, P] = searchGeometry(s, row.searchLength);
    const float xOffsetMm = s.settings.ReferMark_EdgeX_Offset != 0 ? s.settings.ReferMark_EdgeX_Offset : row.xOffset;
    const float yOffsetMm = s.settings.ReferMark_EdgeY_Offset != 0 ? s.settings.ReferMark_EdgeY_Offset : row.yOffset;
    const int32_t xOffset = mmTo(xOffsetMm, optical), yOffset = mmTo(yOffsetMm, motor);
    s.markFound = false;
    uint32_t X = 0, Y = 0;
    if (L == 0 || P == 0 || L <= P) {
        printResult(s, 0, 0, start);
        return 0;
    }
    if (homeFirst) s.ReturnCarriageHome();
    if (MeasureLuminance(s, st, true)) return s.fail(kErrMotorHomeSensor);

    const uint8_t green = st.afe.gain[1];
    if (!setGreenGain(s, st, AfeGainValueToCode(s, 3.0f))) return kStepFailed;
    const uint32_t A = cal::timing(s).activeStartA;
    bool failed = false;
    const uint8_t* lines = readSearch(s, st, static_cast<uint16_t>(A), R, L, failed);
    if (failed) return kStepFailed;
    if (!setGreenGain(s, st, green)) return kStepFailed;
    s.CheckAsicHealth();
    if (!s.asic->MoveAtSpeed(moveSpeed(s))) return kStepFailed;
    s.carriagePosition = 0;

    bool found = leftEdge(lines, R, P, X);
    // The top-edge window runs from pixel 6 to X - 2: an edge this close to the line start leaves
    // nothing to average.
    if (found && X >= 8) {
        const Edge top = topEdge(lines, R, L, 6, X - 7, false);
        found = top.step >= kEdgeFound;
        if (found) {
            // Both edges or neither: a half-found mark leaves the previous placement in force.
            s.referenceMarkX = static_cast<uint16_t>(X * hs + A + xOffset);
            Y = top.position;
            s.referenceMarkY = static_cast<uint16_t>(int32_t(Y * vs) + yOffset + kSearchFeed);
            int32_t position = static_cast<int32_t>(std::trunc(row.calibrationOffset * motor * cal::kInchPerMm)) +
                               int32_t(Y * vs) + kSearchFeed;
            float strip = static_cast<float>(std::round(row.stripLength / 25.4 * 100.0) * 0.01);
            if (position < 0) {
                strip -= float(-position) / float(motor);
                position = 0;
                if (strip < 0.12f) s.warn(kWarnHomeTooClose);
            }
            s.reflectiveCalibrationPosition = static_cast<int16_t>(position);
            st.stripLengthInches = std::max(strip, 0.0f);
            s.markFound = true;
        }
    } else {
        found = false;
    }
    if (!found) s.warn(kWarnReferenceMark);
    printResult(s, X, Y, start);
    return 0;
}

uint32_t DetectLightBox(ScanSession& s, CalibrationState& st, bool homeFirst) {
    s.progress("\n Detecting LightBox Position...");
    const uint32_t start = platform::tickCount();
    const caltables::LightBoxRow& row = caltables::lightBox(s.transparencyUnitRow);
    const auto [R, optical, motor, hs, vs, L, P] = searchGeometry(s, row.searchLength);
    const int32_t xOffset = mmTo(row.xOffset, optical), yOffset = mmTo(row.yOffset, motor);
    // The film window's left edge as the open placed it, or as the last search found it.
    const int32_t startPixel = int32_t(s.transparencyReferenceX) - int32_t(R * hs) / 2;
    const int32_t startPosition = int32_t(s.referenceMarkY) + mmTo(row.top, motor) + int32_t(L * vs) / 2;
    s.lightBoxFound = false;
    uint32_t X = 0, Y = 0;
    if (L == 0 || P == 0 || L <= P || startPixel < 0) {
        if (startPixel < 0 && L && P) s.warn(kWarnReferenceMark);
        printResult(s, 0, 0, start);
        return 0;
    }
    if (homeFirst) {
        s.ReturnCarriageHome();
        if (s.slideMotor) s.ReturnSlideHome();
    }
    if (s.MoveCarriage(startPosition - kSearchFeed, moveSpeed(s)) != 0) return kStepFailed;
    if (MeasureLuminance(s, st, true)) s.warn(kErrMotorHomeSensor);

    const uint8_t green = st.afe.gain[1];
    if (!setGreenGain(s, st, AfeGainValueToCode(s, 4.0f))) return kStepFailed;
    bool failed = false;
    const uint8_t* lines = readSearch(s, st, static_cast<uint16_t>(startPixel), R, L, failed);
    if (!setGreenGain(s, st, green)) return kStepFailed;
    const float maximum = s.modelRow < kModelCount ? modelProfile(s.modelRow).maximumSpeed : 4500.0f;
    s.DriveCarriageHome(
        static_cast<uint32_t>(std::max(0, startPosition - mmTo(5.0f, motor) + mmTo(row.searchLength, motor))), maximum,
        true, false);
    s.carriagePosition = 0;

    bool found = !failed && leftEdge(lines, R, P, X);
    // The top-edge window runs from X + 1 to R - 2; an edge at the far end leaves nothing.
    if (found && X + 3 <= R) {
        const Edge top = topEdge(lines, R, L, X + 1, R - X - 2, true);
        found = top.step >= kEdgeFound;
        if (found) {
            s.transparencyReferenceX = static_cast<uint16_t>(X * hs + startPixel);
            s.lightBoxX = static_cast<uint16_t>(s.transparencyReferenceX + xOffset);
            Y = top.position;
            s.lightBoxY = static_cast<uint16_t>(int32_t(Y * vs) + startPosition + yOffset);
            s.transparencyCalibrationPosition =
                static_cast<int16_t>(static_cast<int32_t>(std::trunc(row.calibrationOffset * motor * cal::kInchPerMm)) +
                                     startPosition + int32_t(Y * vs));
            s.lightBoxFound = true;
        }
    } else {
        found = false;
    }
    if (!found) s.warn(kWarnReferenceMark);
    printResult(s, X, Y, start);
    return 0;
}

Status CheckTransparencyKit(ScanSession& s, CalibrationState& st) {
    if (!MeasureLuminance(s, st, true)) return kOk;
    s.warn(kWarnTransparencyKit);
    return MeasureLuminance(s, st, true);
}

}  // namespace k470::velkaro
