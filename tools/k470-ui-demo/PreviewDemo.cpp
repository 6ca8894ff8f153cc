// The preview view with its two rulers over a stand-in main window:
//   --image F (a BMP; default: the simulated K470's built-in chart as a 50-dpi preview)
//   --zoom I (0..4)  --turns T (quarter turns clockwise)  --frames L:T:R:B,... (preview pixels at zoom 1;
//   one frame is the single frame, more are a multi-task list)  --units in|cm  --scroll max
// Prints "composition L T R B  target L T R B" of the paint so a check knows which source pixels it sees.

#include <QScrollBar>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "common/image/CImageBuffer.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/CImageProcessor.h"
#include "common/ui/qt/QtScreenMetrics.h"
#include "platform/args/NumberArg.h"
#include "simulator/scanner/physics/SimDocument.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/qt/RulerWidget.h"

namespace k470::demo {

namespace {

using image::CImageBuffer;
using ui::IRect;

// The chart as a 50-dpi preview: 424 x 584 pixels of 8.48 x 11.68 inches.
std::unique_ptr<CImageBuffer> ChartPreview() {
    auto img = std::make_unique<CImageBuffer>();
    img->Create(3, 8, 424, 584, 50, 50);
    for (int y = 0; y < 584; ++y)
        for (int x = 0; x < 424; ++x) {
            // Samples at pixel centres, in inches: column 0 reads at 0.01 and column 423 at 8.47.
            const sim::Reflectance r = sim::TestChart::at((x + 0.5) / 50.0, (y + 0.5) / 50.0);
            const float v[3] = {r[0], r[1], r[2]};
            // Reflectance is linear, so it is clamped to 0..1 and gamma-encoded with 1/2.2: 0.5
            // becomes 186, not 128. Clamping first keeps pow() away from negative input and the
            // result within a byte.
            for (int c = 0; c < 3; ++c)
                img->GetPixels()[(size_t(y) * 424 + x) * 3 + c] =
                    uint8_t(std::lround(255.0 * std::pow(std::clamp(v[c], 0.0f, 1.0f), 1 / 2.2)));
        }
    return img;
}

// Plays the main window for the view's core: the core asks it for the image, areas and modes
// through IMainDlgQuery, and sends ruler, cursor and layout changes back through IMainDlgActions.
// Construction makes the rulers; build() must follow before core() or view() is used.
class DemoMain final : public QWidget, public ds::IMainDlgQuery, public ds::IMainDlgActions {
public:
    // Just the parity of the turns matters for the shape: 1 and 3 give the turned area, 0 and 2
    // the upright one.
    DemoMain(std::unique_ptr<CImageBuffer> img, int turns, ds::RulerUnit unit)
        : img_(std::move(img)), unit_(unit), turned_(turns & 1) {
        setWindowTitle("Preview");
        // Depends on turned_, which is already initialised here. The 12 extra pixels are the ruler
        // strips at the left and top: upright, 266 x 364 gives a window of 278 x 376.
        const IRect a = GetPreviewAreaRect();
        resize(a.Width() + 12, a.Height() + 12);
        horz_ = new ds::CHorzRuler(this);
        vert_ = new ds::CVertRuler(this);
        horz_->setGeometry(12, 0, a.Width(), 12);
        vert_->setGeometry(0, 12, 12, a.Height());
    }
    // The view's widget uses the core and the image this window owns: it goes first.
    ~DemoMain() override { qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)); }
    ds::PrescanViewCore& core() { return *core_; }
    ds::CPrescanView& view() { return *view_; }
    // The order matters: the view needs the core, MoveView() does nothing until view_ is set, and
    // the scroll sizes are computed once the view has its geometry.
    void build() {
        core_ = std::make_unique<ds::PrescanViewCore>(*this, *this, ds::ViewSessionRefs{multi_, count_, zoom_, host_});
        core_->Initialize();
        view_ = new ds::CPrescanView(*core_, metrics_, this);
        MoveView(GetPreviewAreaRect());
        core_->UpdateScrollSizes();
    }

    bool IsFilmMode() override { return false; }
    bool IsAutoCrop() override { return false; }
    bool IsFilmStripView() override { return false; }
    bool IsAutoLevel() override { return false; }
    bool HasPreview() override { return true; }
    bool HasStoredPreview() override { return true; }
    int GetDocSizeIndex() override { return 0; }
    CImageBuffer* GetOriginalPreview(int) override { return img_.get(); }
    // The page's preview area, upright or turned a quarter (Part of the window's size table).
    IRect GetPreviewAreaRect() override {
        return turned_ ? IRect{12, 12, 12 + 249, 12 + 181} : IRect{12, 12, 278, 376};
    }
    // The zoom is ignored, so the view keeps its size and a larger picture has to be scrolled.
    IRect GetZoomedAreaRect(float, int, int) override { return GetPreviewAreaRect(); }
    IRect GetSourceAreaRect() override { return {0, 0, 266, 364}; }
    int GetToolMode() override { return ds::kToolFrame; }
    ds::IJobView* GetJobView() override { return nullptr; }

    void SetToolCursor(int, int) override {}
    void UpdateRulers() override {
        // The core may call back while build() is still running, before there is a view whose
        // scroll bars can be read.
        if (!core_ || !view_) return;
        ds::RulerScale s;
        ds::SetRulerUnit(s, unit_, core_->GetZoomFactor(), metrics_.pxPerMmX(), metrics_.pxPerMmY());
        s.HorzOffset = view_->horizontalScrollBar()->value();
        s.VertOffset = view_->verticalScrollBar()->value();
        s.HorzLength = core_->zoom().extentW();
        s.VertLength = core_->zoom().extentH();
        // Kept so that SyncRulerToScroll() can change the offsets alone without working out unit
        // and lengths again.
        scale_ = s;
        horz_->DrawScale(s);
        vert_->DrawScale(s);
    }
    // Axis 1 redraws the horizontal ruler and any other value the vertical one, though both
    // offsets are refreshed. It reads the scroll bars unguarded, so the view must exist.
    void SyncRulerToScroll(int axis) override {
        scale_.HorzOffset = view_->horizontalScrollBar()->value();
        scale_.VertOffset = view_->verticalScrollBar()->value();
        (axis == 1 ? static_cast<ds::RulerWidget*>(horz_) : vert_)->Refresh(scale_);
    }
    void MoveRulerMarker(int x, int y) override {
        horz_->MoveMarker(x, y);
        vert_->MoveMarker(x, y);
    }
    void RenderPreview() override {}
    void EnableHandButton(bool) override {}
    void MoveView(const IRect& r) override {
        if (view_) view_->setGeometry(r.left, r.top, r.Width(), r.Height());
    }
    void EnableWindows(bool on) override { setEnabled(on); }

private:
    std::unique_ptr<CImageBuffer> img_;
    ds::RulerUnit unit_;
    bool turned_;
    ui::QtScreenMetrics metrics_;
    int32_t multi_ = 0, count_ = 0, host_ = 0;
    float zoom_ = 1.0f;
    // Declared after the image, the metrics and the session values, so it is destroyed before
    // them.
    std::unique_ptr<ds::PrescanViewCore> core_;
    // This and the rulers are child widgets owned through Qt; the destructor body deletes them
    // while the core still exists.
    ds::CPrescanView* view_ = nullptr;
    ds::CHorzRuler* horz_ = nullptr;
    ds::CVertRuler* vert_ = nullptr;
    ds::RulerScale scale_;
};

// Splits at commas, then turns the colons of each piece into commas for the number-list parser:
// "10:20:110:120,5:5:50:50" gives two rectangles. An empty text gives no frames, and a piece that
// does not hold four whole numbers in range is refused.
std::vector<IRect> parseFrames(const std::string& s) {
    std::vector<IRect> out;
    std::stringstream ss(s);
    std::string one;
    while (std::getline(ss, one, ',')) {
        std::replace(one.begin(), one.end(), ':', ',');
        const auto v = platform::args::WholeNumbers(one, "--frames", -100000, 100000, 4, 4);
        out.push_back(IRect{int(v[0]), int(v[1]), int(v[2]), int(v[3])});
    }
    return out;
}

}  // namespace

std::unique_ptr<QWidget> makePreviewDemo(const DemoArgs& args) {
    std::unique_ptr<CImageBuffer> img;
    const std::string file = args.value("image");
    if (!file.empty()) {
        image::CImageFileCodec codec;
        codec.ReadBmp(file, &img);  // answers 1 either way; the error text tells
        // A failed read is reported on stderr, apart from the composition line on stdout, and the
        // reset drops whatever was read so that the chart takes its place.
        if (!codec.GetLastError().empty() || !img) {
            std::fprintf(stderr, "k470-ui-demo: cannot read %s: %s\n", file.c_str(), codec.GetLastError().c_str());
            img.reset();
        }
    }
    if (!img) img = ChartPreview();
    const int turns = args.number("turns", 0, 0, 3);
    image::CImageProcessor proc;
    // The pixels are turned here and the core's own state further down, by the same number of
    // quarter turns; changing one loop alone would leave picture and view out of step.
    for (int i = 0; i < turns; ++i) proc.Rotate(img.get(), 90.0f);
    auto w = std::make_unique<DemoMain>(
        std::move(img), turns, args.value("units", "in") == "cm" ? ds::RulerUnit::Centimetre : ds::RulerUnit::Inch);
    w->build();
    ds::PrescanViewCore& core = w->core();
    for (int i = 0; i < turns; ++i) core.Rotate(1);
    // Runs before the requested frames are entered, so their pixel values stay as given.
    core.DenormalizeFrames();
    const std::vector<IRect> frames = parseFrames(args.value("frames"));
    const IRect area = w->GetPreviewAreaRect();
    // A single frame goes into the core's frame and selection rectangles; two or more switch to
    // multi-task and fill its list. With none, neither is touched.
    if (frames.size() == 1) {
        core.SetFrameRect(frames[0]);
        core.UpdateSingleFrame();
        core.SetSelectionRect(frames[0].left, frames[0].top, frames[0].right, frames[0].bottom);
    } else if (!frames.empty()) {
        core.SetMultiTask(1);
        for (const IRect& r : frames) {
            ds::FrameEntry e;
            e.rect = r;
            // The same frame is stored twice, in pixels and relative to the preview area, so both
            // must come from the same rectangle. The area is the turned one after an odd number of
            // turns.
            e.norm = ds::RectToNormFrame(r, area.Width(), area.Height());
            e.task.ResetTaskDefaults();
            core.frames().Append(std::move(e));
        }
    }
    // Comes after the frames because they are given in pixels at zoom 1.
    core.SetZoom(args.number("zoom", 0, 0, 100));
    w->UpdateRulers();
    // Comes after the zoom, since the maximum is taken from the range the scroll bars have at that
    // moment.
    if (args.value("scroll") == "max") {
        w->view().horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        w->view().verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    }
    // Once shown (the view has its final size): where the paint's source lands.
    QTimer::singleShot(0, w.get(), [&core] {
        // Runs from the event loop. The captured core belongs to the window, which is also the
        // timer's context, so the call is dropped if the window is gone by then.
        const ds::PaintPlan plan = core.PlanPaint();
        const IRect s = plan.composition.source, t = plan.composition.target;
        std::printf("composition %d %d %d %d target %d %d %d %d\n", s.left, s.top, s.right, s.bottom, t.left, t.top,
                    t.right, t.bottom);
        // The window stays open after printing; without the flush a reader on a pipe could wait
        // until the process ends.
        std::fflush(stdout);
    });
    return w;
}

}  // namespace k470::demo
