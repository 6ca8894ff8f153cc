#pragma once
// What a task record is read from and loaded into: the general settings panel and the four image
// adjustment panels of the scan window (channels 0 master, 1 red, 2 green, 3 blue). The panels
// implement it; the task binding and its tests only see this port.

#include <string>

namespace k470::ds {

class ITaskUi {
public:
    virtual ~ITaskUi() = default;

    // General settings panel.
    virtual int GetSourceIndex() = 0;
    virtual int GetModeSelection() = 0;  // the live selection of the mode list
    virtual int GetModeIndex() = 0;      // the panel's stored mode index
    virtual void SetModeIndex(int i) = 0;
    virtual int GetResolutionIndex() = 0;
    virtual void SetResolutionIndex(int i) = 0;
    virtual int GetCustomResolution() = 0;
    virtual void SetCustomResolution(int dpi) = 0;
    // Replaces the custom entry (10) of the resolution list by `text` and selects it.
    virtual void SetCustomResolutionEntry(const std::string& text) = 0;
    virtual int GetSizeIndex() = 0;
    virtual void SetSizeIndex(int i) = 0;
    virtual int GetDescreenIndex() = 0;
    virtual void SetDescreenIndex(int i) = 0;
    // Selects the descreen list's first entry ("None") and enables or disables the list.
    virtual void SelectDescreenNone() = 0;
    virtual void EnableDescreenList(bool on) = 0;
    virtual int GetAutoCrop() = 0;
    virtual void SetAutoCrop(int on) = 0;
    virtual int GetAutoLevel() = 0;
    virtual void SetAutoLevel(int on) = 0;
    virtual void ReloadGeneralControls() = 0;

    // Adjustment page.
    virtual int GetSelectedChannel() = 0;
    virtual void UpdateChannelCombo(int channel) = 0;
    virtual void RepaintVisiblePanels() = 0;

    // Basic panel.
    virtual int GetBrightness(int c) = 0;
    virtual int GetContrast(int c) = 0;
    virtual float GetGamma(int c) = 0;
    virtual int GetThreshold() = 0;
    virtual int GetSharpness() = 0;
    virtual void SetBrightness(int c, int v) = 0;
    virtual void SetContrast(int c, int v) = 0;
    virtual void SetGamma(int c, float v) = 0;
    // The values the panel shows (those of the selected channel); its sliders stand where they say.
    virtual void SetBasicShown(int brightness, int contrast, float gamma, int threshold) = 0;
    virtual void SetSharpness(int v) = 0;
    virtual void ShowThresholdControls(int show) = 0;
    virtual void ReloadBasicControls() = 0;
    virtual bool IsBasicAdjusted() = 0;  // also refreshes the panel's own flag
    virtual void SetBasicAdjusted(int on) = 0;

    // Curve panel.
    virtual void GetCurve(int c, int out[256]) = 0;
    virtual void SetCurve(int c, const int in[256]) = 0;
    virtual int GetPoint1X(int c) = 0;
    virtual int GetPoint1Y(int c) = 0;
    virtual int GetPoint2X(int c) = 0;
    virtual int GetPoint2Y(int c) = 0;
    virtual void SetPoints(int c, int x1, int y1, int x2, int y2) = 0;
    virtual int IsFitted() = 0;
    virtual void SetFitted(int on) = 0;
    virtual void LoadChannelCurve(int c) = 0;
    virtual void LoadChannelPoints(int c) = 0;
    virtual void SetCurveDisabled(int on) = 0;

    // Levels panel.
    virtual int GetOutputShadow(int c) = 0;
    virtual int GetOutputHighlight(int c) = 0;
    virtual int GetInputShadow(int c) = 0;
    virtual int GetInputHighlight(int c) = 0;
    virtual float GetLevelsGamma(int c) = 0;
    virtual void SetOutputShadow(int c, int v) = 0;
    virtual void SetOutputHighlight(int c, int v) = 0;
    virtual void SetInputShadow(int c, int v) = 0;
    virtual void SetInputHighlight(int c, int v) = 0;
    virtual void SetLevelsGamma(int c, float v) = 0;
    virtual void SetLevelsShown(int outShadow, int outHighlight, int inShadow, int inHighlight, float gamma) = 0;
    virtual void ActivateLevelsChannel(int c) = 0;
    virtual void ReloadLevelsControls() = 0;
    virtual bool IsLevelsAdjusted() = 0;  // also refreshes the panel's own flag
    virtual void SetLevelsAdjusted(int on) = 0;

    // Hue, saturation and lightness panel.
    virtual int GetLightness(int c) = 0;
    virtual int GetHue(int c) = 0;
    virtual int GetSaturation(int c) = 0;
    virtual void SetLightness(int c, int v) = 0;
    virtual void SetHue(int c, int v) = 0;
    virtual void SetSaturation(int c, int v) = 0;
    virtual void SetHsbShown(int lightness, int hue, int saturation) = 0;
    virtual void ActivateHsbChannel(int c) = 0;
    virtual void ReloadHsbControls() = 0;
};

// What the binding asks of the scan window itself.
struct TaskUiContext {
    bool filmMode = false;
    bool autoCrop = false;        // film mode: the frame cells are shown
    bool autoLevel = false;       // the window's automatic levels are on
    bool basicDepthHost = false;  // the host takes only black and white, grey 8 and colour 24
};

// The window's calls that follow loading a record.
class ITaskUiWindow {
public:
    virtual ~ITaskUiWindow() = default;
    virtual void EnableColorStyleButtons(int on) = 0;
    virtual void UpdateAdjustControls(int on) = 0;
    virtual void RenderPreview() = 0;
};

}  // namespace k470::ds
