// The batch dialog's job list and buttons: scroll heights, thumbnail fit, the selection through
// deletes, hover and clicks, the job text, the task limit; and with the real preview view behind
// it, a delete that keeps the panels' unsaved edits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/MessageSink.h"
#include "twain_source/views/JobListModel.h"
#include "twain_source/views/tests/ViewCoreRig.h"

namespace k470::ds {
namespace {

using ui::IPoint;
using ui::IRect;

// Takes the place of the view behind the list. Its calls land in one log in the order they come,
// so a test can compare a whole exchange. The frame count is kept apart from the list's job count,
// which lets a test make the view refuse a job the list still shows.
struct Owner final : IJobListOwner {
    std::vector<std::string> log;
    int frames = 8;
    std::vector<ScanTaskParams> tasks = std::vector<ScanTaskParams>(8);
    void StoreCurrentTask() override { log.push_back("store"); }
    bool SelectTask(int i) override {
        // Logged before the answer is worked out, so a refused selection leaves its entry too.
        log.push_back("select " + std::to_string(i));
        return i >= 0 && i < frames;
    }
    // The entry in tasks is not erased with the frame, so GetTask keeps returning the same
    // parameters for an index after a delete.
    void DeleteTask(int i) override { log.push_back("delete " + std::to_string(i)), --frames; }
    void ApplyTaskToUI(int i, int) override { log.push_back("apply " + std::to_string(i)); }
    void RepaintPreview() override { log.push_back("repaint"); }
    void UpdateStatus() override { log.push_back("status"); }
    ScanTaskParams GetTask(int i) override { return tasks.at(size_t(i)); }
    void ShowJobInfo(const std::string& text, IPoint at) override {
        log.push_back("info (" + std::to_string(at.x) + "," + std::to_string(at.y) + ") " + text);
    }
    void EndBatch() override { log.push_back("endBatch"); }
};

// Records the drawing calls in order. Of the target rectangle only the left edge is logged, and a
// null image shows up as "frame only".
struct Canvas final : IJobCanvas {
    std::vector<std::string> log;
    void DrawThumbnail(int slot, const image::CImageBuffer* img, const image::ImageRect&, const IRect& d) override {
        log.push_back("draw " + std::to_string(slot) + (img ? " image" : " frame only") + " " + std::to_string(d.left));
    }
    void ClearSlot(int slot) override { log.push_back("clear " + std::to_string(slot)); }
    void CopyThumbnailBox(int from, int to) override {
        log.push_back("copy " + std::to_string(from) + ">" + std::to_string(to));
    }
    void ScrollTo(int y) override { log.push_back("scroll " + std::to_string(y)); }
    void Changed() override {}
};

TEST(JobList, ScrollHeightsAndCountsOutOfRange) {
    Owner owner;
    JobListModel jobs(owner);
    // Each slot takes 150 rows and the height does not go below the 330 visible ones: two jobs
    // need 300 and get 330, three need 450, eight need 1200.
    const int cases[][2] = {{0, 330}, {1, 330}, {2, 330}, {3, 450}, {8, 1200}};
    for (const auto& c : cases) {
        jobs.SetJobCount(c[0]);
        EXPECT_EQ(jobs.ScrollHeight(), c[1]) << c[0] << " jobs";
    }
    // Counts outside 0 to 8 are refused, not clamped: the 8 left by the last case survives both
    // calls, where clamping -1 would have given 0.
    jobs.SetJobCount(9);
    jobs.SetJobCount(-1);
    EXPECT_EQ(jobs.count(), 8);
    // Indices start at 0, so 8 is one past the last job and the selection stays at -1.
    jobs.SelectJob(8);
    EXPECT_EQ(jobs.selected(), -1);
    Canvas canvas;
    jobs.SetCanvas(&canvas);
    image::CImageBuffer img;
    // The job number passed here counts from 1, unlike the index of SelectJob, so 0 and 9 are the
    // nearest numbers outside the range. Neither may reach the canvas.
    jobs.SetJobThumbnail(&img, {0, 0, 10, 10}, 0, 1);
    jobs.SetJobThumbnail(&img, {0, 0, 10, 10}, 9, 1);
    EXPECT_TRUE(canvas.log.empty());
}

TEST(JobList, ThumbnailFitScrollAndEmptySource) {
    // The longer side fills the box, which begins at column 9 and row 33, and the shorter side is
    // centred in it. A 300 x 100 image gets columns 9 to 93 and 27 rows, 62 to 89, around the
    // middle; the upright one swaps the roles.
    EXPECT_EQ(JobListModel::ThumbnailFit(300, 100), (IRect{9, 62, 93, 89}));
    EXPECT_EQ(JobListModel::ThumbnailFit(100, 300), (IRect{38, 33, 65, 117}));
    EXPECT_EQ(JobListModel::ThumbnailFit(86, 86), (IRect{9, 33, 93, 118}));

    Owner owner;
    Canvas canvas;
    JobListModel jobs(owner, &canvas);
    jobs.SetJobCount(8);
    image::CImageBuffer img;
    img.Create(3, 8, 300, 100, 50, 50);
    // Job number 1 is slot 0. The last argument decides whether the job also becomes the selected
    // one: 1 selects it here, and the calls with 0 below leave the selection alone.
    jobs.SetJobThumbnail(&img, {0, 0, 300, 100}, 1, 1);
    EXPECT_EQ(jobs.selected(), 0);
    // Job 5 lies below the list's 330 visible rows: the list scrolls to show it, then back up for job 1.
    jobs.SetJobThumbnail(&img, {0, 0, 0, 50}, 5, 0);
    // Slot 4 ends at row 750, so 420 is the smallest scroll position that brings its last row into
    // a window of 330.
    EXPECT_EQ(jobs.scrollY(), 5 * 150 - 330);
    EXPECT_EQ(jobs.selected(), 0);
    jobs.SetJobThumbnail(&img, {0, 0, 300, 100}, 1, 0);
    EXPECT_EQ(jobs.scrollY(), 0);
    // The scroll comes before the draw, so the slot is in view when it is painted. The first draw
    // has no scroll entry because the list already stood at 0. The source of zero width gives a
    // frame without an image.
    EXPECT_EQ(canvas.log, (std::vector<std::string>{"draw 0 image 9", "scroll 420", "draw 4 frame only 0", "scroll 0",
                                                    "draw 0 image 9"}));
    // A source without area leaves an empty rectangle for its slot.
    EXPECT_EQ(jobs.thumbnailRect(4), IRect{});
}

TEST(JobList, DeleteMovesTheSelectionAsTheViewDoes) {
    // The selection follows its job, not its index. With job 2 selected, deleting job 0 gives 1.
    // Deleting the selected last job falls back to the one before it, and deleting a later job
    // changes nothing. Without a selection there is no task to apply, so the preview is repainted
    // instead, and removing the only job also ends the batch.
    struct Case {
        int count, selected, deleted, after;
        std::vector<std::string> calls;
    } cases[] = {
        {4, 2, 0, 1, {"store", "delete 0", "apply 1", "status"}},
        {4, 3, 3, 2, {"store", "delete 3", "apply 2", "status"}},
        {4, 1, 2, 1, {"store", "delete 2", "apply 1", "status"}},
        {4, 2, 2, 2, {"store", "delete 2", "apply 2", "status"}},  // the next job slides into place
        {4, -1, 1, -1, {"store", "delete 1", "repaint", "status"}},
        {1, 0, 0, -1, {"store", "delete 0", "repaint", "status", "endBatch"}},
    };
    for (const Case& c : cases) {
        Owner owner;
        Canvas canvas;
        JobListModel jobs(owner, &canvas);
        jobs.SetJobCount(c.count);
        // SelectJob and SetJobCount make no owner calls, which is why the expected logs begin with
        // the store made by DeleteJob.
        jobs.SelectJob(c.selected);
        jobs.DeleteJob(c.deleted);
        EXPECT_EQ(jobs.selected(), c.after) << c.count << "/" << c.selected << "/" << c.deleted;
        EXPECT_EQ(jobs.count(), c.count - 1);
        // The order matters as much as the calls: the store has to come before the delete, while
        // the selected index still names the task the panels belong to.
        EXPECT_EQ(owner.log, c.calls) << c.count << "/" << c.selected << "/" << c.deleted;
    }
    // The later thumbnails move up one slot and the last slot is cleared.
    Owner owner;
    Canvas canvas;
    JobListModel jobs(owner, &canvas);
    jobs.SetJobCount(3);
    jobs.DeleteJob(0);
    // The copies run upwards from the deleted slot, so each thumbnail is read before the next copy
    // overwrites it; the other way round, slot 2 would end up in both places.
    EXPECT_EQ(canvas.log, (std::vector<std::string>{"copy 1>0", "copy 2>1", "clear 2"}));
    jobs.DeleteJob(5);  // no such job
    EXPECT_EQ(jobs.count(), 2);
}

TEST(JobList, HoverClicksAndTheJobText) {
    Owner owner;
    JobListModel jobs(owner);
    owner.frames = 3;
    jobs.SetJobCount(3);
    jobs.SelectJob(0);

    // Hover: the info and delete buttons of counted slots only; a scroll-bar hit clears it.
    jobs.OnMouseMove({110, 150 + 40});
    // Points are in list coordinates, 150 rows to a slot: row 190 is row 40 of slot 1.
    EXPECT_EQ(jobs.infoHover(), 1);
    jobs.OnMouseMove({110, 300 + 100});
    EXPECT_EQ(jobs.infoHover(), -1);
    EXPECT_EQ(jobs.deleteHover(), 2);
    jobs.OnScrollBarHit();
    EXPECT_EQ(jobs.deleteHover(), -1);
    // Row 490 falls in slot 3, which three jobs do not fill, so the button position there counts
    // as empty.
    jobs.OnMouseMove({110, 450 + 40});
    EXPECT_EQ(jobs.infoHover(), -1);

    // A click on thumbnail 2 makes task 1 current; on the selected one or below the last job, nothing.
    jobs.OnLButtonDown({20, 150 + 60}, {20, 60});
    EXPECT_EQ(jobs.selected(), 1);
    jobs.OnLButtonDown({20, 150 + 60}, {20, 60});
    jobs.OnLButtonDown({20, 450 + 60}, {20, 60});
    // One SelectTask call is the whole exchange for a click on a thumbnail; the list itself asks
    // for no store or apply.
    EXPECT_EQ(owner.log, std::vector<std::string>{"select 1"});

    // A job without a frame behind it (the view refuses the task) does not take the selection.
    owner.frames = 2;
    // The owner answers false for index 2 now that it has two frames, so the list must wait for
    // that answer before it moves its selection.
    jobs.OnLButtonDown({20, 300 + 60}, {20, 60});
    EXPECT_EQ(jobs.selected(), 1);

    // The info button stores the panels, then shows the task's text at the click.
    owner.log.clear();
    owner.tasks[2].xResIndex = 4;
    // The pointer is moved first so that the info button is the hovered one when the press
    // arrives.
    jobs.OnMouseMove({120, 300 + 50});
    jobs.OnLButtonDown({120, 300 + 50}, {120, 20});
    // The text appears at the second point of the click, not at the list coordinates. Task 2 is
    // named Job3, and xResIndex alone supplies both resolutions.
    EXPECT_EQ(owner.log,
              (std::vector<std::string>{
                  "store", "info (120,20) Velkaro K470\r\nJob3\r\nXDPI:300dpi\r\nYDPI:300dpi\r\nDescreen:OFF"}));
    EXPECT_EQ(jobs.infoHover(), -1);

    // The delete button: the job goes and the hover is looked at again over the moved list.
    owner.log.clear();
    jobs.OnMouseMove({110, 150 + 100});
    jobs.OnLButtonDown({110, 150 + 100}, {110, 100});
    EXPECT_EQ(jobs.count(), 2);
    EXPECT_EQ(jobs.deleteHover(), 1);  // job 3 moved under the pointer
    // Entry 0 is the store that comes before a delete.
    EXPECT_EQ(owner.log.at(1), "delete 1");

    // The resolution index picks from a fixed list, except that 10 takes customDpi. Indices
    // outside 0 to 10 are pulled to the nearer end, so 14 reads 725 from customDpi and -3 gives
    // the 50 dpi of index 0. A descreen index of 2 reads as ON, 0 as OFF.
    struct Text {
        int res, dpi, descreen;
        const char* text;
    } texts[] = {
        {4, 0, 0, "Velkaro K470\r\nJob1\r\nXDPI:300dpi\r\nYDPI:300dpi\r\nDescreen:OFF"},
        {10, 725, 2, "Velkaro K470\r\nJob1\r\nXDPI:725dpi\r\nYDPI:725dpi\r\nDescreen:ON"},
        {14, 725, 0, "Velkaro K470\r\nJob1\r\nXDPI:725dpi\r\nYDPI:725dpi\r\nDescreen:OFF"},  // clamped to custom
        {-3, 0, 0, "Velkaro K470\r\nJob1\r\nXDPI:50dpi\r\nYDPI:50dpi\r\nDescreen:OFF"},
    };
    for (const Text& t : texts) {
        ScanTaskParams task;
        task.xResIndex = t.res, task.customDpi = t.dpi, task.descreenIndex = t.descreen;
        EXPECT_EQ(JobListModel::JobInfoText(task, 0), t.text);
    }
}

// Adding a frame here succeeds at any count, so the stop at the limit has to come from the dialog
// model, which learns the count and the film mode through this interface.
struct BatchOwner final : IBatchOwner {
    bool film = false;
    int frames = 0;
    std::vector<std::string> log;
    bool IsFilmMode() override { return film; }
    int GetFrameCount() override { return frames; }
    bool AddDefaultFrame() override { return log.push_back("add"), ++frames, true; }
    void ClearFrameLists() override { log.push_back("clearFrames"); }
    void SwitchMultiTask(int on) override { log.push_back("multi " + std::to_string(on)); }
    void RepaintPreview() override { log.push_back("repaintPreview"); }
    void RepaintStatus() override { log.push_back("repaintStatus"); }
    void ReleaseBatchButton() override { log.push_back("release10006"); }
    void EnableWindows(bool on) override { log.push_back(on ? "enable" : "disable"); }
    void SetDialogVisible(bool on) override { log.push_back(on ? "show" : "hide"); }
};

TEST(BatchDialog, AddStopsAtTheLimitAndEndBatchEmptiesEverything) {
    // The limit is 8 tasks, or 6 in film mode. The message texts are compared character for
    // character, spaces included.
    struct Case {
        bool film;
        int added;
        const char* text;
    } cases[] = {{false, 8, "Only support eight tasks at the same time!"},
                 {true, 6, "Only surpport six tasks  at the same time!"}};
    for (const Case& c : cases) {
        Owner jobOwner;
        JobListModel jobs(jobOwner);
        BatchOwner owner;
        owner.film = c.film;
        platform::RecordingMessageSink sink;
        BatchDialogModel dlg(owner, jobs, sink);
        // Nine presses give one box at a limit of 8 and three at a limit of 6, one for each
        // refused add.
        for (int i = 0; i < 9; ++i) dlg.OnAdd();
        EXPECT_EQ(owner.frames, c.added);
        // Asserted, because the lines below read the first box.
        ASSERT_EQ(sink.boxes().size(), size_t(9 - c.added));
        EXPECT_EQ(sink.boxes()[0].text, c.text);
        EXPECT_EQ(sink.boxes()[0].icon, platform::MsgIcon::Warning);
        // The last press was refused, so the log must end with the windows being disabled for the
        // box and enabled again after it.
        EXPECT_EQ(owner.log.back(), "enable");
        EXPECT_EQ(owner.log[owner.log.size() - 2], "disable");
    }
    Owner jobOwner;
    JobListModel jobs(jobOwner);
    BatchOwner owner;
    platform::RecordingMessageSink sink;
    BatchDialogModel dlg(owner, jobs, sink);
    dlg.Show();
    jobs.SetJobCount(3);
    jobs.SelectJob(1);
    dlg.OnQuit();
    EXPECT_FALSE(dlg.IsVisible());
    EXPECT_EQ(jobs.count(), 0);
    EXPECT_EQ(jobs.selected(), -1);
    EXPECT_EQ(jobs.ScrollHeight(), 330);
    // "show" comes from Show, the rest from OnQuit. The frames are cleared and the preview
    // repainted before the dialog is hidden; the status and the batch button follow.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"show", "clearFrames", "multi 0", "repaintPreview", "hide",
                                                   "repaintStatus", "release10006"}));
}

// ---- with the preview view's own frames and tasks --------------------------------------------------

struct ViewOwner final : IJobListOwner {
    // Not owned. SetUp fills it before the view or the list makes a call, as the forwarding
    // methods use it unchecked.
    PrescanViewCore* view = nullptr;
    void StoreCurrentTask() override { view->StoreCurrentTask(); }
    bool SelectTask(int i) override { return view->SelectTask(i); }
    void DeleteTask(int i) override { view->DeleteTask(i); }
    void ApplyTaskToUI(int i, int redraw) override { view->LoadTask(i, redraw); }
    void RepaintPreview() override {}
    void UpdateStatus() override {}
    ScanTaskParams GetTask(int i) override { return view->GetTask(i); }
    void ShowJobInfo(const std::string&, IPoint) override {}
    void EndBatch() override {}
};

// The main window's side with the real job list as its batch dialog's list.
struct ListDlg final : test::FakeMainDlg {
    JobListModel* list = nullptr;
    IJobView* GetJobView() override { return list; }
};

// Ties the real parts into a loop: the view reaches the list through the dialog's GetJobView, and
// the list reaches the view through its owner.
class JobsOverView : public test::ViewCoreRig<ListDlg> {
protected:
    ViewOwner owner;
    // Built from owner, so it has to stay declared after it.
    JobListModel jobs{owner};

    void SetUp() override {
        Prepare();
        dlg.list = &jobs;
        owner.view = &view;
        view.Initialize();
        drag({200, 250}, {250, 300});  // the single-task frame becomes the first job
        view.SwitchMultiTask(1);
        view.CreateFirstFrame();
        // The two frames span columns 10 to 60 and 70 to 120, clear of each other and of the first
        // one, so each drag starts on empty page and makes a new frame. The colour index set
        // before each drag gives the tasks different settings.
        for (int k = 0; k < 2; ++k) {
            task.colourIndex = k + 1;
            drag({10 + 60 * k, 10}, {60 + 60 * k, 80});
        }
    }
};

TEST_F(JobsOverView, DeletingAnotherJobKeepsThePanelEditsOfTheCurrentOne) {
    ASSERT_EQ(view.GetFrameCount(), 3);
    ASSERT_EQ(jobs.count(), 3);
    ASSERT_EQ(view.frames().current(), 2);
    jobs.SelectJob(2);
    task.colourIndex = 4;  // edited, not yet stored
    jobs.DeleteJob(0);
    EXPECT_EQ(view.GetFrameCount(), 2);
    EXPECT_EQ(jobs.selected(), 1);
    // The former task 2 now has index 1. Finding the 4 here shows the edit was stored before the
    // delete shifted the tasks, and finding it in the panel values shows that the reload
    // afterwards brought the same edit back.
    EXPECT_EQ(view.GetTask(1).modeIndex, 4);
    EXPECT_EQ(task.colourIndex, 4);
}

}  // namespace
}  // namespace k470::ds
