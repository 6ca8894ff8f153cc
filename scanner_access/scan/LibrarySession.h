#pragma once
// The library object: the process's one session and, beside it, what the calibration keeps between
// scans and what only the scan needs. The exports hand them to the scan, and the scan hands the
// calibration its state; nothing below reaches them through the session.

#include "scanner_access/calibration/Calibration.h"
#include "scanner_access/scan/ScanSequence.h"
#include "scanner_access/session/ScanSession.h"

#include <memory>

namespace k470::velkaro {

class LibrarySession {
public:
    explicit LibrarySession(BuildSwitches switches = {}) : session(switches) {}
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    ScanSession session;

    // Made on first use, since their buffers are large; the calibration's starts from the model the
    // session has opened by then.
    CalibrationState& calibration();
    ScanState& scan();
    void forgetCalibration() { calibration_.reset(); }
    void forgetScan() { scan_.reset(); }

private:
    std::unique_ptr<CalibrationState> calibration_;
    std::unique_ptr<ScanState> scan_;
};

// The process's library object: made when the library is attached, destroyed at detach.
LibrarySession& library();
ScanSession& session();  // library().session
void attachSession(BuildSwitches switches = {});
void detachSession();
bool sessionAttached();

}  // namespace k470::velkaro
