#include "twain_source/ui/ScanJobInputs.h"

#include <algorithm>
#include <system_error>

namespace k470::ds {

JobBuildInputs GatherJobInputs(const ScanWindowModels& m) {
    const GeneralSettingsModel& g = m.general;
    PrescanViewCore& view = m.view;
    JobBuildInputs in;
    in.simpleMode = m.mode.simple;
    in.filmSource = m.mode.film && !m.uiHidden;
    in.autoCrop = g.AutoCrop() != 0;
    in.hasPreview = m.hasPreview;
    in.basicDepthHost = m.basicDepthHost;
    in.multiTask = view.IsMultiTask() != 0;
    in.frameCount = view.GetFrameCount();
    in.previewQuarterTurns = view.GetRotation();
    in.zoom = view.GetZoomFactor();
    in.selection = view.GetScanRect();
    for (int i = 0; i < std::min(in.frameCount, int(kMaxTasks)); ++i) {
        view.GetTaskScanRect(in.frameRects[size_t(i)], i);
        in.tasks[size_t(i)] = view.GetTask(i);
    }
    in.task = g.Task();
    // Simple mode previews and scans the first document size whatever the general page holds.
    in.task.sizeIndex = m.mode.simple ? 0 : g.Size();
    // Film without automatic crop shows the strip, whose area differs from the glass's.
    in.sourceArea = [strip = m.mode.film && g.AutoCrop() == 0](int) { return SourceAreaRect(strip); };
    in.settingsFile = m.dataFolder / "Settings.dat";
    std::error_code ec;
    in.outputFolder = std::filesystem::temp_directory_path(ec);
    return in;
}

}  // namespace k470::ds
