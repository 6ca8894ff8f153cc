#pragma once
// Turns the window's state into scan jobs when the user presses Scan or a one-touch task button:
// one task from a preset (simple mode), from the general panel (advanced mode) or one per scan frame,
// each checked for its size in pixels, its estimated bytes, the free space where it will be written
// and, above 100 MB, the user's confirmation. The window supplies its state as JobBuildInputs; the
// messages and the confirmation go through IUserPrompt, the free space through IDiskSpace.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/ui/IRect.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/engine/ScanChoices.h"
#include "twain_source/engine/TaskPresetsFile.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/engine/TaskSettings.h"

namespace k470::ds {

// A rectangle in preview pixels: the window code's rectangle.
using PreviewRect = ui::IRect;

struct JobBuildInputs {
    bool simpleMode = false;
    bool filmSource = false;
    bool autoCrop = false;
    bool hasPreview = false;  // a stored or a scanned preview
    bool basicDepthHost = false;
    bool multiTask = false;
    bool batchDialogVisible = false;
    int frameCount = 0;
    int previewQuarterTurns = 0;
    float zoom = 1.0f;
    PreviewRect selection;
    std::array<PreviewRect, kMaxTasks> frameRects{};
    std::array<ScanTaskParams, kMaxTasks> tasks{};
    // The current task: the general page's colour mode, resolution, descreen and size, and the basic
    // panel's sharpness (300 dpi when the caller names no resolution).
    TaskSettings task = [] {
        TaskSettings t;
        t.customDpi = 300;
        SetResolutionIndex(t, 4);
        return t;
    }();
    // The preview area of a document size, in preview pixels.
    std::function<PreviewRect(int sizeIndex)> sourceArea;
    // The task preset file (Settings.dat beside the data source).
    std::filesystem::path settingsFile;
    // Where the scan will be written: the file transfer's folder, else the temporary folder.
    std::filesystem::path outputFolder;
};

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    // A message of the builder (83 to 87) with an OK button.
    virtual void ShowMessage(int id, const std::string& text) = 0;
    // Whether large scans are to be confirmed at all (the confirmation's own "ask me" setting).
    virtual bool ConfirmationWanted() = 0;
    // The large-scan confirmation; true for OK.
    virtual bool ConfirmLargeScan(double megabytes) = 0;
};

class IDiskSpace {
public:
    virtual ~IDiskSpace() = default;
    // True when the caller may write `needed` bytes more on the volume of `folder`.
    virtual bool HasDiskSpace(const std::filesystem::path& folder, uint64_t needed) = 0;
};

// Free space through the standard library's view of the volume.
class FileSystemDiskSpace final : public IDiskSpace {
public:
    bool HasDiskSpace(const std::filesystem::path& folder, uint64_t needed) override;
};

// The adjustment panels' table builders, run on the built jobs.
class IJobTables {
public:
    virtual ~IJobTables() = default;
    virtual void BuildScanTables(CScanJob* jobs) = 0;
    virtual void EmptyTableStep(CScanJob* jobs, CScanJob* curveJobs) = 0;
    virtual void BuildCurveTables(CScanJob* jobs, CScanJob* curveJobs) = 0;
};

class ScanJobBuilder {
public:
    ScanJobBuilder(IUserPrompt& prompt, IDiskSpace& disk) : prompt_(prompt), disk_(disk) {}

    // 1 when the jobs are built, checked and their tables made; 0 after a refusal (already shown).
    int BuildScanJobs(const JobBuildInputs& in, CScanJob* jobs, int preset, CScanJob* curveJobs,
                      IJobTables* tables = nullptr);
    int BuildScanJobSimple(const JobBuildInputs& in, CScanJob& job, int preset);
    int BuildScanJobAdvanced(const JobBuildInputs& in, CScanJob& job);
    int BuildScanJobsMultiArea(const JobBuildInputs& in, CScanJob* jobs);

    // The presets the last simple build read.
    const TaskPresets& Presets() const { return presets_; }
    // Whether the multi-area build that just failed wants the preview's frames removed.
    bool DiscardFrames() const { return discardFrames_; }

private:
    bool checkPixels(int mode, float xRes, float yRes, float w, float h, bool roundHeight, int turns, bool filmAuto);
    bool checkSize(const JobBuildInputs& in, int mode, float xRes, float yRes, float w, float h, bool* confirmed);
    void message(int id);

    IUserPrompt& prompt_;
    IDiskSpace& disk_;
    TaskPresets presets_;
    bool discardFrames_ = false;
    bool basicDepth_ = false;
};

}  // namespace k470::ds
