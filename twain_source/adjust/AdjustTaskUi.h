/*
 * Forwards the port's calls to AdjustPanels or to one of its four models and keeps no values of
 * its own, so a write made here is what the panels read next. Per-channel setters store a
 * channel's values, while the Set...Shown calls replace what a page currently displays, so loading
 * a record needs both. The repaint and reload calls all end in the same RepaintAll, which draws
 * from the models, so values have to be set before it is called.
 */
#pragma once
// The adjustment panels' side of the task-record port: the preview's task binding reads a frame's
// record from the panels and loads it back through these calls. The general settings panel's side
// is the main window's; it derives from this class and supplies those.

#include "twain_source/adjust/AdjustPanels.h"
#include "twain_source/views/ITaskUi.h"

namespace k470::ds {

class AdjustTaskUi : public ITaskUi {
public:
    explicit AdjustTaskUi(AdjustPanels& panels) : p_(panels) {}

    // This is the host page's channel, the one user edits are stored under. The basic model's own
    // Channel() is tracked separately and may differ.
    int GetSelectedChannel() override { return p_.Channel(); }
    void UpdateChannelCombo(int channel) override { p_.UpdateChannelCombo(channel); }
    // Redraws all four page views, not just the one in front.
    void RepaintVisiblePanels() override { p_.RepaintAll(); }

    // The basic model maps a channel outside 0..3 to the master, so channel 7 reads channel 0's
    // value.
    int GetBrightness(int c) override { return p_.Basic().GetBrightness(c); }
    int GetContrast(int c) override { return p_.Basic().GetContrast(c); }
    float GetGamma(int c) override { return p_.Basic().GetGamma(c); }
    int GetThreshold() override { return p_.Basic().GetThreshold(); }
    int GetSharpness() override { return p_.Basic().GetSharpness(); }
    void SetBrightness(int c, int v) override { p_.Basic().SetBrightness(c, v); }
    void SetContrast(int c, int v) override { p_.Basic().SetContrast(c, v); }
    // Stores the basic gamma alone. Only user input in the basic model passes a gamma on to the
    // levels side, so a loader sets that one through SetLevelsGamma.
    void SetGamma(int c, float v) override { p_.Basic().SetGamma(c, v); }
    void SetBasicShown(int brightness, int contrast, float gamma, int threshold) override {
        p_.Basic().SetShown(brightness, contrast, gamma, threshold);
    }
    void SetSharpness(int v) override { p_.Basic().SetSharpness(v); }
    void ShowThresholdControls(int show) override { p_.Basic().ShowThresholdControls(show != 0); }
    // Only redraws. The basic setters leave the page's texts as they were, so SetBasicShown must
    // have run first for new values to appear.
    void ReloadBasicControls() override { p_.RepaintAll(); }
    bool IsBasicAdjusted() override { return p_.Basic().IsAdjusted() != 0; }
    // A value set here lasts until the next IsBasicAdjusted, which recomputes the flag from the
    // task and stores the result.
    void SetBasicAdjusted(int on) override { p_.Basic().SetAdjusted(on); }

    void GetCurve(int c, int out[256]) override;
    // The bound in the parameter is not enforced by the language: the caller must pass at least
    // 256 readable ints.
    void SetCurve(int c, const int in[256]) override;
    int GetPoint1X(int c) override { return p_.Curve().GetPoint1X(c); }
    int GetPoint1Y(int c) override { return p_.Curve().GetPoint1Y(c); }
    int GetPoint2X(int c) override { return p_.Curve().GetPoint2X(c); }
    int GetPoint2Y(int c) override { return p_.Curve().GetPoint2Y(c); }
    void SetPoints(int c, int x1, int y1, int x2, int y2) override { p_.Curve().SetPoints(c, x1, y1, x2, y2); }
    int IsFitted() override { return p_.Curve().IsFitted(); }
    void SetFitted(int on) override { p_.Curve().SetFitted(on); }
    void LoadChannelCurve(int c) override { p_.Curve().LoadChannelCurve(c); }
    void LoadChannelPoints(int c) override { p_.Curve().LoadChannelPoints(c); }
    void SetCurveDisabled(int on) override { p_.Curve().SetDisabled(on); }

    int GetOutputShadow(int c) override { return p_.Levels().GetOutputShadow(c); }
    int GetOutputHighlight(int c) override { return p_.Levels().GetOutputHighlight(c); }
    int GetInputShadow(int c) override { return p_.Levels().GetInputShadow(c); }
    int GetInputHighlight(int c) override { return p_.Levels().GetInputHighlight(c); }
    float GetLevelsGamma(int c) override { return p_.Levels().GetGamma(c); }
    void SetOutputShadow(int c, int v) override { p_.Levels().SetOutputShadow(c, v); }
    void SetOutputHighlight(int c, int v) override { p_.Levels().SetOutputHighlight(c, v); }
    void SetInputShadow(int c, int v) override { p_.Levels().SetInputShadow(c, v); }
    void SetInputHighlight(int c, int v) override { p_.Levels().SetInputHighlight(c, v); }
    void SetLevelsGamma(int c, float v) override { p_.Levels().SetGamma(c, v); }
    void SetLevelsShown(int outShadow, int outHighlight, int inShadow, int inHighlight, float gamma) override {
        // The list is matched by position, output pair before input pair. Swapping two of the ints
        // would still compile and show the wrong handles.
        p_.Levels().CurrentValues() = {outShadow, outHighlight, inShadow, inHighlight, gamma};
    }
    void ActivateLevelsChannel(int c) override { p_.Levels().ActivateChannel(c); }
    void ReloadLevelsControls() override { p_.RepaintAll(); }
    bool IsLevelsAdjusted() override { return p_.Levels().IsAdjusted() != 0; }
    void SetLevelsAdjusted(int on) override { p_.Levels().SetAdjusted(on); }

    int GetLightness(int c) override { return p_.Hsb().GetLightness(c); }
    int GetHue(int c) override { return p_.Hsb().GetHue(c); }
    int GetSaturation(int c) override { return p_.Hsb().GetSaturation(c); }
    void SetLightness(int c, int v) override { p_.Hsb().SetLightness(c, v); }
    void SetHue(int c, int v) override { p_.Hsb().SetHue(c, v); }
    void SetSaturation(int c, int v) override { p_.Hsb().SetSaturation(c, v); }
    void SetHsbShown(int lightness, int hue, int saturation) override;
    void ActivateHsbChannel(int c) override { p_.Hsb().ActivateChannel(c); }
    void ReloadHsbControls() override { p_.RepaintAll(); }

protected:
    // Held by reference and not owned, so the panels must outlive this object.
    AdjustPanels& p_;
};

}  // namespace k470::ds
