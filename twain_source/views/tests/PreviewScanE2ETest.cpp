// From preview to scan on the simulated K470: a 50-dpi preview of the built-in chart through the
// driver adapter, shown turned a quarter at zoom 2, a frame dragged around one chart bar, the frame's
// scan rectangle turned into a scan job by the scan-job builder, and that window scanned at 300 dpi:
// the bar must be where the preview showed it.

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/image/CImageProcessor.h"
#include "common/ui/qt/QtScreenMetrics.h"
#include "driver_adapter/tests/AdapterOnSim.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/tests/FakeMainDlg.h"

namespace fs = std::filesystem;

namespace k470::ds {
namespace {

using ui::IRect;

struct NoPrompt final : IUserPrompt {
    void ShowMessage(int, const std::string&) override {}
    bool ConfirmationWanted() override { return false; }
    bool ConfirmLargeScan(double) override { return true; }
};
struct AnyDisk final : IDiskSpace {
    bool HasDiskSpace(const fs::path&, uint64_t) override { return true; }
};

class PreviewToScan : public k470::test::AdapterOnSim {
protected:
    // A colour scan of a window in 1/1200 inch at `dpi`; rows of RGB.
    std::vector<uint8_t> scan(int dpi, int left, int top, int width, int height, int* pixels, int* lines) {
        // Each scan opens the scanner; the stop at its end closes it again.
        EXPECT_EQ(app->InitializeScanner(), 0);
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> image =
            scanColour(uint16_t(dpi), uint16_t(left), uint16_t(top), uint16_t(width), uint16_t(height), w, h);
        *pixels = int(w);
        *lines = int(h);
        app->StopScan();
        return image;
    }
};

bool dark(const uint8_t* px) { return px[0] + px[1] + px[2] < 3 * 100; }

TEST_F(PreviewToScan, TheBarFramedOnTheTurnedPreviewIsWhereTheScanFindsIt) {
    // The preview: the A4 area at 50 dpi, 424 x 584.
    int w = 0, h = 0;
    const std::vector<uint8_t> pv = scan(50, 0, 0, 424 * 24, 584 * 24, &w, &h);
    ASSERT_EQ(w, 424);
    ASSERT_EQ(h, 584);
    image::CImageBuffer img;
    ASSERT_TRUE(img.Create(3, 8, w, h, 50, 50));
    std::copy(pv.begin(), pv.end(), img.GetPixels());
    // The chart's vertical bar at 2.0 inches: preview columns 100..104, rows 25..149.
    ASSERT_TRUE(dark(&pv[(size_t(80) * w + 102) * 3]));
    ASSERT_FALSE(dark(&pv[(size_t(80) * w + 108) * 3]));

    // The window turns the preview a quarter clockwise; the view records the turn.
    image::CImageProcessor proc;
    ASSERT_TRUE(proc.Rotate(&img, 90.0f));
    ASSERT_EQ(img.GetWidth(), 584);
    test::FakeMainDlg dlg;
    dlg.area = {40, 197, 289, 378};  // the page's preview area turned a quarter
    dlg.image = &img;
    int32_t multi = 0, count = 0, host = 0;
    float zoomValue = 1.0f;
    PrescanViewCore core(dlg, dlg, {multi, count, zoomValue, host});
    core.Initialize();
    core.Rotate(1);
    ui::QtScreenMetrics metrics;
    CPrescanView view(core, metrics);
    dlg.onMoveView = [&view](const IRect& r) { view.resize(r.Width(), r.Height()); };
    view.resize(249, 181);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    core.SetZoom(2);
    core.DenormalizeFrames();

    // Where the bar lies on the turned image, then in preview pixels at zoom 2.
    const uint8_t* turned = img.GetPixels();
    const auto darkAt = [&](int x, int y) { return dark(turned + (size_t(y) * 584 + x) * 3); };
    // The run of dark pixels nearest the turned image's right edge on the bar's middle row.
    int c1 = 583;
    while (c1 > 0 && !darkAt(c1, 102)) --c1;
    int c0 = c1;
    while (c0 > 0 && darkAt(c0 - 1, 102)) --c0;
    ASSERT_GT(c1 - c0, 100);
    int r0 = 102, r1 = 102;
    while (darkAt((c0 + c1) / 2, r0 - 1)) --r0;
    while (darkAt((c0 + c1) / 2, r1 + 1)) ++r1;
    const int ew = core.zoom().extentW(), eh = core.zoom().extentH();
    const IRect frame{c0 * ew / 584 - 8, r0 * eh / 424 - 8, (c1 + 1) * ew / 584 + 8, (r1 + 1) * eh / 424 + 8};

    // Scroll so the frame is in sight and drag it with the mouse.
    QScrollBar* hb = view.horizontalScrollBar();
    hb->setValue(std::min(hb->maximum(), frame.left - 4));
    const int sx = hb->value(), sy = view.verticalScrollBar()->value();
    QWidget* vp = view.viewport();
    const QPoint from(frame.left - sx, frame.top - sy), to(frame.right - sx, frame.bottom - sy);
    ASSERT_LT(to.x(), vp->width());
    QTest::mouseMove(vp, from);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QTest::mouseMove(vp, (from + to) / 2);
    QTest::mouseMove(vp, to);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
    ASSERT_EQ(core.GetFrameRect(), frame);

    // The scan job from the frame's scan rectangle, and the scan of its window at 300 dpi.
    JobBuildInputs in;
    in.hasPreview = true;
    in.selection = core.GetScanRect();
    in.zoom = core.GetZoomFactor();
    in.previewQuarterTurns = core.GetRotation();
    in.task.colourIndex = 3;
    SetResolutionIndex(in.task, 4);
    in.sourceArea = [](int) { return IRect{0, 0, 266, 364}; };
    in.settingsFile = root.path() / "Settings.dat";
    in.outputFolder = root.path();
    NoPrompt prompt;
    AnyDisk disk;
    ScanJobBuilder builder(prompt, disk);
    CScanJob job;
    ASSERT_EQ(builder.BuildScanJobAdvanced(in, job), 1);
    const int left = static_cast<int>(job.GetLeft() * 1200), top = static_cast<int>(job.GetTop() * 1200);
    const int width = static_cast<int>((job.GetRight() - job.GetLeft()) * 1200);
    const int height = static_cast<int>((job.GetBottom() - job.GetTop()) * 1200);
    const std::vector<uint8_t> s = scan(300, left, top, width, height, &w, &h);
    ASSERT_GT(w, 30);
    ASSERT_GT(h, 300);

    // The bar in the scan, in 300-dpi pixels from the page's corner.
    const auto darkS = [&](int x, int y) { return dark(&s[(size_t(y) * w + x) * 3]); };
    const int row = h / 2;
    int b0 = 0;
    while (b0 < w && !darkS(b0, row)) ++b0;
    int b1 = b0;
    while (b1 + 1 < w && darkS(b1 + 1, row)) ++b1;
    ASSERT_GT(b0, 0) << "the bar is not inside the scanned window";
    ASSERT_LT(b1, w - 1);
    int t0 = row;
    while (t0 > 0 && darkS((b0 + b1) / 2, t0 - 1)) --t0;
    const int barLeft = left * 300 / 1200 + b0, barTop = top * 300 / 1200 + t0;
    // The preview showed the bar at 2.0 inches from the left and 0.5 inch from the top (its unturned
    // preview columns 100 and row 25 at 50 dpi).
    EXPECT_NEAR(barLeft, 600, 2);
    EXPECT_NEAR(barTop, 150, 2);
    EXPECT_NEAR(b1 - b0 + 1, 30, 2);
}

}  // namespace
}  // namespace k470::ds
