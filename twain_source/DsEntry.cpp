// The data source's one export. Each call runs on the thread that owns the source's windows (the
// host's own when the host runs Qt, else the source's window thread), one call at a time.
#include "platform/twain/TwainTypes.h"
#include "twain_source/protocol/DS.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/session/DsMainWindow.h"
#include "twain_source/session/DsUiThread.h"
#include "twain_source/session/ModuleSession.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    using namespace k470::ds;
    // The application object is made before the window thread, so that at unload the thread goes
    // first: it destroys a window the host left open on the thread the window lives on. The rest of
    // the application goes after, on the unloading thread (it unloads the driver, which another
    // thread cannot do while this module is being unloaded).
    static const bool ready = [] {
        TheApp();
        SetUiTeardown([] {
            if (CDS* ds = TheApp().ds(); ds && ds->ui()) ds->ui()->Destroy();
        });
        return true;
    }();
    (void)ready;
    TW_UINT16 rc = TWRC_FAILURE;
    RunOnUiThread([&] {
        InstallMainWindow(G());
        rc = TheApp().DsEntry(pOrigin, DG, DAT, MSG, pData);
    });
    return rc;
}
