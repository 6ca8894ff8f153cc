#pragma once
// The scanner access library's one session: identity of the device, the state the exports share,
// the settings of the registry project with their built-in values, the calibration cache and
// calibration memory, the gamma curves, and the steps of open, close, moves and line work.

#include "platform/memory/ZeroedAllocator.h"
#include "scanner_access/base/StatusCodes.h"
#include "scanner_access/base/VelkaroTypes.h"
#include "scanner_access/chip/AsicTypes.h"
#include "scanner_access/model/ModelTables.h"
#include "scanner_access/session/LineTools.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <string>
#include <vector>

namespace k470::platform::usb {
class IUsbDevice;
}

namespace k470::velkaro {

// The session's smoothing loops at each processor level this machine runs, the widest first (the one
// ScanSession::SmoothLines uses): weights in steps of 2^-28, 16-bit samples where `wide`. `room` holds
// a line's sums and chains; it is grown as needed and kept by the caller, as the scan smooths a line a
// call.
using SmoothKernel = void (*)(const uint32_t* weights, uint32_t pixels, uint32_t lines, bool colour, bool wide,
                              const uint8_t* input, uint8_t* output, std::vector<uint64_t>& room);
std::vector<std::pair<std::string, SmoothKernel>> smoothingLevelsThisMachineRuns();
// The same for ScanSession::SmoothLineArt: n lines of 8-bit grey (rows holds n + 2, which it may
// overwrite) into n lines of line art, p / 8 bytes each.
using LineArtKernel = void (*)(const uint32_t* weights, uint32_t pixels, uint32_t lines, uint8_t* rows, uint8_t* bits,
                               std::vector<uint64_t>& room);
std::vector<std::pair<std::string, LineArtKernel>> lineArtLevelsThisMachineRuns();

class AsicDevice;

// Build switches of the library. The delivered configuration: no diagnostics, no project at open,
// the built-in chip device.
struct BuildSwitches {
    bool diagnostics = false;
    bool projectAtOpen = false;
    bool builtInChipDevice = true;
};

// Progress lines of calibration and warm-up: standard output, or whatever a test installs.
class IProgressSink {
public:
    virtual ~IProgressSink() = default;
    virtual void write(const std::string& text) = 0;
};

// The settings of the registry project, named as their registry values.
struct Settings {
    // Control Set
    uint8_t Scan_Quality_Speed = 1, Scan_Bound_Default = 1, Scan_Timer_Dynamic = 0, Calibration_Enable = 1,
            ASP_Finetune_Quick = 1, Check_Hardware_IDs = 1, Check_Light_Status = 1, DAC_Adjust_LightOn = 1,
            Motor_Curve_Enable = 1, Motor_Rover_Enable = 1, Image_Mask_Stagger = 0, Film_Output_Invert = 0,
            Recover_Sensor_Gap = 1, Dummy_Line_Default = 1;
    uint8_t Scan_Light_TurnOff = 0, Scan_Motor_ShutOff = 0, Scan_Slide_ShutOff = 0, Scan_Motor_Reverse = 0,
            Lamp_AutoOff_Quick = 0, Calibration_Always = 0, ASP_Adjust_Disable = 0, Shading_Treat_None = 0,
            Shading_Treat_Soft = 0, Gamma_Correct_None = 0, Gamma_Correct_Soft = 0, Gamma_Correct_True = 0,
            Lock_Detect_Always = 0, Bound_Check_Always = 0, Auto_GoHome_Enable = 1, Safe_GoHome_Enable = 0,
            Fixed_Lamp_PWMCode = 0, Fixed_AFE_Clamping = 0, Fixed_AFE_GainCode = 0, Hyper_Gain_Disable = 0,
            Quick_Move_Disable = 0, Image_Fuzzy_Smooth = 0, Open_Exposure_Time = 0, Show_Progress_Time = 0,
            XPA_Operation_Mode = 0, XPA_Detect_Disable = 0, XPA_ScanBound_Zero = 0;
    // Parameter
    double Lamp_WarmUp_Delta = 0;
    float Lamp_WarmUp_Level = 0;
    uint32_t Lamp_WarmUp_Timer = 0;  // ms
    uint16_t Lamp_AutoOff_Time = 20;
    uint8_t Scan_Timing_Speed = 0, Dummy_Scan_Cycles = 0, Profile_ScanLines = 0;
    uint32_t Mono_Scan_Channel = 1;
    std::array<float, 3> Gamma_Curve_Index = {1.0f, 1.0f, 1.0f};
    std::array<float, 3> Target_White_Code = {0, 0, 0};  // x 256
    std::array<float, 3> Film_Shutter_Gain = {0, 0, 0};
    // Mechanism
    uint16_t Motor_FStep_Resolution = 0, Slide_FStep_Resolution = 0;
    float Scan_Window_Full_Width = 0, Scan_Window_Full_Lenth = 0;
    uint16_t Scan_Edge_Start_Pixels = 0, Scan_Edge_Start_FSteps = 0;
    float Template_Scan_Location = 0, ReferMark_EdgeX_Offset = 0, ReferMark_EdgeY_Offset = 0;
    // OpticElect
    uint8_t Lamp_PWM_Code_Setting = 0;
    std::array<uint8_t, 3> AFE_Gain_Code_Setting = {0, 0, 0};
    std::array<float, 14> ExposureTime = {};  // by kExposureResolutions
    // Test ToolKit
    float MotorTest_RunIn_Length = 0;
    uint32_t MotorTest_Steper_Phase = 2;
    uint16_t CalibraTest_Resolution = 0;
    uint32_t LoopTest_Interval_Time = 0;
    uint16_t Pause_Scan_Break_Lines = 0;
};

// The 512-byte calibration block kept in the chip's memory.
namespace cache {
inline constexpr uint32_t kSize = 512;
inline constexpr uint32_t kChecksum = 0x000;
inline constexpr uint32_t kReserved = 0x004;
inline constexpr uint32_t kStamp = 0x005;
inline constexpr uint32_t kVersion = 0x019;
inline constexpr uint32_t kLastResolutionIndex = 0x028;
inline constexpr uint32_t kLastMode = 0x02C;
inline constexpr uint32_t kScanCount = 0x030;
inline constexpr uint32_t kInstantWarmup = 0x034;
inline constexpr uint32_t kMarkFound = 0x035;
inline constexpr uint32_t kLightBoxFound = 0x036;
inline constexpr uint32_t kMarkX = 0x038;
inline constexpr uint32_t kMarkY = 0x03A;
inline constexpr uint32_t kLightBoxX = 0x03C;
inline constexpr uint32_t kLightBoxY = 0x03E;
inline constexpr uint32_t kReflectiveCalibration = 0x040;
inline constexpr uint32_t kTransparencyCalibration = 0x042;
inline constexpr uint32_t kReportWidth = 0x044;
inline constexpr uint32_t kTransparencyReferenceX = 0x048;
inline constexpr uint32_t kFullWarmupLevel = 0x04A;
inline constexpr uint32_t kWarmupLevel = 0x04E;
inline constexpr uint32_t kCalibratedMask = 0x0A2;
inline constexpr uint32_t kLumenCode = 0x0A8;
inline constexpr uint32_t kAfeDarkOffset = 0x0D2;
inline constexpr uint32_t kAfeClamp = 0x0D5;
inline constexpr uint32_t kAfeOffset = 0x0D8;
inline constexpr uint32_t kAfeGain = 0x156;
inline constexpr uint32_t kSummedFrom = 0x004;
inline constexpr uint32_t kSummedBytes = 464;
inline constexpr uint32_t kStampSize = 20;
}  // namespace cache

inline constexpr int kCalibrationPixels = 43008;
inline constexpr int kResolutionIndexes = 14;

class ScanSession {
public:
    explicit ScanSession(BuildSwitches switches = {});
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // ---- status ----
    VelStatus fail(VelStatus code);  // stores the code as the last status (and shows it with diagnostics)
    void warn(VelStatus code);       // a warning: stored, the operation goes on
    VelStatus succeed();             // last status := 0

    // ---- environment (session) ----
    void SetupWorkFolders();
    uint32_t ProbeDevice();  // 0 found (device left open), 1 not found
    bool CloseDeviceHandle();
    uint32_t LoadProject();  // 0 read, 1 missing
    void WriteProjectDefaults();
    void LoadTestSettings();
    void StoreShadingProfiles();
    uint32_t RestoreShadingProfiles();
    void WriteToneMap();
    void progress(const std::string& text);

    // ---- records ----
    VelStatus GetProperty(uint8_t size, DevicePropertyRecord* record);
    VelStatus SetupScan(uint8_t size, ScanSetupRecord* record);

    // ---- open and close ----
    VelStatus OpenDevice(const char* devicePath = nullptr);
    VelStatus CloseDevice(bool closeHandle = true);
    // The button event code alone, for a monitor that looks every fraction of a second: the device is
    // found, spoken to, read and given back. Unlike the full open it lights no lamp (which the close
    // would put out again at every look), moves nothing and writes no register, the cache or the
    // non-volatile memory. An open device is read as it is.
    VelStatus ReadButtonCode(uint16_t& code);
    VelStatus OpenScanner();
    void ApplyModelDefaults();
    VelStatus CheckConfigureSize();
    VelStatus CheckChipName();
    uint32_t WaitLampReady();
    uint32_t InitCalibrationCache();
    uint32_t VerifyCalibrationCache();
    uint32_t UploadCalibrationCache();

    // ---- non-volatile memory ----
    uint32_t ReadNvram(uint8_t address, uint8_t count, uint8_t* buffer);
    uint32_t SaveNvram(uint8_t address, uint8_t count, const uint8_t* data);
    uint32_t WriteNvramBytes(uint8_t address, uint8_t count, const uint8_t* data);

    // ---- moves ----
    uint32_t fullTravelSteps() const;
    uint32_t stepsForMm(float mm) const;
    uint32_t MoveCarriage(int32_t target, float speedMsPerStep);
    uint32_t SeekHome(float speedMsPerStep);
    uint32_t RehomeCarriage(bool quick);
    uint32_t CheckAsicHealth();
    uint16_t CheckMotorTableSize(uint32_t stepMode, uint32_t distance, float speed, bool accelerate);
    uint32_t DriveCarriageHome(uint32_t distance, float speed, bool accelerate, bool verify);
    uint32_t DriveSlideHome(uint32_t distance, float speed, bool accelerate, bool verify);
    uint32_t MoveSlideMotor(int32_t target, float speed, bool accelerate);
    uint32_t ReturnAfterScan(uint32_t distance, float speed, bool slide);
    uint32_t ReturnCarriageHome();
    uint32_t ReturnSlideHome();
    uint32_t FeedPaper(bool eject);

    // ---- line steps ----
    void SoftShading(uint32_t pixels, uint32_t lines, uint8_t* buffer);
    void SoftGamma(uint32_t pixels, uint32_t lines, uint8_t* buffer);
    void RecoverSensorGap(uint32_t pixels, uint32_t lines, uint8_t* buffer);
    void SmoothLines(uint32_t pixels, uint32_t lines, const uint8_t* input, uint8_t* output);
    // Line art of grey lines: SmoothLines in place, then LineTools::ThresholdLineArt, in one step.
    void SmoothLineArt(uint32_t pixels, uint32_t lines, uint8_t* rows, uint8_t* bits);
    std::array<uint32_t, 4> smoothingWeights() const;  // in steps of 2^-28
    void BuildGammaCurves();
    void CopyGammaTables(const uint16_t* red, const uint16_t* green, const uint16_t* blue);

    // The sensor pixel at which a delivered line begins, for gap recovery.
    uint32_t lineStartSensorPixel() const;

    // ---- fields ----
    BuildSwitches switches;
    Settings settings;
    std::shared_ptr<IProgressSink> progressSink;

    // identity
    std::string explicitDeviceName;  // empty: let the probe try every device
    std::shared_ptr<platform::usb::IUsbDevice> deviceHandle;
    char modelName[16] = {};
    uint32_t modelRow = kNoModel;
    uint32_t projectModelIndex = kNoModel;
    uint32_t transparencyUnitRow = 0, chipIndex = 0, afeIndex = 0, sensorRow = 0, sensorKind = 0, fourthIndex = 0;
    uint16_t vendorId = 0, productId = 0;
    uint32_t interfaceIndex = 0;
    uint32_t xResolutionSet = 0, yResolutionSet = 0;
    uint8_t propertyByte = 137;
    char cacheStamp[cache::kStampSize] = {};
    uint8_t chipVariant = 0;
    uint32_t chipIdentity = 0;
    uint32_t accessoryCode = 0;
    uint16_t slideMotorResolution = 0;

    // shared state
    uint32_t lastStatus = 0;
    bool deviceOpen = false;
    bool chipOpen = false;
    bool setupDone = false, scanning = false, smartScan = false, reversePass = false;
    uint8_t lampLatch = 1;
    uint8_t instantWarmup = 0;
    bool testMode = false;
    uint32_t firstSetupTime = 0, setupTime = 0, lastFinishTime = 0, warmupTime = 0, calibrationTime = 0;
    uint16_t dynamicScanTimer = 600;
    uint8_t currentLumenCode = 255;
    uint8_t scanThreadMethod = 0;
    uint8_t qualityByte = 0;
    float warmupProgress = 0;  // percent
    bool cacheValid = false;
    uint32_t scanCount = 0;
    bool markFound = false, lightBoxFound = false;
    bool detectEnabled = true;  // the inverse of XPA_Detect_Disable

    // placement
    uint16_t referenceMarkX = 0, referenceMarkY = 0, lightBoxX = 0, lightBoxY = 0;
    int16_t reflectiveCalibrationPosition = 0, transparencyCalibrationPosition = 0;
    float reportWidthInches = 0;
    uint16_t transparencyReferenceX = 0;

    // scan set-up (records)
    bool fullStart = false, feeder = false, filmArea = false, transparency = false, slideMotor = false;
    bool negative = false, secondTable = false, darkTarget = false;
    uint8_t lightPathMode = 0;
    bool colour = true, lineArt = false, highDepth = false, customGamma = false;
    uint8_t scanMode = 0;
    uint8_t depth = 8;
    uint8_t colourOrderCode = 36;
    uint8_t planeOrder = 0;
    uint16_t leftStart = 0, rightEnd = 0;
    int32_t topLine = 0, bottomLine = 0;
    uint16_t requestedXResolution = 0, xResolution = 0, yResolution = 0;
    uint16_t pixelsPerLine = 0;
    uint32_t linesToScan = 0, remainingLines = 0, outputLines = 0;
    double bytesPerLine = 0;
    uint32_t outputBytesPerLine = 0;
    double totalBytes = 0;
    const uint16_t* gammaAddress = nullptr;
    uint32_t resolutionIndex = 0;
    uint32_t timingMode = 0;

    // motors
    uint32_t motorNumber = 1;
    uint32_t stepMode = 2;
    int32_t carriagePosition = 0, slidePosition = 0;
    float moveSpeed = 0;
    uint16_t moveEntries = 0;
    MotorMoveRecord moveRecord;
    std::array<float, 1024> accelerationTable = {};

    // calibration
    std::array<uint8_t, cache::kSize> cacheBlock = {};
    std::string reportText;  // at most 2,047 characters
    // Zeros until written, with pages only where a calibration writes (the session is made when the
    // library is loaded, whatever will be scanned).
    platform::ZeroedVector<uint16_t> darkProfile;  // 3 planes of kCalibrationPixels
    platform::ZeroedVector<uint16_t> brightProfile;
    platform::ZeroedVector<float> whiteCoefficients;
    struct CalibrationSlot {
        char stamp[cache::kStampSize] = {};
        uint8_t mode = 0;
        uint32_t resolutionIndex = 0;
        std::vector<uint16_t> profile;  // empty until a profile is stored
    };
    std::array<CalibrationSlot, kResolutionIndexes> calibrationMemory;
    CalibrationSlot fullStartSlot;

    // gamma curves, red, green, blue
    platform::ZeroedVector<uint16_t> gammaCurves;
    uint16_t* gammaCurve(int channel) { return gammaCurves.data() + channel * 65536; }

    platform::ZeroedVector<uint8_t> gapScratch;
    std::vector<uint64_t> smoothRoom;  // the smoothing's sums and chains, kept from line to line
    LineTools lineTools;

    std::string workFolder, testFolder;

    // The chip device; made with the session.
    std::unique_ptr<AsicDevice, void (*)(AsicDevice*)> asic;
};

// The timing codes a timing index selects.
inline constexpr std::array<uint8_t, 9> kTimingCodeList = {1, 2, 3, 4, 6, 8, 12, 16, 24};

// The timing code of a scan and of its calibration scans, which is also the calibration's pixel
// divider: Scan_Timing_Speed when set, else the list entry at the timing index (the first entry
// for an index past the list).
uint8_t timingCodeAt(const ScanSession& s, uint32_t timingIndex);

}  // namespace k470::velkaro
