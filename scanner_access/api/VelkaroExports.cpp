// The 35 exports of the scanner access library, each working on the process's one session.

#include "scanner_access/scan/LibrarySession.h"

#include "platform/clock/Clock.h"
#include "platform/ui/MessageSink.h"
#include "scanner_access/chip/AsicDevice.h"

#include <cmath>
#include <cstring>

// Each call finds the one session through S() and either works on it directly or hands it to a
// scan routine, so what one call stores, such as the model row, lamp flags and settings, is what
// the next one reads. Calls that drive the scanner commonly check deviceOpen first, which makes
// Vel_OpenDevice the usual first step and Vel_FindDevice no substitute, as it closes the device
// again. Outcomes go back through fail and succeed, or directly as kStepFailed when a chip step
// did not work. The two gain conversions are plain arithmetic and need neither session nor device.
#define VEL_EXPORT extern "C" __attribute__((visibility("default")))

using namespace k470::velkaro;

namespace {

ScanSession& S() { return session(); }

// Exports that need an open device fail with 5 otherwise, leaving everything else untouched.
bool open(ScanSession& s) { return s.deviceOpen; }

// AFE gain code <-> value of the K470's front end: value = 208 / (283 - code).
float afeGainCodeToValue(uint16_t code) {
    // From 283 on the divisor would be zero or negative. Below it the value grows with the code: 0
    // gives about 0.73 and 75 gives 208 / 208 = 1.0.
    if (code >= 283) return 0.0f;
    return 208.0f / static_cast<float>(283 - code);
}
uint8_t afeGainValueToCode(float value) {
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // values.
    if (!(value > 0.0f)) return 0;
    // The inverse of afeGainCodeToValue, rounded to the nearest code: 1.0 gives 283 - 208 + 0.5 =
    // 75.5, truncated to 75. Tiny values come out negative and large ones above 255, so the result
    // is clamped before it is narrowed to a byte.
    const double code = std::trunc(283.0 - 208.0 / value + 0.5);
    return static_cast<uint8_t>(std::min(255.0, std::max(0.0, code)));
}

// The button a code of the model's row stands for, as a one-bit word (0: none).
uint16_t buttonWord(const ButtonRow& row, uint16_t code) {
    // Zero is kept out of the search so that a zero entry in the row can't pass for a pressed
    // button. The first match wins: a code equal to row[3] gives 0x0008, and a code not in the row
    // gives 0.
    if (code != 0)
        for (int i = 0; i < 8; ++i)
            if (row[i] == code) return static_cast<uint16_t>(1u << i);
    return 0;
}

}  // namespace

// The outputs are filled in even when LoadProject fails, and a null pointer skips that output. The
// table pointer is the start of the first row; a caller steps through it by rowSize, count times.
VEL_EXPORT VelStatus Vel_GetDeviceList(uint8_t* count, uint8_t* rowSize, uint8_t* current, const char** table) {
    ScanSession& s = S();
    const uint32_t read = s.LoadProject();
    if (count) *count = kModelCount;
    if (rowSize) *rowSize = sizeof(ModelNameRow);
    if (current) *current = static_cast<uint8_t>(s.projectModelIndex);
    if (table) *table = modelTable()[0];
    return read == 0 ? kOk : kErrProject;
}

VEL_EXPORT VelStatus Vel_SelectDevice(uint8_t index) {
    ScanSession& s = S();
    if (index > 11) return s.fail(kErrModelUnsupported);
    // Set before WriteProjectDefaults runs, so that the call already sees the new model.
    s.projectModelIndex = index;
    s.WriteProjectDefaults();
    return s.succeed();
}

// Only answers whether a scanner is there. The handle is closed and deviceOpen cleared whatever
// the probe found, so a device that was open before this call has to be opened again.
VEL_EXPORT VelStatus Vel_FindDevice() {
    ScanSession& s = S();
    s.explicitDeviceName.clear();
    const uint32_t found = s.ProbeDevice();
    s.CloseDeviceHandle();
    s.deviceOpen = false;
    return found == 0 ? VelStatus{kOk} : s.fail(kErrOpenDevice);
}

VEL_EXPORT VelStatus Vel_OpenDevice() { return S().OpenDevice(nullptr); }
VEL_EXPORT VelStatus Vel_CloseDevice() { return S().CloseDevice(true); }

VEL_EXPORT VelStatus Vel_GetProperty(uint8_t size, DevicePropertyRecord* record) {
    return S().GetProperty(size, record);
}

VEL_EXPORT VelStatus Vel_SetupScan(uint8_t size, ScanSetupRecord* record) { return S().SetupScan(size, record); }

VEL_EXPORT VelStatus Vel_StartScan() { return StartScan(library()); }
VEL_EXPORT VelStatus Vel_SmartScan(uint8_t size, ScanSetupRecord* record) { return SmartScan(library(), size, record); }
// Uses the same scan object that Vel_AbortScan hands to FinishScan, so reading lines and ending
// the scan work on shared state.
VEL_EXPORT VelStatus Vel_GetImage(uint16_t lines, uint8_t* buffer) {
    return GetImage(S(), library().scan(), lines, buffer);
}
VEL_EXPORT VelStatus Vel_AbortScan() {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    return static_cast<VelStatus>(FinishScan(s, library().scan()));
}

VEL_EXPORT VelStatus Vel_HomeCarriage() {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    // If the return failed but lastStatus is still 0, 1 is returned, since 0 would hide the
    // failure.
    return s.ReturnCarriageHome() == 0 ? VelStatus{kOk} : static_cast<VelStatus>(s.lastStatus ? s.lastStatus : 1);
}

VEL_EXPORT VelStatus Vel_FeedADFPaper() {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    return static_cast<VelStatus>(s.FeedPaper(false));
}

VEL_EXPORT VelStatus Vel_EjectADFPaper() {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    return static_cast<VelStatus>(s.FeedPaper(true));
}

VEL_EXPORT VelStatus Vel_GetButtonState(uint16_t* buttons) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    // GetButtonCode gives one code, so at most one bit is set here; Vel_GetButtonPhase can report
    // several buttons together. No button pressed is a success with word 0.
    const uint16_t word = buttonWord(buttonRow(s.modelRow), s.asic->GetButtonCode());
    if (buttons) *buttons = word;
    return s.succeed();
}

// The button state without the open around it (the monitor's look): nothing else of the scanner is
// touched, so polling it all day neither flashes the lamp nor wears it.
VEL_EXPORT VelStatus Vel_ReadButtons(uint16_t* buttons) {
    ScanSession& s = S();
    uint16_t code = 0;
    // A failed read passes its status on unchanged and leaves *buttons as it was.
    if (const VelStatus st = s.ReadButtonCode(code); st != kOk) return st;
    if (buttons) *buttons = buttonWord(buttonRow(s.modelRow), code);
    return kOk;
}

VEL_EXPORT VelStatus Vel_GetButtonPhase(uint16_t* buttons) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    const ButtonRow& row = buttonRow(s.modelRow);
    // Entry 8 of the row is the reference pattern, and the XOR leaves the bits that differ from
    // it. With a reference of 0x00F0 and a phase of 0x00E0, x is 0x0010, and each of the eight
    // entries containing that bit sets its own bit in the word.
    const uint16_t x = static_cast<uint16_t>(s.asic->GetButtonPhase() ^ row[8]);
    uint16_t word = 0;
    if (x != 0)
        for (int i = 0; i < 8; ++i)
            if (row[i] & x) word = static_cast<uint16_t>(word | (1u << i));
    if (buttons) *buttons = word;
    return s.succeed();
}

VEL_EXPORT VelStatus Vel_GetLightState(uint8_t lamp, uint8_t* state) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    if (lamp >= 2) return s.fail(kErrArgument);
    // The chip answers 0xFFFFFFFF or 0x8000 when it could not read the lamp; narrowed to a byte that
    // would read as "off", so a failed read is reported as a failure instead.
    const uint32_t v = s.asic->GetLampState(lamp);
    // Checked on the full 32 bits, before narrowing; *state keeps its old value on this path.
    if (v == 0xFFFFFFFFu || v == 0x8000u) return kStepFailed;
    if (state) *state = static_cast<uint8_t>(v);
    return s.succeed();
}

// Releases the latch, switches the lamp, then restores instant warm-up and sets the latch again.
// The session's lampLatch and instantWarmup mirror what was last sent to the chip, so each must
// change together with its chip call. Only on == 1 switches on; other values switch off.
VEL_EXPORT VelStatus Vel_SetLightState(uint8_t lamp, uint8_t on) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    if (lamp >= 2) return s.fail(kErrArgument);
    AsicDevice& a = *s.asic;
    // Set from the lamp index alone, for switching off as well; Vel_SetFilmShutterGain reads it
    // later.
    s.transparency = lamp == 1;
    if (s.lampLatch == 1) a.SetLampLatch(0);
    s.lampLatch = 0;
    if (on == 1 || lamp == 1) {
        if (s.instantWarmup == 1) a.SetInstantWarmup(0);
        s.instantWarmup = 0;
    }
    const uint32_t state = a.GetLampState(lamp);
    if (on == 1) {
        if (state == 0 && !a.SetLampState(lamp, 0)) return kStepFailed;
        // The lamp starts at full brightness, 0xFF, and gets its working code only after the 30 ms
        // wait.
        if (!a.SetLampState(lamp, 1) || !a.SetLampLumen(0xFF)) return kStepFailed;
        k470::platform::sleepMs(30);
        // A fixed code from the settings wins; otherwise lamp 1 takes the transparency unit's code
        // and lamp 0 the model's.
        const uint8_t code = s.settings.Fixed_Lamp_PWMCode ? s.settings.Lamp_PWM_Code_Setting
                             : lamp == 1                   ? transparencyUnit(s.transparencyUnitRow).lumenCode
                                                           : modelProfile(s.modelRow).lumenCode;
        if (!a.SetLampLumen(code)) return kStepFailed;
        if (code != 0) k470::platform::sleepMs(30);
    } else if (!a.SetLampState(lamp, 0)) {
        return kStepFailed;
    }
    // The cache block holds the wanted setting, the session field the current one. Warm-up
    // suspended above therefore comes back only if it was asked for.
    if (s.instantWarmup == 0 && s.cacheBlock[cache::kInstantWarmup] == 1) {
        a.SetInstantWarmup(1);
        s.instantWarmup = 1;
    }
    if (s.lampLatch == 0) a.SetLampLatch(1);
    s.lampLatch = 1;
    return s.succeed();
}

VEL_EXPORT VelStatus Vel_SetBulbState(uint8_t bulb, uint8_t on) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    if (bulb > 2) return s.fail(kErrArgument);
    // Any nonzero value means on here, unlike Vel_SetLightState, where only 1 does.
    s.asic->SetLampPower(bulb, on != 0);
    return s.succeed();
}

VEL_EXPORT VelStatus Vel_SetLightTimer(uint16_t minutes) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    // Zero passes through unchanged; other values are held to at most 50, so 120 becomes 50.
    if (minutes != 0) minutes = std::min<uint16_t>(50, std::max<uint16_t>(1, minutes));
    s.settings.Lamp_AutoOff_Time = minutes;
    // The timer is set to 0 before it gets the new time; for minutes == 0 both calls send 0.
    if (!s.asic->SetLampTimer(0) || !s.asic->SetLampTimer(minutes)) return kStepFailed;
    return s.succeed();
}

VEL_EXPORT VelStatus Vel_SetLampLumenCode(uint8_t code) {
    ScanSession& s = S();
    // Tests for the chip object rather than deviceOpen.
    if (!s.asic || !s.asic->SetLampLumen(code)) return kStepFailed;
    if (code != 0) k470::platform::sleepMs(30);
    return 0;
}

VEL_EXPORT uint8_t Vel_GetLampPreHeatState(uint8_t* state) {
    const uint8_t v = S().instantWarmup;
    if (state) *state = v;
    return v;
}

VEL_EXPORT uint8_t Vel_GetLampWarmupStatus(uint8_t* percent) {
    // Adding 0.5 before truncating rounds to the nearest whole percent: 49.5 gives 50, 49.4 gives
    // 49.
    const auto v = static_cast<uint8_t>(std::trunc(S().warmupProgress + 0.5f));
    if (percent) *percent = v;
    return v;
}

VEL_EXPORT VelStatus Vel_GetLampInstantWarmupState(uint8_t* state) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    uint8_t nvram = 0;
    s.ReadNvram(112, 1, &nvram);
    if (state) *state = nvram;
    // Starts as the NVRAM value, so if the chip read leaves it alone the two agree and no warning
    // appears. The caller gets the NVRAM value either way.
    uint8_t chip = nvram;
    s.asic->GetInstantWarmup(chip);
    if (chip != nvram && s.switches.diagnostics)
        k470::platform::messageBox(statusText(kWarnInstantWarmup), "Velkaro Warning Message!",
                                   k470::platform::MsgButtons::Ok, k470::platform::MsgIcon::Warning);
    return s.succeed();
}

VEL_EXPORT VelStatus Vel_SetLampInstantWarmupState(uint8_t state) {
    ScanSession& s = S();
    if (!open(s)) return s.fail(kErrNotAcceptable);
    s.instantWarmup = state;
    // Must precede UploadCalibrationCache, so that the uploaded block carries the new value.
    // Vel_SetLightState later compares this entry with s.instantWarmup.
    s.cacheBlock[cache::kInstantWarmup] = state;
    s.UploadCalibrationCache();
    s.WriteNvramBytes(112, 1, &state);
    s.asic->SetInstantWarmup(state);
    return s.succeed();
}

VEL_EXPORT float Vel_GetAspGainValue(uint16_t code) { return afeGainCodeToValue(code); }
VEL_EXPORT uint8_t Vel_GetAspGainCode(float value) { return afeGainValueToCode(value); }

VEL_EXPORT uint8_t Vel_SetScanThreadMethod(uint8_t method) {
    // The method is stored in full, while the return value only tells zero from nonzero.
    S().scanThreadMethod = method;
    return method != 0 ? 1 : 0;
}

VEL_EXPORT uint8_t Vel_SetMonoScanChannel(uint8_t channel) {
    // Channel 3 has no plane in the shading and gamma tables and the chip's filter would deliver
    // three channels for it, so it is taken as green like any other out-of-range value.
    S().settings.Mono_Scan_Channel = channel <= 2 ? channel : 1;
    // Returns the channel actually taken, so a caller that passed 5 sees 1.
    return static_cast<uint8_t>(S().settings.Mono_Scan_Channel);
}

VEL_EXPORT void Vel_SetTargetWhiteCode(uint16_t red, uint16_t green, uint16_t blue) {
    ScanSession& s = S();
    // Scales 8-bit codes to the 16-bit range: 240 becomes 61440. The product is a float, so a
    // larger code can't wrap around.
    s.settings.Target_White_Code = {red * 256.0f, green * 256.0f, blue * 256.0f};
    s.darkTarget = false;
}

VEL_EXPORT void Vel_SetFilmShutterGain(float red, float green, float blue) {
    ScanSession& s = S();
    s.settings.Film_Shutter_Gain = {red, green, blue};
    // Only ever switched on here, and only while the transparency lamp is the selected one.
    if (s.transparency) s.secondTable = true;
}

VEL_EXPORT uint32_t Vel_ReadNvram(uint8_t address, uint8_t count, uint8_t* buffer) {
    return S().ReadNvram(address, count, buffer);
}

VEL_EXPORT uint32_t Vel_SaveNvram(uint8_t address, uint8_t count, const uint8_t* data) {
    return S().SaveNvram(address, count, data);
}

VEL_EXPORT int Vel_ShowCalibrationInfo() {
    const auto answer = k470::platform::messageBox(S().reportText, "Velkaro Calibration Information Debugging Message",
                                                   k470::platform::MsgButtons::Ok, k470::platform::MsgIcon::Warning);
    (void)answer;
    return 1;  // the box's only button
}
