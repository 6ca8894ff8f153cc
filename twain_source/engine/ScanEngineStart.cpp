// The scan's start: the task's settings, the warm-up, the tone tables and parameters sent to the
// driver, the calibration it asks for and the driver's start.
#include <cmath>

#include "platform/clock/Clock.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/engine/EngineStrings.h"
#include "twain_source/engine/ScanEngine.h"

namespace k470::ds {
namespace {

// The colour-management library asks for the line being matched through this callback: the block
// buffer, the output line the driver wrote straight into, or the first of the lines read ahead.
uint8_t* g_scanMatchLine = nullptr;
uint8_t* GetScanColorMatchLine() { return g_scanMatchLine; }
void NoOpCallback() {}

uint8_t formatByte(int bytesPerPixel) {
    switch (bytesPerPixel) {
        case 1: return platform::kCmsGrey8;
        case 2: return platform::kCmsGrey16;
        case 3: return platform::kCmsRgb8;
        default: return platform::kCmsRgb16;
    }
}

uint8_t descreenScale(int xResolution) {
    switch (xResolution) {
        case 50:
        case 200:
        case 400:
        case 600:
        case 800:
        case 1200:
        case 1600:
        case 3200: return static_cast<uint8_t>(xResolution / 50);
        default: return 1;
    }
}

const CLookupTable* balanceTable(const ScanParams& p, int i) {
    // The film frame's balance tables are the image objects' tone tables, carried by pointer.
    return p.balanceTables[i];
}

// A 16-bit copy of a table; an 8-bit table is read between its entries, so its identity stays the
// identity. The identity when the table is missing.
CLookupTable widened(const CLookupTable* table) {
    CLookupTable out(16);
    if (!table) return out;
    if (table->GetDepth() == 16) return *table;
    if (table->GetDepth() != 8) return out;
    const auto t = table->Data8();
    auto o = out.Data16();
    for (int i = 0; i < 65536; ++i) {
        const int k = i * 255 / 65535;
        const double f = i * 255.0 / 65535.0 - k;
        const double v = (t[k] + (k < 255 ? (t[k + 1] - t[k]) * f : 0.0)) * 257.0;
        o[i] = static_cast<uint16_t>(std::lround(v));
    }
    return out;
}

}  // namespace

void ScanEngine::matchLines(uint8_t* lines, int count) {
    uint8_t* const block = dev_.blockBuffer->data();
    g_scanMatchLine = lines;
    engine_.cms.MatchLine(lines, count, static_cast<int>(engine_.linesFetched));
    g_scanMatchLine = block;
}

ScanEngine::~ScanEngine() {
    if (dev_.blockBuffer && g_scanMatchLine == dev_.blockBuffer->data()) g_scanMatchLine = nullptr;
}

// ---- start ----------------------------------------------------------------------------------------

void ScanEngine::stopDriverScan() {
    if (!driverScanOpen_) return;
    driverScanOpen_ = false;
    if (dev_.drv->StopScan) dev_.drv->StopScan();
}

void ScanEngine::sendSecondGamma(CLookupTable* const tables[3]) {
    for (uint8_t channel = 0; channel < 3; ++channel)
        dev_.drv->SetSecondGamma(static_cast<uint16_t*>(tables[channel]->GetData()), channel, kGammaTableBytes);
}

int32_t ScanEngine::StartScan(int32_t* startedWidth, int32_t* width, int32_t* lines) {
    // Read once: the warm-up below pumps the host's messages.
    const bool preview = host_.previewScan();
    const int task = beginTask(preview);
    const bool hidden = host_.uiHidden();
    chooseTaskTables(task, hidden);
    *dev_.linesRead = 0;
    int32_t firstTask = (host_.frameCount() == 0 || host_.taskCounter() == 1) ? 1 : 0;

    // Without a complete driver (or after a failed warm-up terminated it) nothing can be started.
    if (!HasAllExports(*dev_.drv) || engine_.deviceUnusable) {
        if (PumpMessages()) EndScan();
        return 1;
    }
    if (dev_.blockBuffer->size() < kBlockBufferSize) return 1;
    g_scanMatchLine = dev_.blockBuffer->data();

    uint8_t adfMode = 0;
    dev_.drv->GetADFMode(&adfMode);
    // Polling the lamp opens the scanner in the driver; from here on the scan is stopped once.
    driverScanOpen_ = true;
    if (WarmUp(&firstTask) == 0) return 1;

    sendTaskGamma(task, preview, hidden);
    if (sendScanParameters(width, lines) != 0) return 1;
    setDropRatios();
    if (calibrateBeforeScan() != 0) return 1;
    if (startDriver(firstTask) != 0) return 1;
    *startedWidth = static_cast<int32_t>(engine_.outputPixels);
    return 0;
}

int ScanEngine::beginTask(bool preview) {
    ScanParams& p = *dev_.params;
    engine_.busy = 1;
    host_.scanRunning(true);
    engine_.scanning = 0;
    engine_.multiArea = host_.frameCount() > 0 ? 1 : 0;
    host_.setDriverErrorShown(false);

    auto& cm = engine_.colorMatch;
    const int bytesPerPixel = p.bitsPerPixel / 8;
    if (matchesColour()) {
        cm.sourceType = p.areaCode == kAreaReflectiveCode ? platform::kCmsSourceReflective : platform::kCmsSourceFilm;
        engine_.profileFolder = host_.profileFolder();
        cm.profileFolder = engine_.profileFolder.c_str();
        cm.inFormat = cm.outFormat = formatByte(bytesPerPixel);
        cm.lineCallback = GetScanColorMatchLine;
        cm.callback2 = cm.callback3 = NoOpCallback;
    }
    engine_.ResetPipeline();
    dropReadAhead();
    *dev_.linesRead = 0;

    const int task = currentTask();
    engine_.taskDescreen = p.descreen;
    engine_.taskSharpen = p.sharpen;
    const bool grey = p.pixelTypeCode == kPixelGreyCode;
    if (engine_.taskDescreen != 0) {
        cm.mode = grey ? platform::kCmsModeGreyDescreen : platform::kCmsModeColourDescreen;
        if (engine_.taskDescreen >= 1 && engine_.taskDescreen <= 3)
            cm.descreenLevel = static_cast<uint8_t>(engine_.taskDescreen);
        cm.descreenScale = descreenScale(p.xResolution);
    } else {
        cm.mode = grey ? 0 : platform::kCmsModeColour;
    }
    return task;
}

void ScanEngine::chooseTaskTables(int task, bool hidden) {
    const ScanParams& p = *dev_.params;
    const bool grey = p.pixelTypeCode == kPixelGreyCode;
    CScanJob& scanTables = *engine_.scanTables;
    if (hidden) {
        // A host that hides the window gets the plain 2.2 curve and none of the window's adjustments.
        engine_.taskSharpen = 0;
        engine_.adjustTableFlag = engine_.curveTableFlag = 0;
        CLookupTable gamma(16);
        processor_.LutGamma(2.2f, &gamma);
        if (grey) {
            scanTables.SetMasterTable(&gamma, 0);
        } else {
            scanTables.SetRedTable(&gamma, 0);
            scanTables.SetGreenTable(&gamma, 0);
            scanTables.SetBlueTable(&gamma, 0);
        }
        scanTables.SetTableFlag(0);
    }
    engine_.adjustTableFlag = scanTables.IsTaskAdjustUsed(task);
    engine_.curveTableFlag = engine_.curveTables->IsTaskCurveUsed(task);
    if (host_.isSimpleMode()) engine_.adjustTableFlag = engine_.curveTableFlag = 0;
    const bool negative = p.areaCode == kAreaFilmCode && p.negative != 0;
    if (negative) engine_.adjustTableFlag = 0;
    if (hidden) {
        host_.setTaskCounter(1);
        engine_.adjustTableFlag = engine_.curveTableFlag = 0;
    }
}

void ScanEngine::sendTaskGamma(int task, bool preview, bool hidden) {
    const ScanParams& p = *dev_.params;
    const bool grey = p.pixelTypeCode == kPixelGreyCode;
    if (p.pixelTypeCode == kPixelLineArtCode) {
        CLookupTable threshold(16);
        processor_.LutThreshold(hidden ? 50 : p.lineArtThreshold, &threshold);
        CLookupTable* const t[3] = {&threshold, &threshold, &threshold};
        sendSecondGamma(t);
        return;
    }
    if (!grey && p.pixelTypeCode != kPixelColourCode) return;
    CLookupTable identity(16);
    CLookupTable composed[3] = {CLookupTable(16), CLookupTable(16), CLookupTable(16)};
    CLookupTable* chosen[3] = {&identity, &identity, &identity};
    const bool negative = p.areaCode == kAreaFilmCode && p.negative != 0;
    if (!preview && negative) {
        // A negative's tone tables go to the driver with the film frame's balance composed in.
        const CScanJob& scanTables = *engine_.scanTables;
        if (grey) {
            const CLookupTable master = widened(scanTables.GetMasterTable(task));
            const CLookupTable* bal = balanceTable(p, 1);
            if (bal && bal->GetDepth() == 16) processor_.ComposeLut16(&master, bal, &composed[0]);
            chosen[0] = chosen[1] = chosen[2] = &composed[0];
        } else {
            const CLookupTable* tables[3] = {scanTables.GetRedTable(task), scanTables.GetGreenTable(task),
                                             scanTables.GetBlueTable(task)};
            for (int c = 0; c < 3; ++c) {
                const CLookupTable channel = widened(tables[c]);
                const CLookupTable* bal = balanceTable(p, c);
                if (bal && bal->GetDepth() == 16) processor_.ComposeLut16(&channel, bal, &composed[c]);
                chosen[c] = &composed[c];
            }
        }
    }
    sendSecondGamma(chosen);
}

int32_t ScanEngine::sendScanParameters(int32_t* width, int32_t* lines) {
    ScanParams& p = *dev_.params;
    const bool film = p.areaCode == kAreaFilmCode;
    if (film) {
        p.gains[0] = p.gains[1] = p.gains[2] = 1.0f;
        dev_.drv->SetAGData(p.gains);
    }
    engine_.film16 = 0;
    if (film && (p.bitsPerPixel == 8 || p.bitsPerPixel == 24)) {
        engine_.film16 = 1;
        p.bitsPerPixel = static_cast<uint8_t>(p.bitsPerPixel * 2);
    }
    const int parameterResult = dev_.drv->SetScanParameter(p.Record());
    const uint16_t roundTo = p.bitsPerPixel == 1 ? 32 : 4;
    p.outputPixels = static_cast<uint16_t>(p.outputPixels / roundTo * roundTo);
    p.outputLines = static_cast<uint16_t>(p.outputLines / roundTo * roundTo);
    if (engine_.film16) p.bitsPerPixel = static_cast<uint8_t>(p.bitsPerPixel / 2);
    if (parameterResult == 0 || p.outputPixels == 0 || p.outputLines == 0) {
        // Scanning with stale or empty sizes would deliver garbage: the start fails.
        platform::messageBox(LoadDsString(IDS_PARAMETER_ERROR), LoadDsString(IDS_CAPTION));
        return failStart(StartFailure::Plain);
    }
    *width = p.outputPixels;
    *lines = p.outputLines;
    engine_.outputPixels = p.outputPixels;
    // Lines are matched as the driver delivers them, before any width step.
    engine_.colorMatch.width = p.outputPixels;
    engine_.scanYResolution = p.yResolution;
    return 0;
}

void ScanEngine::setDropRatios() {
    // The driver delivers lines at the scan resolution in both directions; the readers drop pixels
    // (and the memory transfer drops lines) to reach the requested resolutions. Each direction has
    // its own ratio, and a ratio is only used above 1.
    const auto ratioFor = [&](int requested) -> float {
        const float ys = static_cast<float>(engine_.scanYResolution);
        if (requested <= 0 || requested >= 4800 || static_cast<uint32_t>(requested) >= engine_.scanYResolution)
            return 0.0f;
        const float r = ys / (ys - static_cast<float>(requested));
        return r > 1.0f ? r : 0.0f;
    };
    const ScanParams& p = *dev_.params;
    engine_.dropRatio = ratioFor(p.requestedXResolution);
    engine_.dropRatioY = ratioFor(p.requestedYResolution);
    engine_.dropMultiplier = engine_.dropRatioY > 0.0f ? 1.0f : 0.0f;
}

int32_t ScanEngine::calibrateBeforeScan() {
    const ScanParams& p = *dev_.params;
    uint8_t calibration = 0;
    if (dev_.drv->GetCalibrationStatus(&calibration) == 0) return failStart(StartFailure::DriverStatus);
    if (PumpMessages()) return failStart(StartFailure::Cancelled);
    if (calibration == 2) {
        const uint8_t colour = p.pixelTypeCode == kPixelColourCode ? 1 : 0;
        if (dev_.drv->DoCalibration(0, colour, p.xResolution) == 0) return failStart(StartFailure::DriverStatus);
        if (PumpMessages()) return failStart(StartFailure::Cancelled);
    }
    return 0;
}

int32_t ScanEngine::failStart(StartFailure why) {
    if (why == StartFailure::DriverStatus) dev_.drv->GetScannerStatus(dev_.driverStatus);
    if (why == StartFailure::Cancelled) progress_->Hide();
    stopDriverScan();
    return 1;
}

int ScanEngine::startDriver(int32_t firstTask) {
    progress_->Show(firstTask);
    progress_->HideCancel();
    const uint8_t status = static_cast<uint8_t>(dev_.drv->StartScan() & 0xFF);
    if (status != 0) {
        stopDriverScan();
        progress_->Hide();
        ShowDriverError(status);
        return 1;
    }
    progress_->ShowProgressForm(host_.previewScan());
    if (PumpMessages()) return failStart(StartFailure::Cancelled);
    return 0;
}

int32_t ScanEngine::WarmUp(int32_t* firstTask) {
    if (!HasAllExports(*dev_.drv) || engine_.deviceUnusable) return 0;
    const platform::Deadline limit(kWarmUpLimitMs);
    uint8_t record[kTpuModeRecordSize] = {};
    if (dev_.drv->GetTPUMode(record) == 0) {
        platform::messageBox("GetTPUMode Erro", kMakerCaption, platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return 0;
    }
    record[0] = 1;
    record[3] = 0;
    if (dev_.params->areaCode == kAreaFilmCode) record[8] = dev_.params->negative;
    for (;;) {
        if (dev_.drv->SetTPUMode(record) == 1) return 1;
        *firstTask = 1;
        if (PumpMessages()) {
            failStart(StartFailure::Cancelled);
            return 0;
        }
        // The lamp is not ready: a status of "warming up" or of no error means wait, with the
        // warm-up form up so the user knows why; any other status is a fault.
        const int result = dev_.drv->GetScannerStatus(dev_.driverStatus);
        const uint8_t status = result != 0 ? *dev_.driverStatus : 0;
        if (status == kStatusWarmingUp || status == 0) {
            if (!progress_->IsWarmingUp()) progress_->Show(1);
        } else {
            driverScanOpen_ = false;
            dev_.drv->StopScan();
            dev_.drv->TerminateDriver();
            // The driver is gone: nothing may call it until the device is built again.
            engine_.deviceUnusable = 1;
            progress_->Hide();
            platform::messageBox("Warmup Scanner Error!", kMakerCaption, platform::MsgButtons::Ok,
                                 platform::MsgIcon::Error);
            return 0;
        }
        // The lamp takes a while either way; poll it at a steady pace.
        platform::sleepMs(kWarmUpPollMs);
        if (limit.expired()) {
            // The lamp never got ready: the warm-up form goes with the scan that waited for it.
            progress_->Hide();
            return 0;
        }
    }
}

}  // namespace k470::ds
