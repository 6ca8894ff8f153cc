#pragma once
// Where the data source's code runs. A host that is itself a Qt program gives the source its own
// application and event loop: every call runs on the host's thread as it comes. Any other host gets
// one thread of the source's own that owns the source's QApplication and windows, and every call
// into the source runs there while the host's thread waits for its answer. Between calls that thread
// keeps the window's events flowing, so the window works for hosts that never pass MSG_PROCESSEVENT
// as well as for those that do. Either way only one call of the source runs at a time. The thread and
// the application are made once per process and outlive every unload of the module.

#include <functional>
#include <string>

namespace k470::ds {

// Runs one call of the data source on its thread (directly when that is the caller's own). False,
// without running it, once the process has begun to exit: the source's thread has stopped for good.
bool RunOnUiThread(const std::function<void()>& call);

// The work the source's own thread does between calls while the source's QApplication exists
// (the window's idle tick: its script step and up to 5 ms of its events).
void SetUiIdleWork(std::function<void()> work);

// Makes the source's QApplication when the host has none (the first window asks for it); false
// with the reason when there is no screen to show a window on.
bool EnsureQtApplication(std::string* error);

}  // namespace k470::ds
