// The batch dialog's widgets offscreen: a click on a thumbnail makes its task current, the info
// button runs the job panel through the modal runner, hover swaps the button pictures, the selection
// is painted on the selected slot only, the buttons reach the model and the body drags the window.
#include <gtest/gtest.h>

#include <functional>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <cstring>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/SkinPictures.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsResources.h"
#include "twain_source/res/skin/DsSkin.h"
#include "twain_source/views/qt/CMultiScanDlg.h"

namespace k470::ds {
namespace {

struct Owner final : IJobListOwner {
    std::vector<std::string> log;
    CMultiScanDlg* dlg = nullptr;
    platform::IModalRunner* runner = nullptr;
    void StoreCurrentTask() override { log.push_back("store"); }
    bool SelectTask(int i) override { return log.push_back("select " + std::to_string(i)), i < 3; }
    void DeleteTask(int i) override { log.push_back("delete " + std::to_string(i)); }
    void ApplyTaskToUI(int, int) override {}
    void RepaintPreview() override {}
    void UpdateStatus() override {}
    ScanTaskParams GetTask(int) override {
        ScanTaskParams t;
        t.xResIndex = 6;
        return t;
    }
    void ShowJobInfo(const std::string& text, ui::IPoint at) override { dlg->ShowJobInfo(*runner, text, at); }
    void EndBatch() override {}
};

struct BatchOwner final : IBatchOwner {
    int frames = 3, added = 0, ended = 0;
    bool IsFilmMode() override { return false; }
    int GetFrameCount() override { return frames; }
    bool AddDefaultFrame() override { return ++added, true; }
    void ClearFrameLists() override { ++ended; }
    void SwitchMultiTask(int) override {}
    void RepaintPreview() override {}
    void RepaintStatus() override {}
    void ReleaseBatchButton() override {}
    void EnableWindows(bool) override {}
    void SetDialogVisible(bool) override {}
};

class BatchWidgets : public ::testing::Test {
protected:
    Owner owner;
    BatchOwner batchOwner;
    platform::RecordingMessageSink sink;
    platform::ScriptedModalRunner runner;
    JobListModel jobs{owner};
    BatchDialogModel model{batchOwner, jobs, sink};
    image::CImageBuffer img;
    std::unique_ptr<CMultiScanDlg> dlg;
    QWidget* vp = nullptr;

    void SetUp() override {
        initDsSkin();
        img.Create(3, 8, 120, 80, 50, 50);
        std::memset(img.GetPixels(), 40, img.GetPixelBytes());
        dlg = std::make_unique<CMultiScanDlg>(nullptr, model, jobs);
        owner.dlg = dlg.get();
        owner.runner = &runner;
        dlg->show();
        vp = dlg->GetJobView()->viewport();
        jobs.SetJobCount(3);
        // The last one drawn is job 1, so the list is scrolled to its top.
        for (int j = 3; j >= 1; --j) jobs.SetJobThumbnail(&img, {0, 0, 120, 80}, j, j == 1);
        ASSERT_EQ(jobs.scrollY(), 0);
    }
    QRgb pixel(QPoint p) { return vp->grab().toImage().pixel(p); }
};

TEST_F(BatchWidgets, AClickOnThumbnailTwoSelectsTaskOne) {
    QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, 150 + 60));
    EXPECT_EQ(owner.log, std::vector<std::string>{"select 1"});
    EXPECT_EQ(jobs.selected(), 1);
    // The green rectangle is on slot 1 only; slot 0 shows its background there again.
    EXPECT_EQ(pixel({3, 150 + 60}), CMultiScanView::kSelection);
    EXPECT_EQ(pixel({3, 60}), CMultiScanView::kBackground);
    // The thumbnail is drawn inside its frame.
    EXPECT_EQ(qRed(pixel({50, 75})), 40);
}

// The info button opens the job panel over the batch dialog: the panel is usable (the dialog's own
// controls stand still meanwhile), and its Close button and Esc each end it; then the dialog is usable.
TEST_F(BatchWidgets, TheInfoPanelIsUsableAndClosesWithCloseAndEsc) {
    struct Way {
        const char* name;
        std::function<void(QDialog&)> close;
    };
    const Way ways[] = {
        {"close button",
         [](QDialog& d) {
             for (auto* b : d.findChildren<ui::CSkinButton*>())
                 if (b->isVisible()) QTest::mouseClick(b, Qt::LeftButton);
         }},
        {"esc", [](QDialog& d) { QTest::keyClick(d.focusWidget() ? d.focusWidget() : &d, Qt::Key_Escape); }},
    };
    for (const Way& way : ways) {
        QString shown;
        bool usable = false, batchStill = false, closed = false;
        runner.push([&](QDialog& d) {
            shown = static_cast<CJobInfoDlg&>(d).text();
            usable = d.isEnabled() && d.isVisible();
            batchStill = !dlg->button(IDC_BATCH_ADD)->isEnabled() && !dlg->GetJobView()->isEnabled();
            way.close(d);
            closed = !d.isVisible();
        });
        QTest::mouseMove(vp, QPoint(110, 40));
        QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(110, 40));
        EXPECT_EQ(shown, "Velkaro K470\nJob1\nXDPI:600dpi\nYDPI:600dpi\nDescreen:OFF") << way.name;
        EXPECT_TRUE(usable) << way.name;
        EXPECT_TRUE(batchStill) << way.name;
        EXPECT_TRUE(closed) << way.name << ": the panel is still open";
        EXPECT_TRUE(dlg->isEnabled() && dlg->button(IDC_BATCH_ADD)->isEnabled() && dlg->GetJobView()->isEnabled())
            << way.name;
    }
    EXPECT_EQ(runner.ran(), (std::vector<std::string>{"CJobInfoDlg", "CJobInfoDlg"}));
    EXPECT_EQ(owner.log, (std::vector<std::string>{"store", "store"}));
}

// The slots no thumbnail was drawn into share one cleared picture (the background with the info and
// delete buttons); drawing or copying into a slot changes that slot alone, and a cleared slot shows
// the cleared picture again.
TEST_F(BatchWidgets, ClearedSlotsShareOnePictureAndDrawingTouchesOnlyItsSlot) {
    CMultiScanView& view = *dlg->GetJobView();
    const QImage info = ui::SkinPictures::bitmap(IDB_JOB_INFO).toImage();
    const auto cleared = [&](int slot) {
        const QImage& s = view.slotPicture(slot);
        return s.pixel(50, 75) == CMultiScanView::kBackground && s.pixel(3, 60) == CMultiScanView::kBackground &&
               s.pixel(100 + 5, 33 + 5) == info.pixel(5, 5);
    };
    EXPECT_EQ(view.slotPicture(5).constBits(), view.slotPicture(7).constBits());
    for (int slot = 0; slot < kJobSlots; ++slot) EXPECT_EQ(cleared(slot), slot >= 3) << slot;
    view.CopyThumbnailBox(0, 4);
    EXPECT_EQ(qRed(view.slotPicture(4).pixel(50, 75)), 40);
    for (int slot : {3, 5, 6, 7}) EXPECT_TRUE(cleared(slot)) << slot;
    view.ClearSlot(1);
    EXPECT_TRUE(cleared(1));
    EXPECT_EQ(qRed(view.slotPicture(0).pixel(50, 75)), 40);
    EXPECT_EQ(qRed(view.slotPicture(2).pixel(50, 75)), 40);
}

// Every picture of the batch dialog's range (10200 to 10233) is drawn.
TEST(BatchPictures, EveryIdOfTheRangeHasAPicture) {
    for (int id = 10200; id <= 10233; ++id) EXPECT_FALSE(ui::SkinPictures::bitmap(id).isNull()) << id;
}

TEST_F(BatchWidgets, HoverSwapsTheButtonPictures) {
    const QImage normal = ui::SkinPictures::bitmap(IDB_JOB_DELETE).toImage();
    const QImage hover = ui::SkinPictures::bitmap(IDB_JOB_DELETE_HOVER).toImage();
    const QPoint inButton(18, 5);
    ASSERT_NE(normal.pixel(inButton), hover.pixel(inButton));
    const QPoint at = QPoint(100, 150 + 93) + inButton;
    EXPECT_EQ(pixel(at), normal.pixel(inButton));
    QTest::mouseMove(vp, at);
    EXPECT_EQ(jobs.deleteHover(), 1);
    EXPECT_EQ(pixel(at), hover.pixel(inButton));
    QTest::mouseMove(vp, QPoint(20, 20));
    EXPECT_EQ(pixel(at), normal.pixel(inButton));
    // Reaching the scroll bar from a hovered button puts the button back.
    QTest::mouseMove(vp, at);
    ASSERT_EQ(jobs.deleteHover(), 1);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(dlg->GetJobView()->verticalScrollBar(), &enter);
    EXPECT_EQ(jobs.deleteHover(), -1);
    EXPECT_EQ(pixel(at), normal.pixel(inButton));
}

TEST_F(BatchWidgets, ButtonsReachTheModelAndTheBodyDragsTheWindow) {
    QTest::mouseClick(dlg->button(IDC_BATCH_ADD), Qt::LeftButton);
    EXPECT_EQ(batchOwner.added, 1);
    QTest::mouseClick(dlg->button(IDC_BATCH_CLOSE), Qt::LeftButton);
    EXPECT_EQ(batchOwner.ended, 1);
    EXPECT_EQ(jobs.count(), 0);

    dlg->move(100, 100);
    const QPoint start = dlg->pos();
    QTest::mousePress(dlg.get(), Qt::LeftButton, {}, QPoint(40, 15));
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 45), dlg->mapToGlobal(QPointF(70, 45)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(dlg.get(), &move);
    QTest::mouseRelease(dlg.get(), Qt::LeftButton, {}, QPoint(70, 45));
    EXPECT_EQ(dlg->pos(), start + QPoint(30, 30));
}

}  // namespace
}  // namespace k470::ds
