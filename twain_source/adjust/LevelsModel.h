#pragma once
// The levels page's model: per channel an input range with a midtone (and its gamma) and an output
// range, moved by five handles on two strips or typed into five edits. Every change is written into
// the window's task value and the per-task table at once and re-renders the preview; the gamma is shared with the basic page.

#include <array>
#include <string>

#include "common/ui/IRect.h"
#include "twain_source/adjust/AdjustEnv.h"
#include "twain_source/adjust/GammaLink.h"
#include "twain_source/adjust/PanelHost.h"

namespace k470::image {
struct ImageStatistics;
}

namespace k470::ds {

class LevelsModel final : public IGammaLink {
public:
    // Handles, and the edits' timer ids (the drags reuse them at 200 ms).
    enum Handle { kOutShadow, kOutHighlight, kInShadow, kInHighlight, kMidtone, kHandleCount };
    enum Timer {
        kOutHighlightTimer = 1,
        kOutShadowTimer = 2,
        kInHighlightTimer = 3,
        kGammaTimer = 4,
        kInShadowTimer = 5
    };
    enum Edit { kEditOutShadow, kEditOutHighlight, kEditInShadow, kEditInHighlight, kEditGamma, kEditCount };

    static constexpr ui::IRect kHistogramBox{12, 42, 239, 121};
    static constexpr ui::IRect kOutputStrip{12, 123, 238, 135};
    static constexpr ui::IRect kInputStrip{12, 27, 238, 39};
    static int ValueToStripX(int v) { return 12 + v * 226 / 255; }
    static int StripXToValue(int x) { return (x - 12) * 255 / 226; }
    // The midtone that a gamma places between the input shadow and highlight.
    static int MidtoneFor(int inShadow, int inHighlight, float gamma);
    // Bar lengths (0..79) of values 0..254 of a channel (0 luminance, 1..3 red, green, blue) of the
    // preview's histogram; 16-bit images fold each 256 fine counts into one bar.
    static std::array<int, 255> HistogramBars(const image::ImageStatistics& stats, bool sixteenBit, int channel);

    LevelsModel(AdjustEnv& env, IPanelHost& host) : env_(env), host_(host) { ResetToDefaults(); }
    void LinkBasic(IGammaLink* basic) { basic_ = basic; }

    // ---- panel value interface (the window's task value) and the task loader --------------------------
    int GetOutputShadow(int c) const { return at(c).outputShadow; }
    int GetOutputHighlight(int c) const { return at(c).outputHighlight; }
    int GetInputShadow(int c) const { return at(c).inputShadow; }
    int GetInputHighlight(int c) const { return at(c).inputHighlight; }
    float GetGamma(int c) const { return at(c).gamma; }
    void SetOutputShadow(int c, int v) { at(c).outputShadow = v; }
    void SetOutputHighlight(int c, int v) { at(c).outputHighlight = v; }
    void SetInputShadow(int c, int v) { at(c).inputShadow = v; }
    void SetInputHighlight(int c, int v) { at(c).inputHighlight = v; }
    void SetGamma(int c, float g) override;
    double GetMidtonePos(int c) const { return at(c).midtone; }
    // A settings file's midtone comes back as the real it was written as.
    void SetMidtonePos(int c, double v) { at(c).midtone = float(v); }
    int IsAdjusted();
    void SetAdjusted(int v) { env_.task.levelsAdjusted = v; }
    // The five current values (the edits' values), written directly by the host and the loader.
    struct Current {
        int outShadow = 0, outHighlight = 255, inShadow = 0, inHighlight = 255;
        float gamma = 1.0f;
    };
    Current& CurrentValues() { return cur_; }

    // ---- calls of the host page, the general panel and the resets ------------------------------------
    void SelectChannel(int c);
    void LoadChannelOutput(int c);
    void SetCurrentChannel(int c) { channel_ = c; }
    void ActivateChannel(int c);
    void UpdateHandles();
    void ClearHandles();
    void ResetToDefaults();

    // ---- user input -----------------------------------------------------------------------------------
    void OnButtonDown(ui::IPoint p);
    // insideClient: the pointer is strictly inside the page (a drag stops when it leaves).
    void OnMouseMove(ui::IPoint p, bool insideClient);
    void OnButtonUp();
    void OnEditChange(Edit edit, const std::string& text);
    void OnTimer(int id);

    // ---- what the page shows --------------------------------------------------------------------------
    int HandleX(Handle h) const { return handleX_[h]; }
    bool HandlesShown() const { return handlesShown_; }
    bool EditsEnabled() const { return env_.EffectiveMode() != 0; }
    bool Picked(Handle h) const { return picked_[h]; }
    const std::string& Text(Edit e) const { return text_[e]; }
    int Channel() const { return channel_; }

private:
    static int ch(int c) { return c >= 0 && c < 4 ? c : 0; }
    ChannelAdjust& at(int c) const { return env_.task.channel[size_t(ch(c))]; }
    void placeHandles();
    void showValues();
    void replaceMidtone(int c);
    void writeTable(int c);
    void dragTimer(int id);
    void refresh();

    AdjustEnv& env_;
    IPanelHost& host_;
    IGammaLink* basic_ = nullptr;
    Current cur_;
    int channel_ = 0;
    std::array<int, kHandleCount> handleX_{12, 222, 12, 222, 117};
    std::array<bool, kHandleCount> picked_{};
    std::array<bool, 6> dragTimers_{};
    bool buttonDown_ = false;
    bool handlesShown_ = true;
    std::string text_[kEditCount];
};

}  // namespace k470::ds
