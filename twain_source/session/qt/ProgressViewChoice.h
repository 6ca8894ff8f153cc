#pragma once
// The progress window the window layer installs for the module's scans.

#include <functional>
#include <memory>

#include "twain_source/engine/CProgressHolder.h"

namespace k470::ds {

struct ModuleSwitches;

// The progress window for this process, chosen as each scan makes it: the Qt dialog when a widget
// application runs by then (`widgets` asks; by default whether the process's application is one),
// else a recording view (a host without windows). A scripted run (K470_PROGRESS_CANCEL_AT_PUMP=N,
// read with the module's switches) gets the recording view with Cancel pressed at the Nth message
// pump of a scan. Which platform Qt draws on (a screen or offscreen) makes no difference; a test that
// wants another view gives the device session its own factory.
std::unique_ptr<IScanProgressView> MakeProgressView(const ModuleSwitches& switches, std::function<bool()> widgets = {});

}  // namespace k470::ds
