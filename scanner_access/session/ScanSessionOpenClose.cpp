// Opening and closing the scanner: identification, chip configuration and identity checks, the first
// lamp and motor checks, the model's placement defaults, the calibration cache kept in chip memory,
// and the non-volatile memory.

#include "scanner_access/session/ScanSession.h"

#include "platform/clock/Clock.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/chip/ChipIdentification.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace k470::velkaro {

namespace {

// Inches per millimetre (1/25.4). Lengths in millimetres times this factor times a resolution give
// pixels or motor steps: 10 mm at 600 per inch is 236.22.
constexpr double kInchPerMm = 0.03937007874015748;
// The gap between the end of a scan and the next open: the chip may still be returning the carriage.
constexpr uint32_t kReopenSpacingMs = 3000;
constexpr uint32_t kLampReadyMs = 15000;

// Adds a half and truncates toward zero, so 236.22 gives 236 and 2.5 gives 3. The truncation makes
// negative input behave differently: -2.7 gives -2.
double roundHalf(double v) { return std::trunc(v + 0.5); }

// Plain byte sum over the summed range, held in 32 bits. UploadCalibrationCache stores it and
// VerifyCalibrationCache compares against it, so both must use this same function.
uint32_t cacheSum(const std::array<uint8_t, cache::kSize>& block) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < cache::kSummedBytes; ++i) sum += block[cache::kSummedFrom + i];
    return sum;
}

// The put and get helpers fix the block's byte order as low byte first, whatever the host's order:
// 0x1234 is stored as 34 12. The caller must keep the field inside the block, as the offset is not
// checked.
void put16(std::array<uint8_t, cache::kSize>& b, uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::array<uint8_t, cache::kSize>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const std::array<uint8_t, cache::kSize>& b, uint32_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t get32(const std::array<uint8_t, cache::kSize>& b, uint32_t at) {
    // The top byte is widened to unsigned before its shift, because 0x80 or more shifted by 24
    // does not fit a signed int. The lower three bytes fit after promotion.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void putFloat(std::array<uint8_t, cache::kSize>& b, uint32_t at, float v) {
    uint32_t bits;
    // Copying the bit pattern avoids reading a float through an integer pointer, and getFloat
    // reverses it bit for bit.
    std::memcpy(&bits, &v, 4);
    put32(b, at, bits);
}
float getFloat(const std::array<uint8_t, cache::kSize>& b, uint32_t at) {
    const uint32_t bits = get32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// "[MM/DD/YY-HH:MM:SS]" of the moment, in local time.
void makeStamp(char* out) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local structure, so no static buffer is shared with other threads.
    std::tm local{};
    localtime_r(&now, &local);
    char date[16], time[16];
    std::strftime(date, sizeof date, "%m/%d/%y", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::snprintf(out, cache::kStampSize, "[%.8s-%.8s]", date, time);
}

}  // namespace

// Opens in a fixed order: wait out the carriage, open the scanner, load the calibration cache,
// then set up the lamp. The cache step must follow OpenScanner, which opens the chip and works out
// the default positions a fresh cache block is filled with. Each failure after the wait goes
// through CloseDevice(true).
VelStatus ScanSession::OpenDevice(const char* devicePath) {
    firstSetupTime = platform::tickCount();
    // A scan that just finished may still be returning the carriage; keep the open 3 s behind it.
    if (lastFinishTime != 0) {
        // Polls without sleeping. With a finish at tick 10000 and an open at 11200, this holds the
        // caller for 1800 ms. A lastFinishTime of zero means there is no scan to wait for.
        while (!platform::tickReached(lastFinishTime + kReopenSpacingMs, platform::tickCount())) {}
    }
    // Stays false until the last step has succeeded, since ReadButtonCode takes a true value as
    // leave to use the chip directly.
    deviceOpen = false;
    explicitDeviceName = devicePath ? devicePath : "";
    const VelStatus status = OpenScanner();
    if (status != kOk) {
        // A failed open gives the device back at once instead of holding it until the next close.
        CloseDevice(true);
        // Set after CloseDevice, so the status left behind is the reason the open failed and not
        // the outcome of the close.
        lastStatus = status;
        return status;
    }
    if (InitCalibrationCache() != 0) {
        CloseDevice(true);
        return fail(kErrLightLow);
    }
    asic->PrepareOpen();
    if (!asic->SetLampTimer(settings.Lamp_AutoOff_Time)) {
        CloseDevice(true);
        return kStepFailed;
    }
    asic->SetLampPower(1, 1);
    deviceOpen = true;
    return succeed();
}

// Turns the lamp off and closes the chip if OpenScanner got as far as opening it, then releases
// the handle on request. If the handle cannot be released, deviceOpen keeps its value although
// chipOpen is already false. With closeHandle false the handle is kept, yet deviceOpen is still
// cleared.
VelStatus ScanSession::CloseDevice(bool closeHandle) {
    if (chipOpen && asic) {
        asic->SetLampPower(1, 0);
        asic->Close();
    }
    chipOpen = false;
    if (closeHandle && !CloseDeviceHandle()) return fail(kErrCloseDevice);
    deviceOpen = false;
    return succeed();
}

// Reads from the open chip when there is one; otherwise it probes, attaches, reads and lets go
// again within this call. The code is zeroed first, so failure paths report 0.
VelStatus ScanSession::ReadButtonCode(uint16_t& code) {
    code = 0;
    if (!asic) return fail(kErrOpenDevice);
    if (deviceOpen) {
        code = asic->GetButtonCode();
        return succeed();
    }
    // Drops the path left by an earlier OpenDevice before the probe.
    explicitDeviceName.clear();
    if (ProbeDevice() != 0) {
        CloseDeviceHandle();
        return fail(kErrOpenDevice);
    }
    const ModelProfile& model = modelProfile(modelRow);
    // CheckConfigureSize copies these two indexes into the chip's configuration, so they must
    // match the probed model before it runs.
    afeIndex = model.afeIndex;
    sensorRow = model.sensorRow;
    // Configuring attaches the chip to the device (identify, write mode); the chip is not opened.
    const VelStatus attached = CheckConfigureSize();
    if (attached == kOk) code = asic->GetButtonCode();
    // Runs whether or not the attach succeeded, so the temporary probe does not keep the device.
    asic->Close();
    CloseDeviceHandle();
    return attached == kOk ? succeed() : attached;
}

// Settles which model is attached, then configures, identifies and opens the chip, and finally
// derives the placement defaults. modelRow is read after ProbeDevice has succeeded, and the
// indexes taken from it feed the checks below.
VelStatus ScanSession::OpenScanner() {
    // The original made the work folder the process's current directory; a library must not move
    // its host's working directory, and nothing here opens files relative to it.
    if (switches.projectAtOpen) {
        if (LoadProject() != 0) return fail(kErrProject);
        if (projectModelIndex == kNoModel) return fail(kErrModelUnsupported);
        LoadTestSettings();
    }
    if (!asic) return fail(kErrOpenDevice);
    if (ProbeDevice() != 0) return fail(kErrOpenDevice);

    const ModelProfile& model = modelProfile(modelRow);
    chipIndex = model.chipIndex;
    afeIndex = model.afeIndex;
    sensorRow = model.sensorRow;
    sensorKind = sensorProfile(sensorRow).sensorKind;
    fourthIndex = model.fourthIndex;
    // Zero means not set, here and for the two window sizes, and the model's value fills the gap.
    // This must come before CheckConfigureSize, which passes the motor resolution on. A filled-in
    // value counts as set at the next open.
    if (settings.Motor_FStep_Resolution == 0) settings.Motor_FStep_Resolution = model.motorResolution;
    if (settings.Scan_Window_Full_Width == 0.0f) settings.Scan_Window_Full_Width = model.fullWidthMm;
    if (settings.Scan_Window_Full_Lenth == 0.0f) settings.Scan_Window_Full_Lenth = model.fullLengthMm;

    if (const VelStatus st = CheckConfigureSize(); st != kOk) return st;
    if (const VelStatus st = CheckChipName(); st != kOk) return st;
    if (WaitLampReady() != 0) return fail(kErrLightWeak);

    // Set ahead of the health check, as UploadCalibrationCache does too.
    motorNumber = 1;
    if (!asic->IsAtHome(1) && asic->IsBusy(1) && CheckAsicHealth() != 0) {
        warn(kErrChipCorrupted);
        return kStepFailed;
    }
    if (CheckAsicHealth() != 0) {
        warn(kErrChipCorrupted);
        return kStepFailed;
    }
    if (!asic->Open()) return kStepFailed;
    // Set once Open has succeeded; CloseDevice relies on it to decide whether there is a lamp to
    // switch off and a chip to close.
    chipOpen = true;
    detectEnabled = settings.XPA_Detect_Disable == 0;
    // With detection disabled, code 1 is assumed, which selects the model's first transparency
    // unit row.
    accessoryCode = detectEnabled ? asic->IsAccessoryPresent(2) : 1;
    if (accessoryCode > 3) accessoryCode = 0;
    // Codes 1 to 3 map to entries 0 to 2 of the model's rows, and code 0 falls back to row 0. The
    // clamp above keeps larger codes from indexing past the third entry.
    transparencyUnitRow = accessoryCode == 0 ? 0 : model.transparencyUnitRows[accessoryCode - 1];
    asic->RegisterPropertyCell(nullptr);
    ApplyModelDefaults();
    return succeed();
}

// Hands the chip device its model description and compares the structure size it reports with the
// one this side expects. The size starts at 0, so a Configure that reports nothing is refused too.
VelStatus ScanSession::CheckConfigureSize() {
    AsicModelInfo info;
    info.deviceHandle = deviceHandle;
    info.modelKeyName = modelName;
    info.workFolder = workFolder.c_str();
    const ModelProfile& model = modelProfile(modelRow);
    info.opticalResolution = model.opticalResolution;
    info.motorResolution = settings.Motor_FStep_Resolution;
    info.frontEndIndex = static_cast<uint8_t>(afeIndex);
    info.sensorRow = static_cast<uint8_t>(sensorRow);
    info.builtInConfiguration = switches.projectAtOpen ? 0 : 1;
    info.keepChip = 1;
    uint8_t size = 0;
    asic->Configure(size, info);
    if (size != kAsicModelInfoSize) return fail(kErrStructureSize);
    return kOk;
}

VelStatus ScanSession::CheckChipName() {
    uint8_t size = 0;
    AsicChipInfo info;
    asic->GetChipInfo(size, info);
    if (size != kAsicChipInfoSize) return fail(kErrStructureSize);
    // One byte longer than the ten copied and zeroed, so the name is terminated even when all ten
    // bytes are in use.
    char name[11] = {};
    std::memcpy(name, info.chipName, 10);
    const char* expected = kChipNames[chipIndex < kChipNames.size() ? chipIndex : 0];
    if (std::strcmp(name, expected) != 0) return fail(kErrChipIdentity);
    chipVariant = info.usbVariant;
    // Takes bytes 12 to 15 of the information structure as they lie, so this depends on the layout
    // of AsicChipInfo.
    std::memcpy(&chipIdentity, reinterpret_cast<const uint8_t*>(&info) + 12, 4);
    // The interface name of the property record follows the chip's USB variant.
    interfaceIndex = info.usbVariant;
    return kOk;
}

// Polls the lamp without sleeping until it is ready or the deadline passes. The lamp is asked
// before the deadline is tested, so one that is already lit returns 0 at once.
uint32_t ScanSession::WaitLampReady() {
    const platform::Deadline deadline(kLampReadyMs);
    while (!asic->IsLampReady()) {
        if (deadline.expired()) return kStepFailed;
    }
    return 0;
}

// Turns the model's millimetre offsets into pixels across (optical resolution) and steps down
// (motor resolution). The reference mark is settled first because the light box and transparency
// positions are measured from it. The transparency unit row and motor resolution must be set
// beforehand.
void ScanSession::ApplyModelDefaults() {
    const ModelProfile& model = modelProfile(modelRow);
    const TransparencyUnitProfile& unit = transparencyUnit(transparencyUnitRow);
    const double optical = model.opticalResolution;
    const double motor = settings.Motor_FStep_Resolution;
    const double k = kInchPerMm;
    xResolutionSet = yResolutionSet = 0;
    for (int i = 0; i < 24; ++i) {
        // Bit i stands for entry i of the model's resolution list: entries 0 and 3 enabled give 9.
        // The 24 entries fit the 32-bit set.
        if (model.resolutionEnable[i][0]) xResolutionSet |= 1u << i;
        if (model.resolutionEnable[i][1]) yResolutionSet |= 1u << i;
    }
    if (slideMotorResolution == 0) slideMotorResolution = unit.slideMotorResolution;
    if (settings.Scan_Bound_Default) {
        referenceMarkX = static_cast<uint16_t>(roundHalf(optical * model.markOffsetAcrossMm * k));
        referenceMarkY = static_cast<uint16_t>(roundHalf(motor * model.markOffsetDownMm * k));
        reflectiveCalibrationPosition =
            static_cast<int16_t>(std::trunc(motor * model.reflectiveCalibrationOffsetMm * k));
    } else {
        // The edge settings are already in pixels and steps and are taken as they are; the
        // template location is in millimetres and still needs converting.
        referenceMarkX = settings.Scan_Edge_Start_Pixels;
        referenceMarkY = settings.Scan_Edge_Start_FSteps;
        reflectiveCalibrationPosition = static_cast<int16_t>(roundHalf(settings.Template_Scan_Location * motor * k));
    }
    lightBoxX = static_cast<uint16_t>(roundHalf(unit.lightBoxOffsetAcrossMm * optical * k) + referenceMarkX);
    lightBoxY = static_cast<uint16_t>(roundHalf(unit.lightBoxOffsetDownMm * motor * k) + referenceMarkY);
    transparencyCalibrationPosition =
        static_cast<int16_t>(referenceMarkY + std::trunc(unit.calibrationOffsetMm * motor * k));
    // Rounded to hundredths of an inch: 216 mm is 8.5039 inches, which becomes 850 hundredths and
    // then 8.5.
    reportWidthInches = static_cast<float>(std::trunc(model.reportWidthMm * k * 100 + 0.5) * 0.01);
    transparencyReferenceX = static_cast<uint16_t>(lightBoxX - roundHalf(unit.referenceOffsetMm * optical * k));
    if (settings.ReferMark_EdgeX_Offset == 0.0f) settings.ReferMark_EdgeX_Offset = model.markEdgeXOffsetMm;
    if (settings.ReferMark_EdgeY_Offset == 0.0f) settings.ReferMark_EdgeY_Offset = model.markEdgeYOffsetMm;
}

// ---------------------------------------------------------------- calibration cache

uint32_t ScanSession::VerifyCalibrationCache() {
    // If the read leaves the block untouched, the stored checksum is 0xFFFFFFFF, which a sum of
    // bytes over a block this small does not reach, so stale contents cannot pass as fresh ones.
    cacheBlock.fill(0xFF);
    if (!asic->ReadCacheBlock(cacheBlock.data())) return kStepFailed;
    // Answers 0 for a match and 1 for a mismatch; a failed read has already returned kStepFailed.
    return get32(cacheBlock, cache::kChecksum) == cacheSum(cacheBlock) ? 0 : 1;
}

uint32_t ScanSession::UploadCalibrationCache() {
    // The checksum goes in last, so fields of cacheBlock must be changed before this call.
    put32(cacheBlock, cache::kChecksum, cacheSum(cacheBlock));
    motorNumber = 1;
    if (CheckAsicHealth() != 0) {
        warn(kErrChipCorrupted);
        return kStepFailed;
    }
    return asic->WriteCacheBlock(cacheBlock.data()) ? 0 : 1;
}

// Loads the block from chip memory, or builds and uploads a new one when it is not valid, then
// copies its fields into the session. cacheValid tells the two cases apart: true for a block found
// in the chip, false for one just built.
uint32_t ScanSession::InitCalibrationCache() {
    // Valid means the checksum matches and the version tag is ours; a block of zeros from memory
    // that never took the write passes the checksum alone.
    auto valid = [this] {
        // The check reloads cacheBlock from the chip, so after it succeeds the fields read below
        // are the chip's own.
        return VerifyCalibrationCache() == 0 &&
               std::strncmp(reinterpret_cast<const char*>(&cacheBlock[cache::kVersion]), kVersionText, 12) == 0;
    };
    if (valid()) {
        cacheValid = true;
    } else {
        cacheBlock.fill(0xFF);
        makeStamp(cacheStamp);
        std::memcpy(&cacheBlock[cache::kStamp], cacheStamp, cache::kStampSize);
        // Clears the whole tag field of its 0xFF fill, so a text shorter than 12 characters ends
        // in a zero and the comparison stops there.
        std::memset(&cacheBlock[cache::kVersion], 0, 12);
        std::memcpy(&cacheBlock[cache::kVersion], kVersionText, std::strlen(kVersionText));
        put32(cacheBlock, cache::kLastResolutionIndex, 0);
        cacheBlock[cache::kLastMode] = 0;
        put32(cacheBlock, cache::kScanCount, 0);
        cacheBlock[cache::kMarkFound] = 0;
        cacheBlock[cache::kLightBoxFound] = 0;
        // A negative position survives the unsigned field: -20 is stored as 0xFFEC and the int16_t
        // cast on reading gives -20 again.
        put16(cacheBlock, cache::kReflectiveCalibration, static_cast<uint16_t>(reflectiveCalibrationPosition));
        put16(cacheBlock, cache::kTransparencyCalibration, static_cast<uint16_t>(transparencyCalibrationPosition));
        putFloat(cacheBlock, cache::kReportWidth, reportWidthInches);
        put16(cacheBlock, cache::kTransparencyReferenceX, transparencyReferenceX);
        for (int mode = 0; mode < 3; ++mode) put16(cacheBlock, cache::kCalibratedMask + 2 * mode, 0);
        uint8_t warm = 0;
        ReadNvram(112, 1, &warm);
        // A value other than 1, such as 0xFF, becomes 0 and is written back, so the memory and the
        // new block agree on the flag.
        if (warm != 1) warm = 0;
        WriteNvramBytes(112, 1, &warm);
        cacheBlock[cache::kInstantWarmup] = warm;
        UploadCalibrationCache();
        // The new block counts only once the chip gives it back intact.
        if (!valid()) return kStepFailed;
        cacheValid = false;
    }
    std::memcpy(cacheStamp, &cacheBlock[cache::kStamp], cache::kStampSize);
    // Guarantees a terminator even if the stored stamp fills its field.
    cacheStamp[cache::kStampSize - 1] = 0;
    scanCount = get32(cacheBlock, cache::kScanCount);
    instantWarmup = cacheBlock[cache::kInstantWarmup];
    markFound = cacheBlock[cache::kMarkFound] != 0;
    lightBoxFound = cacheBlock[cache::kLightBoxFound] != 0;
    // With default bounds the cached positions replace those from ApplyModelDefaults. Otherwise
    // the positions derived from the settings stay in force.
    if (settings.Scan_Bound_Default) {
        reflectiveCalibrationPosition = static_cast<int16_t>(get16(cacheBlock, cache::kReflectiveCalibration));
        transparencyCalibrationPosition = static_cast<int16_t>(get16(cacheBlock, cache::kTransparencyCalibration));
        reportWidthInches = getFloat(cacheBlock, cache::kReportWidth);
        transparencyReferenceX = get16(cacheBlock, cache::kTransparencyReferenceX);
    }
    return 0;
}

// ---------------------------------------------------------------- non-volatile memory

namespace {
struct NvramSpan {
    uint32_t firstWord, words;
};
// Whole words covering count bytes at address; none for an empty or out-of-range request.
bool nvramSpan(uint8_t address, uint8_t count, NvramSpan& span) {
    // The 128-byte limit matches the 64-word buffer in withNvramWords, so an accepted span cannot
    // overrun it.
    if (count == 0 || uint32_t{address} + count > 128) return false;
    span.firstWord = address / 2u;
    // Counts from the word of the first byte to the word of the last: address 5 with count 4
    // covers bytes 5 to 8, so words 2 to 4, three in all.
    span.words = (address + count - 1u) / 2u - span.firstWord + 1;
    return true;
}
}  // namespace

namespace {
// Runs one transfer on the words that cover count bytes at address, with the lamp latch released and
// the memory interface out of idle meanwhile; answers the bytes the words span (0 when refused).
template <typename Transfer>
uint32_t withNvramWords(ScanSession& s, uint8_t address, uint8_t count, Transfer transfer) {
    NvramSpan span;
    if (!nvramSpan(address, count, span) || !s.asic) return 0;
    // The latch is released before the interface leaves idle, and set again after it returns to
    // idle. It ends up set whatever its state was on entry.
    if (s.lampLatch == 1) s.asic->SetLampLatch(0);
    s.lampLatch = 0;
    s.asic->SetNvramIdle(0);
    // The built-in chip device moves nothing here; a zeroed buffer keeps the answer defined.
    uint16_t words[64] = {};
    // The byte pointer skips one byte for an odd address, so it points at the requested byte and
    // not at the start of its word.
    transfer(static_cast<uint16_t>(span.firstWord), static_cast<uint16_t>(span.words), words,
             reinterpret_cast<uint8_t*>(words) + address % 2);
    s.asic->SetNvramIdle(1);
    s.asic->SetLampLatch(1);
    s.lampLatch = 1;
    // Counts whole words, so a request for one byte answers 2.
    return span.words * 2;
}
}  // namespace

// When the request is refused the buffer is left untouched, so a caller should give it a value
// beforehand, as InitCalibrationCache does.
uint32_t ScanSession::ReadNvram(uint8_t address, uint8_t count, uint8_t* buffer) {
    return withNvramWords(*this, address, count, [&](uint16_t first, uint16_t n, uint16_t* words, uint8_t* bytes) {
        asic->ReadNvramWords(first, n, words);
        std::memcpy(buffer, bytes, count);
    });
}

uint32_t ScanSession::SaveNvram(uint8_t address, uint8_t count, const uint8_t* data) {
    // Read, change, write back: the bytes of the first and last word outside the range are kept.
    return withNvramWords(*this, address, count, [&](uint16_t first, uint16_t n, uint16_t* words, uint8_t* bytes) {
        // For address 5 and count 2 this fetches words 2 and 3; the copy then replaces bytes 5 and
        // 6, while 4 and 7 go back as read.
        asic->ReadNvramWords(first, n, words);
        std::memcpy(bytes, data, count);
        asic->WriteNvramWords(first, n, words);
    });
}

// Skips the read that SaveNvram does and starts from zeroed words, so a byte that shares a word
// with the range is sent as zero. Writing one byte at 112 sends word 56, with byte 113 as 0.
uint32_t ScanSession::WriteNvramBytes(uint8_t address, uint8_t count, const uint8_t* data) {
    return withNvramWords(*this, address, count, [&](uint16_t first, uint16_t n, uint16_t* words, uint8_t* bytes) {
        std::memcpy(bytes, data, count);
        asic->WriteNvramWords(first, n, words);
    });
}

}  // namespace k470::velkaro
