// Roads on the glass: a photo on the simulated platen, previewed and scanned through the window's own
// buttons; the host must receive the photo where it lies, in its colours.

#include <gtest/gtest.h>

#include <QWidget>

#include <cmath>

#include "platform/twain/TwMem.h"
#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

// The photo lies at the glass's top-left corner at 100 dpi: 6 x 8.4 inches.
constexpr int kPhotoDpi = 100;
constexpr double kPhotoW = 6.0, kPhotoH = 8.4;

class PlatenRoad : public ::testing::Test {
protected:
    void SetUp() override { rig.putDocument(UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png"), kPhotoDpi); }

    // A box of the photo (fractions of it) measured in the received page.
    static std::array<double, 3> photoPatch(const Received& img, const std::array<double, 4>& f) {
        return img.inchPatch(f[0] * kPhotoW, f[1] * kPhotoH, f[2] * kPhotoW, f[3] * kPhotoH);
    }

    // The whole A4 glass in colour, the photo's patches and wedge as the photo has them.
    static void expectThePhoto(const Received& img) {
        ASSERT_TRUE(img.valid());
        ASSERT_EQ(img.channels(), 3);
        ASSERT_GT(img.dpi(), 0);
        EXPECT_NEAR(img.width(), 8.5 * img.dpi(), 0.05 * img.dpi()) << "the page's width";
        EXPECT_NEAR(img.height(), 11.69 * img.dpi(), 0.05 * img.dpi()) << "the page's height";
        const auto red = photoPatch(img, TestPhotoLayout::patch(0)), green = photoPatch(img, TestPhotoLayout::patch(1)),
                   blue = photoPatch(img, TestPhotoLayout::patch(2));
        EXPECT_GT(red[0], red[1] + 60) << "the red patch";
        EXPECT_GT(green[1], green[0] + 60) << "the green patch";
        EXPECT_GT(blue[2], blue[1] + 60) << "the blue patch";
        double last = 256;
        for (int k = 0; k < TestPhotoLayout::kWedgeSteps; ++k) {
            const auto m = photoPatch(img, TestPhotoLayout::wedgeStep(k));
            EXPECT_LT(m[1], last) << "wedge step " << k << " is not darker than the one before";
            EXPECT_LE(std::abs(m[0] - m[1]), 12.0) << "wedge step " << k;
            EXPECT_LE(std::abs(m[2] - m[1]), 12.0) << "wedge step " << k;
            last = m[1];
        }
        // Beyond the photo the glass shows the white lid.
        const auto lid = img.inchPatch(7.0, 9.5, 8.0, 11.0);
        EXPECT_GT(lid[1], 230.0);
    }

    // After a preview the Preview and Scan buttons are pressable again.
    bool previewDone() {
        return rig.waitFor([this] { return rig.usable(kPreviewAdvanced) && rig.usable(kScan); }, 60000);
    }

    UserRoadsRig rig;
};

TEST_F(PlatenRoad, PreviewThenScanDeliversThePhoto) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.click(kPreviewAdvanced));
    ASSERT_TRUE(previewDone());
    rig.screenshot("platen-after-preview");
    // The rulers and their units button come with the preview, not only after a zoom.
    for (const char* ruler : {"CHorzRuler", "CVertRuler"}) {
        QWidget* w = rig.window()->findChild<QWidget*>(ruler);
        EXPECT_TRUE(w && w->isVisible()) << ruler << " hidden after the preview";
    }
    ASSERT_TRUE(rig.click(ds::kUnits));
    EXPECT_EQ(rig.find(ds::kUnits)->toolTip().toStdString(), "Cm") << "the units button shows centimetres";
    ASSERT_TRUE(rig.pick(kResolutionList, "100dpi"));
    const Received img = rig.acquire();
    expectThePhoto(img);
    EXPECT_EQ(img.dpi(), 100);
}

// A turn to the right, then optionally a mirror, of the preview: the page arrives as the preview shows
// it, lying on its side (a turned and mirrored page is the upright one with x and y swapped).
TEST_F(PlatenRoad, TurnedAndMirroredPreviewDeliversThePageAsShown) {
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "turned right and mirrored" : "turned right");
        UserRoadsRig road;
        road.putDocument(rig.dir() / "photo.png", kPhotoDpi);
        ASSERT_TRUE(road.open({.advanced = true}));
        ASSERT_TRUE(road.click(kPreviewAdvanced));
        ASSERT_TRUE(road.waitFor([&] { return road.usable(kScan) && road.usable(kRotateRight); }, 60000));
        ASSERT_TRUE(road.click(kRotateRight));
        if (mirrored) ASSERT_TRUE(road.click(kMirror));
        road.screenshot(mirrored ? "platen-turned-mirrored" : "platen-turned");
        ASSERT_TRUE(road.pick(kResolutionList, "100dpi"));
        const Received img = road.acquire();
        ASSERT_TRUE(img.valid());
        const double d = img.dpi();
        EXPECT_NEAR(img.width(), 11.69 * d, 0.05 * d) << "the page lies on its side";
        EXPECT_NEAR(img.height(), 8.5 * d, 0.05 * d);
        const double pageH = img.width() / d;
        // A box of the upright photo (fractions) where the turn (and mirror) put it.
        const auto at = [&](const std::array<double, 4>& f) {
            const double x0 = f[0] * kPhotoW, x1 = f[2] * kPhotoW, y0 = f[1] * kPhotoH, y1 = f[3] * kPhotoH;
            return mirrored ? img.inchPatch(y0, x0, y1, x1) : img.inchPatch(pageH - y1, x0, pageH - y0, x1);
        };
        const auto red = at(TestPhotoLayout::patch(0)), blue = at(TestPhotoLayout::patch(2));
        EXPECT_GT(red[0], red[2] + 60) << "the red patch";
        EXPECT_GT(blue[2], blue[0] + 60) << "the blue patch";
        const auto light = at(TestPhotoLayout::wedgeStep(0)), dark = at(TestPhotoLayout::wedgeStep(5));
        EXPECT_GT(light[1], dark[1] + 120) << "the wedge runs from light to dark";
    }
}

// The advanced Scan without a preview scans the whole page (its area in preview pixels from 0,0).
TEST_F(PlatenRoad, ScanWithoutPreviewDeliversThePhoto) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    const Received img = rig.acquire();
    expectThePhoto(img);
}

// The host shows the window, the user previews and quits; the host then scans with the window hidden.
// That scan is the host's, at what it negotiates, not the preview's 50 dpi.
TEST_F(PlatenRoad, AHiddenScanAfterAWindowPreviewIsTheHostsOwn) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.click(kPreviewAdvanced));
    ASSERT_TRUE(previewDone());
    ASSERT_TRUE(rig.click(kExit));
    ASSERT_TRUE(rig.waitFor([this] {
        rig.pump(20);
        return rig.closeRequested();
    }));
    platform::twain::TwainHost& host = *rig.host();
    host.disable();
    host.setOneValue(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB);
    for (const TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION})
        host.setOneValue(cap, TWTY_FIX32, platform::twain::fix32Bits(platform::twain::toFix32(150)));
    host.setFrame(0, 0, 8.5, 11.69);
    host.enable(false, false, nullptr);
    const std::vector<Received> pages = rig.receive();
    ASSERT_EQ(pages.size(), 1u);
    expectThePhoto(pages[0]);
    EXPECT_EQ(pages[0].dpi(), 150);
}

}  // namespace
}  // namespace k470::roads
