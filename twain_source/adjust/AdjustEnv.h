#pragma once
// What every adjustment page reads of its surroundings: the preview, the frames, the per-task
// table it writes, the window's task value it edits and the host's kind; and the rules they all apply (the effective scan mode, the
// rows a write goes to).

#include <string>

#include "twain_source/adjust/AdjustPorts.h"
#include "twain_source/adjust/TaskWriteRule.h"
#include "twain_source/engine/TaskSettings.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

struct AdjustEnv {
    IPreviewPasses& preview;
    IFrameAdjustSource& frames;
    TaskAdjustTable& table;
    const DsContext& context;
    // The window's current task: every page's values are its adjustment part.
    TaskSettings& task;
    // The channel the host page's combo selects (0 master .. 3 blue).
    int channel = 0;

    // The general panel's scan-mode index; film lists no black-and-white entry, so it counts one up.
    int EffectiveMode() const { return preview.GeneralModeSelection() + (preview.IsFilmMode() ? 1 : 0); }
    ModeKind Kind() const { return KindOfMode(EffectiveMode(), context.restrictedHost); }
    bool HasAnyPreview() const { return preview.HasPreview() || preview.HasStoredPreview(); }
    TaskRows Rows(AdjustWriter w) const {
        return RowsForWrite(w, frames.MultiTaskFlag() != 0, preview.IsFilmMode() != 0, frames.SelectedFrameIndex());
    }
};

// Copies the source preview of a document size over its display preview and returns the display
// preview, or null when either is missing. A display image of another layout is made anew at the
// source's layout, so a copy never runs past either image.
image::CImageBuffer* CopySourcePreview(IPreviewPasses& preview, int sizeIndex);

// "Please input an integer from <lo> to <hi>." and the gamma form, from the data source's strings.
std::string FormatRangeMessage(int low, int high);
std::string FormatGammaMessage();

// The timer delay a typed edit waits before it is checked: at once from `atOnceLength` characters
// on, else `wait` ms. The gamma edit counts its text without one decimal point.
int EditDelay(const std::string& text, int atOnceLength, int wait, bool decimal = false);

}  // namespace k470::ds
