#pragma once
// The data source's message texts, by their string ids (the protocol's and the scan engine's).

#include <cstdint>
#include <string>

#include "platform/ui/StringTable.h"

namespace k470::ds {

enum DsString : uint32_t {
    IDS_CAPTION = 9,
    IDS_MEMORY_NOT_ENOUGH = 11,
    IDS_INIT_SCANNER_ERROR = 14,
    IDS_SCANNER_NOT_CONNECTED = 15,
    IDS_CREATE_UI_FAIL = 16,
    IDS_SCANNER_IN_USE = 17,
    IDS_PARAMETER_ERROR = 18,
    IDS_CALIBRATION_ERROR = 19,
    IDS_SCAN_ERROR = 20,
    IDS_STOP_SCAN_ERROR = 21,
    IDS_CANCEL = 41,
    IDS_WARM_UP = 80,
    IDS_SCAN_JOB = 81,
    IDS_SCAN_TO = 82,
    IDS_SCAN_JOB_ONE = 90,
    IDS_EIGHT_TASKS = 91,
    IDS_RES_DPI = 98,
    IDS_RES_CUSTOM = 99,
    IDS_SIX_TASKS = 117,
};

// The one table of the data source's texts (the protocol's and the scan engine's).
const platform::StringTable& DsStringTable();
std::string LoadDsString(uint32_t id);
// A message box without owner: the text of id under the data source's caption.
void DsMessageBox(uint32_t id, bool errorIcon = false);
// Problems a host must not be failed for, written to the data source's log (standard error).
void DsLog(const std::string& text);

}  // namespace k470::ds
