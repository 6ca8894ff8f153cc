#pragma once
// The data source's main scan window: a frameless 600 x 476 window shaped with rounded bottom
// corners, painted from its mode's background, with its skinned buttons at their places, the simple
// page's source combo, the right-hand pages of advanced mode and the status strip. All decisions are
// MainScanController's; this class owns the widgets and forwards their signals.

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

#include <deque>
#include <filesystem>
#include <string>

#include "common/ui/qt/ControlMap.h"
#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/ui/GeneralSettingsModel.h"
#include "twain_source/ui/IDsWindow.h"
#include "twain_source/ui/MainScanController.h"
#include "twain_source/ui/SettingsFilesController.h"
#include "twain_source/ui/StatusCalc.h"
#include "twain_source/ui/qt/MainWindowParts.h"
#include "twain_source/ui/qt/QtWaitCursor.h"
#include "twain_source/ui/TaskAdjustTable.h"
#include "twain_source/ui/TaskPresetModel.h"
#include "twain_source/ui/WindowSettings.h"
#include "twain_source/views/PrescanViewCore.h"
#include "twain_source/views/PreviewStore.h"

class QComboBox;
class QWindow;

namespace k470::ui {
class CSkinButton;
class FramelessDrag;
class IScreenMetrics;
}  // namespace k470::ui

namespace k470::ds {

class CGeneralDlg;
class CInfoDlg;
class MainBatchHost;
class MainSettingsWindow;
class CMainPreview;
struct MainPreviewSession;
class CPrescanView;
class CHorzRuler;
class CVertRuler;

class CMainScanDlg : public QWidget, public IMainScanView, public IDsWindow, public IMainWindowParts {
    Q_OBJECT
public:
    // pages: the general, adjustment and about pages (any may be null; without a general page the
    // window makes its own CGeneralDlg); the window adopts them.
    // Ports left empty for closing, handing over jobs and saving go to the window's own (its callback
    // and SaveSessionState). `task` is the current task's value, which the general page and the
    // adjustment page both edit; it outlives the window.
    CMainScanDlg(IScannerPresence& scanner, MainScanPorts ports, std::array<QWidget*, 3> pages, TaskSettings& task,
                 QWidget* parent = nullptr);
    ~CMainScanDlg() override;

    // ---- IDsWindow: the data source holds the window through this --------------------------------
    // Reads the settings files and takes the callback; the window is then ready to show.
    int32_t Create(CDsCallback* callback, void* parent) override;
    void Show(int cmd) override;
    void DestroyWindow() override;
    void EnableWindow(bool enable) override { setEnabled(enable); }
    // Keys for the window go to its focused control; an idle tick runs one scripted step and the
    // window's events for up to 5 ms.
    bool PreTranslate(const HostEvent* event) override;
    // The window's settings files (MainSettings.dat, SimpleSettings.dat and one of Param.dat /
    // FilmSettings.dat) through the settings files' controller; nothing while the host hides the window.
    void SaveSessionState() override;
    int IsFilmMode() override;
    int IsAutoCrop() override;
    IPrescanTasks& GetPrescanView() override { return *viewCore_; }
    int GetDescreenSelection() override;
    int GetSharpnessSelection() override;
    std::string GetProfileFolder() override;
    int GetPreviewRotation() override;
    int GetPreviewMirror() override;
    int GetPreviewFlip() override;
    int IsSimpleMode() override { return controller_->IsSimpleMode() ? 1 : 0; }
    int HasPreviewImage() override { return HasPreview() ? 1 : 0; }
    int IsBatchDialogVisible() override;
    void ApplyControls(const std::vector<ControlChange>& changes) override;
    void EnableBatchDialog() override;

    // The module's values the window reads: the host takes three colour modes only; the host hides
    // the window. Set before Create.
    void SetHostFlags(bool basicDepthHost, std::function<bool()> uiHidden);
    // The Preview and Scan commands bound to the data source's session values (the window's own
    // until then).
    void AttachPreview(const MainPreviewSession& session);
    CMainPreview& Preview() override { return *mainPreview_; }
    bool BasicDepthHost() const override { return basicDepthHost_; }
    // The folder of the settings files and Preview.bmp.
    std::filesystem::path DataFolder() const override { return folder(); }
    platform::IModalRunner& ModalRunner() override;
    // The next answer a K470_UI_SCRIPT "answer:" step queued, if any (taken).
    std::optional<platform::MsgAnswer> TakeScriptedAnswer() override {
        return scriptAnswers_ ? scriptAnswers_->take() : std::nullopt;
    }
    // Scripted input at idle ticks, one step per tick, comma-separated, each a click, drag or pick on
    // the widgets: "preview" (or "filmpreview"), "scan", "exit", "batch", "simple" and "advanced"
    // (the mode button), "mirror", "rotate:left|right", "frame:L:T:R:B" (a frame drawn in preview
    // pixels), "select:N" (a click inside frame N), "colour:E" and "res:E" (the general page's
    // list entry E, by place or text), "source:platen|neg|pos" (the shown source list),
    // "autocrop:0|1" (the picture), "task:N" (one-touch task N), "save:PATH" and "load:PATH" (the
    // buttons, PATH the file dialog's answer), "answer:..." (the next box: a message or the
    // large-scan question), "shot:PATH" or "screenshot=PATH" (the screen into a PNG) and "wait". An
    // unknown or malformed step is reported on standard error and ends the script; a step on a
    // control a user could not reach fails (scriptFailed).
    void SetScript(const std::string& script);
    // Script steps the window itself does not know (the film side's); true when the step was taken.
    std::function<bool(const std::string& step)> extraScriptStep;
    // A click at `at` (the middle unless given) on `w` for the script's `step`; when a user could
    // not reach `w` (hidden, disabled, or the window disabled) the step fails instead: false.
    bool ScriptPress(QWidget* w, const std::string& step, QPoint at = QPoint(-1, -1));
    // A step no user could take: by default written to standard error with the step named, and the
    // host's process ends with status 3 (the script stands for a user, who would be stuck there).
    std::function<void(const std::string& step, const std::string& why)> scriptFailed;
    // The general page chose another source (0 platen, 1..4 film) after asking about the preview and
    // switching its own lists: the window enters or leaves film mode. Its mode flag and the simple
    // page's source list change first, then the film side takes its steps (filmSourceChanged: cells,
    // panels, passes), then the controls of the new mode are laid out.
    void OnGeneralSourceChanged(int source);
    std::function<void(int source)> filmSourceChanged;
    // The simple page's source list (10086): the same change as the general page's list, asked and
    // made by that page; a refused change puts the list back.
    void OnSimpleSourceChanged(int index);
    // Film Scan (10084): the view's first frame, then the Scan command.
    void OnScanFilm();
    // Mirror, rotate left and rotate right (10088-10090): the film side turns the current cell or
    // the preview (orientationButton, with the button's id); a turned preview is placed anew.
    std::function<void(int id)> orientationButton;
    void PlaceTurnedPreview();
    GeneralSettingsModel& General() override { return *general_; }
    // The advanced mode's general page (null when the window was made with another first page).
    CGeneralDlg* GeneralPage() const;

    // ---- The preview: its view (core and widget), its images, rulers and wheel ---------------------
    PrescanViewCore& PreviewView() override { return *viewCore_; }
    CPrescanView* PreviewWidget() const override { return view_; }
    PreviewStore& Store() override { return store_; }
    // The module's values the view keeps in step with (the window's own until set); makes the view
    // anew, so it is set before the window is used.
    void SetViewSession(ViewSessionRefs refs);
    // The screen's measures (the running screen's unless set).
    void SetScreenMetrics(const ui::IScreenMetrics* metrics);
    // Renders the preview for the current settings (the preview commands' renderer, once attached).
    std::function<void()> renderPreview;
    void SetPreviewRenderer(std::function<void()> render) override { renderPreview = std::move(render); }
    QWidget& Widget() override { return *this; }
    CDsDialogBase& Dialog() override { return *this; }
    int IsNegativeFilm() override { return IDsWindow::IsNegativeFilm(); }
    bool HasPreview() const override { return store_.IsPreviewAvailable() != 0; }
    // The general page's document size; A4 in simple mode.
    int DocSizeIndex() const override;
    // Film mode without automatic crop: the view shows the film strip.
    bool IsFilmStripView() override;
    // Places the rulers and the units button for the view's orientation and draws their scale; hides
    // them in film mode and without a preview.
    void UpdateRulers() override;
    void SyncRulerToScroll(int axis);
    // The units button: inches and centimetres in turn.
    void OnUnits();
    // A wheel turn over the preview (Qt's steps): zooms unless film, busy or no preview.
    void OnMouseWheel(int steps);
    // The preview and Preview.bmp go; the view returns to zoom 1, upright, rulers hidden.
    void DeletePreview() override;
    // The last preview from Preview.bmp when it is a 24-bit picture of the current document size's
    // preview (anything else is logged and ignored); true when the window has a preview then.
    bool RestorePreview();

    MainScanController& Controller() override { return *controller_; }
    // The settings files (buttons 10017 to 10019, the session save and the start's reads) and the
    // window as they see it; the per-task adjustment table is the window's own unless set.
    SettingsFilesController& SettingsFiles() { return *settingsFiles_; }
    MainSettingsWindow& SettingsWindow() { return *settingsWindow_; }
    // The batch dialog (button 10006) with its job list, which the preview view fills.
    MainBatchHost& Batch() override { return *batch_; }
    void SetTaskAdjustTable(TaskAdjustTable* table);
    // The file dialogs of the load and save buttons (Qt's through the modal runner unless set).
    void SetFileChooser(IFileChooser* chooser) { chooser_ = chooser; }
    bool UiHidden() const override { return uiHidden_ && uiHidden_(); }
    // The simple mode and source the window would write to SimpleSettings.dat now.
    SimpleSettings CurrentSimpleSettings() override;
    // The right-hand page shown (0 general, 1 adjustment, 2 about; 0 when none).
    int CurrentPage() const override;
    // After a settings file changed the window's values: the general page, rulers, view and preview.
    void ReloadSettingsControls() override;
    // The folder of the settings files (the data source's model folder unless set) and the runner
    // of the window's modal dialogs (exec unless set).
    void SetDataFolder(const std::filesystem::path& folder);
    void SetModalRunner(platform::IModalRunner* runner) { runner_ = runner; }
    // The settings button: the task buttons dialog over Settings.dat.
    void OnSettingsDialog();
    // What the status strip shows (the window's state, read at each paint).
    std::function<StatusInputs()> statusInputs;
    // With film frame cells: the current cell's scan window for the status strip (1/20000 inch), all
    // zero when no cell is current and shown.
    std::function<ui::IRect()> filmCellStatusWindow;
    // The status strip's texts now, and its repaint (asked for whenever what it shows may have
    // changed: the general page's values, the view's zoom, turns and frames, the mode).
    StatusTexts StatusText();
    void RefreshStatus();
    // What the strip showed at its last paint (empty before one and in simple mode).
    const StatusTexts& PaintedStatus() const { return paintedStatus_; }
    // The host's window this one is kept above (null when the host gave none or this display has
    // no such window).
    QWindow* HostParent() const { return hostParent_.get(); }
    // The window's counted wait cursor (the film strip's rendering and a film cell's balancing).
    IWaitCursor& WaitCursor() { return waitCursor_; }

    // The shape the window is cut to: the top half square, the bottom corners rounded.
    static QRegion WindowShape();

    // ---- IMainScanView -----------------------------------------------------------------------------
    void SetVisible(int id, bool on) override;
    void SetEnabled(int id, bool on) override;
    void SetPressed(int id, bool on) override;
    void SetPictures(int id, int normal, int down, int hover, int disabled) override;
    void SetTooltip(int id, int stringId) override;
    void SetBackground(int bitmapId) override;
    void MoveControl(int id, const ui::IRect& r) override;
    void ShowPage(Page page, bool visible, const ui::IRect& r) override;
    void ShowInfo(int textId, int captionId) override;
    void Repaint() override { update(); }

    QWidget* Control(int id) const override;

protected:
    bool event(QEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    class ViewHost;
    std::filesystem::path folder() const;
    void runScriptStep();
    void failScriptStep(const std::string& step, const std::string& why);
    // Presses the load or save button with `answer` as its file dialog's answer.
    void pressFileButton(int id, const std::filesystem::path& answer);
    void buildView(ViewSessionRefs refs);
    StatusInputs windowStatus();
    class ChooserProxy;
    class WindowBoxSink;
    void takeMessageBoxes();
    void adoptHostParent(void* parent);
    void buildSettingsFiles();
    void fillPorts(MainScanPorts& ports);
    void connectButtons();
    void wireGeneralPage();

    std::unique_ptr<MainScanController> controller_;
    k470::ui::ControlMap<QWidget> controls_;
    std::array<QWidget*, 3> pages_{};
    QComboBox* source_ = nullptr;
    int background_ = kSimpleBackground;
    QImage backBuffer_;
    ui::FramelessDrag* drag_ = nullptr;
    std::unique_ptr<CInfoDlg> info_;
    std::filesystem::path dataFolder_;
    platform::IModalRunner* runner_ = nullptr;
    bool basicDepthHost_ = false;
    std::unique_ptr<TaskPresetModel> presets_;
    // The window's own job arrays for the one-touch tasks.
    std::unique_ptr<CScanJob[]> jobs_, curveJobs_;
    std::function<bool()> uiHidden_;
    TaskSettings& task_;
    std::unique_ptr<GeneralSettingsModel> general_;
    SimpleSettings simple_;
    std::unique_ptr<platform::ExecModalRunner> execRunner_;
    IScannerPresence& scanner_;
    std::deque<std::string> script_;
    QtWaitCursor waitCursor_;
    // Installed in front of the process's message sink by the script's first "answer:" step.
    std::shared_ptr<platform::ScriptedAnswerSink> scriptAnswers_;
    // Set with a script: its run never waits for a user, so a box it did not answer is not shown.
    bool scripted_ = false;
    // The window's boxes, in front of the process's sink while the window lives.
    std::shared_ptr<WindowBoxSink> boxSink_;
    std::unique_ptr<QWindow> hostParent_;
    StatusTexts paintedStatus_;
    // The preview's view, images and rulers.
    PreviewStore store_;
    int32_t ownMultiTask_ = 0, ownFrameCount_ = 0, ownHostFlag_ = 0;
    float ownZoom_ = 1.0f;
    std::unique_ptr<ui::IScreenMetrics> ownMetrics_;
    const ui::IScreenMetrics* metrics_ = nullptr;
    std::unique_ptr<ViewHost> viewHost_;
    std::unique_ptr<PrescanViewCore> viewCore_;
    CPrescanView* view_ = nullptr;
    CHorzRuler* horz_ = nullptr;
    CVertRuler* vert_ = nullptr;
    RulerScale rulerScale_;
    bool inches_ = true;
    std::unique_ptr<CMainPreview> mainPreview_;
    // The settings files: the window's port, the dialogs, the table the loads write.
    std::unique_ptr<platform::IMessageSink> sink_;
    std::unique_ptr<MainSettingsWindow> settingsWindow_;
    std::unique_ptr<ChooserProxy> chooserProxy_;
    IFileChooser* chooser_ = nullptr;
    TaskAdjustTable ownAdjust_;
    TaskAdjustTable* adjust_ = &ownAdjust_;
    std::unique_ptr<SettingsFilesController> settingsFiles_;
    std::unique_ptr<MainBatchHost> batch_;
};

}  // namespace k470::ds
