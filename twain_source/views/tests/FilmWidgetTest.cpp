// The film frame cell and its film view on the offscreen platform. Real input arrives as press,
// release, double-click, release; the tests send those four events themselves.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/views/qt/CFilmFrameDlg.h"
#include "twain_source/views/tests/FakeColorMatcher.h"

namespace k470::ds {
namespace {

struct FakeCellHost final : IFilmCellHost {
    int current = -1, selects = 0, zooms = 0, statusRefreshes = 0;
    bool followSelection = true;
    test::CountingMatcher matcher;
    void SelectFilmFrame(int i) override {
        ++selects;
        if (followSelection) current = i;
    }
    void ToggleFilmFrameZoom(int) override { ++zooms; }
    int CurrentFilmFrame() const override { return current; }
    void RefreshStatus() override { ++statusRefreshes; }
    bool IsNegativeFilm() const override { return true; }
    bool IsAutoLevel() const override { return false; }
    RenderInputs FrameRenderInputs(int) override {
        RenderInputs in;
        in.filmMode = in.negativeFilm = in.autoCrop = true;
        in.modeIndex = 2;
        return in;
    }
    IColorMatcher& Matcher() override { return matcher; }
};

void send(QWidget* w, QEvent::Type type, QPoint p) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The four events of a double click as the window system delivers them.
void doubleClick(QWidget* w, QPoint p) {
    send(w, QEvent::MouseButtonPress, p);
    send(w, QEvent::MouseButtonRelease, p);
    send(w, QEvent::MouseButtonDblClick, p);
    send(w, QEvent::MouseButtonRelease, p);
}

std::unique_ptr<image::CImageBuffer> frame() {
    auto img = std::make_unique<image::CImageBuffer>();
    img->Create(3, 16, 56, 36, 400, 400);
    auto* px = reinterpret_cast<uint16_t*>(img->GetPixels());
    for (int i = 0; i < 56 * 36; ++i) px[3 * i] = 60000, px[3 * i + 1] = 30000, px[3 * i + 2] = 1000;
    return img;
}

class FilmCell : public ::testing::Test {
protected:
    void SetUp() override {
        initDsSkin();
        dlg.resize(250, 300);
        cell.Layout(250, 300, true);
        dlg.SyncFromCore();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    FakeCellHost host;
    FilmCellCore cell{0, host};
    CFilmFrameDlg dlg{cell};
};

TEST_F(FilmCell, ClicksOnTheToggleSelectAndADoubleClickZooms) {
    const ui::IRect toggle = cell.model().geometry().toggle;
    // Outside the toggle: the cell becomes current, the selection stays.
    doubleClick(&dlg, QPoint(5, 5));
    EXPECT_EQ(host.current, 0);
    EXPECT_EQ(cell.model().selected(), 1) << "the double click selects";
    EXPECT_EQ(host.zooms, 1);
    send(&dlg, QEvent::MouseButtonPress, QPoint(5, 5));
    send(&dlg, QEvent::MouseButtonRelease, QPoint(5, 5));
    EXPECT_EQ(cell.model().selected(), 1) << "a click outside the toggle keeps the selection";
    // The toggle's hit box reaches 22 pixels across from its left edge.
    send(&dlg, QEvent::MouseButtonPress, QPoint(toggle.left + 20, toggle.top + 5));
    send(&dlg, QEvent::MouseButtonRelease, QPoint(toggle.left + 20, toggle.top + 5));
    EXPECT_EQ(cell.model().selected(), 0);
    EXPECT_EQ(host.zooms, 1);
}

TEST_F(FilmCell, CropDragOnTheViewRebalancesAndAZoomClickLeavesNoDrag) {
    cell.SetFrame(frame().get(), frame(), {0, 0, 560, 360}, {0, 0, 560, 360}, 1.5f, 6.0f, {}, 1);
    ASSERT_TRUE(cell.view().shown());
    CFilmView* v = dlg.view();
    // A double click on the view zooms; the button-up after it ends everything.
    doubleClick(v, QPoint(40, 40));
    EXPECT_EQ(host.zooms, 1);
    EXPECT_FALSE(cell.view().crop().dragging());
    EXPECT_EQ(cell.view().crop().hitState(), kHitIdle);
    EXPECT_FALSE(cell.view().crop().HasCrop());
    // A drag draws a crop, which rebalances the frame over it and reaches the status.
    const int refreshes = host.statusRefreshes;
    send(v, QEvent::MouseButtonPress, QPoint(150, 100));
    send(v, QEvent::MouseMove, QPoint(100, 60));
    send(v, QEvent::MouseMove, QPoint(30, 20));
    send(v, QEvent::MouseButtonRelease, QPoint(30, 20));
    ASSERT_TRUE(cell.view().crop().HasCrop());
    EXPECT_EQ(cell.view().crop().pixelRect(), (ui::IRect{30, 20, 150, 100}));
    EXPECT_GT(host.statusRefreshes, refreshes);
    EXPECT_FLOAT_EQ(cell.model().settings().frameGains[0], 1.0f);
    // The outline is painted from state: a dotted line along the crop's top edge.
    v->repaint();
    const QImage& back = v->backBuffer();
    int dark = 0;
    for (int x = 32; x < 148; ++x) dark += qGray(back.pixel(x, 20)) < 60;
    EXPECT_GT(dark, 20);
}

TEST_F(FilmCell, HighlightPaintsARedBorderAndAnEmptyCellPaintsBackground) {
    cell.model().SetHighlight(1);
    dlg.SyncFromCore();
    QImage shot = dlg.grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 150), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(3, 150), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(4, 150), QColor(232, 232, 232));
    EXPECT_EQ(shot.pixelColor(247, 150), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(1, 150), QColor(232, 232, 232));
    // No frame: the view paints its background only, and turning or mirroring changes nothing.
    cell.Rotate(true);
    cell.Mirror();
    dlg.SyncFromCore();
    dlg.view()->repaint();
    EXPECT_EQ(dlg.view()->backBuffer().pixelColor(10, 10), QColor(232, 232, 232));
    cell.model().SetHighlight(0);
    dlg.SyncFromCore();
    EXPECT_EQ(dlg.grab().toImage().pixelColor(2, 150), QColor(232, 232, 232));
}

}  // namespace
}  // namespace k470::ds
