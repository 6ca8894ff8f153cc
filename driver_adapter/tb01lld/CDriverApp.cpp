/*
 * Carries out the adapter's exports on one shared object, translating between the caller's byte
 * records and the scanner object. FindScannerEx makes the scanner, InitializeScanner opens it, and
 * SetScanParameter fills params before StartScan and ReadScan run. ReadScan takes its line length
 * from params and GetDataStatus its sizes, so both depend on an earlier SetScanParameter. Success
 * has two forms: calls such as SetScanParameter and StopScan answer 1, while InitializeScanner,
 * StartScan and a ReadScan of at least one byte answer a status in which 0 is success.
 */
#include "driver_adapter/tb01lld/CDriverApp.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace k470::tb01lld {

namespace {

constexpr uint32_t kStatusInvalidParameters = 8;

// Copies a library text into a fixed field, always leaving a terminating zero inside the field.
void copyText(uint8_t* field, size_t width, const char* text) {
    // Clearing the whole field first means a null text gives an empty field and a short one leaves
    // no old bytes behind it. A 12-character text in a 12-byte field keeps 11 characters. The
    // width must be at least 1, since width - 1 would wrap at 0.
    std::memset(field, 0, width);
    if (!text) return;
    const size_t n = strnlen(text, width - 1);
    std::memcpy(field, text, n);
}

}  // namespace

CDriverApp::CDriverApp()
    : tpuRequest(std::make_unique<CTpuRequest>()), readRequest(std::make_unique<CReadRequest>()),
      startRequest(std::make_unique<CStartRequest>()) {}

// Left to the language, members go in reverse order of declaration, which would put scanner last.
// The explicit resets release it while tpuRequest still exists.
CDriverApp::~CDriverApp() {
    startRequest.reset();
    readRequest.reset();
    scanner.reset();
    tpuRequest.reset();
}

CDriverApp& CDriverApp::instance() {
    static CDriverApp app;
    return app;
}

CDriverScanner* CDriverApp::usableScanner() const { return scanner && scanner->usable() ? scanner.get() : nullptr; }

int CDriverApp::FindScannerEx(const char*) {
    // The previous scanner goes first, with its load of the access library, so a second find
    // neither leaks it nor has its unload clear the new binding.
    scanner.reset();
    // A failed allocation leaves scanner null. The answer is 1 in either case, so the caller
    // learns of an unusable scanner from the kNoScanner of a later call such as InitializeScanner.
    scanner.reset(new (std::nothrow) CDriverScanner());
    return 1;
}

int CDriverApp::TerminateDriver() {
    // Close is called on any existing scanner, without the usable() test, and the object itself
    // stays until the next find.
    if (scanner) scanner->Close();
    return 1;
}

int CDriverApp::InitializeScanner() {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    const uint32_t status = s->Open();
    // InitialButton reports this flag; a failed open leaves it as it was.
    if (status == 0) initialized = 1;
    return static_cast<int>(status);
}

int CDriverApp::GetScannerAbilityEx(uint8_t* r) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    if (!r) return static_cast<int>(kStatusInvalidParameters);
    velkaro::DevicePropertyRecord property;
    const uint32_t status = s->GetProperty(property);
    if (status != 0) return static_cast<int>(status);

    // The record is touched only after the property query has succeeded. Clearing all of it makes
    // the gaps between fields, such as bytes 76 to 83, read as zero.
    std::memset(r, 0, kScannerAbilityRecordSize);
    copyText(r + 0, 12, property.modelName);
    copyText(r + 12, 20, property.makerText);
    copyText(r + 32, 8, property.chipName);
    copyText(r + 40, 12, "USB");
    copyText(r + 52, 8, "UNKNOWN");
    copyText(r + 60, 12, "KX646USB");
    writeU32(r + 72, property.propertyByte);
    const uint16_t optical = property.opticalResolution;
    // The property holds four times the motor resolution, so 4800 becomes 1200.
    const uint16_t motor = static_cast<uint16_t>(property.motorResolutionX4 / 4);
    // The casts come before the products, so whole inches are counted: 8 inches at an optical
    // resolution of 1200 give 9600.
    const auto widthInches = static_cast<uint32_t>(property.width);
    const auto lengthInches = static_cast<uint32_t>(property.length);
    writeU16(r + 84, static_cast<uint16_t>(widthInches * optical));
    writeU16(r + 86, static_cast<uint16_t>(lengthInches * motor));
    writeU16(r + 88, static_cast<uint16_t>(widthInches * optical));
    writeU16(r + 90, static_cast<uint16_t>(widthInches * motor));
    writeU16(r + 92, optical);
    writeU16(r + 94, optical);
    writeU16(r + 96, motor);
    writeU16(r + 98, optical);
    writeU16(r + 100, motor);
    writeU16(r + 102, 160);
    writeU16(r + 104, 128);
    const uint8_t fixed[] = {7, 198, 1, 1, 8, 1, 1, 8, 8, 0, 0};
    std::memcpy(r + 108, fixed, sizeof fixed);
    writeU16(r + 128, 10200);
    writeU16(r + 130, 14040);
    writeU16(r + 132, 1200);
    writeU16(r + 134, 1200);
    return 1;
}

int CDriverApp::GetTPUMode(uint8_t* r) {
    if (r) std::memset(r, 0, kTpuModeRecordSize);
    return 1;
}

int CDriverApp::SetTPUMode(const void*) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    // The caller's record is not read; the mode sent is 5 whatever it holds.
    tpuRequest->mode = 5;
    s->SetTpuMode(*tpuRequest);
    return 1;
}

int CDriverApp::SetScanParameter(uint8_t* r) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    if (!r) return static_cast<int>(kStatusInvalidParameters);
    params = scan_parameter_record::toParams(r);
    // toParams leaves the output size at 0. What params holds after this call is written back to
    // the caller and also sets the line length ReadScan uses.
    s->SetParams(params);
    writeU16(r + scan_parameter_record::kOutputPixels, params.outputPixels);
    writeU16(r + scan_parameter_record::kOutputLines, params.outputLines);
    return 1;
}

int CDriverApp::GetScanParameter(uint8_t* r) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    if (!r) return static_cast<int>(kStatusInvalidParameters);
    namespace spr = scan_parameter_record;
    CDriverParams p;
    s->GetParams(p);
    // The option flag comes from params, the other fields from the scanner's copy. It was reduced
    // to 0 or 1 on the way in, so a 5 reads back as 1.
    r[spr::kOption] = params.optionFlag;
    writeU16(r + spr::kXResolution, p.xResolution);
    writeU16(r + spr::kYResolution, p.yResolution);
    writeU16(r + spr::kLeft, p.left);
    writeU16(r + spr::kTop, p.top);
    writeU16(r + spr::kWidth, p.width);
    writeU16(r + spr::kHeight, p.height);
    writeU16(r + spr::kOutputPixels, p.outputPixels);
    writeU16(r + spr::kOutputLines, p.outputLines);
    r[spr::kPixelType] = p.colourMode;
    r[spr::kArea] = p.area;
    r[spr::kBitsPerPixel] = p.bitsPerPixel;
    r[spr::kFixedByte] = p.fixedByte;
    return 1;
}

int CDriverApp::DoCalibration(uint8_t, uint8_t second, uint16_t) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    // Only the second argument counts: 1 is passed on as 0, any other value as 1.
    s->Calibrate(second == 1 ? 0 : 1);
    return 1;
}

int CDriverApp::StartScan() {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    return static_cast<int>(s->StartScan(*startRequest));
}

int CDriverApp::ReadScan(uint8_t* status, uint8_t* buffer, uint32_t byteCount) {
    // Answered before the scanner is looked up, so it works without one. This is the only path
    // that writes *status; the others report through the return value.
    if (byteCount == 0) {
        if (status) *status = 0;
        return 1;
    }
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    const uint32_t lineBytes = params.lineBytes();
    // Before the first SetScanParameter the line length is 0, and the division below would fail.
    if (lineBytes == 0 || !buffer) return static_cast<int>(kStatusInvalidParameters);
    // Counted in 32 bits: a block of more than 65,535 short lines must not wrap to a few lines.
    const uint32_t lines = byteCount / lineBytes;
    uint8_t* at = buffer;
    // Only whole lines are read: 10,000 bytes at 2,976 a line give 3 lines and leave the last
    // 1,072 bytes untouched. An error stops the loop at once, with the earlier lines already in
    // the buffer.
    for (uint32_t i = 0; i < lines; ++i) {
        readRequest->lineCount = 1;
        readRequest->buffer = at;
        const uint32_t st = s->ReadLines(*readRequest);
        if (st != 0) return static_cast<int>(st);
        at += lineBytes;
    }
    return 0;
}

int CDriverApp::StopScan() {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    s->StopScan();
    return 1;
}

int CDriverApp::GetDataStatus(uint8_t* r) {
    if (!r) return static_cast<int>(kStatusInvalidParameters);
    // The widths are single precision, the products are not: 300 dpi x 0.8333333 in x 3 must stay
    // 749, which a single-precision product would round up to 750.
    const float widthInches = params.width / 1200.0f;
    const float heightInches = params.height / 1200.0f;
    // Width and height are in 1/1200 inch: a width of 10200 is 8.5 inches, which at 300 dpi gives
    // 8.5 x 300 x 3 = 7650 bytes. No scanner is needed.
    const auto bytesPerLine =
        static_cast<uint32_t>(static_cast<double>(params.xResolution) * static_cast<double>(widthInches) * 3.0);
    const auto lines =
        static_cast<uint32_t>(static_cast<double>(params.yResolution) * static_cast<double>(heightInches));
    writeU32(r + 0, bytesPerLine);
    writeU32(r + 4, lines);
    writeU32(r + 8, bytesPerLine * lines);
    return 1;
}

int CDriverApp::InitialButton(uint8_t* r) {
    if (!r) return static_cast<int>(kStatusInvalidParameters);
    // Gives 3 once InitializeScanner has succeeded and 2 before that.
    writeU32(r, initialized ? 3u : 2u);
    writeU16(r + 4, 4);
    return 1;
}

int CDriverApp::ReadPushButton(uint8_t* r) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    if (!r) return static_cast<int>(kStatusInvalidParameters);
    std::memset(r, 0, kPushButtonRecordSize);
    uint16_t word = 0;
    const uint32_t status = s->ReadButtons(&word);
    // Tests the five lowest bits and drops higher ones. A word of 0x05 gives r[0] = 0x80 and r[1]
    // = 0x05; with none of the five set, the record stays zero.
    for (uint8_t bit = 0x01; bit <= 0x10; bit <<= 1) {
        if (word & bit) {
            r[0] = 0x80;
            r[1] |= bit;
        }
    }
    return static_cast<int>(status);
}

int CDriverApp::SetSecondGamma(const uint16_t* table, uint8_t channel, uint32_t byteCount) {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    // Built for this one call and destroyed on return, unlike the member requests, which are
    // reused.
    auto request = std::make_unique<CGammaRequest>(table, byteCount, channel);
    // An out-of-range channel or size is refused rather than written past the tables.
    if (!s->StoreGammaTable(*request)) return static_cast<int>(kStatusInvalidParameters);
    return 1;
}

int CDriverApp::HomeCarriage() {
    CDriverScanner* s = usableScanner();
    if (!s) return static_cast<int>(kNoScanner);
    return static_cast<int>(s->HomeCarriage());
}

}  // namespace k470::tb01lld
