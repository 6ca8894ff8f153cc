#pragma once
// What the Scan command and the one-touch task buttons build their jobs from: the window's models as
// they stand at the press, turned into the builder's one input here, in the window's core, so no
// widget code decides what a scan takes.

#include <filesystem>

#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/ui/GeneralSettingsModel.h"
#include "twain_source/ui/MainScanLayout.h"
#include "twain_source/views/PrescanViewCore.h"

namespace k470::ds {

struct ScanWindowModels {
    const GeneralSettingsModel& general;  // the current task's value and the automatic crop
    const ModeState& mode;                // simple or advanced, the film source
    PrescanViewCore& view;                // frames and their tasks, zoom, turns, selection
    bool basicDepthHost = false;
    bool uiHidden = false;             // the host hid the window: its film source does not count
    bool hasPreview = false;           // a stored or a scanned preview
    std::filesystem::path dataFolder;  // where the task presets (Settings.dat) lie
};

JobBuildInputs GatherJobInputs(const ScanWindowModels& m);

}  // namespace k470::ds
