/*
 * Places the batch dialog beside the main window and passes the requests of its two models on to
 * the window's parts. Both models get this object as their owner, so what they need from the
 * preview view, the window or the dialog comes back through the overrides here. Whether the dialog
 * counts as shown is asked of the model, not of the widget.
 */
#include "twain_source/ui/qt/MainBatchHost.h"

#include <QGuiApplication>
#include <QScreen>

#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanLayout.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/MainWindowParts.h"
#include "twain_source/views/qt/CMultiScanDlg.h"
#include "twain_source/views/qt/CPrescanView.h"

#include <QWidget>

namespace k470::ds {

BatchPlacement PlaceBatchColumn(ui::IPoint mainTopLeft, int screenLeft) {
    // With the main window at 150, 40, a width of 200 and a screen starting at 0, the column would
    // start at -50: it goes to 0 and the main window to 200, 40.
    BatchPlacement p{{mainTopLeft.x - CMultiScanDlg::kWidth, mainTopLeft.y}, mainTopLeft};
    if (p.batch.x < screenLeft) {
        p.main.x += screenLeft - p.batch.x;
        p.batch.x = screenLeft;
    }
    return p;
}

// The model uses jobs_ and the dialog uses both, so the member order has to stay. The dialog is
// also a Qt child of the window's widget: this object must go first, or the widget would delete a
// dialog that dlg_ still owns.
MainBatchHost::MainBatchHost(IMainWindowParts& window, platform::IMessageSink& sink)
    : w_(window), sink_(sink), jobs_(*this), model_(*this, jobs_, sink_),
      dlg_(std::make_unique<CMultiScanDlg>(&window.Widget(), model_, jobs_)) {
    dlg_->hide();
}

// Defined here because the unique_ptr needs the complete CMultiScanDlg to delete it.
MainBatchHost::~MainBatchHost() = default;

void MainBatchHost::clearThumbnails() {
    for (int i = 0; i < kJobSlots; ++i) jobs_.ClearThumbnail(i);
}

// The window is centred first because the column is placed from its corner; the second move
// changes something only when the column would start left of the screen.
void MainBatchHost::placeAndShow() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    w_.Widget().move(screen.x() + screen.width() / 2 - w_.Widget().width() / 2,
                     screen.y() + screen.height() / 2 - w_.Widget().height() / 2);
    const BatchPlacement p = PlaceBatchColumn({w_.Widget().x(), w_.Widget().y()}, screen.x());
    w_.Widget().move(p.main.x, p.main.y);
    dlg_->move(p.batch.x, p.batch.y);
    model_.Show();
}

void MainBatchHost::OnBatchScan() {
    if (!w_.HasPreview()) {
        sink_.show(LoadDsString(IDS_PREVIEW_FIRST), LoadDsString(IDS_PRODUCT_NAME), platform::MsgButtons::Ok,
                   platform::MsgIcon::None);
        return;
    }
    if (IsShown()) return;
    clearThumbnails();
    placeAndShow();
    w_.Preview().OnBatch();
    w_.SetPressed(kBatch, true);
}

// Leaves the thumbnails and the batch button alone: for a loaded batch, BeginBatchLoad() has
// already cleared the one and pressed the other.
void MainBatchHost::ShowBatchDialog() {
    if (w_.UiHidden()) {
        dlg_->hide();
        return;
    }
    if (IsShown()) return;
    placeAndShow();
    RepaintPreview();
}

void MainBatchHost::ResetBatchThumbnails() {
    clearThumbnails();
    w_.PreviewView().SetMultiTask(1);
    RepaintPreview();
}

void MainBatchHost::EndBatchIfShown() {
    if (IsShown()) model_.EndBatch();
}

void MainBatchHost::StoreCurrentTask() { w_.PreviewView().StoreCurrentTask(); }
bool MainBatchHost::SelectTask(int index) { return w_.PreviewView().SelectTask(index); }
void MainBatchHost::DeleteTask(int index) { w_.PreviewView().DeleteTask(index); }
void MainBatchHost::ApplyTaskToUI(int index, int redraw) { w_.PreviewView().LoadTask(index, redraw); }
ScanTaskParams MainBatchHost::GetTask(int index) { return w_.PreviewView().GetTask(index); }

void MainBatchHost::RepaintPreview() {
    // The view draws on its viewport, so the update goes there; with no preview widget there is
    // nothing to repaint.
    if (CPrescanView* v = w_.PreviewWidget()) v->viewport()->update();
}

void MainBatchHost::UpdateStatus() { w_.Widget().update(); }

void MainBatchHost::ShowJobInfo(const std::string& text, ui::IPoint at) {
    dlg_->ShowJobInfo(w_.ModalRunner(), text, at);
}

bool MainBatchHost::IsFilmMode() { return w_.Controller().Mode().film; }
int MainBatchHost::GetFrameCount() { return w_.PreviewView().GetFrameCount(); }

bool MainBatchHost::AddDefaultFrame() {
    const bool added = w_.PreviewView().AddDefaultFrame();
    RepaintPreview();
    return added;
}

void MainBatchHost::ClearFrameLists() { w_.PreviewView().ClearFrameLists(); }
void MainBatchHost::SwitchMultiTask(int on) { w_.PreviewView().SwitchMultiTask(on); }
void MainBatchHost::ReleaseBatchButton() { w_.SetPressed(kBatch, false); }

void MainBatchHost::EnableWindows(bool on) {
    // The batch dialog is the window's child: it follows the window.
    w_.Widget().setEnabled(on);
}

void MainBatchHost::SetDialogVisible(bool on) {
    dlg_->setVisible(on);
    if (on) dlg_->raise();
}

}  // namespace k470::ds
