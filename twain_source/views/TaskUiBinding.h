#pragma once
// Moving a task record between the record and the panels: the preview view's forms (a frame's task)
// and the film frame cell's forms. A record is read from the panels when its frame stops being
// current and loaded into them when it becomes current; in between the panels hold the live values.

#include <string>

#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/views/ITaskUi.h"

namespace k470::ds {

// The texts around a custom resolution in the resolution list ("Custom" and "dpi").
struct CustomResTexts {
    std::string custom = "Custom";
    std::string dpi = "dpi";
};

// Fills t from the panels (words 1105 and beyond are left as they are). Returns t.
ScanTaskParams& BuildTaskFromUI(ScanTaskParams& t, ITaskUi& ui, const TaskUiContext& ctx);
// Loads t into the panels; the window re-renders the preview afterwards.
void ApplyTaskToUI(const ScanTaskParams& t, ITaskUi& ui, ITaskUiWindow& wnd, const TaskUiContext& ctx,
                   const CustomResTexts& texts = {});

// The film frame cell's forms.
ScanTaskParams& CaptureFromUI(ScanTaskParams& t, ITaskUi& ui, const TaskUiContext& ctx);
void ApplyToUI(const ScanTaskParams& t, ITaskUi& ui, ITaskUiWindow& wnd, const TaskUiContext& ctx,
               const CustomResTexts& texts = {});

// The basic panel's gamma slider position for a gamma: x 10 truncated, rounded above 9.8.
int GammaSliderPos(float gamma);

}  // namespace k470::ds
