// The preview view: one repaint of CPrescanView (a 424 x 584 preview, 8 frames, a frame mid-drag) at
// zoom 1 and 4, beside a bare QPainter::drawImage of the same source rectangle; and frame-drag moves
// per second through FrameDragMachine.

#include <QApplication>
#include <QPainter>
#include <QWindow>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "common/ui/IScreenMetrics.h"
#include "twain_source/views/qt/CPrescanView.h"
#include "twain_source/views/tests/FakeMainDlg.h"

using namespace k470;
using namespace k470::ds;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_views";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: as a static it would go down in the exit handlers after the Qt objects its
    // destructor still reaches, and the process crashed after printing its results.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

struct Scene {
    test::FakeMainDlg dlg;
    int32_t multi = 0, count = 0, host = 0;
    float zoom = 1.0f;
    image::CImageBuffer img;
    ui::FixedScreenMetrics metrics{16, 3, 3};
    PrescanViewCore core{dlg, dlg, {multi, count, zoom, host}};
    std::unique_ptr<CPrescanView> view;

    explicit Scene(int zoomIndex) {
        app();
        img.Create(3, 8, 424, 584, 50, 50);
        for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(i * 7);
        dlg.image = &img;
        core.Initialize();
        view = std::make_unique<CPrescanView>(core, metrics);
        dlg.onMoveView = [this](const ui::IRect& r) { view->resize(r.Width(), r.Height()); };
        view->resize(266, 364);
        view->show();
        // A repaint paints nothing until the window is exposed.
        for (int i = 0; i < 1000 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        core.SetMultiTask(1);
        for (int i = 0; i < 8; ++i) {
            FrameEntry e;
            e.rect = {10 + 30 * i, 20 + 20 * i, 40 + 30 * i, 80 + 20 * i};
            e.norm = RectToNormFrame(e.rect, 266, 364);
            core.frames().Append(std::move(e));
        }
        core.SetZoom(zoomIndex);
        // A drag of the current frame half done.
        const ui::IRect cur = core.frames().at(7)->rect;
        const ui::IPoint s{view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()};
        const ui::IPoint in{(cur.left + cur.right) / 2 - s.x, (cur.top + cur.bottom) / 2 - s.y};
        core.OnMouseMove(in, false);
        core.OnLButtonDown(in);
        core.OnMouseMove({in.x + 5, in.y + 3}, true);
    }
};

void BM_Repaint(benchmark::State& st) {
    Scene scene(static_cast<int>(st.range(0)));
    QWidget* vp = scene.view->viewport();
    if (!scene.view->windowHandle()->isExposed()) st.SkipWithError("the view was never exposed");
    for (auto _ : st) vp->repaint();
    st.SetLabel(st.range(0) ? "zoom 4" : "zoom 1");
}
BENCHMARK(BM_Repaint)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// The same source rectangle stretched by QPainter alone (the floor under the view's paint).
void BM_BareDrawImage(benchmark::State& st) {
    Scene scene(static_cast<int>(st.range(0)));
    const PaintPlan plan = scene.core.PlanPaint();
    QImage src(424, 584, QImage::Format_RGB888);
    std::memcpy(src.bits(), scene.img.GetPixels(), std::min<size_t>(src.sizeInBytes(), scene.img.GetPixelBytes()));
    QImage back(scene.view->viewport()->size(), QImage::Format_RGB32);
    const ui::IRect s = plan.composition.source, t = plan.composition.target;
    for (auto _ : st) {
        QPainter p(&back);
        p.drawImage(QRect(t.left, t.top, t.Width(), t.Height()), src, QRect(s.left, s.top, s.Width(), s.Height()));
    }
    st.SetLabel(st.range(0) ? "zoom 4" : "zoom 1");
}
BENCHMARK(BM_BareDrawImage)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_DragMoves(benchmark::State& st) {
    FrameDragMachine m;
    m.SetWorking({100, 100, 200, 200});
    m.Press({100, 150}, {0, 0}, true);  // the left side
    int x = 100, step = 7;
    for (auto _ : st) {
        x += step;
        if (x > 260 || x < 5) step = -step;
        benchmark::DoNotOptimize(m.Move({x, 150}, {0, 0}, 266, 364, false));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DragMoves);

}  // namespace
