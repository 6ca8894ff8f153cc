#include "panel/app/PanelStrings.h"

namespace k470::panel {

const platform::StringTable& PanelStringTable() {
    static const platform::StringTable t = {
        {PS_PROGRAM_NAME, "Quintaven"},
        {PS_UNICODE_ERROR_DEVICE, " uNICODE ERROR"},
        {PS_UNICODE_ERROR_EVENT, "uNICODE ERROR"},
        {PS_UNICODE_TRANSLATION, "* UNICODE translation error"},
        {PS_NOT_COMPATIBLE, "This application isn't compatible with this scanner,please check!"},
        {PS_SYSTEM_ERROR, "System Error"},
        {PS_SETUP_DUPLICATE, "Note:Each button only for one function,can't repeat,please try again!"},
        {PS_SETUP_DUPLICATE_CAPTION, "set error"},
        {PS_TIP_CLOSE, "Close"},
        {PS_TIP_SCAN_TO_FILE, "Scan to File"},
        {PS_TIP_SCAN_TO_APP, "Scan to Application"},
        {PS_TIP_SCAN_TO_FAX, "Scan to Fax"},
        {PS_TIP_SCAN_TO_EMAIL, "Scan to Email"},
        {PS_TIP_COPY, "Copy"},
        {PS_TIP_SCAN_TO_OCR, "Scan to Ocr"},
        {PS_TIP_SETTING, "Setting"},
        {PS_TIP_DEFAULT, "Default"},
        {PS_TIP_APPLY, "Apply"},
        {PS_TIP_CANCEL, "Cancel"},
        {PS_FN_FILE, "File"},
        {PS_FN_APPLICATION, "Application"},
        {PS_FN_FAX, "Fax"},
        {PS_FN_EMAIL, "Email"},
        {PS_FN_COPY, "Copy"},
        {PS_FN_OCR, "Ocr"},
        {PS_TIP_BROWSE, "Browse"},
        {PS_TIP_SCAN, "Scan"},
        {PS_TIP_LINK, "Link"},
        {PS_TIP_DELETE_LINK, "Delete Link"},
    };
    return t;
}

std::string LoadPanelString(uint32_t id) { return PanelStringTable().load(id); }

}  // namespace k470::panel
