#pragma once
// The application side of TWAIN over a source manager: the one host of the project, used by k470-scan
// and by the panel program's imaging control. It opens the manager, finds a source by name, negotiates,
// enables, hears the source's notifications (through the registered callback, the Linux convention, or
// through MSG_PROCESSEVENT), runs the transfers and unwinds the states in order.
//
// Every call goes through call(): a failure reads DAT_STATUS for its condition code, the recorder (when
// set) sees each triplet, and a failure that must not happen throws TwainError. Images travel as the
// source delivers them (a DIB block, memory strips, a file); turning them into image objects is the
// caller's business.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/twain/TwainTypes.h"

namespace k470::platform::twain {

struct TripletCall {
    bool toSource = false;
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_UINT16 rc = 0;
    TW_UINT16 cc = TWCC_SUCCESS;  // read through DAT_STATUS after a failure
};

class TwainError : public std::runtime_error {
public:
    TwainError(const std::string& what, TW_UINT16 rc = TWRC_FAILURE, TW_UINT16 cc = TWCC_SUCCESS)
        : std::runtime_error(what), rc(rc), cc(cc) {}
    TW_UINT16 rc;
    TW_UINT16 cc;
};

struct Notification {
    TW_UINT16 msg = MSG_NULL;  // MSG_XFERREADY, MSG_CLOSEDSREQ or MSG_NULL (nothing yet)
    bool viaCallback = false;
};

// A block the source handed over (a native transfer's DIB); freed with the object.
struct HandedBlock {
    struct Free {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, Free> block;
    size_t size = 0;  // the bytes that may be read
};

class TwainHost {
public:
    // `app` is the application's identity (its Id is given by the manager); `entry` the manager's
    // DSM_Entry.
    TwainHost(const TW_IDENTITY& app, DSMENTRYPROC entry);
    ~TwainHost();  // unwinds whatever is still open
    TwainHost(const TwainHost&) = delete;
    TwainHost& operator=(const TwainHost&) = delete;

    void setRecorder(std::function<void(const TripletCall&)> recorder) { recorder_ = std::move(recorder); }
    // Runs when a notification arrives through the callback (inside the manager's call, after the
    // source's own call has returned); the notification is also kept for poll().
    void setNotificationListener(std::function<void(TW_UINT16)> listener) { listener_ = std::move(listener); }

    // One triplet to the manager (toSource false) or the open source. With mustSucceed a
    // TWRC_FAILURE throws TwainError naming the triplet and its condition code.
    TW_UINT16 call(bool toSource, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data, bool mustSucceed = true);

    void openDsm();
    std::vector<TW_IDENTITY> sources();
    // False when the manager knows no source of that product name; throws when opening fails.
    bool openSource(const std::string& productName, bool registerCallback);

    // A refused value throws TwainError naming the capability, the value asked and the values allowed.
    void setOneValue(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item);
    // The values the source allows for a capability (MSG_GET), as text: "100, 150, 300" or
    // "1 to 32767 in steps of 1"; empty when the source does not say. A source that answers with a
    // one-value container gives only its current value: then `listed` (when given) is set false.
    std::string allowedValues(TW_UINT16 cap, bool* listed = nullptr);
    void setFrame(double left, double top, double right, double bottom);
    void enable(bool showUi, bool modalUi, TW_HANDLE parent);

    // A notification that has arrived, or that this MSG_PROCESSEVENT brings; the event gives the
    // source its chance to run its window. Without sendEvent only what the callback brought.
    Notification poll(bool sendEvent = true);

    TW_IMAGEINFO imageInfo();
    // DAT_IMAGENATIVEXFER: the return code, and the DIB when it is TWRC_XFERDONE.
    TW_UINT16 transferNative(HandedBlock* dib);
    // DAT_PENDINGXFERS MSG_ENDXFER: the count of images still pending.
    TW_UINT16 endTransfer();
    void resetPending();

    // Each step only when its state was reached; failures here are recorded, not thrown.
    void disable();
    void closeSource();
    void closeDsm();
    void closeAll();

    // The condition code of the last call that failed.
    TW_UINT16 lastCondition() const { return lastCc_; }
    bool dsmOpen() const { return dsmOpen_; }
    bool sourceOpen() const { return srcOpen_; }
    bool enabled() const { return enabled_; }
    const TW_IDENTITY& app() const { return app_; }
    const TW_IDENTITY& source() const { return src_; }

private:
    static TW_UINT16 onCallback(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                                TW_MEMREF data);
    void heard(TW_UINT16 msg);

    DSMENTRYPROC entry_;
    TW_IDENTITY app_{};
    TW_IDENTITY src_{};
    bool dsmOpen_ = false, srcOpen_ = false, enabled_ = false, registered_ = false;
    // Written by the callback, which a source may call from a thread of its own.
    std::atomic<TW_UINT16> heard_{MSG_NULL};
    TW_UINT16 lastCc_ = TWCC_SUCCESS;
    std::function<void(const TripletCall&)> recorder_;
    std::function<void(TW_UINT16)> listener_;
};

// The names of a triplet ("DG_CONTROL / DAT_USERINTERFACE / MSG_ENABLEDS"), a condition code
// ("TWCC_OPERATIONERROR"), a return code and a capability, for what a host tells its user; a value
// without a name is shown in hexadecimal.
std::string tripletName(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg);
std::string conditionName(TW_UINT16 cc);
std::string returnCodeName(TW_UINT16 rc);
std::string capabilityName(TW_UINT16 cap);

// The standard identity of a host: protocol 2.4 with DF_APP2, the given names.
TW_IDENTITY hostIdentity(const char* manufacturer, const char* family, const char* product);

}  // namespace k470::platform::twain
