// Delivery of the image lines of a running scan, and the end of the scan.

#include "scanner_access/scan/ScanSequence.h"

#include "platform/clock/Clock.h"
#include "platform/ui/MessageSink.h"
#include "scanner_access/chip/AsicDevice.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace k470::velkaro {

namespace {

constexpr double kInchPerMm = 0.03937007874015748;
constexpr uint32_t kFailedReadStopMs = 1000;
constexpr uint32_t kPauseMs = 2000;

// The line post-processing needs the lines above and below each delivered line.
bool needsWorkCopy(const ScanSession& s) {
    const Settings& k = s.settings;
    // This switch wins over line art as well: such a scan then goes through the work area without
    // context lines and is only thresholded.
    if (k.Shading_Treat_None) return false;
    return s.lineArt || k.Image_Fuzzy_Smooth || (k.Image_Mask_Stagger && staggerApplies(s));
}

}  // namespace

// Returns 0 on success and 1 on failure. GetImage passes endFlag as false, because FinishScan ends
// the scan itself.
uint32_t ReadScanLines(ScanSession& s, const ScanState& st, bool endFlag, uint32_t pixels, uint32_t lines,
                       uint8_t* buffer) {
    const auto lineBytes = static_cast<size_t>(s.bytesPerLine);
    // The chip reads at most 65535 lines a call.
    for (uint32_t done = 0; done < lines;) {
        const uint32_t n = std::min<uint32_t>(lines - done, 65535);
        // ReadLines reports failure with a nonzero value, while EndScan below reports it with
        // false.
        if (s.asic->ReadLines(static_cast<uint16_t>(n), buffer + done * lineBytes, 0)) return 1;
        done += n;
    }
    if (endFlag && !s.asic->EndScan()) return 1;
    // Colour data is rearranged in the caller's buffer only when the kept order differs from the
    // requested one; kept order 0 means pixels, anything else planes.
    if (s.colour && st.keptPlaneOrder != st.request.lineSensor) {
        const bool ok = st.keptPlaneOrder == 0 ? s.lineTools.PlanesToPixels(st.keptDepth, pixels, lines, buffer)
                                               : s.lineTools.PixelsToPlanes(st.keptDepth, pixels, lines, buffer);
        if (!ok) return 1;
    }
    return 0;
}

// Lines are read into the caller's buffer, or into the work area when they need context or
// thresholding, then corrected and finally written out as n lines. The call that takes the last
// line also finishes the scan, so a further call fails with kErrNotAcceptable.
VelStatus GetImage(ScanSession& s, ScanState& st, uint16_t requested, uint8_t* buffer) {
    if (!s.scanning) return s.fail(kErrNotAcceptable);
    if (requested == 0 || !buffer) return kOk;
    const Settings& k = s.settings;
    uint32_t n = requested;
    bool clipped = false;
    if (n > s.remainingLines) {
        n = s.remainingLines;
        clipped = true;
    }
    // Line art is read and carried as grey bytes; bytes per line is the grey line's size.
    const auto bytes = static_cast<uint64_t>(std::trunc(n * s.bytesPerLine));
    if (bytes > kWorkAreaBytes) return s.fail(kErrScanParameters);
    const auto lineBytes = static_cast<size_t>(s.bytesPerLine);
    const size_t twoLines = 2 * lineBytes;
    const bool workCopy = needsWorkCopy(s);
    const bool intoWorkArea = workCopy || s.lineArt;
    const uint32_t p = s.pixelsPerLine;

    uint8_t* destination = buffer;
    uint8_t* readAt = buffer;
    uint32_t readLines = n;
    if (intoWorkArea) {
        size_t start = 0;
        if (workCopy && st.readCalls != 0) {
            start = st.contextAt;
            // The context normally stays where the last call left it. When the new lines would run
            // past the end, it moves to the front; memmove is needed because a start below two
            // lines makes source and target overlap.
            if (start + twoLines + bytes > st.workArea.size()) {
                std::memmove(st.workArea.data(), st.workArea.data() + start, twoLines);
                start = 0;
            }
        }
        // Room for a few dozen lines more than the call needs, so that a line at a time moves the
        // context only now and then.
        const size_t need = bytes + twoLines;
        // Growth happens only with start at 0, and resize keeps the context stored there. The
        // spare room is cut at 4 MiB, but never below what this call needs.
        if (st.workArea.size() < need)
            st.workArea.resize(std::max(need, std::min(need + 64 * lineBytes, size_t{4} << 20)));
        // Taken after the resize, which may move the storage.
        destination = st.workArea.data() + start;
        readAt = destination;
        if (workCopy) {
            if (st.readCalls == 0)
                readLines = n + 2;
            else
                readAt = destination + twoLines;
            // The last two lines read become the context above the next call's first line.
            st.contextAt = start + size_t{n} * lineBytes;
        }
    }

    if (k.Pause_Scan_Break_Lines == 0) {
        if (ReadScanLines(s, st, false, p, readLines, readAt) != 0) {
            // The stop timeout is set before FinishScan, which ends the scan on the chip.
            s.asic->SetThreadStopTimeout(kFailedReadStopMs);
            FinishScan(s, st);
            return s.fail(kErrScanTerminated);
        }
    } else {
        // The pause follows every piece, the last one too: 25 lines in pieces of 10 are read as
        // 10, 10 and 5 and take six seconds longer.
        for (uint32_t done = 0; done < readLines;) {
            const uint32_t piece = std::min<uint32_t>(k.Pause_Scan_Break_Lines, readLines - done);
            ReadScanLines(s, st, false, p, piece, readAt + size_t{done} * lineBytes);
            done += piece;
            platform::sleepMs(kPauseMs);
        }
    }

    // These steps work on readAt and readLines, the newly read lines only. The context lines were
    // corrected in the previous call, and starting at destination would correct them twice.
    if (!s.lineArt) {
        if (k.Shading_Treat_Soft && !k.Shading_Treat_None) s.SoftShading(p, readLines, readAt);
        if (k.Gamma_Correct_Soft && !k.Gamma_Correct_None) s.SoftGamma(p, readLines, readAt);
        if (k.Recover_Sensor_Gap && s.sensorKind == 1 && s.xResolution == modelProfile(s.modelRow).opticalResolution)
            s.RecoverSensorGap(p, readLines, readAt);
        if (s.colour && s.colourOrderCode != 36)
            s.lineTools.SwapColourOrder(st.keptPlaneOrder != 0, st.keptDepth, p, readLines, readAt);
    }
    // Smoothing starts at destination so that it sees the context. If no branch applies, the lines
    // already lie in the caller's buffer.
    if (workCopy && s.lineArt)
        s.SmoothLineArt(p, n, destination, buffer);
    else if (workCopy)
        s.SmoothLines(p, n, destination, buffer);
    else if (s.lineArt)
        LineTools::ThresholdLineArt(p, n, destination, buffer);

    st.readCalls = static_cast<uint16_t>(st.readCalls + 1);
    s.remainingLines -= n;
    // FinishScan needs the reduced remainingLines to work out the carriage position, so the
    // subtraction comes first.
    if (s.remainingLines == 0) FinishScan(s, st);
    // The buffer still holds the lines that were left; asking for exactly the remaining count
    // succeeds instead.
    if (clipped) return kErrEndOfPage;
    return s.succeed();
}

uint32_t FinishScan(ScanSession& s, ScanState& st) {
    if (!s.scanning) return 1;
    // Cleared before any device call, so a second call returns 1 at once.
    s.scanning = false;
    const Settings& k = s.settings;
    const ModelProfile& model = modelProfile(s.modelRow);
    AsicDevice& a = *s.asic;
    const uint8_t lamp = s.transparency ? 1 : 0;

    if (!a.EndScan()) return 1;
    if (!a.SetLampTimer(k.Lamp_AutoOff_Time)) return 1;
    if (k.Lamp_AutoOff_Quick) {
        if (!a.SetLampState(lamp, 0)) return 1;
    } else {
        // The lamp is first driven at 0xFF for 30 ms, then set to its lasting code: the fixed
        // setting if enabled, else the transparency unit's, else the model's.
        if (!a.SetLampState(lamp, 1) || !a.SetLampLumen(0xFF)) return 1;
        platform::sleepMs(30);
        const uint8_t code = k.Fixed_Lamp_PWMCode ? k.Lamp_PWM_Code_Setting
                             : s.transparency     ? transparencyUnit(s.transparencyUnitRow).lumenCode
                                                  : model.lumenCode;
        if (!a.SetLampLumen(code)) return 1;
        if (code != 0) platform::sleepMs(30);
    }
    const uint32_t now = platform::tickCount();
    st.scanProcessionTime = now - s.warmupTime - s.calibrationTime - s.setupTime;

    const double motor = k.Motor_FStep_Resolution;
    // Turns undelivered lines into motor steps: 100 lines at 300 dpi with 1200 steps per inch are
    // 100 / 0.25 = 400. The positions below are corrected by these steps, in the direction of the
    // pass.
    const auto unscanned = static_cast<int32_t>(std::trunc(s.remainingLines / (s.yResolution / motor) + 0.5));
    if (s.reversePass) {
        s.carriagePosition += unscanned;
        s.slidePosition += unscanned;
    } else {
        s.carriagePosition -= unscanned;
        s.slidePosition -= unscanned;
    }
    const bool deliveredAll = s.remainingLines == 0;
    // A reverse pass is always driven back from here. A forward pass is only when automatic homing
    // is off, except after a smart scan that delivered everything, whose continuation starts from
    // where it stopped.
    if (s.reversePass || (!k.Auto_GoHome_Enable && !(s.smartScan && deliveredAll))) {
        // Five millimetres in motor steps, 236 at 1200 per inch. It is taken off only where the
        // position is larger, so the subtraction cannot reach zero or below.
        const auto f = static_cast<int32_t>(std::trunc(motor * 5 * kInchPerMm + 0.5));
        if (s.carriagePosition > f) s.carriagePosition -= f;
        if (s.slidePosition > f) s.slidePosition -= f;
        // The K470's keepPosition is 0, so unless Safe_GoHome_Enable is set the return is called
        // with position 0.
        if (model.keepPosition == 0 && !k.Safe_GoHome_Enable) s.carriagePosition = s.slidePosition = 0;
        if (s.slideMotor)
            s.ReturnAfterScan(static_cast<uint32_t>(std::max(0, s.slidePosition)), 0.75f * model.maximumSpeed, true);
        else
            s.ReturnAfterScan(static_cast<uint32_t>(std::max(0, s.carriagePosition)), model.maximumSpeed, false);
    }

    if (s.filmArea) {
        // Film area scans have their own counter and leave the general scan count alone.
        st.filmAreaScans = static_cast<uint16_t>(st.filmAreaScans + 1);
        uint8_t first = 0, second = 0;
        if (a.ReadAccessoryEvent(first, second)) st.accessoryEvent = true;
    } else {
        UpdateScanCount(s);
        // Setting the session's flag along with the device keeps this from being repeated after
        // later scans.
        if (s.instantWarmup == 0 && s.cacheBlock[cache::kInstantWarmup] == 1) {
            a.SetInstantWarmup(1);
            s.instantWarmup = 1;
        }
    }
    // Reset only now, since the position and return decisions above depend on all three.
    s.remainingLines = 0;
    s.reversePass = false;
    s.smartScan = false;
    a.SetLampPower(2, 0);

    s.lastFinishTime = platform::tickCount();
    // Computed before the summary is shown, so the time its box stays open is not counted.
    st.totalAcquisitionTime = s.lastFinishTime - s.firstSetupTime;
    if (k.Show_Progress_Time) PrintTimingSummary(s, st);
    s.firstSetupTime = 0;
    return 0;
}

std::string timingSummaryText(const ScanState& st, const ScanSession& s) {
    const std::string blanks(21, ' ');
    char line[96];
    std::string text;
    // Times are in milliseconds; 1500 prints as 1.50.
    std::snprintf(line, sizeof line, "Lamp Warming-Up Time = %7.2f Seconds", s.warmupTime * 0.001);
    text += line + blanks + "\n";
    std::snprintf(line, sizeof line, "Smart Calibration Time = %7.2f Seconds", s.calibrationTime * 0.001);
    text += line + blanks + "\n";
    std::snprintf(line, sizeof line, "Scan Procession Time = %7.2f Seconds", st.scanProcessionTime * 0.001);
    text += line + blanks + "\n";
    std::snprintf(line, sizeof line, "Total Acquisition Time = %7.2f Seconds", st.totalAcquisitionTime * 0.001);
    text += line;
    return text;
}

void PrintTimingSummary(ScanSession& s, const ScanState& st) {
    platform::messageBox(timingSummaryText(st, s), "Velkaro", platform::MsgButtons::Ok, platform::MsgIcon::Information);
}

}  // namespace k470::velkaro
