/*
 * Keeps the state of one scanner session: it finds and opens the device, reads and writes the
 * registry project, and stores calibration profiles for reuse. The probe fills in the handle, the
 * model row and the model name; a loaded project then overwrites the name and, if it names a known
 * model, the row. Steps report through fail, warn and succeed, which share lastStatus, while many
 * also return 0 for success or kStepFailed. The shading profiles travel between the working
 * buffers and the calibration memory under a key of stamp, light path mode and resolution index,
 * so those three must be set before a store or a restore.
 */
#include "scanner_access/session/ScanSession.h"

#include "platform/clock/Clock.h"
#include "platform/paths/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageSink.h"
#include "platform/usb/UsbBackendSelection.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/usb/UsbIds.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <utility>

namespace k470::velkaro {

namespace {

constexpr const char* kCaption = "Velkaro";
constexpr const char* kProjectKey = "SOFTWARE\\Velkaro";

// The library runs inside whatever program hosts the data source; that program's standard output is
// its own (JSON, a console application's text), so the progress lines go to standard error.
class StderrProgressSink final : public IProgressSink {
public:
    // The text is written as it comes, with no line end added, so callers supply their own.
    void write(const std::string& text) override {
        std::cerr << text;
        std::cerr.flush();
    }
};

}  // namespace

// The profile and coefficient buffers hold three planes of 43,008 entries, 129,024 in all, and the
// gamma buffer holds three curves of 65,536. StoreShadingProfiles, RestoreShadingProfiles and
// WriteToneMap rely on these sizes being in place from the start.
ScanSession::ScanSession(BuildSwitches s)
    : switches(s), progressSink(std::make_shared<StderrProgressSink>()), darkProfile(3 * kCalibrationPixels),
      brightProfile(3 * kCalibrationPixels), whiteCoefficients(3 * kCalibrationPixels), gammaCurves(3 * 65536),
      gapScratch(258048), asic(nullptr, DestroyAsicDevice) {
    // The folder set-up reads switches.diagnostics, which the initialiser list has already set.
    SetupWorkFolders();
    // Without the built-in chip device the stagger mask and film inversion are the software's job.
    settings.Image_Mask_Stagger = switches.builtInChipDevice ? 0 : 1;
    settings.Film_Output_Invert = switches.builtInChipDevice ? 0 : 1;
    // With the switch off the pointer stays null. The carriage and slide moves use it without a
    // check, so they need a device to be set first.
    if (switches.builtInChipDevice) asic.reset(CreateAsicDevice());
}

// asic is the last member declared, so it is destroyed first, through DestroyAsicDevice, while the
// device handle and the buffers still exist.
ScanSession::~ScanSession() = default;

// ---------------------------------------------------------------- timing

uint8_t timingCodeAt(const ScanSession& s, uint32_t timingIndex) {
    // Zero means the setting is not in use, so the list decides. Index 4 gives code 6, while index
    // 12 lies past the nine entries and gives the first code, 1.
    if (s.settings.Scan_Timing_Speed != 0) return s.settings.Scan_Timing_Speed;
    return kTimingCodeList[timingIndex < kTimingCodeList.size() ? timingIndex : 0];
}

// ---------------------------------------------------------------- status

VelStatus ScanSession::fail(VelStatus code) {
    // The status is stored whatever the switches say; only the message box depends on diagnostics.
    // The code is handed back so that a caller can fail and return in one statement.
    lastStatus = code;
    if (switches.diagnostics) {
        char title[80];
        // The code is shown in hexadecimal with at least two digits, so 26 appears as 1Ah.
        std::snprintf(title, sizeof title, "%s Error Message! (Code:%02Xh)", kCaption, code);
        platform::messageBox(statusText(code), title, platform::MsgButtons::Ok, platform::MsgIcon::Error);
    }
    return code;
}

void ScanSession::warn(VelStatus code) {
    // A warning replaces the last status just as an error does. ReturnCarriageHome and
    // ReturnSlideHome test lastStatus at their end, so a warning raised on the way makes them
    // return 1 even when the moves themselves worked.
    lastStatus = code;
    if (switches.diagnostics) {
        const std::string title = std::string(kCaption) + " Warning Message!";
        platform::messageBox(statusText(code), title, platform::MsgButtons::Ok, platform::MsgIcon::Warning);
    }
}

VelStatus ScanSession::succeed() {
    // fail and warn only ever set a code, so an earlier one stays in lastStatus until it is
    // cleared here or overwritten.
    lastStatus = 0;
    return 0;
}

void ScanSession::progress(const std::string& text) {
    // A null sink is allowed and drops the text.
    if (progressSink) progressSink->write(text);
}

// ---------------------------------------------------------------- folders

void ScanSession::SetupWorkFolders() {
    const auto work = platform::paths::root() / "Velkaro";
    // Both folder strings end in a slash because file names are appended to them directly, as
    // WriteToneMap does.
    workFolder = work.string() + "/";
    testFolder = (work / "VelTest").string() + "/";
    // The folder is created only for diagnostics, which is also the condition under which
    // WriteToneMap writes into it. The test folder gets a path here but is not created.
    if (switches.diagnostics) platform::paths::ensureDir(work);
}

// ---------------------------------------------------------------- probe

bool ScanSession::CloseDeviceHandle() {
    // The handle is shared, so the device object lives on until the last other holder lets go of
    // it.
    deviceHandle.reset();
    return true;
}

// Takes the first listed device that matches the IDs, opens and has a row in the model table. A
// candidate that fails one of these is passed over and the search goes on.
uint32_t ScanSession::ProbeDevice() {
    std::string error;
    const uint16_t vendor = velkaro::vendorId();
    auto backend = platform::usb::selectBackend(vendor, kK470ProductId, error);
    if (!backend) return kStepFailed;
    std::vector<platform::usb::UsbDeviceInfo> devices = backend->enumerate(error);
    // The still-image driver offered 128 device names; the bus never holds more than that here.
    if (devices.size() > 128) devices.resize(128);
    for (const auto& info : devices) {
        // An empty explicit name lets every device through; otherwise the name must match exactly.
        if (!explicitDeviceName.empty() && info.name != explicitDeviceName) continue;
        const auto& d = info.descriptor;
        // The IDs are recorded before they are compared, so after a failed probe they show the
        // last device looked at, not a match.
        vendorId = d.idVendor;
        productId = d.idProduct;
        if (d.idVendor != vendor || d.idProduct != kK470ProductId) continue;
        std::shared_ptr<platform::usb::IUsbDevice> handle;
        // The second attempt is made only when the first returned no handle.
        for (int attempt = 0; attempt < 2 && !handle; ++attempt)
            handle = backend->open(d.idVendor, d.idProduct, info.name, error);
        if (!handle) continue;
        const uint32_t row = modelRowForIds(d.idVendor, d.idProduct);
        // The local handle is dropped at the end of this pass, so a device without a model row is
        // not kept open by the probe.
        if (row == kNoModel) continue;
        // Session state is changed only once opening and model lookup have both succeeded. Until
        // then the previous handle, model row and name stay as they were.
        deviceHandle = std::move(handle);
        modelRow = row;
        std::memset(modelName, 0, sizeof modelName);
        std::memcpy(modelName, modelTable()[row], sizeof modelName);
        return 0;
    }
    return kStepFailed;
}

// ---------------------------------------------------------------- registry project

namespace {

// One setting of the project: its subkey, value name and the writer's default text.
struct ProjectValue {
    const char* subkey;
    const char* name;
    // The text may carry a unit or range hint after the number. It must stay within 31 characters,
    // because the writer stores it in 32 bytes including the terminating zero.
    const char* text;
};

// These are the texts written into a new project, not the values the session starts with, and the
// two differ in places: Lamp_AutoOff_Time is 30 here and 20 in Settings, Auto_GoHome_Enable is 0
// here and 1 there. Changing one does not change the other.
const ProjectValue kProjectValues[] = {
    {"Control Set", "Scan_Quality_Speed", "1"},
    {"Control Set", "Scan_Bound_Default", "1"},
    {"Control Set", "Scan_Timer_Dynamic", "1"},
    {"Control Set", "Scan_Light_TurnOff", "0"},
    {"Control Set", "Scan_Motor_ShutOff", "0"},
    {"Control Set", "Scan_Slide_ShutOff", "0"},
    {"Control Set", "Scan_Motor_Reverse", "0"},
    {"Control Set", "Lamp_AutoOff_Quick", "0"},
    {"Control Set", "Calibration_Enable", "1"},
    {"Control Set", "Calibration_Always", "0"},
    {"Control Set", "ASP_Adjust_Disable", "0"},
    {"Control Set", "ASP_Finetune_Quick", "1"},
    {"Control Set", "Shading_Treat_None", "0"},
    {"Control Set", "Shading_Treat_Soft", "0"},
    {"Control Set", "Gamma_Correct_None", "0"},
    {"Control Set", "Gamma_Correct_Soft", "0"},
    {"Control Set", "Gamma_Correct_True", "0"},
    {"Control Set", "Check_Hardware_IDs", "1"},
    {"Control Set", "Check_Light_Status", "1"},
    {"Control Set", "Lock_Detect_Always", "0"},
    {"Control Set", "Bound_Check_Always", "0"},
    {"Control Set", "Auto_GoHome_Enable", "0"},
    {"Control Set", "Safe_GoHome_Enable", "0"},
    {"Control Set", "Fixed_Lamp_PWMCode", "0"},
    {"Control Set", "Fixed_AFE_Clamping", "0"},
    {"Control Set", "Fixed_AFE_GainCode", "0"},
    {"Control Set", "Hyper_Gain_Disable", "0"},
    {"Control Set", "DAC_Adjust_LightOn", "1"},
    {"Control Set", "Quick_Move_Disable", "0"},
    {"Control Set", "Motor_Curve_Enable", "1"},
    {"Control Set", "Motor_Rover_Enable", "1"},
    {"Control Set", "Image_Mask_Stagger", "1"},
    {"Control Set", "Image_Fuzzy_Smooth", "0"},
    {"Control Set", "Film_Output_Invert", "1"},
    {"Control Set", "Open_Exposure_Time", "0"},
    {"Control Set", "Show_Progress_Time", "0"},
    {"Control Set", "Recover_Sensor_Gap", "1"},
    {"Control Set", "Dummy_Line_Default", "1"},
    {"Control Set", "XPA_Operation_Mode", "0"},
    {"Control Set", "XPA_Detect_Disable", "0"},
    {"Control Set", "XPA_ScanBound_Zero", "0"},
    {"Parameter", "Lamp_WarmUp_Delta", "0  (%)"},
    {"Parameter", "Lamp_WarmUp_Level", "0  (8-bit)"},
    {"Parameter", "Lamp_WarmUp_Timer", "0  (second)"},
    {"Parameter", "Lamp_AutoOff_Time", "30 (minute)"},
    {"Parameter", "Scan_Timing_Speed", "0  (0-128)"},
    {"Parameter", "Dummy_Scan_Cycles", "0  (0-255)"},
    {"Parameter", "Profile_ScanLines", "0  (0-255)"},
    {"Parameter", "Mono_Scan_Channel", "1  (R:0/G:1/B:2)"},
    {"Parameter", "Gamma_Curve_Index", "1, 1, 1  (R,G,B)"},
    {"Parameter", "Target_White_Code", "0, 0, 0  (R,G,B)"},
    {"Parameter", "Film_Shutter_Gain", "0, 0, 0  (R,G,B)"},
    {"Mechanism", "Motor_FStep_Resolution", "0  (dpi)"},
    {"Mechanism", "Slide_FStep_Resolution", "0  (dpi)"},
    {"Mechanism", "Scan_Window_Full_Width", "0  (milli-meter)"},
    {"Mechanism", "Scan_Window_Full_Lenth", "0  (milli-meter)"},
    {"Mechanism", "Scan_Edge_Start_Pixels", "0  (pixel)"},
    {"Mechanism", "Scan_Edge_Start_FSteps", "0  (full-step)"},
    {"Mechanism", "Template_Scan_Location", "0.0  (milli-meter)"},
    {"Mechanism", "ReferMark_EdgeX_Offset", "0.0  (milli-meter)"},
    {"Mechanism", "ReferMark_EdgeY_Offset", "0.0  (milli-meter)"},
    {"OpticElect", "Lamp_PWM_Code_Setting", "0  (0-FFh)"},
    {"OpticElect", "AFE_Gain_Code_Setting", "0, 0, 0  (R,G,B)"},
    {"Test ToolKit", "MotorTest_RunIn_Length", "10.0  (inch)"},
    {"Test ToolKit", "MotorTest_Steper_Phase", "0  (1:full/2:half/4:quarter)"},
    {"Test ToolKit", "CalibraTest_Resolution", "50  (dpi)"},
    {"Test ToolKit", "LoopTest_Interval_Time", "0  (second)"},
    {"Test ToolKit", "Pause_Scan_Break_Lines", "0  (lines)"},
};

// Each subkey named in kProjectValues must be listed here too, since WriteProjectDefaults creates
// these keys before it sets values under them.
const char* const kSubkeys[] = {"Control Set", "Parameter", "Mechanism", "OpticElect", "Test ToolKit"};

// A string value of a fixed byte length: the text, its terminating zero and zero padding.
platform::RegValue paddedString(const char* text, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    // Copying at most length - 1 bytes keeps the last byte zero, so an overlong text is cut but
    // still terminated. The length must be at least 1, or the subtraction wraps. The six
    // characters of "0  (%)" in a 32-byte value are followed by 26 zeros.
    std::memcpy(bytes.data(), text, std::min(std::strlen(text), length - 1));
    return platform::RegValue{platform::RegType::Sz, std::move(bytes)};
}

// The text of a string value up to its first zero; empty when missing.
std::string readText(const std::string& key, const char* name) {
    auto value = platform::registry().getValue(platform::Hive::LocalMachine, key, name);
    if (!value) return {};
    const auto& d = value->data;
    // Stopping at the first zero removes the padding that paddedString adds. A value without a
    // zero is taken whole.
    return std::string(d.begin(), std::find(d.begin(), d.end(), uint8_t{0}));
}

}  // namespace

// Reads only the version and the model name from the project. A missing key or a registry
// exception is an error, while a differing version is only a warning and loading goes on.
uint32_t ScanSession::LoadProject() {
    auto& reg = platform::registry();
    try {
        if (!reg.keyExists(platform::Hive::LocalMachine, kProjectKey)) {
            fail(kErrProject);
            return kStepFailed;
        }
        // The limits match the sizes the writer uses: 11 characters plus a zero make its 12-byte
        // version, and 15 plus a zero fill the 16-byte modelName, so the copy below cannot overrun
        // and the name stays terminated.
        const std::string version = readText(kProjectKey, "Velkaro_Version").substr(0, 11);
        const std::string model = readText(kProjectKey, "Target_Model_ID").substr(0, 15);
        std::memset(modelName, 0, sizeof modelName);
        std::memcpy(modelName, model.data(), model.size());
        // The expected version may stand anywhere in the stored text; an exact match is not
        // required.
        if (version.find(kVersionText) == std::string::npos) warn(kWarnProjectVersion);
    } catch (const platform::RegistryError&) {
        fail(kErrProject);
        return kStepFailed;
    }
    uint32_t index = kNoModel;
    for (uint32_t i = 0; i < kModelCount; ++i)
        if (std::strncmp(modelTable()[i], modelName, sizeof modelName) == 0) {
            index = i;
            break;
        }
    // A project naming no model keeps the model row the probe found.
    if (index != kNoModel) modelRow = index;
    // An unknown model is recorded as kNoModel, although modelName already holds the project's
    // text. WriteProjectDefaults then falls back to row 0.
    projectModelIndex = index;
    return 0;
}

void ScanSession::WriteProjectDefaults() {
    auto& reg = platform::registry();
    const auto hive = platform::Hive::LocalMachine;
    const std::string key = kProjectKey;
    try {
        // The project key is made first, then its subkeys, then the values inside them.
        reg.createKey(hive, key);
        for (const char* sub : kSubkeys) reg.createKey(hive, key + "\\" + sub);
        reg.setValue(hive, key, "Velkaro_Version", paddedString(kVersionText, 12));
        const uint32_t row = projectModelIndex < kModelCount ? projectModelIndex : 0;
        reg.setValue(hive, key, "Target_Model_ID", paddedString(modelTable()[row], 16));
        for (const ProjectValue& v : kProjectValues)
            reg.setValue(hive, key + "\\" + v.subkey, v.name, paddedString(v.text, 32));
        // The exposure list runs parallel to kExposureResolutions, so both must keep the same
        // order and the list must be at least as long.
        const auto& exposures = exposureTimes(row);
        for (size_t i = 0; i < kExposureResolutions.size(); ++i) {
            char name[32], text[32];
            // A resolution of 300 gives the name ExposureTime_0300_dpi, and an exposure of 7.5
            // gives the text " 7.50 (milli-second)".
            std::snprintf(name, sizeof name, "ExposureTime_%04i_dpi", kExposureResolutions[i]);
            std::snprintf(text, sizeof text, "%5.2f (milli-second)", exposures[i]);
            reg.setValue(hive, key + "\\OpticElect", name, paddedString(text, 32));
        }
    } catch (const platform::RegistryError&) {
        // The writer does not check its registry calls; a failed write leaves the project as it was.
    }
}

void ScanSession::LoadTestSettings() {
    // Only the project-at-open switch reads the test settings; the delivered library runs on its
    // built-in values.
}

// ---------------------------------------------------------------- calibration memory

void ScanSession::StoreShadingProfiles() {
    // An index past the 14 slots stores nothing and reports nothing.
    if (resolutionIndex >= calibrationMemory.size()) return;
    // There is one slot for each resolution index, so a store in another light path mode at the
    // same resolution replaces the earlier profile.
    CalibrationSlot& slot = calibrationMemory[resolutionIndex];
    std::memcpy(slot.stamp, cacheStamp, sizeof slot.stamp);
    slot.mode = lightPathMode;
    slot.profile.assign(darkProfile.begin(), darkProfile.end());
    // The bright profile has a single slot for all resolutions, so each full start replaces the
    // one before. That is why this slot also records its resolution index, which the dark slots
    // show by their position.
    if (fullStart) {
        std::memcpy(fullStartSlot.stamp, cacheStamp, sizeof fullStartSlot.stamp);
        fullStartSlot.mode = lightPathMode;
        fullStartSlot.resolutionIndex = resolutionIndex;
        fullStartSlot.profile.assign(brightProfile.begin(), brightProfile.end());
    }
}

// All checks come before any copying, so a failed restore leaves both working profiles untouched
// and the caller can calibrate instead.
uint32_t ScanSession::RestoreShadingProfiles() {
    if (resolutionIndex >= calibrationMemory.size()) return kStepFailed;
    const CalibrationSlot& slot = calibrationMemory[resolutionIndex];
    // The stamp and the mode must both match, because a profile taken under another stamp or light
    // path does not belong to this scan.
    if (std::strncmp(slot.stamp, cacheStamp, sizeof slot.stamp) != 0 || slot.mode != lightPathMode) return kStepFailed;
    if (fullStart && (std::strncmp(fullStartSlot.stamp, cacheStamp, sizeof cacheStamp) != 0 ||
                      fullStartSlot.mode != lightPathMode || fullStartSlot.resolutionIndex != resolutionIndex))
        return kStepFailed;
    // A slot gets its profile when one is first stored; one never stored stands for zeros.
    const auto restore = [](platform::ZeroedVector<uint16_t>& to, const std::vector<uint16_t>& from) {
        if (from.empty())
            to.assign(3 * kCalibrationPixels, 0);
        else
            to.assign(from.begin(), from.end());
    };
    // Either branch above fills the working buffer anew; a slot without a profile yields the full
    // 129,024 zeros, so the buffer keeps its size.
    restore(darkProfile, slot.profile);
    if (fullStart) restore(brightProfile, fullStartSlot.profile);
    return 0;
}

// ---------------------------------------------------------------- diagnostics files

void ScanSession::WriteToneMap() {
    if (!switches.diagnostics) return;
    // Binary mode keeps the explicit carriage return and line feed pairs exactly as written.
    std::ofstream out(workFolder + "ToneMap.txt", std::ios::binary);
    if (!out) return;
    char line[128];
    std::snprintf(line, sizeof line, "***<< %s >>***<< %s >>***\r\n<Index>----< R >-< G >-< B >", kVersionText,
                  modelName);
    out << line;
    for (int i = 0; i < 256; ++i) {
        // The curves have 65,536 entries of 16 bits, so an 8-bit level is looked up at 256 times
        // its value and the result is cut to its top byte. Level 200 reads entry 51,200; a stored
        // 51,200 prints as 200.
        std::snprintf(line, sizeof line, "\r\n [%03i] --> [%03i],[%03i],[%03i]", i, gammaCurve(0)[i * 256] >> 8,
                      gammaCurve(1)[i * 256] >> 8, gammaCurve(2)[i * 256] >> 8);
        out << line;
    }
}

}  // namespace k470::velkaro
