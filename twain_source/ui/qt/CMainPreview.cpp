/*
 * Connects the preview controller, renderer, colour matcher and job builder to the main window;
 * many methods just read an answer live from the window or its view core. Rendering takes a
 * snapshot of the panels in InputsFor, draws from the source image into the display image and then
 * queues a repaint. A preview counts as present when either done_ or the window's own stored state
 * says so. The window holds a render callback into this object from construction until
 * destruction.
 */
#include "twain_source/ui/qt/CMainPreview.h"

#include <algorithm>
#include <cstring>

#include "common/ui/qt/CSkinButton.h"
#include "platform/module/Module.h"
#include "platform/ui/MessageSink.h"
#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/ui/MainScanLayout.h"
#include "twain_source/ui/qt/CConfirmDlg.h"
#include "twain_source/ui/qt/MainWindowParts.h"
#include "twain_source/views/PreviewStore.h"
#include "twain_source/views/qt/CPrescanView.h"

#include <QWidget>

namespace k470::ds {

namespace {
// Only the address matters: it lies inside this library, which lets moduleFolderOf find the
// library's folder. The value is never used.
int ownAddress;
}  // namespace

CMainPreview::CMainPreview(IMainWindowParts& window, IScannerPresence& scanner, const MainPreviewSession& session)
    : w_(window),
      // The colour profiles lie beside the data source's own library.
      matcher_(platform::moduleFolderOf(&ownAddress)) {
    // All four session pointers are dereferenced here, so none may be null.
    commands_ =
        std::make_unique<PreviewController>(*this, w_.Dialog(), scanner, builder_,
                                            PreviewSessionRefs{*session.transferCounter, *session.driverErrorShown,
                                                               *session.previewLineWidth, *session.previewZoomValue});
    commands_->SetPreviewFile(w_.DataFolder() / "Preview.bmp");
    w_.SetPreviewRenderer([this] { RenderPreview(); });
}

// The window's callback captures this object, so it is withdrawn before the object goes; the
// window must still exist at this point.
CMainPreview::~CMainPreview() { w_.SetPreviewRenderer(nullptr); }

PrescanViewCore& CMainPreview::core() { return w_.PreviewView(); }
PreviewStore& CMainPreview::store() { return w_.Store(); }

void CMainPreview::repaintView() {
    // A scroll area paints its contents on the viewport, so that is the widget to update. Without
    // a preview widget there is nothing to do.
    if (CPrescanView* v = w_.PreviewWidget()) v->viewport()->update();
}

bool CMainPreview::IsFilmMode() { return w_.IsFilmMode() != 0; }
bool CMainPreview::IsAutoCropOn() { return w_.General().AutoCrop() != 0; }
bool CMainPreview::IsBasicDepthHost() { return w_.BasicDepthHost(); }
bool CMainPreview::HasPreview() { return done_ || w_.HasPreview(); }
// Leaves done_ out, so it can be false while HasPreview is true.
bool CMainPreview::HasStoredPreview() { return w_.HasPreview(); }
int CMainPreview::IsNegativeFilm() { return w_.IsNegativeFilm(); }
int CMainPreview::IsAutoLevel() { return w_.General().AutoLevel(); }
int CMainPreview::GeneralModeSelection() { return w_.General().ColourMode(); }
void CMainPreview::SetPreviewAvailable() { store().SetPreviewAvailable(1); }
void CMainPreview::DisableForScan() { w_.Widget().setEnabled(false); }
void CMainPreview::EnableWindow() { w_.Widget().setEnabled(true); }
void CMainPreview::StoreCurrentTask() { core().StoreCurrentTask(); }
void CMainPreview::ShowRulers() { w_.UpdateRulers(); }
bool CMainPreview::IsSimpleMode() { return w_.Controller().IsSimpleMode(); }
int CMainPreview::GetDocSizeIndex() { return w_.DocSizeIndex(); }
// Simple mode reports 3 whatever the general page has selected; InputsFor applies the same rule.
int CMainPreview::GetColorModeIndex() { return IsSimpleMode() ? 3 : w_.General().ColourMode(); }
int CMainPreview::GetThreshold() { return w_.General().Task().threshold; }
ui::IRect CMainPreview::GetPreviewAreaRect() { return PreviewAreaRect(w_.IsFilmStripView(), core().GetRotation()); }

// This is the display image, the one RenderForMode passes as the renderer's target;
// GetWorkingPreview returns the source image it reads from.
image::CImageBuffer* CMainPreview::GetOriginalPreview(int docSize) {
    return store().GetDisplayImage(docSize, w_.IsFilmStripView());
}
image::CImageBuffer* CMainPreview::GetWorkingPreview(int size) {
    return store().GetSourceImage(size, w_.IsFilmStripView());
}

// The mode is a parameter so that a render can be prepared for the mode the window is switching
// to, before IsSimpleMode reports it.
RenderInputs CMainPreview::InputsFor(bool simpleMode) {
    RenderInputs in;
    in.hasPreview = HasPreview();
    in.simpleMode = simpleMode;
    in.filmMode = IsFilmMode();
    // Film mode decides which of two settings counts: negative film is taken only inside it,
    // automatic level only outside it, even if the general page still has it ticked.
    in.negativeFilm = in.filmMode && w_.IsNegativeFilm() != 0;
    in.autoCrop = IsAutoCropOn();
    in.basicDepthHost = IsBasicDepthHost();
    in.autoLevel = !in.filmMode && w_.General().AutoLevel() != 0;
    in.modeIndex = simpleMode ? 3 : w_.General().ColourMode();
    in.sourceSelection = w_.General().Source();
    in.descreen = w_.General().Descreen();
    in.sharpness = w_.GetSharpnessSelection();
    const TaskSettings& task = w_.General().Task();
    AdjustValues& v = in.values;
    // Turns the task's four per-channel records into one array per setting, the layout
    // AdjustValues uses.
    for (int c = 0; c < 4; ++c) {
        const ChannelAdjust& ch = task.channel[size_t(c)];
        v.gamma[c] = ch.gamma;
        v.brightness[c] = ch.brightness;
        v.contrast[c] = ch.contrast;
        v.inputShadow[c] = ch.inputShadow;
        v.inputHighlight[c] = ch.inputHighlight;
        v.outputShadow[c] = ch.outputShadow;
        v.outputHighlight[c] = ch.outputHighlight;
        v.hue[c] = ch.hue;
        v.saturation[c] = ch.saturation;
        v.lightness[c] = ch.lightness;
        in.curves[size_t(c)] = ch.curve;
    }
    v.threshold = task.threshold;
    return in;
}

void CMainPreview::RenderPreview() { RenderForMode(IsSimpleMode()); }

void CMainPreview::RenderForMode(bool simpleMode) {
    // Drawing needs a preview and both images; ShowImage runs regardless, so a missing preview
    // still leads to a repaint.
    if (HasPreview()) {
        const int size = GetDocSizeIndex();
        image::CImageBuffer* src = GetWorkingPreview(size);
        image::CImageBuffer* disp = GetOriginalPreview(size);
        if (src && disp) renderer_.render(InputsFor(simpleMode), *src, *disp);
    }
    ShowImage();
}

// The film side's balance step (only the negative strip is balanced; the window binds it).
void CMainPreview::ApplyFilmBalance(image::CImageBuffer* img) {
    if (img && renderer_.filmBalance) renderer_.filmBalance(*img);
}

void CMainPreview::ApplyColorMatchAndAdjustments(image::CImageBuffer* img) {
    // Works on the caller's image with the settings of the window's current mode, and passes the
    // source image along. A null image is ignored, as in the neighbouring passes.
    if (img) renderer_.ApplyColorMatchAndAdjustments(Inputs(), GetWorkingPreview(GetDocSizeIndex()), *img);
}

void CMainPreview::ApplyImageAdjustments(image::CImageBuffer* img) {
    if (img) renderer_.ApplyImageAdjustments(Inputs(), GetWorkingPreview(GetDocSizeIndex()), *img);
}

void CMainPreview::ApplyColorModeToImage(image::CImageBuffer* img) {
    if (img) renderer_.ApplyModePass(Inputs(), *img);
}

void CMainPreview::ShowImage() {
    // Thumbnails may have been made from the old pixels, so the cache is dropped whenever the
    // image changes.
    core().InvalidateThumbnailCache();
    repaintView();
    w_.Widget().update();
}

void CMainPreview::EnablePreviewButtons(bool on) {
    for (int id : {kPreviewSimple, kPreviewAdvanced, kScan}) w_.SetEnabled(id, on);
}

void CMainPreview::PrepareView() {
    // Order matters: the frames are turned back while the view still holds its orientation, and
    // the current task is stored before the frame rectangle is emptied.
    core().UndoOrientationOfFrames();
    core().ResetOrientation();
    core().SetZoom(0);
    core().StoreCurrentTask();
    core().SetFrameRect({});
    core().UpdateScrollSizes();
    repaintView();
}

void CMainPreview::DeletePreview() { w_.DeletePreview(); }

void CMainPreview::ClearPreview() {
    // Bytes of 255 make the source image white. The display image is not touched here, and a
    // missing image or one without pixels is skipped.
    if (image::CImageBuffer* src = GetWorkingPreview(GetDocSizeIndex()); src && src->GetPixels())
        std::memset(src->GetPixels(), 255, src->GetPixelBytes());
    core().SetSelectionRect(0, 0, 0, 0);
    core().SetFrameRect({});
    // Only this object's flag falls; HasPreview stays true for as long as the window still reports
    // a stored preview.
    done_ = false;
    commands_->UpdateAdjustControls(0);
    w_.Controller().DisableToolButtons();
}

void CMainPreview::PreviewFailed() {
    store().ClearPreviewFlag();
    core().RemoveAllFrames();
    core().SetMultiTask(0);
}

// The row range is ignored: the whole viewport is queued for repainting at each step.
void CMainPreview::DrawPreviewProgress(const image::CImageBuffer&, int, int) {
    core().InvalidateThumbnailCache();
    repaintView();
}

void CMainPreview::FilmPreviewStarting() {
    if (filmPreviewStarting) filmPreviewStarting();
}

int CMainPreview::FilmPreviewStarted() {
    EnableWindow();
    // Set before RenderPreview below, which skips the renderer unless HasPreview is true.
    done_ = true;
    // The strip or the cells are the preview now (the view draws the strip only with this flag).
    SetPreviewAvailable();
    if (w_.IsFilmStripView()) {
        // The strip's single frame starts small in its corner; the strip is drawn through the balance step.
        core().SetSelectionRect(0, 0, 50, 50);
        core().UpdateSingleFrame();
        RenderPreview();
        commands_->EnableAfterPreview();
    } else {
        // Separate cells need no strip frame or strip render, so only the adjustment controls are
        // updated.
        commands_->UpdateAdjustControls(1);
    }
    if (filmPreviewDone) filmPreviewDone();
    // Another preview may follow (a strip moved in the holder); Scan is the film side's to give.
    for (int id : {kPreviewSimple, kPreviewAdvanced}) w_.SetEnabled(id, true);
    return 1;
}

void CMainPreview::EnableAfterPreview() { w_.Controller().EnableToolButtons(core().GetZoomFactor()); }

void CMainPreview::SetFrameRect(const ui::IRect& r) {
    core().SetFrameRect(r);
    // The selection takes the same rectangle before UpdateSingleFrame, so that the single frame is
    // updated from the new area.
    core().SetSelectionRect(r.left, r.top, r.right, r.bottom);
    core().UpdateSingleFrame();
    repaintView();
}

void CMainPreview::AfterPreviewFrames() {
    // Only multi-task mode keeps a frame list: an empty one gets its first frame, while existing
    // frames get thumbnails of the new image.
    if (!core().IsMultiTask()) return;
    if (core().GetFrameCount() == 0)
        core().CreateFirstFrame();
    else
        core().RefreshJobThumbnails();
}

void CMainPreview::CommitAreaSettings() {
    for (int i = 0; i < core().GetFrameCount(); ++i) core().CopyTaskToSlot(core().GetTask(i), i);
}

ScanWindowModels CMainPreview::ScanModels() {
    // The values are matched by position, so their order must follow the fields of
    // ScanWindowModels; two flags swapped here could still compile.
    return {w_.General(),  w_.Controller().Mode(), core(),         w_.BasicDepthHost(),
            w_.UiHidden(), HasPreview(),           w_.DataFolder()};
}

void CMainPreview::EnableColorStyleButtons(int on) {
    // A request to enable is overruled in film or simple mode. When usable, the vivid button shows
    // 10244 and the common one 10247; otherwise both fall back to their disabled pictures, 10175
    // and 10174.
    const bool usable = on != 0 && !IsFilmMode() && !IsSimpleMode();
    for (int id : {kStyleVivid, kStyleCommon, kStyleVividPicture, kStyleCommonPicture}) w_.SetEnabled(id, usable);
    // The disabled pictures stay in their slot: the buttons are also disabled by the mode, not only here.
    const int vivid = usable ? 10244 : 10175, common = usable ? 10247 : 10174;
    w_.SetPictures(kStyleVivid, vivid, vivid, vivid, 10175);
    w_.SetPictures(kStyleCommon, common, common, common, 10174);
}

void CMainPreview::ApplyColorStyle(int style) {
    // The style in use is the marked picture.
    const int vivid = style ? 10250 : 10251, common = style ? 10251 : 10250;
    w_.SetPictures(kStyleVividPicture, vivid, vivid, vivid, vivid);
    w_.SetPictures(kStyleCommonPicture, common, common, common, common);
    // The matcher must know the style before RenderPreview, or the preview would be drawn with the
    // previous one.
    matcher_.SetColorStyle(style);
    RenderPreview();
}

void CMainPreview::DiscardFrames() {
    core().RemoveAllFrames();
    core().SetMultiTask(0);
}

void CMainPreview::ShowMessage(int, const std::string& text) { platform::messageBox(text, LoadDsString(IDS_CAPTION)); }

bool CMainPreview::ConfirmationWanted() { return w_.General().ConfirmFlag() != 0; }

// The size in megabytes is not used, as the dialog's text is a picture. The check flag is loaded
// from the general settings before the run and written back after it, on Cancel as well as on OK.
bool CMainPreview::ConfirmLargeScan(double) {
    CConfirmDlg dlg(&w_.Widget(), DsStringTable(), UiFontSpec{});
    dlg.SetCheckFlag(w_.General().ConfirmFlag());
    bool ok = false;
    if (const auto answer = w_.TakeScriptedAnswer()) {
        // A scripted run's answer clicks the box's own button, as the user would.
        const bool yes = *answer == platform::MsgAnswer::Ok || *answer == platform::MsgAnswer::Yes;
        platform::ScriptedModalRunner scripted;
        scripted.push([&dlg, yes](QDialog&) { (yes ? dlg.okButton() : dlg.cancelButton())->click(); });
        ok = dlg.ConfirmLargeScan(scripted);
    } else {
        ok = dlg.ConfirmLargeScan(w_.ModalRunner());
    }
    // The dialog's "ask me again" choice is the general settings' confirmation flag.
    w_.General().SetConfirmFlag(dlg.GetCheckFlag());
    return ok;
}

void CMainPreview::OnBatch() {
    // Batch work needs a preview and advanced mode. Frames already in the list are kept; a first
    // one is made only when the list is empty.
    if (!HasPreview() || IsSimpleMode()) return;
    core().SwitchMultiTask(1);
    if (core().GetFrameCount() == 0) core().CreateFirstFrame();
    repaintView();
}

}  // namespace k470::ds
