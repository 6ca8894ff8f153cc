// The adjustment page's widgets, offscreen: mouse and keys reach the models and the page follows them.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <stdexcept>

#include "common/ui/qt/CBitmapSlider.h"
#include "common/ui/qt/CSkinButton.h"
#include "twain_source/adjust/qt/AdjustImageView.h"
#include "twain_source/adjust/tests/AdjustFakes.h"

namespace k470::ds {
namespace {

using testing::FakeMain;
using testing::FakeTasks;
using testing::RampImage;
using ui::IPoint;

// The view refers to the fakes and tables, so it is declared last: members are destroyed in
// reverse order and the view goes first.
struct View {
    FakeMain main;
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    std::unique_ptr<AdjustImageView> view;
    // Mode, preview flag and images are set before the view is built, so its first Sync already
    // sees them. It is shown because isVisible is false for children of a hidden window.
    explicit View(int mode = 3) {
        main.modeSelection = mode;
        main.hasPreview = 1;
        main.working = RampImage(8);
        main.original = RampImage(8);
        view = std::make_unique<AdjustImageView>(main, tasks, table, context, task);
        view->show();
    }
    // The tests take the number of images shown as the number of preview refreshes.
    int shows() const { return int(std::count(main.calls.begin(), main.calls.end(), "ShowImage")); }
};

QPoint Q(IPoint p) { return {p.x, p.y}; }

// The window makes its adjustment page before the preview and the frames the page reads: until they
// are attached the page has no panels to offer, and saying so is louder than answering 0.
TEST(AdjustView, ThePageIsRefusedUntilItsPreviewAndFramesAreAttached) {
    FakeMain main;
    FakeTasks tasks;
    TaskAdjustTable table;
    DsContext context;
    TaskSettings task;
    AdjustImageView view(table, context, task);
    EXPECT_THROW(view.Panels(), std::logic_error);
    EXPECT_THROW(view.ShowTool(AdjustPanels::kCurve), std::logic_error);
    EXPECT_THROW(view.Page(AdjustPanels::kCurve), std::logic_error);

    // Attaching turns the same calls from throwing into working, and it is allowed once: the
    // second attempt below throws too.
    view.AttachSources(main, tasks);
    view.ShowTool(AdjustPanels::kCurve);
    EXPECT_EQ(view.Panels().ActiveTool(), AdjustPanels::kCurve);
    EXPECT_NE(view.Page(AdjustPanels::kCurve), nullptr);
    EXPECT_THROW(view.AttachSources(main, tasks), std::logic_error);
}

TEST(AdjustView, DraggingTheCurveUpdatesModelEditsAndTableAndRefreshesOnce) {
    View v;
    v.view->ShowTool(AdjustPanels::kCurve);
    QWidget* page = v.view->Page(AdjustPanels::kCurve);
    ASSERT_TRUE(page->isVisible());
    CurveModel& m = v.view->Panels().Curve();
    const IPoint p1 = CurveModel::ValueToClient(m.P1());
    // Two pixels off the centre on purpose: a press near a point has to grab it.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(p1.x + 2, p1.y - 2));
    ASSERT_EQ(m.GetSelection(), CurveModel::kP1);
    QTest::mouseMove(page, QPoint(p1.x, p1.y - 25));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(p1.x, p1.y - 25));
    // The expected value comes from the pixel, because the two mappings are not inverses. With P1
    // at 80, 80 its pixel is 78, 102, and 25 pixels up gives 83, 133.
    const IPoint moved = CurveModel::ClientToValue({p1.x, p1.y - 25});
    EXPECT_EQ(m.P1(), moved);
    // The fitted curve must pass exactly through the dragged point.
    EXPECT_EQ(v.view->Panels().GetCurve(0)[size_t(moved.x)], moved.y);
    auto* y = page->findChildren<QLineEdit*>().at(1);
    EXPECT_EQ(y->text().toInt(), moved.y);
    EXPECT_EQ(v.shows(), 1);
    QTest::qWait(350);  // the 250 ms commit timer was stopped by the release
    EXPECT_EQ(v.shows(), 1);
}

TEST(AdjustView, ToolsAreOneHotAndTheComboFollowsTheMode) {
    View v;
    auto buttons = v.view->findChildren<ui::CSkinButton*>();
    ui::CSkinButton* levels = nullptr;
    for (auto* b : buttons)
        if (b->commandId() == 10032) levels = b;
    ASSERT_NE(levels, nullptr);
    QTest::mouseClick(levels, Qt::LeftButton);
    EXPECT_TRUE(v.view->Page(AdjustPanels::kLevels)->isVisible());
    EXPECT_FALSE(v.view->Page(AdjustPanels::kGeneral)->isVisible());
    // The active tool's button is disabled while it looks pressed, so it cannot be clicked a
    // second time.
    EXPECT_FALSE(levels->isEnabled());
    EXPECT_TRUE(levels->pressedLook());
    // Direct children only, because the basic page has a sharpness list of its own deeper in the
    // tree.
    auto* combo = v.view->findChild<QComboBox*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(combo->isEnabled());
    // In mode 1 the list stays but is disabled; in mode 0 it is hidden.
    View grey(1);
    EXPECT_FALSE(grey.view->findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly).front()->isEnabled());
    View bw(0);
    EXPECT_FALSE(bw.view->findChildren<QComboBox*>(QString(), Qt::FindDirectChildrenOnly).front()->isVisible());
}

TEST(AdjustView, ALevelsHandleDragMovesItsValue) {
    View v;
    v.view->ShowTool(AdjustPanels::kLevels);
    QWidget* page = v.view->Page(AdjustPanels::kLevels);
    LevelsModel& l = v.view->Panels().Levels();
    const int x = l.HandleX(LevelsModel::kOutHighlight);
    // y 130 lies within the output handles, which are painted from 123 to 135.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(x, 130));
    QTest::mouseMove(page, QPoint(x - 60, 130));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(x - 60, 130));
    EXPECT_EQ(l.GetOutputHighlight(0), LevelsModel::StripXToValue(x - 60));
    // The drag has to reach the task table as well, not just the model.
    EXPECT_EQ(v.table.outputHighlight[3][0], l.GetOutputHighlight(0));
    EXPECT_EQ(v.shows(), 1);
}

TEST(AdjustView, TheWheelMarkerFollowsInsideTheEllipseOnly) {
    View v;
    v.view->ShowTool(AdjustPanels::kHsb);
    QWidget* page = v.view->Page(AdjustPanels::kHsb);
    HsbModel& h = v.view->Panels().Hsb();
    QTest::mousePress(page, Qt::LeftButton, {}, Q(h.Marker()));
    QTest::mouseMove(page, QPoint(118, 30));
    EXPECT_EQ(h.GetHue(0), 90);
    QTest::mouseMove(page, QPoint(64, 13));  // a corner of the wheel's square, outside the circle
    // The point is still inside the page, so the refusal comes from the model and not from the
    // page's move flag. The last accepted hue stays, and the release still refreshes once.
    EXPECT_EQ(h.GetHue(0), 90);
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(64, 13));
    EXPECT_EQ(v.shows(), 1);
}

// The window sets the basic page's sliders with their edits: each value on, off, or left alone.
TEST(AdjustView, TheWindowSwitchesTheBasicSlidersAndEditsTogether) {
    View v;
    v.main.hasPreview = 0;
    // Sync applies the page's own rule again after the preview is gone, which turns contrast off
    // and gives a known start.
    v.view->Sync();
    QWidget* page = v.view->Page(AdjustPanels::kGeneral);
    // Children come in the order of creation, which is the order of the rows in the page's
    // constructor.
    const auto sliders = page->findChildren<ui::CBitmapSlider*>();
    const auto edits = page->findChildren<QLineEdit*>();
    ASSERT_GE(sliders.size(), 4);
    ASSERT_GE(edits.size(), 4);
    // brightness, contrast, gamma, threshold: slider and edit agree, and give the state.
    auto states = [&] {
        std::vector<int> s;
        // A slider and edit that disagree give -1, which matches neither expected state, so a
        // half-switched pair fails the test.
        for (int i = 0; i < 4; ++i)
            s.push_back(sliders[i]->isEnabled() == edits[i]->isEnabled() ? sliders[i]->isEnabled() : -1);
        return s;
    };
    ASSERT_EQ(states(), (std::vector<int>{1, 0, 1, 0}));  // colour without a preview
    // The empty choices keep what was there: from 1, 0, 1, 0 only contrast changes.
    v.view->SetBasicControls(std::nullopt, true, std::nullopt, std::nullopt);
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 1, 0}));
    v.view->SetBasicControls(false, false, false, true);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 1}));
    // Starts from 0, 0, 0, 1: brightness goes on and threshold off, while contrast and gamma keep
    // the 0 set by the call before.
    v.view->SetBasicControls(true, std::nullopt, std::nullopt, false);
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace k470::ds
