/*
 * Turns string ids into message texts and shows or logs them. A box's text and its caption come
 * from one table, so both are looked up the same way; log lines bypass the table and go to
 * standard error.
 */
#include "twain_source/protocol/DsStrings.h"

#include <cstdio>

#include "platform/ui/MessageSink.h"
#include "platform/ui/StringTable.h"

namespace k470::ds {

namespace {
const platform::StringTable& table() {
    // Built on the first lookup and kept from then on, so no lookup can come before the table
    // exists.
    static const platform::StringTable t = {
        {IDS_CAPTION, "Velkaro"},
        {IDS_MEMORY_NOT_ENOUGH, "Memory not enough"},
        {IDS_SCANNER_NOT_CONNECTED, "Please make sure that the scanner is connected correctly."},
        {IDS_CREATE_UI_FAIL, "Create UI fail."},
        {IDS_SCANNER_IN_USE, "Can't open data source, Please make sure that no other application is using it."},
        {IDS_PARAMETER_ERROR, "Parameter setting error."},
        {IDS_SCAN_ERROR, "Scan error."},
    };
    return t;
}
}  // namespace

std::string LoadDsString(uint32_t id) { return table().load(id); }

void DsMessageBox(uint32_t id, bool errorIcon) {
    platform::messageBox(LoadDsString(id), LoadDsString(IDS_CAPTION), platform::MsgButtons::Ok,
                         errorIcon ? platform::MsgIcon::Error : platform::MsgIcon::None);
}

void DsLog(const std::string& text) { std::fprintf(stderr, "Vel_K470.ds: %s\n", text.c_str()); }

}  // namespace k470::ds
