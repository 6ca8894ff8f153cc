#pragma once
// Work that runs on the window thread (a scan reading its lines) lets the windows answer by running the
// thread's waiting events between its steps.

namespace k470::platform {

// How long a step may go on without the thread's events being run: a click waits at most this long.
inline constexpr int kEventPumpIntervalMs = 10;

// Runs the events waiting for the calling thread, as QCoreApplication::processEvents does, unless the
// thread ran them less than kEventPumpIntervalMs ago. A scan asks after every line, thousands of times
// a second, and each run looks at every event source with a system call: far more work than the line.
void PumpEventsNow();
// The calling thread's next PumpEventsNow runs the events whatever the interval: a window just shown
// is drawn before the work goes on (a scan's calibration asks for no events for half a second).
void PumpEventsAtNextAsk();

}  // namespace k470::platform
