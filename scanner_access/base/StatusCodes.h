#pragma once
// The access library's status codes and their texts.

#include "scanner_access/base/VelkaroTypes.h"

#include <cstdint>

namespace k470::velkaro {

enum Status : VelStatus {
    kOk = 0,
    kErrOpenDevice = 1,
    kErrCloseDevice = 2,
    kErrModelUnsupported = 3,
    kErrChipIdentity = 4,
    kErrNotAcceptable = 5,
    kErrArgument = 6,
    kErrStructureSize = 7,
    kErrScanParameters = 8,
    kErrAccessory = 9,
    kErrUnknownOption = 10,
    kErrChipCorrupted = 11,
    kErrCacheCorrupted = 12,
    kErrLightWeak = 13,
    kErrLightLow = 14,
    // Also the mark search's dark reading at the white strip: the carriage is not at the strip.
    kErrMotorHomeSensor = 15,
    kErrCarriageLock = 16,
    kErrPaperFeed = 17,
    kErrScanTerminated = 18,
    kErrCover = 19,
    kErrHomeSearch = 20,
    kWarnNotAtHome = 21,
    kWarnHomeTooClose = 22,
    kWarnReferenceMark = 23,
    kWarnTransparencyKit = 24,
    kWarnAfeOffset = 25,
    kWarnAfeGain = 26,
    kWarnMotorTable = 27,
    kErrEndOfPage = 28,
    kErrProject = 29,
    kWarnProjectVersion = 30,
    kErrChipModule = 31,
    kErrInternal = 32,
    kWarnInstantWarmup = 33,
};

// A step of the library that failed without a code of its own: a device call refused, a check that
// did not pass, or a stage that left its own status in the session. The host sees code 1.
inline constexpr Status kStepFailed = static_cast<Status>(1);

inline constexpr int kStatusCount = 34;
inline constexpr int kStatusTextWidth = 70;

// The text of a code; codes outside the table give an empty text.
const char* statusText(uint32_t code);

}  // namespace k470::velkaro
