/*
 * Drives the slider widget with simulated mouse and key events inside a shown parent, and checks
 * its geometry, its value, its painted pixels and the codes carried by its hscroll signal. SetUp
 * loads the picture bundle before a slider asks for pictures, and stops the test if the parent is
 * never exposed. Pictures 6 and 8 serve as channels and picture 7 as the thumb.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/tests/SkinTestPictures.h"

using namespace k470::ui;

namespace {

class BitmapSliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        initTestSkin();
        parent.resize(300, 100);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    QWidget parent;
};

// Reads the first argument of each emission, in order, as the code.
std::vector<int> codes(const QSignalSpy& spy) {
    std::vector<int> v;
    for (const auto& args : spy) v.push_back(args.at(0).toInt());
    return v;
}

}  // namespace

TEST_F(BitmapSliderTest, SetBitmapsLaysTheControlOut) {
    CBitmapSlider s(&parent);
    s.setGeometry(20, 30, 150, 40);
    s.SetBitmaps(6, 7);
    // The 150 pixels lose 10 and the left edge moves 5 to the right; the height becomes the
    // channel's 19.
    EXPECT_EQ(s.geometry(), QRect(25, 30, 140, 19));
    CBitmapSlider shortChannel(&parent);
    shortChannel.setGeometry(20, 30, 150, 40);
    shortChannel.SetBitmaps(8, 7);
    // This channel is only 100 wide, less than the 140 available, so its width wins.
    EXPECT_EQ(shortChannel.geometry(), QRect(25, 30, 100, 19));
    // The panel's copy does not lay itself out on SetBitmaps.
    CBitmapSlider panel(&parent, SkinVariant::Panel);
    panel.setGeometry(20, 30, 150, 40);
    panel.SetBitmaps(6, 7);
    EXPECT_EQ(panel.geometry(), QRect(20, 30, 150, 40));
}

TEST_F(BitmapSliderTest, MouseAndKeysReportTrackbarCodes) {
    CBitmapSlider s(&parent);
    s.setGeometry(10, 10, 150, 40);
    s.SetBitmaps(6, 7);
    s.SetRange(0, 140);
    s.show();
    QSignalSpy spy(&s, &CBitmapSlider::hscroll);
    // Press on the thumb (at the minimum): code 0, value kept; drag; release: ENDTRACK.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(2, 5));
    EXPECT_EQ(s.GetPos(), 0);
    QTest::mouseMove(&s, QPoint(69, 5));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(69, 5));
    EXPECT_EQ(codes(spy), (std::vector<int>{0, 0, 8}));
    // The track is 140 and the thumb 7 wide, which leaves 133 of travel; 3 is half the thumb. 140
    // * 66 / 133 gives 69 in whole numbers.
    EXPECT_EQ(s.GetPos(), 140 * (69 - 3) / 133);
    EXPECT_TRUE(s.hasFocus());
    spy.clear();
    QTest::keyClick(&s, Qt::Key_Home);
    QTest::keyClick(&s, Qt::Key_PageDown);
    QTest::keyClick(&s, Qt::Key_A);
    // Each key click ends with an 8 from the key's release, so the A key, which moves nothing,
    // still reports one.
    EXPECT_EQ(codes(spy), (std::vector<int>{6, 8, 3, 8, 8}));
    EXPECT_EQ(s.GetPos(), 10);
}

TEST_F(BitmapSliderTest, ThumbIsPaintedAtThePosition) {
    CBitmapSlider s(&parent);
    s.setGeometry(10, 10, 150, 40);
    s.SetBitmaps(6, 7);
    s.SetRange(0, 133);
    s.SetPos(133);
    s.show();
    const QImage at = s.grab().toImage();
    const QImage thumb = QPixmap(":/skin/7.png").toImage();
    // A range of 133 equals the thumb's travel, so the position is also the thumb's x: column 136
    // shows the thumb's column 3.
    EXPECT_EQ(at.pixelColor(136, 9), thumb.pixelColor(3, 9));
    s.SetPos(0);
    EXPECT_EQ(s.grab().toImage().pixelColor(3, 9), thumb.pixelColor(3, 9));
}

TEST_F(BitmapSliderTest, EmptyRangeAndMissingPicturesDoNotCrash) {
    CBitmapSlider s(&parent);
    s.setGeometry(10, 10, 150, 40);
    s.SetBitmaps(90001, 90002);
    s.SetRange(5, 5);
    s.show();
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(40, 5));
    QTest::keyClick(&s, Qt::Key_End);
    // With both ends at 5, neither the click on the groove nor End can move the value.
    EXPECT_EQ(s.GetPos(), 5);
    s.grab();
}
