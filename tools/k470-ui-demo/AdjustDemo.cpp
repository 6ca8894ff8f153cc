// The image adjustment page over a stand-in main window whose preview is a small synthetic chart:
//   --state page=basic|curve|levels|hsb  --state mode=color|grey|bw  --state film=neg|pos
//   --state multitask  --state channel=0..3  --state curve=x1,y1,x2,y2

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <memory>

#include "common/image/CImageBuffer.h"
#include "platform/args/NumberArg.h"
#include "tools/k470-ui-demo/DemoFakes.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/adjust/qt/AdjustImageView.h"

namespace k470::demo {

namespace {

class AdjustDemoWindow : public QWidget {
public:
    explicit AdjustDemoWindow(const DemoArgs& args) : QWidget(nullptr, Qt::FramelessWindowHint) {
        const std::string film = args.value("film");
        // An absent or empty film value means flatbed. Any other value means film, and only "neg"
        // makes it negative, so a misspelt value shows as positive film.
        main_.film = film.empty() ? 0 : 1;
        main_.negative = film == "neg";
        const std::string mode = args.value("mode", "color");
        // The general panel's list: film has no black-and-white entry.
        const int flatbedMode = mode == "bw" ? 0 : (mode == "grey" ? 1 : 3);
        // Without that entry the film list's indexes sit one lower: grey goes from 1 to 0 and
        // colour from 3 to 2.
        main_.mode = main_.film ? flatbedMode - 1 : flatbedMode;
        tasks_.multi = args.has("multitask");
        main_.working = Chart(main_.film ? 16 : 8);
        main_.display = Chart(main_.film ? 16 : 8);
        view_ = new ds::AdjustImageView(main_, tasks_, table_, context_, task_, this);
        // The window takes the view's size before the move below, because the centring reads
        // width() and height(). A window 800 wide on a 1920 wide screen starts 560 from the
        // screen's left edge.
        setFixedSize(view_->size());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);

        ds::AdjustPanels& panels = view_->Panels();
        panels.ResetAllPanels();
        // The channel is settled before the curve, whose points go to whatever panels.Channel()
        // then returns.
        panels.UpdateChannelCombo(args.number("channel", 0, 0, 3));
        panels.OnChannelChange(panels.ChannelCombo().selection);
        if (const std::string curve = args.value("curve"); !curve.empty()) {
            // The four values are two x,y pairs, each number from 0 to 255: "64,32,192,224" gives
            // the points (64,32) and (192,224).
            const auto p = platform::args::WholeNumbers(curve, "--state curve", 0, 255, 4, 4);
            panels.Curve().SetPoints(panels.Channel(), int(p[0]), int(p[1]), int(p[2]), int(p[3]));
            panels.Curve().SelectChannel(panels.Channel());
        }
        const std::string page = args.value("page", "basic");
        // An unknown page name falls through to the general page without an error.
        const ds::AdjustPanels::Tool tool = page == "curve"    ? ds::AdjustPanels::kCurve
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
    ds::TaskSettings task_;
    ds::AdjustImageView* view_ = nullptr;
};

}  // namespace

std::unique_ptr<QWidget> makeAdjustDemo(const DemoArgs& args) { return std::make_unique<AdjustDemoWindow>(args); }

}  // namespace k470::demo
