// The film preview on the whole road: k470-scan with the window shown, the data source's film preview
// scanning the simulated K470's film holder through the real adapter and scanner access library.
// The frame the window is handed, balanced and shown as the window's frame cell shows it, must be the
// holder's picture: for the negative strip a positive with neutral grey steps and the chart's hue
// order. (The window keeps automatic crop on in film mode, so the strip file written without it,
// FilmPreview.tif, is a matter of the protocol's and the film side's own tests.)

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/image/CImageFileCodec.h"
#include "common/image/CImageProcessor.h"
#include "common/image/tests/OracleSupport.h"
#include "platform/process/Process.h"
#include "platform/testsupport/TestRoot.h"
#include "tools/k470-scan/tests/SanitizerPreload.h"
#include "twain_source/views/FilmCellModel.h"
#include "twain_source/views/FrameCache.h"
#include "twain_source/views/FrameRender.h"

namespace fs = std::filesystem;

namespace k470::ds {
namespace {

struct NoMatching final : IColorMatcher {
    void ColorMatchPreview(const ColorMatchContext&, image::CImageBuffer&) override {}
    void ColorMatchAdvanced(const ColorMatchContext&, image::CImageBuffer&) override {}
    void ColorMatchSimple(const ColorMatchContext&, image::CImageBuffer&) override {}
};

class FilmPreviewRoad : public ::testing::Test {
protected:
    k470::test::TempRoot root{k470::test::TempRoot::Options{.virtualClock = false, .withDeliverables = true}};

    // With `errFile`, the host's standard error goes to that file.
    int run(const std::string& film, const std::string& script, std::vector<std::string> args = {},
            const fs::path& errFile = {}) {
        platform::SpawnOptions o;
        o.wait = true;
        o.workingDir = root.path();
        o.extraEnv = {"K470_ROOT=" + root.path().string(),
                      "K470_TWAIN_DIR=" + (root.path() / "windows" / "twain_32").string(),
                      "K470_CLOCK=virtual",
                      "K470_DEVICE=sim",
                      "K470_SIM_FILM=" + film,
                      "K470_UI_SCRIPT=" + script};
        if (const std::string preload = k470::test::sanitizerPreload(); !preload.empty()) o.extraEnv.push_back(preload);
        const std::string host = (k470::test::buildDir() / "bin" / "k470-scan").string();
        if (args.empty()) args = {"--ui", "show", "--timeout", "120"};
        if (!errFile.empty()) {
            args.insert(args.begin(), {"-c", "exec \"$0\" \"$@\" 2>\"$K470_TEST_ERR\"", host});
            o.extraEnv.push_back("K470_TEST_ERR=" + errFile.string());
        }
        const auto r = platform::startProgram(errFile.empty() ? host : "/bin/sh", args, o);
        EXPECT_TRUE(r.started) << r.error;
        return r.exitCode;
    }

    // The cell's picture: the scanned frame balanced as the film preview balances it, then drawn
    // with a fresh cell's settings (master gamma 2.2 for negative film).
    static std::unique_ptr<image::CImageBuffer> cellPicture(const image::CImageBuffer& scanned, bool negative) {
        auto adjusted = scanned.Clone();
        image::CImageProcessor ip;
        image::CLookupTable tables[3];
        image::FrameGains gains;
        image::FilmBalanceParams fb;
        fb.filmFlag = negative ? 1 : 0;
        fb.image = adjusted.get();
        fb.rect = {0, 0, adjusted->GetWidth(), adjusted->GetHeight()};
        fb.gains = &gains;
        for (int c = 0; c < 3; ++c) fb.tables[c] = &tables[c];
        fb.apply = 1;
        EXPECT_EQ(ip.AutoFilmBalance(fb), 1);
        FilmCellModel cell;
        cell.Reset(negative);
        RenderInputs mode;
        mode.filmMode = true;
        mode.negativeFilm = negative;
        mode.autoCrop = true;
        mode.modeIndex = 2;
        NoMatching matcher;
        auto shown = std::make_unique<image::CImageBuffer>();
        renderFrame(FrameInputsFromTask(cell.settings(), mode), adjusted.get(), shown.get(), matcher);
        return shown;
    }

    // Mean 8-bit RGB of a box of the picture (560 x 360 chart coordinates).
    static std::array<double, 3> mean(const image::CImageBuffer& img, int l, int t, int r, int b) {
        std::array<double, 3> sum{};
        const auto* px = reinterpret_cast<const uint16_t*>(img.GetPixels());
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                for (int c = 0; c < 3; ++c) sum[size_t(c)] += px[(size_t(y) * img.GetWidth() + x) * 3 + c] / 257.0;
        for (double& s : sum) s /= double(r - l) * (b - t);
        return sum;
    }

    // The frame a scanning script delivers through the window (a 24-bit BMP), which the scripts turn
    // a quarter right first; null, with the failure reported, when the run or the file fails.
    std::unique_ptr<image::CImageBuffer> scannedFrame(const std::string& film, const std::string& script) {
        const fs::path out = root.path() / "frame.bmp";
        EXPECT_EQ(run(film, script, {"--ui", "show", "--timeout", "120", "--out", out.string()}), 0);
        std::unique_ptr<image::CImageBuffer> img;
        image::CImageFileCodec codec;
        if (codec.ReadBmp(out, &img) != 0 || !img) {
            ADD_FAILURE() << "no frame delivered: " << codec.GetLastError();
            return nullptr;
        }
        EXPECT_EQ(img->GetFormat(), 24);
        EXPECT_LT(img->GetWidth(), img->GetHeight()) << "turned a quarter: the landscape frame stands";
        return img;
    }

    // Mean RGB of the box (l, t)-(r, b) of the 560 x 360 chart, turned a quarter clockwise into img
    // (and then mirrored left to right).
    static std::array<double, 3> turnedMean(const image::CImageBuffer& img, int l, int t, int r, int b,
                                            bool mirrored = false) {
        const int w = img.GetWidth(), h = img.GetHeight();
        std::array<double, 3> m{};
        int n = 0;
        for (int py = t; py < b; ++py)
            for (int px = l; px < r; ++px, ++n) {
                const int turnedX = (359 - py) * w / 360, y = px * h / 560;
                const int x = mirrored ? w - 1 - turnedX : turnedX;
                for (int c = 0; c < 3; ++c) m[size_t(c)] += img.GetPixels()[(size_t(y) * w + x) * 3 + c];
            }
        for (double& v : m) v /= n;
        return m;
    }

    // A film file as the outside tools see it: libtiff's tiffinfo questions nothing but the Predictor
    // entry of our fixed layout (it knows that tag only through its compressing codecs), and Pillow
    // reads the pixels the window holds (the high byte of each 16-bit sample).
    static void checkWithOracles(const fs::path& file, const image::CImageBuffer& held) {
        using image::test::RunCommand;
        auto info = image::test::TiffinfoBeyondPredictor(file);
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_EQ(info.out.find("Warning"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
        auto pil = RunCommand(std::string(image::test::Python()) +
                              " -c 'import sys;from PIL import Image;im=Image.open(sys.argv[1]);"
                              "sys.stdout.write(im.mode+\" \"+str(im.size)+\" \"+im.tobytes().hex())' " +
                              file.string());
        ASSERT_EQ(pil.status, 0) << pil.out.substr(0, 400);
        std::string want = "RGB (" + std::to_string(held.GetWidth()) + ", " + std::to_string(held.GetHeight()) + ") ";
        const auto* px = reinterpret_cast<const uint16_t*>(held.GetPixels());
        char hex[3];
        for (size_t i = 0; i < size_t(held.GetWidth()) * held.GetHeight() * 3; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", px[i] >> 8);
            want += hex;
        }
        EXPECT_TRUE(pil.out == want) << "Pillow reads other pixels: " << pil.out.substr(0, 80);
    }

    static double hue(const std::array<double, 3>& rgb) {
        const double r = rgb[0], g = rgb[1], b = rgb[2];
        return std::fmod(std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b) * 180 / M_PI + 360.0, 360.0);
    }
};

TEST_F(FilmPreviewRoad, NegativeStripGivesAPositiveFrameWithNeutralGreys) {
    ASSERT_EQ(run("neg", "advanced,source:neg,autocrop:1,filmpreview,exit"), 0);
    const fs::path cached = root.modelDir() / "FilmImage0.tif";
    std::string why;
    auto scanned = ReadFilmTiff(cached, &why);
    ASSERT_TRUE(scanned) << why;
    ASSERT_EQ(scanned->GetWidth(), 560);
    ASSERT_EQ(scanned->GetHeight(), 360);
    ASSERT_EQ(scanned->GetFormat(), 48);
    checkWithOracles(cached, *scanned);
    auto shown = cellPicture(*scanned, true);
    // Grey steps, light to dark (inner parts of each 80-pixel step).
    double last = 256;
    for (int k = 0; k < 6; ++k) {
        const auto m = mean(*shown, 55 + 80 * k, 35, 105 + 80 * k, 105);
        EXPECT_LE(std::abs(m[0] - m[1]), 12.0) << "step " << k << ": " << m[0] << " " << m[1] << " " << m[2];
        EXPECT_LE(std::abs(m[1] - m[2]), 12.0) << "step " << k << ": " << m[0] << " " << m[1] << " " << m[2];
        EXPECT_LT(m[1], last) << "step " << k;
        last = m[1];
    }
    // The six patches keep the chart's hue order: red, yellow, green, cyan, blue, magenta.
    std::vector<double> hues;
    for (int k = 0; k < 6; ++k) hues.push_back(hue(mean(*shown, 55 + 80 * k, 155, 105 + 80 * k, 225)));
    const double start = hues[0];
    for (double& h : hues) h = std::fmod(h - start + 360.0 + 30.0, 360.0);  // red near 30
    EXPECT_TRUE(std::is_sorted(hues.begin(), hues.end()))
        << hues[0] << " " << hues[1] << " " << hues[2] << " " << hues[3] << " " << hues[4] << " " << hues[5];
    // The mark stands upright: its bar runs along the top and down the left.
    const auto corner = mean(*shown, 452, 267, 468, 283), belowRight = mean(*shown, 490, 300, 515, 330);
    EXPECT_LT(corner[1] + 60, belowRight[1]);
    EXPECT_FALSE(fs::exists(root.modelDir() / "FilmPreview.tif"));
}

// The scanning window itself: its film cell takes the frame, and a turn to the right turns the
// frame it keeps (and caches) a quarter clockwise.
TEST_F(FilmPreviewRoad, ScanningWindowsCellTakesTheFrameAndTurnsIt) {
    ASSERT_EQ(run("neg", "advanced,source:neg,autocrop:1,filmpreview,rotate:right,exit"), 0);
    std::string why;
    auto scanned = ReadFilmTiff(root.modelDir() / "FilmImage0.tif", &why);
    ASSERT_TRUE(scanned) << why;
    ASSERT_EQ(scanned->GetWidth(), 360);
    ASSERT_EQ(scanned->GetHeight(), 560);
    auto shown = cellPicture(*scanned, true);
    // The chart's top band (grey steps, light to dark from the left) now runs down the right side.
    const auto lightest = mean(*shown, 250, 55, 330, 105), darkest = mean(*shown, 250, 455, 330, 505);
    EXPECT_GT(lightest[1], 200.0);
    EXPECT_LT(darkest[1], 60.0);
    // And the mark, bottom right on the upright frame, stands at the bottom left.
    const auto markBar = mean(*shown, 30, 455, 85, 465), field = mean(*shown, 25, 485, 55, 515);
    EXPECT_LT(markBar[1], 80.0);
    EXPECT_GT(field[1], markBar[1] + 100);
}

// A negative frame chosen, turned right (and mirrored) and scanned: the delivered image is the
// positive frame, turned and mirrored as the cell shows it, with neutral grey steps and the patches in
// the chart's hue order. The second session starts with the first one's turned cell restored.
TEST_F(FilmPreviewRoad, ScannedFrameArrivesPositiveTurnedAndMirrored) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "turned and mirrored" : "turned");
        const auto img = scannedFrame("neg", std::string("advanced,source:neg,autocrop:1,filmpreview,rotate:right,") +
                                                 (mirrored ? "mirror," : "") + "scan");
        ASSERT_TRUE(img);
        const int w = img->GetWidth(), h = img->GetHeight();
        // Around chart point (px, py).
        auto at = [&](int px, int py) { return turnedMean(*img, px - 1, py - 1, px + 2, py + 2, mirrored); };
        double last = 256;
        for (int k = 0; k < 6; ++k) {
            const auto m = at(80 + 80 * k, 70);
            EXPECT_LE(std::abs(m[0] - m[1]), 12.0) << "step " << k << ": " << m[0] << " " << m[1] << " " << m[2];
            EXPECT_LE(std::abs(m[1] - m[2]), 12.0) << "step " << k << ": " << m[0] << " " << m[1] << " " << m[2];
            EXPECT_LT(m[1], last);
            last = m[1];
        }
        std::vector<double> hues;
        for (int k = 0; k < 6; ++k) hues.push_back(hue(at(80 + 80 * k, 190)));
        const double start = hues[0];
        for (double& v : hues) v = std::fmod(v - start + 360.0 + 30.0, 360.0);
        EXPECT_TRUE(std::is_sorted(hues.begin(), hues.end()));
        // The mark (a bar along the top and one down the left of the chart's white field) turned a
        // quarter clockwise: in the image's bottom-left corner, a bar along the top of the dark shape
        // and one down its right, the shape's bottom-left corner light; mirrored, all of it seen from
        // the other side. Coordinates below are those of the unmirrored image.
        auto green = [&](int x, int y) {
            return int(img->GetPixels()[(size_t(y) * w + (mirrored ? w - 1 - x : x)) * 3 + 1]);
        };
        // The mark's bars are the chart's darkest grey, well below its mid-grey ground.
        constexpr int kDark = 30;
        int l = w, t = h, r = -1, b = -1;
        // Column 0 is the film's edge beside the frame.
        for (int y = h * 3 / 4; y < h; ++y)
            for (int x = 1; x < w / 3; ++x)
                if (green(x, y) < kDark) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        ASSERT_GE(r - l, 3) << "no mark";
        ASSERT_GE(b - t, 3) << "no mark";
        int topDark = 0, rightDark = 0;
        for (int x = l; x <= r; ++x) topDark += green(x, t) < kDark;
        for (int y = t; y <= b; ++y) rightDark += green(r, y) < kDark;
        EXPECT_GE(topDark * 3, (r - l + 1) * 2);
        EXPECT_GE(rightDark * 3, (b - t + 1) * 2);
        EXPECT_GT(green(l, b), 150);
    }
}

// A positive frame chosen, turned right and scanned through the colour profiles: it arrives turned,
// its patches and grey steps as the picture has them. The scan matches through the vivid folder,
// whose profiles lift saturation on purpose; the neutral ones take their place here, so the road
// itself is measured.
TEST_F(FilmPreviewRoad, ScannedPositiveFrameArrivesTurnedWithThePicturesColours) {
    const fs::path vivid = root.modelDir() / "ColorICM", neutral = root.modelDir() / "OriginalICM";
    for (const char* name : {"Film.icc", "Reflective.icc"}) {
        ASSERT_TRUE(fs::exists(neutral / name)) << name;
        fs::copy_file(neutral / name, vivid / name, fs::copy_options::overwrite_existing);
    }
    const auto img = scannedFrame("pos", "advanced,source:pos,autocrop:1,filmpreview,rotate:right,scan");
    ASSERT_TRUE(img);
    auto at = [&](int l, int t, int r, int b) { return turnedMean(*img, l, t, r, b); };
    static constexpr std::array<int, 3> kPatches[6] = {{200, 40, 40},  {200, 200, 40}, {40, 160, 40},
                                                       {40, 180, 180}, {40, 40, 200},  {180, 40, 180}};
    static constexpr int kSteps[6] = {245, 200, 155, 110, 65, 20};
    for (int k = 0; k < 6; ++k) {
        const auto patch = at(55 + 80 * k, 155, 105 + 80 * k, 225), step = at(55 + 80 * k, 35, 105 + 80 * k, 105);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(patch[size_t(c)], kPatches[k][size_t(c)], 10.0) << "patch " << k << " channel " << c;
            EXPECT_NEAR(step[size_t(c)], kSteps[k], 10.0) << "step " << k << " channel " << c;
        }
    }
}

}  // namespace
}  // namespace k470::ds
