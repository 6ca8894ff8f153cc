#pragma once
// Thread priority: a thread that must keep up with a device (the scanner's image reader) asks for the
// highest priority the system grants it without privileges.

namespace k470::platform {

// Raises the calling thread's scheduling priority as far as the process's limits allow. True when it
// was raised; false when the limits allow nothing above the normal priority (the thread then runs
// on as it was).
bool raiseCurrentThreadPriority();

}  // namespace k470::platform
