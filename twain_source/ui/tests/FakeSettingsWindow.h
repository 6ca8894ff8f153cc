/*
 * An ISettingsWindow held entirely in public fields: a test sets them, lets the code under test
 * call the interface, and then compares the fields and the log. Queries answer from the fields and
 * leave the log alone, while requests for a change add a short line, so the log also shows their
 * order. Some requests update a field as well, which later queries then report; others exist only
 * as their log line.
 */
#pragma once
// A main window for the settings files: it keeps the state the files describe and logs every change
// it is asked for (the controller's tests and the benchmark).

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/SettingsFilesController.h"

namespace k470::ds::test {

using namespace k470::ds::settings;
namespace fs = std::filesystem;
namespace ui = k470::ui;
using k470::platform::MsgIcon;

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read back at once. An existing file is replaced, and an empty vector leaves an empty file.
// The folder has to exist, since the stream does not create it and a failed open is not reported.
inline void writeBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct FakeWindow final : ISettingsWindow {
    // What the window holds.
    bool uiHidden = false, preview = true, film = false, autoCrop = false, simple = false, positive = false;
    // An index of -1 means that no task is current. multi is a number here, and IsMultiTask
    // reports anything but 0 as true.
    int host = 0, source = 0, docSize = 0, multi = 0, currentTask = -1;
    bool followSource = true;  // SelectSource switches the stored source (the box is OK only)
    int turns = 0, mirror = 0, flip = 0;
    // 266 by 364, the size of the preview area 30, 89 to 296, 453 in the scan size table's test.
    ui::IRect single{0, 0, 266, 364};
    std::vector<QprFrame> frames;
    // The general page's choices and the panels' values; the channel combo, panel flags and page.
    TaskSettings task;
    PanelView view;
    // The count is separate from cellRecords, and a test has to keep the two in step: with cells
    // at 2 and one record, FilmCell(1) throws std::out_of_range.
    int cells = 0, currentCell = -1;
    bool cellVisible = true;
    std::vector<FilmCellRecord> cellRecords;
    // What it was asked to do (changes only).
    std::vector<std::string> log;
    // Borrowed, not owned. It has to be set before SelectSource or ConfirmSizeChange is called,
    // since both show their message through it.
    k470::platform::IMessageSink* sink = nullptr;

    bool UiHidden() override { return uiHidden; }
    int HostFlag() override { return host; }
    bool HasPreview() override { return preview; }
    bool IsFilmMode() override { return film; }
    bool IsAutoCrop() override { return autoCrop; }
    bool IsSimpleMode() override { return simple; }
    bool IsPositiveFilm() override { return positive; }
    int GeneralSource() override { return source; }
    int DocSizeIndex() override { return docSize; }
    bool IsMultiTask() override { return multi; }
    int FrameCount() override { return int(frames.size()); }
    int CurrentTaskIndex() override { return currentTask; }

    void PullControls() override {}
    void RefreshSingleFrame() override {}
    // Starts from the defaults for the host and replaces the source, size and host flag only;
    // other choices held in task do not appear in the result.
    MainSettings CollectMainSettings() override {
        MainSettings m = DefaultMainSettings(host);
        m.task.source = source, m.task.sizeIndex = docSize, m.hostFlagAtWriting = host;
        return m;
    }
    SimpleSettings CollectSimpleSettings() override { return {simple ? 1 : 0, source, single}; }
    int FilmCellCount() override { return cells; }
    int CurrentFilmCell() override { return currentCell; }
    bool CurrentFilmCellVisible() override { return cellVisible; }
    void CaptureCurrentFilmCell() override { log.push_back("capture"); }
    FilmCellRecord FilmCell(int i) override { return cellRecords.at(size_t(i)); }
    // Three bytes serve as the picture. The last is the cell's index, so a test can tell which
    // cell a file was written for.
    void SaveFilmImage(int i, const fs::path& file) override {
        writeBytes(file, {uint8_t('I'), uint8_t('I'), uint8_t(i)});
    }
    void StoreCurrentTask() override { log.push_back("store"); }
    // A negative index becomes a very large size_t, so at() throws for it just as it does for an
    // index past the end.
    QprFrame Frame(int i) override { return frames.at(size_t(i)); }
    ui::IRect SingleFrame() override { return single; }
    void PreviewOrientation(int32_t& t, int32_t& m, int32_t& f) override { t = turns, m = mirror, f = flip; }
    void CollectPages(TaskSettings& t, PanelView& v) override {
        // The record's frame, orientation and film mode come from the calls above.
        TaskSettings pages = task;
        // t arrives with these fields already filled, and assigning task as a whole would
        // overwrite them. They are therefore carried over first: a t with quarterTurns 1 still has
        // 1 afterwards, whatever task holds.
        pages.frame = t.frame, pages.filmMode = t.filmMode;
        pages.quarterTurns = t.quarterTurns, pages.mirror = t.mirror, pages.flip = t.flip;
        t = pages;
        v = view;
    }

    void SetQuarterTurnsZero() override { log.push_back("turns0"); }
    void SetPreviewOrientation(int t, int m, int f) override {
        // The three numbers are written without separators: turns 1, mirror 0 and flip 1 give
        // "orientation 101".
        log.push_back("orientation " + std::to_string(t) + std::to_string(m) + std::to_string(f));
        turns = t, mirror = m, flip = f;
    }
    void SingleFrameToView() override { log.push_back("singleToView"); }
    // Has to come before the first AddLoadedFrame: it empties the list, so the loaded frames start
    // at index 0. The window stays in multi-task mode after EndBatchLoad.
    void BeginBatchLoad() override {
        log.push_back("beginBatch");
        multi = 1;
        frames.clear();
    }
    // The index goes to the log only. The frame is appended, so its place follows from the order
    // of the calls.
    void AddLoadedFrame(int i, const QprFrame& f) override {
        log.push_back("frame " + std::to_string(i));
        frames.push_back(f);
    }
    void EndBatchLoad() override { log.push_back("endBatchLoad"); }
    void ShowBatchDialog() override { log.push_back("showBatch"); }
    void EndBatchIfVisible() override { log.push_back("endBatch"); }
    void SetSingleFrame(const ui::IRect& r) override {
        log.push_back("single");
        single = r;
    }
    // The message is shown before the source changes. Source 0 switches film mode off and a higher
    // one switches it on. With followSource false the log line and the message still come, but
    // both fields stay, which imitates a window that did not switch.
    void SelectSource(int s) override {
        log.push_back("source " + std::to_string(s));
        sink->show(LoadDsString(IDS_SOURCE_CHANGED_NOTICE), "", k470::platform::MsgButtons::Ok, MsgIcon::None);
        if (followSource) source = s, film = s > 0;
    }
    // The namespace is needed: inside the struct the plain name finds this member, which hides the
    // free function that changes the task. SetCustomDpi does the same.
    void SetResolutionIndex(int i) override { k470::ds::SetResolutionIndex(task, i), log.push_back("res"); }
    // Two fields hold the size, one read by DocSizeIndex and one by CollectPages, so both are
    // written.
    void SetSizeIndex(int i) override { docSize = task.sizeIndex = i, log.push_back("size"); }
    // The index and the answer to the box are ignored: the preview is gone afterwards in every
    // case.
    void ConfirmSizeChange(int) override {
        log.push_back("sizeChanged");
        sink->show(LoadDsString(IDS_SIZE_CHANGED_ASK), "", k470::platform::MsgButtons::Ok, MsgIcon::None);
        preview = false;
    }
    void SetColourIndex(int i) override { task.colourIndex = i, log.push_back("colour " + std::to_string(i)); }
    void SetDescreen(int i) override { task.descreen = i, log.push_back("descreen"); }
    void SetAutoCrop(int on) override { task.autoCrop = on, log.push_back("autoCrop"); }
    void SetAutoLevel(int on) override { task.autoLevel = on, log.push_back("autoLevel"); }
    void SetCustomDpi(int dpi) override { k470::ds::SetCustomDpi(task, dpi), log.push_back("customDpi"); }
    // Takes over the channel and the panel flags only; the page in v is left alone, because
    // ReopenPage sets it.
    void ApplyGeneralTail(const PanelView& v, int m) override {
        view.channel = v.channel;
        std::copy(std::begin(v.selected), std::end(v.selected), view.selected);
        log.push_back("generalTail m" + std::to_string(m));
    }
    // Copies named fields rather than the whole record, so a frame or orientation in t does not
    // reach task. For the grey family the earlier threshold stays in place.
    void ApplyAdjust(const TaskSettings& t, AdjustFamily family) override {
        task.channel = t.channel;
        task.sharpness = t.sharpness;
        task.basicAdjusted = t.basicAdjusted, task.curveFitted = t.curveFitted, task.levelsAdjusted = t.levelsAdjusted;
        if (family != AdjustFamily::Grey) task.threshold = t.threshold;  // the grey threshold is not applied
        log.push_back("adjust");
    }
    void RefreshAfterLoad() override { log.push_back("refresh"); }
    void ReopenPage(int page) override { view.page = page, log.push_back("page " + std::to_string(page)); }
    void FilmDescreenNone() override { log.push_back("filmDescreenNone"); }

    void SetFilmType(bool negative) override { log.push_back(negative ? "negative" : "positive"); }
    void NoFilmCells(bool mismatch) override { log.push_back(mismatch ? "noCells hostMismatch" : "noCells"); }
    // The record is not kept. Two cells with the first one selected give "cells 2 select 0", while
    // the cells field stays as the test set it.
    void RestoreFilmCells(const FilmSettingsRecord& r, int select) override {
        log.push_back("cells " + std::to_string(r.cells.size()) + " select " + std::to_string(select));
    }
    void SetButtonEnabled(int id, bool on) override {
        log.push_back("button " + std::to_string(id) + (on ? " on" : " off"));
    }

    // Nothing is modelled behind these calls; a test can only see that they were made, and when.
    void ResetPanels() override { log.push_back("resetPanels"); }
    void ShowGeneralPage() override { log.push_back("generalPage"); }
    void InvalidatePreview() override { log.push_back("invalidate"); }
    void RerenderFromStoredPreview() override { log.push_back("rerender"); }
    void ResetCurrentTask() override { log.push_back("resetCurrentTask"); }
};

}  // namespace k470::ds::test
