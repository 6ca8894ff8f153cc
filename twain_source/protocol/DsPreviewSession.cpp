/*
 * Passes the preview's reads and writes straight to the shared session fields, keeping no copy of
 * its own.
 */
#include "twain_source/protocol/DsPreviewSession.h"

#include "twain_source/protocol/DsGlobals.h"

namespace k470::ds {

bool DsPreviewSession::uiHidden() const { return session_.g_bUiHidden != 0; }
void DsPreviewSession::setMultiTask(int on) { session_.g_bMultiTask = on; }
void DsPreviewSession::setFrameCount(int count) { session_.g_nFrameCount = count; }

}  // namespace k470::ds
