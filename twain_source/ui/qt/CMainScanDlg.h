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

#include "platform/ui/qt/ModalRunner.h"
#include "twain_source/ui/GeneralSettingsModel.h"
#include "twain_source/ui/IDsWindow.h"
#include "twain_source/ui/MainScanController.h"
#include "twain_source/ui/StatusCalc.h"
#include "twain_source/ui/TaskPresetModel.h"
#include "twain_source/ui/WindowSettings.h"

class QComboBox;

namespace k470::ui {
class CSkinButton;
class FramelessDrag;
}  // namespace k470::ui

namespace k470::ds {

class CInfoDlg;

class CMainScanDlg : public QWidget, public IMainScanView, public IDsWindow {
    Q_OBJECT
public:
    // pages: the general, adjustment and about pages (any may be null); the window adopts them.
    // Ports left empty for closing, handing over jobs and saving go to the window's own (its callback
    // and SaveSessionState).
    CMainScanDlg(IScannerPresence& scanner, MainScanPorts ports, std::array<QWidget*, 3> pages,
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
    // MainSettings.dat and SimpleSettings.dat; nothing while the host hides the window.
    void SaveSessionState() override;
    int IsFilmMode() override;
    int IsAutoCrop() override;
    PreviewModel& GetPrescanView() override { return *preview_; }
    int GetDescreenSelection() override;
    int GetSharpnessSelection() override;

    // The module's values the window reads: the host takes three colour modes only; the host hides
    // the window. Set before Create.
    void SetHostFlags(bool basicDepthHost, std::function<bool()> uiHidden);
    // The preview's frames (the data source's, bound to its session).
    void SetPreviewModel(std::unique_ptr<PreviewModel> model);
    // Scripted presses at idle ticks, comma-separated: "exit", "preview", "scan", "advanced" (the mode
    // button) and "screenshot=PATH" (the whole screen, to see the window as a user would); any other
    // step ("wait") only lets one tick pass.
    void SetScript(const std::string& script);
    GeneralSettingsModel& General() { return *general_; }

    MainScanController& Controller() { return *controller_; }
    // The folder of the settings files (the data source's model folder unless set) and the runner
    // of the window's modal dialogs (exec unless set).
    void SetDataFolder(const std::filesystem::path& folder) { dataFolder_ = folder; }
    void SetModalRunner(platform::IModalRunner* runner) { runner_ = runner; }
    // The settings button: the task buttons dialog over Settings.dat.
    void OnSettingsDialog();
    // What the status strip shows (the window's state, read at each paint).
    std::function<StatusInputs()> statusInputs;
    // The basic adjustment page's sharpness choice (none while that page is not attached).
    std::function<int()> sharpnessSelection;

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

    QWidget* Control(int id) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    std::filesystem::path folder() const;
    void runScriptStep();

    std::unique_ptr<MainScanController> controller_;
    std::map<int, QWidget*> controls_;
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
    std::unique_ptr<GeneralSettingsModel> general_;
    SimpleSettings simple_;
    std::unique_ptr<PreviewModel> preview_;
    std::deque<std::string> script_;
};

}  // namespace k470::ds
