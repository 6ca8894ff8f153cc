#pragma once
// The fax components: the abstract fax component (the engine's send record, its links to the port,
// the status display and the fax log, and its events) and the component errors it raises.

#include "fax_sender/components/FaxNotifier.h"
#include "fax_sender/components/TFxComPort.h"
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/send/C12Kelvane.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace k470::kelvane {

// Component level errors (raised as exceptions, never batch errors).
inline constexpr int ecNoComPort = -1005;
inline constexpr int ecWindowClass = -1006;
inline constexpr int ecWinsockPort = -1009;
inline constexpr int ecNotOpen = -2007;
inline constexpr int ecOutBufferTooSmall = -3006;

// The message text of any code the fax sender shows: the component codes and the engine's.
std::string ErrorMsg(int code);

// The component exception: code and text.
EFaxError componentError(int code);

enum class TFaxClass : uint8_t { fcUnknown = 0, fcDetect, fcClass1, fcClass2, fcClass2_0 };

class TFxAbstractFaxStatus;
class TFxAbstractFaxLog;

class TFxCustomAbstractFax {
public:
    using StatusEvent = std::function<void(TFxCustomAbstractFax&, bool first, bool last)>;
    using LogEvent = std::function<void(TFxCustomAbstractFax&, TFaxLogCode)>;
    using CodeEvent = std::function<void(TFxCustomAbstractFax&, int code)>;

    virtual ~TFxCustomAbstractFax();
    TFxCustomAbstractFax(const TFxCustomAbstractFax&) = delete;
    TFxCustomAbstractFax& operator=(const TFxCustomAbstractFax&) = delete;

    // Links. Setting the port applies the settings a fax port needs; the status display and the
    // fax log get their own link back to this component.
    void setComPort(TFxComPort* port);
    TFxComPort* ComPort() const { return comPort_; }
    void setStatusDisplay(TFxAbstractFaxStatus* display);
    TFxAbstractFaxStatus* StatusDisplay() const { return statusDisplay_; }
    void setFaxLog(TFxAbstractFaxLog* log);
    TFxAbstractFaxLog* FaxLog() const { return faxLog_; }

    StatusEvent OnFaxStatus;
    LogEvent OnFaxLog;
    CodeEvent OnFaxError;
    CodeEvent OnFaxFinish;

    // The files of the current job and its number, as the fax log names them.
    virtual std::vector<std::string> faxFileList() const = 0;
    virtual std::string PhoneNumber() const = 0;

    // Window-thread handlers of the engine's notices.
    virtual bool fwFaxNext() = 0;
    virtual void fwFaxStatus(bool first, bool last);
    virtual void fwFaxLog(TFaxLogCode code);
    virtual void fwFaxError(int code);
    virtual void fwFaxFinish(int code);

    // Read-only values the status display and the fax log read.
    std::string RemoteID() const { return fGetRemoteID(*rec_); }
    uint16_t FaxProgress() const { return static_cast<uint16_t>(rec_->fax->statusCode); }
    int FaxError() const { return rec_->fax->errorCode; }
    int HangupCode() const { return rec_->c12->hangupCode; }
    int SessionBPS() const { return rec_->c12->bitRate; }
    bool SessionResolution() const { return rec_->c12->fineInUse; }
    bool SessionWidth() const { return rec_->c12->wideInUse; }
    bool SessionECM() const { return rec_->c12->ecmInUse; }
    uint16_t TotalPages() const;
    uint16_t CurrentPage() const;
    int32_t BytesTransferred() const;
    int32_t PageLength() const;
    int DialAttempt() const { return rec_->fax->dialAttempt + 1; }
    TFaxClass FaxClass() const { return static_cast<TFaxClass>(rec_->fax->faxClass); }
    void setFaxClass(TFaxClass c) { rec_->fax->faxClass = static_cast<ClassType>(c); }

    // The text of a status code (empty for codes outside the send statuses).
    static std::string StatusMsg(int status) { return afStatusMsg(status); }

    TC12Kelvane& record() { return *rec_; }

protected:
    TFxCustomAbstractFax(TFxComPort* port, IWindowThread& window);

    TC12Kelvane* rec_ = nullptr;
    uint8_t faxMode_ = 1;
    FaxNotifier notifier_;

private:
    // The engine's page progress, read in one call.
    struct PageInfo {
        uint16_t pages = 0, page = 0;
        int32_t sent = 0, length = 0;
    };
    PageInfo pageInfo() const;

    TFxComPort* comPort_ = nullptr;
    TFxAbstractFaxStatus* statusDisplay_ = nullptr;
    TFxAbstractFaxLog* faxLog_ = nullptr;
};

}  // namespace k470::kelvane
