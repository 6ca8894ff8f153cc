#include "scanner_access/scan/LibrarySession.h"

#include <utility>

namespace k470::velkaro {

namespace {

// Made when the library is loaded and deleted when it is unloaded, after the device is closed. A
// plain pointer on purpose: a static object with a destructor would also be destroyed by the
// process's exit handlers, and a host that still has the library loaded when it exits would then see
// the session deleted twice, or used after it was deleted.
LibrarySession* g_library = nullptr;

}  // namespace

CalibrationState& LibrarySession::calibration() {
    if (!calibration_) calibration_ = std::make_unique<CalibrationState>(session.modelRow);
    return *calibration_;
}

ScanState& LibrarySession::scan() {
    if (!scan_) scan_ = std::make_unique<ScanState>();
    return *scan_;
}

LibrarySession& library() {
    if (!g_library) g_library = new LibrarySession();
    return *g_library;
}

ScanSession& session() { return library().session; }

void attachSession(BuildSwitches switches) {
    delete std::exchange(g_library, nullptr);
    g_library = new LibrarySession(switches);
}

void detachSession() {
    LibrarySession* library = std::exchange(g_library, nullptr);
    if (library) library->session.CloseDevice(true);
    delete library;
}

bool sessionAttached() { return g_library != nullptr; }

}  // namespace k470::velkaro
