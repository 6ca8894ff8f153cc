// The image adjustment page over a stand-in main window whose preview is a small synthetic chart:
//   --state page=basic|curve|levels|hsb  --state mode=color|grey|bw  --state film=neg|pos
//   --state multitask  --state channel=0..3  --state curve=x1,y1,x2,y2

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <memory>

#include "common/image/CImageBuffer.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/adjust/qt/AdjustImageView.h"

namespace k470::demo {

namespace {

using image::CImageBuffer;

// A chart of grey and colour ramps, as a preview at 50 dpi would show a test page.
std::unique_ptr<CImageBuffer> Chart(int bits) {
    auto img = std::make_unique<CImageBuffer>();
    const int w = 120, h = 90;
    img->Create(3, uint16_t(bits), w, h, 50, 50);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int band = y * 4 / h;
            const int ramp = x * 255 / (w - 1);
            int rgb[3] = {ramp, ramp, ramp};
            if (band > 0) rgb[band - 1] = 255 - ramp / 2;
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * w + x) * 3 + c;
                if (bits == 8)
                    img->GetPixels()[i] = uint8_t(rgb[c]);
                else
                    reinterpret_cast<uint16_t*>(img->GetPixels())[i] = uint16_t(rgb[c] * 257);
            }
        }
    return img;
}

struct DemoMain final : ds::IMainScanDlg {
    int film = 0, negative = 0, mode = 2;
    std::unique_ptr<CImageBuffer> working, display;
    int HasPreview() const override { return 1; }
    int HasStoredPreview() override { return 1; }
    int GetDocSizeIndex() const override { return 0; }
    CImageBuffer* GetWorkingPreview(int) override { return working.get(); }
    CImageBuffer* GetOriginalPreview(int) override { return display.get(); }
    void ApplyFilmBalance(CImageBuffer*) override {}
    void ApplyColorMatchAndAdjustments(CImageBuffer*) override {}
    void ApplyImageAdjustments(CImageBuffer*) override {}
    void ShowImage(CImageBuffer*) override {}
    int IsFilmMode() const override { return film; }
    int IsNegativeFilm() const override { return negative; }
    int IsSimpleMode() const override { return 0; }
    int IsAutoLevel() const override { return 0; }
    int GetColorModeSelection() const override { return mode; }
    void ApplyColorModeToImage(CImageBuffer*) override {}
};

struct DemoTasks final : ds::ITaskSource {
    int multi = 0;
    int GetFrameCount() const override { return multi ? 2 : 0; }
    int IsMultiTask() const override { return multi; }
    int GetCurrentTaskIndex() const override { return multi ? 0 : -1; }
    ds::TaskAdjustRecord GetTaskAdjust(int) const override { return {}; }
};

class AdjustDemoWindow : public QWidget {
public:
    explicit AdjustDemoWindow(const DemoArgs& args) : QWidget(nullptr, Qt::FramelessWindowHint) {
        const std::string film = args.value("film");
        main_.film = film.empty() ? 0 : 1;
        main_.negative = film == "neg";
        const std::string mode = args.value("mode", "color");
        // The general panel's list: film has no black-and-white entry.
        const int flatbedMode = mode == "bw" ? 0 : (mode == "grey" ? 1 : 3);
        main_.mode = main_.film ? flatbedMode - 1 : flatbedMode;
        tasks_.multi = args.has("multitask");
        main_.working = Chart(main_.film ? 16 : 8);
        main_.display = Chart(main_.film ? 16 : 8);
        view_ = new ds::AdjustImageView(main_, tasks_, table_, context_, this);
        setFixedSize(view_->size());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);

        ds::AdjustPanels& panels = view_->Panels();
        panels.ResetAllPanels();
        panels.UpdateChannelCombo(std::stoi(args.value("channel", "0")));
        panels.OnChannelChange(panels.ChannelCombo().selection);
        int x1, y1, x2, y2;
        const std::string curve = args.value("curve");
        if (!curve.empty() && std::sscanf(curve.c_str(), "%d,%d,%d,%d", &x1, &y1, &x2, &y2) == 4) {
            panels.Curve().SetPoints(panels.Channel(), x1, y1, x2, y2);
            panels.Curve().SelectChannel(panels.Channel());
        }
        const std::string page = args.value("page", "basic");
        const ds::AdjustPanels::Tool tool = page == "curve" ? ds::AdjustPanels::kCurve
                                            : page == "levels" ? ds::AdjustPanels::kLevels
                                            : page == "hsb"    ? ds::AdjustPanels::kHsb
                                                               : ds::AdjustPanels::kGeneral;
        view_->ShowTool(tool);
    }

private:
    DemoMain main_;
    DemoTasks tasks_;
    ds::TaskAdjustTable table_;
    ds::DsContext context_;
    ds::AdjustImageView* view_ = nullptr;
};

}  // namespace

std::unique_ptr<QWidget> makeAdjustDemo(const DemoArgs& args) { return std::make_unique<AdjustDemoWindow>(args); }

}  // namespace k470::demo
