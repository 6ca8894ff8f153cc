/*
 * Shows a message box under the data source's caption and returns the answer.
 */
#include "twain_source/engine/EngineStrings.h"

namespace k470::ds {

platform::MsgAnswer ShowMessage(const std::string& text, int, platform::MsgButtons buttons, platform::MsgIcon icon) {
    return platform::messageBox(text, LoadDsString(IDS_CAPTION), buttons, icon);
}

}  // namespace k470::ds
