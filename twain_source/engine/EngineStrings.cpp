#include "twain_source/engine/EngineStrings.h"

namespace k470::ds {

const platform::StringTable& engineStrings() {
    static const platform::StringTable table = {
        {IDS_CAPTION, "Velkaro"},
        {IDS_MEMORY_NOT_ENOUGH, "Memory not enough"},
        {IDS_SOURCE_IN_USE, "Can't open data source, Please make sure that no other application is using it."},
        {IDS_PARAMETER_ERROR, "Parameter setting error."},
        {IDS_CALIBRATION_ERROR, "Calibration error."},
        {IDS_SCAN_ERROR, "Scan error."},
        {IDS_STOP_SCAN_ERROR, "Stop scan error."},
        {IDS_CANCEL, "Cancel"},
        {IDS_WARM_UP, "Warm up. Please wait......"},
        {IDS_SCAN_JOB, "Scan Job:"},
        {IDS_SCAN_TO, "Scan to:  "},
        {IDS_SCAN_JOB_ONE, "Scan Job: 1/1"},
    };
    return table;
}

platform::MsgAnswer ShowMessage(const std::string& text, int, platform::MsgButtons buttons, platform::MsgIcon icon) {
    return platform::messageBox(text, loadString(IDS_CAPTION), buttons, icon);
}

}  // namespace k470::ds
