// Roads of the window's look as a user reads it: a disabled button looks disabled, the status strip
// under the preview follows a frame while it is drawn, and the rulers mark where the pointer is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <set>

#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

// Pixels of a label's ink: an enabled button's label is black, a disabled one's grey.
int InkPixels(QWidget* w) {
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qGray(img.pixel(x, y)) < 70;
    return n;
}

// In simple mode, before a preview, the colour style buttons and the preview's tools cannot be used,
// and look it; the buttons a user can press have black labels.
TEST(LookRoad, DisabledButtonsLookDisabled) {
    UserRoadsRig rig;
    ASSERT_TRUE(rig.open({.advanced = false}));
    rig.pump(100);
    rig.screenshot("look-simple-start");
    for (int id : {ds::kStyleVivid, ds::kStyleCommon, ds::kHandTool, ds::kZoomTool}) {
        QWidget* b = rig.find(id, "QAbstractButton");
        ASSERT_TRUE(b && b->isVisible()) << id;
        EXPECT_FALSE(b->isEnabled()) << id;
        EXPECT_EQ(InkPixels(b), 0) << "button " << id << " looks usable while it is not";
    }
    for (int id : {kPreviewSimple, kModeSwitch}) {
        QWidget* b = rig.find(id, "QAbstractButton");
        ASSERT_TRUE(b && b->isEnabled()) << id;
        EXPECT_GT(InkPixels(b), 10) << "button " << id << " has no label a user can read";
    }
}

// A photo on the glass, the window in advanced mode, and its preview done.
bool PreviewAPhoto(UserRoadsRig& rig) {
    rig.putDocument(UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png"), 100);
    return rig.open({.advanced = true}) && rig.click(kPreviewAdvanced) &&
           rig.waitFor([&] { return rig.usable(kPreviewAdvanced) && rig.usable(kScan); }, 60000);
}

// The strip's size field while a frame is sized: it changes with the pointer, and what it shows at
// the last move is what it shows after the release.
TEST(LookRoad, TheStatusStripFollowsAFrameWhileItIsSized) {
    UserRoadsRig rig;
    ASSERT_TRUE(PreviewAPhoto(rig));
    QWidget* v = rig.previewViewport();
    ASSERT_NE(v, nullptr);
    // The strip's second field (its size) in window pixels.
    const QRect sizeField(30 + 99, 456 + 2, 95, 19);
    const auto field = [&] {
        rig.pump(30);
        return rig.window()->grab(sizeField).toImage();
    };
    const auto moveTo = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), v->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(v, &move);
    };
    // The frame covers the whole preview after it: its bottom-right corner, pulled in.
    const QPoint corner(v->width() - 2, v->height() - 2);
    QTest::mouseMove(v, corner);
    QTest::mousePress(v, Qt::LeftButton, Qt::NoModifier, corner);
    moveTo({200, 260});
    const QImage early = field();
    moveTo({150, 200});
    const QImage late = field();
    rig.screenshot("look-frame-drawn");
    QTest::mouseRelease(v, Qt::LeftButton, Qt::NoModifier, QPoint(150, 200));
    const QImage released = field();
    EXPECT_NE(early, late) << "the size field did not follow the pointer during the drag";
    EXPECT_EQ(late, released) << "the size field changed only at the release";
}

// The positions along a ruler where its dotted marker line is painted (the only black it has: its
// ticks and numbers are blue).
std::set<int> MarkerPositions(QWidget* ruler, bool horizontal) {
    const QImage img = ruler->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::set<int> at;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0) at.insert(horizontal ? x : y);
    return at;
}

// After a preview both rulers show a marker line where the pointer is over the preview, and it
// follows the pointer.
TEST(LookRoad, TheRulersMarkThePointerOverThePreview) {
    UserRoadsRig rig;
    ASSERT_TRUE(PreviewAPhoto(rig));
    QWidget* v = rig.previewViewport();
    QWidget* horz = rig.window()->findChild<QWidget*>("CHorzRuler");
    QWidget* vert = rig.window()->findChild<QWidget*>("CVertRuler");
    ASSERT_TRUE(v && horz && vert);
    ASSERT_TRUE(horz->isVisible() && vert->isVisible());
    for (const QPoint p : {QPoint(60, 80), QPoint(190, 300)}) {
        SCOPED_TRACE(testing::Message() << "pointer at " << p.x() << ", " << p.y());
        QTest::mouseMove(v, p);
        rig.pump(30);
        EXPECT_EQ(MarkerPositions(horz, true), std::set<int>{p.x()});
        EXPECT_EQ(MarkerPositions(vert, false), std::set<int>{p.y()});
    }
    rig.screenshot("look-ruler-markers");
}

}  // namespace
}  // namespace k470::roads
