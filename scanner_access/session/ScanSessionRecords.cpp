// The property record and the scan set-up of the session.

#include "scanner_access/session/ScanSession.h"

#include "platform/clock/Clock.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/chip/ChipIdentification.h"

#include <cmath>

namespace k470::velkaro {

namespace {

// round(v) of the records: add a half and truncate toward zero.
double roundHalf(double v) { return std::trunc(v + 0.5); }

// Millimetres to inches kept to two decimals, as the property record reports them.
float inchesTo2(float mm) { return static_cast<float>(std::trunc(mm / 25.4 * 100 + 0.5) * 0.01); }

// Bit i of the set stands for entry i of kCandidateResolutions. The search stops at the first
// match, so the answer is the lowest one only while that table is in ascending order. A result of
// 0 means that no supported resolution reaches atLeast.
uint16_t lowestResolution(uint32_t set, uint16_t atLeast) {
    for (size_t i = 0; i < kCandidateResolutions.size(); ++i)
        if ((set & (1u << i)) && kCandidateResolutions[i] >= atLeast) return kCandidateResolutions[i];
    return 0;
}

// A resolution missing from the candidate table is refused just like one whose bit is clear, so
// SetupScan needs no separate check for odd values.
bool inSet(uint32_t set, uint16_t resolution) {
    for (size_t i = 0; i < kCandidateResolutions.size(); ++i)
        if (kCandidateResolutions[i] == resolution) return (set & (1u << i)) != 0;
    return false;
}

// The four internal object pointers a test tool can find through the property record.
void* g_objectTable[4] = {};

}  // namespace

// Answers without an open device too: the tables and settings are still reported and only
// availableSource stays 0. The size must match before a single field is read or written, because
// the caller owns the memory behind r.
VelStatus ScanSession::GetProperty(uint8_t size, DevicePropertyRecord* r) {
    if (firstSetupTime == 0) firstSetupTime = platform::tickCount();
    if (size != kDevicePropertyRecordSize || !r) return fail(kErrStructureSize);

    const uint8_t requested = r->requestedSource;
    uint8_t available = 0;
    if (deviceOpen) {
        if (requested != kSourceTransparency && requested != kSourceFeeder && requested != kSourceFilmArea) {
            available = kSourceFlatbed;
        } else {
            // Code 2 asks for the transparency unit, while the feeder and the film area share code
            // 4. SetupScan asks with the same codes, so the two must change together. With
            // detection off the requested source is echoed back unasked.
            const uint8_t ask = requested == kSourceTransparency ? 2 : 4;
            if (!detectEnabled || (asic && asic->IsAccessoryPresent(ask) != 0)) available = requested;
        }
    }
    r->availableSource = available;
    r->vendorId = vendorId;
    r->productId = productId;

    const TransparencyUnitProfile& unit = transparencyUnit(transparencyUnitRow);
    if (requested == kSourceTransparency) {
        r->width = inchesTo2(unit.widthMm);
        r->length = inchesTo2(unit.lengthMm);
    } else if (requested == kSourceFilmArea) {
        // Fixed film area: 110 mm by 162 mm come out as 4.33 by 6.38 inches.
        r->width = inchesTo2(110.0f);
        r->length = inchesTo2(162.0f);
    } else {
        r->width = inchesTo2(settings.Scan_Window_Full_Width);
        r->length = inchesTo2(settings.Scan_Window_Full_Lenth);
    }
    const ModelProfile& model = modelProfile(modelRow);
    r->opticalResolution = model.opticalResolution;
    r->motorResolutionX4 = static_cast<uint16_t>(settings.Motor_FStep_Resolution * 4);
    // For transparency, candidates below 100 are skipped when the lowest resolution is picked. The
    // sets reported below are not filtered, so they may still hold smaller ones.
    const uint16_t floor = requested == kSourceTransparency ? 100 : 0;
    r->lowestXResolution = lowestResolution(xResolutionSet, floor);
    r->lowestYResolution = lowestResolution(yResolutionSet, floor);
    r->xResolutionSet = xResolutionSet;
    r->yResolutionSet = yResolutionSet;
    r->propertyByte = propertyByte;
    r->versionText = kVersionText;
    r->dateText = kDateText;
    r->makerText = kMakerText;
    // An index outside its table falls back to entry 0 here and for the names below, so the record
    // never gets a name from beyond a table's end.
    const uint32_t row = modelRow < kModelCount ? modelRow : 0;
    r->modelName = modelTable()[row];
    r->modelProfile = &model;
    r->unitName = transparencyUnitName(transparencyUnitRow);
    r->unitRow = &unit;
    r->chipName = kChipNames[chipIndex < kChipNames.size() ? chipIndex : 0];
    r->afeName = kAfeNames[afeIndex < kAfeNames.size() ? afeIndex : 0];
    r->sensorName = kSensorNames[sensorRow < kSensorNames.size() ? sensorRow : 0];
    r->interfaceName = kInterfaceNames[interfaceIndex < kInterfaceNames.size() ? interfaceIndex : 0];
    // The table is shared by all sessions, so slot 3 holds the one that last called GetProperty.
    g_objectTable[3] = this;
    r->objectTable = g_objectTable;
    return succeed();
}

// Checks the request and turns it into session fields in one pass. Fields are assigned along the
// way, so a refused call has already changed those set before the failing check; setupDone is set
// only at the end.
VelStatus ScanSession::SetupScan(uint8_t size, ScanSetupRecord* r) {
    setupTime = platform::tickCount();
    if (firstSetupTime == 0) firstSetupTime = setupTime;
    if (!deviceOpen) return fail(kErrNotAcceptable);
    if (size != kScanSetupRecordSize || !r) return fail(kErrStructureSize);

    qualityByte = qualityByte || r->quality != 0;
    fullStart = r->fullStart != 0;
    if (fullStart) settings.Gamma_Correct_Soft = 1;

    feeder = r->source == kSourceFeeder;
    filmArea = r->source == kSourceFilmArea;
    transparency = r->source == kSourceTransparency;
    if (detectEnabled) {
        if ((feeder || filmArea) && !(asic && asic->IsAccessoryPresent(4))) return fail(kErrAccessory);
        if (transparency && !(asic && asic->IsAccessoryPresent(2))) return fail(kErrAccessory);
    }
    const TransparencyUnitProfile& unit = transparencyUnit(transparencyUnitRow);
    slideMotor = transparency && unit.slideMotorResolution != 0;
    negative = transparency && r->negative != 0;
    // The two flags add up to 0 without transparency, 1 for a positive and 2 for a negative. A
    // negative always implies transparency, so no other sum can occur.
    lightPathMode = static_cast<uint8_t>(transparency + negative);
    secondTable = darkTarget = transparency && negative;

    if (r->mode > kModeLineArt || (fullStart && r->mode != kModeColour)) return fail(kErrScanParameters);
    colour = r->mode == kModeColour;
    lineArt = r->mode == kModeLineArt;
    const uint8_t d = r->depth;
    if (d != kDepth1 && d != kDepth8 && d != kDepth16) return fail(kErrScanParameters);
    // Line art and one-bit depth are accepted only together: line art at 8 bits and grey at 1 bit
    // are both refused.
    if (lineArt ? d != kDepth1 : d == kDepth1) return fail(kErrScanParameters);
    scanMode = r->mode;
    depth = d == kDepth16 ? 16 : 8;
    if (lineArt) {
        // Line art is read as 8-bit grey and thresholded on delivery.
        scanMode = kModeGrey;
        depth = 8;
    }
    highDepth = depth > 8;
    if (highDepth) settings.Gamma_Correct_Soft = 1;
    colourOrderCode = r->colourOrder == 0 ? 36 : 6;
    // Tests scanMode rather than r->mode, so line art, which is grey by now, gets 1 like any other
    // mode without colour.
    planeOrder = (r->planeOrder != 0 || scanMode != kModeColour) ? 1 : 0;

    // Negative or non-finite edges would wrap the 16-bit pixel positions; the bounds are checked
    // before the positions are narrowed.
    for (float edge : {r->top, r->bottom, r->left, r->right})
        if (!std::isfinite(edge) || edge < 0.0f) return fail(kErrScanParameters);
    const ModelProfile& model = modelProfile(modelRow);
    const double optical = model.opticalResolution;
    const double motor = settings.Motor_FStep_Resolution;
    // Edges are in inches: 8.5 at an optical 1200 dpi becomes pixel 10200.
    const double leftD = roundHalf(optical * r->left), rightD = roundHalf(optical * r->right);
    const double topD = roundHalf(motor * r->top), bottomD = roundHalf(motor * r->bottom);
    // Compared after rounding, so a window whose edges fall on the same pixel or motor step is
    // refused, and the differences taken below are at least 1.
    if (leftD >= rightD || topD >= bottomD) return fail(kErrScanParameters);
    // The limits go through the same two-decimal rounding as in GetProperty, so a window of
    // exactly the reported size is accepted.
    if (rightD > roundHalf(optical * inchesTo2(settings.Scan_Window_Full_Width)) ||
        bottomD > roundHalf(motor * inchesTo2(settings.Scan_Window_Full_Lenth)))
        return fail(kErrScanParameters);
    if (transparency && (rightD > roundHalf(optical * inchesTo2(unit.widthMm)) ||
                         bottomD > roundHalf(motor * inchesTo2(unit.lengthMm))))
        return fail(kErrScanParameters);
    const auto left = static_cast<uint16_t>(leftD);
    const auto right = static_cast<uint16_t>(rightD);
    const auto top = static_cast<int32_t>(topD);
    const auto bottom = static_cast<int32_t>(bottomD);
    leftStart = left;
    rightEnd = right;
    topLine = top;
    bottomLine = bottom;
    const uint32_t width = right - left;
    const uint32_t height = static_cast<uint32_t>(bottom - top);

    requestedXResolution = xResolution = r->xResolution;
    yResolution = r->yResolution;
    // Only the working value changes; requestedXResolution keeps what the caller asked for.
    if (smartScan && fullStart) xResolution = yResolution;
    if (!inSet(xResolutionSet, xResolution) || !inSet(yResolutionSet, yResolution)) return fail(kErrScanParameters);

    auto pixels = static_cast<uint16_t>(roundHalf(xResolution / optical * width));
    // With 10200 optical pixels at 1200 dpi, a 300 dpi scan gives 2550 pixels, cut to 2548, or to
    // 2544 for line art, where eight pixels must fill each output byte.
    pixels = static_cast<uint16_t>(pixels - pixels % (lineArt ? 8 : 4));
    if (pixels <= 16) pixels = 16;
    pixelsPerLine = pixels;
    r->outputPixels = pixels;

    const auto lines = static_cast<uint32_t>(roundHalf(yResolution / motor * height));
    linesToScan = remainingLines = outputLines = lines;
    r->outputLines = static_cast<uint16_t>(lines);
    if (lines == 0) return fail(kErrScanParameters);

    bytesPerLine = static_cast<double>(pixels) * (highDepth ? 2 : 1) * (colour ? 3 : 1);
    // Line art is read at one byte per pixel but delivered at one bit, so 2544 bytes read become
    // 318 bytes out.
    outputBytesPerLine = static_cast<uint32_t>(lineArt ? bytesPerLine / 8 : bytesPerLine);
    totalBytes = lines * bytesPerLine;

    if (!settings.Shading_Treat_None) {
        const SensorProfile& sensor = sensorProfile(sensorRow);
        const bool stagger =
            settings.Image_Mask_Stagger && sensorKind == 0 && optical / xResolution < sensor.subSamplingLimit;
        // The two extra lines are only scanned; outputLines and remainingLines keep the count
        // reported to the caller.
        if (lineArt || settings.Image_Fuzzy_Smooth || stagger) linesToScan = lines + 2;
    }

    gammaAddress = r->gammaTables;
    if (gammaAddress) {
        BuildGammaCurves();
        // The caller supplies one block with three tables in a row, each 65536 entries long.
        CopyGammaTables(gammaAddress, gammaAddress + 65536, gammaAddress + 2 * 65536);
        customGamma = true;
    }

    if (settings.Scan_Timer_Dynamic) {
        double timer = roundHalf(600.0 * totalBytes / 4293918720.0);
        // Held between 120 and 600: a quarter of the divisor gives 150, while totals under about a
        // fifth of it are raised to 120.
        timer = std::min(600.0, std::max(120.0, timer));
        dynamicScanTimer = static_cast<uint16_t>(timer);
    }
    setupDone = true;
    return succeed();
}

}  // namespace k470::velkaro
