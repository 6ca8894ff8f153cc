#pragma once
// The recipient dialog: a phone number and a name (the cover field stays hidden), with an action
// button captioned "&Add" or "&Modify" by whoever opens it.

#include "fax_sender/forms/FaxUi.h"

#include <string>

namespace k470::kelvane {

class TkvFaxList {
public:
    std::string flPhoneNumber;
    std::string flFileName;  // the recipient's name
    std::string flCover;
    std::string flActionCaption;
    TModalResult ModalResult = TModalResult::mrNone;

    void flActionClick() { ModalResult = TModalResult::mrOk; }
    void flCancelClick() { ModalResult = TModalResult::mrCancel; }
};

}  // namespace k470::kelvane
