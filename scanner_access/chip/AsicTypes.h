#pragma once
// The records that cross the chip device interface: model info, chip info, the scan request and the
// engine's form of it, and the motor move record of a table-driven move.

#include "platform/usb/UsbDevice.h"

#include <cstdint>
#include <memory>

namespace k470::velkaro {

// Size tags the device answers for its records; they travel as constants, the in-memory records
// carry native pointers.
inline constexpr uint8_t kAsicModelInfoSize = 20;
inline constexpr uint8_t kAsicChipInfoSize = 16;
inline constexpr uint8_t kAsicScanRequestSize = 104;

inline constexpr uint32_t kAsicErrorOpen = 0x80000001u;
inline constexpr uint32_t kAsicErrorBusy = 0x80000002u;
inline constexpr uint32_t kAsicErrorHome = 0x80000003u;
inline constexpr uint32_t kAsicErrorButton = 0x80000004u;
inline constexpr uint32_t kAsicErrorLamp = 0x80000005u;

// The opened USB device the session hands to the chip device.
using UsbDeviceHandle = std::shared_ptr<platform::usb::IUsbDevice>;

struct AsicModelInfo {
    UsbDeviceHandle deviceHandle;
    const char* modelKeyName = nullptr;
    const char* workFolder = nullptr;
    uint16_t opticalResolution = 0;
    uint16_t motorResolution = 0;
    uint8_t frontEndIndex = 0;
    uint8_t sensorRow = 0;
    uint8_t builtInConfiguration = 1;
    uint8_t keepChip = 0;
};

#pragma pack(push, 1)
struct AsicChipInfo {
    char chipName[10] = {};
    uint8_t usbVariant = 0;
    uint8_t reserved1 = 0;
    uint16_t chipCode = 0;
    uint16_t reserved2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(AsicChipInfo) == kAsicChipInfoSize);

struct MotorMoveRecord {
    uint32_t motorNumber = 0;
    uint32_t stepMode = 0;
    uint8_t flag = 0;
    float* accelerationTable = nullptr;
    uint16_t entries = 0;
    float speed = 0.0f;  // steps per second
};

// Option bits of the scan request that the chip layer reads.
enum AsicScanOption : uint32_t {
    kOptContinuation = 1u << 0,
    kOptMotorStill = 1u << 3,
    kOptReturnHome = 1u << 5,
    kOptBackTrack = 1u << 6,
    kOptLineCorrection = 1u << 7,
    kOptRamp = 1u << 8,
    kOptReversePass = 1u << 9,
    kOptShadingA = 1u << 12,
    kOptShadingB = 1u << 13,
    kOptGamma = 1u << 14,
    kOptReaderThread = 1u << 15,
};

struct AsicScanRequest {
    uint16_t leftStart = 0;
    uint16_t pixelsPerLine = 0;
    int32_t topLine = 0;
    uint32_t lines = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint8_t scanMode = 0;  // 0 colour
    uint8_t monoChannel = 0;
    uint8_t sampleDepth = 0x08;
    uint8_t lineSensor = 0;
    float exposureTime = 0.0f;  // ms
    float exposureRecord[6] = {};
    uint8_t timingCode = 0;
    uint8_t dummyLines = 0;
    MotorMoveRecord motorRecords[2];
    uint32_t options = 0;
};

struct AsicScanDescriptor {
    uint32_t startPixel = 0;
    uint32_t pixels = 0;
    int32_t feed = 0;
    uint32_t lines = 0;
    uint32_t bitsPerSample = 8;
    uint32_t channels = 3;
    uint32_t monoChannel = 0;
    uint16_t reserved0 = 0;
    float exposure = 0.0f;
    float spare[3] = {};
    float redExposure = 0.0f, greenExposure = 0.0f, blueExposure = 0.0f;
    uint32_t reserved1 = 0;
    uint32_t dummyLines = 0;
    uint32_t motionBits = 0;
    uint32_t imageBits = 0;
    uint32_t transferBits = 0;
    uint32_t xResolution = 0, yResolution = 0;
    uint32_t scanTimer = 0;
    uint32_t reserved2 = 0;
    uint32_t reserved3 = 0;
};

// Descriptor bit words.
inline constexpr uint32_t kMotionStill = 1u << 0;
inline constexpr uint32_t kMotionReturnHome = 1u << 1;
inline constexpr uint32_t kMotionBackTrack = 1u << 2;
inline constexpr uint32_t kMotionNoRamp = 1u << 4;
inline constexpr uint32_t kMotionReverse = 1u << 5;  // set when the pass is NOT reversed
inline constexpr uint32_t kImageShadingB = 1u << 0;
inline constexpr uint32_t kImageShadingA = 1u << 1;
inline constexpr uint32_t kImageGamma = 1u << 2;
inline constexpr uint32_t kImageLineCorrection = 1u << 3;
inline constexpr uint32_t kTransferContinuation = 1u << 0;
inline constexpr uint32_t kTransferThreaded = 1u << 1;

// The sample depth byte decoded (one bit set: 1, 2, 4, 8, 10, 12, 14, 16 bits; anything else 8).
uint32_t decodeSampleDepth(uint8_t depth);
// The descriptor of a request with the device's scan-timer units.
AsicScanDescriptor makeScanDescriptor(const AsicScanRequest& request, uint32_t scanTimerUnits);

}  // namespace k470::velkaro
