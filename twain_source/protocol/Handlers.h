/*
 * Gives the dispatcher one uniform entry, Handle, for each kind of data a host can ask about. A
 * handler chooses the operation from the record's MSG, and a failure leaves a condition code in
 * the assistor that the host can fetch afterwards through CStatusHandler. Whatever must last
 * between calls, such as the pending count or a running memory transfer, lives in the session
 * passed in, so the same objects can serve any session.
 */
#pragma once
// The fourteen triplet handlers (one static singleton each, registered under its DAT). They hold no
// state: each call is handed the session it works on.

#include "twain_source/protocol/TripletDispatcher.h"

namespace k470::ds {

class CCapabilityHandler final : public CTripletHandler {
public:
    CCapabilityHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
};

class CIdentityHandler final : public CTripletHandler {
public:
    CIdentityHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
    // Handle picks one of these by MSG and passes the record on unchecked, so each tests the state
    // or the data it depends on.
    TW_UINT16 OnGetIdentity(DsGlobals& g, TripletRecord* t);
    TW_UINT16 OnOpenDS(DsGlobals& g, TripletRecord* t);
    TW_UINT16 OnCloseDS(DsGlobals& g, TripletRecord* t);
};

class CPendingXfersHandler final : public CTripletHandler {
public:
    CPendingXfersHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;

private:
    TW_UINT16 OnEndXfer(DsGlobals& g, TW_PENDINGXFERS* px);
};

class CStatusHandler final : public CTripletHandler {
public:
    CStatusHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
};

class CUserInterfaceHandler final : public CTripletHandler {
public:
    CUserInterfaceHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
};

class CXferGroupHandler final : public CTripletHandler {
public:
    CXferGroupHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
};

class CImageLayoutHandler final : public CTripletHandler {
public:
    CImageLayoutHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
};

class CSetupMemXferHandler final : public CTripletHandler {
public:
    CSetupMemXferHandler();
    TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override;
};

// The handlers of the scan path: image information and the three transfers.
#define K470_DS_HANDLER(name)                                      \
    class name final : public CTripletHandler {                    \
    public:                                                        \
        name();                                                    \
        TW_UINT16 Handle(DsGlobals& g, TripletRecord* t) override; \
    };
// The macro's text already closes the class with a semicolon, so these uses take none.
K470_DS_HANDLER(CImageInfoHandler)
K470_DS_HANDLER(CImageNativeXferHandler)
K470_DS_HANDLER(CImageMemXferHandler)
K470_DS_HANDLER(CImageFileXferHandler)
K470_DS_HANDLER(CSetupFileXferHandler)
K470_DS_HANDLER(CPalette8Handler)
#undef K470_DS_HANDLER

}  // namespace k470::ds
