// Roads of the batch dialog: frames drawn on the preview become the batch's jobs, the status strip
// measures the frame being drawn, the host receives one image per frame, and between the frames of a
// batch the window keeps Preview and Scan until the host has taken them all (or given up).

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cmath>

#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

namespace tw = platform::twain;

class BatchRoad : public ::testing::Test {
protected:
    void SetUp() override {
        rig.putDocument(UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png"), 100);
        ASSERT_TRUE(rig.open({.advanced = true}));
        ASSERT_TRUE(rig.pick(kResolutionList, "100dpi"));
        ASSERT_TRUE(rig.click(kPreviewAdvanced));
        ASSERT_TRUE(idle());
        ASSERT_TRUE(rig.click(kBatch));
        rig.pump(100);
    }
    bool idle() {
        return rig.waitFor([this] { return rig.usable(kPreviewAdvanced) && rig.usable(kScan); }, 60000);
    }
    // The status strip's size text ("W * H", pixels at the chosen resolution) as last painted.
    std::pair<int, int> stripSize() {
        rig.window()->repaint();
        rig.pump(20);
        const QStringList parts = rig.window()->accessibleDescription().split(", ");
        if (parts.size() < 2) return {0, 0};
        const QStringList wh = parts[1].split(" * ");
        return wh.size() == 2 ? std::pair(wh[0].toInt(), wh[1].toInt()) : std::pair(0, 0);
    }
    // Draws the two frames: the batch's first frame (the whole page) taken by its lower-right handle
    // to the photo's top-left part, then a new one over the lower-right part of the page.
    void drawTwoFrames() {
        rig.drag({265, 363}, {120, 160});
        rig.pump(50);
        rig.screenshot("batch-first-frame");
        firstShown = stripSize();
        rig.drag({140, 180}, {240, 330});
        rig.pump(50);
        secondShown = stripSize();
        rig.screenshot("batch-second-frame");
    }

    UserRoadsRig rig;
    std::pair<int, int> firstShown, secondShown;
};

TEST_F(BatchRoad, TwoFramesArriveAsDrawnAndTheStripMeasuresTheFrame) {
    const std::pair<int, int> page = stripSize();
    drawTwoFrames();
    // The whole page at 100 dpi is about 850 * 1169; a frame is a third of that.
    EXPECT_NEAR(page.first, 850, 10);
    EXPECT_LT(firstShown.first, 500) << "the strip shows the whole page, not the frame";
    EXPECT_LT(secondShown.second, 600) << "the strip shows the whole page, not the frame";
    const std::vector<Received> images = rig.acquireAll();
    ASSERT_EQ(images.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto shown = i == 0 ? firstShown : secondShown;
        ASSERT_TRUE(images[i].valid());
        EXPECT_NEAR(images[i].width(), shown.first, 8) << "the strip said another width";
        EXPECT_NEAR(images[i].height(), shown.second, 8) << "the strip said another height";
    }
    // The first frame holds the photo's red patch where the photo has it, the second the lid's white.
    const auto red = images[0].inchPatch(0.6, 0.5, 1.6, 1.4);
    EXPECT_GT(red[0], red[1] + 60) << "the red patch";
    EXPECT_GT(images[1].patch(0.7, 0.7, 0.9, 0.9)[1], 200);
    EXPECT_TRUE(idle()) << "the window is the user's again once the host has both";
}

// After the first frame of two the window is the user's to look at, but a new preview or scan waits
// until the host has taken the batch; a host that gives the rest up (a reset) gives them back.
TEST_F(BatchRoad, PreviewAndScanWaitForTheBatchOrItsReset) {
    drawTwoFrames();
    ASSERT_TRUE(rig.usable(kScan));
    QWidget* scan = rig.find(kScan, "QAbstractButton");
    QTest::mouseClick(scan, Qt::LeftButton, Qt::NoModifier, scan->rect().center());
    tw::TwainHost* host = rig.host();
    ASSERT_TRUE(rig.waitFor([host] { return host->poll(true).msg == MSG_XFERREADY; }, 30000));
    (void)host->imageInfo();
    tw::HandedBlock dib;
    ASSERT_EQ(host->transferNative(&dib), TWRC_XFERDONE);
    ASSERT_EQ(host->endTransfer(), 1) << "the second frame is pending";
    rig.pump(100);
    EXPECT_TRUE(rig.find(kScan)->isVisible());
    EXPECT_FALSE(rig.usable(kScan)) << "Scan while the host still has a frame to take";
    EXPECT_FALSE(rig.usable(kPreviewAdvanced));
    host->resetPending();
    rig.pump(100);
    EXPECT_TRUE(idle()) << "the host gave the batch up: Preview and Scan are the user's again";
}

}  // namespace
}  // namespace k470::roads
