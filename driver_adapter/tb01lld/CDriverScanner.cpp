#include "driver_adapter/tb01lld/CDriverScanner.h"

#include "driver_adapter/tb01lld/CDriverRequests.h"

#include <algorithm>
#include <cstring>

namespace k470::tb01lld {

namespace {
// "The scanning parameter(s) is illegal or invalid.": reading lines without a valid set-up.
constexpr uint32_t kStatusInvalidParameters = 8;
}  // namespace

CDriverScanner::CDriverScanner() {
    access.Load();  // a failed binding has shown its box; every call then answers kNoScanner
}

CDriverScanner::~CDriverScanner() {
    access.Free();
    opened = 0;
}

namespace {
// The access library's scan mode of a colour mode; anything but colour and grey scans as line art.
uint8_t AccessModeOf(uint8_t colourMode) {
    return colourMode == kColour ? velkaro::kModeColour
           : colourMode == kGrey ? velkaro::kModeGrey
                                 : velkaro::kModeLineArt;
}
}  // namespace

void CDriverScanner::SetParams(CDriverParams& params) {
    velkaro::ScanSetupRecord record;
    const float top = params.top / 1200.0f;
    const float left = params.left / 1200.0f;
    record.top = top;
    record.bottom = top + params.height / 1200.0f;
    record.left = left;
    record.right = left + params.width / 1200.0f;
    record.xResolution = params.xResolution;
    record.yResolution = params.yResolution;
    record.mode = AccessModeOf(params.colourMode);
    switch (params.bitsPerPixel) {
        case 1: record.depth = velkaro::kDepth1; break;
        case 8:
        case 24: record.depth = velkaro::kDepth8; break;
        case 16:
        case 48: record.depth = velkaro::kDepth16; break;
        default: record.depth = 0; break;  // the library refuses it with status 8
    }
    record.gammaTables = gammaPresent == 1 ? &gammaTables.tables[0][0] : nullptr;

    const uint32_t status = access.SetupScan(velkaro::kScanSetupRecordSize, &record);
    if (status == 0) {
        const uint16_t pixels = record.outputPixels;
        params.outputPixels =
            static_cast<uint16_t>(record.depth == velkaro::kDepth1 ? pixels - pixels % 32 : pixels - pixels % 4);
        params.outputLines = static_cast<uint16_t>(record.outputLines - record.outputLines % 4);
        const bool lineArt = record.mode == velkaro::kModeLineArt;
        const uint32_t samples = record.mode == velkaro::kModeColour ? 3 : 1;
        const uint32_t sampleBytes = record.depth == velkaro::kDepth16 ? 2 : 1;
        libraryLineBytes_ = lineArt ? pixels / 8u : pixels * samples * sampleBytes;
    } else {
        // A refused set-up must not leave the previous scan's size behind: 0 x 0 makes the reading
        // fail cleanly instead of reading a stale geometry.
        params.outputPixels = 0;
        params.outputLines = 0;
        libraryLineBytes_ = 0;
    }
    const uint8_t option = stored.optionFlag;
    stored = params;
    stored.optionFlag = option;
    lineScratch_.assign(std::max(libraryLineBytes_, stored.lineBytes()), 0);
}

void CDriverScanner::GetParams(CDriverParams& params) const {
    const uint8_t option = params.optionFlag;
    params = stored;
    params.optionFlag = option;
}

uint32_t CDriverScanner::GetProperty(velkaro::DevicePropertyRecord& record) {
    return access.GetProperty(velkaro::kDevicePropertyRecordSize, &record);
}

void CDriverScanner::GetDefaultParams(CDriverParams& params) const {
    params.bitsPerPixel = 24;
    params.reserved = 0;
    params.left = 0;
    params.top = 0;
    params.width = 10200;
    params.height = 14040;
    params.outputLines = 0;
    params.outputPixels = 0;
    params.area = 0;
    params.colourMode = 0;
    params.fixedByte = 0;
    params.xResolution = 1200;
    params.yResolution = 1200;
}

int CDriverScanner::SetTpuMode(const CTpuRequest&) { return EnsureOpen(5); }

uint32_t CDriverScanner::Open() {
    const uint32_t status = access.OpenDevice();
    openStatus = static_cast<uint16_t>(status);
    if (status == 0) opened = 1;
    return status;
}

void CDriverScanner::Close() {}

int CDriverScanner::EnsureOpen(uint32_t) {
    // The open is remembered, so a second SetTPUMode before StopScan does not open the device on top
    // of itself (which would leak its handle and its ring buffer).
    if (opened == 0) Open();
    return 1;
}

void CDriverScanner::Calibrate(uint8_t) {}

uint32_t CDriverScanner::StartScan(const CStartRequest&) { return access.StartScan(); }

uint32_t CDriverScanner::ReadLines(const CReadRequest& request) {
    const uint32_t copyBytes = stored.lineBytes();
    if (libraryLineBytes_ == 0 || copyBytes == 0) return kStatusInvalidParameters;
    const uint16_t lines = static_cast<uint16_t>(request.lineCount);
    uint8_t* out = request.buffer;
    // A library line of the delivered width is written in its place; a wider one is cut from a
    // line of its own.
    const bool inPlace = libraryLineBytes_ == copyBytes;
    for (uint16_t i = 0; i < lines; ++i) {
        const uint32_t status = access.GetImage(1, inPlace ? out : lineScratch_.data());
        if (status != 0) return status;
        if (!inPlace) std::memcpy(out, lineScratch_.data(), copyBytes);
        out += copyBytes;
    }
    return 0;
}

uint32_t CDriverScanner::StopScan() {
    gammaPresent = 0;
    opened = 0;
    access.AbortScan();
    return access.CloseDevice();
}

bool CDriverScanner::StoreGammaTable(const CGammaRequest& request) {
    if (request.channel > 2 || request.byteCount > kGammaTableBytes || (request.byteCount && !request.table))
        return false;
    gammaPresent = 1;
    std::memcpy(gammaTables.tables[request.channel], request.table, request.byteCount);
    return true;
}

uint32_t CDriverScanner::ReadButtons(uint16_t* buttons) { return access.GetButtonState(buttons); }

uint32_t CDriverScanner::HomeCarriage() { return access.HomeCarriage(); }

}  // namespace k470::tb01lld
