#pragma once
// The main scan window's handlers without widgets: the mode switch, the right-hand pages, the
// one-touch task buttons, the tools, the exit and the close, shutdown and suspend rules while a scan
// runs. It reaches its widgets through IMainScanView and the rest of the data source through small
// ports, so tests drive it headless and read its calls like the window's tables.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock/Clock.h"
#include "twain_source/ui/DesktopServices.h"
#include "twain_source/ui/MainScanLayout.h"

namespace k470::ds {

class CScanJob;

// What the controller does to its widgets.
class IMainScanView {
public:
    virtual ~IMainScanView() = default;
    virtual void SetVisible(int id, bool on) = 0;
    virtual void SetEnabled(int id, bool on) = 0;
    virtual void SetPressed(int id, bool on) = 0;
    virtual void SetPictures(int id, int normal, int down, int hover, int disabled) = 0;
    virtual void SetTooltip(int id, int stringId) = 0;
    virtual void SetBackground(int bitmapId) = 0;
    virtual void MoveControl(int id, const ui::IRect& r) = 0;
    // Shows one right-hand page (the others hidden) at its rectangle; none in simple mode.
    virtual void ShowPage(Page page, bool visible, const ui::IRect& r) = 0;
    // The ownerless information window ("Program is running, ...").
    virtual void ShowInfo(int textId, int captionId) = 0;
    virtual void Repaint() = 0;
};

// The scanner's presence in the still-image device list (description "Velkaro_K470").
class IScannerPresence {
public:
    virtual ~IScannerPresence() = default;
    virtual bool IsScannerPresent() = 0;
};

// What the handlers need of the rest of the window and the data source.
struct MainScanPorts {
    std::function<bool()> hasPreview;                // a preview or a stored one
    std::function<int()> sizeSelection;              // the general page's document size
    std::function<void()> deletePreview;             // the preview, its store flag and Preview.bmp
    std::function<void(bool simple)> renderForMode;  // re-render the preview for the new mode
    std::function<void()> saveSession;               // the settings files
    std::function<void(int32_t)> requestClose;
    std::function<void()> startTaskScan;  // task counter 0, scan-from-dialog 1
    // Builds the jobs of one-touch task t; false when the builder refused (it told the user).
    std::function<bool(int task, CScanJob* jobs, CScanJob* curveJobs)> buildJobs;
    std::function<bool()> multiTaskWithFrames;
    std::function<void(CScanJob* jobs, CScanJob* curveJobs)> scanJobsReady;
    std::function<void()> enableWindow;
    std::function<bool()> busy;  // a scan runs
    std::function<void(bool simple)> endBatchIfSimple;
};

class MainScanController {
public:
    MainScanController(IMainScanView& view, IScannerPresence& scanner, MainScanPorts ports,
                       platform::IClock* clock = nullptr);
    MainScanController(const MainScanController&) = delete;
    MainScanController& operator=(const MainScanController&) = delete;

    ModeState& Mode() { return mode_; }
    bool IsSimpleMode() const { return mode_.simple; }
    void SetInitialising(bool on) { initialising_ = on; }

    // Lays out the controls of the current mode (buttons, pages, background).
    void ShowModeControls();
    void OnModeToggle();
    void OnGeneralPage();
    void OnAdjustImagePage();
    void OnAboutPage();
    // One-touch task 0 Photo .. 4 Custom, with the window's job arrays.
    void OnTask(int task, CScanJob* jobs, CScanJob* curveJobs);
    void OnToolSelect() { setTool(0); }
    void OnToolDrag() { setTool(1); }
    void OnToolZoom() { setTool(2); }
    int ToolMode() const { return toolMode_; }
    // The tool and orientation buttons without a preview, with one, and switched together.
    void DisableToolButtons();
    void EnableToolButtons(float zoom);
    void SetToolButtonsEnabled(bool enable);
    // The hand tool's button alone (the view enables it when the preview outgrows its window).
    void EnableHandButton(bool on) { toolButton(kHandTool, on); }
    // One tool button on or off with the pictures of that state.
    void EnableToolButton(int id, bool on) { toolButton(id, on); }
    // A scan runs.
    bool Busy() const { return ports_.busy && ports_.busy(); }
    void OnExit();
    // Esc and the window's close command run the exit; Enter never closes the window.
    void OnCancelKey() { OnExit(); }
    // A close request of the window system: refused while a scan runs. True when it may close.
    bool OnCloseRequest();
    // The session asks to end or suspend; false refuses (and says why) while a scan runs.
    bool OnQueryEndSession();
    bool OnQuerySuspend();
    // Any message of the window keeps the display on.
    void OnWindowMessage() { power_->KeepDisplayOn(); }

    // The help button opens the help page.
    void OnHelp();
    void SetHelpPage(std::filesystem::path page) { helpPage_ = std::move(page); }
    const std::filesystem::path& HelpPage() const { return helpPage_; }
    // The desktop's side (the desktop's opener and no power management unless set).
    void SetHelpViewer(IHelpViewer* viewer) { help_ = viewer ? viewer : &desktopHelp_; }
    void SetPowerGuard(IPowerGuard* guard) { power_ = guard ? guard : &noPower_; }

private:
    void setTool(int mode);
    void toolButton(int id, bool enabled);
    void showPage();

    IMainScanView& view_;
    IScannerPresence& scanner_;
    MainScanPorts ports_;
    platform::IClock* clock_;
    DesktopHelpViewer desktopHelp_;
    NoPowerGuard noPower_;
    IHelpViewer* help_ = &desktopHelp_;
    IPowerGuard* power_ = &noPower_;
    std::filesystem::path helpPage_;
    ModeState mode_;
    bool initialising_ = false;
    int toolMode_ = 0;
    std::array<uint64_t, 5> lastPress_{};
    std::array<bool, 5> pressed_{};
};

}  // namespace k470::ds
