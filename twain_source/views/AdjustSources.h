#pragma once
// What the adjustment page reads of the scanning window's preview and of its scan frames. The
// preview side owns the preview images and the render passes and answers the first; the preview's
// frame list owns the frames and their task records and answers the second.

#include <array>
#include <cstdint>

#include "twain_source/engine/AdjustValues.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

using Curve256 = std::array<int32_t, 256>;

// The adjustment part of a scan frame's task record.
struct TaskAdjustRecord {
    int32_t autoLevel = 0;
    std::array<Curve256, 4> curves{};  // master, red, green, blue
    AdjustValues values;

    TaskAdjustRecord() {
        for (auto& c : curves)
            for (int i = 0; i < 256; ++i) c[i] = i;
    }
};

// The scan frames as the adjustment page sees them.
class IFrameAdjustSource {
public:
    virtual ~IFrameAdjustSource() = default;
    // The frames in the list.
    virtual int AdjustFrameCount() const = 0;
    // 0 while the host hid the user interface.
    virtual int IsMultiTask() const = 0;
    // The frame the user selected in the list, -1 when none.
    virtual int SelectedFrameIndex() const = 0;
    // A copy of frame i's adjustments (the frame's own settings in a batch scan).
    virtual TaskAdjustRecord GetTaskAdjust(int i) const = 0;
    // The module-wide multi-task flag the panels write by (also set while film cells are in use).
    virtual int MultiTaskFlag() const { return IsMultiTask(); }
};

// The preview images, the render passes over them and the window's mode they render for.
class IPreviewPasses {
public:
    virtual ~IPreviewPasses() = default;
    // A preview was made in this session, or one is stored.
    virtual bool HasPreview() = 0;
    // A preview image is held (made now or restored).
    virtual bool HasStoredPreview() = 0;
    virtual int GetDocSizeIndex() = 0;
    // The unadjusted source preview of a document size (24-bit on the flatbed, 48-bit film), or null.
    virtual image::CImageBuffer* GetWorkingPreview(int sizeIndex) = 0;
    // The display preview of the same size.
    virtual image::CImageBuffer* GetOriginalPreview(int sizeIndex) = 0;
    virtual void ApplyFilmBalance(image::CImageBuffer* image) = 0;
    virtual void ApplyColorMatchAndAdjustments(image::CImageBuffer* image) = 0;
    virtual void ApplyImageAdjustments(image::CImageBuffer* image) = 0;
    // Converts a preview by the colour mode (threshold, grey) and the hue, saturation and lightness.
    virtual void ApplyColorModeToImage(image::CImageBuffer* image) = 0;
    // The display preview drawn again after a pass changed it.
    virtual void ShowImage(image::CImageBuffer* image) = 0;
    virtual bool IsFilmMode() = 0;
    virtual int IsNegativeFilm() = 0;
    virtual bool IsSimpleMode() = 0;
    virtual int IsAutoLevel() = 0;
    // The general panel's scan-mode combo selection (film mode lists no black-and-white entry).
    virtual int GeneralModeSelection() = 0;
};

}  // namespace k470::ds
