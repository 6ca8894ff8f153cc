/*
 * Records what code under test does to the panels and the window. Getters answer from public
 * fields that a test fills beforehand, and the matching setters write the same fields, so a value
 * set through the interface reads back. Calls at the level of a control or window also append a
 * line to one shared log, which lets a test check their order. The setters for single channel
 * values store silently, so a loop over channels does not flood the log. Channel arguments index
 * arrays of four without a check and must be 0 to 3.
 */
#pragma once
// The panels as plain arrays with an ordered log of every call that changes them or the window.

#include <string>
#include <vector>

#include "twain_source/views/ITaskUi.h"

namespace k470::ds::test {

// One object implements both interfaces, so panel calls and window calls fall into a single
// sequence and can be compared in order.
struct FakeTaskUi : ITaskUi, ITaskUiWindow {
    std::vector<std::string> log;
    void note(std::string s) { log.push_back(std::move(s)); }
    // Builds the logged text: arg("SetModeIndex", 2) gives "SetModeIndex(2)". A bool converts to
    // int, so EnableDescreenList(true) is logged as "EnableDescreenList(1)".
    static std::string arg(const char* n, int v) { return std::string(n) + "(" + std::to_string(v) + ")"; }

    // modeSel and modeIndex are separate: SetModeIndex changes only modeIndex, so a test that
    // needs a different selection must set modeSel itself.
    int source = 0, modeSel = 3, modeIndex = 3, res = 4, customRes = 0, size = 0, descreen = 0, autoCrop = 1,
        autoLevel = 0, channel = 0, threshold = 128, sharpness = 1, fitted = 0;
    bool descreenEnabled = true, basicAdjusted = false, levelsAdjusted = false, curveDisabled = false;
    int thresholdShown = 0;
    std::string customEntry;
    // Slot 0 belongs to the channel index 0 that is also the default selection; the gammas below
    // start at 2.2 there and at 1 elsewhere.
    int brightness[4] = {}, contrast[4] = {};
    float gamma[4] = {2.2f, 1, 1, 1}, levelsGamma[4] = {1, 1, 1, 1};
    // Curves start as all zeros, not as the identity. A test that needs a neutral curve has to
    // fill entry i with i first.
    int curve[4][256] = {};
    // Each point is stored as x in element 0 and y in element 1.
    int p1[4][2] = {}, p2[4][2] = {};
    int outS[4] = {}, outH[4] = {255, 255, 255, 255}, inS[4] = {}, inH[4] = {255, 255, 255, 255};
    int light[4] = {128, 128, 128, 128}, hue[4] = {}, sat[4] = {};
    // -1 means that the call has not come yet, which keeps "never called" apart from "called with
    // 0".
    int colourStyle = -1, adjustControls = -1, renders = 0;
    // What was set is kept apart from what the queries answer: SetBasicAdjusted(1) leaves
    // IsBasicAdjusted returning basicAdjusted unchanged, and the levels pair behaves alike.
    int basicAdjustedSet = -1, levelsAdjustedSet = -1;
    // Names the adjusted queries in the order they were made. They stay out of the log, so a
    // comparison of the log is not upset by reads.
    std::vector<std::string> adjustedTests;

    int GetSourceIndex() override { return source; }
    int GetModeSelection() override { return modeSel; }
    int GetModeIndex() override { return modeIndex; }
    void SetModeIndex(int i) override { modeIndex = i, note(arg("SetModeIndex", i)); }
    int GetResolutionIndex() override { return res; }
    void SetResolutionIndex(int i) override { res = i, note(arg("SetResolutionIndex", i)); }
    int GetCustomResolution() override { return customRes; }
    void SetCustomResolution(int d) override { customRes = d, note(arg("SetCustomResolution", d)); }
    // The log line carries no text; a test reads the entry itself from customEntry.
    void SetCustomResolutionEntry(const std::string& t) override { customEntry = t, note("SetCustomResolutionEntry"); }
    int GetSizeIndex() override { return size; }
    void SetSizeIndex(int i) override { size = i, note(arg("SetSizeIndex", i)); }
    int GetDescreenIndex() override { return descreen; }
    void SetDescreenIndex(int i) override { descreen = i, note(arg("SetDescreenIndex", i)); }
    // Leaves descreen as it was, so GetDescreenIndex still returns the earlier index after this
    // call.
    void SelectDescreenNone() override { note("SelectDescreenNone"); }
    void EnableDescreenList(bool on) override { descreenEnabled = on, note(arg("EnableDescreenList", on)); }
    int GetAutoCrop() override { return autoCrop; }
    void SetAutoCrop(int on) override { autoCrop = on, note(arg("SetAutoCrop", on)); }
    int GetAutoLevel() override { return autoLevel; }
    void SetAutoLevel(int on) override { autoLevel = on, note(arg("SetAutoLevel", on)); }
    void ReloadGeneralControls() override { note("ReloadGeneralControls"); }
    int GetSelectedChannel() override { return channel; }
    // Only logged: the selected channel stays what the test put in channel.
    void UpdateChannelCombo(int c) override { note(arg("UpdateChannelCombo", c)); }
    void RepaintVisiblePanels() override { note("RepaintVisiblePanels"); }
    int GetBrightness(int c) override { return brightness[c]; }
    int GetContrast(int c) override { return contrast[c]; }
    float GetGamma(int c) override { return gamma[c]; }
    int GetThreshold() override { return threshold; }
    int GetSharpness() override { return sharpness; }
    void SetBrightness(int c, int v) override { brightness[c] = v; }
    void SetContrast(int c, int v) override { contrast[c] = v; }
    void SetGamma(int c, float v) override { gamma[c] = v; }
    // The values to show are dropped and only the fact of the call is kept; SetLevelsShown and
    // SetHsbShown do the same.
    void SetBasicShown(int, int, float, int) override { note("SetBasicShown"); }
    void SetSharpness(int v) override { sharpness = v, note(arg("SetSharpness", v)); }
    void ShowThresholdControls(int s) override { thresholdShown = s, note(arg("ShowThresholdControls", s)); }
    void ReloadBasicControls() override { note("ReloadBasicControls"); }
    // The comma operator records the query first and then returns the flag.
    bool IsBasicAdjusted() override { return adjustedTests.push_back("basic"), basicAdjusted; }
    void SetBasicAdjusted(int on) override { basicAdjustedSet = on, note(arg("SetBasicAdjusted", on)); }
    // The array parameter is really a pointer, so the caller must supply room for 256 ints;
    // SetCurve likewise reads exactly 256.
    void GetCurve(int c, int out[256]) override { std::copy(curve[c], curve[c] + 256, out); }
    void SetCurve(int c, const int in[256]) override { std::copy(in, in + 256, curve[c]); }
    int GetPoint1X(int c) override { return p1[c][0]; }
    int GetPoint1Y(int c) override { return p1[c][1]; }
    int GetPoint2X(int c) override { return p2[c][0]; }
    int GetPoint2Y(int c) override { return p2[c][1]; }
    void SetPoints(int c, int x1, int y1, int x2, int y2) override {
        p1[c][0] = x1, p1[c][1] = y1, p2[c][0] = x2, p2[c][1] = y2;
    }
    int IsFitted() override { return fitted; }
    void SetFitted(int on) override { fitted = on, note(arg("SetFitted", on)); }
    void LoadChannelCurve(int c) override { note(arg("LoadChannelCurve", c)); }
    void LoadChannelPoints(int c) override { note(arg("LoadChannelPoints", c)); }
    void SetCurveDisabled(int on) override { curveDisabled = on, note(arg("SetCurveDisabled", on)); }
    int GetOutputShadow(int c) override { return outS[c]; }
    int GetOutputHighlight(int c) override { return outH[c]; }
    int GetInputShadow(int c) override { return inS[c]; }
    int GetInputHighlight(int c) override { return inH[c]; }
    float GetLevelsGamma(int c) override { return levelsGamma[c]; }
    void SetOutputShadow(int c, int v) override { outS[c] = v; }
    void SetOutputHighlight(int c, int v) override { outH[c] = v; }
    void SetInputShadow(int c, int v) override { inS[c] = v; }
    void SetInputHighlight(int c, int v) override { inH[c] = v; }
    void SetLevelsGamma(int c, float v) override { levelsGamma[c] = v; }
    void SetLevelsShown(int, int, int, int, float) override { note("SetLevelsShown"); }
    void ActivateLevelsChannel(int c) override { note(arg("ActivateLevelsChannel", c)); }
    void ReloadLevelsControls() override { note("ReloadLevelsControls"); }
    bool IsLevelsAdjusted() override { return adjustedTests.push_back("levels"), levelsAdjusted; }
    void SetLevelsAdjusted(int on) override { levelsAdjustedSet = on, note(arg("SetLevelsAdjusted", on)); }
    int GetLightness(int c) override { return light[c]; }
    int GetHue(int c) override { return hue[c]; }
    int GetSaturation(int c) override { return sat[c]; }
    void SetLightness(int c, int v) override { light[c] = v; }
    void SetHue(int c, int v) override { hue[c] = v; }
    void SetSaturation(int c, int v) override { sat[c] = v; }
    void SetHsbShown(int, int, int) override { note("SetHsbShown"); }
    void ActivateHsbChannel(int c) override { note(arg("ActivateHsbChannel", c)); }
    void ReloadHsbControls() override { note("ReloadHsbControls"); }

    void EnableColorStyleButtons(int on) override { colourStyle = on, note(arg("EnableColorStyleButtons", on)); }
    void UpdateAdjustControls(int on) override { adjustControls = on, note(arg("UpdateAdjustControls", on)); }
    // The counter gives the number of previews directly, while the log line gives their place
    // among the other calls.
    void RenderPreview() override { ++renders, note("RenderPreview"); }
};

}  // namespace k470::ds::test
