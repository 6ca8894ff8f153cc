// The main scan window's preview side: the status strip, the rulers and units, the wheel zoom,
// Preview.bmp at start and the window's painting.
#include "twain_source/ui/qt/CMainScanDlg.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

#include "common/image/CImageFileCodec.h"
#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"
#include "twain_source/ui/PreviewController.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlgInternal.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/qt/RulerWidget.h"

namespace k470::ds {

using mainscan::kStatusPicture;
using mainscan::Q;
using mainscan::SizeTable;

// Gathers one snapshot of the mode, view and general page for ComputeStatus. The selection is
// assigned up to four times and the last match wins: the plain selection, then the current frame
// of several, then a rectangle still being dragged, then the film cells. Reordering these steps
// would change which one the strip measures.
StatusInputs CMainScanDlg::windowStatus() {
    StatusInputs in;
    const bool film = controller_->Mode().film;
    const int turns = viewCore_->GetRotation();
    in.selection = viewCore_->GetSelectionRect();
    // With several frames the strip measures the current one.
    if (const FrameList& f = viewCore_->frames(); f.IsMultiTask() && f.current() >= 0)
        in.selection = viewCore_->GetFrameRect(f.current());
    // A frame being drawn, moved or sized is measured as it is now, not as the last release left it.
    if (viewCore_->drag().tracking()) in.selection = viewCore_->drag().working().normalized();
    in.filmCells = film && general_->AutoCrop() != 0;
    // With film cells the hook's rectangle replaces even one being dragged; with no hook the
    // selection is empty.
    if (in.filmCells) in.selection = filmCellStatusWindow ? filmCellStatusWindow() : ui::IRect{};
    in.filmStripView = IsFilmStripView();
    in.area = PreviewAreaRect(in.filmStripView, turns);
    // Film counts as having a preview even when HasPreview() is false.
    in.hasPreview = HasPreview() || film;
    in.zoom = viewCore_->GetZoomFactor();
    in.quarterTurns = turns;
    in.docWidth = float(SizeTable().GetWidthInches(DocSizeIndex()));
    in.docHeight = float(SizeTable().GetHeightInches(DocSizeIndex()));
    in.resolutionIndex = general_->Resolution();
    in.customDpi = general_->CustomDpi();
    in.colourMode = general_->Mode();
    in.basicDepthHost = basicDepthHost_;
    return in;
}

// An installed statusInputs hook replaces the window's own snapshot entirely; the two are never
// merged.
StatusTexts CMainScanDlg::StatusText() { return ComputeStatus(statusInputs ? statusInputs() : windowStatus()); }

// Only schedules a repaint; the texts are computed later, in paintEvent. The rectangle is the
// strip painted there, 30 to 296 across (266 wide) and 456 to 480 down (24 high), so the two must
// change together.
void CMainScanDlg::RefreshStatus() { update(30, 456, 266, 24); }

void CMainScanDlg::SetScreenMetrics(const ui::IScreenMetrics* metrics) {
    // Null goes back to the window's own metrics. Only the pointer is kept, so a caller's object
    // must outlive its use here.
    metrics_ = metrics ? metrics : ownMetrics_.get();
    if (view_) viewCore_->SetScrollBarWidth(metrics_->scrollBarExtent());
    UpdateRulers();
}

// Index into SizeTable(). Simple mode ignores the general page's size and uses entry 0.
int CMainScanDlg::DocSizeIndex() const { return controller_->IsSimpleMode() ? 0 : general_->Size(); }

// The counterpart of filmCells in windowStatus: in film mode exactly one of the two holds,
// depending on automatic crop.
bool CMainScanDlg::IsFilmStripView() { return controller_->Mode().film && general_->AutoCrop() == 0; }

// Rebuilds placement and scale from the current zoom, turns, size and units, so callers change
// those first and call this last.
void CMainScanDlg::UpdateRulers() {
    if (!viewCore_ || !horz_) return;
    // Zoom, turns and the preview's coming and going change the strip's texts too.
    RefreshStatus();
    const int turns = viewCore_->GetRotation();
    const RulerPlacement p = PlaceRulers(controller_->Mode().film, HasPreview(), turns);
    horz_->setVisible(p.visible);
    vert_->setVisible(p.visible);
    SetVisible(kUnits, p.visible);
    // When hidden, rulerScale_ keeps its old values; SyncRulerToScroll checks visibility before
    // using them.
    if (!p.visible) return;
    horz_->setGeometry(Q(p.horz));
    vert_->setGeometry(Q(p.vert));
    MoveControl(kUnits, p.units);
    RulerInputs in;
    in.area = PreviewAreaRect(false, turns);
    const int size = DocSizeIndex();
    in.docWidth = float(SizeTable().GetWidthInches(size));
    in.docHeight = float(SizeTable().GetHeightInches(size));
    in.horzPixelsPerMm = metrics_->pxPerMmX();
    in.vertPixelsPerMm = metrics_->pxPerMmY();
    in.scrollBarWidth = metrics_->scrollBarExtent();
    in.zoom = viewCore_->GetZoomFactor();
    in.quarterTurns = turns;
    in.scrollX = view_ ? view_->horizontalScrollBar()->value() : 0;
    in.scrollY = view_ ? view_->verticalScrollBar()->value() : 0;
    in.inches = inches_;
    // Kept as a member because scrolling later changes just one offset in it and reuses the rest.
    rulerScale_ = ComputeRulers(in);
    horz_->DrawScale(rulerScale_);
    vert_->DrawScale(rulerScale_);
}

// Axis 1 is horizontal, any other value vertical. Only that axis's offset is recomputed; length,
// pixel ratio and zoom come from the last UpdateRulers, which must therefore run after a zoom or
// turn.
void CMainScanDlg::SyncRulerToScroll(int axis) {
    if (!view_ || !horz_->isVisible()) return;
    const bool h = axis == 1;
    const QScrollBar* bar = h ? view_->horizontalScrollBar() : view_->verticalScrollBar();
    (h ? rulerScale_.HorzOffset : rulerScale_.VertOffset) = RulerScrollOffset(
        h ? rulerScale_.HorzLength : rulerScale_.VertLength, bar->value(), bar->minimum(), bar->maximum(),
        float(h ? rulerScale_.HorzPixelRatio : rulerScale_.VertPixelRatio), rulerScale_.Zoom);
    (h ? static_cast<RulerWidget*>(horz_) : vert_)->Refresh(rulerScale_);
}

void CMainScanDlg::OnUnits() {
    inches_ = !inches_;
    if (inches_)
        SetPictures(kUnits, 10143, 10144, 10145, 0);
    else
        SetPictures(kUnits, 10140, 10141, 10142, 0);
    SetTooltip(kUnits, inches_ ? 42 : 43);
    UpdateRulers();
}

// A negative direction zooms in, a positive one out, and 0 leaves both the view and the rulers
// alone.
void CMainScanDlg::OnMouseWheel(int steps) {
    // The tool stays what it was; only the zoom changes.
    const int dir = WheelZoomDirection(steps, controller_->Mode().film, controller_->Busy(), HasPreview());
    if (dir == 0) return;
    if (dir < 0)
        viewCore_->ZoomIn();
    else
        viewCore_->ZoomOut();
    UpdateRulers();
}

// Returns true only once the file's pixels are in both the source and display images; each false
// return comes before the store is changed.
bool CMainScanDlg::RestorePreview() {
    const std::filesystem::path file = folder() / "Preview.bmp";
    std::error_code ec;
    // The error_code form makes a failed lookup read as "no file" instead of throwing.
    if (!std::filesystem::exists(file, ec)) return false;
    const int size = DocSizeIndex();
    // A preview of this size is what the store holds for it (the scan's own width is cut to whole
    // pixels: 424 for A4's 8.5 in).
    const image::CImageBuffer* held = store_.GetSourceImage(size, false);
    // The store's image sets the expected width and height, so it must exist for this size before
    // the call.
    const int w = held->GetWidth(), h = held->GetHeight();
    image::CImageFileCodec codec;
    std::unique_ptr<image::CImageBuffer> img;
    codec.ReadBmp(file, &img);
    // Only a whole picture of the expected layout counts: a damaged or foreign file is no preview.
    if (!codec.GetLastError().empty() || !img || !img->GetPixels() || img->GetFormat() != image::kFormat24 ||
        img->GetWidth() != w || img->GetHeight() != h) {
        DsLog("Preview.bmp is not a preview of this document size; ignored" +
              (codec.GetLastError().empty() ? std::string() : ": " + codec.GetLastError()));
        return false;
    }
    // The byte count is capped by the smaller buffer, so a display image of another size is never
    // overrun.
    for (image::CImageBuffer* to : {store_.GetSourceImage(size, false), store_.GetDisplayImage(size, false)}) {
        std::copy_n(img->GetPixels(), std::min(img->GetPixelBytes(), to->GetPixelBytes()), to->GetPixels());
    }
    // Raised only after both images are filled, and before the preview and rulers are refreshed
    // from the new state.
    store_.SetPreviewAvailable(1);
    if (mainPreview_) mainPreview_->RenderPreview();
    controller_->EnableToolButtons(viewCore_->GetZoomFactor());
    UpdateRulers();
    return true;
}

// Drops the preview from the screen, the store and the disk; without removing the file,
// RestorePreview could bring it back.
void CMainScanDlg::DeletePreview() {
    if (mainPreview_) mainPreview_->ClearPreview();
    store_.ClearPreviewFlag();
    std::error_code ec;
    // A missing file or a failed removal is ignored, and the reset below still runs.
    std::filesystem::remove(folder() / "Preview.bmp", ec);
    // Zoom and orientation are reset before UpdateRulers, which reads both.
    viewCore_->SetZoom(0);
    viewCore_->ResetOrientation();
    viewCore_->DenormalizeFrames();
    UpdateRulers();
    update();
}

void CMainScanDlg::paintEvent(QPaintEvent*) {
    // One back buffer: the mode's background, the status strip in advanced mode, then one copy.
    if (backBuffer_.size() != size()) backBuffer_ = QImage(size(), QImage::Format_RGB32);
    QPainter b(&backBuffer_);
    // A null picture falls back to the palette's plain background colour.
    const QPixmap bg = ui::SkinPictures::bitmap(background_);
    if (bg.isNull())
        b.fillRect(rect(), ui::dialogBackgroundColor());
    else
        b.drawPixmap(0, 0, bg);
    if (!controller_->IsSimpleMode()) {
        const ui::IRect strip{30, 456, 296, 480};
        b.drawPixmap(Q(strip), ui::SkinPictures::bitmap(kStatusPicture));
        {
            const StatusTexts t = StatusText();
            QFont f = font();
            f.setPixelSize(12);
            b.setFont(f);
            b.setPen(QColor(0x14, 0x14, 0x14));
            const int x[3] = {35, 132, 230};
            const std::string* texts[3] = {&t.position, &t.size, &t.data};
            for (int i = 0; i < 3; ++i)
                b.drawText(QRect(x[i], 456, 100, 24), Qt::AlignLeft | Qt::AlignVCenter,
                           QString::fromStdString(*texts[i]));
            // Keeps the texts as last painted; simple mode, which has no strip, empties them.
            paintedStatus_ = t;
            // Painted text is lost to a screen reader: the strip's texts are also the window's description.
            const QString said = QString::fromStdString(t.position + ", " + t.size + ", " + t.data);
            // Set only when the text differs, so repeated paints of the same status do not update
            // the description.
            if (accessibleDescription() != said) setAccessibleDescription(said);
        }
    } else {
        paintedStatus_ = {};
    }
    // Painting on the buffer must be finished before the buffer itself is drawn to the window.
    b.end();
    QPainter p(this);
    p.drawImage(0, 0, backBuffer_);
}

}  // namespace k470::ds
