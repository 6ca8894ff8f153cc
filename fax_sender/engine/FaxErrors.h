#pragma once
// Error codes of the fax engine and their texts. Every engine routine answers 0 or one of these
// negative codes; the converter component turns them into the exception classes below.

#include <stdexcept>
#include <string>
#include <string_view>

namespace k470::kelvane {

// Run-time I/O results, negated.
inline constexpr int ecOK = 0;
inline constexpr int ecFileNotFound = -2;
inline constexpr int ecPathNotFound = -3;
inline constexpr int ecTooManyFiles = -4;
inline constexpr int ecAccessDenied = -5;
inline constexpr int ecOutOfMemory = -8;
inline constexpr int ecIoFault = -30;
inline constexpr int ecReadPastEnd = -100;
inline constexpr int ecDiskFull = -101;
inline constexpr int ecFileNotOpen = -103;
// Engine results.
inline constexpr int ecBadArgument = -1002;
inline constexpr int ecGotQuitMsg = -1003;
inline constexpr int ecNotAnAPFFile = -8001;
inline constexpr int ecBadGraphicsFormat = -8002;
inline constexpr int ecConvertAbort = -8003;
inline constexpr int ecFontFileNotFound = -8052;
inline constexpr int ecEnhFontTooBig = -8055;
// Send engine results.
inline constexpr int ecNoMoreTriggers = -5001;
inline constexpr int ecCancelRequested = -6005;
inline constexpr int ecFatalTimeOut = -6006;
inline constexpr int ecNoFilename = -6010;
inline constexpr int ecFaxIncompatible = -8060;
inline constexpr int ecModemBadResponse = -8061;
inline constexpr int ecFailedToTrain = -8062;
inline constexpr int ecInitFail = -8063;
inline constexpr int ecFaxBusy = -8064;
inline constexpr int ecFaxVoiceCall = -8065;
inline constexpr int ecFaxNoDialTone = -8067;
inline constexpr int ecFaxNoCarrier = -8068;
inline constexpr int ecFaxSessionError = -8069;
inline constexpr int ecFaxPageError = -8070;
inline constexpr int ecFaxNoFaxAnswer = -8074;

// Send status codes: where a send has got to, shown by the status window and kept in the fax
// record's statusCode. The numbers are what the component reports as its progress.
inline constexpr int fsInitializingModem = 4801;
inline constexpr int fsDialing = 4802;
inline constexpr int fsBusyWaitingToRedial = 4803;
inline constexpr int fsSendingPage = 4804;
inline constexpr int fsSendingEndOfPage = 4805;
inline constexpr int fsPageError = 4806;
inline constexpr int fsPageAccepted = 4807;
inline constexpr int fsGettingConnectionParams = 4840;
inline constexpr int fsGotStationId = 4841;
inline constexpr int fsUserAbort = 4842;
inline constexpr int fsFinished = 4843;

// The message text of a code ("File not found", "Unsupported graphics file format"...).
std::string faxErrorText(int code);
// The text of a send status code (fsInitializingModem..fsFinished); empty for any other code.
std::string faxStatusText(int status);

// Maps an errno value of a failed file operation to the negated run-time code. parentMissing tells
// ENOENT on a file (-2) from ENOENT on its folder (-3).
int ioErrorFromErrno(int err, bool parentMissing = false);

class EFaxError : public std::runtime_error {
public:
    EFaxError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

class EBadArgument : public EFaxError {
public:
    EBadArgument() : EFaxError(ecBadArgument, faxErrorText(ecBadArgument)) {}
};
class EGotQuitMsg : public EFaxError {
public:
    EGotQuitMsg() : EFaxError(ecGotQuitMsg, faxErrorText(ecGotQuitMsg)) {}
};
class EBadGraphicsFormat : public EFaxError {
public:
    EBadGraphicsFormat() : EFaxError(ecBadGraphicsFormat, faxErrorText(ecBadGraphicsFormat)) {}
};
class EConvertAbort : public EFaxError {
public:
    EConvertAbort() : EFaxError(ecConvertAbort, faxErrorText(ecConvertAbort)) {}
};
class EOutOfMemory : public EFaxError {
public:
    // The converter's own wording; the engine's table says "Insufficient memory".
    EOutOfMemory() : EFaxError(ecOutOfMemory, "Out of memory") {}
};
class EInOutError : public EFaxError {
public:
    explicit EInOutError(int code) : EFaxError(code, faxErrorText(code)) {}
};

// Throws the exception class that belongs to a negative code; does nothing for 0 or positive.
void raiseFaxError(int code);

}  // namespace k470::kelvane
