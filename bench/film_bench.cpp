// The film frame cells of a strip: rendering all five cells (560 x 360 48-bit balanced frames through
// renderFrame with a negative frame's settings, then the stretch of each shown frame into its cell's
// view box), beside a bare stretch of the same pixels (already 8-bit) into the same boxes.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "twain_source/image/Surfaces.h"
#include "twain_source/views/FilmCellModel.h"
#include "twain_source/views/FrameRender.h"

using namespace k470;
using namespace k470::ds;

namespace {

// Compares the full drawing of a film strip with a plain Qt stretch. Both benchmarks build a
// Strip, whose constructor starts Qt first, then prepares the render settings and, for each
// laid-out cell, a 16-bit source, an empty result buffer, a target box and a ready 8-bit image.
// The first benchmark renders source into result and draws that; the second draws the ready image
// into the same box, so the gap between them is mostly the cost of rendering.
QGuiApplication& app() {
    // Qt keeps referring to argc and argv while the application lives, so all three are static.
    static int argc = 1;
    static char name[] = "bench_film";
    static char* argv[] = {name, nullptr};
    // Set before the application is constructed, which is when Qt picks its platform; a value from
    // the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication a(argc, argv);
    return a;
}

// Colour matching does nothing here, so its cost stays out of the rendering time.
struct NoMatching final : IColorMatcher {
    void ColorMatchPreview(const ColorMatchContext&, image::CImageBuffer&) override {}
    void ColorMatchAdvanced(const ColorMatchContext&, image::CImageBuffer&) override {}
    void ColorMatchSimple(const ColorMatchContext&, image::CImageBuffer&) override {}
};

struct Strip {
    // The four vectors run in step: index i is the same cell in each.
    std::vector<std::unique_ptr<image::CImageBuffer>> adjusted, shown;
    std::vector<QRect> boxes;
    std::vector<QImage> eightBit;
    RenderInputs in;
    Strip() {
        app();
        FilmCellModel cell;
        cell.Reset(true);
        in.filmMode = in.negativeFilm = in.autoCrop = true;
        in.modeIndex = 2;
        in = FrameInputsFromTask(cell.settings(), in);
        for (const ui::IRect& r : LayoutFilmFrames(5)) {
            auto img = std::make_unique<image::CImageBuffer>();
            img->Create(3, 16, 560, 360, 400, 400);
            for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(i * 13 + r.left);
            adjusted.push_back(std::move(img));
            shown.push_back(std::make_unique<image::CImageBuffer>());
            const ui::IRect v = LandscapeCellGeometry(r.Width(), r.Height()).view;
            // Just the size of the view box is kept; every cell is drawn at the origin, over the
            // one before.
            boxes.emplace_back(0, 0, v.Width(), v.Height());
            QImage q(560, 360, QImage::Format_RGB32);
            q.fill(Qt::gray);
            eightBit.push_back(q);
        }
    }
};

void BM_RenderAllCells(benchmark::State& state) {
    Strip s;
    NoMatching matcher;
    // One small surface serves all cells. A box larger than 100 pixels either way would be clipped
    // to it.
    QImage surface(100, 100, QImage::Format_RGB32);
    for (auto _ : state) {
        // The painter lives for one iteration, as a QImage can have only one active painter at a
        // time.
        QPainter p(&surface);
        for (size_t i = 0; i < s.adjusted.size(); ++i) {
            renderFrame(s.in, s.adjusted[i].get(), s.shown[i].get(), matcher);
            image::DrawImageBuffer(*s.shown[i], p, s.boxes[i], QRect(0, 0, 560, 360));
        }
    }
    state.SetLabel("5 cells, renderFrame + stretch");
}
BENCHMARK(BM_RenderAllCells)->Unit(benchmark::kMillisecond);

void BM_BareStretchAllCells(benchmark::State& state) {
    Strip s;
    QImage surface(100, 100, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&surface);
        for (size_t i = 0; i < s.eightBit.size(); ++i) p.drawImage(s.boxes[i], s.eightBit[i]);
    }
    state.SetLabel("5 cells, stretch only");
}
BENCHMARK(BM_BareStretchAllCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
