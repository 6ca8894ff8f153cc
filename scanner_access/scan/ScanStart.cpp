// The start of a scan: lamp, carriage checks, reference search, calibration, gamma and the scan
// request that starts the chip; the smart scan's full start and continuation.

#include "scanner_access/scan/ScanSequence.h"

#include "platform/clock/Clock.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/scan/LibrarySession.h"

#include <cmath>

namespace k470::velkaro {

namespace {

constexpr uint32_t kStopTimeoutMs = 5000;
constexpr double kInchPerMm = 0.03937007874015748;

int32_t roundHalf(double v) { return static_cast<int32_t>(std::trunc(v + 0.5)); }

}  // namespace

uint32_t CheckCacheAndHome(ScanSession& s) {
    AsicDevice& a = *s.asic;
    const auto m = static_cast<uint8_t>(s.motorNumber);
    const float speed = modelProfile(s.modelRow).moveSpeedMs;
    const auto fourMm = static_cast<int32_t>(s.stepsForMm(4.0f));
    if (!a.SetMotorHold(m, 1)) return kStepFailed;
    if (a.IsAtHome(m)) {
        if (a.GetLastError() != 0) return kStepFailed;
        for (int round = 0;; ++round) {
            s.carriagePosition = 0;
            if (s.MoveCarriage(fourMm, speed) != 0) return kStepFailed;
            if (!a.IsAtHome(m)) break;
            // The home sensor did not clear after moving out.
            if (round == 1) return kStepFailed;
            s.warn(kErrCacheCorrupted);
            if (a.GetLastError() != 0) return kStepFailed;
        }
        if (a.GetLastError() != 0) return kStepFailed;
    } else {
        if (a.GetLastError() != 0) return kStepFailed;
        if (!a.IsBusy(m)) {
            if (a.GetLastError() != 0) return kStepFailed;
            s.carriagePosition = fourMm;
            if (s.MoveCarriage(0, speed) != 0) return kStepFailed;
            if (a.GetLastError() != 0) return kStepFailed;
            if (a.IsAtHome(m)) {
                if (s.MoveCarriage(fourMm, speed) != 0) return kStepFailed;
                if (a.GetLastError() != 0) return kStepFailed;
            } else {
                if (a.GetLastError() != 0) return kStepFailed;
                s.warn(kWarnNotAtHome);
            }
        }
    }
    return s.SeekHome(speed);
}

uint32_t ParkCarriage(ScanSession& s) {
    const float speed = modelProfile(s.modelRow).moveSpeedMs;
    const auto fourMm = static_cast<int32_t>(s.stepsForMm(4.0f));
    s.carriagePosition = 0;
    if (s.MoveCarriage(2 * fourMm, speed) != 0) return kStepFailed;
    if (s.MoveCarriage(fourMm, speed) != 0) return kStepFailed;
    if (s.asic->IsAtHome(static_cast<uint8_t>(s.motorNumber))) {
        // The sensor still reads home after the carriage moved out; the caller returns this code,
        // so it is the last status too (the check before may have left 0 or a warning).
        s.lastStatus = kErrCacheCorrupted;
        return kErrCacheCorrupted;
    }
    s.SeekHome(speed);
    return 0;
}

namespace {

// The stages of a scan's start. Each answers kGoOn, or the status StartScan returns.
constexpr VelStatus kGoOn = 0;

// Lamp on and ready, the lamp's latch and instant warm-up off, the chip checked.
VelStatus PrepareLampAndChip(LibrarySession& library) {
    ScanSession& s = library.session;
    AsicDevice& a = *s.asic;
    a.SetThreadStopTimeout(kStopTimeoutMs);
    s.warmupProgress = 0;
    s.carriagePosition = s.slidePosition = 0;
    a.SetLampPower(2, 1);
    if (s.WaitLampReady() != 0) return s.fail(kErrLightWeak);
    if (s.lampLatch == 1) a.SetLampLatch(0);
    s.lampLatch = 0;
    if (s.instantWarmup == 1) a.SetInstantWarmup(0);
    s.instantWarmup = 0;
    calibrationSteps().selectLamp(s, library.calibration());
    a.SetScanTimer(s.dynamicScanTimer);

    s.motorNumber = 1;
    if (s.CheckAsicHealth() != 0) {
        s.warn(kErrChipCorrupted);
        return kStepFailed;
    }
    if (library.scan().filmAreaScans == 0) a.SetFirstScanMode(1);
    return kGoOn;
}

// The carriage and the chip's cache checked on the first scan (and whenever the settings ask), else
// the carriage brought home.
VelStatus CheckCarriage(LibrarySession& library) {
    ScanSession& s = library.session;
    LibraryScanMemory& memory = libraryScanMemory();
    if (s.scanCount == 0 || s.settings.Lock_Detect_Always || memory.carriageCheck) {
        if (CheckCacheAndHome(s) != 0) return s.fail(kErrChipCorrupted);
        const uint32_t park = ParkCarriage(s);
        if (park == 1) return kStepFailed;
        if (park == kErrCacheCorrupted) return kErrCacheCorrupted;
        memory.carriageCheck = false;
    } else if (!s.fullStart) {
        s.RehomeCarriage(false);
    }
    return kGoOn;
}

// The front end preset, and the reference mark (or the light box) found when the settings ask.
VelStatus FindReference(LibrarySession& library) {
    ScanSession& s = library.session;
    ScanState& st = library.scan();
    CalibrationSteps& cal = calibrationSteps();
    const Settings& k = s.settings;
    const ModelProfile& model = modelProfile(s.modelRow);
    const SensorProfile& sensor = sensorProfile(s.sensorRow);
    s.timingMode = (s.sensorKind == 0 && sensor.fastSubSampling > sensor.subSamplingLimit) ? 1 : 0;
    st.timingIndex = model.defaultTimingIndex;
    library.calibration().timingIndex = st.timingIndex;
    s.resolutionIndex = ResolutionIndex(static_cast<uint16_t>(model.opticalResolution / scanTimingCode(s, st)));
    if (cal.presetAfe(s, library.calibration()) != 0) return kStepFailed;
    s.resolutionIndex = ResolutionIndex(s.requestedXResolution);

    if (!s.transparency) {
        if (k.Scan_Bound_Default && (!s.markFound || k.Bound_Check_Always)) {
            const uint32_t found = cal.detectReferenceMark(s, library.calibration());
            if (found == kErrMotorHomeSensor) return s.fail(kErrMotorHomeSensor);
            if (found != 0) return kStepFailed;
            if (s.DriveCarriageHome(0, model.startSpeed, false, true) != 0) {
                s.fail(kErrHomeSearch);
                return kStepFailed;
            }
        }
    } else if (k.Scan_Bound_Default && (!s.lightBoxFound || k.Bound_Check_Always)) {
        cal.detectLightBox(s, library.calibration());
        if (s.DriveCarriageHome(0, 2000.0f, true, true) != 0) {
            s.fail(kErrHomeSearch);
            return kStepFailed;
        }
    }
    return kGoOn;
}

// At the calibration position: the transparency kit checked, the lamp warmed up, the timing chosen,
// the calibration run (or restored from the cache) and the front end's gains set.
VelStatus Calibrate(LibrarySession& library) {
    ScanSession& s = library.session;
    ScanState& st = library.scan();
    CalibrationSteps& cal = calibrationSteps();
    const Settings& k = s.settings;
    const ModelProfile& model = modelProfile(s.modelRow);
    const SensorProfile& sensor = sensorProfile(s.sensorRow);
    AsicDevice& a = *s.asic;
    const int32_t calibrationPosition =
        s.transparency ? s.transparencyCalibrationPosition : s.reflectiveCalibrationPosition;
    if (s.MoveCarriage(calibrationPosition, model.moveSpeedMs) != 0) return kStepFailed;
    if (s.transparency && cal.checkTransparencyKit(s, library.calibration()) != 0) {
        s.lightBoxFound = false;
        s.DriveCarriageHome(0, 0.75f * model.maximumSpeed, true, false);
        return s.fail(kWarnTransparencyKit);
    }
    if (st.filmAreaScans == 0 && k.Check_Light_Status && cal.warmUpLampForScan(s, library.calibration()) != 0)
        return s.fail(kErrCarriageLock);

    st.timingIndex = TimingIndexFor(s, s.resolutionIndex);
    library.calibration().timingIndex = st.timingIndex;
    s.timingMode = (s.sensorKind == 0 && sensor.fastSubSampling > sensor.subSamplingLimit &&
                    scanTimingCode(s, st) >= sensor.fastSubSampling)
                       ? 1
                       : 0;
    RestoreCalibrationCache(s, library.calibration());
    if (!a.SetLampLumen(s.currentLumenCode)) return kStepFailed;
    if (s.currentLumenCode != 0) platform::sleepMs(30);
    PlaceScanWindow(s, st);

    // A resolution the light path's exposure table has no entry for is refused before any line is
    // read with it (the chip would be given a line period of 0).
    if (calibrationExposure(s) <= 0 && !k.Open_Exposure_Time) {
        s.fail(kErrScanParameters);
        return kStepFailed;
    }
    if (s.timingMode == 0) {
        float exposure = 0.0f;
        if (k.Open_Exposure_Time)
            exposure = k.ExposureTime[s.resolutionIndex % 14];
        else
            exposure = calibrationExposure(s);
        cal.measureBlackLevels(s, library.calibration(), exposure);
    }
    if (cal.smartCalibrate(s, library.calibration()) != 0) return kStepFailed;
    StoreCalibrationCache(s, library.calibration());

    AfeSettings& afe = library.calibration().afe;
    for (int c = 0; c < 3; ++c) afe.gain[c] = cal.afeGainValueToCode(s, afe.gainValue[c]);
    if (!a.SetAfeGain(afe.gain.data())) return kStepFailed;
    return kGoOn;
}

// The gamma curves built (or the caller's kept), inverted for a negative when asked, and uploaded.
VelStatus SendGamma(LibrarySession& library) {
    ScanSession& s = library.session;
    const Settings& k = s.settings;
    if (!s.customGamma) {
        if (s.gammaCurves.size() < 3 * 65536) s.gammaCurves.assign(3 * 65536, 0);
        s.BuildGammaCurves();
    }
    if (s.transparency && s.negative && k.Film_Output_Invert)
        for (auto& e : s.gammaCurves) e = static_cast<uint16_t>(65535 - e);
    if (!k.Gamma_Correct_None && !k.Gamma_Correct_Soft && !s.asic->UploadGamma(s.gammaCurves.data()))
        return kStepFailed;
    if (s.switches.diagnostics) s.WriteToneMap();
    return kGoOn;
}

// The carriage brought to where the scan starts, with the lamp and motor shut-offs the settings ask.
VelStatus PositionCarriage(LibrarySession& library) {
    ScanSession& s = library.session;
    const Settings& k = s.settings;
    const ModelProfile& model = modelProfile(s.modelRow);
    AsicDevice& a = *s.asic;
    if (!library.calibration().quickMove) {
        if (s.DriveCarriageHome(0, 2000.0f, true, true) != 0) {
            s.lastStatus = kErrHomeSearch;
            return kStepFailed;
        }
        if (s.slideMotor && !k.Scan_Slide_ShutOff &&
            s.MoveCarriage(s.transparencyCalibrationPosition, model.moveSpeedMs) != 0)
            return kStepFailed;
    }
    const double motor = k.Motor_FStep_Resolution;
    if (k.Scan_Motor_Reverse) {
        const double inches = std::trunc(k.Scan_Window_Full_Lenth * kInchPerMm * 100 + 0.5) * 0.01;
        const int32_t length = roundHalf(inches * motor);
        const int32_t half = roundHalf(motor * 0.5);
        if (s.MoveCarriage(length + half + s.referenceMarkY, model.moveSpeedMs) != 0) return kStepFailed;
    }
    if (s.feeder && s.MoveCarriage(roundHalf(motor * 10 * kInchPerMm), model.moveSpeedMs) != 0) return kStepFailed;
    if (k.Scan_Light_TurnOff && !a.SetLampState(s.transparency ? 1 : 0, 0)) return kStepFailed;
    if (k.Scan_Motor_ShutOff && s.MoveCarriage(s.topLine, model.moveSpeedMs) != 0) return kStepFailed;
    s.topLine = std::max(0, s.topLine - s.carriagePosition);
    return kGoOn;
}

}  // namespace

VelStatus StartScan(LibrarySession& library) {
    ScanSession& s = library.session;
    if (!s.setupDone || !s.asic) return s.fail(kErrNotAcceptable);
    s.setupDone = false;
    const int32_t height = s.bottomLine - s.topLine;
    VelStatus status = kGoOn;
    for (VelStatus (*stage)(LibrarySession&) :
         {PrepareLampAndChip, CheckCarriage, FindReference, Calibrate, SendGamma, PositionCarriage}) {
        if ((status = stage(library)) != kGoOn) break;
    }
    // The calibration has read all it reads: its raw lines would otherwise be held through the scan.
    library.calibration().rawLines.release();
    if (status != kGoOn) return status;

    if (StartScanMotion(s, library.scan(), library.calibration()) != 0) return kStepFailed;
    s.carriagePosition += height + s.topLine;
    s.slidePosition += height + s.topLine;
    library.scan().readCalls = 0;
    s.scanning = true;
    return s.succeed();
}

uint32_t StartScanMotion(ScanSession& s, ScanState& st, const CalibrationState& cal) {
    AsicScanRequest& r = st.request;
    r.leftStart = s.leftStart;
    r.pixelsPerLine = s.pixelsPerLine;
    r.topLine = s.topLine;
    r.lines = s.linesToScan;
    r.xResolution = s.xResolution;
    r.yResolution = s.yResolution;
    r.scanMode = s.scanMode;
    r.monoChannel = static_cast<uint8_t>(s.settings.Mono_Scan_Channel);
    r.exposureTime = cal.scanExposure;
    for (int i = 0; i < 3; ++i) r.exposureRecord[i] = cal.channelExposure[i];
    for (int i = 3; i < 6; ++i) r.exposureRecord[i] = 0.0f;
    r.timingCode = scanTimingCode(s, st);
    r.dummyLines = s.settings.Dummy_Line_Default ? cal.dummyLines : s.settings.Dummy_Scan_Cycles;
    r.options = scanOptionBits(s, cal);
    return SetupAsicScan(s, st, s.depth, s.planeOrder);
}

uint32_t SetupAsicScan(ScanSession& s, ScanState& st, uint8_t depth, uint8_t planeOrder) {
    st.keptDepth = depth;
    st.keptPlaneOrder = planeOrder;
    st.request.sampleDepth = depth > 8 ? 0x80 : depth;
    st.request.lineSensor = s.sensorKind != 0 ? 1 : 0;
    uint8_t size = 0;
    if (!s.asic->SetupScan(size, st.request)) return kStepFailed;
    if (size != kAsicScanRequestSize) return s.fail(kErrStructureSize);
    return 0;
}

VelStatus SmartScan(LibrarySession& library, uint8_t size, ScanSetupRecord* record) {
    ScanSession& s = library.session;
    LibraryScanMemory& memory = libraryScanMemory();
    s.smartScan = true;
    // The set-up reads the full-start byte; a continuation is only meaningful after a full start.
    const VelStatus setup = s.SetupScan(size, record);
    if (setup != kOk) return setup;
    if (s.fullStart) {
        const VelStatus start = StartScan(library);
        if (start != kOk) return start;
        memory.smartBottomLine = static_cast<uint16_t>(s.bottomLine);
        memory.smartRunOnLines = s.asic->GetRunOnLines();
        memory.smartStartDone = true;
        return s.succeed();
    }
    // A continuation reuses the lamp, calibration and carriage of the full start before it; without
    // one, the remembered band is another scan's and the carriage would run back blind.
    if (!memory.smartStartDone) {
        s.setupDone = false;
        s.smartScan = false;
        return s.fail(kErrNotAcceptable);
    }
    s.setupDone = false;
    s.reversePass = true;
    const int32_t height = s.bottomLine - s.topLine;
    if (!s.asic->SetLampTimer(0)) return kStepFailed;
    placeContinuation(s, library.scan(), memory);
    calibrationSteps().computeScanTiming(s, library.calibration());
    if (StartScanMotion(s, library.scan(), library.calibration()) != 0) return kStepFailed;
    s.carriagePosition -= height;
    s.slidePosition -= height;
    memory.smartStartDone = false;
    s.scanning = true;
    library.scan().readCalls = 0;
    return s.succeed();
}

void ReadScanCount(ScanSession& s) {
    // The built-in chip device keeps no non-volatile memory: what it leaves in the buffer is the
    // session's own count.
    uint16_t words[2] = {static_cast<uint16_t>(s.scanCount), static_cast<uint16_t>(s.scanCount >> 16)};
    s.asic->SetNvramIdle(0);
    s.asic->ReadNvramWords(0, 2, words);
    s.asic->SetNvramIdle(1);
    s.scanCount = words[0] | uint32_t{words[1]} << 16;
}

void UpdateScanCount(ScanSession& s) {
    AsicDevice& a = *s.asic;
    if (s.lampLatch == 1) a.SetLampLatch(0);
    s.lampLatch = 0;
    const uint16_t words[2] = {static_cast<uint16_t>(s.scanCount), static_cast<uint16_t>(s.scanCount >> 16)};
    a.SetNvramIdle(0);
    a.WriteNvramWords(0, 2, words);
    a.SetNvramIdle(1);
    if (!s.transparency) {
        if (s.lampLatch == 0) a.SetLampLatch(1);
        s.lampLatch = 1;
    }
    a.SetFirstScanMode(0);
    if (s.switches.diagnostics) s.progress("\n Scan Counts = " + std::to_string(s.scanCount) + "\n");
}

}  // namespace k470::velkaro
