/*
 * Keeps the program's texts in one table and hands them out by PanelString id. LoadPanelString
 * looks the id up in the table that PanelStringTable builds on first use; the registry code takes
 * its error box and log prefix from here, and the panel window its title.
 */
#include "panel/app/PanelStrings.h"

namespace k470::panel {

const platform::StringTable& PanelStringTable() {
    // As a function-local static the table is built once, on the first call, and C++ lets just one
    // thread do it; static objects elsewhere can use it during start-up without depending on
    // initialisation order. Leading spaces and odd spellings are part of the texts:
    // PS_ST_CREATE_FOLDER and PS_ST_CREATE_FOLDER_TIGHT differ only by the first space, so tidying
    // one would make them equal. One entry is Chinese, so the file's encoding must survive
    // editing.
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
        {PS_ST_INVALID_FILE_NAME, "Please input valid file name..."},
        {PS_ST_INVALID_PATH_NAME, "Please input valid path name..."},
        {PS_ST_CREATE_FOLDER, " doesn't exist,create?"},
        {PS_ST_CREATE_FOLDER_TIGHT, "doesn't exist,create?"},
        {PS_ST_OVERWRITE, " file has existed, overwrited it?"},
        {PS_ST_OVERWRITE_APP, " exists,whether override?"},
        {PS_ST_OVERWRITE_TIGHT, "file has existed, overwrited it?"},
        {PS_ST_UNABLE_TO_OPEN, "Unable to open file,please check!"},
        {PS_ST_UNABLE_OR_DENIED, "Unable to open file or Access denied,please check!"},
        {PS_ST_NAME_WARNING, "File name can't include the following char:\\/*?:><|\" ."},
        {PS_ST_NAME_WARNING_SMALL, "file name can't include the following char:\\/*?:><|\" ."},
        {PS_ST_PATH_WARNING, "Path name can't include following char:/*?><|\" ."},
        {PS_ST_PATH_WARNING_APP, "Path name can't include following cha:/*?><|\" ."},
        {PS_ST_BROWSE_TITLE, "Please choose a directory:"},
        {PS_ST_DELETE_LINK, "Are you sure you want to delete the link?"},
        {PS_ST_SELECT_APPLICATION, "Select Application"},
        {PS_ST_OPEN_FILE_ERROR, "对不起，打开文件错误!"},
        {PS_ST_INSTALL_OCR, "Please install Ocr software"},
        {PS_ST_FOLDER_NOT_CREATED, "Sorry, the folder is not created!"},
    };
    return t;
}

// Gives the caller its own string, whereas the reference from PanelStringTable is valid only until
// static destruction at exit.
std::string LoadPanelString(uint32_t id) { return PanelStringTable().load(id); }

}  // namespace k470::panel
