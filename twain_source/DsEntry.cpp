// The data source's one export. Everything runs on the host thread that calls it.
#include "platform/twain/TwainTypes.h"
#include "twain_source/protocol/DS.h"
#include "twain_source/testsupport/StubDsWindow.h"

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG,
                                                                      TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    // The scanning window is the scripted stand-in until the real one exists.
    k470::ds::InstallStandInWindow();
    return k470::ds::TheApp().DsEntry(pOrigin, DG, DAT, MSG, pData);
}
