#pragma once
// The data source's main window as the protocol layer and the engine use it. The stub window stands
// in for it until the real window exists; both are created through the window constructor in the
// module session.

#include <cstdint>

#include "twain_source/ui/DsCallback.h"
#include "twain_source/ui/HostEvent.h"
#include "twain_source/ui/IPrescanTasks.h"

namespace k470::ds {

class IDsWindow : public CDsDialogBase {
public:
    virtual void Show(int cmd) = 0;
    virtual void DestroyWindow() = 0;
    virtual void EnableWindow(bool enable) = 0;
    // True when the window took the host's event (a key for one of its controls, or its own work on
    // an idle tick that the host need not see).
    virtual bool PreTranslate(const HostEvent* event) = 0;
    // Writes the window's settings files; may throw.
    virtual void SaveSessionState() = 0;
    virtual int IsFilmMode() = 0;
    virtual int IsAutoCrop() = 0;
    virtual IPrescanTasks& GetPrescanView() = 0;
    // The current selections of the general panel's descreen list and the basic panel's sharpness list.
    virtual int GetDescreenSelection() = 0;
    virtual int GetSharpnessSelection() = 0;
};

}  // namespace k470::ds
