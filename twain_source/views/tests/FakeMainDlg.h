/*
 * Stands in for the main window and job list in tests. Queries answer from public fields that a
 * test sets beforehand, and most actions append a line of text to a log that the test can compare,
 * order included. The job list keeps its own log, so the order between the two isn't recorded.
 */
#pragma once
// The main window and the batch dialog's job list as settable fields and a call log.

#include <functional>
#include <string>
#include <vector>

#include "twain_source/views/PrescanPorts.h"

namespace k470::ds::test {

struct FakeJobView : IJobView {
    std::vector<std::string> log;
    std::vector<image::ImageRect> thumbRects;
    void SetJobCount(int n) override { log.push_back("SetJobCount(" + std::to_string(n) + ")"); }
    // The log names only the job; the source rectangle is kept in thumbRects, while the image and
    // the last argument are dropped.
    void SetJobThumbnail(const image::CImageBuffer*, const image::ImageRect& r, int job, int) override {
        thumbRects.push_back(r);
        log.push_back("SetJobThumbnail(" + std::to_string(job) + ")");
    }
    void SelectJob(int i) override { log.push_back("SelectJob(" + std::to_string(i) + ")"); }
    void ClearThumbnail(int i) override { log.push_back("ClearThumbnail(" + std::to_string(i) + ")"); }
};

struct FakeMainDlg : IMainDlgQuery, IMainDlgActions {
    bool film = false, autoCrop = false, autoLevel = false, preview = true, stored = false, withJobs = false;
    int docSize = 0, tool = kToolFrame;
    ui::IRect area{40, 20, 306, 384};  // 266 x 364
    // Not owned: the test keeps the image alive while it is set here. Null means no original
    // preview, whatever preview says.
    image::CImageBuffer* image = nullptr;
    FakeJobView jobs;
    std::vector<std::string> log;
    bool handEnabled = false;
    // Widget tests: the window places the view where the core asks.
    std::function<void(const ui::IRect&)> onMoveView;

    bool IsFilmMode() override { return film; }
    bool IsAutoCrop() override { return autoCrop; }
    // Derived from two fields: film with autoCrop on is not a strip view.
    bool IsFilmStripView() override { return film && !autoCrop; }
    bool IsAutoLevel() override { return autoLevel; }
    bool HasPreview() override { return preview; }
    bool HasStoredPreview() override { return stored; }
    int GetDocSizeIndex() override { return docSize; }
    image::CImageBuffer* GetOriginalPreview(int) override { return image; }
    ui::IRect GetPreviewAreaRect() override { return area; }
    // The zoom factor is ignored; the given size comes back placed at the origin.
    ui::IRect GetZoomedAreaRect(float, int w, int h) override { return {0, 0, w, h}; }
    ui::IRect GetSourceAreaRect() override { return film ? ui::IRect{0, 0, 90, 360} : ui::IRect{0, 0, 266, 364}; }
    int GetToolMode() override { return tool; }
    // Null until withJobs is set, so a test can run with or without a job list.
    IJobView* GetJobView() override { return withJobs ? &jobs : nullptr; }

    void SetToolCursor(int id, int t) override {
        log.push_back("SetToolCursor(" + std::to_string(id) + "," + std::to_string(t) + ")");
    }
    void UpdateRulers() override { log.push_back("UpdateRulers"); }
    void SyncRulerToScroll(int a) override { log.push_back("SyncRulerToScroll(" + std::to_string(a) + ")"); }
    // Kept out of the log: every pointer move gives one.
    void MoveRulerMarker(int x, int y) override { marker = {x, y}; }
    // Stays at (-1, -1) until the first marker move.
    ui::IPoint marker{-1, -1};
    void RenderPreview() override { log.push_back("RenderPreview"); }
    void EnableHandButton(bool on) override { handEnabled = on; }
    void MoveView(const ui::IRect& r) override {
        // Only the size is logged; the position reaches the test through onMoveView, which may be
        // left empty.
        log.push_back("MoveView(" + std::to_string(r.Width()) + "x" + std::to_string(r.Height()) + ")");
        if (onMoveView) onMoveView(r);
    }
    void EnableWindows(bool on) override { log.push_back(on ? "EnableWindows(1)" : "EnableWindows(0)"); }
};

}  // namespace k470::ds::test
