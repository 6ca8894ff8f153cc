#pragma once
// The main window's film side without widgets: switching the source between platen and film, the
// film states (frame cells with automatic crop, the film strip view without), the frame cells' places,
// selection and zoom, the film preview file, the film balance step of the rendering, and the mirror
// and rotate buttons with their image passes. The window's widgets, the general and basic panels and
// the rest of the data source are reached through the ports below; tests record them.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "twain_source/ui/MainScanController.h"
#include "twain_source/views/FilmCellCore.h"
#include "twain_source/views/FrameCache.h"
#include "twain_source/views/IColorMatcher.h"
#include "twain_source/views/PreviewRenderer.h"
#include "twain_source/views/ShellPorts.h"

namespace k470::ds {

// Where the cells' widgets are and whether they show.
class IFilmCellViews {
public:
    virtual ~IFilmCellViews() = default;
    virtual void PlaceCell(int i, const ui::IRect& r) = 0;  // window coordinates
    virtual void ShowCell(int i, bool show) = 0;
    virtual void RepaintCell(int i) = 0;
};

// The preview view's record of how its images lie (quarter turns, mirror, flip; Orientation's rules).
class IPreviewOrientation {
public:
    virtual ~IPreviewOrientation() = default;
    virtual int GetRotation() const = 0;
    virtual int GetMirror() const = 0;
    virtual int GetFlip() const = 0;
    virtual void Rotate(int direction) = 0;  // 0 left, 1 right
    virtual void Mirror() = 0;
    virtual void ResetOrientation() = 0;
};

// What the film side asks of the panels and the rest of the window.
struct FilmModePorts {
    std::function<bool(int reason)> confirmDiscardPreview;  // the general panel's OK/Cancel question
    std::function<void(int s)> setGeneralSource;            // combo 10024 and its stored index
    std::function<int()> generalSource;
    std::function<void()> dropPreviewFlags;                  // preview done and the store's flag
    std::function<void(bool on)> enableContrast;             // basic panel's 10038/10047
    std::function<void()> closeBatch;                        // batch shown: frames dropped, dialog hidden
    std::function<void(int32_t on)> setMultiTask;            // the process-wide MultiTaskFlag
    std::function<void(int sel, bool enabled)> setDescreen;  // general panel's 10027
    std::function<void(bool on)> setAutoLevelShown;
    std::function<void(bool on)> enableColourStyle;
    std::function<void(int s)> setSharpness;  // basic panel's combo and stored value
    std::function<void(bool show)> showThresholdControls;
    std::function<void()> resetPanelsToDefaults;  // general, adjust, basic, curve, levels, HSL
    std::function<void(bool show)> showRulers;    // both rulers and the units button
    std::function<bool()> hasPreview;
    std::function<bool()> simpleMode;
    std::function<void()> deletePreview;  // ClearPreviewImages + DeletePreview
    std::function<void()> renderPreview;
    std::function<void()> refreshStatus;
    std::function<void(const ScanTaskParams& t)> applyTaskToPanels;
    std::function<ScanTaskParams(const ScanTaskParams& t)> captureTaskFromPanels;
    std::function<RenderInputs()> renderInputs;  // the live panels and the mode
    std::function<void(int textId)> message;     // an OK-only information box
    IWaitCursor* waitCursor = nullptr;           // the window's counted wait cursor
    // The film strip view: the preview view moves onto the strip's area and takes its scroll sizes.
    std::function<void()> placeStripView;
    std::function<void(bool on)> enablePreviewView;
    // Every task slot's adjustments back to their defaults (master gamma 2.2 for negative film).
    std::function<void(bool negative)> resetTaskAdjustments;
    // A tool button on or off with the pictures of that state (none: only its enabled state).
    std::function<void(int id, bool on)> toolButton;
};

class FilmModeController final : public IFilmCellHost {
public:
    enum Source { kPlaten = 0, kNegative = 1, kPositive = 2 };

    FilmModeController(IMainScanView& view, IPreviewStore& store, IPreviewOrientation& preview, IColorMatcher& matcher,
                       FilmModePorts ports, std::filesystem::path dataDir);
    // The cells' widgets (made over this controller's cells, so set after it); none: nothing shows.
    void SetCellViews(IFilmCellViews* views) { cellViews_ = views ? views : &noViews_; }

    // State the window and the data source read.
    int IsFilmMode() const { return film_; }
    bool IsNegativeFilm() const override { return negative_ != 0; }
    int IsAutoCrop() const { return autoCrop_; }
    bool IsFilmStripView() const { return film_ && !autoCrop_; }
    void SetAutoCrop(int on) { autoCrop_ = on ? 1 : 0; }
    int SourceSelection() const { return source_; }
    // Read by the scan-table builder: set exactly for negative film with automatic crop, so a
    // simple-mode scan gets the master gamma 2.2 the simple-mode preview showed.
    uint8_t GetFilmGammaFlag() const { return filmGamma_; }
    bool IsAutoLevel() const override { return autoLevel_; }
    void SetAutoLevel(bool on) { autoLevel_ = on; }

    // Source combo 10086; s is the new selection. False when the change was refused (the combo goes
    // back to SourceSelection()).
    bool OnSourceChange(int s);
    // The same change once the preview question was answered elsewhere (the general page asks its
    // own): film or platen, the film type, then the film gamma.
    void SwitchSource(int s);
    void EnterFilmMode();
    void LeaveFilmMode();
    void SetFilmScanReady(bool ready);
    void SetFilmControlState(bool film);
    void SetupFilmStripView();

    // Cells.
    FilmCellCore& Cell(int i) { return *cells_[size_t(std::clamp(i, 0, kMaxFilmCells - 1))]; }
    int FilmFrameCount() const { return count_; }
    void SetFilmFrameCount(int n);
    void LayoutFilmFrames(int count);
    void ShowFilmFrames(bool show);
    const std::vector<ui::IRect>& CellRects() const { return rects_; }
    void SelectFilmFrame(int i) override;
    void ToggleFilmFrameZoom(int i) override;
    void ZoomFilmFrame(int i, bool enlarge);
    int EnlargedFilmFrame() const { return enlarged_; }
    int CurrentFilmFrame() const override { return current_; }
    void RefreshStatus() override;
    RenderInputs FrameRenderInputs(int i) override;
    IColorMatcher& Matcher() override { return matcher_; }
    IWaitCursor* WaitCursor() override { return ports_.waitCursor; }
    // The film preview's frame i: the scanned image and the balanced one with its data.
    void SetFilmFrameOriginalImage(const image::CImageBuffer& img, int i);
    // Before the film preview reads the holder: nothing can be scanned and the cells are hidden; the
    // strip view returns to zoom 1 on its area.
    void BeforeFilmPreview();
    // The frames of a film preview are in: the cells are laid out and shown, the first current and
    // selected, the film buttons usable, the adjustments of every task reset. In the strip view the
    // strip (drawn by the window) can be scanned.
    void OnFilmPreviewDone();
    void SetFilmFrame(int i, std::unique_ptr<image::CImageBuffer> img, const ui::IRect& scanRect,
                      const ui::IRect& refRect, float widthInches, float heightInches, const image::FrameGains& gains,
                      int valid);
    image::CLookupTable* GetFilmBalanceCurve(int i, int channel);
    // The scan's film tasks: the current cell's settings captured, then every selected cell's task.
    // Empty when no cell is selected (the scan then says "Please Select  Film !").
    std::vector<FilmFrameTask> BuildFilmTasks(const FilmTaskContext& ctx);

    // The film balance step of the preview rendering: film strip view with negative film only. The
    // rendering holds the wait cursor over the whole film strip pass, this step included.
    void ApplyFilmBalance(image::CImageBuffer& img, const FilmBalanceCurves& curves);
    // The same over the preview view's curves (a missing curve leaves its channel alone).
    void ApplyFilmBalance(image::CImageBuffer& img, const std::array<const image::CLookupTable*, 3>& curves);

    // FilmPreview.tif: the store takes the strip; the file is replaced through a temporary. A failed
    // write keeps the old file and answers false (logged, silent to the user).
    bool SaveFilmPreview(const image::CImageBuffer* img);
    // The strip from FilmPreview.tif; false (and nothing changes) when it is missing or not a TIFF.
    bool LoadFilmPreview();
    // Cell i's frame from its FilmImage<i>.tif at start-up, balanced again over the crop restored
    // before it and rendered. The film buttons (frame tool, mirror, turns) follow each read: on when
    // the file gave an image, off otherwise. False when there was no image.
    bool LoadFrameImage(const FrameCache& cache, int i);
    // Reason 1 source, 2 document size, 3 descreen. False when the preview stays (film cells).
    bool ConfirmPreviewDeletion(int reason);

    // Buttons 10088-10090 and the passes behind them.
    void OnMirror();
    void OnRotateLeft();
    void OnRotateRight();
    void MirrorPreview();
    void RotatePreviewRight();
    void RotatePreviewLeft();
    // Undoes exactly what the images went through (left for one turn, right for three, a half turn
    // for two, the mirror and the flip), then resets the view's record: images and record agree.
    void ResetPreviewOrientation();

private:
    bool cellsShown() const;
    // The frame tool, mirror and both turns.
    void enableFilmButtons(bool on);
    std::vector<image::CImageBuffer*> previewImages();
    void updateFilmGamma() { filmGamma_ = (film_ && negative_ && autoCrop_) ? 1 : 0; }

    IMainScanView& view_;
    struct NoCellViews final : IFilmCellViews {
        void PlaceCell(int, const ui::IRect&) override {}
        void ShowCell(int, bool) override {}
        void RepaintCell(int) override {}
    } noViews_;
    IFilmCellViews* cellViews_ = &noViews_;
    IPreviewStore& store_;
    IPreviewOrientation& preview_;
    IColorMatcher& matcher_;
    FilmModePorts ports_;
    FrameCache cache_;
    std::array<std::unique_ptr<FilmCellCore>, kMaxFilmCells> cells_;
    std::vector<ui::IRect> rects_;
    int film_ = 0;
    int negative_ = 1;
    int source_ = kPlaten;
    int autoCrop_ = 0;
    bool autoLevel_ = false;
    uint8_t filmGamma_ = 0;
    int count_ = 0;
    int current_ = -1;
    int enlarged_ = -1;
    bool shown_ = false;
};

}  // namespace k470::ds
