#pragma once
// The hue, saturation and lightness page's model: a marker on a colour wheel (angle = hue, distance
// from the centre = saturation), a thumb on a lightness strip and three edits. Every change goes to
// all four channels of the window's task value alike, into the per-task table, and re-renders the preview. Grey modes offer
// the lightness only; black and white nothing.

#include <string>

#include "common/ui/IRect.h"
#include "twain_source/adjust/AdjustEnv.h"
#include "twain_source/adjust/PanelHost.h"

namespace k470::ds {

class HsbModel {
public:
    enum Timer { kHueTimer = 0, kLightnessTimer = 1, kSaturationTimer = 2 };
    enum Edit { kEditHue, kEditLightness, kEditSaturation, kEditCount };

    static constexpr ui::IRect kWheel{62, 11, 174, 123};
    static constexpr ui::IRect kStrip{46, 124, 191, 133};
    static int LightnessToX(int l) { return l * 133 / 255 + 52; }
    static int XToLightness(int x) { return (x - 52) * 255 / 133; }
    // Hue 0 points right, 90 up; saturation 255 at the wheel's rim (56 pixels).
    static ui::IPoint HueSatToPoint(int hue, int saturation);
    static void PointToHueSat(ui::IPoint p, int* hue, int* saturation);
    // The elliptic region inscribed in the wheel rectangle.
    static bool InWheel(ui::IPoint p);

    HsbModel(AdjustEnv& env, IPanelHost& host) : env_(env), host_(host) { ResetToDefaults(); }

    // The window's task value.
    int GetLightness(int c) const { return at(c).lightness; }
    int GetHue(int c) const { return at(c).hue; }
    int GetSaturation(int c) const { return at(c).saturation; }
    void SetLightness(int c, int v) { at(c).lightness = v; }
    void SetHue(int c, int v) { at(c).hue = v; }
    void SetSaturation(int c, int v) { at(c).saturation = v; }
    // The current (edit) values, written directly by the host and the task loader.
    int& CurrentLightness() { return curL_; }
    int& CurrentHue() { return curH_; }
    int& CurrentSaturation() { return curS_; }

    void ShowChannelValues();
    void ClearWheel();
    void ActivateChannel(int c);
    void ResetToDefaults();

    void OnButtonDown(ui::IPoint p);
    void OnMouseMove(ui::IPoint p, bool insideClient);
    void OnButtonUp();
    void OnEditChange(Edit edit, const std::string& text);
    void OnTimer(int id);

    int ThumbX() const { return thumbX_; }
    ui::IPoint Marker() const { return marker_; }
    bool ThumbShown() const { return thumbShown_; }
    bool EditEnabled(Edit e) const;
    const std::string& Text(Edit e) const { return text_[e]; }

private:
    static int ch(int c) { return c >= 0 && c < 4 ? c : 0; }
    void showValues();
    ChannelAdjust& at(int c) const { return env_.task.channel[size_t(ch(c))]; }
    void setAll(int32_t ChannelAdjust::*field, int v) {
        for (ChannelAdjust& c : env_.task.channel) c.*field = v;
    }

    AdjustEnv& env_;
    IPanelHost& host_;
    int curL_ = 128, curH_ = 0, curS_ = 0;
    int thumbX_ = LightnessToX(128);
    ui::IPoint marker_{118, 67};
    bool thumbShown_ = true;
    bool thumbPicked_ = false, markerPicked_ = false, buttonDown_ = false;
    std::string text_[kEditCount];
};

}  // namespace k470::ds
