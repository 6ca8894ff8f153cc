// The film side with its cell widgets in a window (offscreen): a film preview's frames appear in
// their cells, and a double click (the four events a real one is) zooms a cell and back.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/ui/qt/CFilmCells.h"
#include "twain_source/views/PreviewStore.h"
#include "twain_source/views/tests/FakeColorMatcher.h"

namespace k470::ds {
namespace {

// The controller needs a main view, but the test looks at the cells alone, so whatever it asks of
// the view is dropped.
struct NoView final : IMainScanView {
    void SetVisible(int, bool) override {}
    void SetEnabled(int, bool) override {}
    void SetPressed(int, bool) override {}
    void SetPictures(int, int, int, int, int) override {}
    void SetTooltip(int, int) override {}
    void SetBackground(int) override {}
    void MoveControl(int, const ui::IRect&) override {}
    void ShowPage(Page, bool, const ui::IRect&) override {}
    void ShowInfo(int, int) override {}
    void Repaint() override {}
};

// Reports no turn, mirror or flip and ignores requests to change that, so orientation plays no
// part in the expected geometry.
struct Upright final : IPreviewOrientation {
    int GetRotation() const override { return 0; }
    int GetMirror() const override { return 0; }
    int GetFlip() const override { return 0; }
    void Rotate(int) override {}
    void Mirror() override {}
    void ResetOrientation() override {}
};

// Qt's convention is that a release names the button in button() but no longer lists it in
// buttons(), hence the empty set for that type. sendEvent delivers at once and does not take
// ownership, so the event can live on the stack and the widget has handled it when this returns.
void send(QWidget* w, QEvent::Type type, QPoint p) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST(FilmCellsWidget, FramesShowInTheirCellsAndADoubleClickZooms) {
    initDsSkin();
    NoView view;
    PreviewStore store;
    Upright orientation;
    test::CountingMatcher matcher;
    // The view, store, orientation and matcher are declared first and so outlive the controller
    // that is built with them.
    FilmModeController film(view, store, orientation, matcher, {}, std::filesystem::temp_directory_path());
    QWidget window;
    window.resize(600, 476);
    CFilmCells cells(&window, film);
    // The link runs both ways: the cells are built with the controller, and the controller is then
    // given the cells before the first frame arrives.
    film.SetCellViews(&cells);
    window.show();
    // A child widget counts as visible only while its window is shown, so the isVisible checks
    // below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    film.OnSourceChange(1);
    // The count is set before the frames 0 and 1 are filled in. With two frames the third cell has
    // nothing to show and stays hidden.
    film.SetFilmFrameCount(2);
    for (int i = 0; i < 2; ++i) {
        image::CImageBuffer img;
        img.Create(3, 16, 56, 36, 400, 400);
        film.SetFilmFrameOriginalImage(img, i);
        film.SetFilmFrame(i, img.Clone(), {0, 0, 560, 360}, {0, 0, 560, 360}, 1.5f, 6.0f, {}, 1);
    }
    film.OnFilmPreviewDone();
    EXPECT_TRUE(cells.Widget(0)->isVisible());
    EXPECT_EQ(cells.Widget(1)->geometry(), QRect(179, 150, 100, 125));
    EXPECT_FALSE(cells.Widget(2)->isVisible());
    EXPECT_EQ(film.CurrentFilmFrame(), 0);

    QWidget* second = cells.Widget(1);
    // The second press of a double click arrives as the double click event. Both releases are sent
    // too, as they must neither undo the zoom nor switch it again.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease})
        send(second, t, QPoint(4, 4));
    EXPECT_EQ(film.CurrentFilmFrame(), 1);
    EXPECT_EQ(film.EnlargedFilmFrame(), 1);
    // The cell grows from 100 by 125 to 255 by 325, and the first cell is hidden while it is
    // enlarged.
    EXPECT_EQ(second->geometry(), QRect(35, 115, 255, 325));
    EXPECT_FALSE(cells.Widget(0)->isVisible());
    // The point is relative to the widget, so (4, 4) still hits the cell after it has moved and
    // grown. This double click ends the zoom: -1 means no cell is enlarged, and the old geometry
    // must return exactly.
    for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                           QEvent::MouseButtonRelease})
        send(second, t, QPoint(4, 4));
    EXPECT_EQ(film.EnlargedFilmFrame(), -1);
    EXPECT_EQ(second->geometry(), QRect(179, 150, 100, 125));
    EXPECT_TRUE(cells.Widget(0)->isVisible());
}

}  // namespace
}  // namespace k470::ds
