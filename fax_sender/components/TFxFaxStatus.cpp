/*
 * Copies the linked fax component's state into one Values snapshot at a report and then calls
 * onChanged, so the window reads the model and not the component; Cancel goes the other way, to
 * CancelFax.
 */
#include "fax_sender/components/TFxFaxStatus.h"

#include "fax_sender/components/TFxKelvane.h"

namespace k470::kelvane {

void TFxFaxStatus::UpdateDisplay(bool first, bool last) {
    if (first) Visible = true;
    // Tested after first, so a report that is both leaves the display hidden.
    if (last) Visible = false;
    if (Fax) {
        Values v;
        v.remoteId = Fax->RemoteID();
        v.status = TFxCustomAbstractFax::StatusMsg(Fax->FaxProgress());
        const uint16_t total = Fax->TotalPages();
        if (total > 0) v.pages = std::to_string(Fax->CurrentPage()) + " of " + std::to_string(total);
        v.bytes = Fax->BytesTransferred();
        v.pageLength = Fax->PageLength();
        v.dialAttempt = Fax->DialAttempt();
        if (auto* k = dynamic_cast<TFxCustomKelvane*>(Fax)) v.retryWait = k->DialRetryWait();
        v.bitRate = Fax->SessionBPS();
        v.fine = Fax->SessionResolution();
        v.wide = Fax->SessionWidth();
        v.ecm = Fax->SessionECM();
        values_ = std::move(v);
    }
    if (onChanged) onChanged();
}

void TFxFaxStatus::cancelClicked() {
    // A null link also fails the cast, so Cancel without a component does nothing.
    if (auto* k = dynamic_cast<TFxCustomKelvane*>(Fax)) k->CancelFax();
}

}  // namespace k470::kelvane
