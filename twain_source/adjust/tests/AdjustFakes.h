/*
 * Lets tests drive the adjustment models without a real window, frames or preview passes. Tests
 * set the public fields, the overridden getters hand those values back, and calls that would have
 * a visible effect are written to a list as text. Timers never run by themselves: RecordingHost
 * only notes the request, and a test plays the timer by calling the model's OnTimer. RampImage
 * supplies pixels for the preview slots of FakeMain.
 */
#pragma once
// Recording fakes of the window the adjustment panels live in.

#include <memory>
#include <string>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "twain_source/adjust/AdjustPorts.h"
#include "twain_source/adjust/PanelHost.h"

namespace k470::ds::testing {

// The getters return the fields as set and do not check the channel, so an index must fit the
// arrays in v and the four curves.
struct FakePanels : IPanelValues {
    AdjustValues v;
    // Copied from a fresh record, so the curves start as a new task's would and not as zeros.
    std::array<Curve256, 4> curves = TaskAdjustRecord().curves;
    int basicAdjusted = 0, levelsAdjusted = 0, fitted = 0;

    float GetGamma(int c) const override { return v.gamma[c]; }
    int GetBrightness(int c) const override { return v.brightness[c]; }
    int GetContrast(int c) const override { return v.contrast[c]; }
    int GetThreshold() const override { return v.threshold; }
    int IsBasicAdjusted() const override { return basicAdjusted; }
    int GetOutputShadow(int c) const override { return v.outputShadow[c]; }
    int GetOutputHighlight(int c) const override { return v.outputHighlight[c]; }
    int GetInputShadow(int c) const override { return v.inputShadow[c]; }
    int GetInputHighlight(int c) const override { return v.inputHighlight[c]; }
    float GetLevelsGamma(int c) const override { return v.levelsGamma[c]; }
    int IsLevelsAdjusted() const override { return levelsAdjusted; }
    const Curve256& GetCurve(int c) const override { return curves[c]; }
    int IsFitted() const override { return fitted; }
    int GetLightness(int c) const override { return v.lightness[c]; }
    int GetHue(int c) const override { return v.hue[c]; }
    int GetSaturation(int c) const override { return v.saturation[c]; }
};

// Starts with no frames and no selection. The frame count follows records, so adding a record is
// enough to add a frame.
struct FakeTasks : IFrameAdjustSource {
    int multi = 0, current = -1;
    std::vector<TaskAdjustRecord> records;
    int AdjustFrameCount() const override { return int(records.size()); }
    int IsMultiTask() const override { return multi; }
    int SelectedFrameIndex() const override { return current; }
    // at() throws on a bad index, so a model asking for a frame that does not exist fails the test
    // instead of reading stray memory.
    TaskAdjustRecord GetTaskAdjust(int i) const override { return records.at(size_t(i)); }
};

struct FakeMain : IPreviewPasses {
    int hasPreview = 0, hasStored = 0, docSize = 0, film = 0, negative = 0, simple = 0, autoLevel = 0;
    int modeSelection = 2;
    // The fake owns both images and lends out raw pointers. They are null until a test fills them,
    // and the document size index is ignored, so one image serves all sizes.
    std::unique_ptr<image::CImageBuffer> working, original;
    std::vector<std::string> calls;

    bool HasPreview() override { return hasPreview != 0; }
    bool HasStoredPreview() override { return hasStored != 0; }
    int GetDocSizeIndex() override { return docSize; }
    image::CImageBuffer* GetWorkingPreview(int) override { return working.get(); }
    image::CImageBuffer* GetOriginalPreview(int) override { return original.get(); }
    // The passes note their names and leave the pixels alone, so tests can check which ones ran
    // and in what order, but not their effect on the image.
    void ApplyFilmBalance(image::CImageBuffer*) override { calls.push_back("ApplyFilmBalance"); }
    void ApplyColorMatchAndAdjustments(image::CImageBuffer*) override {
        calls.push_back("ApplyColorMatchAndAdjustments");
    }
    void ApplyImageAdjustments(image::CImageBuffer*) override { calls.push_back("ApplyImageAdjustments"); }
    void ShowImage(image::CImageBuffer*) override { calls.push_back("ShowImage"); }
    bool IsFilmMode() override { return film != 0; }
    int IsNegativeFilm() override { return negative; }
    bool IsSimpleMode() override { return simple != 0; }
    int IsAutoLevel() override { return autoLevel; }
    int GeneralModeSelection() override { return modeSelection; }
    void ApplyColorModeToImage(image::CImageBuffer*) override { calls.push_back("ApplyColorModeToImage"); }
};

// An RGB image of the given sample size whose pixels run through dark and light values.
inline std::unique_ptr<image::CImageBuffer> RampImage(int bits, int width = 32, int height = 8) {
    auto img = std::make_unique<image::CImageBuffer>();
    img->Create(3, uint16_t(bits), width, height, 50, 50);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Depends on column and channel only, so all rows are alike. At width 32 the first
                // red sample is 40 and the last blue one 40 + 145 + 20 = 205; at any width the sum
                // stays below 210 and fits a byte.
                const int v8 = 40 + (x * 150) / width + c * 10;
                // Anything but 8 is written as 16-bit samples, so pass 8 or 16. The factor 257
                // stretches the full range exactly, 255 to 65535, and makes 40 into 10280. The
                // index takes rows as packed, without padding between them.
                if (bits == 8)
                    img->GetPixels()[(size_t(y) * width + x) * 3 + c] = uint8_t(v8);
                else
                    reinterpret_cast<uint16_t*>(img->GetPixels())[(size_t(y) * width + x) * 3 + c] = uint16_t(v8 * 257);
            }
    return img;
}

}  // namespace k470::ds::testing

namespace k470::ds::testing {

// Records what a panel model asked of its page, in order.
struct RecordingHost : IPanelHost {
    std::vector<std::string> calls;
    int refreshes = 0;
    std::vector<std::pair<int, int>> ranges;
    // The text holds id and milliseconds, such as "start 1 250", and count compares whole strings,
    // so a test must spell both numbers.
    void StartTimer(int id, int ms) override {
        calls.push_back("start " + std::to_string(id) + " " + std::to_string(ms));
    }
    void StopTimer(int id) override { calls.push_back("stop " + std::to_string(id)); }
    void ShowRangeMessage(int lo, int hi) override {
        // Kept twice: as a pair for checking the limits, and as text for its place among the other
        // calls.
        ranges.emplace_back(lo, hi);
        calls.push_back("range " + std::to_string(lo) + " " + std::to_string(hi));
    }
    void ShowGammaMessage() override { calls.push_back("gamma message"); }
    void RefreshPreview() override {
        ++refreshes;
        calls.push_back("refresh");
    }
    // Not recorded, so the call lists do not depend on how often a model asks for a repaint.
    void Redraw() override {}
    // Called after the setup steps, so that later counts cover only the action under test.
    void clear() {
        calls.clear();
        ranges.clear();
        refreshes = 0;
    }
    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }
};

}  // namespace k470::ds::testing
