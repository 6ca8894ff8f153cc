#pragma once
// The texts that tell the user what to do about a driver status byte.

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/StringTable.h"

namespace k470::ds {

// The status bytes that have a message, in message-index order.
inline constexpr std::array<uint8_t, 29> DeviceStatusCodes = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 224, 240, 241};
inline constexpr int kDeviceStatusMessageCount = 31;
inline constexpr uint8_t kStatusNeedsBatchMode = 23;

// Message index of a status, or -1 when the status has no message.
int DeviceStatusIndex(uint8_t status);
// The message of index (0 to 30) in the language.
const std::string& DeviceStatusMessage(int index, platform::Language language = platform::Language::English);
// The text shown for a status (status 23 shows message 30); empty when the status has no message.
std::string DriverErrorText(uint8_t status, platform::Language language = platform::Language::English);

}  // namespace k470::ds
