// The data source's one export. Each call runs on the thread that owns the source's windows (the
// host's own when the host runs Qt, else the source's window thread), one call at a time.
#include "platform/twain/TwainTypes.h"
#include "twain_source/protocol/DS.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/session/DsMainWindow.h"
#include "twain_source/session/qt/DsUiThread.h"
#include "twain_source/session/ModuleSession.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                                                     TW_UINT16 MSG, TW_MEMREF pData) {
    using namespace k470::ds;
    TW_UINT16 rc = TWRC_FAILURE;
    // A call that comes once the process is exiting (a host unwinding TWAIN from an exit handler) finds
    // the source's thread stopped and fails.
    RunOnUiThread([&] {
        // A source manager unloads the source whenever no application has it open (after a close, and
        // after it only asked for the identity). The module stays mapped (its window thread and
        // application outlive every unload), so what an unload and a fresh load did happens here: at a
        // close the driver is terminated and freed, and each open starts from a fresh session.
        static bool open = false;
        const bool identity = DG == DG_CONTROL && DAT == DAT_IDENTITY;
        if (identity && MSG == MSG_OPENDS && !open) ResetModule();
        InstallMainWindow(G());
        rc = TheApp().DsEntry(pOrigin, DG, DAT, MSG, pData);
        if (identity && MSG == MSG_OPENDS && rc == TWRC_SUCCESS) open = true;
        if (identity && MSG == MSG_CLOSEDS && rc == TWRC_SUCCESS) {
            open = false;
            ResetModule();
        }
    });
    return rc;
}
