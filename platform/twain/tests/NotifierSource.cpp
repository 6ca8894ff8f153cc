// A data source for the manager's tests that speaks up at chosen moments: DAT_XFERGROUP (a request a
// host makes in state 4) makes it ask to be closed, as a user closing its window would, and an enable
// announces a transfer at once.
#include <dlfcn.h>

#include <cstring>

#include "platform/twain/TwMem.h"
#include "platform/twain/TwainTypes.h"

namespace {

TW_IDENTITY g_self{};
TW_IDENTITY g_app{};

void notify(TW_UINT16 msg) {
    auto dsm = reinterpret_cast<DSMENTRYPROC>(::dlsym(RTLD_DEFAULT, "DSM_Entry"));
    if (dsm) dsm(&g_self, &g_app, DG_CONTROL, DAT_NULL, msg, nullptr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32, TW_UINT16 dat,
                                                                     TW_UINT16 msg, TW_MEMREF data) {
    switch (dat) {
        case DAT_IDENTITY: {
            auto* id = static_cast<pTW_IDENTITY>(data);
            if (msg == MSG_GET || msg == MSG_OPENDS) {
                const TW_UINT32 assigned = id->Id;
                std::memset(id, 0, sizeof *id);
                id->Id = assigned;
                id->ProtocolMajor = 2;
                id->SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
                k470::platform::twain::copyStr(id->ProductName, "Notifier");
                if (msg == MSG_OPENDS) g_self = *id, g_app = *origin;
            }
            return TWRC_SUCCESS;
        }
        case DAT_XFERGROUP:
            notify(MSG_CLOSEDSREQ);
            *static_cast<TW_UINT32*>(data) = DG_IMAGE;
            return TWRC_SUCCESS;
        case DAT_USERINTERFACE:
            if (msg == MSG_ENABLEDS) notify(MSG_XFERREADY);
            return TWRC_SUCCESS;
        case DAT_EVENT: return TWRC_NOTDSEVENT;
        case DAT_STATUS: static_cast<TW_STATUS*>(data)->ConditionCode = TWCC_SUCCESS; return TWRC_SUCCESS;
        default: return TWRC_FAILURE;
    }
}
