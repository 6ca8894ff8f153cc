#pragma once
// The button panel program's texts. The panel's texts were literals in its code, not string
// resources, so they have ids of the program's own here; English as the program shows them.

#include <cstdint>
#include <string>

#include "platform/ui/StringTable.h"

namespace k470::panel {

enum PanelString : uint32_t {
    PS_PROGRAM_NAME = 1,      // caption of every box, window title, lock and socket name
    PS_UNICODE_ERROR_DEVICE,  // the device description could not be converted
    PS_UNICODE_ERROR_EVENT,   // the event name could not be converted
    PS_UNICODE_TRANSLATION,   // a conversion needed the default character
    PS_NOT_COMPATIBLE,        // another scanner's button started the panel
    PS_SYSTEM_ERROR,          // the settings key could neither be opened nor made
    PS_SETUP_DUPLICATE,       // two scanner buttons were given one function
    PS_SETUP_DUPLICATE_CAPTION,
    // Tooltips of the panel's and the setup dialog's buttons.
    PS_TIP_CLOSE,
    PS_TIP_SCAN_TO_FILE,
    PS_TIP_SCAN_TO_APP,
    PS_TIP_SCAN_TO_FAX,
    PS_TIP_SCAN_TO_EMAIL,
    PS_TIP_COPY,
    PS_TIP_SCAN_TO_OCR,
    PS_TIP_SETTING,
    PS_TIP_DEFAULT,
    PS_TIP_APPLY,
    PS_TIP_CANCEL,
    // Function names in the button setup lists, in the order of PanelFunction.
    PS_FN_FILE,
    PS_FN_APPLICATION,
    PS_FN_FAX,
    PS_FN_EMAIL,
    PS_FN_COPY,
    PS_FN_OCR,
    // Tooltips of the scan-to dialogs' own buttons.
    PS_TIP_BROWSE,
    PS_TIP_SCAN,
    PS_TIP_LINK,
    PS_TIP_DELETE_LINK,
    // The scan-to dialogs' messages, questions and titles.
    PS_ST_INVALID_FILE_NAME,
    PS_ST_INVALID_PATH_NAME,
    PS_ST_CREATE_FOLDER,
    PS_ST_CREATE_FOLDER_TIGHT,
    PS_ST_OVERWRITE,
    PS_ST_OVERWRITE_APP,
    PS_ST_OVERWRITE_TIGHT,
    PS_ST_UNABLE_TO_OPEN,
    PS_ST_UNABLE_OR_DENIED,
    PS_ST_NAME_WARNING,
    PS_ST_NAME_WARNING_SMALL,
    PS_ST_PATH_WARNING,
    PS_ST_PATH_WARNING_APP,
    PS_ST_BROWSE_TITLE,
    PS_ST_DELETE_LINK,
    PS_ST_SELECT_APPLICATION,
    PS_ST_OPEN_FILE_ERROR,
    PS_ST_INSTALL_OCR,
    PS_ST_FOLDER_NOT_CREATED,
    // Scan-to-Email and Scan-to-Fax.
    PS_ST_OVERWRITE_EMAIL,
    PS_ST_UNABLE_TO_OPEN_SMALL,
    PS_ST_CREATE_FOLDER_CN,
    PS_ST_BROWSE_TITLE_EMAIL,
    PS_ST_INSTALL_MAIL_PROGRAM,  // the mail program's key is missing
    PS_FAX_SAVE_FAILURE,
    PS_FAX_SAVE_FAILURE_DOTS,
    PS_FAX_FAIL_TO_SEND,
    // The copy dialog.
    PS_COPY_INVALID_COPIES,
    PS_COPY_INSTALL_DRIVER,
    PS_COPY_PRINT_FAILED,
    PS_COPY_NOT_READY,
    PS_COPY_ERROR_CAPTION,
    PS_COPY_RANGE,  // the edit's range message: %1 and %2 are the bounds
    PS_COPY_DOCUMENT_NAME,
    PS_TIP_FIT_TO_PAPER,
    PS_TIP_ACTUAL_SIZE,
};

const platform::StringTable& PanelStringTable();
std::string LoadPanelString(uint32_t id);

}  // namespace k470::panel
