#pragma once
// What every layer of the access library shares with its callers: the status type, and the two
// records that cross its boundary with their codes.
//
// The records keep the field order of their byte layout but carry native pointers, so on a 64-bit
// host they are larger than their size bytes say; the size bytes travel as tags and are checked by
// value.

#include <cstdint>

namespace k470::velkaro {

using VelStatus = uint8_t;

inline constexpr uint8_t kDevicePropertyRecordSize = 84;
inline constexpr uint8_t kScanSetupRecordSize = 36;

// Sources of the property and set-up records.
inline constexpr uint8_t kSourceFlatbed = 1;
inline constexpr uint8_t kSourceTransparency = 2;
inline constexpr uint8_t kSourceFeeder = 4;
inline constexpr uint8_t kSourceFilmArea = 8;

// Scan modes and depth codes of ScanSetupRecord.
inline constexpr uint8_t kModeColour = 0;
inline constexpr uint8_t kModeGrey = 1;
inline constexpr uint8_t kModeLineArt = 2;
inline constexpr uint8_t kDepth1 = 1;
inline constexpr uint8_t kDepth8 = 8;
inline constexpr uint8_t kDepth16 = 0x80;

struct DevicePropertyRecord {
    uint8_t requestedSource = 0;  // in: 2, 4 or 8; anything else is the flatbed
    uint8_t availableSource = 0;  // out
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t notWritten6[2] = {};
    float width = 0;  // inches, to 0.01
    float length = 0;
    uint16_t opticalResolution = 0;
    uint16_t motorResolutionX4 = 0;
    uint16_t lowestXResolution = 0;
    uint16_t lowestYResolution = 0;
    uint32_t xResolutionSet = 0;  // bit i: entry i of the resolution list
    uint32_t yResolutionSet = 0;
    uint8_t propertyByte = 0;  // 137
    uint8_t notWritten33[3] = {};
    const char* versionText = nullptr;
    const char* dateText = nullptr;
    const char* makerText = nullptr;
    const char* modelName = nullptr;     // 16-byte row of the model table
    const void* modelProfile = nullptr;  // the model's row, beginning with its product number text
    const char* unitName = nullptr;      // transparency unit's name row
    const void* unitRow = nullptr;       // transparency unit's row
    const char* chipName = nullptr;
    const char* afeName = nullptr;
    const char* sensorName = nullptr;
    const char* interfaceName = nullptr;
    void* const* objectTable = nullptr;  // four internal object pointers, the last the session
};

struct ScanSetupRecord {
    float top = 0;  // inches from the scan origin
    float bottom = 0;
    float left = 0;
    float right = 0;
    uint16_t xResolution = 0;
    uint16_t yResolution = 0;
    uint8_t mode = 0;         // kMode*
    uint8_t depth = 0;        // kDepth*
    uint8_t colourOrder = 0;  // 0: red first (code 36); else code 6
    uint8_t planeOrder = 0;
    uint8_t quality = 0;
    uint8_t fullStart = 0;
    uint8_t source = 0;  // kSource*
    uint8_t negative = 0;
    const uint16_t* gammaTables = nullptr;  // red, green, blue: 3 x 65,536 entries one after another
    uint16_t outputPixels = 0;              // written by a successful set-up
    uint16_t outputLines = 0;
};

// The model table handed out by Vel_GetDeviceList: 12 rows of 16 bytes.
using ModelNameRow = char[16];

}  // namespace k470::velkaro
