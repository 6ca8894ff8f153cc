#pragma once
// The large-scan warning's one value: whether it is shown before the next scan over 100 MB. Ticking
// "do not show again" clears it; Cancel (or Escape) abandons the scan and sets it again, so the
// warning comes back next time. The window keeps it in MainSettings.dat.

#include "twain_source/res/DsResources.h"

namespace k470::ds {

class ConfirmModel {
public:
    void SetCheckFlag(int flag) { show_ = flag; }
    int GetCheckFlag() const { return show_; }
    // The check box was clicked: the flag flips; answers the box's new picture.
    int onCheckClicked() {
        show_ = show_ ? 0 : 1;
        return checkPicture();
    }
    void onOk() {}
    void onCancel() { show_ = 1; }
    // A ticked box while the warning is switched off.
    int checkPicture() const { return show_ ? IDB_CHECK_EMPTY : IDB_CHECK_TICKED; }

private:
    int show_ = 1;
};

}  // namespace k470::ds
