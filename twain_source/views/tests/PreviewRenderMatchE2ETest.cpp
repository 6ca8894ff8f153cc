// A hue drag on a zoomed preview of a photograph, scanned on the simulated K470, with the colour
// matching a user has by default: every step of the drag shows exactly the pixels the render made
// when it matched each line on its own through a transform of its own and changed hue and saturation
// in one sweep over the whole image.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageProcessor.h"
#include "common/image/CLookupTable.h"
#include "driver_adapter/tests/AdapterOnSim.h"
#include "platform/cms/Cms.h"
#include "platform/cms/MatrixShaper8.h"
#include "tools/icc-gen/ProfileWriter.h"
#include "twain_source/ui/PreviewColorMatcher.h"
#include "twain_source/views/PreviewRenderer.h"

namespace fs = std::filesystem;

namespace k470::ds {
namespace {

using image::CImageBuffer;

// The render of a colour preview with nothing but hue, saturation and lightness set, step by step as
// the window made it before its passes were cut into bands and kept between renders.
void referenceRender(const fs::path& profile, const CImageBuffer& src, const AdjustValues& v, CImageBuffer& img) {
    EXPECT_TRUE(CopyPreviewPixels(src, img));
    image::CImageProcessor ip;
    image::CLookupTable gamma(8);
    ip.LutGamma(1.0f, &gamma);
    ip.ApplyLutsRgb(&img, &gamma, &gamma, &gamma);

    cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r");
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(t, nullptr);
    platform::MatrixShaper8 tables;
    const bool shaped = t && tables.build(in, out, t);
    const size_t row = size_t(img.GetWidth()) * 3;
    for (int y = 0; t && y < img.GetHeight(); ++y) {
        uint8_t* line = img.GetPixels() + size_t(y) * row;
        if (shaped)
            tables.apply(line, size_t(img.GetWidth()));
        else
            cmsDoTransform(t, line, line, cmsUInt32Number(img.GetWidth()));
    }
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(in);

    ip.AdjustHsl(&img, v.hue[0], v.saturation[0], v.lightness[0] - 128, 0);
}

size_t differingBytes(const CImageBuffer& a, const CImageBuffer& b) {
    if (a.GetPixelBytes() != b.GetPixelBytes()) return a.GetPixelBytes() + b.GetPixelBytes();
    size_t n = 0;
    for (size_t i = 0; i < a.GetPixelBytes(); ++i) n += a.GetPixels()[i] != b.GetPixels()[i];
    return n;
}

// A photograph-like page at 100 dpi: soft colour washes over the whole sheet, fine texture and a
// sprinkle of grain, so that every part of the preview has colour for the drag to turn.
bool writePhotograph(const fs::path& file) {
    constexpr int kW = 850, kH = 1170;
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
    std::vector<uint8_t> row(size_t(kW) * 3);
    uint32_t grain = 1;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            grain = grain * 1664525u + 1013904223u;
            const double n = double(grain >> 24) / 255.0 - 0.5;
            const double r = 0.5 + 0.4 * std::sin(x * 0.011 + y * 0.004) + 0.08 * n;
            const double g = 0.5 + 0.4 * std::sin(y * 0.009 - x * 0.006 + 2.0) + 0.05 * std::sin(x * 0.3);
            const double b = 0.5 + 0.4 * std::cos((x + y) * 0.007) + 0.05 * std::sin(y * 0.27);
            const double rgb[3] = {r, g, b};
            for (int c = 0; c < 3; ++c)
                row[size_t(x) * 3 + size_t(c)] = uint8_t(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255.0));
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

class ZoomedHueDrag : public test::AdapterOnSim {
protected:
    void TearDown() override {
        ::unsetenv("K470_SIM_DOCUMENT");
        ::unsetenv("K470_SIM_DOCUMENT_DPI");
        AdapterOnSim::TearDown();
    }
};

TEST_F(ZoomedHueDrag, EveryStepShowsThePixelsOfTheLineByLineRender) {
    // The page's A4 area at 150 dpi: the preview as a zoomed view shows it, 1272 x 1752.
    const fs::path photo = root.path() / "photograph.ppm";
    ASSERT_TRUE(writePhotograph(photo));
    ::setenv("K470_SIM_DOCUMENT", photo.c_str(), 1);
    ::setenv("K470_SIM_DOCUMENT_DPI", "100", 1);
    ASSERT_EQ(app->InitializeScanner(), 0);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> scanned = scanColour(150, 0, 0, 424 * 24, 584 * 24, w, h);
    app->StopScan();
    ASSERT_GT(w, 1200u);
    ASSERT_GT(h, 1700u);
    CImageBuffer preview;
    ASSERT_TRUE(preview.Create(3, 8, int(w), int(h), 150, 150));
    std::copy(scanned.begin(), scanned.end(), preview.GetPixels());

    const fs::path ds = root.path() / "ds";
    std::string error;
    ASSERT_TRUE(iccgen::writeProfileFolders(ds, error)) << error;
    PreviewColorMatcher matcher(ds);
    PreviewRenderer renderer(matcher);
    RenderInputs in;
    in.hasPreview = true;
    in.modeIndex = 3;  // colour, matched by default
    in.values.saturation[0] = 40;
    in.values.lightness[0] = 135;
    CImageBuffer display, want;
    // A drag in the vivid style, then on in the common one: the render follows the style's profile.
    const struct {
        int vivid;
        const char* folder;
    } styles[] = {{1, "ColorICM"}, {0, "OriginalICM"}};
    for (const auto& style : styles) {
        matcher.SetColorStyle(style.vivid);
        const fs::path profile = ds / style.folder / platform::CmsProfileFileName(platform::kCmsSourceReflective);
        for (int hue : {0, 7, 14, 300}) {
            SCOPED_TRACE(testing::Message() << style.folder << " hue " << hue);
            in.values.hue[0] = hue;
            ASSERT_TRUE(renderer.render(in, preview, display));
            referenceRender(profile, preview, in.values, want);
            ASSERT_EQ(differingBytes(display, want), 0u);
        }
    }
    EXPECT_NE(differingBytes(display, preview), 0u);
}

}  // namespace
}  // namespace k470::ds
