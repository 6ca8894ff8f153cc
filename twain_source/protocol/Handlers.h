#pragma once
// The fourteen triplet handlers (one static singleton each, registered under its DAT).

#include "twain_source/protocol/TripletDispatcher.h"

namespace k470::ds {

class CCapabilityHandler final : public CTripletHandler {
public:
    CCapabilityHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
};

class CIdentityHandler final : public CTripletHandler {
public:
    CIdentityHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
    TW_UINT16 OnGetIdentity(TripletRecord* t);
    TW_UINT16 OnOpenDS(TripletRecord* t);
    TW_UINT16 OnCloseDS(TripletRecord* t);
};

class CPendingXfersHandler final : public CTripletHandler {
public:
    CPendingXfersHandler();
    TW_UINT16 Handle(TripletRecord* t) override;

private:
    TW_UINT16 OnEndXfer(TW_PENDINGXFERS* px);
};

class CStatusHandler final : public CTripletHandler {
public:
    CStatusHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
};

class CUserInterfaceHandler final : public CTripletHandler {
public:
    CUserInterfaceHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
};

class CXferGroupHandler final : public CTripletHandler {
public:
    CXferGroupHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
};

class CImageLayoutHandler final : public CTripletHandler {
public:
    CImageLayoutHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
};

class CSetupMemXferHandler final : public CTripletHandler {
public:
    CSetupMemXferHandler();
    TW_UINT16 Handle(TripletRecord* t) override;
};

// The handlers of the scan path (image information and the transfers): they check state and message,
// and answer TWCC_OPERATIONERROR where an image would be produced, until the scan path is wired.
class CScanPathHandler : public CTripletHandler {
public:
    CScanPathHandler(TW_UINT16 dat, TW_UINT16 lo, TW_UINT16 hi, bool allowSet);
    TW_UINT16 Handle(TripletRecord* t) override;

private:
    TW_UINT16 lo_, hi_;
    bool allowSet_;
};

class CImageInfoHandler final : public CScanPathHandler {
public:
    CImageInfoHandler();
};
class CImageNativeXferHandler final : public CScanPathHandler {
public:
    CImageNativeXferHandler();
};
class CImageMemXferHandler final : public CScanPathHandler {
public:
    CImageMemXferHandler();
};
class CImageFileXferHandler final : public CScanPathHandler {
public:
    CImageFileXferHandler();
};
class CSetupFileXferHandler final : public CScanPathHandler {
public:
    CSetupFileXferHandler();
};
class CPalette8Handler final : public CScanPathHandler {
public:
    CPalette8Handler();
};

}  // namespace k470::ds
