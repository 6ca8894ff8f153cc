/*
 * Moves the window between platen and film and keeps pictures, cells and controls in step with
 * that state. film_ and autoCrop_ decide the path: film with automatic crop works on frame cells,
 * film without it on one strip, and no film on the platen preview. A film preview runs through
 * BeforeFilmPreview, the frame setters and OnFilmPreviewDone, and BuildFilmTasks then turns the
 * cells into scan tasks. The live panels hold the current cell's settings, so they are captured
 * before another cell takes over or tasks are built.
 */
#include "twain_source/ui/FilmModeController.h"

#include <algorithm>
#include <system_error>

#include "common/image/CImageProcessor.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/views/FrameRender.h"

namespace k470::ds {

namespace {
// An unset port is skipped, so a window or a test can leave out what it doesn't need. Ports whose
// answer matters are tested and called by hand, since this drops the result.
template <typename F, typename... A>
void call(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
}
}  // namespace

FilmModeController::FilmModeController(IMainScanView& view, IPreviewStore& store, IPreviewOrientation& preview,
                                       IColorMatcher& matcher, FilmModePorts ports, std::filesystem::path dataDir)
    : view_(view), store_(store), preview_(preview), matcher_(matcher), ports_(std::move(ports)),
      cache_(std::move(dataDir)) {
    // All cells exist from the start, whatever the frame count, so Cell() can dereference its
    // clamped index without a null test.
    for (int i = 0; i < kMaxFilmCells; ++i) cells_[size_t(i)] = std::make_unique<FilmCellCore>(i, *this);
}

bool FilmModeController::OnSourceChange(int s) {
    if (s == source_) return true;
    // An unset question port counts as consent. A refusal returns before anything changes, so
    // source_ still names the old choice.
    if (ports_.confirmDiscardPreview && !ports_.confirmDiscardPreview(1)) return false;
    SwitchSource(s);
    return true;
}

void FilmModeController::SwitchSource(int source) {
    // Settings files may name sources 3 and 4: negative and positive film again.
    const int s = source > 0 ? (source - 1) % 2 + 1 : kPlaten;
    // Compared after the folding: 3 gives (3 - 1) % 2 + 1 = 1 and 4 gives 2, so source 3 while
    // negative film is active changes nothing.
    if (s == source_) return;
    film_ = s > 0 ? 1 : 0;
    if (s > 0) {
        // Has to come before EnterFilmMode, which reads the film type back through generalSource.
        // The two assignments after that call settle the type even if the port is unset or answers
        // otherwise.
        call(ports_.setGeneralSource, s);
        EnterFilmMode();
        negative_ = s == kPositive ? 0 : 1;
        source_ = s;
    } else {
        LeaveFilmMode();
        call(ports_.setGeneralSource, 0);
        source_ = kPlaten;
    }
    // Computed again because negative_ may have changed since EnterFilmMode worked the flag out.
    updateFilmGamma();
}

void FilmModeController::EnterFilmMode() {
    call(ports_.dropPreviewFlags);
    call(ports_.enableContrast, false);
    ResetPreviewOrientation();
    SetFilmControlState(true);
    call(ports_.closeBatch);
    const int g = ports_.generalSource ? ports_.generalSource() : kNegative;
    // Reverses two settings SetFilmControlState just made: the film scan button goes off again and
    // the preview view on. The scan buttons then wait for frames.
    SetFilmScanReady(false);
    ShowFilmFrames(false);
    film_ = 1;
    call(ports_.setMultiTask, 1);
    int c = kNegative;
    // Any other answer, such as platen, leaves negative_ as it was and makes source_ negative
    // film.
    if (g == kNegative || g == kPositive) {
        negative_ = g == kNegative ? 1 : 0;
        view_.SetEnabled(kFilmScan, false);
        c = g;
    }
    source_ = c;
    call(ports_.setDescreen, 0, false);
    call(ports_.setAutoLevelShown, true);
    // Film mode begins with frame cells, whatever SetAutoCrop set before; updateFilmGamma at the
    // end reads this value.
    autoCrop_ = 1;
    if (!autoCrop_) SetupFilmStripView();
    ResetPreviewOrientation();
    call(ports_.enableColourStyle, false);
    call(ports_.setSharpness, 0);
    call(ports_.showThresholdControls, false);
    call(ports_.enableContrast, false);
    view_.Repaint();
    updateFilmGamma();
}

void FilmModeController::LeaveFilmMode() {
    SetFilmScanReady(false);
    ShowFilmFrames(false);
    film_ = 0;
    call(ports_.setMultiTask, 0);
    negative_ = 1;
    SetFilmControlState(false);
    call(ports_.dropPreviewFlags);
    call(ports_.closeBatch);
    view_.Repaint();
    // SetFilmScanReady(false) above turned this button off along with the film one; the platen
    // needs it back.
    view_.SetEnabled(kScan, true);
    call(ports_.setDescreen, -1, true);
    // Runs after film_ is cleared, so previewImages picks the platen's images and not the film
    // strip.
    ResetPreviewOrientation();
    if (ports_.hasPreview && ports_.hasPreview())
        view_.SetVisible(kUnits, true);
    else
        call(ports_.showRulers, false);
    call(ports_.resetPanelsToDefaults);
    call(ports_.setSharpness, 1);
    call(ports_.enableColourStyle, true);
    view_.Repaint();
    updateFilmGamma();
}

// The preview view and the two scan buttons are switched opposite to each other: ready frames lock
// the view, and a pending preview opens it.
void FilmModeController::SetFilmScanReady(bool ready) {
    call(ports_.enablePreviewView, !ready);
    view_.SetEnabled(kFilmScan, ready);
    view_.SetEnabled(kScan, ready);
}

void FilmModeController::SetFilmControlState(bool film) {
    if (film) {
        call(ports_.enablePreviewView, false);
        view_.SetEnabled(kBatch, false);
        view_.SetEnabled(kPicture22, false);
        view_.SetEnabled(kTaskSettings, false);
        view_.SetEnabled(kFilmScan, true);
        call(ports_.showRulers, false);
        return;
    }
    source_ = kPlaten;
    call(ports_.enablePreviewView, true);
    view_.SetEnabled(kTaskSettings, true);
    // Simple mode keeps the batch button off; an unset simpleMode port counts as full mode.
    view_.SetEnabled(kBatch, !(ports_.simpleMode && ports_.simpleMode()));
}

void FilmModeController::SetupFilmStripView() {
    ShowFilmFrames(false);
    SetFilmScanReady(false);
    view_.SetEnabled(kBatch, !(ports_.simpleMode && ports_.simpleMode()));
    view_.SetEnabled(kZoomTool, true);
    preview_.ResetOrientation();
    call(ports_.placeStripView);
    call(ports_.showRulers, false);
    view_.Repaint();
}

// --- cells ---

void FilmModeController::SetFilmFrameCount(int n) {
    count_ = ClampFilmCellCount(n);
    // A current or enlarged index beyond the new count is dropped: with a count of 2, index 3
    // becomes -1 and index 1 stays.
    if (current_ >= count_) current_ = -1;
    if (enlarged_ >= count_) enlarged_ = -1;
}

void FilmModeController::LayoutFilmFrames(int count) {
    // The ds:: prefix picks the free function; without it the name would find this method. The
    // rectangles are kept so ZoomFilmFrame can put a cell back, and there must be no more than
    // kMaxFilmCells of them because each one's position indexes cells_.
    rects_ = ds::LayoutFilmFrames(count);
    for (size_t i = 0; i < rects_.size(); ++i) {
        const ui::IRect& r = rects_[i];
        cellViews_->PlaceCell(int(i), r);
        cells_[i]->Layout(r.Width(), r.Height(), false);
        cellViews_->RepaintCell(int(i));
    }
}

// Reaches just the cells below count_, so hide them before lowering the count. shown_ also
// decides, through cellsShown, whether mirror and turns act on a cell or on the preview.
void FilmModeController::ShowFilmFrames(bool show) {
    shown_ = show;
    for (int i = 0; i < count_; ++i) {
        cellViews_->ShowCell(i, show);
        cellViews_->RepaintCell(i);
    }
}

void FilmModeController::enableFilmButtons(bool on) {
    for (int id : {kFrameTool, kMirror, kRotateLeft, kRotateRight}) {
        if (ports_.toolButton)
            ports_.toolButton(id, on);
        else
            view_.SetEnabled(id, on);
    }
}

bool FilmModeController::cellsShown() const { return film_ && autoCrop_ && shown_ && count_ > 0; }

void FilmModeController::SelectFilmFrame(int i) {
    if (i == current_ || i < 0 || i >= kMaxFilmCells) return;
    // The panels are saved into the old cell before the new cell's settings overwrite them; in the
    // other order the user's edits would be lost.
    if (current_ >= 0) {
        FilmCellCore& old = Cell(current_);
        if (ports_.captureTaskFromPanels) old.model().SetSettings(ports_.captureTaskFromPanels(old.model().settings()));
        old.model().SetHighlight(0);
        cellViews_->RepaintCell(current_);
    }
    current_ = i;
    FilmCellCore& cell = Cell(i);
    call(ports_.applyTaskToPanels, cell.model().settings());
    cell.model().SetHighlight(1);
    cellViews_->RepaintCell(i);
}

void FilmModeController::ToggleFilmFrameZoom(int i) {
    if (count_ <= 1) return;
    // While a cell is enlarged the argument is ignored and that cell shrinks back, so a second one
    // can't be enlarged on top of it.
    if (enlarged_ >= 0) {
        ZoomFilmFrame(enlarged_, false);
        enlarged_ = -1;
    } else {
        ZoomFilmFrame(i, true);
        enlarged_ = i;
    }
}

void FilmModeController::ZoomFilmFrame(int i, bool enlarge) {
    if (i < 0 || i >= count_) return;
    FilmCellCore& cell = Cell(i);
    if (enlarge) {
        // The other cells have to be out of the way, as the enlarged one is placed at
        // kEnlargedCellRect. enlarged_ isn't touched here; ToggleFilmFrameZoom keeps it.
        for (int k = 0; k < count_; ++k) cellViews_->ShowCell(k, false);
        cellViews_->PlaceCell(i, kEnlargedCellRect);
        cell.Layout(kEnlargedCellRect.Width(), kEnlargedCellRect.Height(), false);
        cellViews_->ShowCell(i, true);
        cellViews_->RepaintCell(i);
        return;
    }
    cellViews_->ShowCell(i, false);
    // SetFilmFrameCount doesn't lay cells out, so rects_ may be shorter than count_; a cell
    // without a rectangle keeps its place.
    if (size_t(i) < rects_.size()) {
        cellViews_->PlaceCell(i, rects_[size_t(i)]);
        cell.Layout(rects_[size_t(i)].Width(), rects_[size_t(i)].Height(), false);
    }
    cellViews_->RepaintCell(i);
    ShowFilmFrames(true);
}

void FilmModeController::RefreshStatus() { call(ports_.refreshStatus); }

RenderInputs FilmModeController::FrameRenderInputs(int i) {
    RenderInputs in = ports_.renderInputs ? ports_.renderInputs() : RenderInputs{};
    // These mode fields come from this controller and replace whatever the port filled in.
    in.filmMode = film_ != 0;
    in.negativeFilm = negative_ != 0;
    in.autoCrop = autoCrop_ != 0;
    in.autoLevel = autoLevel_;
    // The current cell's settings are the live panels; another cell renders with its own record.
    if (i != current_ && i >= 0 && i < kMaxFilmCells) return FrameInputsFromTask(Cell(i).model().settings(), in);
    return in;
}

void FilmModeController::SetFilmFrameOriginalImage(const image::CImageBuffer& img, int i) {
    if (i >= 0 && i < kMaxFilmCells) Cell(i).view().SetOriginalImage(&img);
}

void FilmModeController::SetFilmFrame(int i, std::unique_ptr<image::CImageBuffer> img, const ui::IRect& scanRect,
                                      const ui::IRect& refRect, float widthInches, float heightInches,
                                      const image::FrameGains& gains, int valid) {
    if (i < 0 || i >= kMaxFilmCells) return;
    FilmCellCore& cell = Cell(i);
    // The view's scanned image is passed back as it stands, so a new one must be set through
    // SetFilmFrameOriginalImage first.
    cell.SetFrame(cell.view().scanned(), std::move(img), scanRect, refRect, widthInches, heightInches, gains, valid);
    store_.SetPreviewAvailable(1);
    // The cells stay hidden until OnFilmPreviewDone has laid them out.
    ShowFilmFrames(false);
}

void FilmModeController::BeforeFilmPreview() {
    SetFilmScanReady(false);
    ShowFilmFrames(false);
    if (IsFilmStripView()) call(ports_.placeStripView);
}

void FilmModeController::OnFilmPreviewDone() {
    if (IsFilmStripView()) {
        // As a strip restored at start-up: its frames can be scanned.
        view_.SetEnabled(kFilmScan, true);
        view_.SetEnabled(kScan, true);
        view_.SetEnabled(kBatch, !(ports_.simpleMode && ports_.simpleMode()));
        return;
    }
    call(ports_.enableContrast, true);
    enableFilmButtons(true);
    if (count_ > 0) {
        LayoutFilmFrames(count_);
        // Without this reset SelectFilmFrame(0) would return at once if cell 0 was already
        // current, or would first store the panels' settings into the previously current cell.
        current_ = -1;
        SetFilmScanReady(true);
        ShowFilmFrames(true);
        SelectFilmFrame(0);
        // The new frame takes part in the next scan without a click on its toggle.
        Cell(0).model().SetSelected(1);
        cellViews_->RepaintCell(0);
    }
    store_.SetPreviewAvailable(1);
    RefreshStatus();
    view_.SetEnabled(kTaskSettings, false);
    call(ports_.resetTaskAdjustments, negative_ != 0);
}

image::CLookupTable* FilmModeController::GetFilmBalanceCurve(int i, int channel) {
    // The table belongs to the cell, so the caller borrows the pointer and must not free it.
    if (i < 0 || i >= kMaxFilmCells || channel < 0 || channel > 2) return nullptr;
    return &Cell(i).curves()[size_t(channel)];
}

std::vector<FilmFrameTask> FilmModeController::BuildFilmTasks(const FilmTaskContext& ctx) {
    // Panel edits are stored on a change of cell, so the current one has to be captured here or
    // its task would carry old settings.
    if (current_ >= 0 && ports_.captureTaskFromPanels) {
        FilmCellCore& cur = Cell(current_);
        cur.model().SetSettings(ports_.captureTaskFromPanels(cur.model().settings()));
    }
    std::vector<FilmFrameTask> tasks;
    for (int i = 0; i < count_; ++i) {
        FilmCellCore& cell = Cell(i);
        FilmFrameTask t;
        // A cell that answers false, as an unselected one does, is left out, so positions in the
        // list need not match cell indexes.
        if (cell.model().AddScanTask(cell.view().crop().fractions(), ctx, t)) tasks.push_back(t);
    }
    return tasks;
}

void FilmModeController::ApplyFilmBalance(image::CImageBuffer& img, const FilmBalanceCurves& curves) {
    ApplyFilmBalance(img, {&curves[0], &curves[1], &curves[2]});
}

void FilmModeController::ApplyFilmBalance(image::CImageBuffer& img,
                                          const std::array<const image::CLookupTable*, 3>& curves) {
    if (!IsFilmStripView() || !negative_ || !img.GetPixels()) return;
    image::CImageProcessor ip;
    for (int c = 0; c < 3; ++c)
        if (curves[size_t(c)]) ip.ApplyLutRgb(&img, c, curves[size_t(c)]);
}

// --- the film preview file ---

bool FilmModeController::SaveFilmPreview(const image::CImageBuffer* img) {
    const std::filesystem::path path = cache_.FilmPreviewPath();
    // No image means no strip to restore: the old file is removed, a failed removal is ignored and
    // the answer is still true.
    if (!img || !img->GetPixels()) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return true;
    }
    // The store is given the strip before the write, so a failed write doesn't keep the strip from
    // it.
    store_.SetFilmImages(*img);
    std::string why;
    if (WriteFilmTiff(*img, path, &why)) return true;
    DsLog("FilmPreview.tif not written: " + why);
    return false;
}

bool FilmModeController::LoadFilmPreview() {
    std::string why;
    auto img = ReadFilmTiff(cache_.FilmPreviewPath(), &why);
    if (!img) {
        // A missing file is an ordinary case and stays out of the log; one that exists but can't
        // be read is reported.
        if (std::filesystem::exists(cache_.FilmPreviewPath())) DsLog("FilmPreview.tif not read: " + why);
        enableFilmButtons(false);
        return false;
    }
    if (!store_.SetFilmImages(*img)) return false;
    store_.SetPreviewAvailable(1);
    for (int id : {kFilmScan, kPicture22, kScan}) view_.SetEnabled(id, true);
    enableFilmButtons(true);
    return true;
}

bool FilmModeController::LoadFrameImage(const FrameCache& cache, int i) {
    // The range test comes first and stops Cell() from clamping a bad index onto another cell.
    const bool read = i >= 0 && i < kMaxFilmCells && Cell(i).view().LoadFrameImage(cache, i);
    enableFilmButtons(read);
    if (read) Cell(i).Rebalance();
    return read;
}

// Answers true only when the preview was deleted. Shown film cells bring up the message but stay,
// and hidden cells bring up nothing.
bool FilmModeController::ConfirmPreviewDeletion(int reason) {
    const bool cellsMode = film_ && autoCrop_;
    const bool preview = ports_.hasPreview && ports_.hasPreview();
    if (!preview && !cellsMode) return false;
    if (cellsMode && !shown_) return false;
    static constexpr int kTexts[] = {IDS_SOURCE_CHANGED_ASK, IDS_SIZE_CHANGED_NOTICE, IDS_DESCREEN_CHANGED};
    // Reasons outside 1 to 3 are clamped: 0 shows the source text, 2 gives index 1, the size text,
    // and 9 shows the descreen text.
    call(ports_.message, kTexts[std::clamp(reason, 1, 3) - 1]);
    if (cellsMode) return false;
    call(ports_.deletePreview);
    // The file goes as well, or the next LoadFilmPreview would bring the deleted strip back.
    if (IsFilmStripView()) {
        std::error_code ec;
        std::filesystem::remove(cache_.FilmPreviewPath(), ec);
    }
    return true;
}

// --- mirror and turns ---

std::vector<image::CImageBuffer*> FilmModeController::previewImages() {
    std::vector<image::CImageBuffer*> out;
    auto add = [&](image::CImageBuffer* img) {
        // Source and display may be the same buffer. Listing it once matters: mirrored twice it
        // would look unchanged, and turned twice by 90 degrees it would lie upside down.
        if (img && img->GetPixels() && std::find(out.begin(), out.end(), img) == out.end()) out.push_back(img);
    };
    if (IsFilmStripView()) {
        add(store_.GetSourceImage(0, true));
        add(store_.GetDisplayImage(0, true));
        return out;
    }
    for (int i = 0; i < 3; ++i) {
        add(store_.GetSourceImage(i, false));
        add(store_.GetDisplayImage(i, false));
    }
    return out;
}

void FilmModeController::OnMirror() {
    // With cells on show the button acts on the current one alone; otherwise it acts on the whole
    // preview.
    if (cellsShown()) {
        if (current_ < 0) return;
        Cell(current_).Mirror();
        cellViews_->RepaintCell(current_);
        RefreshStatus();
        return;
    }
    if (!(ports_.hasPreview && ports_.hasPreview())) return;
    // Pixels and record change together, because ResetPreviewOrientation later undoes exactly what
    // the record says.
    MirrorPreview();
    preview_.Mirror();
    view_.Repaint();
}

void FilmModeController::OnRotateRight() {
    if (cellsShown()) {
        if (current_ < 0) return;
        Cell(current_).Rotate(true);
        cellViews_->RepaintCell(current_);
        return;
    }
    if (!(ports_.hasPreview && ports_.hasPreview())) return;
    // The same pairing as in OnMirror: the images turn first, then the record takes direction 1, a
    // right turn.
    RotatePreviewRight();
    preview_.Rotate(1);
    view_.Repaint();
}

void FilmModeController::OnRotateLeft() {
    if (cellsShown()) {
        if (current_ < 0) return;
        Cell(current_).Rotate(false);
        cellViews_->RepaintCell(current_);
        return;
    }
    if (!(ports_.hasPreview && ports_.hasPreview())) return;
    RotatePreviewLeft();
    preview_.Rotate(0);
    view_.Repaint();
}

void FilmModeController::MirrorPreview() {
    image::CImageProcessor ip;
    for (image::CImageBuffer* img : previewImages()) ip.Mirror(img);
}

void FilmModeController::RotatePreviewRight() {
    image::CImageProcessor ip;
    for (image::CImageBuffer* img : previewImages()) ip.Rotate(img, 90);
    if (!IsFilmStripView() && cellsShown() && current_ >= 0)
        if (image::CImageBuffer* a = Cell(current_).view().adjusted()) ip.Rotate(a, 90);
}

void FilmModeController::RotatePreviewLeft() {
    image::CImageProcessor ip;
    for (image::CImageBuffer* img : previewImages()) {
        // A left turn is made of right turns: 90 + 180 = 270 degrees.
        ip.Rotate(img, 90);
        ip.Rotate(img, 180);
    }
    if (!IsFilmStripView() && cellsShown() && current_ >= 0)
        if (image::CImageBuffer* a = Cell(current_).view().adjusted()) {
            ip.Rotate(a, 90);
            ip.Rotate(a, 180);
        }
}

void FilmModeController::ResetPreviewOrientation() {
    // The images lie as turns(flip(mirror(scanned))) in the view's record: undo in reverse order.
    const int t = preview_.GetRotation() & 3;
    const bool mirrored = preview_.GetMirror() != 0, flipped = preview_.GetFlip() != 0;
    image::CImageProcessor ip;
    const std::vector<image::CImageBuffer*> images = previewImages();
    for (image::CImageBuffer* img : images) {
        // One recorded right turn needs 270 degrees more to come full circle, while three of them
        // (270) need just 90.
        if (t == 1) {
            ip.Rotate(img, 90);
            ip.Rotate(img, 180);
        } else if (t == 2) {
            ip.Rotate(img, 180);
        } else if (t == 3) {
            ip.Rotate(img, 90);
        }
        // A half turn followed by a mirror equals a flip across the other axis, and a flip is its
        // own inverse, so doing it once more removes it.
        if (flipped) {
            ip.Rotate(img, 180);
            ip.Mirror(img);
        }
        if (mirrored) ip.Mirror(img);
    }
    // The record is cleared last, after its values have steered the undoing; it is cleared even
    // when there were no images to turn.
    preview_.ResetOrientation();
}

}  // namespace k470::ds
