/*
 * Runs the progress window against a real Qt dialog instead of a recording view. The fixture hands
 * a QtScanProgressView to a CProgressHolder, and each test drives the holder, then looks through
 * the view at the dialog's geometry, visible controls, bar and Cancel button. Clicks travel the
 * other way: they reach the shared EngineState, where the tests read the cancel flag. The dialog
 * has to be shown through the holder before a test reaches for its controls.
 */
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "platform/clock/Clock.h"

#include "twain_source/engine/qt/CScanProgressDlg.h"
#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

class ProgressDialog : public ::testing::Test {
protected:
    // The raw pointer is taken before the move because the holder then owns the view; it stays
    // usable for as long as the holder lives.
    ProgressDialog() {
        auto v = std::make_unique<QtScanProgressView>();
        view = v.get();
        holder = std::make_unique<CProgressHolder>(state, host, std::move(v));
    }
    QWidget* control(int id) { return view->Dialog()->Control(id); }

    k470::test::TempRoot root;
    EngineState state;
    FakeScanHost host;
    QtScanProgressView* view = nullptr;
    std::unique_ptr<CProgressHolder> holder;
};

TEST_F(ProgressDialog, SitsInTheMiddleOfTheScreenAtItsOwnSize) {
    holder->Show(0);
    ASSERT_TRUE(view->exists());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect g = view->Dialog()->geometry();
    EXPECT_EQ(g.size(), QSize(400, 160));
    // The offsets are half the fixed size: 400 / 2 = 200 across and 160 / 2 = 80 down.
    EXPECT_EQ(g.left(), screen.width() / 2 - 200);
    EXPECT_EQ(g.top(), screen.height() / 2 - 80);
    EXPECT_EQ(view->Dialog()->DragStrip(), QRect(0, 0, 370, 23));
    holder->Hide();
    EXPECT_FALSE(view->exists());
}

TEST_F(ProgressDialog, PreviewStartsWithTheJobTextsHiddenAndTheProgressFormShowsThem) {
    host.preview = true;
    holder->Show(1);
    EXPECT_TRUE(control(IDC_WARMUP_TEXT)->isVisible());
    EXPECT_FALSE(control(IDC_TASK_TEXT)->isVisible());
    EXPECT_FALSE(control(IDC_PROGRESS_BAR)->isVisible());
    holder->Show(0);
    EXPECT_FALSE(control(IDC_WARMUP_TEXT)->isVisible());
    EXPECT_TRUE(control(IDC_TASK_TEXT)->isVisible());
    EXPECT_TRUE(control(IDC_HOST_TEXT)->isVisible());
    EXPECT_TRUE(control(IDC_PROGRESS_BAR)->isVisible());
}

TEST_F(ProgressDialog, CancelCountsOnlyWhileScanning) {
    holder->Show(0);
    holder->ShowProgressForm(false);
    QTest::mouseClick(view->Dialog()->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(state.cancel, 0);
    // The same click now counts because the engine state says a scan is running; a further click
    // leaves the flag at 1 rather than adding to it.
    state.scanning = 1;
    QTest::mouseClick(view->Dialog()->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(state.cancel, 1);
    QTest::mouseClick(view->Dialog()->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(state.cancel, 1);
}

// A user's click waits in the window thread's queue until the scan's next pump runs its events:
// pumped after every line, no more than once per interval, it still reaches the Cancel button.
TEST_F(ProgressDialog, AClickWaitingInTheQueueReachesCancelThroughTheScansPump) {
    holder->Show(0);
    holder->ShowProgressForm(false);
    state.scanning = 1;
    view->pumpMessages();  // the pump has just run: the click below comes inside its interval
    QPushButton* cancel = view->Dialog()->CancelButton();
    const QPointF at(cancel->width() / 2.0, cancel->height() / 2.0), global(cancel->mapToGlobal(at.toPoint()));
    // postEvent takes ownership of the heap events. The release carries NoButton because that
    // argument is the button state after the event.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            cancel, new QMouseEvent(type, at, global, Qt::LeftButton,
                                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    platform::IClock& wall = platform::realClock();
    const uint64_t start = wall.nowMs();
    // The one-second limit makes an undelivered click fail the check below instead of hanging the
    // test.
    while (state.cancel == 0 && wall.nowMs() - start < 1000)
        view->pumpMessages();  // as the engine does after each line
    EXPECT_EQ(state.cancel, 1) << "the click never reached Cancel";
}

TEST_F(ProgressDialog, BarRedrawsOnlyWhenItsWidthChangesAndShowsThePercentage) {
    holder->Show(0);
    CTextProgressCtrl* bar = view->Dialog()->Bar();
    holder->SetPercent(50);
    holder->Redraw();
    // The count is taken after the first redraw at 50, so the second redraw, with the same width,
    // must add nothing.
    const int repaints = bar->Repaints();
    holder->Redraw();
    EXPECT_EQ(bar->Repaints(), repaints);
    EXPECT_EQ(bar->BarWidth(), 170);
    EXPECT_EQ(bar->DisplayText(), "50%");
    // SetPos answers the position it replaces, hence 50 and not 60.
    EXPECT_EQ(bar->SetPos(60), 50);
    // A range with equal ends has no span to fill, so the width must come out as 0.
    bar->SetRange(10, 10);
    EXPECT_EQ(bar->BarWidth(), 0);
}

}  // namespace
}  // namespace k470::ds::test
