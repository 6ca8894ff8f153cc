#pragma once
// The scan itself: the start sequence that brings lamp, carriage and calibration into shape and
// starts the chip, the smart scan, the delivery of the image lines, and the end of the scan.
//
// The session record carries the fields of open, set-up and moves, the calibration keeps its results
// in a CalibrationState; what only the scan needs (the scan request, the work area, the counters of
// the scan) is a ScanState. The library object holds all three side by side (LibrarySession.h).

#include "scanner_access/calibration/Calibration.h"
#include "scanner_access/chip/AsicTypes.h"
#include "scanner_access/session/ScanSession.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace k470::velkaro {

// The calibration stages the start sequence runs, as one table so the sequence can be tested on
// its own and a stage's failure can be provoked.
struct CalibrationSteps {
    using Step = std::function<uint32_t(ScanSession&, CalibrationState&)>;
    Step selectLamp;
    Step presetAfe;
    Step detectReferenceMark;
    Step detectLightBox;
    Step checkTransparencyKit;
    Step warmUpLampForScan;
    std::function<uint32_t(ScanSession&, CalibrationState&, float exposureMs)> measureBlackLevels;
    Step smartCalibrate;
    Step computeScanTiming;
    std::function<uint8_t(ScanSession&, float gain)> afeGainValueToCode;
};

struct ScanState {
    uint16_t filmAreaScans = 0;
    uint16_t readCalls = 0;
    uint32_t timingIndex = 0;
    AsicScanRequest request;
    uint8_t keptDepth = 8;
    uint8_t keptPlaneOrder = 0;
    bool accessoryEvent = false;
    uint32_t scanProcessionTime = 0, totalAcquisitionTime = 0;
    // 0x1400000 bytes at most plus two context lines; grown to what a call needs and kept. Where the
    // lines are smoothed, each call's lines follow the two context lines the call before left at
    // contextAt, until they no longer fit and the context moves to the front.
    std::vector<uint8_t> workArea;
    size_t contextAt = 0;
};

// Memory of the library itself (not of a session): it lives as long as the library is loaded.
struct LibraryScanMemory {
    bool carriageCheck = true;
    bool smartStartDone = false;  // a continuation needs a full smart start before it
    uint16_t smartBottomLine = 0;
    uint16_t smartRunOnLines = 0;
};

inline constexpr uint32_t kWorkAreaBytes = 0x1400000;
inline constexpr std::array<uint16_t, 14> kResolutionList = {50,  75,  100,  150,  200,  300,  400,
                                                             600, 800, 1200, 1600, 2400, 3200, 4800};

class LibrarySession;

LibraryScanMemory& libraryScanMemory();
// A fresh scan state for the process's session and fresh library memory, as after loading the
// library (tests start from here).
void resetScanState();

// The library's calibration stages (the calibration of the calibration folder); a test may replace
// any entry and restore them afterwards. Their results are left in the CalibrationState they get.
CalibrationSteps& calibrationSteps();
CalibrationSteps defaultCalibrationSteps();

// ---- resolutions and timing ----
uint32_t ResolutionIndex(uint16_t dpi);
uint32_t TimingIndexFor(const ScanSession& s, uint32_t resolutionIndex);
uint32_t CheckResolution(const ScanSession& s, int axis, uint16_t dpi);
uint8_t scanTimingCode(const ScanSession& s, const ScanState& st);
bool staggerApplies(const ScanSession& s);

// ---- the start ----
VelStatus StartScan(LibrarySession& library);
VelStatus SmartScan(LibrarySession& library, uint8_t size, ScanSetupRecord* record);
uint32_t CheckCacheAndHome(ScanSession& s);
uint32_t ParkCarriage(ScanSession& s);
void RestoreCalibrationCache(ScanSession& s, CalibrationState& cal);
void StoreCalibrationCache(ScanSession& s, const CalibrationState& cal);
void PlaceScanWindow(ScanSession& s, const ScanState& st);
void placeContinuation(ScanSession& s, const ScanState& st, const LibraryScanMemory& memory);
uint32_t scanOptionBits(const ScanSession& s, const CalibrationState& cal);
uint32_t StartScanMotion(ScanSession& s, ScanState& st, const CalibrationState& cal);
uint32_t SetupAsicScan(ScanSession& s, ScanState& st, uint8_t depth, uint8_t planeOrder);
void ReadScanCount(ScanSession& s);
void UpdateScanCount(ScanSession& s);

// ---- delivery and end ----
VelStatus GetImage(ScanSession& s, ScanState& st, uint16_t lines, uint8_t* buffer);
uint32_t FinishScan(ScanSession& s, ScanState& st);
uint32_t ReadScanLines(ScanSession& s, const ScanState& st, bool endFlag, uint32_t pixels, uint32_t lines,
                       uint8_t* buffer);
std::string timingSummaryText(const ScanState& st, const ScanSession& s);
void PrintTimingSummary(ScanSession& s, const ScanState& st);

}  // namespace k470::velkaro
