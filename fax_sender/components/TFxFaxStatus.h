#pragma once
// The status display of a fax batch. The base keeps the display's properties; the headless status
// model below holds what the status window shows (shown at the first report of a batch, hidden at
// the last, refreshed from the component at every report) and turns its Cancel into CancelFax. The
// Qt window draws this model.

#include <cstdint>
#include <functional>
#include <string>

#include "fax_sender/components/TFxFaxLinks.h"

namespace k470::kelvane {

class TFxFaxStatus final : public TFxAbstractFaxStatus {
public:
    struct Values {
        std::string remoteId;
        std::string status;  // the status text
        std::string pages;   // "page of total", empty before the first page
        int32_t bytes = 0;
        int32_t pageLength = 0;
        int dialAttempt = 0;
        int64_t retryWait = 0;  // seconds
        int bitRate = 0;
        bool fine = false, wide = false, ecm = false;
    };

    void UpdateDisplay(bool first, bool last) override;
    // The window's Cancel button.
    void cancelClicked();
    const Values& values() const { return values_; }
    // Called after every change of Visible or the values.
    std::function<void()> onChanged;

private:
    Values values_;
};

}  // namespace k470::kelvane
