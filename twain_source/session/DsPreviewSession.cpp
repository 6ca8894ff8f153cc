/*
 * Passes the preview's flags and counts to whichever session is current at the call; the adaptor
 * keeps no state, so ResetGlobals cannot outdate it.
 */
#include "twain_source/session/DsPreviewSession.h"

#include "twain_source/session/ModuleSession.h"

namespace k470::ds {

bool DsPreviewSession::uiHidden() const { return G().g_bUiHidden != 0; }
void DsPreviewSession::setMultiTask(int on) { G().g_bMultiTask = on; }
void DsPreviewSession::setFrameCount(int count) { G().g_nFrameCount = count; }

IPreviewSession& ModulePreviewSession() {
    static DsPreviewSession session;
    return session;
}

}  // namespace k470::ds
