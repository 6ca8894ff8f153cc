#include "twain_source/ui/qt/CMainPreview.h"

#include <algorithm>
#include <cstring>

#include "platform/module/Module.h"
#include "platform/ui/MessageSink.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanLayout.h"
#include "twain_source/ui/qt/CConfirmDlg.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/views/qt/CPrescanView.h"

namespace k470::ds {

namespace {
int ownAddress;
}  // namespace

CMainPreview::CMainPreview(CMainScanDlg& window, IScannerPresence& scanner, const MainPreviewSession& session)
    : QObject(&window),
      w_(window),
      session_(session),
      // The colour profiles lie beside the data source's own library.
      matcher_(platform::moduleFolderOf(&ownAddress)) {
    core_ = std::make_unique<PrescanViewCore>(
        *this, *this,
        ViewSessionRefs{*session_.multiTaskFlag, *session_.frameCount, *session_.previewZoomValue, *session_.basicDepthHost});
    core_->Initialize();
    view_ = new CPrescanView(*core_, metrics_, &w_);
    MoveView(GetPreviewAreaRect());
    core_->UpdateScrollSizes();
    view_->show();
    commands_ = std::make_unique<PreviewController>(
        *this, w_, scanner, builder_,
        PreviewSessionRefs{*session_.transferCounter, *session_.driverErrorShown, *session_.previewLineWidth,
                           *session_.previewZoomValue});
    commands_->SetPreviewFile(w_.DataFolder() / "Preview.bmp");
}

CMainPreview::~CMainPreview() {
    // The view's widget uses the core: it goes first.
    delete view_;
}

void CMainPreview::SetTaskUi(ITaskUi* ui) {
    taskUi_ = ui;
    core_->SetTaskUi(ui, ui ? this : nullptr);
}

bool CMainPreview::IsFilmMode() { return w_.IsFilmMode() != 0; }
bool CMainPreview::IsAutoCrop() { return w_.General().AutoCrop() != 0; }
bool CMainPreview::IsAutoLevel() { return !IsFilmMode() && w_.General().AutoLevel() != 0; }
bool CMainPreview::IsSimpleMode() { return w_.Controller().IsSimpleMode(); }
int CMainPreview::GetDocSizeIndex() { return IsSimpleMode() ? 0 : w_.General().Size(); }
int CMainPreview::GetColorModeIndex() { return IsSimpleMode() ? 3 : w_.General().ColourMode(); }
int CMainPreview::GetToolMode() { return w_.Controller().ToolMode(); }
int CMainPreview::GetThreshold() { return taskUi_ ? taskUi_->GetThreshold() : 128; }
ui::IRect CMainPreview::GetPreviewAreaRect() { return kPreviewArea; }

image::CImageBuffer* CMainPreview::GetOriginalPreview(int docSize) {
    return store_.GetDisplayImage(docSize, IsFilmStripView());
}
image::CImageBuffer* CMainPreview::GetWorkingPreview(int size) { return store_.GetSourceImage(size, IsFilmStripView()); }

RenderInputs CMainPreview::Inputs() {
    RenderInputs in;
    in.hasPreview = HasPreview();
    in.simpleMode = IsSimpleMode();
    in.filmMode = IsFilmMode();
    in.autoCrop = IsAutoCrop();
    in.basicDepthHost = IsBasicDepthHost();
    in.autoLevel = IsAutoLevel();
    in.modeIndex = GetColorModeIndex();
    in.sourceSelection = w_.General().Source();
    in.descreen = w_.General().Descreen();
    in.sharpness = w_.GetSharpnessSelection();
    if (taskUi_) {
        AdjustValues& v = in.values;
        for (int c = 0; c < 4; ++c) {
            v.gamma[c] = taskUi_->GetGamma(c);
            v.brightness[c] = taskUi_->GetBrightness(c);
            v.contrast[c] = taskUi_->GetContrast(c);
            v.inputShadow[c] = taskUi_->GetInputShadow(c);
            v.inputHighlight[c] = taskUi_->GetInputHighlight(c);
            v.outputShadow[c] = taskUi_->GetOutputShadow(c);
            v.outputHighlight[c] = taskUi_->GetOutputHighlight(c);
            v.hue[c] = taskUi_->GetHue(c);
            v.saturation[c] = taskUi_->GetSaturation(c);
            v.lightness[c] = taskUi_->GetLightness(c);
            taskUi_->GetCurve(c, in.curves[size_t(c)].data());
        }
        v.threshold = taskUi_->GetThreshold();
    }
    return in;
}

void CMainPreview::RenderPreview() {
    if (HasPreview()) {
        const int size = GetDocSizeIndex();
        image::CImageBuffer* src = GetWorkingPreview(size);
        image::CImageBuffer* disp = GetOriginalPreview(size);
        if (src && disp) renderer_.render(Inputs(), *src, *disp);
    }
    showImage();
}

void CMainPreview::showImage() {
    core_->InvalidateThumbnailCache();
    view_->viewport()->update();
    w_.update();
}

void CMainPreview::EnableHandButton(bool on) { w_.SetEnabled(kHandTool, on); }

void CMainPreview::MoveView(const ui::IRect& r) {
    if (view_) view_->setGeometry(r.left, r.top, r.Width(), r.Height());
}

void CMainPreview::EnableWindows(bool on) { w_.setEnabled(on); }

void CMainPreview::EnablePreviewButtons(bool on) {
    for (int id : {kPreviewSimple, kPreviewAdvanced, kScan}) w_.SetEnabled(id, on);
}

void CMainPreview::PrepareView() {
    core_->UndoOrientationOfFrames();
    core_->ResetOrientation();
    core_->SetZoom(0);
    core_->StoreCurrentTask();
    core_->SetFrameRect({});
    core_->UpdateScrollSizes();
    view_->viewport()->update();
}

void CMainPreview::DeletePreview() {
    if (image::CImageBuffer* src = GetWorkingPreview(GetDocSizeIndex()); src && src->GetPixels())
        std::memset(src->GetPixels(), 255, src->GetPixelBytes());
    store_.ClearPreviewFlag();
    core_->SetSelectionRect(0, 0, 0, 0);
    core_->SetFrameRect({});
    done_ = false;
    w_.Controller().DisableToolButtons();
    core_->ResetOrientation();
    view_->viewport()->update();
}

void CMainPreview::PreviewFailed() {
    store_.ClearPreviewFlag();
    core_->RemoveAllFrames();
    core_->SetMultiTask(0);
}

void CMainPreview::DrawPreviewProgress(const image::CImageBuffer&, int, int) {
    core_->InvalidateThumbnailCache();
    view_->viewport()->update();
}

void CMainPreview::EnableAfterPreview() { w_.Controller().EnableToolButtons(core_->GetZoomFactor()); }

void CMainPreview::SetFrameRect(const ui::IRect& r) {
    core_->SetFrameRect(r);
    core_->SetSelectionRect(r.left, r.top, r.right, r.bottom);
    core_->UpdateSingleFrame();
    view_->viewport()->update();
}

void CMainPreview::AfterPreviewFrames() {
    if (!core_->IsMultiTask()) return;
    if (core_->GetFrameCount() == 0)
        core_->CreateFirstFrame();
    else
        core_->RefreshJobThumbnails();
}

void CMainPreview::CommitAreaSettings() {
    for (int i = 0; i < core_->GetFrameCount(); ++i) core_->CopyTaskToSlot(core_->GetTask(i), i);
}

JobBuildInputs CMainPreview::GatherJobInputs() {
    const GeneralSettingsModel& g = w_.General();
    JobBuildInputs in;
    in.simpleMode = IsSimpleMode();
    in.filmSource = IsFilmMode();
    in.autoCrop = IsAutoCrop();
    in.hasPreview = HasPreview();
    in.basicDepthHost = IsBasicDepthHost();
    in.multiTask = core_->IsMultiTask() != 0;
    in.frameCount = core_->GetFrameCount();
    in.previewQuarterTurns = core_->GetRotation();
    in.zoom = core_->GetZoomFactor();
    in.selection = core_->GetScanRect();
    for (int i = 0; i < std::min(in.frameCount, int(kMaxTasks)); ++i) {
        core_->GetTaskScanRect(in.frameRects[size_t(i)], i);
        in.tasks[size_t(i)] = core_->GetTask(i);
    }
    in.colourMode = g.ColourMode();
    in.descreen = g.Descreen();
    in.sizeIndex = GetDocSizeIndex();
    in.resolutionIndex = g.Resolution();
    in.customResolution = g.CustomDpi();
    in.sharpness = w_.GetSharpnessSelection();
    in.sourceArea = [this](int) { return GetSourceAreaRect(); };
    in.settingsFile = w_.DataFolder() / "Settings.dat";
    in.outputFolder = std::filesystem::temp_directory_path();
    return in;
}

void CMainPreview::DiscardFrames() {
    core_->RemoveAllFrames();
    core_->SetMultiTask(0);
}

void CMainPreview::ShowMessage(int, const std::string& text) {
    platform::messageBox(text, LoadDsString(IDS_CAPTION));
}

bool CMainPreview::ConfirmationWanted() { return w_.General().ConfirmFlag() != 0; }

bool CMainPreview::ConfirmLargeScan(double) {
    CConfirmDlg dlg(&w_, DsStringTable(), UiFontSpec{});
    dlg.SetCheckFlag(w_.General().ConfirmFlag());
    const bool ok = dlg.ConfirmLargeScan(w_.ModalRunner());
    // The dialog's "ask me again" choice is the general settings' confirmation flag.
    w_.General().SetConfirmFlag(dlg.GetCheckFlag());
    return ok;
}

void CMainPreview::OnBatch() {
    if (!HasPreview() || IsSimpleMode()) return;
    core_->SwitchMultiTask(1);
    if (core_->GetFrameCount() == 0) core_->CreateFirstFrame();
    view_->viewport()->update();
}

}  // namespace k470::ds
