#pragma once
// What the adjustment panels need of the rest of the window, and what they offer it. The window's
// preview side implements IPreviewPasses, the preview's frame list IFrameAdjustSource; the panels
// together implement IPanelValues, the one way the table building, the preview refresh and the task
// records read the values the user set.

#include "twain_source/views/AdjustSources.h"

namespace k470::ds {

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
