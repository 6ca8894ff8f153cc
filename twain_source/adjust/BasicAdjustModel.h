#pragma once
// The basic page's model: brightness, contrast and gamma per channel, the black-and-white threshold
// and the sharpness choice. Typed values are checked after a short delay, clamped with a range
// message, stored for the host's channel and in the per-task table, and the preview re-rendered.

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

    // ---- panel value interface -------------------------------------------------------------------
    int GetBrightness(int c) const { return brightness_[ch(c)]; }
    int GetContrast(int c) const { return contrast_[ch(c)]; }
    float GetGamma(int c) const { return gamma_[ch(c)]; }
    void SetBrightness(int c, int v) { brightness_[ch(c)] = v; }
    void SetContrast(int c, int v) { contrast_[ch(c)] = v; }
    void SetGamma(int c, float v) override { gamma_[ch(c)] = v; }
    int GetThreshold() const { return threshold_; }
    int GetSharpness() const { return sharpness_; }
    void SetSharpness(int v) { sharpness_ = v; }
    int IsAdjusted();
    void SetAdjusted(int v) { adjusted_ = v; }

    // ---- calls of the host page, the task loader, the settings files and the resets -------------
    void SetChannel(int c) { channel_ = c; }
    void LoadChannelBrightness(int c);
    void LoadChannelContrast(int c) { contrastValue_ = contrast_[ch(c)]; }
    void LoadChannelGamma(int c) { gammaValue_ = gamma_[ch(c)]; }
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
    void show(Field f, const std::string& text);
    void showValues();
    void readEdits();
    void levelsGamma(int c, float g);

    AdjustEnv& env_;
    IPanelHost& host_;
    IGammaLink* levels_ = nullptr;
    int brightness_[4]{}, contrast_[4]{};
    float gamma_[4]{1.0f, 1.0f, 1.0f, 1.0f};
    int threshold_ = 128;
    int sharpness_ = 1;
    int channel_ = 0;
    int adjusted_ = 0;
    bool thresholdShown_ = false;
    // The edit-bound values: the host channel's while the user edits.
    int brightnessValue_ = 0, contrastValue_ = 0;
    float gammaValue_ = 1.0f;
    std::string text_[5];
};

}  // namespace k470::ds
