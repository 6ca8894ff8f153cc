// The fourteen triplet handlers, one static singleton per DAT. Each reaches the assistor through the
// session the dispatcher hands it and reports its failures through the assistor's condition code.
#include <algorithm>
#include <cstring>

#include "twain_source/protocol/DsAssistor.h"
#include "twain_source/engine/CaughtException.h"
#include "twain_source/protocol/Facades.h"
#include "twain_source/protocol/Handlers.h"
#include "twain_source/protocol/DsGlobals.h"
#include "twain_source/ui/IDsWindow.h"

namespace k470::ds {

namespace {
// Unchecked: the session's assistor must be set before a triplet is handled.
CDsAssistor& A(DsGlobals& g) { return *g.g_pAssistor; }
// Both bounds are included: kStateTransferReady to kStateTransferring admits states 6 and 7 and
// nothing else.
bool inStates(DsGlobals& g, TW_UINT16 lo, TW_UINT16 hi) { return A(g).GetState() >= lo && A(g).GetState() <= hi; }
}  // namespace

// --- DAT_CAPABILITY ---
CCapabilityHandler::CCapabilityHandler() : CTripletHandler(DAT_CAPABILITY) {}
TW_UINT16 CCapabilityHandler::Handle(DsGlobals& g, TripletRecord* t) {
    // Starts as success and is stored after the call either way, so a request that leaves cc alone
    // wipes the condition of an earlier failure.
    TW_UINT16 cc = TWCC_SUCCESS;
    const TW_UINT16 rc = A(g).HandleCapability(t, &cc);
    A(g).SetCondition(cc);
    return rc;
}

// --- DAT_IDENTITY ---
CIdentityHandler::CIdentityHandler() : CTripletHandler(DAT_IDENTITY) {}
TW_UINT16 CIdentityHandler::Handle(DsGlobals& g, TripletRecord* t) {
    switch (t->MSG) {
        case MSG_GET: return OnGetIdentity(g, t);
        case MSG_OPENDS: return OnOpenDS(g, t);
        case MSG_CLOSEDS: return OnCloseDS(g, t);
        default: return A(g).Fail(TWCC_BADPROTOCOL);
    }
}
TW_UINT16 CIdentityHandler::OnGetIdentity(DsGlobals& g, TripletRecord* t) {
    if (!t->data) return A(g).Fail(TWCC_BADVALUE);
    return A(g).GetIdentity(static_cast<TW_IDENTITY*>(t->data));
}
TW_UINT16 CIdentityHandler::OnOpenDS(DsGlobals& g, TripletRecord* t) {
    // The state is tested before the data pointer, so opening an already open source is a sequence
    // error even when the data is null.
    if (A(g).GetState() != kStateSourceClosed) return A(g).Fail(TWCC_SEQERROR);
    if (!t->data) return A(g).Fail(TWCC_BADVALUE);
    const TW_UINT16 rc = A(g).OpenDS(t);
    A(g).SetState(kStateSourceOpen);
    A(g).InitCaps();
    return rc;
}
TW_UINT16 CIdentityHandler::OnCloseDS(DsGlobals& g, TripletRecord*) {
    if (!inStates(g, kStateSourceOpen, kStateTransferring)) return A(g).Fail(TWCC_SEQERROR);
    return A(g).CloseDS();
}

// --- DAT_PENDINGXFERS ---
CPendingXfersHandler::CPendingXfersHandler() : CTripletHandler(DAT_PENDINGXFERS) {}
TW_UINT16 CPendingXfersHandler::Handle(DsGlobals& g, TripletRecord* t) {
    CDsAssistor& a = A(g);
    // Brings the pending count up to date before the message is looked at. The reload flag works
    // once: with 3 frames the count is set to 3 and the flag cleared, so successive MSG_ENDXFER
    // calls answer 2, 1 and 0. If the flag stayed set, each call would start again from 3 and the
    // host would never see the batch end.
    if (g.g_nFrameCount == 0) {
        g.g_nPendingXfers = 0;
    } else if (g.g_bReloadPendingCount == 1) {
        g.g_nPendingXfers = g.g_nFrameCount;
        g.g_bReloadPendingCount = 0;
    }
    // May be null here; each message tests it after its own state check, so a wrong state is
    // reported ahead of a missing structure.
    auto* px = static_cast<TW_PENDINGXFERS*>(t->data);
    switch (t->MSG) {
        case MSG_GET:
            if (!inStates(g, kStateSourceOpen, kStateTransferring)) return a.Fail(TWCC_SEQERROR);
            if (!px) return a.Fail(TWCC_BADVALUE);
            // With the feeder on, the answer depends on the tasks still waiting. Without it there
            // is a single image: 1 until its transfer is running, 0 during state 7.
            if (a.IsFeederEnabled())
                px->Count = static_cast<TW_UINT16>(a.HasPendingTasks());
            else
                px->Count = a.GetState() == kStateTransferring ? 0 : 1;
            return TWRC_SUCCESS;
        case MSG_RESET:
            if (!inStates(g, kStateTransferReady, kStateTransferring)) {
                // With this flag at 0, OnEndXfer ends the scan itself instead of taking it as
                // already ended.
                g.g_bXferEnded = 0;
                return a.Fail(TWCC_SEQERROR);
            }
            if (!px) return a.Fail(TWCC_BADVALUE);
            // The host takes no more frames of this batch: none remain, so the scan's end gives the
            // window its Preview and Scan back.
            if (IDsWindow* wnd = g.m_pMainWnd)
                g.g_nTaskCounter = std::max(g.g_nTaskCounter, int32_t(wnd->GetPrescanView().GetFrameCount()));
            // After a driver error the engine has already stopped the driver, so the scan is not
            // ended a second time. The flag is cleared afterwards, so that the skip applies to
            // this one scan only.
            if (g.g_bDriverErrorShown != 1) a.EndScanAndEnable();
            g.g_bDriverErrorShown = 0;
            // Tells a later MSG_ENDXFER that the scan is over, so OnEndXfer does not end it again.
            g.g_bXferEnded = 1;
            g.g_nPendingXfers = 0;
            a.SetState(kStateSourceEnabled);
            px->Count = 0;
            return TWRC_SUCCESS;
        case MSG_ENDXFER:
            // Ending a transfer outside states 6 and 7 would stop a scan that is not there.
            if (!inStates(g, kStateTransferReady, kStateTransferring)) return a.Fail(TWCC_SEQERROR);
            if (!px) return a.Fail(TWCC_BADVALUE);
            return OnEndXfer(g, px);
        default: return a.Fail(TWCC_BADPROTOCOL);
    }
}
TW_UINT16 CPendingXfersHandler::OnEndXfer(DsGlobals& g, TW_PENDINGXFERS* px) {
    CDsAssistor& a = A(g);
    // The scan is ended once per batch, however many transfers the host ends. A transfer that
    // failed may have ended it already: the memory transfer's failure path calls EndScanAndEnable
    // and sets this flag itself.
    if (g.g_bXferEnded == 0) {
        if (g.g_bDriverErrorShown != 1) a.EndScanAndEnable();
        g.g_bDriverErrorShown = 0;
        g.g_bXferEnded = 1;
    }
    // Held at zero: ending a transfer when none is pending would give -1, which the 16-bit cast
    // below would hand to the host as 65535 more images.
    if (--g.g_nPendingXfers < 0) g.g_nPendingXfers = 0;
    if (IDsWindow* wnd = g.m_pMainWnd) {
        try {
            IPrescanTasks& view = wnd->GetPrescanView();
            // Frames are dropped only after the last pending transfer, because earlier ones still
            // belong to tasks to be scanned. In film mode with auto crop the whole list goes;
            // otherwise only a temporary list does.
            if (g.g_nPendingXfers == 0 && wnd->IsFilmMode() && wnd->IsAutoCrop()) {
                view.RemoveAllFrames();
                view.SetMultiTask(0);
            } else if (g.g_nPendingXfers == 0 && view.IsTemporaryTaskList()) {
                // A one-task list made for this scan goes in any mode: the next Scan must not scan
                // its task again.
                view.RemoveAllFrames();
                view.SetMultiTask(0);
                view.ClearTemporaryTaskList();
            }
        } catch (...) {
            // The frames stay as they were; the transfer itself has ended and is answered as it is.
            LogCaughtException("clearing the preview's frames after the last film transfer");
        }
    }
    px->Count = static_cast<TW_UINT16>(g.g_nPendingXfers);
    if (a.GetState() == kStateTransferring) a.SetState(kStateTransferReady);
    if (g.g_bKeepOpen == 0) a.NotifyCloseRequest();
    return TWRC_SUCCESS;
}

// --- DAT_STATUS ---
CStatusHandler::CStatusHandler() : CTripletHandler(DAT_STATUS) {}
TW_UINT16 CStatusHandler::Handle(DsGlobals& g, TripletRecord* t) {
    if (t->MSG != MSG_GET) return A(g).Fail(TWCC_BADPROTOCOL);
    if (!t->data) return A(g).Fail(TWCC_BADVALUE);
    auto* s = static_cast<TW_STATUS*>(t->data);
    // Reading the condition also resets it: the host gets the code of the last failure once, and a
    // second MSG_GET straight after answers TWCC_SUCCESS. The copy must therefore come before the
    // reset.
    s->ConditionCode = A(g).GetCondition();
    s->Reserved = 0;
    A(g).SetCondition(TWCC_SUCCESS);
    return TWRC_SUCCESS;
}

// --- DAT_USERINTERFACE ---
CUserInterfaceHandler::CUserInterfaceHandler() : CTripletHandler(DAT_USERINTERFACE) {}
TW_UINT16 CUserInterfaceHandler::Handle(DsGlobals& g, TripletRecord* t) {
    switch (t->MSG) {
        case MSG_ENABLEDS:
            if (!t->data) return A(g).Fail(TWCC_BADVALUE);
            return A(g).EnableDS(static_cast<TW_USERINTERFACE*>(t->data));
        case MSG_DISABLEDS:
            // Disabling is accepted from the enabled state up to a running transfer; a source that
            // is merely open has nothing to disable.
            if (!inStates(g, kStateSourceEnabled, kStateTransferring)) return A(g).Fail(TWCC_SEQERROR);
            return A(g).DisableDS();
        default: return A(g).Fail(TWCC_BADPROTOCOL);
    }
}

// --- DAT_XFERGROUP ---
CXferGroupHandler::CXferGroupHandler() : CTripletHandler(DAT_XFERGROUP) {}
TW_UINT16 CXferGroupHandler::Handle(DsGlobals& g, TripletRecord* t) {
    // The group is fixed at DG_IMAGE. The four reading messages share one answer, and MSG_SET
    // succeeds without touching its data, so a null pointer is harmless there and a later MSG_GET
    // still answers DG_IMAGE.
    if (!inStates(g, kStateSourceOpen, kStateTransferReady)) return A(g).Fail(TWCC_SEQERROR);
    switch (t->MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
        case MSG_RESET:
            if (!t->data) return A(g).Fail(TWCC_BADVALUE);
            *static_cast<TW_UINT32*>(t->data) = DG_IMAGE;
            return TWRC_SUCCESS;
        case MSG_SET: return TWRC_SUCCESS;
        default: return A(g).Fail(TWCC_BADPROTOCOL);
    }
}

// --- DAT_IMAGELAYOUT ---
CImageLayoutHandler::CImageLayoutHandler() : CTripletHandler(DAT_IMAGELAYOUT) {}
TW_UINT16 CImageLayoutHandler::Handle(DsGlobals& g, TripletRecord* t) {
    auto* layout = static_cast<TW_IMAGELAYOUT*>(t->data);
    switch (t->MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT: {
            if (!layout) return A(g).Fail(TWCC_BADVALUE);
            // The negotiated frame, as the host set it.
            float f[4];
            // The default comes from the capability's stored default values, which must hold at
            // least four floats; the other two messages read the frame now in force.
            if (t->MSG == MSG_GETDEFAULT) {
                const CapValues* v = g.caps.values(ICAP_FRAMES);
                std::memcpy(f, v->def.data(), sizeof(f));
            } else {
                g.caps.getFrame(f);
            }
            // The four floats are ordered top, left, right, bottom, which differs from the field
            // order of TW_FRAME (left, top, right, bottom). They are therefore assigned by name
            // and cannot be copied as a block.
            layout->Frame.Top = CDsAssistor::FloatToFix32(f[0]);
            layout->Frame.Left = CDsAssistor::FloatToFix32(f[1]);
            layout->Frame.Right = CDsAssistor::FloatToFix32(f[2]);
            layout->Frame.Bottom = CDsAssistor::FloatToFix32(f[3]);
            layout->DocumentNumber = 1;
            layout->PageNumber = 1;
            layout->FrameNumber = 1;
            return TWRC_SUCCESS;
        }
        case MSG_SET:
            // The null test must come first, as the address of Frame is taken from layout. A
            // missing structure and a frame the assistor refuses give the host the same condition.
            if (!layout || A(g).SetImageLayout(&layout->Frame) != 0) return A(g).Fail(TWCC_BADVALUE);
            return TWRC_SUCCESS;
        case MSG_RESET: return TWRC_SUCCESS;
        default: return A(g).Fail(TWCC_BADPROTOCOL);
    }
}

// --- DAT_SETUPMEMXFER ---
CSetupMemXferHandler::CSetupMemXferHandler() : CTripletHandler(DAT_SETUPMEMXFER) {}
TW_UINT16 CSetupMemXferHandler::Handle(DsGlobals& g, TripletRecord* t) {
    TW_UINT16 rc;
    // Each branch sets rc instead of returning, because the task step after them runs whatever the
    // answer is.
    if (!inStates(g, kStateSourceOpen, kStateTransferReady)) {
        rc = A(g).Fail(TWCC_SEQERROR);
    } else if (t->MSG != MSG_GET) {
        rc = A(g).Fail(TWCC_BADPROTOCOL);
    } else if (!t->data) {
        rc = A(g).Fail(TWCC_BADVALUE);
    } else {
        auto* s = static_cast<TW_SETUPMEMXFER*>(t->data);
        // These sizes match the limits of the memory transfer: it refuses a buffer below 0x4000
        // (16384) bytes and cuts pieces of at most 0xFFFF (65535) bytes from a larger one. Change
        // both places together, or a host that follows this answer may be refused.
        s->MinBufSize = 0x4000;
        s->MaxBufSize = 0xFFFF;
        s->Preferred = 0xFFFF;
        rc = TWRC_SUCCESS;
    }
    // Some hosts ask for the buffer sizes once per image; for them this is where the next task begins.
    if (g.g_bSetupMemStepsTask && !g.g_bWindowsMajor4) ++g.g_nTaskCounter;
    return rc;
}

// The singletons, registered while the module is loaded.
namespace {
// A handler class takes effect only through an object here. The order does not matter for lookup,
// since each object passes its own DAT to the base class.
CCapabilityHandler g_capabilityHandler;
CIdentityHandler g_identityHandler;
CPendingXfersHandler g_pendingXfersHandler;
CSetupMemXferHandler g_setupMemXferHandler;
CSetupFileXferHandler g_setupFileXferHandler;
CStatusHandler g_statusHandler;
CUserInterfaceHandler g_userInterfaceHandler;
CXferGroupHandler g_xferGroupHandler;
CImageInfoHandler g_imageInfoHandler;
CImageLayoutHandler g_imageLayoutHandler;
CImageMemXferHandler g_imageMemXferHandler;
CImageNativeXferHandler g_imageNativeXferHandler;
CImageFileXferHandler g_imageFileXferHandler;
CPalette8Handler g_palette8Handler;
}  // namespace

}  // namespace k470::ds
