#pragma once
// The data source's texts that the scan engine shows, by their resource ids.

#include <cstdint>
#include <string>

#include "platform/ui/MessageSink.h"
#include "platform/ui/StringTable.h"

namespace k470::ds {

enum EngineString : uint32_t {
    IDS_CAPTION = 9,            // "Velkaro"
    IDS_MEMORY_NOT_ENOUGH = 11,
    IDS_SOURCE_IN_USE = 17,
    IDS_PARAMETER_ERROR = 18,
    IDS_CALIBRATION_ERROR = 19,
    IDS_SCAN_ERROR = 20,
    IDS_STOP_SCAN_ERROR = 21,
    IDS_CANCEL = 41,
    IDS_WARM_UP = 80,
    IDS_SCAN_JOB = 81,
    IDS_SCAN_TO = 82,
    IDS_SCAN_JOB_ONE = 90,
};

// The engine's string table (English, with the Chinese texts of the driver messages).
const platform::StringTable& engineStrings();
inline std::string loadString(uint32_t id) { return engineStrings().load(id); }

// Captions that are fixed texts rather than resources.
inline constexpr const char* kMakerCaption = "Marzen";
inline constexpr const char* kDataSourceCaption = "Vel_K470.ds";

// The window's plain message box: the text with the data source's caption; the second argument is
// not used.
platform::MsgAnswer ShowMessage(const std::string& text, int unused, platform::MsgButtons buttons,
                                platform::MsgIcon icon = platform::MsgIcon::None);

}  // namespace k470::ds
