#pragma once
// The scan engine's fixed captions and its message box; its texts are in the data source's one
// string table (DsStrings.h).

#include <cstdint>
#include <string>

#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

// Captions that are fixed texts rather than resources.
inline constexpr const char* kMakerCaption = "Marzen";
inline constexpr const char* kDataSourceCaption = "Vel_K470.ds";

// The window's plain message box: the text with the data source's caption; the second argument is
// not used.
platform::MsgAnswer ShowMessage(const std::string& text, int unused, platform::MsgButtons buttons,
                                platform::MsgIcon icon = platform::MsgIcon::None);

}  // namespace k470::ds
