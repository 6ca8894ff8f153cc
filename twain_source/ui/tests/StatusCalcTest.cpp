// The status strip's texts and the rulers' scale block.

#include <gtest/gtest.h>

#include "twain_source/ui/StatusCalc.h"

namespace k470::ds {
namespace {

StatusInputs Whole(int mode, int resIndex) {
    StatusInputs in;
    in.area = {30, 89, 296, 453};
    in.hasPreview = true;
    in.colourMode = mode;
    in.resolutionIndex = resIndex;
    return in;
}

TEST(StatusCalc, PixelsAreRoundedByModeAndResolution) {
    StatusInputs bw = Whole(0, 4);  // 300 dpi, the whole A4 area (8.5 in wide)
    const StatusTexts t = ComputeStatus(bw);
    EXPECT_EQ(t.size.substr(0, t.size.find(' ')), "2528");
    StatusInputs fine = Whole(3, 8);  // 2400 dpi
    fine.selection = {0, 0, 101, 77};
    const StatusTexts f = ComputeStatus(fine);
    const int w = std::stoi(f.size.substr(0, f.size.find(' ')));
    const int h = std::stoi(f.size.substr(f.size.rfind(' ') + 1));
    EXPECT_EQ(w % 8, 0);
    EXPECT_EQ(h % 2, 0);
    // A quarter turn swaps the document's sides.
    StatusInputs turned = Whole(3, 0);
    turned.quarterTurns = 1;
    EXPECT_EQ(ComputeStatus(turned).size, "584 * 425");
    StatusInputs custom = Whole(3, 10);
    custom.customDpi = 600;
    EXPECT_EQ(ComputeStatus(custom).dpi, 600);
}

TEST(StatusCalc, DataSizeUnits) {
    struct Case {
        int mode;
        ui::IRect sel;
        int res;
        std::string data;
    } cases[] = {
        // 300 dpi: 1 preview pixel = 8.5 / 266 in.
        {0, {0, 0, 266, 364}, 4, "1.06MB"},    // 2528 x 3507 bits = 1082 KB
        {0, {0, 0, 100, 100}, 4, "109.14KB"},  // W 958 -> 928, H 963.46
        {1, {0, 0, 40, 40}, 0, "3.76KB"},      // grey at 50 dpi: 60 x 64.23 bytes
        {0, {0, 0, 1, 1}, 0, "0.00B"},         // nothing left after rounding the width
    };
    for (const auto& c : cases) {
        StatusInputs in = Whole(c.mode, c.res);
        in.selection = c.sel;
        EXPECT_EQ(ComputeStatus(in).data, c.data) << c.mode << " " << c.sel.right;
    }
    // 3000 x 4000 colour pixels: 34.33 MB. A selection of the area scaled to that at 300 dpi.
    StatusInputs colour = Whole(3, 4);
    colour.docWidth = 10.0f;
    colour.docHeight = 40.0f / 3.0f;
    colour.area = {0, 0, 300, 400};
    colour.selection = {0, 0, 300, 400};
    const StatusTexts t = ComputeStatus(colour);
    EXPECT_EQ(t.size, "3000 * 4000");
    EXPECT_EQ(t.data, "34.33MB");
    // Without a preview: the whole document, megabytes always.
    StatusInputs none = Whole(3, 0);
    none.hasPreview = false;
    none.selection = {0, 0, 1, 1};
    EXPECT_EQ(ComputeStatus(none).position, "0 * 0");
    EXPECT_EQ(ComputeStatus(none).data.substr(ComputeStatus(none).data.size() - 2), "MB");
}

TEST(RulerCalc, UnitsByZoomAndCentringAndScroll) {
    RulerInputs in;
    in.area = {30, 89, 296, 453};
    for (auto [zoom, major, step, mid] :
         {std::tuple{1.0f, 50, 5, 10}, std::tuple{1.5f, 20, 2, 10}, std::tuple{2.0f, 20, 2, 10},
          std::tuple{3.0f, 10, 1, 5}, std::tuple{4.0f, 10, 1, 5}}) {
        in.zoom = zoom;
        in.inches = false;
        const RulerScale r = ComputeRulers(in);
        EXPECT_EQ(r.MajorInterval, uint32_t(major)) << zoom;
        EXPECT_EQ(r.Step, uint32_t(step)) << zoom;
        EXPECT_EQ(r.MidInterval, mid) << zoom;
        EXPECT_DOUBLE_EQ(r.HorzScale, zoom * 3.0);
    }
    in.zoom = 1.0f;
    in.inches = true;
    const RulerScale r = ComputeRulers(in);
    EXPECT_EQ(r.MajorInterval, 32u);
    EXPECT_EQ(r.LabelDivisor, 32u);
    // 3 px/mm: the A4 width is 647 screen pixels, wider than the 266-pixel view: no centring.
    EXPECT_EQ(r.HorzLength, int(8.5f * float(3 * 25.4)));
    EXPECT_EQ(r.ViewWidth, 266);
    EXPECT_EQ(RulerScrollOffset(100, 50, 0, 0, 2.0f, 2.0f), 0);
    EXPECT_EQ(RulerScrollOffset(100, 50, 0, 100, 2.0f, 2.0f), int(100 * 50 * 0.94f / 2.0f / 100));
    EXPECT_DOUBLE_EQ(PixelsPerMm(1024, 0), 3.0);  // no physical size: 96 dpi
    EXPECT_DOUBLE_EQ(PixelsPerMm(1024, 271), 3.0);
}

}  // namespace
}  // namespace k470::ds
