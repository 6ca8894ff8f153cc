#pragma once
// Stand-ins for the rest of the scanning window in the demo: a main window whose preview is a small
// synthetic chart, and frames that are never several.

#include <memory>

#include "common/image/CImageBuffer.h"
#include "twain_source/adjust/AdjustPorts.h"

namespace k470::demo {

using image::CImageBuffer;

// A chart of grey and colour ramps, as a preview at 50 dpi would show a test page.
inline std::unique_ptr<CImageBuffer> Chart(int bits) {
    auto img = std::make_unique<CImageBuffer>();
    const int w = 120, h = 90;
    img->Create(3, uint16_t(bits), w, h, 50, 50);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int band = y * 4 / h;
            const int ramp = x * 255 / (w - 1);
            int rgb[3] = {ramp, ramp, ramp};
            if (band > 0) rgb[band - 1] = 255 - ramp / 2;
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * w + x) * 3 + c;
                if (bits == 8)
                    img->GetPixels()[i] = uint8_t(rgb[c]);
                else
                    reinterpret_cast<uint16_t*>(img->GetPixels())[i] = uint16_t(rgb[c] * 257);
            }
        }
    return img;
}

struct DemoMain final : ds::IPreviewPasses {
    int film = 0, negative = 0, mode = 2;
    std::unique_ptr<CImageBuffer> working, display;
    bool HasPreview() override { return true; }
    bool HasStoredPreview() override { return true; }
    int GetDocSizeIndex() override { return 0; }
    CImageBuffer* GetWorkingPreview(int) override { return working.get(); }
    CImageBuffer* GetOriginalPreview(int) override { return display.get(); }
    void ApplyFilmBalance(CImageBuffer*) override {}
    void ApplyColorMatchAndAdjustments(CImageBuffer*) override {}
    void ApplyImageAdjustments(CImageBuffer*) override {}
    void ShowImage(CImageBuffer*) override {}
    bool IsFilmMode() override { return film != 0; }
    int IsNegativeFilm() override { return negative; }
    bool IsSimpleMode() override { return false; }
    int IsAutoLevel() override { return 0; }
    int GeneralModeSelection() override { return mode; }
    void ApplyColorModeToImage(CImageBuffer*) override {}
};

struct DemoTasks final : ds::IFrameAdjustSource {
    int multi = 0;
    int AdjustFrameCount() const override { return multi ? 2 : 0; }
    int IsMultiTask() const override { return multi; }
    int SelectedFrameIndex() const override { return multi ? 0 : -1; }
    ds::TaskAdjustRecord GetTaskAdjust(int) const override { return {}; }
};

}  // namespace k470::demo
