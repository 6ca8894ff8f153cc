/*
 * Reads the main window's settings, frames and view state for a caller and puts loaded ones back,
 * through the window's parts. Both directions work on the General model's own task value:
 * CollectPages() copies out of it, and ApplyAdjust() writes into it before the panels show it. A
 * batch is loaded in order: BeginBatchLoad() empties the view, AddLoadedFrame() runs once per
 * frame, and EndBatchLoad() normalises the frames and shows the dialog. The film and panel
 * callbacks may be unset; the step is then skipped or a plain default is used.
 */
#include "twain_source/ui/qt/MainSettingsWindow.h"

#include <algorithm>

#include <QComboBox>

#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanLayout.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/MainWindowParts.h"
#include "twain_source/ui/qt/MainBatchHost.h"
#include "twain_source/views/ITaskPages.h"

#include <QWidget>

namespace k470::ds {

using namespace settings;

bool MainSettingsWindow::UiHidden() { return w_.UiHidden(); }
int MainSettingsWindow::HostFlag() { return w_.BasicDepthHost() ? 1 : 0; }
bool MainSettingsWindow::HasPreview() { return w_.HasPreview(); }
bool MainSettingsWindow::IsFilmMode() { return w_.Controller().Mode().film; }
bool MainSettingsWindow::IsAutoCrop() { return w_.General().AutoCrop() != 0; }
bool MainSettingsWindow::IsSimpleMode() { return w_.Controller().IsSimpleMode(); }
bool MainSettingsWindow::IsPositiveFilm() {
    // The film callback decides when it is set; otherwise sources 2 and 4 count as positive, and 1
    // and 3 do not.
    if (film.positiveFilm) return film.positiveFilm();
    const int s = w_.General().Source();
    return s == 2 || s == 4;
}
int MainSettingsWindow::GeneralSource() { return w_.General().Source(); }
int MainSettingsWindow::DocSizeIndex() { return w_.DocSizeIndex(); }
bool MainSettingsWindow::IsMultiTask() { return w_.PreviewView().IsMultiTask() != 0; }
int MainSettingsWindow::FrameCount() { return w_.PreviewView().GetFrameCount(); }
int MainSettingsWindow::CurrentTaskIndex() { return w_.PreviewView().frames().current(); }

void MainSettingsWindow::RefreshSingleFrame() {
    if (!w_.PreviewView().IsMultiTask()) w_.PreviewView().UpdateSingleFrame();
}
MainSettings MainSettingsWindow::CollectMainSettings() { return w_.General().ToFile(); }
SimpleSettings MainSettingsWindow::CollectSimpleSettings() { return w_.CurrentSimpleSettings(); }
void MainSettingsWindow::StoreCurrentTask() { w_.PreviewView().StoreCurrentTask(); }

QprFrame MainSettingsWindow::Frame(int i) {
    QprFrame f;
    w_.PreviewView().GetFramePixelRect(i, f.rect);
    f.task = w_.PreviewView().GetTask(i);
    return f;
}

ui::IRect MainSettingsWindow::SingleFrame() { return w_.PreviewView().GetSingleFramePixelRect(); }

void MainSettingsWindow::PreviewOrientation(int32_t& turns, int32_t& mirror, int32_t& flip) {
    const PrescanViewCore& v = w_.PreviewView();
    turns = v.GetRotation(), mirror = v.GetMirror(), flip = v.GetFlip();
}

// The adjusted flags are worked out again on the window's task before TakeAdjustments() reads it,
// so what it takes never rests on flags from before the last change. This also updates the
// window's own task, not just the caller's t.
void MainSettingsWindow::CollectPages(TaskSettings& t, PanelView& v) {
    // The pages' values are the window's task value; the frame and the orientation are the caller's.
    TaskSettings& task = w_.General().Task();
    TakeGeneralChoices(t, task);
    if (panels_) v.channel = std::clamp(panels_->SelectedChannel(), 0, 3);
    if (panelHooks.selectedPanel) {
        const int p = panelHooks.selectedPanel();
        // With p = 2 the marks are 0, 0, 1, 0. A p outside 0 to 3 marks none, which
        // ApplyGeneralTail() takes as keeping the page's panel.
        for (int i = 0; i < 4; ++i) v.selected[i] = i == p ? 1 : 0;
    }
    v.page = w_.Controller().IsSimpleMode() ? 0 : std::clamp(w_.CurrentPage(), 0, 2);
    // The flags as the pages' values stand now.
    task.basicAdjusted = BasicAdjusted(task) ? 1 : 0;
    task.levelsAdjusted = LevelsAdjusted(task) ? 1 : 0;
    TakeAdjustments(t, task);
}

void MainSettingsWindow::SetQuarterTurnsZero() { w_.PreviewView().SetQuarterTurns(0); }

// The orientation is set first so that DenormalizeFrames() and the rulers work with the new one.
void MainSettingsWindow::SetPreviewOrientation(int turns, int mirror, int flip) {
    w_.PreviewView().SetOrientation(turns, mirror, flip);
    w_.PreviewView().DenormalizeFrames();
    w_.UpdateRulers();
}

void MainSettingsWindow::SingleFrameToView() {
    if (!w_.PreviewView().IsMultiTask()) w_.Preview().SetFrameRect(w_.PreviewView().GetSingleFramePixelRect());
}

// Emptying the list lets the first loaded frame take index 0; AddLoadedFrame() relies on this when
// it uses i for the slot and the task.
void MainSettingsWindow::BeginBatchLoad() {
    PrescanViewCore& v = w_.PreviewView();
    w_.SetPressed(kBatch, true);
    w_.Batch().ResetBatchThumbnails();
    v.RemoveAllFrames();
    v.SetZoom(0);
    w_.UpdateRulers();
}

void MainSettingsWindow::AddLoadedFrame(int i, const QprFrame& f) {
    PrescanViewCore& v = w_.PreviewView();
    FrameEntry e;
    e.rect = f.rect;
    e.norm = v.RectToNormFrame(f.rect);
    e.task = f.task;
    // A refused frame leaves the slot, the job count and the loaded task as they were. The entry
    // has been moved from by now, so the lines below read f.
    if (!v.frames().Append(std::move(e))) return;
    v.CopyTaskToSlot(f.task, i);
    // i counts from zero: frame 2 makes the job count 3.
    w_.Batch().Jobs().SetJobCount(i + 1);
    if (w_.IsFilmStripView()) v.AddFrameBalance(f.rect);
    v.LoadTask(i, 0);
}

// Runs after the last AddLoadedFrame(), so the frames are normalised together. Thumbnails are
// refreshed only when there is a preview, and film sets descreen to 0 before the controls are
// reloaded, so they show that value.
void MainSettingsWindow::EndBatchLoad() {
    PrescanViewCore& v = w_.PreviewView();
    v.NormalizeFrames();
    if (w_.HasPreview()) v.RefreshJobThumbnails();
    ShowBatchDialog();
    if (IsFilmMode()) FilmDescreenNone();
    w_.ReloadSettingsControls();
}

void MainSettingsWindow::ShowBatchDialog() { w_.Batch().ShowBatchDialog(); }

void MainSettingsWindow::EndBatchIfVisible() { w_.Batch().EndBatchIfShown(); }

void MainSettingsWindow::SetSingleFrame(const ui::IRect& r) {
    w_.Preview().SetFrameRect(r);
    w_.PreviewView().UpdateSingleFrame();
}

void MainSettingsWindow::SelectSource(int source) {
    // Another source makes the preview meaningless: the user is told (OK only), and it goes.
    if (w_.HasPreview()) {
        sink_.show(LoadDsString(IDS_SOURCE_CHANGED_NOTICE), LoadDsString(IDS_CAPTION), platform::MsgButtons::Ok,
                   platform::MsgIcon::Information);
        w_.Batch().EndBatchIfShown();
        w_.DeletePreview();
    }
    if (film.selectSource) {
        film.selectSource(source);
    } else {
        // Without the callback, a source above 0 means film. The mode flag and the model change
        // before ShowModeControls(), so it runs with the new mode.
        w_.Controller().Mode().film = source > 0;
        if (source > 0)
            w_.General().SwitchToFilm(source);
        else
            w_.General().SwitchToPlaten();
        w_.Controller().ShowModeControls();
    }
    // Sources from 2 up share the last entry used here: source 4 selects index 2. A control that
    // is missing or no combo box is skipped.
    if (auto* combo = qobject_cast<QComboBox*>(w_.Control(kSourceCombo))) combo->setCurrentIndex(std::min(source, 2));
}

void MainSettingsWindow::SetResolutionIndex(int index) {
    GeneralSettingsModel& g = w_.General();
    // The model's own custom dpi is handed back with the new index; SetCustomDpi() makes the same
    // call with the custom index and a new dpi.
    g.SetResolution(index, {}, true, g.CustomDpi());
}
void MainSettingsWindow::SetSizeIndex(int index) { w_.General().SetSize(index); }

// The box has only an OK button, so no answer is looked at: once it closes, the batch ends and the
// preview goes.
void MainSettingsWindow::ConfirmSizeChange(int) {
    sink_.show(LoadDsString(IDS_SIZE_CHANGED_ASK), LoadDsString(IDS_CAPTION), platform::MsgButtons::Ok,
               platform::MsgIcon::None);
    w_.Batch().EndBatchIfShown();
    w_.DeletePreview();
}

void MainSettingsWindow::SetColourIndex(int index) { w_.General().SetColourMode(index, {}); }
void MainSettingsWindow::SetDescreen(int index) { w_.General().SetDescreen(index, {}); }
void MainSettingsWindow::SetAutoCrop(int on) {
    // The model is switched by a toggle, so it is called only when the states differ. Both sides
    // are reduced to on or off first: a request of 2 against a stored 1 changes nothing.
    if ((w_.General().AutoCrop() != 0) != (on != 0)) w_.General().ToggleAutoCrop();
    // Read back from the model after the toggle, so the controller holds the state the model
    // really has.
    w_.Controller().Mode().autoCrop = w_.General().AutoCrop() != 0;
}
void MainSettingsWindow::SetAutoLevel(int on) {
    if ((w_.General().AutoLevel() != 0) != (on != 0)) w_.General().ToggleAutoLevel();
}
void MainSettingsWindow::SetCustomDpi(int dpi) { w_.General().SetResolution(kCustomResolutionIndex, {}, true, dpi); }

void MainSettingsWindow::ApplyGeneralTail(const PanelView& v, int) {
    if (panels_) panels_->UpdateChannelCombo(v.channel);
    // The page has one selected panel: the first the file marks (none marked keeps the page's).
    const int* marked = std::find(v.selected, v.selected + 4, 1);
    // v.selected + 4 is the end of the array and means that no entry equals 1; marks of 0, 1, 0, 1
    // select panel 1.
    if (panelHooks.selectPanel && marked != v.selected + 4) panelHooks.selectPanel(int(marked - v.selected));
}

// The family decides how much of t replaces the window's task: black and white brings the
// threshold alone, and the family that is neither that nor grey brings all channels and the
// threshold. The values are written before the panels are asked to show them. Without panels the
// task is not touched at all.
void MainSettingsWindow::ApplyAdjust(const TaskSettings& t, AdjustFamily family) {
    if (!panels_ || family == AdjustFamily::None) return;
    TaskSettings& task = w_.General().Task();
    if (family == AdjustFamily::BlackWhite) {
        task.threshold = t.threshold;
        panels_->ShowThreshold();
        return;
    }
    // A grey file holds the master channel alone and keeps the threshold the page has.
    const bool grey = family == AdjustFamily::Grey;
    for (int c = 0; c < (grey ? 1 : kAdjustChannels); ++c) task.channel[size_t(c)] = t.channel[size_t(c)];
    if (!grey) task.threshold = t.threshold;
    task.sharpness = t.sharpness;
    task.basicAdjusted = t.basicAdjusted;
    task.curveFitted = t.curveFitted;
    task.levelsAdjusted = t.levelsAdjusted;
    // Grey has just filled channel 0, so that one is shown; otherwise the channel selected on the
    // page stays, held to 0 to 3.
    panels_->ShowChannel(grey ? 0 : std::clamp(panels_->SelectedChannel(), 0, 3));
}

void MainSettingsWindow::RefreshAfterLoad() {
    if (panelHooks.modeChanged) panelHooks.modeChanged();
    w_.ReloadSettingsControls();
}

// Takes the page numbers CollectPages() stores; a number other than 1 or 2 opens the General page.
void MainSettingsWindow::ReopenPage(int page) {
    MainScanController& c = w_.Controller();
    if (page == 1)
        c.OnAdjustImagePage();
    else if (page == 2)
        c.OnAboutPage();
    else
        c.OnGeneralPage();
}

void MainSettingsWindow::FilmDescreenNone() { w_.General().SetDescreen(0, {}); }

void MainSettingsWindow::NoFilmCells(bool hostMismatch) {
    // The callback hears of both cases, but only a host mismatch also disables the task settings
    // and batch buttons.
    if (film.noCells) film.noCells(hostMismatch);
    if (hostMismatch) {
        w_.SetEnabled(kTaskSettings, false);
        w_.SetEnabled(kBatch, false);
    }
}

void MainSettingsWindow::SetButtonEnabled(int id, bool on) { w_.SetEnabled(id, on); }

void MainSettingsWindow::ResetPanels() {
    // The defaults are in the model before the callback runs, so panels that read it there find
    // the new values.
    w_.General().ResetToDefaults();
    if (resetPanels) resetPanels();
}
void MainSettingsWindow::ShowGeneralPage() {
    // Simple mode keeps its own view, so only the controls are reloaded there.
    if (!w_.Controller().IsSimpleMode()) w_.Controller().OnGeneralPage();
    w_.ReloadSettingsControls();
}
void MainSettingsWindow::InvalidatePreview() { w_.Widget().update(); }
void MainSettingsWindow::RerenderFromStoredPreview() { w_.Preview().RenderPreview(); }
void MainSettingsWindow::ResetCurrentTask() {
    // The task is loaded again only when the view reports a reset. The 1 asks for a redraw, where
    // AddLoadedFrame() passes 0.
    if (w_.PreviewView().ResetCurrentTask()) w_.PreviewView().LoadTask(CurrentTaskIndex(), 1);
}

}  // namespace k470::ds
