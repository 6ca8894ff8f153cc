/*
 * Adapts the device calls of a session to an AsicEngine, converting units and layouts on the way:
 * step periods become speeds, option bits become a scan descriptor and shading words become bytes.
 * Configure loads a configuration and attaches the device. SetupScan, ReadLines and EndScan then
 * carry a scan, with SetScanTimer called beforehand if its value is to count. The query methods
 * record their outcome in lastError_, because a 0 or false from them can also be a genuine
 * reading.
 */
#include "scanner_access/chip/AsicDevice.h"

#include "scanner_access/chip/AsicEngine.h"
#include "scanner_access/chip/MotorTables.h"
#include "scanner_access/chip/ShadingBlock.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace k470::velkaro {

// One bit selects the depth. The four low bits stand for their own value, the high ones for 10,
// 12, 14 and 16. Zero or a combination such as 0x03 falls back to 8.
uint32_t decodeSampleDepth(uint8_t depth) {
    switch (depth) {
        case 0x01: return 1;
        case 0x02: return 2;
        case 0x04: return 4;
        case 0x08: return 8;
        case 0x10: return 10;
        case 0x20: return 12;
        case 0x40: return 14;
        case 0x80: return 16;
        default: return 8;
    }
}

// Works from its arguments alone, so SetupScan and ShortestLineExposure get the same descriptor
// for the same request and timer.
AsicScanDescriptor makeScanDescriptor(const AsicScanRequest& r, uint32_t scanTimerUnits) {
    AsicScanDescriptor d;
    d.startPixel = r.leftStart;
    d.pixels = r.pixelsPerLine;
    d.feed = r.topLine;
    d.lines = r.lines;
    d.bitsPerSample = decodeSampleDepth(r.sampleDepth);
    // Scan mode 0 means three channels; any other mode means one.
    d.channels = r.scanMode != 0 ? 1 : 3;
    d.monoChannel = r.monoChannel;
    d.exposure = r.exposureTime;
    // The record holds red, green and blue exposure first, and its last three values go to the
    // spare fields.
    d.spare[0] = r.exposureRecord[3];
    d.spare[1] = r.exposureRecord[4];
    d.spare[2] = r.exposureRecord[5];
    d.redExposure = r.exposureRecord[0];
    d.greenExposure = r.exposureRecord[1];
    d.blueExposure = r.exposureRecord[2];
    d.dummyLines = r.dummyLines;
    const auto opt = [&](int bit) { return (r.options >> bit) & 1u; };
    // Options 8 and 9 are inverted on the way, so a request with no options set still gives
    // motionBits 0x30. Bit 3 of the result stays clear.
    d.motionBits = opt(3) << 0 | opt(5) << 1 | opt(6) << 2 | (opt(8) ^ 1u) << 4 | (opt(9) ^ 1u) << 5;
    // The low three bits of the timing code land in bits 4 to 6: a code of 5 adds 0x50.
    d.imageBits = opt(13) << 0 | opt(12) << 1 | opt(14) << 2 | opt(7) << 3 | uint32_t(r.timingCode & 7) << 4;
    d.transferBits = opt(0) << 0 | opt(15) << 1;
    d.xResolution = r.xResolution;
    d.yResolution = r.yResolution;
    d.scanTimer = scanTimerUnits;
    return d;
}

BuiltInAsicDevice::BuiltInAsicDevice() : engine_(new (std::nothrow) AsicEngine) {}

BuiltInAsicDevice::~BuiltInAsicDevice() = default;

bool BuiltInAsicDevice::Open() {
    const bool ok = engine_->Open();
    lastError_ = ok ? 0 : kAsicErrorOpen;
    if (!ok) engine_->Close();  // a failed open keeps neither the ring nor a reader
    return ok;
}

bool BuiltInAsicDevice::Close() {
    engine_->Close();
    return true;
}

bool BuiltInAsicDevice::GetChipInfo(uint8_t& size, AsicChipInfo& info) {
    if (!engine_) return false;
    size = kAsicChipInfoSize;
    // The copy below brings seven characters and no terminator, so the name's end comes from this
    // clearing.
    std::memset(info.chipName, 0, sizeof info.chipName);
    std::memcpy(info.chipName, "KX842U2", 7);
    info.chipCode = 462;
    // This value stands if the speed cannot be read; otherwise a speed of 1 gives variant 1 and
    // any other gives 2.
    info.usbVariant = 1;
    uint32_t speed = 0;
    if (!engine_->GetValue(1, speed)) return false;
    info.usbVariant = speed == 1 ? 1 : 2;
    uint32_t ids = 0;
    // The value read is dropped and just the success of reading it counts.
    return engine_->GetValue(2, ids);
}

// The configuration is loaded before the device is attached, and a failed load returns 0 without
// attaching.
uint8_t BuiltInAsicDevice::Configure(uint8_t& size, const AsicModelInfo& info) {
    if (!engine_) return 0;
    lastError_ = 0;
    size = kAsicModelInfoSize;
    modelInfo_ = info;
    // Cleared first so that a key from an earlier call cannot survive. An empty key reaches
    // LoadAsicConfig as a null pointer.
    configurationKey_.clear();
    if (info.builtInConfiguration == 0 && info.modelKeyName)
        configurationKey_ = std::string("Software\\ChipMaker\\ScanDriver\\") + info.modelKeyName;
    if (LoadAsicConfig(*engine_, configurationKey_.empty() ? nullptr : configurationKey_.c_str()) != 0) {
        lastError_ = kAsicErrorOpen;
        return 0;
    }
    const uint8_t attached = engine_->AttachDevice(info.deviceHandle);
    // The copy keeps the record's values, not a share of the device: the transport holds the device
    // until the engine closes, and the session's close must be the last word on it.
    modelInfo_.deviceHandle.reset();
    return attached;
}

// A failed read also returns 0, so lastError_ is what separates it from a button code of 0.
uint16_t BuiltInAsicDevice::GetButtonCode() {
    uint32_t value = 0;
    if (!engine_->GetValue(7, value)) {
        lastError_ = kAsicErrorButton;
        return 0;
    }
    lastError_ = 0;
    return static_cast<uint16_t>(value);
}

uint16_t BuiltInAsicDevice::GetButtonPhase() {
    uint32_t value = 0;
    if (!engine_->GetValue(8, value)) {
        lastError_ = kAsicErrorButton;
        return 0;
    }
    lastError_ = 0;
    return static_cast<uint16_t>(value);
}

// Answers for the selected lamp; asking about another one is an error. The engine's failure value
// 0x8000 is passed on to the caller as well as recorded.
uint32_t BuiltInAsicDevice::GetLampState(uint8_t lamp) {
    if (lamp != engine_->SelectedLamp()) {
        lastError_ = kAsicErrorLamp;
        return 0;
    }
    const uint32_t state = engine_->GetLampOn();
    lastError_ = state == 0x8000 ? kAsicErrorLamp : 0;
    return state;
}

// False can mean idle or a failed read. A caller waiting for the device must look at lastError_ to
// tell them apart.
bool BuiltInAsicDevice::IsBusy(uint8_t) {
    uint32_t value = 0;
    if (!engine_->GetValue(3, value)) {
        lastError_ = kAsicErrorBusy;
        return false;
    }
    lastError_ = 0;
    return value != 0;
}

bool BuiltInAsicDevice::IsAtHome(uint8_t) {
    uint32_t value = 0;
    if (!engine_->GetValue(4, value)) {
        lastError_ = kAsicErrorHome;
        return false;
    }
    lastError_ = 0;
    return value != 0;
}

// Nothing is sent here. The converted value waits in scanTimer_ until the next descriptor is made,
// so a change after SetupScan does not affect that scan.
bool BuiltInAsicDevice::SetScanTimer(uint16_t seconds) {
    scanTimer_ = velkaro::scanTimerUnits(seconds);
    return true;
}

bool BuiltInAsicDevice::SetLampTimer(uint16_t minutes) { return engine_->SetLampTimer(minutes); }

bool BuiltInAsicDevice::SetAfeClamp(const uint8_t* level) { return level && engine_->SetAfeClamp(*level); }

bool BuiltInAsicDevice::SetAfeOffset(const uint16_t* offsets) {
    return offsets && engine_->SetAfeOffsets(offsets[0], offsets[1], offsets[2]);
}

bool BuiltInAsicDevice::SetAfeGain(const uint8_t* codes) {
    return codes && engine_->SetAfeGainCodes(codes[0], codes[1], codes[2]);
}

bool BuiltInAsicDevice::SetLampState(uint8_t lamp, uint8_t on) {
    // Records what was asked for, even if the engine then refuses it.
    lampOn_ = on;
    if (on) {
        // Power acts on the selected lamp, so selection must come first. Switching off does not
        // select, and is refused for a lamp other than the selected one.
        if (!engine_->SelectLamp(lamp)) return false;
        return engine_->SetLampPower(true);
    }
    if (lamp != engine_->SelectedLamp()) return false;
    return engine_->SetLampPower(false);
}

bool BuiltInAsicDevice::SetMotorPower(uint8_t, uint8_t on) { return engine_->SetMotorPower(on != 0); }

bool BuiltInAsicDevice::move(float speed, int32_t steps, uint32_t direction) {
    // Widening before negation matters for the lowest int32_t, whose magnitude 2147483648 does not
    // fit a signed 32-bit value.
    const uint32_t magnitude = steps < 0 ? static_cast<uint32_t>(-(int64_t)steps) : static_cast<uint32_t>(steps);
    return engine_->Move(speed, magnitude, direction);
}

bool BuiltInAsicDevice::MoveAtSpeed(float stepPeriodMs) {
    // Turns milliseconds per step into steps per second: 2 ms gives 1 / 0.002 = 500. A zero period
    // gives speed 0 instead of a division by zero.
    const float speed = stepPeriodMs == 0.0f ? 0.0f : 1.0f / (stepPeriodMs * 0.001f);
    return move(speed, 65535, 0);
}

bool BuiltInAsicDevice::MoveSteps(float stepPeriodMs, int32_t steps) {
    const float speed = stepPeriodMs == 0.0f ? 0.0f : 1.0f / (stepPeriodMs * 0.001f);
    // The sign becomes the direction and move drops it from the count: -300 runs 300 steps in
    // direction 0, while 300 runs them in direction 1.
    return move(speed, steps, steps > 0 ? 1 : 0);
}

bool BuiltInAsicDevice::MoveStepsWith(int32_t steps, const MotorMoveRecord& record) {
    return move(record.speed, steps, steps > 0 ? 1 : 0);
}

bool BuiltInAsicDevice::ReadCacheBlock(uint8_t* buffer512) {
    // The engine delivers two bytes ahead of the 512 data bytes. They are skipped in the copy, and
    // the caller's buffer is untouched if the read fails.
    uint8_t raw[514];
    if (!engine_->ReadCacheBlock(raw, sizeof raw)) return false;
    std::memcpy(buffer512, raw + 2, 512);
    return true;
}

bool BuiltInAsicDevice::WriteCacheBlock(const uint8_t* data512) { return engine_->WriteCacheBlock(data512, 512); }

// Expects three tables of 65536 words one after another, 196608 words in all.
bool BuiltInAsicDevice::UploadGamma(const uint16_t* tables) {
    return engine_->UploadGamma(tables, tables + 65536, tables + 2 * 65536, 16);
}

// Whatever the count, dark and white are passed on as 3 * kMaxShadingPixels values each, so both
// arrays must be that long. The number format comes from the engine.
bool BuiltInAsicDevice::UploadShading(uint16_t count, const uint16_t* dark, const float* white) {
    if (!dark || !white || count > kMaxShadingPixels) return false;
    uint32_t multiplier = 0;
    float ceiling = 0.0f;
    engine_->GetShadingFormat(multiplier, ceiling);
    const std::vector<uint16_t> block =
        buildShadingBlock(count, {dark, 3 * kMaxShadingPixels}, {white, 3 * kMaxShadingPixels}, multiplier, ceiling);
    std::vector<uint8_t> bytes(block.size() * 2);
    for (size_t i = 0; i < block.size(); ++i) {
        // Splitting by shifts sends the low byte first on any host: 0x1234 goes out as 34 12.
        bytes[2 * i] = static_cast<uint8_t>(block[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(block[i] >> 8);
    }
    return engine_->UploadShadingData(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool BuiltInAsicDevice::SetupScan(uint8_t& size, const AsicScanRequest& request) {
    size = kAsicScanRequestSize;
    request_ = request;
    requestLines_ = static_cast<uint16_t>(request.lines);
    const AsicScanDescriptor d = makeScanDescriptor(request, scanTimer_);
    // Line correction turns the raw dump switch off for this scan.
    if (d.imageBits & kImageLineCorrection) rawDumpSwitch_ = 0;
    return engine_->SetupScan(d);
}

bool BuiltInAsicDevice::ReadLines(uint16_t lineCount, uint8_t* buffer, uint32_t) {
    // The engine supplies the line length, so the buffer must hold lineCount lines of that size.
    // The unnamed argument has no influence on the amount read.
    const uint32_t bytes = uint32_t(lineCount) * engine_->BytesPerLine();
    // The session relies on this sense: true means the read failed.
    return !engine_->ReadLines(buffer, bytes, 50000);
}

bool BuiltInAsicDevice::EndScan() {
    if (rawDumpOpen_) {
        if (rawDump_) std::fclose(rawDump_);
        // Forgetting the closed file keeps a second EndScan from closing it again.
        rawDump_ = nullptr;
        rawDumpOpen_ = 0;
        rawDumpSwitch_ = 0;
    }
    requestLines_ = 0;
    return engine_->EndScan();
}

// Asks about a request without storing it or setting up a scan, using the scan timer as currently
// set.
float BuiltInAsicDevice::ShortestLineExposure(const AsicScanRequest& request) {
    return engine_->ShortestExposure(makeScanDescriptor(request, scanTimer_));
}

bool BuiltInAsicDevice::SetThreadStopTimeout(uint32_t ms) {
    setThreadStopTimeout(ms);
    return true;
}

}  // namespace k470::velkaro

extern "C" {

// Returns null when memory runs out instead of letting an exception cross the C interface. The
// caller owns the device and gives it back through DestroyAsicDevice.
k470::velkaro::AsicDevice* CreateAsicDevice() { return new (std::nothrow) k470::velkaro::BuiltInAsicDevice; }

void DestroyAsicDevice(k470::velkaro::AsicDevice* device) {
    // The cast is unchecked, so the pointer must come from CreateAsicDevice. Null is accepted and
    // does nothing.
    delete static_cast<k470::velkaro::BuiltInAsicDevice*>(device);
}
}
