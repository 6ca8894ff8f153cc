#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/LazyPicture.h"
#include "common/ui/qt/SkinPictures.h"
#include "common/ui/tests/SkinTestPictures.h"

using namespace k470::ui;

namespace {

class SkinButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        initTestSkin();
        parent.resize(200, 100);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    CSkinButton* make(SkinKind kind = SkinKind::Push, SkinVariant v = SkinVariant::DataSource) {
        auto* b = new CSkinButton(&parent, 10, kind, v);
        b->setGeometry(10, 10, 40, 20);
        b->SetBitmaps(1, 2, 3);
        b->show();
        return b;
    }
    QWidget parent;
};

}  // namespace

TEST_F(SkinButtonTest, PicturesComeFromTheBundle) {
    EXPECT_FALSE(SkinPictures::bitmap(1).isNull());
    EXPECT_EQ(SkinPictures::bitmap(6).size(), QSize(200, 19));
    EXPECT_TRUE(SkinPictures::bitmap(99999).isNull());
    EXPECT_TRUE(SkinPictures::bitmap(0).isNull());
    // A picture held by its id: its size from the header, decoded only when asked for.
    const LazyPicture channel(6), none(99999);
    EXPECT_EQ(channel.size(), QSize(200, 19));
    EXPECT_FALSE(channel.decoded());
    EXPECT_EQ(channel.pixmap().size(), QSize(200, 19));
    EXPECT_TRUE(channel.decoded());
    EXPECT_FALSE(none.size().isValid());
    EXPECT_TRUE(none.pixmap().isNull());
    EXPECT_FALSE(none.size().isValid());
}

TEST_F(SkinButtonTest, PressDragOffReleaseGivesNoClickDragBackGivesOne) {
    auto* b = make();
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(b, QPoint(100, 60));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(100, 60));
    EXPECT_EQ(clicks.count(), 0);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(b, QPoint(100, 60));
    QTest::mouseMove(b, QPoint(6, 6));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(clicks.count(), 1);
}

// Down, up, double click, up: the panel's button clicks twice, the data source's once.
TEST_F(SkinButtonTest, QuickSecondClickOnlyPressesThePanelsButtons) {
    auto send = [](QWidget* w, QEvent::Type t) {
        QMouseEvent e(t, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    for (auto variant : {SkinVariant::DataSource, SkinVariant::Panel}) {
        auto* b = make(SkinKind::Push, variant);
        QSignalSpy clicks(b, &QAbstractButton::clicked);
        send(b, QEvent::MouseButtonPress);
        send(b, QEvent::MouseButtonRelease);
        send(b, QEvent::MouseButtonDblClick);
        send(b, QEvent::MouseButtonRelease);
        EXPECT_EQ(clicks.count(), variant == SkinVariant::Panel ? 2 : 1);
    }
}

TEST_F(SkinButtonTest, DataSourceButtonTakesEnterButNotSpace) {
    auto* b = make();
    b->setFocus();
    QSignalSpy clicks(b, &QAbstractButton::clicked);
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 0);
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
    QTest::keyClick(b, Qt::Key_Enter);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(SkinButtonTest, PanelCheckBoxTogglesWithSpaceAndShowsItAsPressed) {
    auto* b = make(SkinKind::CheckBox, SkinVariant::Panel);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(b->checkState(), 1);
    EXPECT_EQ(b->currentFace(), SkinFace::Down);
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(b->checkState(), 0);
    // The data source's check box ignores the space bar.
    auto* ds = make(SkinKind::CheckBox);
    ds->setFocus();
    QTest::keyClick(ds, Qt::Key_Space);
    EXPECT_EQ(ds->checkState(), 0);
    QTest::mouseClick(ds, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(ds->checkState(), 1);
    EXPECT_EQ(ds->currentFace(), SkinFace::Normal);  // its check state is not its pressed look
}

TEST_F(SkinButtonTest, CheckStateOnlyForCheckAndRadioKinds) {
    auto* push = make();
    push->setCheckState(1);
    EXPECT_EQ(push->checkState(), 0);
    auto* r1 = make(SkinKind::Radio);
    auto* r2 = make(SkinKind::Radio);
    auto* other = make(SkinKind::Radio);
    other->setRadioGroup(2);
    other->setCheckState(1);
    r1->setCheckState(1);
    r2->setCheckState(1);
    EXPECT_EQ(r1->checkState(), 0);
    EXPECT_EQ(r2->checkState(), 1);
    EXPECT_EQ(other->checkState(), 1);  // another group
}

TEST_F(SkinButtonTest, FaceFollowsStateAndMissingPicturesFallBack) {
    auto* b = make();
    EXPECT_EQ(b->currentFace(), SkinFace::Normal);
    b->SetCheck(true);
    EXPECT_EQ(b->currentFace(), SkinFace::Down);
    b->SetCheck(false);
    b->setEnabled(false);
    // No disabled picture given: the normal one is used for it.
    EXPECT_EQ(b->setup().ids.disabled, 1);
    EXPECT_EQ(b->currentFace(), SkinFace::Disabled);
    b->setEnabled(true);

    // Unknown pictures: the plain button face, painted without a crash.
    auto* missing = new CSkinButton(&parent, 11);
    missing->setGeometry(60, 10, 40, 20);
    missing->SetBitmaps(90001, 90002, 90003);
    missing->setText("X");
    missing->show();
    EXPECT_EQ(missing->currentFace(), SkinFace::ButtonFace);
    const QImage img = missing->grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 2), missing->palette().color(QPalette::Button));
    missing->SetCheck(true);
    EXPECT_EQ(missing->currentFace(), SkinFace::ButtonFace);
    missing->grab();
}

// A button that is never painted keeps its pictures undecoded (a hidden window holds none); its
// mask shapes it from the start.
TEST_F(SkinButtonTest, PicturesAreDecodedWhenTheButtonIsFirstPainted) {
    QWidget hidden;
    auto* b = new CSkinButton(&hidden, 12);
    b->setGeometry(0, 0, 40, 20);
    b->SetBitmaps(1, 2, 3, 0, 0, 5, 0);
    EXPECT_FALSE(b->picturesLoaded());
    EXPECT_EQ(b->size(), QSize(20, 20));
    EXPECT_FALSE(b->mask().contains(QPoint(0, 0)));
    const QImage painted = b->grab().toImage();
    EXPECT_TRUE(b->picturesLoaded());
    ASSERT_NE(SkinPictures::bitmap(1).toImage().pixelColor(10, 10),
              SkinPictures::bitmap(2).toImage().pixelColor(10, 10));
    EXPECT_EQ(painted.pixelColor(10, 10), SkinPictures::bitmap(1).toImage().pixelColor(10, 10));
    // New pictures are decoded again at the next paint, not kept from the old ones.
    b->SetBitmaps(2, 1, 3, 0, 0, 5, 0);
    EXPECT_FALSE(b->picturesLoaded());
    EXPECT_EQ(b->grab().toImage().pixelColor(10, 10), SkinPictures::bitmap(2).toImage().pixelColor(10, 10));
}

TEST_F(SkinButtonTest, PicturesArePaintedStretchedOrCopied) {
    auto* b = make();
    b->resize(80, 40);
    const QImage stretched = b->grab().toImage();
    const QImage normal = SkinPictures::bitmap(1).toImage();
    EXPECT_EQ(stretched.pixelColor(79, 39), normal.pixelColor(39, 19));  // the frame's corner, stretched
    // Copy mode: the picture at its own size; what lies beyond is not painted by the button.
    b->SetBitmaps(1, 2, 3, 0, 0, 0, 0);
    b->SetBitmaps(1, 2, 3, 0, 0, 0, -1);
    EXPECT_EQ(b->setup().drawMode, SkinDrawMode::Copy);
    const QImage copied = b->grab().toImage();
    EXPECT_EQ(copied.pixelColor(39, 19), normal.pixelColor(39, 19));
}

TEST_F(SkinButtonTest, MaskShapesTheButtonAndCopyModeTakesItsSize) {
    auto* b = make();
    b->resize(60, 30);
    b->SetBitmaps(1, 2, 3, 0, 0, 5, 0);
    EXPECT_EQ(b->size(), QSize(20, 20));
    EXPECT_TRUE(b->mask().contains(QPoint(10, 10)));
    EXPECT_FALSE(b->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(b->mask().contains(QPoint(19, 19)));
    // Stretch mode keeps the button's size.
    auto* s = make();
    s->resize(60, 30);
    s->SetBitmaps(1, 2, 3, 0, 0, 5, 1);
    EXPECT_EQ(s->size(), QSize(60, 30));
    // Pixels outside the mask are transparent in the pictures the button keeps.
    const QImage img = s->grab().toImage();
    EXPECT_NE(img.pixelColor(30, 15), QColor(Qt::white));
}
