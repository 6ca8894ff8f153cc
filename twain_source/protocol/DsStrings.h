#pragma once
// The data source's message texts, by their string ids.

#include <cstdint>
#include <string>

namespace k470::ds {

enum DsString : uint32_t {
    IDS_CAPTION = 9,
    IDS_MEMORY_NOT_ENOUGH = 11,
    IDS_SCANNER_NOT_CONNECTED = 15,
    IDS_CREATE_UI_FAIL = 16,
    IDS_SCANNER_IN_USE = 17,
    IDS_PARAMETER_ERROR = 18,
    IDS_SCAN_ERROR = 20,
};

std::string LoadDsString(uint32_t id);
// A message box without owner: the text of id under the data source's caption.
void DsMessageBox(uint32_t id, bool errorIcon = false);
// Problems a host must not be failed for, written to the data source's log (standard error).
void DsLog(const std::string& text);

}  // namespace k470::ds
