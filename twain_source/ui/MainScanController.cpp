/*
 * Turns the main window's clicks and system requests into state changes, calls on the view and
 * calls on the ports. The mode and page live in mode_, and a change to either ends in
 * ShowModeControls, which lays the whole window out again from that state. Ports are optional:
 * each is tested before it is called, and a missing one skips its step or gives a neutral answer.
 * A task press runs through the guard, the scanner check, the job builder and the hand-over in
 * that order. Close, shutdown and suspend requests depend on the busy port.
 */
#include "twain_source/ui/MainScanController.h"

#include "platform/ui/MessageSink.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

MainScanController::MainScanController(IMainScanView& view, IScannerPresence& scanner, MainScanPorts ports,
                                       platform::IClock* clock)
    : view_(view), scanner_(scanner), ports_(std::move(ports)), clock_(clock ? clock : &platform::clock()) {}

// Applies the complete state each time, so it can be called after any change. showPage comes last
// and has the final say on the page buttons.
void MainScanController::ShowModeControls() {
    for (const ControlState& c : ModeControls(mode_)) {
        view_.SetVisible(c.id, c.visible);
        view_.SetEnabled(c.id, c.enabled);
    }
    const bool simple = mode_.simple;
    if (simple) {
        view_.SetPictures(kModeSwitch, 10014, 10015, 10016, 0);
        view_.SetTooltip(kModeSwitch, kModeSwitchSimpleTooltip);
    } else {
        view_.SetPictures(kModeSwitch, kModeSwitchAdvancedPictures[0], kModeSwitchAdvancedPictures[1],
                          kModeSwitchAdvancedPictures[2], 0);
        view_.SetTooltip(kModeSwitch, kModeSwitchAdvancedTooltip);
    }
    view_.SetBackground(simple ? kSimpleBackground : kAdvancedBackground);
    showPage();
}

void MainScanController::showPage() {
    const PageLayout l = PageLayoutFor(mode_.page);
    const bool adv = !mode_.simple;
    // In simple mode all three pages are hidden; a page that is not current gets an empty
    // rectangle.
    for (Page p : {Page::General, Page::Adjust, Page::About})
        view_.ShowPage(p, adv && p == mode_.page, p == mode_.page ? l.page : ui::IRect{});
    view_.MoveControl(kGeneralPage, l.general);
    view_.MoveControl(kAdjustPage, l.adjust);
    view_.MoveControl(kAboutPage, l.about);
    for (int id : {kGeneralPage, kAdjustPage, kAboutPage}) {
        view_.SetPressed(id, id == l.pressed);
        // The current page's button is disabled so that it cannot be pressed again. Simple mode
        // keeps the enabled states ModeControls gave.
        if (adv) view_.SetEnabled(id, id != l.pressed);
    }
}

void MainScanController::OnModeToggle() {
    // The new mode is decided first; the flag changes only once the user has been told.
    const bool newSimple = !mode_.simple;
    if (ports_.hasPreview && ports_.hasPreview()) {
        // Without a size port the size counts as 0, which keeps the preview and renders it again.
        // During initialisation no notice appears and nothing is deleted, whatever the size.
        const int size = ports_.sizeSelection ? ports_.sizeSelection() : 0;
        if (size != 0 && !initialising_) {
            // Simple mode always scans A4: the preview of another size cannot stay.
            platform::messageBox(LoadDsString(IDS_SIZE_CHANGED_NOTICE), LoadDsString(IDS_CAPTION),
                                 platform::MsgButtons::Ok, platform::MsgIcon::Information);
            if (ports_.deletePreview) ports_.deletePreview();
        } else if (ports_.renderForMode) {
            ports_.renderForMode(newSimple);
        }
    }
    // Until here Mode() still reports the old mode, which is why renderForMode is handed the new
    // one.
    mode_.simple = newSimple;
    ShowModeControls();
    if (ports_.endBatchIfSimple) ports_.endBatchIfSimple(newSimple);
    view_.Repaint();
}

void MainScanController::OnGeneralPage() {
    mode_.page = Page::General;
    ShowModeControls();
}

void MainScanController::OnAdjustImagePage() {
    mode_.page = Page::Adjust;
    ShowModeControls();
}

void MainScanController::OnAboutPage() {
    mode_.page = Page::About;
    ShowModeControls();
}

// The arrays belong to the caller, and jobs must hold at least one element, since jobs[0] is read
// for task 0.
void MainScanController::OnTask(int task, CScanJob* jobs, CScanJob* curveJobs) {
    if (task < 0 || task > 4) return;
    // Each button has its own guard against a double press; the clock is monotonic and 64-bit.
    const uint64_t now = clock_->nowMs();
    const size_t t = size_t(task);
    // The flag tells a first press from a stored time of 0: without it, a first press at clock 500
    // would be dropped as 500 - 0 < 1000. After a press at 5000, one at 5999 is ignored and one at
    // 6000 accepted.
    if (pressed_[t] && now - lastPress_[t] < 1000) return;
    // Checked before the press is recorded, so a press without a scanner does not start the
    // one-second wait.
    if (!scanner_.IsScannerPresent()) {
        platform::messageBox(LoadDsString(IDS_SCANNER_NOT_CONNECTED), LoadDsString(IDS_CAPTION));
        if (ports_.requestClose) ports_.requestClose(0);
        return;
    }
    if (ports_.startTaskScan) ports_.startTaskScan();
    if (ports_.saveSession) ports_.saveSession();
    lastPress_[t] = now;
    pressed_[t] = true;
    // A missing builder counts as a refusal. The window is enabled again because no scan follows,
    // but the press stays recorded.
    if (!ports_.buildJobs || !ports_.buildJobs(task, jobs, curveJobs)) {
        if (ports_.enableWindow) ports_.enableWindow();
        return;
    }
    // A photograph scanned in black and white is line art: no sharpening.
    const bool multi = ports_.multiTaskWithFrames && ports_.multiTaskWithFrames();
    // Must precede scanJobsReady, which hands the jobs on. With several frames the jobs keep the
    // sharpening the builder gave them.
    if (task == 0 && !multi && jobs[0].GetMode() == 0) jobs[0].SetSharpen(0);
    if (ports_.scanJobsReady) ports_.scanJobsReady(jobs, curveJobs);
}

// The three buttons act as a radio group: a mode of 0..2 leaves exactly one pressed.
void MainScanController::setTool(int mode) {
    toolMode_ = mode;
    view_.SetPressed(kFrameTool, mode == 0);
    view_.SetPressed(kHandTool, mode == 1);
    view_.SetPressed(kZoomTool, mode == 2);
}

namespace {
// The tool and orientation buttons' pictures: normal, down, hover, disabled.
struct ToolPictures {
    int id, normal, down, hover, disabled;
};
constexpr ToolPictures kToolPictures[] = {
    {kFrameTool, 10017, 10018, 10019, 10115},   {kHandTool, 10026, 10027, 10028, 10091},
    {kZoomTool, 10024, 10023, 10025, 10116},    {kTaskSettings, 10032, 10033, 10034, 10118},
    {kMirror, 10226, 10225, 10227, 10166},      {kRotateLeft, 10229, 10228, 10230, 10167},
    {kRotateRight, 10232, 10231, 10233, 10168},
};
}  // namespace

// A disabled button gets its disabled picture for all four states, so it looks the same whichever
// state is drawn. An id outside the table keeps its pictures but is still switched.
void MainScanController::toolButton(int id, bool enabled) {
    for (const ToolPictures& t : kToolPictures) {
        if (t.id != id) continue;
        if (enabled)
            view_.SetPictures(id, t.normal, t.down, t.hover, t.disabled);
        else
            view_.SetPictures(id, t.disabled, t.disabled, t.disabled, t.disabled);
    }
    view_.SetEnabled(id, enabled);
}

void MainScanController::DisableToolButtons() {
    for (int id : {kFrameTool, kHandTool, kZoomTool, kMirror, kRotateLeft, kRotateRight}) toolButton(id, false);
    // Task settings stay usable without a preview, unlike the other tools.
    toolButton(kTaskSettings, true);
}

void MainScanController::EnableToolButtons(float zoom) {
    toolButton(kFrameTool, true);
    view_.SetPressed(kFrameTool, toolMode_ == 0);
    for (int id : {kMirror, kRotateLeft, kRotateRight, kZoomTool, kTaskSettings}) toolButton(id, true);
    // Dragging the preview needs a preview larger than its window.
    toolButton(kHandTool, zoom > 1.0f);
    // Comes after the loop, which has just enabled this button; film has to override it.
    if (mode_.film) toolButton(kTaskSettings, false);
}

void MainScanController::SetToolButtonsEnabled(bool enable) {
    for (int id : {kFrameTool, kZoomTool, kMirror, kRotateLeft, kRotateRight, kTaskSettings}) toolButton(id, enable);
    // The hand tool is off even when the others are enabled; EnableHandButton turns it on
    // separately.
    toolButton(kHandTool, false);
    if (mode_.film) toolButton(kTaskSettings, false);
}

// Settings are saved before the close is requested. The busy test is in OnCloseRequest, not here.
void MainScanController::OnExit() {
    if (ports_.saveSession) ports_.saveSession();
    if (ports_.requestClose) ports_.requestClose(0);
}

bool MainScanController::OnCloseRequest() {
    // Closing during a scan would take the host program down with it; the scan finishes first.
    if (ports_.busy && ports_.busy()) {
        view_.ShowInfo(IDS_NO_SHUT_DOWN, IDS_INFO_CAPTION);
        return false;
    }
    return true;
}

bool MainScanController::OnQueryEndSession() {
    if (ports_.busy && ports_.busy()) {
        // The refusal goes to the power guard before the information window is shown. Without a
        // guard set, power_ points at noPower_, so it is never null.
        power_->RefuseShutdown();
        view_.ShowInfo(IDS_NO_SHUT_DOWN, IDS_INFO_CAPTION);
        return false;
    }
    return true;
}

bool MainScanController::OnQuerySuspend() {
    if (ports_.busy && ports_.busy()) {
        // The guard is asked to keep the system awake only while a scan runs; when idle, the
        // suspend is simply allowed.
        power_->KeepSystemAwake();
        view_.ShowInfo(IDS_NO_STAND_BY, IDS_INFO_CAPTION);
        return false;
    }
    return true;
}

// help_ is never null, as SetHelpViewer falls back to the desktop's viewer. The page path is empty
// until SetHelpPage is called.
void MainScanController::OnHelp() { help_->Open(helpPage_); }

}  // namespace k470::ds
