/*
 * Drives the scan progress window through its two forms, warming up and progress, and turns a
 * Cancel press into a flag in the engine state. Show creates the window on first use and picks the
 * form; SetPercent only stores a number, which Show and Redraw pass to the bar. Hide destroys the
 * window but keeps the view object, so a later Show can create the window again. The recording
 * view keeps the same states in memory and logs the calls, so the order of steps can be checked
 * without a screen.
 */
#include "twain_source/engine/CProgressHolder.h"

#include <cstdio>

#include "platform/ui/MessageSink.h"
#include "twain_source/engine/EngineState.h"
#include "twain_source/engine/EngineStrings.h"
#include "twain_source/engine/ScanHost.h"

namespace k470::ds {

CProgressHolder::CProgressHolder(EngineState& engine, IScanHost& host, std::unique_ptr<IScanProgressView> view)
    : engine_(engine), host_(host), view_(std::move(view)) {}

// The window is closed here, while the view that controls it is still alive.
CProgressHolder::~CProgressHolder() {
    if (view_ && view_->exists()) view_->destroy();
}

ProgressLabels CProgressHolder::labels() const {
    ProgressLabels l;
    if (engine_.multiArea) {
        // Two ints of at most 11 characters, the slash and the end mark take 24 bytes, so 32 is
        // enough. Task 2 of 5 gives "2/5".
        char counts[32];
        std::snprintf(counts, sizeof counts, "%d/%d", host_.taskCounter(), host_.frameCount());
        l.task = LoadDsString(IDS_SCAN_JOB) + counts;
    } else {
        l.task = LoadDsString(IDS_SCAN_JOB_ONE);
    }
    l.destination = LoadDsString(IDS_SCAN_TO);
    l.host = host_.hostProductName();
    l.warmUp = LoadDsString(IDS_WARM_UP);
    l.cancel = LoadDsString(IDS_CANCEL);
    return l;
}

void CProgressHolder::Show(int warmingUp) {
    // Without a view there is nothing to draw on: the user gets a message, and the warm-up state
    // stays as it was.
    if (!view_) {
        platform::messageBox(LoadDsString(IDS_MEMORY_NOT_ENOUGH), LoadDsString(IDS_CAPTION));
        return;
    }
    if (!view_->exists()) {
        // The texts are built only when a window is created; calling Show on an existing window
        // changes the form but not the labels.
        view_->create(labels(), this);
        // A preview keeps the job texts hidden; a scan shows them from the start.
        for (int id : {IDC_HOST_TEXT, IDC_TASK_TEXT, IDC_DEST_TEXT}) view_->setVisible(id, !host_.previewScan());
    }
    view_->showWindow();
    // Set before the messages are pumped below, because a Cancel press handled there reaches
    // OnCancel, which reads this flag.
    warmingUp_ = warmingUp != 0;
    if (warmingUp_) {
        view_->setVisible(IDC_WARMUP_TEXT, true);
        view_->setVisible(IDC_PROGRESS_BAR, false);
        for (int id : {IDC_DEST_TEXT, IDC_TASK_TEXT, IDC_HOST_TEXT}) view_->setVisible(id, false);
        // Cancel stays usable while the lamp warms up: the wait can take half a minute.
        view_->setVisible(IDC_PROGRESS_CANCEL, true);
        view_->setEnabled(IDC_PROGRESS_CANCEL, true);
    } else {
        view_->setVisible(IDC_WARMUP_TEXT, false);
        view_->setVisible(IDC_PROGRESS_BAR, true);
        for (int id : {IDC_DEST_TEXT, IDC_TASK_TEXT, IDC_HOST_TEXT}) view_->setVisible(id, true);
        view_->setVisible(IDC_PROGRESS_CANCEL, true);
    }
    view_->pumpMessages();
    view_->setBarPosition(percent_);
}

// The percentage is not cleared, so the next Show puts the bar at the last stored value unless
// SetPercent is called first.
void CProgressHolder::Hide() {
    warmingUp_ = false;
    if (view_ && view_->exists()) view_->destroy();
    if (host_.isFilmMode()) host_.invalidateCurrentFilmFrame();
}

void CProgressHolder::Redraw() {
    if (view_ && view_->exists()) view_->setBarPosition(percent_);
}

void CProgressHolder::HideCancel() {
    if (!view_ || !view_->exists()) return;
    view_->setVisible(IDC_PROGRESS_CANCEL, false);
    view_->setEnabled(IDC_PROGRESS_CANCEL, false);
}

// Clears the warm-up state, so from here a Cancel press counts only while engine_.scanning is set.
void CProgressHolder::ShowProgressForm(bool preview) {
    if (!view_ || !view_->exists()) return;
    warmingUp_ = false;
    for (int id : {IDC_TASK_TEXT, IDC_DEST_TEXT, IDC_HOST_TEXT}) view_->setVisible(id, !preview);
    view_->setVisible(IDC_WARMUP_TEXT, false);
    view_->setVisible(IDC_PROGRESS_BAR, true);
    view_->setVisible(IDC_PROGRESS_CANCEL, true);
    view_->setEnabled(IDC_PROGRESS_CANCEL, true);
}

// Only raises the flag and stops nothing itself; a press that does not count leaves the flag
// untouched.
bool CProgressHolder::OnCancel() {
    if (!engine_.scanning && !warmingUp_) return false;
    engine_.cancel = 1;
    return true;
}

// ---- RecordingProgressView ----------------------------------------------------------------------

void RecordingProgressView::create(const ProgressLabels& labels, CProgressHolder* owner) {
    // The window state starts afresh, but events, creates and warmUpShows go on counting across
    // windows.
    state_ = State{};
    state_.exists = true;
    labels_ = labels;
    owner_ = owner;
    ++creates;
    events.push_back("create");
}

void RecordingProgressView::destroy() {
    state_ = State{};
    events.push_back("destroy");
}

void RecordingProgressView::showWindow() {
    state_.shown = true;
    events.push_back("show");
}

void RecordingProgressView::setVisible(int id, bool visible) {
    switch (id) {
        case IDC_WARMUP_TEXT:
            // Counts changes from hidden to visible, so showing the text twice in a row adds 1.
            if (visible && !state_.warmUpVisible) ++warmUpShows;
            state_.warmUpVisible = visible;
            break;
        case IDC_PROGRESS_BAR: state_.barVisible = visible; break;
        // The task text stands for all three job labels; the other two show up only in events.
        case IDC_TASK_TEXT: state_.labelsVisible = visible; break;
        case IDC_PROGRESS_CANCEL: state_.cancelVisible = visible; break;
        default: break;
    }
    events.push_back("visible " + std::to_string(id) + (visible ? " 1" : " 0"));
}

void RecordingProgressView::setEnabled(int id, bool enabled) {
    if (id == IDC_PROGRESS_CANCEL) state_.cancelEnabled = enabled;
    events.push_back("enabled " + std::to_string(id) + (enabled ? " 1" : " 0"));
}

void RecordingProgressView::setBarPosition(int percent) {
    // Only a change is logged: a new window starts at 0, so setting 0 adds no event.
    if (percent != state_.barPosition) events.push_back("bar " + std::to_string(percent));
    state_.barPosition = percent;
}

void RecordingProgressView::pumpMessages() {
    if (onPump) onPump(*this);
}

void RecordingProgressView::pressCancel() {
    // A hidden or disabled button ignores the press, as does a window already destroyed.
    if (owner_ && state_.exists && state_.cancelVisible && state_.cancelEnabled) owner_->OnCancel();
}

}  // namespace k470::ds
