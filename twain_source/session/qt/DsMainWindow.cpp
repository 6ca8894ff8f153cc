#include "twain_source/session/DsMainWindow.h"

#include <QComboBox>
#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/image/CImageProcessor.h"
#include "platform/paths/Paths.h"
#include "platform/sti/StillImage.h"
#include "twain_source/adjust/qt/AdjustImageView.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/session/DsScanHost.h"
#include "twain_source/session/ModuleSession.h"
#include "twain_source/session/qt/ProgressViewChoice.h"
#include "twain_source/session/qt/DsUiThread.h"
#include "twain_source/ui/CScanSizeTable.h"
#include "twain_source/ui/qt/CAboutPanelDlg.h"
#include "twain_source/ui/TaskSlotWriter.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlg.h"
#include "twain_source/ui/qt/CFilmCells.h"
#include "twain_source/ui/qt/CGeneralDlg.h"
#include "twain_source/ui/qt/MainBatchHost.h"
#include "twain_source/ui/qt/MainSettingsWindow.h"
#include "twain_source/views/TaskRecord.h"

namespace k470::ds {

bool StillImagePresence::IsScannerPresent() {
    std::vector<std::string> devices;
    if (!platform::stillImage().deviceList(devices)) return false;
    return std::find(devices.begin(), devices.end(), std::string(platform::kStillImageDeviceName)) != devices.end();
}

namespace {

// The window with what it was made over; the adjustment page refers to these until it goes.
class DsMainScanDlg final : public CMainScanDlg, public ITaskPages {
public:
    DsMainScanDlg(std::unique_ptr<StillImagePresence> scanner, std::unique_ptr<DsContext> context,
                  std::unique_ptr<TaskSettings> task, MainScanPorts ports, AdjustImageView* adjust, QWidget* about)
        : CMainScanDlg(*scanner, std::move(ports), {nullptr, adjust, about}, *task), adjust_(adjust),
          scanner_(std::move(scanner)), context_(std::move(context)), task_(std::move(task)) {}
    // The adjustment page reads the window's preview side and frame list. Both are made again when
    // the window is bound to the module's session, so the page takes them after that.
    void AttachAdjustPage() { adjust_->AttachSources(Preview(), PreviewView()); }
    ~DsMainScanDlg() override {
        // The preview and the settings files let go of the panels, and the adjustment page goes before
        // the preview and the frames it reads.
        PreviewView().SetTask(nullptr, nullptr);
        Preview().SetJobTables(nullptr);
        Preview().basicControls = nullptr;
        SettingsWindow().SetPanels(nullptr);
        SettingsWindow().resetPanels = nullptr;
        SettingsWindow().panelHooks = {};
        if (CGeneralDlg* general = GeneralPage()) general->modeChanged = nullptr;
        PreviewView().SetTaskSlots(nullptr);
        delete adjust_;
    }
    // The film side over the window's store, view and panels, with its cells as the window's children.
    void BindFilm() {
        FilmModePorts ports;
        ports.generalSource = [this] { return filmSource_; };
        ports.setGeneralSource = [this](int src) { filmSource_ = src; };
        ports.hasPreview = [this] { return HasPreview(); };
        ports.simpleMode = [this] { return Controller().IsSimpleMode(); };
        ports.renderInputs = [this] { return Preview().Inputs(); };
        ports.closeBatch = [this] { Batch().EndBatchIfShown(); };
        ports.refreshStatus = [this] { RefreshStatus(); };
        ports.waitCursor = &WaitCursor();
        ports.placeStripView = [this] { PreviewView().PlaceOnPreviewArea(); };
        ports.toolButton = [this](int id, bool on) { Controller().EnableToolButton(id, on); };
        ports.enableContrast = [this](bool on) { Preview().UpdateAdjustControls(on ? 1 : 0); };
        ports.resetTaskAdjustments = [this](bool negative) {
            if (!taskAdjust_) return;
            for (int t = 0; t < kAdjustTasks; ++t) taskAdjust_->ResetTask(t, !negative);
        };
        // A cell's record and the window's task value: the cell's form of the record.
        ports.captureTaskFromPanels = [this](const ScanTaskParams& t) {
            ScanTaskParams r = t;
            return panels_ ? ToTaskRecord(*task_, filmTaskContext(), r) : r;
        };
        ports.applyTaskToPanels = [this](const ScanTaskParams& t) {
            if (panels_) ShowTask(FromTaskRecord(t, filmTaskContext(), *task_));
        };
        film_ = std::make_unique<FilmModeController>(*this, Store(), orientation_, Preview().Matcher(),
                                                     std::move(ports), platform::paths::modelDir());
        // A strip frame drawn or moved takes the balance of the film under it.
        PreviewView().SetFilmBalance(&frameBalance_);
        cells_ = std::make_unique<CFilmCells>(this, *film_);
        film_->SetCellViews(cells_.get());
        // The negative strip's preview is drawn through the preview view's balance curves.
        Preview().Renderer().filmBalance = [this](image::CImageBuffer& img) {
            const PrescanViewCore& v = PreviewView();
            film_->ApplyFilmBalance(img, {v.GetBalanceCurveR(), v.GetBalanceCurveG(), v.GetBalanceCurveB()});
        };
        // The status strip measures the current cell's crop while the cells show.
        filmCellStatusWindow = [this]() -> ui::IRect {
            const int c = film_->CurrentFilmFrame();
            if (c < 0 || c >= film_->FilmFrameCount() || cells_->Widget(c)->isHidden()) return {};
            FilmCellCore& cell = film_->Cell(c);
            return cell.model().GetScanWindow(cell.view().crop().fractions(), film_->IsNegativeFilm());
        };
        extraScriptStep = [this](const std::string& step) { return filmStep(step); };
        // With the cells shown the current cell turns; otherwise the preview, which is placed anew.
        orientationButton = [this](int id) {
            const bool cells = IsFilmMode() && film_->IsAutoCrop() && film_->CurrentFilmFrame() >= 0;
            if (id == kMirror)
                film_->OnMirror();
            else if (id == kRotateLeft)
                film_->OnRotateLeft();
            else
                film_->OnRotateRight();
            if (!cells && id != kMirror) PlaceTurnedPreview();
            RefreshStatus();
        };
        Preview().addFilmCellTasks = [this] { return addFilmCellTasks(); };
        Preview().filmPreviewStarting = [this] { film_->BeforeFilmPreview(); };
        Preview().filmPreviewDone = [this] { film_->OnFilmPreviewDone(); };
        // A settings file of another source switches through the film side, as the source step does.
        MainSettingsWindow::FilmHooks& f = SettingsWindow().film;
        f.selectSource = [this](int src) {
            filmSource_ = src;
            if (!film_->OnSourceChange(src)) return;
            Controller().Mode().film = src > 0;
            if (src > 0)
                General().SwitchToFilm(src);
            else
                General().SwitchToPlaten();
            Controller().ShowModeControls();
        };
        f.positiveFilm = [this] { return !film_->IsNegativeFilm(); };
        bindFilmSettingsFile(f);
        // The general page has asked about the preview already: the film side only enters or leaves.
        filmSourceChanged = [this](int src) {
            filmSource_ = src;
            film_->SwitchSource(src);
        };
    }

    // The scan in film mode with automatic crop: every selected cell's task and holder window become
    // a frame of the view's task list (preview-area pixels x 1000), with the cell's balance.
    bool addFilmCellTasks() {
        PrescanViewCore& view = PreviewView();
        view.SetMultiTask(1);
        view.RemoveAllFrames();
        CScanSizeTable sizes;
        sizes.InitAreaRects();
        sizes.InitPaperSizes();
        const int size = General().Size();
        FilmTaskContext ctx;
        ctx.negative = film_->IsNegativeFilm();
        ctx.simpleMode = Controller().IsSimpleMode();
        ctx.docWidthInches = sizes.GetWidthInches(size);
        ctx.docHeightInches = sizes.GetHeightInches(size);
        ctx.previewArea = sizes.GetAreaRect(size);
        const std::vector<FilmFrameTask> tasks = film_->BuildFilmTasks(ctx);
        for (const FilmFrameTask& t : tasks) {
            FrameEntry e;
            e.rect = t.frameRect;
            e.task = t.task;
            e.gains = {t.task.frameGains[0], t.task.frameGains[1], t.task.frameGains[2]};
            e.balance = std::make_unique<BalanceCurves>();
            const FilmBalanceCurves& c = film_->Cell(t.task.taskIndex).curves();
            e.balance->red = c[0], e.balance->green = c[1], e.balance->blue = c[2];
            view.frames().Append(std::move(e));
        }
        if (tasks.empty()) {
            DsMessageBox(IDS_SELECT_FILM);
            view.SetMultiTask(0);
            return false;
        }
        return true;
    }

    void InvalidateCurrentFilmFrame() override {
        const int c = film_->CurrentFilmFrame();
        if (c >= 0 && c < film_->FilmFrameCount()) cells_->RepaintCell(c);
    }
    // The film preview scan's calls.
    int IsNegativeFilm() override { return film_->IsNegativeFilm() ? 1 : 0; }
    int IsAutoLevel() override { return General().AutoLevel(); }
    void SaveFilmPreview(const image::CImageBuffer* img) override { film_->SaveFilmPreview(img); }
    void SetFilmFrameCount(int n) override { film_->SetFilmFrameCount(n); }
    void SetFilmFrameOriginalImage(const image::CImageBuffer& img, int i) override {
        film_->SetFilmFrameOriginalImage(img, i);
    }
    void SetFilmFrame(int i, std::unique_ptr<image::CImageBuffer> img, const image::ImageRect& scanRect,
                      const image::ImageRect& refRect, float widthInches, float heightInches,
                      const image::FrameGains& gains, int valid) override {
        film_->SetFilmFrame(i, std::move(img), {scanRect.left, scanRect.top, scanRect.right, scanRect.bottom},
                            {refRect.left, refRect.top, refRect.right, refRect.bottom}, widthInches, heightInches,
                            gains, valid);
    }
    image::CLookupTable* GetFilmBalanceCurve(int i, int channel) override {
        return film_->GetFilmBalanceCurve(i, channel);
    }
    // A loaded task's value shown: the general page, the panels and the window's controls for its mode.
    void ShowTask(const TaskShowState& s) override {
        General().EnableDescreen(s.descreenEnabled);
        if (CGeneralDlg* page = GeneralPage()) page->Refresh();
        if (panels_) panels_->ShowLoadedTask(s);
        if (s.colourStyle >= 0) Preview().EnableColorStyleButtons(s.colourStyle);
        Preview().UpdateAdjustControls(s.adjustControls ? 1 : 0);
        if (s.render) Preview().RenderPreview();
    }

    // The preview fills its frames' records from the window's task value and loads them back into it
    // (after the view is bound).
    void BindTaskUi(DsGlobals& g) {
        taskAdjust_ = &g.g_TaskAdjust;
        // The module's per-task slots, written as frames are made and before a scan.
        slots_ = std::make_unique<TaskSlotWriter>(TaskSlotArrays{g.g_TaskScan.data(), &g.g_TaskAdjust});
        slots_->generalSlot = [this](int s, int mode, int res, int descreen) {
            General().SetSlotPreset(s, mode, res, descreen);
        };
        PreviewView().SetTaskSlots(slots_.get());
        if (AdjustImageView* page = adjust_) {
            panels_ = &page->Panels();
            PreviewView().SetTask(task_.get(), this);
            // Every scan's tone and curve tables are the panels' (or, in a batch, each frame's).
            Preview().SetJobTables(&page->Panels().Tables());
            Preview().basicControls = [page](const AdjustControlStates& c) {
                page->SetBasicControls(c.brightness, c.contrast, c.gamma, c.threshold);
            };
            SettingsWindow().SetPanels(panels_);
            SettingsWindow().resetPanels = [page] { page->Panels().ResetAllPanels(); };
            MainSettingsWindow::PanelHooks& h = SettingsWindow().panelHooks;
            h.selectedPanel = [page] { return int(page->Panels().ActiveTool()); };
            h.selectPanel = [page](int panel) { page->ShowTool(AdjustPanels::Tool(panel)); };
            // A scan mode chosen in the general page's list or set by a settings file: the panels,
            // the basic panel's controls and the colour-style buttons take its form.
            h.modeChanged = [this, page] {
                page->OnScanModeChange();
                Preview().EnableColorStyleButtons(page->Panels().Env().Kind() == ModeKind::Colour ? 1 : 0);
                Preview().UpdateAdjustControls(Preview().HasPreview() ? 1 : 0);
            };
            if (CGeneralDlg* general = GeneralPage()) general->modeChanged = h.modeChanged;
        }
    }

private:
    TaskContext filmTaskContext() {
        TaskContext ctx;
        ctx.filmMode = true;
        ctx.filmCell = true;
        ctx.autoCrop = film_->IsAutoCrop() != 0;
        ctx.autoLevel = General().AutoLevel() != 0;
        ctx.basicDepthHost = BasicDepthHost();
        return ctx;
    }

    // FilmSettings.dat's side of the cells: what the session save writes (count, current, each cell's
    // record and image) and what the next start puts back.
    void bindFilmSettingsFile(MainSettingsWindow::FilmHooks& f) {
        f.cellCount = [this] { return film_->FilmFrameCount(); };
        f.currentCell = [this] { return film_->CurrentFilmFrame(); };
        // Shown among the window's cells (the window itself may be hidden by the exit's second save).
        f.currentCellVisible = [this] {
            const int c = film_->CurrentFilmFrame();
            return c >= 0 && !cells_->Widget(c)->isHidden();
        };
        f.captureCurrentCell = [this] {
            const int c = film_->CurrentFilmFrame();
            if (c < 0 || !panels_) return;
            FilmCellModel& m = film_->Cell(c).model();
            ScanTaskParams t = m.settings();
            m.SetSettings(ToTaskRecord(*task_, filmTaskContext(), t));
        };
        f.cell = [this](int i) {
            FilmCellCore& cell = film_->Cell(i);
            settings::FilmCellRecord r;
            const CropFractions c = cell.view().crop().fractions();
            r.crop[0] = float(c.left), r.crop[1] = float(c.top), r.crop[2] = float(c.right),
            r.crop[3] = float(c.bottom);
            r.scanRect = cell.model().scanRect();
            r.task = cell.model().settings();
            r.flip = r.task.flip, r.mirror = r.task.mirror, r.quarterTurns = r.task.quarterTurns;
            r.valid = cell.model().valid();
            return r;
        };
        f.saveImage = [this](int i, const std::filesystem::path& file) {
            film_->Cell(i).view().SaveFrameImage(FrameCache(file.parent_path()), i);
        };
        f.setFilmType = [this](bool negative) {
            const int src = negative ? FilmModeController::kNegative : FilmModeController::kPositive;
            filmSource_ = src;
            if (!film_->IsFilmMode() || film_->SourceSelection() != src) film_->EnterFilmMode();
            SetEnabled(kFilmScan, true);
        };
        f.noCells = [this](bool) {
            film_->ShowFilmFrames(false);
            film_->SetFilmFrameCount(0);
            SetEnabled(kFilmScan, true);
        };
        f.restoreCells = [this](const settings::FilmSettingsRecord& r, int select) { restoreFilmCells(r, select); };
    }

    void restoreFilmCells(const settings::FilmSettingsRecord& r, int select) {
        const int n = int(r.cells.size());
        if (n == 0) {
            SettingsWindow().film.noCells(false);
            return;
        }
        select = std::clamp(select, 0, n - 1);
        // No cell is current while they are filled: the first selection below captures nothing.
        film_->SetFilmFrameCount(0);
        film_->SetFilmFrameCount(n);
        for (int i = 0; i < n; ++i) {
            const settings::FilmCellRecord& rec = r.cells[size_t(i)];
            FilmCellCore& cell = film_->Cell(i);
            ScanTaskParams t = rec.task;
            t.flip = rec.flip, t.mirror = rec.mirror, t.quarterTurns = rec.quarterTurns;
            cell.model().SetSettings(t);
            cell.model().SetScanRect(rec.scanRect);
            cell.model().SetValid(rec.valid);
            cell.view().crop().SetFractions({rec.crop[0], rec.crop[1], rec.crop[2], rec.crop[3]}, 0, 0);
            PreviewView().CopyTaskToSlot(t, i);
        }
        // The images were saved turned as their cells show them; each is balanced again over its crop.
        const FrameCache cache(DataFolder());
        for (int i = 0; i < n; ++i) film_->LoadFrameImage(cache, i);
        film_->LayoutFilmFrames(n);
        for (int i = 0; i < n; ++i) {
            FilmCellCore& cell = film_->Cell(i);
            const int turns = cell.model().quarterTurns();
            if ((turns == 0 || turns == 2) && cell.model().valid() && size_t(i) < film_->CellRects().size()) {
                const ui::IRect& box = film_->CellRects()[size_t(i)];
                cell.model().FitView(box.Width(), box.Height());
                const ui::IRect& view = cell.model().geometry().view;
                cell.view().crop().LayoutCrop(view.Width(), view.Height());
            }
        }
        film_->ShowFilmFrames(true);
        film_->SelectFilmFrame(select);
        film_->Cell(select).model().SetSelected(1);
        cells_->RepaintCell(select);
        film_->SetFilmScanReady(true);
        Preview().SetPreviewDone(true);
        SetEnabled(kPicture22, true);
        SetEnabled(kTaskSettings, false);
    }

    // The film script step cell:N: a click on cell N's toggle, which makes the cell current and
    // selects it or takes it out of the scan.
    bool filmStep(const std::string& step) {
        if (step.rfind("cell:", 0) != 0) return false;
        char* end = nullptr;
        const long i = std::strtol(step.c_str() + 5, &end, 10);
        if (step.size() == 5 || *end != '\0' || i < 0 || i >= kMaxFilmCells) return false;
        CFilmFrameDlg* cell = cells_->Widget(int(i));
        const ui::IRect& t = film_->Cell(int(i)).model().geometry().toggle;
        ScriptPress(cell, step, QPoint((t.left + t.right) / 2, (t.top + t.bottom) / 2));
        return true;
    }

    // The preview view's orientation record as the film side reads and resets it.
    struct ViewOrientation final : IPreviewOrientation {
        DsMainScanDlg* w;
        explicit ViewOrientation(DsMainScanDlg* window) : w(window) {}
        int GetRotation() const override { return w->PreviewView().GetRotation(); }
        int GetMirror() const override { return w->PreviewView().GetMirror(); }
        int GetFlip() const override { return w->PreviewView().GetFlip(); }
        void Rotate(int d) override { w->PreviewView().Rotate(d); }
        void Mirror() override { w->PreviewView().Mirror(); }
        void ResetOrientation() override { w->PreviewView().ResetOrientation(); }
    } orientation_{this};
    // The film balance of a strip frame: measured on the unadjusted strip under the frame, the
    // frame's curves rebuilt; the strip itself is left as it is.
    struct FrameBalance final : IFilmBalance {
        DsMainScanDlg* w;
        explicit FrameBalance(DsMainScanDlg* window) : w(window) {}
        FrameGains ComputeFrameBalance(const NormFrame& n, BalanceCurves& out) override {
            FrameGains gains;
            // Only the strip's frames are balanced; a platen frame keeps what it has.
            if (!w->IsFilmStripView()) return gains;
            image::CImageBuffer* img = w->Preview().GetWorkingPreview(w->DocSizeIndex());
            if (!img || !img->GetPixels()) return gains;
            const int iw = img->GetWidth(), ih = img->GetHeight();
            image::FrameGains measured;
            image::FilmBalanceParams fb;
            fb.filmFlag = static_cast<uint8_t>(w->IsNegativeFilm() ? 1 : 0);
            fb.image = img;
            fb.rect = {int(iw * n.left), int(ih * n.top), int(iw * n.right), int(ih * n.bottom)};
            fb.gains = &measured;
            fb.tables[0] = &out.red, fb.tables[1] = &out.green, fb.tables[2] = &out.blue;
            fb.restretch = w->IsAutoLevel();
            fb.apply = 0;
            if (image::CImageProcessor().AutoFilmBalance(fb) != 1) return gains;
            return {measured.gain[0], measured.gain[1], measured.gain[2]};
        }
    } frameBalance_{this};
    int filmSource_ = 0;
    TaskAdjustTable* taskAdjust_ = nullptr;
    std::unique_ptr<FilmModeController> film_;
    std::unique_ptr<CFilmCells> cells_;
    AdjustImageView* adjust_;
    AdjustPanels* panels_ = nullptr;
    std::unique_ptr<TaskSlotWriter> slots_;
    std::unique_ptr<StillImagePresence> scanner_;
    std::unique_ptr<DsContext> context_;
    // The current task's value, which the general and the adjustment pages edit.
    std::unique_ptr<TaskSettings> task_;
};

}  // namespace

std::unique_ptr<IDsWindow> MakeMainScanWindow(DsGlobals& g) {
    std::string why;
    if (!EnsureQtApplication(&why)) {
        // A host that hides the window needs none: without a screen the source scans without one,
        // from the negotiated values. A window to show is an error the user is told of.
        if (g.g_bUiHidden) return nullptr;
        DsLog("the scanning window cannot be made: " + why);
        throw std::runtime_error(why);
    }
    auto context = std::make_unique<DsContext>();
    context->restrictedHost = g.g_bBasicDepthHost != 0;
    auto task = std::make_unique<TaskSettings>();

    MainScanPorts ports;
    ports.busy = [&g] { return g.engineState.busy != 0; };
    ports.startTaskScan = [&g] {
        g.g_nTaskCounter = 0;
        g.ScanFromDialogFlag = 1;
    };

    auto* adjust = new AdjustImageView(g.g_TaskAdjust, *context, *task);
    auto window = std::make_unique<DsMainScanDlg>(std::make_unique<StillImagePresence>(), std::move(context),
                                                  std::move(task), std::move(ports), adjust, new CAboutPanelDlg);
    window->SetHostFlags(g.g_bBasicDepthHost != 0, [&g] { return g.g_bUiHidden != 0; });
    window->SetViewSession(ViewSessionRefs{g.g_bMultiTask, g.g_nFrameCount, g.PreviewZoomValue, g.g_bBasicDepthHost});
    window->PreviewView().uiHidden = [&g] { return g.g_bUiHidden != 0; };
    window->AttachPreview({&g.g_nTaskCounter, &g.g_bDriverErrorShown, &g.PreviewLineWidth, &g.PreviewZoomValue});
    window->AttachAdjustPage();
    window->SetTaskAdjustTable(&g.g_TaskAdjust);
    window->BindTaskUi(g);
    window->BindFilm();
    window->SetScript(g.switches.uiScript);
    return window;
}

void InstallMainWindow(DsGlobals& g) {
    static const bool progressInstalled = [] {
        SetProgressViewMaker([](const ModuleSwitches& switches) { return MakeProgressView(switches); });
        return true;
    }();
    (void)progressInstalled;
    if (g.makeMainWindow) return;
    g.makeMainWindow = [&g] { return MakeMainScanWindow(g); };
    // Between the host's calls the source's own thread gives the window its idle ticks. The thread
    // outlives any one session, so it looks the module's session up at each tick.
    SetUiIdleWork([] {
        if (IDsWindow* w = G().m_pMainWnd)
            w->PreTranslate(nullptr);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
}

}  // namespace k470::ds
