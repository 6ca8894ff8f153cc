/*
 * Keeps four adjustment pages (general, curve, levels and HSB) in step with one task and one
 * selected channel. The channel lives in the shared environment, and the combo mirrors it while
 * colour is scanned. A channel change is passed to the pages and then reloads the active one; a
 * scan-mode change first narrows the channel, then sets which controls apply. Loading a task goes
 * the other way, pushing its stored values into the pages before a repaint.
 */
#include "twain_source/adjust/AdjustPanels.h"

#include <algorithm>
#include <stdexcept>

#include "twain_source/adjust/PreviewRefresh.h"

namespace k470::ds {

namespace {
std::array<IPanelHost*, 4> Checked(const std::array<IPanelHost*, 4>& views) {
    // Runs inside the constructor's initialiser list, so a null view throws before the constructor
    // body links any page.
    for (IPanelHost* v : views)
        if (!v) throw std::invalid_argument("every adjustment page needs a view");
    return views;
}
}  // namespace

AdjustPanels::AdjustPanels(IPreviewPasses& preview, IFrameAdjustSource& frames, TaskAdjustTable& table,
                           const DsContext& context, TaskSettings& task, const std::array<IPanelHost*, 4>& pageViews)
    : env_{preview, frames, table, context, task}, hosts_([&] {
          std::array<PageHost, 4> h;
          const auto views = Checked(pageViews);
          for (size_t i = 0; i < 4; ++i) {
              h[i].owner = this;
              h[i].view = views[i];
          }
          return h;
      }()),
      basic_(env_, hosts_[kGeneral]), curve_(hosts_[kCurve], task), levels_(env_, hosts_[kLevels]),
      hsb_(env_, hosts_[kHsb]), tables_(preview, frames, *this, context) {
    // Each of these two pages needs the other, so they can be linked only once both exist.
    basic_.LinkLevels(&levels_);
    levels_.LinkBasic(&basic_);
    UpdateChannelCombo(0);
}

void AdjustPanels::loadBasicForChannel() { basic_.LoadForChannel(env_.channel); }

void AdjustPanels::OnToolButton(Tool tool) {
    // Set ahead of the early return, so pressing the HSB tool enables it even when it is already
    // the active page.
    if (tool == kHsb) hsbEnabled_ = true;
    if (tool == active_) return;
    active_ = tool;
    const int c = env_.channel;
    switch (tool) {
        case kGeneral: loadBasicForChannel(); break;
        case kCurve: break;
        case kLevels:
            levels_.LoadChannelOutput(c);
            if (env_.preview.GeneralModeSelection() != 0) levels_.UpdateHandles();
            levels_.ActivateChannel(c);
            break;
        case kHsb: hsb_.ActivateChannel(c); break;
    }
}

void AdjustPanels::OnChannelChange(int channel) {
    if (channel < 0 || channel > 3) return;
    env_.channel = channel;
    combo_.selection = channel;
    // These pages are told of the channel even when they are not showing; only the active page
    // reloads its values below.
    curve_.SelectChannel(channel);
    basic_.SetChannel(channel);
    levels_.SetCurrentChannel(channel);
    levels_.SelectChannel(channel);
    switch (active_) {
        case kGeneral: loadBasicForChannel(); break;
        case kCurve: break;
        case kLevels:
            levels_.LoadChannelOutput(channel);
            levels_.UpdateHandles();
            break;
        case kHsb:
            // The current values are written in place and must be filled before ShowChannelValues
            // is called.
            hsb_.CurrentLightness() = hsb_.GetLightness(channel);
            hsb_.CurrentHue() = hsb_.GetHue(channel);
            hsb_.CurrentSaturation() = hsb_.GetSaturation(channel);
            hsb_.ShowChannelValues();
            break;
    }
}

void AdjustPanels::UpdateChannelCombo(int channel) {
    switch (env_.Kind()) {
        case ModeKind::BlackAndWhite:
            // The channel and the combo's selection stay as they were here, so a caller that needs
            // the master channel must select it first.
            combo_.visible = false;
            combo_.enabled = false;
            break;
        case ModeKind::Grey:
            combo_ = {true, false, 0};
            env_.channel = 0;
            break;
        case ModeKind::Colour:
            // An index outside 0 to 3 falls back to master: 2 stays 2, 5 becomes 0. The shared
            // channel then follows the combo.
            combo_ = {true, true, channel >= 0 && channel < 4 ? channel : 0};
            env_.channel = combo_.selection;
            break;
    }
}

void AdjustPanels::ShowChannel(int channel) {
    const int c = std::clamp(channel, 0, kAdjustChannels - 1);
    const ChannelAdjust& v = env_.task.channel[size_t(c)];
    // The threshold belongs to the whole task, unlike the other three values, which are the
    // channel's own.
    basic_.SetShown(v.brightness, v.contrast, v.gamma, env_.task.threshold);
    curve_.LoadChannelCurve(c);
    curve_.LoadChannelPoints(c);
    levels_.CurrentValues() = {v.outputShadow, v.outputHighlight, v.inputShadow, v.inputHighlight, v.gamma};
    levels_.ActivateChannel(c);
    hsb_.CurrentLightness() = v.lightness;
    hsb_.CurrentHue() = v.hue;
    hsb_.CurrentSaturation() = v.saturation;
    hsb_.ActivateChannel(c);
    RepaintAll();
}

void AdjustPanels::ShowThreshold() {
    // Zero brightness, zero contrast and gamma 1.0 stand in for channel values, so only the
    // threshold comes from the task.
    basic_.SetShown(0, 0, 1.0f, env_.task.threshold);
    RepaintAll();
}

void AdjustPanels::ShowLoadedTask(const TaskShowState& s) {
    const int c = std::clamp(env_.channel, 0, kAdjustChannels - 1);
    UpdateChannelCombo(c);
    // The threshold and curve states come from the loaded task's show state, not from the scan
    // mode as in OnScanModeChange.
    basic_.ShowThresholdControls(s.thresholdShown);
    curve_.SetDisabled(s.curveDisabled ? 1 : 0);
    ShowChannel(c);
}

void AdjustPanels::OnScanModeChange() {
    const ModeKind kind = env_.Kind();
    // Grey and black and white work on the master channel alone: every panel goes back to it.
    if (kind != ModeKind::Colour && env_.channel != 0) OnChannelChange(0);
    UpdateChannelCombo(env_.channel);
    curve_.SetDisabled(kind == ModeKind::BlackAndWhite ? 1 : 0);
    if (kind == ModeKind::Grey) curve_.SelectChannel(0);
    basic_.ShowThresholdControls(kind == ModeKind::BlackAndWhite);
    if (kind != ModeKind::Colour) basic_.LoadForChannel(0);
    levels_.LoadChannelOutput(env_.channel);
    if (kind != ModeKind::BlackAndWhite) levels_.SelectChannel(env_.channel);
    levels_.ActivateChannel(env_.channel);
    hsbEnabled_ = kind != ModeKind::BlackAndWhite;
    hsb_.ActivateChannel(env_.channel);
}

// Resets only the selection state held here; the pages' values are reset by ResetAllPanels.
void AdjustPanels::ResetToDefaults() {
    env_.channel = 0;
    combo_ = {true, true, 0};
    active_ = kGeneral;
    hsbEnabled_ = true;
}

void AdjustPanels::ResetAllPanels() {
    ResetToDefaults();
    basic_.ResetToDefaults();
    curve_.ResetToDefaults();
    levels_.ResetToDefaults();
    hsb_.ResetToDefaults();
}

// The full qualification is needed because this member's name hides the free function inside the
// class.
void AdjustPanels::RefreshPreview() { ::k470::ds::RefreshPreview(env_, *this, basic_); }

}  // namespace k470::ds
