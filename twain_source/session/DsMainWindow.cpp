/*
 * Builds the main scan window and ties it to the module's session. Installing only stores a maker
 * in the session and sets the idle work; the window itself is made when that maker is called. The
 * maker first secures a Qt application, then creates the three pages, and hands the window
 * ownership of the objects the adjustment page refers to. The window's callbacks ask G() anew at
 * each call, so they follow a session that was replaced in the meantime.
 */
#include "twain_source/session/DsMainWindow.h"

#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ui/qt/SkinPictures.h"
#include "platform/sti/StillImage.h"
#include "twain_source/adjust/qt/AdjustImageView.h"
#include "twain_source/res/DsStrings.h"
#include "twain_source/session/DsGlobals.h"
#include "twain_source/session/DsPreviewSession.h"
#include "twain_source/session/DsUiThread.h"
#include "twain_source/testsupport/StubDsWindow.h"
#include "twain_source/ui/qt/CAboutPanelDlg.h"
#include "twain_source/ui/qt/CMainScanDlg.h"

namespace k470::ds {

// A failed enumeration counts as no scanner. The name must match an entry of the device list
// exactly.
bool StillImagePresence::IsScannerPresent() {
    std::vector<std::string> devices;
    if (!platform::stillImage().deviceList(devices)) return false;
    return std::find(devices.begin(), devices.end(), std::string(platform::kStillImageDeviceName)) != devices.end();
}

namespace {

// The adjustment page's view of the window until the preview is drawn in it: no preview yet, the
// general page's colour mode.
class AdjustHost final : public IMainScanDlg, public ITaskSource {
public:
    // Null while the pages are being built, since the adjustment page is made before the window it
    // belongs to. Until it is set, the getters below answer with fixed values: simple mode 1,
    // colour mode 3, current task -1.
    CMainScanDlg* window = nullptr;
    int HasPreview() const override { return 0; }
    int HasStoredPreview() override { return 0; }
    int GetDocSizeIndex() const override { return 0; }
    image::CImageBuffer* GetWorkingPreview(int) override { return nullptr; }
    image::CImageBuffer* GetOriginalPreview(int) override { return nullptr; }
    void ApplyFilmBalance(image::CImageBuffer*) override {}
    void ApplyColorMatchAndAdjustments(image::CImageBuffer*) override {}
    void ApplyImageAdjustments(image::CImageBuffer*) override {}
    void ShowImage(image::CImageBuffer*) override {}
    int IsFilmMode() const override { return window ? window->IsFilmMode() : 0; }
    int IsNegativeFilm() const override { return 0; }
    int IsSimpleMode() const override { return window ? window->Controller().IsSimpleMode() : 1; }
    int IsAutoLevel() const override { return window ? window->General().AutoLevel() : 0; }
    int GetColorModeSelection() const override { return window ? window->General().ColourMode() : 3; }
    void ApplyColorModeToImage(image::CImageBuffer*) override {}

    int GetFrameCount() const override { return window ? int(window->GetPrescanView().frames().size()) : 0; }
    int IsMultiTask() const override { return window ? window->GetPrescanView().IsMultiTask() : 0; }
    int GetCurrentTaskIndex() const override { return window ? window->GetPrescanView().currentFrame() : -1; }
    TaskAdjustRecord GetTaskAdjust(int) const override { return {}; }
};

// The window with what it was made over; the adjustment page refers to these until it goes.
class DsMainScanDlg final : public CMainScanDlg {
public:
    // The base is constructed first, while the scanner parameter still owns its object; moving the
    // pointers into the members afterwards leaves the objects at their addresses, so references to
    // them stay valid. pages[1] must be the adjustment page, because the destructor deletes it.
    DsMainScanDlg(std::unique_ptr<StillImagePresence> scanner, std::unique_ptr<AdjustHost> host,
                  std::unique_ptr<DsContext> context, MainScanPorts ports, std::array<QWidget*, 3> pages)
        : CMainScanDlg(*scanner, std::move(ports), pages),
          adjust_(pages[1]),
          scanner_(std::move(scanner)),
          host_(std::move(host)),
          context_(std::move(context)) {
        host_->window = this;
    }
    // This has to happen in the destructor's body, since the members go right after it and the
    // base only after them. A deleted QWidget takes itself out of its parent, so the base's
    // cleanup of children does not delete it again.
    ~DsMainScanDlg() override {
        // The adjustment page goes before the host it refers to.
        delete adjust_;
    }

private:
    QWidget* adjust_;
    std::unique_ptr<StillImagePresence> scanner_;
    std::unique_ptr<AdjustHost> host_;
    std::unique_ptr<DsContext> context_;
};

}  // namespace

std::unique_ptr<IDsWindow> MakeMainScanWindow() {
    DsGlobals& g = G();
    std::string why;
    // Comes before anything else because neither a widget nor a pixmap can be made without a Qt
    // application.
    if (!EnsureQtApplication(&why)) {
        // A host that hides the window needs none on a screen: without one, the window's values come
        // from the headless stand-in. A window to show is an error the user is told of.
        if (g.g_bUiHidden) return std::make_unique<StubDsWindow>();
        DsLog("the scanning window cannot be made: " + why);
        throw std::runtime_error(why);
    }
    auto host = std::make_unique<AdjustHost>();
    auto context = std::make_unique<DsContext>();
    context->restrictedHost = g.g_bBasicDepthHost != 0;

    MainScanPorts ports;
    ports.busy = [] { return G().engineState.busy != 0; };
    // Starts no scan itself: it resets the task counter and leaves a request flag in the session.
    ports.startTaskScan = [] {
        G().g_nTaskCounter = 0;
        G().ScanFromDialogFlag = 1;
    };

    auto* general = new QLabel;
    general->setPixmap(ui::SkinPictures::bitmap(10076));
    // The host is passed twice because it implements both interfaces the page needs. This must
    // come before the std::move of host and context below, which empties the local pointers.
    auto* adjust = new AdjustImageView(*host, *host, g.g_TaskAdjust, *context);
    auto* about = new CAboutPanelDlg;
    auto window = std::make_unique<DsMainScanDlg>(std::make_unique<StillImagePresence>(), std::move(host),
                                                  std::move(context), std::move(ports),
                                                  std::array<QWidget*, 3>{general, adjust, about});
    // The first flag is fixed at its present value, while the hidden-window flag is asked for each
    // time.
    window->SetHostFlags(g.g_bBasicDepthHost != 0, [] { return G().g_bUiHidden != 0; });
    window->SetPreviewModel(std::make_unique<PreviewModel>(ModulePreviewSession()));
    window->SetScript(g.switches.uiScript);
    return window;
}

void InstallMainWindow() {
    // A maker that is already there wins, and then the idle work is left alone too, so a repeated
    // call changes nothing.
    if (G().makeMainWindow) return;
    if (G().switches.uiWindow == "stand-in") {
        InstallStandInWindow();
        return;
    }
    G().makeMainWindow = [] { return MakeMainScanWindow(); };
    // Between the host's calls the source's own thread gives the window its idle ticks.
    SetUiIdleWork([] {
        // With a window, a null message stands for an idle tick. Without one, pending Qt events
        // still get handled, for about 5 ms at most, so that the thread soon returns to look for
        // the host's next call.
        if (IDsWindow* w = G().m_pMainWnd)
            w->PreTranslate(nullptr);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
}

}  // namespace k470::ds
