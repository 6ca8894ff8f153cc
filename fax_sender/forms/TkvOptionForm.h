#pragma once
// The conversion options dialog: position, resolution and width as radio indexes.

#include "fax_sender/forms/FaxUi.h"

namespace k470::kelvane {

class TkvOptionForm {
public:
    int PositionRadioGroup = 0;
    int ResolutionRadioGroup = 0;
    int WidthRadioGroup = 0;
    TModalResult ModalResult = TModalResult::mrNone;

    void OkBtnClick() { ModalResult = TModalResult::mrOk; }
    void CancelBtnClick() { ModalResult = TModalResult::mrCancel; }
};

}  // namespace k470::kelvane
