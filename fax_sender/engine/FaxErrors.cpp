/*
 * Turns the integer results of the engine into something a caller or user can act on: a message, a
 * status line or an exception. A failed system call enters as errno through ioErrorFromErrno(),
 * travels on as a negative code and ends in faxErrorText() or raiseFaxError(). The functions keep
 * no state, so they can be called in any order. Values absent from the tables still get a defined
 * answer, such as a numbered text or ecIoFault.
 */
#include "fax_sender/engine/FaxErrors.h"

#include <cerrno>

namespace k470::kelvane {

std::string faxErrorText(int code) {
    switch (code) {
        case ecOK: return "No error";
        case ecFileNotFound: return "File not found";
        case ecPathNotFound: return "Path not found";
        case ecTooManyFiles: return "Too many open files";
        case ecAccessDenied: return "File access denied";
        case ecOutOfMemory: return "Insufficient memory";
        case ecIoFault: return "Disk read or write error";
        case ecReadPastEnd: return "Attempt to read beyond end of file";
        case ecDiskFull: return "Disk is full";
        case ecFileNotOpen: return "File not open";
        case ecBadArgument: return "Bad argument passed to function";
        case ecGotQuitMsg: return "Got quit message";
        case ecNotAnAPFFile: return "File is not an APF file";
        case ecBadGraphicsFormat: return "Unsupported graphics file format";
        case ecConvertAbort: return "User aborted fax conversion";
        case ecFontFileNotFound: return "KVFAX.FNT not found, or resource bad";
        case ecEnhFontTooBig: return "Font selected for enhanced text converter too large";
        case ecNoMoreTriggers: return "No more trigger slots";
        case ecCancelRequested: return "Cancel requested";
        case ecFatalTimeOut: return "Fatal time out";
        case ecNoFilename: return "No filename specified in protocol receive";
        case ecFaxIncompatible: return "Fax incompatible with remote fax";
        case ecModemBadResponse: return "Bad response from modem";
        case ecFailedToTrain: return "Modems failed to train";
        case ecInitFail: return "Error while initializing modem";
        case ecFaxBusy: return "Called fax number was busy";
        case ecFaxVoiceCall: return "Called fax number answered with voice";
        case ecFaxNoDialTone: return "No dial tone";
        case ecFaxNoCarrier: return "Failed to connect to remote fax";
        case ecFaxSessionError: return "Fax failed in mid-session";
        case ecFaxPageError: return "Fax failed at page end";
        case ecFaxNoFaxAnswer: return "Remote fax did not answer";
        // The sign is turned for display: an unlisted -1234 reads "I/O error 1234".
        default: return "I/O error " + std::to_string(-code);
    }
}

std::string faxStatusText(int status) {
    switch (status) {
        case fsInitializingModem: return "Initializing modem for fax processing";
        case fsDialing: return "Dialing";
        case fsBusyWaitingToRedial: return "Busy, waiting until redial...";
        case fsSendingPage: return "Sending page data";
        case fsSendingEndOfPage: return "Sending EOP";
        case fsPageError: return "Error sending page";
        case fsPageAccepted: return "Page accepted by remote";
        case fsGettingConnectionParams: return "Getting connection params";
        case fsGotStationId: return "Got called-station ID";
        case fsUserAbort: return "User abort";
        case fsFinished: return "Finished";
        default: return {};
    }
}

int ioErrorFromErrno(int err, bool parentMissing) {
    switch (err) {
        // errno alone cannot tell a missing file from a missing folder, so the caller has to find
        // out and pass parentMissing; it has no effect on the other values.
        case ENOENT: return parentMissing ? ecPathNotFound : ecFileNotFound;
        case ENOTDIR: return ecPathNotFound;
        // The process limit and the system-wide limit on open files share one code.
        case EMFILE:
        case ENFILE: return ecTooManyFiles;
        // Every refusal to open or change the file counts as denied access, including a read-only
        // file system, a folder under the name and a running program.
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY: return ecAccessDenied;
        // A file size limit and a used-up quota are reported as a full disk, since in each case no
        // more can be written.
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return ecDiskFull;
        case ENOMEM: return ecOutOfMemory;
        default: return ecIoFault;
    }
}

void raiseFaxError(int code) {
    switch (code) {
        case ecBadArgument: throw EBadArgument();
        case ecGotQuitMsg: throw EGotQuitMsg();
        case ecBadGraphicsFormat: throw EBadGraphicsFormat();
        case ecConvertAbort: throw EConvertAbort();
        // -8 also lies in the I/O range tested below, so this case must come first; otherwise it
        // would be thrown as EInOutError with the text "Insufficient memory".
        case ecOutOfMemory: throw EOutOfMemory();
        default:
            if (code < 0) {
                // Splits the remaining codes by range: -101 becomes EInOutError, while -8064
                // becomes a plain EFaxError. All the classes derive from EFaxError, so one handler
                // can catch them together.
                if (code >= -162) throw EInOutError(code);
                throw EFaxError(code, faxErrorText(code));
            }
    }
}

}  // namespace k470::kelvane
