/*
 * Maps a driver status byte to a text for the user in two steps: the status is looked up in a code
 * list, and its position there picks the message. The message lists are built once per language on
 * first use and live until the program ends, so references to their texts stay valid.
 */
#include "twain_source/engine/DriverStatus.h"

#include <algorithm>
#include <vector>

namespace k470::ds {
namespace {

std::vector<std::string> buildMessages(const char* replug, const char* carriageLock) {
    // Every entry starts as the replug text; only the exceptions are then overwritten.
    std::vector<std::string> m(kDeviceStatusMessageCount, replug);
    m[0] = "";
    m[12] = carriageLock;
    m[29] = ".................";
    return m;
}

const std::vector<std::string>& messages(platform::Language language) {
    static const std::vector<std::string> english =
        buildMessages("Please plug the USB cable and power cable again!", "Please open the carriage lock!");
    static const std::vector<std::string> chinese = buildMessages(
        "\xE8\xAB\x8B\xE9\x87\x8D\xE6\x96\xB0\xE6\x8F\x92\xE4\xB8\x8A"
        "USB"
        "\xE7\xB7\x9A\xE5\x92\x8C\xE9\x9B\xBB\xE6\xBA\x90\xE7\xB7\x9A\xEF\xBC\x81",
        "\xE8\xAB\x8B\xE6\x89\x93\xE9\x96\x8B\xE6\x8E\x83\xE6\x8F\x8F\xE5\x99\xA8\xE5\xBA\x95\xE9\x83\xA8"
        "\xE7\x9A\x84\xE4\xBF\x9D\xE8\xAD\xB7\xE9\x8E\x96\xEF\xBC\x81");
    // Any language other than English gets the Chinese texts.
    return language == platform::Language::English ? english : chinese;
}

}  // namespace

// Codes 0 to 25 sit at their own position, but 224, 240 and 241 land at 26, 27 and 28.
int DeviceStatusIndex(uint8_t status) {
    const auto* it = std::find(DeviceStatusCodes.begin(), DeviceStatusCodes.end(), status);
    return it == DeviceStatusCodes.end() ? -1 : static_cast<int>(it - DeviceStatusCodes.begin());
}

const std::string& DeviceStatusMessage(int index, platform::Language language) {
    // Static, so an index out of range can still return a valid reference.
    static const std::string none;
    const auto& m = messages(language);
    return index >= 0 && index < static_cast<int>(m.size()) ? m[static_cast<size_t>(index)] : none;
}

std::string DriverErrorText(uint8_t status, platform::Language language) {
    int index = DeviceStatusIndex(status);
    if (index < 0) return {};
    // Comparing an index with a status works because 23 sits at position 23. Message 30 lies past
    // the last code position, 28, so only this line leads to it.
    if (index == kStatusNeedsBatchMode) index = 30;
    return DeviceStatusMessage(index, language);
}

}  // namespace k470::ds
