#pragma once
// The picture of a film frame cell with the current settings: the adjustment panels' whole pipeline
// over the frame's balanced image (advanced mode), or the fixed simple-mode treatment. Pure functions
// over a snapshot of the panels and the window's mode (the preview's RenderInputs), so they are
// tested without windows. The frame's tone steps run in their own order (contrast before auto level),
// which is not the preview's.

#include "common/image/CImageBuffer.h"
#include "twain_source/engine/ScanTaskParams.h"
#include "twain_source/views/IColorMatcher.h"
#include "twain_source/views/PreviewRenderer.h"

namespace k470::ds {

// The panel values a task record carries (curves, adjustments, sharpness) over the given mode.
RenderInputs FrameInputsFromTask(const ScanTaskParams& t, RenderInputs mode);

// Renders dst from src. dst is made anew in src's size and format when they differ; nothing happens
// for a null src or dst, or an src without pixels.
void renderFrame(const RenderInputs& in, const image::CImageBuffer* src, image::CImageBuffer* dst,
                 IColorMatcher& matcher);
// The simple-mode treatment of img in place (the caller shows it).
void renderFrameSimple(const RenderInputs& in, image::CImageBuffer* img, IColorMatcher& matcher);

}  // namespace k470::ds
