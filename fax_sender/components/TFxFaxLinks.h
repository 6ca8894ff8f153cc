#pragma once
// What a fax component calls on the status display and the fax log linked to it. Each points back
// at the component it follows; the component sets that link and clears it when it goes.

#include <string>

#include "fax_sender/engine/record/FaxRecord.h"

namespace k470::kelvane {

class TFxCustomAbstractFax;

class TFxAbstractFaxStatus {
public:
    virtual ~TFxAbstractFaxStatus() = default;
    TFxCustomAbstractFax* Fax = nullptr;
    std::string Caption = "Fax Status";
    bool Visible = false;
    virtual void UpdateDisplay(bool first, bool last) = 0;
};

class TFxAbstractFaxLog {
public:
    virtual ~TFxAbstractFaxLog() = default;
    TFxCustomAbstractFax* Fax = nullptr;
    virtual void UpdateLog(TFaxLogCode code) = 0;
};

}  // namespace k470::kelvane
