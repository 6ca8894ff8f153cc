#include "twain_source/ui/qt/CMainScanDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/ui/qt/CSkinButton.h"
#include "common/ui/qt/FramelessDrag.h"
#include "common/ui/qt/QtScreenMetrics.h"
#include "common/ui/qt/SkinPalette.h"
#include "common/ui/qt/SkinPictures.h"
#include "platform/paths/Paths.h"
#include "platform/ui/MessageSink.h"
#include "platform/ui/qt/QtMessageSink.h"
#include "twain_source/engine/CScanJob.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/res/skin/DsSkin.h"
#include "common/image/CImageFileCodec.h"
#include "twain_source/ui/CScanSizeTable.h"
#include "twain_source/ui/PreviewController.h"
#include "twain_source/ui/qt/CGeneralDlg.h"
#include "twain_source/ui/qt/CMainPreview.h"
#include "twain_source/ui/qt/CMainScanDlgInternal.h"
#include "twain_source/ui/qt/CInfoDlg.h"
#include "twain_source/ui/qt/CTaskButtonsDlg.h"
#include "twain_source/ui/qt/MainBatchHost.h"
#include "twain_source/views/qt/CMultiScanDlg.h"
#include "twain_source/ui/qt/MainSettingsWindow.h"
#include "twain_source/ui/qt/QtFileChooser.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/qt/RulerWidget.h"

namespace k470::ds {

using mainscan::Q;
using mainscan::SizeTable;
using mainscan::Text;

namespace {
// The command values of a window that no data source holds (demos, tests of the widgets).
struct LocalSession {
    int32_t transfer = 0, driverError = 0, lineWidth = 0;
    float zoom = 1.0f;
};
LocalSession g_localSession;

// The process's message sink at the time of each box (tests and programs replace it).
struct ProcessSink final : platform::IMessageSink {
    platform::MsgAnswer show(const std::string& text, const std::string& caption, platform::MsgButtons buttons,
                             platform::MsgIcon icon) override {
        return platform::messageBox(text, caption, buttons, icon);
    }
};

// Puts `behind` back as the process's sink when `mine` is the sink in force.
void removeSink(const std::shared_ptr<platform::IMessageSink>& mine, std::shared_ptr<platform::IMessageSink> behind) {
    auto current = platform::setMessageSink(std::move(behind));
    if (current != mine) platform::setMessageSink(std::move(current));
}

}  // namespace

// The boxes the window's handlers raise: over the window and through its modal runner. A scripted
// window never waits for a user, and a box raised off the window's thread cannot be shown there:
// those go to the sink behind (which writes them to standard error and answers the default button).
class CMainScanDlg::WindowBoxSink final : public platform::IMessageSink {
public:
    WindowBoxSink(CMainScanDlg& w, std::shared_ptr<platform::IMessageSink> behind)
        : w_(w), behind_(std::move(behind)) {}
    platform::MsgAnswer show(const std::string& text, const std::string& caption, platform::MsgButtons buttons,
                             platform::MsgIcon icon) override {
        if (w_.scripted_ || QThread::currentThread() != w_.thread()) return behind_->show(text, caption, buttons, icon);
        return platform::showMessageBox(&w_, w_.ModalRunner(), text, caption, buttons, icon);
    }
    const std::shared_ptr<platform::IMessageSink>& behind() const { return behind_; }

private:
    CMainScanDlg& w_;
    std::shared_ptr<platform::IMessageSink> behind_;
};

// The load and save buttons' file dialogs: a scripted step's path once, else the chooser set by the
// caller, else Qt's dialog.
class CMainScanDlg::ChooserProxy final : public IFileChooser {
public:
    explicit ChooserProxy(CMainScanDlg& w) : w_(w), qt_(&w, w.ModalRunner()) {}
    std::optional<std::filesystem::path> next;
    std::optional<std::filesystem::path> Open(const std::string& filter, const std::string& suffix) override {
        if (next) return take();
        return w_.chooser_ ? w_.chooser_->Open(filter, suffix) : qt_.Open(filter, suffix);
    }
    std::optional<std::filesystem::path> Save(const std::string& filter, const std::string& suffix) override {
        if (next) return take();
        return w_.chooser_ ? w_.chooser_->Save(filter, suffix) : qt_.Save(filter, suffix);
    }

private:
    std::optional<std::filesystem::path> take() {
        auto p = std::move(next);
        next.reset();
        return p;
    }
    CMainScanDlg& w_;
    QtFileChooser qt_;
};

// What the preview view asks of and tells the window.
class CMainScanDlg::ViewHost final : public IMainDlgQuery, public IMainDlgActions {
public:
    explicit ViewHost(CMainScanDlg& w) : w_(w) {}

    bool IsFilmMode() override { return w_.controller_->Mode().film; }
    bool IsAutoCrop() override { return w_.general_->AutoCrop() != 0; }
    bool IsFilmStripView() override { return w_.IsFilmStripView(); }
    bool IsAutoLevel() override { return !IsFilmMode() && w_.general_->AutoLevel() != 0; }
    bool HasPreview() override { return w_.HasPreview(); }
    bool HasStoredPreview() override { return w_.HasPreview(); }
    int GetDocSizeIndex() override { return w_.DocSizeIndex(); }
    image::CImageBuffer* GetOriginalPreview(int docSize) override {
        return w_.store_.GetDisplayImage(docSize, w_.IsFilmStripView());
    }
    ui::IRect GetPreviewAreaRect() override { return PreviewAreaRect(w_.IsFilmStripView(), turns()); }
    ui::IRect GetZoomedAreaRect(float zoom, int, int) override {
        return ZoomedAreaRect(IsFilmMode(), zoom, turns(), w_.metrics_->scrollBarExtent());
    }
    ui::IRect GetSourceAreaRect() override { return SourceAreaRect(w_.IsFilmStripView()); }
    int GetToolMode() override { return w_.controller_->ToolMode(); }
    IJobView* GetJobView() override { return w_.batch_ ? &w_.batch_->Jobs() : nullptr; }

    void SetToolCursor(int cursorId, int) override {
        if (w_.view_) w_.view_->viewport()->setCursor(CPrescanView::ToolCursorShape(cursorId));
    }
    void UpdateRulers() override { w_.UpdateRulers(); }
    void SyncRulerToScroll(int axis) override { w_.SyncRulerToScroll(axis); }
    void MoveRulerMarker(int x, int y) override {
        w_.horz_->MoveMarker(x, y);
        w_.vert_->MoveMarker(x, y);
    }
    void RenderPreview() override {
        if (w_.renderPreview) w_.renderPreview();
        w_.RefreshStatus();
    }
    void EnableHandButton(bool on) override { w_.controller_->EnableHandButton(on); }
    void MoveView(const ui::IRect& r) override {
        if (w_.view_) w_.view_->setGeometry(Q(r));
    }
    void EnableWindows(bool on) override { w_.setEnabled(on); }

private:
    int turns() const { return w_.viewCore_ ? w_.viewCore_->GetRotation() : 0; }
    CMainScanDlg& w_;
};

QRegion CMainScanDlg::WindowShape() {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 601, 478), kMaskCornerDiameter / 2.0, kMaskCornerDiameter / 2.0);
    return QRegion(0, 0, kMainWidth, kMainHeight / 2).united(QRegion(rounded.toFillPolygon().toPolygon()));
}

CMainScanDlg::CMainScanDlg(IScannerPresence& scanner, MainScanPorts ports, std::array<QWidget*, 3> pages,
                           TaskSettings& task, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), pages_(pages), jobs_(new CScanJob[8]),
      curveJobs_(new CScanJob[8]), task_(task),
      general_(std::make_unique<GeneralSettingsModel>(DefaultMainSettings(false), false, task)), scanner_(scanner) {
    initDsSkin();
    setObjectName("CMainScanDlg");
    setFixedSize(kMainWidth, kMainHeight);
    ui::applySkinPalette(this);
    setMask(WindowShape().intersected(QRegion(rect())));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    move(screen.x() + screen.width() / 2 - kMainWidth / 2, screen.y() + screen.height() / 2 - kMainHeight / 2);

    for (const MainButton& b : MainButtons()) {
        auto* w = new ui::CSkinButton(this, b.id);
        w->SetBitmaps(b.normal, b.down, b.hover, b.disabled);
        if (b.tooltip) w->SetTooltipText(Text(b.tooltip));
        w->setGeometry(Q(b.rect));
        controls_[b.id] = w;
    }
    // The vivid style's picture shares a corner with the settings button, which must stay whole.
    controls_[kStyleVividPicture]->stackUnder(controls_[kTaskSettings]);
    source_ = new QComboBox(this);
    for (int id : {IDS_SOURCE_PLATEN, IDS_SIMPLE_NEGATIVE_FILM, IDS_SIMPLE_POSITIVE_FILM}) source_->addItem(Text(id));
    source_->setGeometry(kSourceComboRect.left, kSourceComboRect.top, kSourceComboRect.Width(), 24);
    controls_[kSourceCombo] = source_;
    source_->setProperty("controlId", int(kSourceCombo));
    // Without a general page of the caller's, the window makes its own over its settings.
    if (!pages_[0]) pages_[0] = new CGeneralDlg;
    for (QWidget* p : pages_)
        if (p) p->setParent(this);

    fillPorts(ports);
    controller_ = std::make_unique<MainScanController>(*this, scanner, std::move(ports));
    connectButtons();
    controller_->SetHelpPage(folder() / "help" / "index.html");
#ifndef QT_NO_SESSIONMANAGER
    // The desktop session asks to end: refused while a scan runs.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& m) {
            if (!controller_->OnQueryEndSession() && m.allowsInteraction()) m.cancel();
        });
#endif
    // Esc cancels from any control (the skinned buttons keep every key they get to themselves).
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, [this] { controller_->OnCancelKey(); });
    drag_ = new ui::FramelessDrag(this, [this] { return ui::IRect{0, 0, width() - 40, 45}; });
    SetVisible(kPicture22, false);
    controller_->ShowModeControls();
    controller_->DisableToolButtons();

    ownMetrics_ = std::make_unique<ui::QtScreenMetrics>();
    metrics_ = ownMetrics_.get();
    horz_ = new CHorzRuler(this);
    vert_ = new CVertRuler(this);
    buildView(ViewSessionRefs{ownMultiTask_, ownFrameCount_, ownZoom_, ownHostFlag_});
    wireGeneralPage();
    AttachPreview(
        {&g_localSession.transfer, &g_localSession.driverError, &g_localSession.lineWidth, &g_localSession.zoom});

    sink_ = std::make_unique<ProcessSink>();
    settingsWindow_ = std::make_unique<MainSettingsWindow>(*this, *sink_);
    buildSettingsFiles();
    batch_ = std::make_unique<MainBatchHost>(*this, *sink_);
}

// The ports the caller left empty go to the window's own closing, saving, jobs and preview.
void CMainScanDlg::fillPorts(MainScanPorts& ports) {
    if (!ports.requestClose) ports.requestClose = [this](int32_t defer) { RequestClose(defer); };
    if (!ports.saveSession) ports.saveSession = [this] { SaveSessionState(); };
    if (!ports.scanJobsReady)
        ports.scanJobsReady = [this](CScanJob* j, CScanJob* c) {
            // Disabled while the task's jobs are scanned, as after the Scan button.
            setEnabled(false);
            ScanJobsReady(j, c);
        };
    if (!ports.sizeSelection) ports.sizeSelection = [this] { return general_->Size(); };
    if (!ports.hasPreview) ports.hasPreview = [this] { return HasPreview(); };
    if (!ports.deletePreview) ports.deletePreview = [this] { DeletePreview(); };
    if (!ports.renderForMode)
        ports.renderForMode = [this](bool simple) {
            if (mainPreview_) mainPreview_->RenderForMode(simple);
        };
    if (!ports.enableWindow) ports.enableWindow = [this] { setEnabled(true); };
    if (!ports.endBatchIfSimple)
        ports.endBatchIfSimple = [this](bool simple) {
            if (simple && batch_) batch_->EndBatchIfShown();
        };
    if (!ports.multiTaskWithFrames)
        ports.multiTaskWithFrames = [this] {
            return viewCore_->frames().IsMultiTask() != 0 && viewCore_->frames().size() > 0;
        };
    if (!ports.buildJobs)
        ports.buildJobs = [this](int task, CScanJob* jobs, CScanJob* curveJobs) {
            // The same state, questions and tables as the Scan button's.
            FileSystemDiskSpace disk;
            ScanJobBuilder builder(*mainPreview_, disk);
            return builder.BuildScanJobs(mainPreview_->Commands().GatherJobInputs(), jobs, task, curveJobs,
                                         mainPreview_->JobTables()) == 1;
        };
}

void CMainScanDlg::connectButtons() {
    const auto on = [this](int id, std::function<void()> f) {
        if (auto* b = qobject_cast<ui::CSkinButton*>(controls_[id])) connect(b, &QAbstractButton::clicked, this, f);
    };
    on(kModeSwitch, [this] { controller_->OnModeToggle(); });
    on(kGeneralPage, [this] { controller_->OnGeneralPage(); });
    on(kAdjustPage, [this] { controller_->OnAdjustImagePage(); });
    on(kAboutPage, [this] { controller_->OnAboutPage(); });
    on(kExit, [this] { controller_->OnExit(); });
    on(kFrameTool, [this] { controller_->OnToolSelect(); });
    on(kHandTool, [this] { controller_->OnToolDrag(); });
    on(kZoomTool, [this] { controller_->OnToolZoom(); });
    on(kTaskSettings, [this] { OnSettingsDialog(); });
    on(kHelp, [this] { controller_->OnHelp(); });
    const int tasks[5] = {kTaskPhoto, kTaskMagazine, kTaskOcr, kTaskWeb, kTaskCustom};
    for (int t = 0; t < 5; ++t) on(tasks[t], [this, t] { controller_->OnTask(t, jobs_.get(), curveJobs_.get()); });
    on(kUnits, [this] { OnUnits(); });
    on(kPreviewSimple, [this] { mainPreview_->Commands().OnPreview(); });
    on(kPreviewAdvanced, [this] { mainPreview_->Commands().OnPreview2(); });
    on(kScan, [this] { mainPreview_->Commands().OnScan(); });
    on(kBatch, [this] { batch_->OnBatchScan(); });
    on(kStyleVivid, [this] { mainPreview_->Commands().OnColorStyleVivid(); });
    on(kStyleCommon, [this] { mainPreview_->Commands().OnColorStyleCommon(); });
    on(kStyleVividPicture, [this] { mainPreview_->Commands().OnColorStyleToggle(); });
    on(kStyleCommonPicture, [this] { mainPreview_->Commands().OnColorStyleToggle2(); });
    on(kLoadSettings, [this] { settingsFiles_->OnLoadSettings(); });
    on(kSaveSettings, [this] { settingsFiles_->OnSaveSettings(); });
    on(kResetSettings, [this] { settingsFiles_->OnResetSettings(); });
    on(kFilmScan, [this] { OnScanFilm(); });
    for (int id : {int(kMirror), int(kRotateLeft), int(kRotateRight)})
        on(id, [this, id] {
            if (orientationButton) orientationButton(id);
        });
    connect(source_, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnSimpleSourceChanged(i); });
}

void CMainScanDlg::OnSimpleSourceChanged(int index) {
    if (CGeneralDlg* page = GeneralPage()) page->OnSourceChanged(index);
    const int source = general_->Source();
    source_->setCurrentIndex(source == 0 ? 0 : source == 2 ? 2 : 1);
    controller_->ShowModeControls();
}

void CMainScanDlg::OnScanFilm() {
    FrameList& frames = viewCore_->frames();
    if (frames.size() > 0) frames.SetCurrent(0);
    mainPreview_->Commands().OnScan();
}

void CMainScanDlg::PlaceTurnedPreview() {
    viewCore_->PlaceOnPreviewArea();
    viewCore_->DenormalizeFrames();
    UpdateRulers();
    RefreshStatus();
    if (view_) view_->viewport()->update();
}

// The general page asks the window about its preview and tells it of source and crop changes.
void CMainScanDlg::wireGeneralPage() {
    if (auto* general = qobject_cast<CGeneralDlg*>(pages_[0])) {
        general->hasPreview = [this] { return HasPreview(); };
        general->discardPreview = [this] {
            // The jobs were frames of the discarded preview: an open batch ends with it.
            if (batch_) batch_->EndBatchIfShown();
            DeletePreview();
        };
        general->rerender = [this] {
            if (renderPreview) renderPreview();
        };
        general->presetTarget = [this] {
            FrameList& f = viewCore_->frames();
            return PresetTarget{f.IsMultiTask() != 0 && f.size() > 0, f.current()};
        };
        general->sourceChanged = [this](int source) { OnGeneralSourceChanged(source); };
        general->autoCropChanged = [this](bool on) {
            controller_->Mode().autoCrop = on;
            controller_->ShowModeControls();
        };
        // Whatever the page changed, it shows the values anew: the status strip follows them.
        general->refreshed = [this] { RefreshStatus(); };
        general->Bind(general_.get());
    }
}

void CMainScanDlg::buildSettingsFiles() {
    if (!settingsWindow_) return;
    if (!chooserProxy_) chooserProxy_ = std::make_unique<ChooserProxy>(*this);
    settingsFiles_ =
        std::make_unique<SettingsFilesController>(*settingsWindow_, *adjust_, *chooserProxy_, *sink_, folder());
}

void CMainScanDlg::SetDataFolder(const std::filesystem::path& folder) {
    dataFolder_ = folder;
    buildSettingsFiles();
    controller_->SetHelpPage(this->folder() / "help" / "index.html");
    // Each preview writes Preview.bmp where the next start looks for it.
    if (mainPreview_) mainPreview_->Commands().SetPreviewFile(this->folder() / "Preview.bmp");
}

void CMainScanDlg::SetTaskAdjustTable(TaskAdjustTable* table) {
    adjust_ = table ? table : &ownAdjust_;
    buildSettingsFiles();
}

SimpleSettings CMainScanDlg::CurrentSimpleSettings() {
    simple_.simpleMode = controller_->IsSimpleMode() ? 1 : 0;
    simple_.filmSource = source_->currentIndex() < 0 ? 0 : source_->currentIndex();
    simple_.frame = viewCore_->GetSingleFramePixelRect();
    return simple_;
}

int CMainScanDlg::CurrentPage() const {
    for (int i = 0; i < 3; ++i)
        if (pages_[size_t(i)] && pages_[size_t(i)]->isVisible()) return i;
    return 0;
}

void CMainScanDlg::ReloadSettingsControls() {
    if (auto* general = qobject_cast<CGeneralDlg*>(pages_[0])) general->Bind(general_.get());
    controller_->Mode().autoCrop = general_->AutoCrop() != 0;
    UpdateRulers();
    if (HasPreview()) mainPreview_->RenderPreview();
    if (view_) view_->viewport()->update();
    update();
}

CMainScanDlg::~CMainScanDlg() {
    // The script's answers end with the window; the sink behind them is the process's again, unless
    // someone replaced the sink meanwhile.
    if (scriptAnswers_) removeSink(scriptAnswers_, scriptAnswers_->behind());
    if (boxSink_) removeSink(boxSink_, boxSink_->behind());
    if (hostParent_ && windowHandle()) windowHandle()->setTransientParent(nullptr);
    // The job list goes before the view that fills it.
    batch_.reset();
    mainPreview_.reset();
    // The view's widget uses its core: it goes first.
    delete view_;
}

void CMainScanDlg::AttachPreview(const MainPreviewSession& session) {
    mainPreview_.reset();
    mainPreview_ = std::make_unique<CMainPreview>(*this, scanner_, session);
    mainPreview_->Renderer().waitCursor = &waitCursor_;
}

platform::IModalRunner& CMainScanDlg::ModalRunner() {
    if (runner_) return *runner_;
    if (!execRunner_) execRunner_ = std::make_unique<platform::ExecModalRunner>();
    return *execRunner_;
}

void CMainScanDlg::buildView(ViewSessionRefs refs) {
    delete view_;
    view_ = nullptr;
    if (!viewHost_) viewHost_ = std::make_unique<ViewHost>(*this);
    viewCore_ = std::make_unique<PrescanViewCore>(*viewHost_, *viewHost_, refs);
    viewCore_->Initialize();
    view_ = new CPrescanView(*viewCore_, *metrics_, this);
    const ui::IRect area = viewHost_->GetPreviewAreaRect();
    view_->setGeometry(Q(area));
    view_->show();
    viewCore_->UpdateScrollSizes();
    connect(view_, &CPrescanView::wheelZoom, this, [this](int steps) { OnMouseWheel(steps); });
    connect(view_, &CPrescanView::pointerMoved, this, [this] { update(30, 456, 266, 24); });
    UpdateRulers();
}

void CMainScanDlg::SetViewSession(ViewSessionRefs refs) { buildView(refs); }

std::filesystem::path CMainScanDlg::folder() const {
    return dataFolder_.empty() ? platform::paths::modelDir() : dataFolder_;
}

CGeneralDlg* CMainScanDlg::GeneralPage() const { return qobject_cast<CGeneralDlg*>(pages_[0]); }

void CMainScanDlg::OnGeneralSourceChanged(int source) {
    ModeState& mode = controller_->Mode();
    mode.film = source > 0;
    mode.autoCrop = general_->AutoCrop() != 0;
    // The simple page's list has one entry per film type; a source the page does not name counts
    // as negative film.
    source_->setCurrentIndex(source == 0 ? 0 : source == 2 ? 2 : 1);
    if (filmSourceChanged) filmSourceChanged(source);
    controller_->ShowModeControls();
    UpdateRulers();
    update();
}

void CMainScanDlg::SetHostFlags(bool basicDepthHost, std::function<bool()> uiHidden) {
    basicDepthHost_ = basicDepthHost;
    uiHidden_ = std::move(uiHidden);
}

// Boxes go over the window where the process has nobody to show them to (its sink only writes to
// standard error); a sink a program or a test set keeps them.
void CMainScanDlg::takeMessageBoxes() {
    std::shared_ptr<platform::IMessageSink> current = platform::currentMessageSink();
    if (boxSink_ || !dynamic_cast<platform::StderrMessageSink*>(current.get())) return;
    boxSink_ = std::make_shared<WindowBoxSink>(*this, std::move(current));
    platform::setMessageSink(boxSink_);
}

// The host's window (a native window id) becomes the window's transient parent: the window stays
// above it and the window manager treats them as one application.
void CMainScanDlg::adoptHostParent(void* parent) {
    if (!parent || hostParent_) return;
    hostParent_.reset(QWindow::fromWinId(WId(reinterpret_cast<uintptr_t>(parent))));
    if (!hostParent_) {
        DsLog("the host's window is no window of this display; the window opens on its own");
        return;
    }
    winId();  // the native window, to which the parent is given
    windowHandle()->setTransientParent(hostParent_.get());
}

int32_t CMainScanDlg::Create(CDsCallback* callback, void* parent) {
    m_pCallback = callback;
    adoptHostParent(parent);
    // Missing, short or implausible files read as the defaults: the window always opens.
    general_ = std::make_unique<GeneralSettingsModel>(ReadMainSettings(folder() / "MainSettings.dat", basicDepthHost_),
                                                      basicDepthHost_, task_);
    simple_ = ReadSimpleSettings(folder() / "SimpleSettings.dat");
    const bool hidden = UiHidden();
    ModeState& mode = controller_->Mode();
    mode.film = !hidden && simple_.filmSource >= 1;
    // The page's lists are the film lists after a film session: its saved colour mode is a place in
    // them, and size and descreen are fixed there.
    general_->Init(mode.film);
    if (auto* general = qobject_cast<CGeneralDlg*>(pages_[0])) general->Bind(general_.get());
    mode.autoCrop = general_->AutoCrop() != 0;
    source_->setCurrentIndex(simple_.filmSource);
    // A hidden window is never in simple mode.
    const bool simple = !hidden && simple_.simpleMode != 0;
    if (simple != controller_->IsSimpleMode()) {
        controller_->SetInitialising(true);
        controller_->OnModeToggle();
        controller_->SetInitialising(false);
    } else {
        controller_->ShowModeControls();
    }
    // The single frame of the last run, kept for a scan with or without a preview.
    mainPreview_->SetFrameRect(simple_.frame);
    RestorePreview();
    // The last run's frames and panel values: the film cells in film mode with automatic crop,
    // Param.dat otherwise (silently nothing when missing or refused).
    if (mode.film && mode.autoCrop)
        settingsFiles_->LoadFilmState();
    else if (!hidden)
        settingsFiles_->LoadParam();
    return 1;
}

void CMainScanDlg::Show(int) {
    // Only a shown window has a user to answer its boxes: a hidden one leaves them to the process.
    takeMessageBoxes();
    show();
    raise();
    activateWindow();
}

void CMainScanDlg::DestroyWindow() {
    hide();
    if (batch_) batch_->SetDialogVisible(false);
    if (info_) info_->hide();
}

int CMainScanDlg::IsFilmMode() { return uiHidden_ && uiHidden_() ? 0 : controller_->Mode().film; }
int CMainScanDlg::IsAutoCrop() { return general_->AutoCrop(); }
int CMainScanDlg::IsBatchDialogVisible() { return batch_->IsShown() ? 1 : 0; }
void CMainScanDlg::EnableBatchDialog() { batch_->Dialog().setEnabled(true); }

void CMainScanDlg::ApplyControls(const std::vector<ControlChange>& changes) {
    for (const ControlChange& c : changes) {
        SetEnabled(c.id, c.enable);
        const auto& b = c.bitmaps;
        if (b[0] || b[1] || b[2] || b[3]) SetPictures(c.id, b[0], b[1], b[2], b[3]);
        if (c.show) SetVisible(c.id, true);
    }
}
int CMainScanDlg::GetDescreenSelection() { return general_->Descreen(); }
// The basic panel's choice, as the current task holds it.
int CMainScanDlg::GetSharpnessSelection() { return general_->Task().sharpness; }

int CMainScanDlg::GetPreviewRotation() { return viewCore_->GetRotation(); }
int CMainScanDlg::GetPreviewMirror() { return viewCore_->GetMirror(); }
int CMainScanDlg::GetPreviewFlip() { return viewCore_->GetFlip(); }

std::string CMainScanDlg::GetProfileFolder() {
    return mainPreview_ ? mainPreview_->Matcher().GetProfileFolder() : std::string();
}

void CMainScanDlg::SaveSessionState() {
    // A file that cannot be written is logged; the user sees no box, and the next start has defaults.
    settingsFiles_->SaveSessionState();
}

void CMainScanDlg::pressFileButton(int id, const std::filesystem::path& answer) {
    chooserProxy_->next = answer;
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) b->click();
    chooserProxy_->next.reset();
}

void CMainScanDlg::OnSettingsDialog() {
    const std::filesystem::path folder = this->folder();
    if (!presets_) presets_ = std::make_unique<TaskPresetModel>(folder / "Settings.dat", basicDepthHost_);
    SetPressed(kTaskSettings, true);
    CTaskButtonsDlg dlg(*presets_, basicDepthHost_, this);
    platform::ExecModalRunner exec;
    (runner_ ? *runner_ : static_cast<platform::IModalRunner&>(exec)).run(dlg);
    SetPressed(kTaskSettings, false);
}

QWidget* CMainScanDlg::Control(int id) const { return controls_.find(id); }

void CMainScanDlg::SetVisible(int id, bool on) {
    if (QWidget* w = Control(id)) w->setVisible(on);
}

void CMainScanDlg::SetEnabled(int id, bool on) {
    if (QWidget* w = Control(id)) w->setEnabled(on);
}

void CMainScanDlg::SetPressed(int id, bool on) {
    if (auto* b = qobject_cast<ui::CSkinButton*>(Control(id))) b->SetCheck(on);
}

void CMainScanDlg::SetPictures(int id, int normal, int down, int hover, int disabled) {
    if (auto* b = qobject_cast<ui::CSkinButton*>(Control(id))) b->SetBitmaps(normal, down, hover, disabled);
}

void CMainScanDlg::SetTooltip(int id, int stringId) {
    if (QWidget* w = Control(id)) w->setToolTip(Text(stringId));
}

void CMainScanDlg::SetBackground(int bitmapId) {
    background_ = bitmapId;
    update();
}

void CMainScanDlg::MoveControl(int id, const ui::IRect& r) {
    if (QWidget* w = Control(id)) w->setGeometry(Q(r));
}

void CMainScanDlg::ShowPage(Page page, bool visible, const ui::IRect& r) {
    QWidget* p = pages_[size_t(page)];
    if (!p) return;
    if (visible) p->setGeometry(Q(r));
    p->setVisible(visible);
    p->setEnabled(visible);
}

void CMainScanDlg::ShowInfo(int textId, int captionId) {
    // The modeless information window: the scan goes on while it is shown.
    if (!info_) info_ = std::make_unique<CInfoDlg>(DsStringTable(), UiFontSpec{});
    info_->SetText(Text(textId));
    info_->setWindowTitle(Text(captionId));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    info_->move(screen.center() - QPoint(info_->width() / 2, info_->height() / 2));
    info_->show();
}

bool CMainScanDlg::event(QEvent* e) {
    // Children made in the constructor send their events before the controller exists.
    if (controller_) controller_->OnWindowMessage();
    return QWidget::event(e);
}

void CMainScanDlg::closeEvent(QCloseEvent* e) {
    if (controller_->OnCloseRequest()) {
        controller_->OnExit();
        e->ignore();  // the host closes the data source, which destroys the window
    } else {
        e->ignore();
    }
}

void CMainScanDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        controller_->OnCancelKey();
        return;
    }
    // Enter never closes the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
    QWidget::keyPressEvent(e);
}

}  // namespace k470::ds
