#pragma once
// The basic page's model: brightness, contrast and gamma per channel, the black-and-white threshold
// and the sharpness choice. Typed values are checked after a short delay, clamped with a range
// message, stored for the host's channel in the window's task value and in the per-task table, and the
// preview re-rendered.

#include <string>

#include "twain_source/adjust/AdjustEnv.h"
#include "twain_source/adjust/GammaLink.h"
#include "twain_source/adjust/PanelHost.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

class BasicAdjustModel final : public IGammaLink {
public:
    enum Field { kBrightness = 1, kContrast = 2, kGamma = 3, kThreshold = 4 };  // also the timer ids
    enum ScrollCode { kScrollMove, kScrollEnd };

    BasicAdjustModel(AdjustEnv& env, IPanelHost& host) : env_(env), host_(host) { ResetToDefaults(); }
    void LinkLevels(IGammaLink* levels) { levels_ = levels; }

    // ---- panel value interface: the window's task value -----------------------------------------
    int GetBrightness(int c) const { return at(c).brightness; }
    int GetContrast(int c) const { return at(c).contrast; }
    float GetGamma(int c) const { return at(c).gamma; }
    void SetBrightness(int c, int v) { at(c).brightness = v; }
    void SetContrast(int c, int v) { at(c).contrast = v; }
    void SetGamma(int c, float v) override { at(c).gamma = v; }
    int GetThreshold() const { return task().threshold; }
    int GetSharpness() const { return task().sharpness; }
    void SetSharpness(int v) { task().sharpness = v; }
    int IsAdjusted();
    void SetAdjusted(int v) { task().basicAdjusted = v; }

    // ---- calls of the host page, the task loader, the settings files and the resets -------------
    void SetChannel(int c) { channel_ = c; }
    void LoadChannelBrightness(int c);
    void LoadChannelContrast(int c) { contrastValue_ = at(c).contrast; }
    void LoadChannelGamma(int c) { gammaValue_ = at(c).gamma; }
    // What the General tool button shows: the channel's three values, gamma rounded to a tenth.
    void LoadForChannel(int c);
    // The values the page shows (a loaded task's channel) and the threshold.
    void SetShown(int brightness, int contrast, float gamma, int threshold);
    void ResetToDefaults();
    void ShowThresholdControls(bool on) { thresholdShown_ = on; }
    bool ThresholdControlsShown() const { return thresholdShown_; }
    bool ContrastEnabled() const { return env_.HasAnyPreview() && env_.EffectiveMode() != 0; }

    // ---- user input -------------------------------------------------------------------------------
    void OnEditChange(Field field, const std::string& text);
    void OnTimer(int id);
    void OnSlider(Field field, int position, ScrollCode code);
    void OnSharpnessChange(int index);

    // ---- the preview --------------------------------------------------------------------------------
    // Applies the selected sharpen filter to the image; a failure is shown and the image left as it was.
    void ApplySharpness(image::CImageBuffer* image);
    // The threshold re-render: the source preview thresholded on green.
    void RefreshThresholdPreview();

    // ---- what the page shows ------------------------------------------------------------------------
    const std::string& Text(Field f) const { return text_[f]; }
    int SliderPos(Field f) const;
    int Channel() const { return channel_; }

private:
    static int ch(int c) { return c >= 0 && c < 4 ? c : 0; }
    TaskSettings& task() const { return env_.task; }
    ChannelAdjust& at(int c) const { return env_.task.channel[size_t(ch(c))]; }
    void show(Field f, const std::string& text);
    void showValues();
    void readEdits();
    void levelsGamma(int c, float g);

    AdjustEnv& env_;
    IPanelHost& host_;
    IGammaLink* levels_ = nullptr;
    int channel_ = 0;
    bool thresholdShown_ = false;
    // The edit-bound values: the host channel's while the user edits.
    int brightnessValue_ = 0, contrastValue_ = 0;
    float gammaValue_ = 1.0f;
    std::string text_[5];
};

}  // namespace k470::ds
