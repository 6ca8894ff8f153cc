#pragma once
// The picture of a film frame cell with the current settings: the adjustment panels' whole pipeline
// over the frame's balanced image (advanced mode), or the fixed simple-mode treatment. Pure functions
// over a snapshot of the panels and the window's mode, so they are tested without windows.

#include "common/image/CImageBuffer.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/views/IColorMatcher.h"

namespace k470::ds {

// The panels' values a frame picture depends on (channel 0 master, 1 red, 2 green, 3 blue).
struct AdjustSnapshot {
    AdjustValues adjust;
    int curves[4][256];
    int sharpness = 0;  // 0 none, 1 sharpen, 2 strong
    bool autoLevel = false;
    AdjustSnapshot();
    // The values a task record carries (its curves, adjustments and sharpness).
    static AdjustSnapshot FromTask(const ScanTaskParams& t, bool autoLevel);
};

// The window's mode as the renderers read it.
struct FrameRenderMode {
    bool filmMode = true;
    bool negative = true;
    bool autoCrop = true;
    bool simpleMode = false;
    bool hostCompat = false;  // the host knows only the basic depths (a shorter mode list)
    int modeListPos = 2;      // the general panel's mode list position
    // The system-wide mode index of the list position.
    int ModeIndex() const;
};

// Renders dst from src. dst is re-created in src's size and format when they differ; nothing happens
// for a null src or dst, or an src without pixels.
void renderFrame(const AdjustSnapshot& adj, const FrameRenderMode& mode, const image::CImageBuffer* src,
                 image::CImageBuffer* dst, IColorMatcher& matcher);
// The simple-mode treatment of img in place (the caller shows it).
void renderFrameSimple(const FrameRenderMode& mode, image::CImageBuffer* img, IColorMatcher& matcher);

}  // namespace k470::ds
