#pragma once
// What the adjustment panels need of the rest of the window, and what they offer it. The main
// window implements IMainScanDlg, the preview's frame list ITaskSource; the panels together
// implement IPanelValues, the one way the table building, the preview refresh and the task records
// read the values the user set.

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

// The panels' values (channel 0 master, 1 red, 2 green, 3 blue).
class IPanelValues {
public:
    virtual ~IPanelValues() = default;
    // Basic panel.
    virtual float GetGamma(int channel) const = 0;
    virtual int GetBrightness(int channel) const = 0;
    virtual int GetContrast(int channel) const = 0;
    virtual int GetThreshold() const = 0;
    virtual int IsBasicAdjusted() const = 0;
    // Levels panel.
    virtual int GetOutputShadow(int channel) const = 0;
    virtual int GetOutputHighlight(int channel) const = 0;
    virtual int GetInputShadow(int channel) const = 0;
    virtual int GetInputHighlight(int channel) const = 0;
    virtual float GetLevelsGamma(int channel) const = 0;
    virtual int IsLevelsAdjusted() const = 0;
    // Tone-curve panel: the four channel curves, read in place.
    virtual const Curve256& GetCurve(int channel) const = 0;
    virtual int IsFitted() const = 0;
    // Hue, saturation and lightness panel.
    virtual int GetLightness(int channel) const = 0;
    virtual int GetHue(int channel) const = 0;
    virtual int GetSaturation(int channel) const = 0;
};

// The scan frames as the panels see them.
class ITaskSource {
public:
    virtual ~ITaskSource() = default;
    virtual int GetFrameCount() const = 0;
    // 0 while the host hid the user interface.
    virtual int IsMultiTask() const = 0;
    // -1 when no frame is current.
    virtual int GetCurrentTaskIndex() const = 0;
    // A copy of task i's adjustments.
    virtual TaskAdjustRecord GetTaskAdjust(int i) const = 0;
    // The module-wide multi-task flag the panels write by (also set while film cells are in use).
    virtual int MultiTaskFlag() const { return IsMultiTask(); }
};

// The main window's services the panels call.
class IMainScanDlg {
public:
    virtual ~IMainScanDlg() = default;
    virtual int HasPreview() const = 0;
    virtual int HasStoredPreview() = 0;
    virtual int GetDocSizeIndex() const = 0;
    // The unadjusted source preview of a document size (24-bit on the flatbed, 48-bit film), or null.
    virtual image::CImageBuffer* GetWorkingPreview(int sizeIndex) = 0;
    // The display preview of the same size.
    virtual image::CImageBuffer* GetOriginalPreview(int sizeIndex) = 0;
    virtual void ApplyFilmBalance(image::CImageBuffer* image) = 0;
    virtual void ApplyColorMatchAndAdjustments(image::CImageBuffer* image) = 0;
    virtual void ApplyImageAdjustments(image::CImageBuffer* image) = 0;
    virtual void ShowImage(image::CImageBuffer* image) = 0;
    virtual int IsFilmMode() const = 0;
    virtual int IsNegativeFilm() const = 0;
    virtual int IsSimpleMode() const = 0;
    virtual int IsAutoLevel() const = 0;
    // The general panel's scan-mode combo selection (film mode lists no black-and-white entry).
    virtual int GetColorModeSelection() const = 0;
    // Converts a preview by the colour mode (threshold, grey) and the hue, saturation and lightness.
    virtual void ApplyColorModeToImage(image::CImageBuffer* image) = 0;
};

// The module-wide values the panels read: whether the host takes only three scan modes.
struct DsContext {
    bool restrictedHost = false;
};

// Scan modes as the panels count them.
enum class ModeKind { BlackAndWhite, Grey, Colour };
inline ModeKind KindOfMode(int mode, bool restrictedHost) {
    if (mode <= 0) return ModeKind::BlackAndWhite;
    if (restrictedHost) return mode == 1 ? ModeKind::Grey : ModeKind::Colour;
    return mode <= 2 ? ModeKind::Grey : ModeKind::Colour;
}

}  // namespace k470::ds
