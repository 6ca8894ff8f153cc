/*
 * Carries scan settings between the panels and a task record, in two forms. BuildTaskFromUI and
 * ApplyTaskToUI serve preview frames, whose film records hold the list position plus one;
 * CaptureFromUI and ApplyToUI serve film cells, whose records hold the position itself. A record
 * must be applied by the form that captured it, or its mode shifts by one. Both forms share the
 * helpers for resolution, tone, curves, levels and hue, and loading stores all four channels
 * before the selected one is shown.
 */
#include "twain_source/views/TaskUiBinding.h"

#include <algorithm>
#include <cmath>

namespace k470::ds {

namespace {

// The panel values both capture forms read alike (steps after the general panel).
void readAdjustments(ScanTaskParams& t, ITaskUi& ui) {
    AdjustValues& a = t.adjust;
    for (int c = 0; c < 4; ++c) {
        a.brightness[c] = ui.GetBrightness(c);
        a.contrast[c] = ui.GetContrast(c);
        a.gamma[c] = ui.GetGamma(c);
    }
    a.threshold = ui.GetThreshold();
    for (int c = 0; c < 4; ++c) {
        ui.GetCurve(c, t.curves[c]);
        t.curvePoint1[c] = {ui.GetPoint1X(c), ui.GetPoint1Y(c)};
        t.curvePoint2[c] = {ui.GetPoint2X(c), ui.GetPoint2Y(c)};
    }
    a.fitted = ui.IsFitted();
    for (int c = 0; c < 4; ++c) {
        a.outputShadow[c] = ui.GetOutputShadow(c);
        a.outputHighlight[c] = ui.GetOutputHighlight(c);
        a.inputShadow[c] = ui.GetInputShadow(c);
        a.inputHighlight[c] = ui.GetInputHighlight(c);
        // Read apart from the basic panel's gamma, so the record holds two gamma words for each
        // channel.
        a.levelsGamma[c] = ui.GetLevelsGamma(c);
    }
    for (int c = 0; c < 4; ++c) {
        a.lightness[c] = ui.GetLightness(c);
        a.hue[c] = ui.GetHue(c);
        a.saturation[c] = ui.GetSaturation(c);
    }
}

void readGeneral(ScanTaskParams& t, ITaskUi& ui) {
    // Zero unless the custom entry is selected. A leftover 2400 in a reused record would otherwise
    // make ApplyTaskToUI switch descreening off for a low list resolution.
    t.customDpi = 0;
    const int res = ui.GetResolutionIndex();
    if (res == kCustomResolutionIndex) t.customDpi = ui.GetCustomResolution();
    t.xResIndex = t.yResIndex = res;
    t.sizeIndex = ui.GetSizeIndex();
    t.descreenIndex = ui.GetDescreenIndex();
}

// The custom value and its entry text are set only for the custom index; a record of 1350 dpi
// shows 1350 between the two given texts. Only the horizontal index is read, as readGeneral stores
// the same one for both axes.
void loadResolution(const ScanTaskParams& t, ITaskUi& ui, const CustomResTexts& texts) {
    ui.SetResolutionIndex(t.xResIndex);
    if (t.xResIndex == kCustomResolutionIndex) {
        ui.SetCustomResolution(t.customDpi);
        ui.SetCustomResolutionEntry(texts.custom + std::to_string(t.customDpi) + texts.dpi);
    }
    ui.SetDescreenIndex(t.descreenIndex);
    ui.SetSizeIndex(t.sizeIndex);
}

// Must run after loadResolution, which sets the record's descreen index; the 0 written here has to
// be the last word.
void descreenNone(ITaskUi& ui) {
    ui.SelectDescreenNone();
    ui.EnableDescreenList(false);
    ui.SetDescreenIndex(0);
}

void loadBasic(const ScanTaskParams& t, ITaskUi& ui, int c) {
    const AdjustValues& a = t.adjust;
    for (int k = 0; k < 4; ++k) {
        ui.SetBrightness(k, a.brightness[k]);
        ui.SetContrast(k, a.contrast[k]);
        ui.SetGamma(k, a.gamma[k]);
    }
    // The threshold is one value for all channels and reaches the panel only through this call.
    ui.SetBasicShown(a.brightness[c], a.contrast[c], a.gamma[c], a.threshold);
}

void loadCurvesLevelsHsb(const ScanTaskParams& t, ITaskUi& ui, int c) {
    const AdjustValues& a = t.adjust;
    for (int k = 0; k < 4; ++k) ui.SetCurve(k, t.curves[k]);
    // This call gets just the channel number, so the four curves have to be stored before it; the
    // same holds for the points below.
    ui.LoadChannelCurve(c);
    for (int k = 0; k < 4; ++k)
        ui.SetPoints(k, t.curvePoint1[k].x, t.curvePoint1[k].y, t.curvePoint2[k].x, t.curvePoint2[k].y);
    ui.LoadChannelPoints(c);
    ui.SetFitted(a.fitted);
    for (int k = 0; k < 4; ++k) {
        ui.SetOutputShadow(k, a.outputShadow[k]);
        ui.SetOutputHighlight(k, a.outputHighlight[k]);
        ui.SetInputShadow(k, a.inputShadow[k]);
        ui.SetInputHighlight(k, a.inputHighlight[k]);
        ui.SetLevelsGamma(k, a.levelsGamma[k]);
    }
    ui.SetLevelsShown(a.outputShadow[c], a.outputHighlight[c], a.inputShadow[c], a.inputHighlight[c], a.levelsGamma[c]);
    ui.ActivateLevelsChannel(c);
    ui.ReloadLevelsControls();
    for (int k = 0; k < 4; ++k) {
        ui.SetLightness(k, a.lightness[k]);
        ui.SetHue(k, a.hue[k]);
        ui.SetSaturation(k, a.saturation[k]);
    }
    ui.SetHsbShown(a.lightness[c], a.hue[c], a.saturation[c]);
    ui.ActivateHsbChannel(c);
    ui.ReloadHsbControls();
    ui.RepaintVisiblePanels();
    // The record has one adjusted flag and does not tell which page caused it, so both panels
    // receive it. The next capture asks the panels again.
    ui.SetBasicAdjusted(a.adjusted);
    ui.SetLevelsAdjusted(a.adjusted);
}

// The result indexes the four-entry channel arrays, so a selection of -1 becomes 0 and anything
// above 3 becomes 3.
int channelOf(ITaskUi& ui) { return std::clamp(ui.GetSelectedChannel(), 0, 3); }

}  // namespace

int GammaSliderPos(float gamma) {
    // In double: 0.7 as a float is a little below 0.7 and must give 6, not 7.
    const double g10 = static_cast<double>(gamma) * 10.0;
    // Rounding matters near the top: 9.9 as a float times 10 is just under 99 and would truncate
    // to 98, while adding 0.5 gives 99.
    return static_cast<int>(gamma > 9.8f ? g10 + 0.5 : g10);
}

ScanTaskParams& BuildTaskFromUI(ScanTaskParams& t, ITaskUi& ui, const TaskUiContext& ctx) {
    t.source = ui.GetSourceIndex();
    // Film list position 0 becomes mode 1. This must come before the bit depth and the sharpness
    // test, which both read the mode.
    t.modeIndex = ui.GetModeSelection() + (ctx.filmMode ? 1 : 0);
    t.bitsPerPixel = BitsOfViewMode(t.modeIndex, ctx.basicDepthHost);
    readGeneral(t, ui);
    // Black and white has no sharpness list; the record keeps what it had.
    if (t.modeIndex > 0) t.sharpness = ui.GetSharpness();
    t.autoCrop = ui.GetAutoCrop();
    // In film mode automatic levels are recorded only when frames are cut out automatically.
    t.autoLevel = ctx.filmMode && !ctx.autoCrop ? 0 : ui.GetAutoLevel();
    readAdjustments(t, ui);
    // In this order, stopping at the first: each panel test refreshes that panel's own flag.
    t.adjust.adjusted = ui.IsBasicAdjusted() || ui.IsLevelsAdjusted() || ctx.autoLevel ? 1 : 0;
    return t;
}

// Fills a film cell's record in place. The source is fixed at 1, the mode is stored unshifted, and
// automatic level is recorded as 0 and does not count towards the adjusted flag.
ScanTaskParams& CaptureFromUI(ScanTaskParams& t, ITaskUi& ui, const TaskUiContext& ctx) {
    t.source = 1;
    t.modeIndex = ui.GetModeIndex();
    t.bitsPerPixel = BitsOfFilmMode(t.modeIndex, ctx.basicDepthHost);
    readGeneral(t, ui);
    t.sharpness = ui.GetSharpness();
    t.autoCrop = ui.GetAutoCrop();
    t.autoLevel = 0;
    readAdjustments(t, ui);
    t.adjust.adjusted = ui.IsBasicAdjusted() || ui.IsLevelsAdjusted() ? 1 : 0;
    return t;
}

void ApplyTaskToUI(const ScanTaskParams& t, ITaskUi& ui, ITaskUiWindow& wnd, const TaskUiContext& ctx,
                   const CustomResTexts& texts) {
    const int c = channelOf(ui);
    // Film records hold the list position + 1 (the film list has no black and white); a record of
    // mode 0 would give -1, which is no list position.
    const int mode = ctx.filmMode ? std::max(t.modeIndex - 1, 0) : t.modeIndex;
    ui.SetModeIndex(mode);
    ui.SetAutoCrop(t.autoCrop);
    loadResolution(t, ui, texts);
    ui.SetAutoLevel(ctx.filmMode ? 1 : t.autoLevel);
    ui.ReloadGeneralControls();
    if (!ctx.filmMode) {
        // The custom index is exempt from the list limit because its dpi is tested directly:
        // custom 600 keeps the list enabled with the index loaded above, custom 1350 disables it.
        // Film mode leaves the list as it is.
        const int res = t.xResIndex;
        if (mode == 0 || t.customDpi > 1200 || (res > 7 && res != kCustomResolutionIndex))
            descreenNone(ui);
        else
            ui.EnableDescreenList(true);
    }
    ui.UpdateChannelCombo(c);
    loadBasic(t, ui, c);
    // A host with basic depths has colour from mode 2, other hosts from mode 3. Outside these
    // modes, and in film mode, the panel keeps its own sharpness.
    const bool colour = ctx.basicDepthHost ? mode > 1 : mode > 2;
    if (!ctx.filmMode && colour) {
        ui.SetSharpness(t.sharpness);
        wnd.EnableColorStyleButtons(1);
    } else {
        wnd.EnableColorStyleButtons(0);
    }
    ui.ShowThresholdControls(mode <= 0 ? 1 : 0);
    // Goes by the record's mode, not the list position: a film record of mode 1 sits at position 0
    // and still gets its adjustment controls and curve.
    wnd.UpdateAdjustControls(t.modeIndex != 0 ? 1 : 0);
    ui.SetCurveDisabled(t.modeIndex == 0 ? 1 : 0);
    ui.ReloadBasicControls();
    loadCurvesLevelsHsb(t, ui, c);
    // Comes last so that the render finds the record's values in every panel.
    wnd.RenderPreview();
}

// Loads a film cell's record without rendering the preview. The mode goes to the list unshifted;
// automatic level is switched on, descreening off and the threshold hidden, whatever the record
// says.
void ApplyToUI(const ScanTaskParams& t, ITaskUi& ui, ITaskUiWindow& wnd, const TaskUiContext& ctx,
               const CustomResTexts& texts) {
    (void)ctx;
    const int c = channelOf(ui);
    ui.SetModeIndex(t.modeIndex);
    ui.SetAutoCrop(t.autoCrop);
    loadResolution(t, ui, texts);
    ui.SetAutoLevel(1);
    ui.ReloadGeneralControls();
    descreenNone(ui);
    ui.UpdateChannelCombo(c);
    loadBasic(t, ui, c);
    ui.SetSharpness(t.sharpness);
    ui.ShowThresholdControls(0);
    wnd.UpdateAdjustControls(1);
    ui.SetCurveDisabled(0);
    ui.ReloadBasicControls();
    loadCurvesLevelsHsb(t, ui, c);
}

}  // namespace k470::ds
