#pragma once
// The common data of a fax batch and the small routines around it: starting and stopping a batch on
// the port dispatcher, carrying the engine's notices to its owner, and expanding the placeholders of
// the page header line.
//
// The owner hears the engine through one interface (IFaxNotices): the next-fax question is answered
// synchronously, status, log and error notices arrive in order as they happen, and the finish is
// posted to the dispatcher so it runs only after the engine has returned to the loop (the owner may
// close the port in it).

#include "platform/serial/PortDispatcher.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace k470::kelvane {

enum class ClassType : uint8_t { ctUnknown = 0, ctDetect = 1, ctClass1 = 2, ctClass2 = 3, ctClass2_0 = 4 };

enum class TFaxLogCode : uint8_t {
    lfaxNone = 0,
    lfaxTransmitStart,
    lfaxTransmitOk,
    lfaxTransmitFail,
    lfaxReceiveStart,
    lfaxReceiveOk,
    lfaxReceiveSkip,
    lfaxReceiveFail,
};

inline constexpr int DefConnectAttempts = 1;
inline constexpr uint32_t DefFaxOptions = 0;
inline constexpr int DefStatusTimeout = 1;

// Fax options.
inline constexpr uint32_t foAbortNoConnect = 0x0001;
inline constexpr uint32_t foExitOnError = 0x0002;
inline constexpr uint32_t foSoftwareFlow = 0x0008;

// Dispatch log entry type of the engine and the subtype of the finish line.
inline constexpr int dtFax = 11;
inline constexpr int dstStatus = 1;

struct TFaxData;

class IFaxNotices {
public:
    virtual ~IFaxNotices() = default;
    // Asked for the next job; store it with afSetNextFax and answer true, or answer false.
    virtual bool nextFax(TFaxData& fax) = 0;
    virtual void status(TFaxData&, bool /*first*/, bool /*last*/) {}
    virtual void log(TFaxData&, TFaxLogCode) {}
    virtual void error(TFaxData&, int /*code*/) {}
    // The batch ended with this code (0: every job went through or was skipped without a batch stop).
    virtual void finish(TFaxData&, int /*code*/) {}
};

struct TFaxData {
    int statusTrigger = 0;
    int timeoutTrigger = 0;
    int outFreeTrigger = 0;
    int outUsedTrigger = 0;
    int statusInterval = DefStatusTimeout;  // seconds
    IFaxNotices* notices = nullptr;
    platform::serial::PortDispatcher* dispatcher = nullptr;
    platform::serial::PortDispatcher::Handler eventRoutine;
    bool sending = false;
    bool sendingCover = false;
    bool inProgress = false;
    int connectAttempts = DefConnectAttempts;  // 0: endless
    int dialAttempt = 0;
    int retryWait = 546;  // ticks
    uint32_t faxOptions = DefFaxOptions;
    int statusCode = 0;
    int errorCode = 0;
    int currentPage = 0;
    int pageCount = 0;
    int coverCount = 0;
    int32_t bytesSent = 0;
    int32_t pageLength = 0;
    ClassType faxClass = ClassType::ctUnknown;
    std::string stationId;  // up to 20
    std::string remoteId;   // up to 20
    std::string destDir;
    std::string defaultExt = "APF";
    std::string faxFileName;
    std::string coverFileName;
    std::string phoneNumber;  // up to 40
    std::string title, recipient, sender;
    bool joinedFile = false;
    bool handlerRegistered = false;
};

int afInitFaxData(TFaxData*& out, const std::string& stationId, platform::serial::PortDispatcher* dispatcher,
                  IFaxNotices* notices);
int afDoneFaxData(TFaxData*& data);

void afSetNextFax(TFaxData& fax, const std::string& phone, const std::string& faxFile, const std::string& coverFile);
bool afNextFax(TFaxData& fax);
void afFaxStatus(TFaxData& fax, bool first, bool last);
void afLogFax(TFaxData& fax, TFaxLogCode code);
void afReportError(TFaxData& fax, int code);
void afSignalFinish(TFaxData& fax);
// prepare may be empty; it reports its errors with afReportError.
void afStartFax(TFaxData& fax, const std::function<void()>& prepare, platform::serial::PortDispatcher::Handler event);
void afStopFax(TFaxData& fax);
std::string afStatusMsg(int statusCode);

// Header placeholders: $D date, $T time, $I station ID, $F sender, $R recipient, $S title,
// $N pages (cover included), $P current page, $$ a dollar sign. A placeholder runs to the next blank.
// Inserted text is never scanned again, so a recipient "$R" stays as it is. Result cut at 255.
std::string afConvertHeaderString(const TFaxData& fax, const std::string& text);

// Wall time for dates in headers. Tests fix it; the default reads the system's local time.
void setFaxWallClock(std::function<std::tm()> now);
std::tm faxNow();
// ISO date "2026-12-17", 24-hour time "14:05", both "2026-12-17 14:05".
std::string DateToStr(const std::tm& t);
std::string TimeToStr(const std::tm& t);
std::string DateTimeToStr(const std::tm& t);

}  // namespace k470::kelvane
