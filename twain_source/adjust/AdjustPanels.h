#pragma once
// The adjustment page as a whole: the four panels' models, the host page's tool buttons and channel
// combo, the panels' value interface, the shared preview refresh and the table building. The Qt page
// gives each panel a view (timers, boxes, repaint); this class routes every panel's refresh to the
// one re-render.

#include <array>
#include <memory>

#include "twain_source/adjust/AdjustEnv.h"
#include "twain_source/adjust/BasicAdjustModel.h"
#include "twain_source/adjust/CAdjustImageDlg.h"
#include "twain_source/adjust/CurveModel.h"
#include "twain_source/adjust/HsbModel.h"
#include "twain_source/adjust/LevelsModel.h"
#include "twain_source/views/ITaskPages.h"

namespace k470::ds {

class AdjustPanels final : public IPanelValues, public IAdjustPages {
public:
    enum Tool { kGeneral = 0, kCurve = 1, kLevels = 2, kHsb = 3 };

    // The panels edit `task`, the window's current task value.
    AdjustPanels(IPreviewPasses& preview, IFrameAdjustSource& frames, TaskAdjustTable& table, const DsContext& context,
                 TaskSettings& task, const std::array<IPanelHost*, 4>& pageViews);

    BasicAdjustModel& Basic() { return basic_; }
    CurveModel& Curve() { return curve_; }
    LevelsModel& Levels() { return levels_; }
    HsbModel& Hsb() { return hsb_; }
    CAdjustImageDlg& Tables() { return tables_; }
    AdjustEnv& Env() { return env_; }

    // ---- the host page -----------------------------------------------------------------------------
    void OnToolButton(Tool tool);
    Tool ActiveTool() const { return active_; }
    void OnChannelChange(int channel);
    int Channel() const { return env_.channel; }
    struct ComboState {
        bool visible = true, enabled = true;
        int selection = 0;
    };
    const ComboState& ChannelCombo() const { return combo_; }
    bool HsbPageEnabled() const { return hsbEnabled_; }
    // The general page's scan mode changed (or a settings file set it): every panel takes the new
    // family's form. Black and white: no channel list, the threshold row in the sharpness list's
    // place, no curve, levels without handles, no hue wheel; grey: the master channel only, the curve
    // and levels on master, lightness alone; colour: every channel and panel.
    void OnScanModeChange();
    // The host page's own reset (tool, channel, combo); the panels' values have resets of their own.
    void ResetToDefaults();
    // Every panel's reset, as the main window's settings reset runs them.
    void ResetAllPanels();

    // The re-render every panel asks for.
    void RefreshPreview();
    // ---- the window's task value loaded (a frame's or a film cell's record, a settings file) --------
    int SelectedChannel() const override { return env_.channel; }
    void UpdateChannelCombo(int channel) override;
    void ShowChannel(int channel) override;
    void ShowThreshold() override;
    // A record's task: the selected channel, the threshold row and the curve as its mode asks.
    void ShowLoadedTask(const TaskShowState& s);

    // Every panel's page repaints from its model.
    void RepaintAll() {
        for (auto& h : hosts_) h.view->Redraw();
    }

    // ---- IPanelValues ---------------------------------------------------------------------------------
    float GetGamma(int c) const override { return basic_.GetGamma(c); }
    int GetBrightness(int c) const override { return basic_.GetBrightness(c); }
    int GetContrast(int c) const override { return basic_.GetContrast(c); }
    int GetThreshold() const override { return basic_.GetThreshold(); }
    int IsBasicAdjusted() const override { return const_cast<BasicAdjustModel&>(basic_).IsAdjusted(); }
    int GetOutputShadow(int c) const override { return levels_.GetOutputShadow(c); }
    int GetOutputHighlight(int c) const override { return levels_.GetOutputHighlight(c); }
    int GetInputShadow(int c) const override { return levels_.GetInputShadow(c); }
    int GetInputHighlight(int c) const override { return levels_.GetInputHighlight(c); }
    float GetLevelsGamma(int c) const override { return levels_.GetGamma(c); }
    int IsLevelsAdjusted() const override { return const_cast<LevelsModel&>(levels_).IsAdjusted(); }
    const Curve256& GetCurve(int c) const override { return curve_.GetCurve(c); }
    int IsFitted() const override { return curve_.IsFitted(); }
    int GetLightness(int c) const override { return hsb_.GetLightness(c); }
    int GetHue(int c) const override { return hsb_.GetHue(c); }
    int GetSaturation(int c) const override { return hsb_.GetSaturation(c); }

private:
    // A page's view with its refresh turned into the shared re-render.
    struct PageHost final : IPanelHost {
        AdjustPanels* owner = nullptr;
        IPanelHost* view = nullptr;
        void StartTimer(int id, int ms) override { view->StartTimer(id, ms); }
        void StopTimer(int id) override { view->StopTimer(id); }
        void ShowRangeMessage(int lo, int hi) override { view->ShowRangeMessage(lo, hi); }
        void ShowGammaMessage() override { view->ShowGammaMessage(); }
        void RefreshPreview() override { owner->RefreshPreview(); }
        void Redraw() override { view->Redraw(); }
        void ShowSharpenFailed() override { view->ShowSharpenFailed(); }
        void SetHsbPageEnabled(bool on) override { owner->hsbEnabled_ = on; }
    };
    void loadBasicForChannel();

    AdjustEnv env_;
    std::array<PageHost, 4> hosts_;
    BasicAdjustModel basic_;
    CurveModel curve_;
    LevelsModel levels_;
    HsbModel hsb_;
    CAdjustImageDlg tables_;
    Tool active_ = kGeneral;
    ComboState combo_;
    bool hsbEnabled_ = true;
};

}  // namespace k470::ds
