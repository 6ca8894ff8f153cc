#include <gtest/gtest.h>

#include <QTest>

#include "common/ui/qt/FramelessDrag.h"

using namespace k470::ui;

// Without a window manager the system move fails, and the window follows the pointer by hand.
TEST(FramelessDrag, ManualMoveFromTheBandOnly) {
    QWidget w(nullptr, Qt::FramelessWindowHint);
    w.setGeometry(100, 100, 300, 150);
    new FramelessDrag(&w, [&w] { return FramelessDrag::topBand(&w, 60); });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QPoint start = w.pos();
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&w, QPoint(40, 30));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(w.pos(), start + QPoint(30, 20));
    // Below the band, or in the 60 pixels left out on the right: no move.
    const QPoint after = w.pos();
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(10, 40));
    QTest::mouseMove(&w, QPoint(50, 80));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(50, 80));
    QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(260, 5));
    QTest::mouseMove(&w, QPoint(200, 80));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(200, 80));
    EXPECT_EQ(w.pos(), after);
}
