#pragma once
// Where the data source's code runs. A host that is itself a Qt program gives the source its own
// application and event loop: every call runs on the host's thread as it comes. Any other host gets
// one thread of the source's own that owns the source's QApplication and windows, and every call
// into the source runs there while the host's thread waits for its answer. Between calls that thread
// keeps the window's events flowing, so the window works for hosts that never pass MSG_PROCESSEVENT
// as well as for those that do. Either way only one call of the source runs at a time.

#include <functional>
#include <string>

namespace k470::ds {

// Runs one call of the data source on its thread (directly when that is the caller's own).
void RunOnUiThread(const std::function<void()>& call);

// The work the source's own thread does between calls while the source's QApplication exists
// (the window's idle tick: its script step and up to 5 ms of its events).
void SetUiIdleWork(std::function<void()> work);

// Makes the source's QApplication when the host has none (the first window asks for it); false
// with the reason when there is no screen to show a window on.
bool EnsureQtApplication(std::string* error);

// True when the source made the QApplication (it deletes it after its window at unload).
bool OwnsQtApplication();

// What the source's own thread does before it ends (unload or exit): destroy the windows, so that
// they go before the application they live in.
void SetUiTeardown(std::function<void()> teardown);

}  // namespace k470::ds
