// The film frame cells as the main window lays them out, over frames of the simulated K470's film
// strip: each cell's frame is what the film preview scans of the holder (the strip's transmittance
// at 400 dpi, 48-bit), turned upright, balanced and rendered as the window does.
//   --film neg|pos  --cells N (0..5)  --select I  --highlight I
// Prints "cell I L T R B view L T R B" (window coordinates) for each cell so a check knows where to look.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/image/CImageProcessor.h"
#include "simulator/scanner/physics/SimFilmStrip.h"
#include "tools/k470-ui-demo/DemoWindows.h"
#include "twain_source/views/FrameRender.h"
#include "twain_source/views/qt/CFilmFrameDlg.h"

namespace k470::demo {

namespace {

using image::CImageBuffer;

struct NoMatching final : ds::IColorMatcher {
    void ColorMatchPreview(const ds::ColorMatchContext&, CImageBuffer&) override {}
    void ColorMatchAdvanced(const ds::ColorMatchContext&, CImageBuffer&) override {}
    void ColorMatchSimple(const ds::ColorMatchContext&, CImageBuffer&) override {}
};

// Frame k of the strip as the film preview reads it: 360 x 560, 16 bits a sample.
std::unique_ptr<CImageBuffer> scannedFrame(const sim::SimFilmStrip& strip, int k) {
    using L = sim::FilmHolderLayout;
    auto img = std::make_unique<CImageBuffer>();
    img->Create(3, 16, 360, 560, 400, 400);
    auto* px = reinterpret_cast<uint16_t*>(img->GetPixels());
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 360; ++x) {
            const auto t = strip.transmittanceAt(L::kFrameLeft + (x + 0.5) / L::kDpi,
                                                 L::kFrameTop + k * L::kFramePitch + (y + 0.5) / L::kDpi);
            for (int c = 0; c < 3; ++c)
                px[(size_t(y) * 360 + x) * 3 + c] =
                    uint16_t(std::clamp((t ? (*t)[size_t(c)] : 0.0f), 0.0f, 1.0f) * 65535.0f);
        }
    return img;
}

class FilmDemo final : public QWidget, public ds::IFilmCellHost {
public:
    FilmDemo(bool negative, int count, int select, int highlight) : negative_(negative) {
        setWindowTitle("Film frames");
        resize(320, 476);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(120, 120, 120));
        setPalette(pal);
        const sim::SimFilmStrip strip(negative ? sim::FilmKind::Negative : sim::FilmKind::Positive);
        const std::vector<ui::IRect> rects = ds::LayoutFilmFrames(count);
        image::CImageProcessor ip;
        for (size_t i = 0; i < rects.size(); ++i) {
            auto cell = std::make_unique<ds::FilmCellCore>(int(i), *this);
            auto scanned = scannedFrame(strip, int(i) % sim::FilmHolderLayout::kFrames);
            ip.Rotate(scanned.get(), 90);
            ip.Rotate(scanned.get(), 180);
            cell->SetFrame(scanned.get(), scanned->Clone(), {0, 0, 560, 360}, {0, 0, 560, 360}, 1.5f, 6.0f, {}, 1);
            cell->Rebalance();
            const ui::IRect& r = rects[i];
            cell->Layout(r.Width(), r.Height(), true);
            cell->Render();
            cell->model().SetSelected(int(i) == select);
            cell->model().SetHighlight(int(i) == highlight);
            auto* w = new ds::CFilmFrameDlg(*cell, this);
            w->setGeometry(r.left, r.top, r.Width(), r.Height());
            w->SyncFromCore();
            const ui::IRect v = cell->model().geometry().view;
            std::printf("cell %zu %d %d %d %d view %d %d %d %d\n", i, r.left, r.top, r.right, r.bottom, r.left + v.left,
                        r.top + v.top, r.left + v.right, r.top + v.bottom);
            cells_.push_back(std::move(cell));
        }
        std::fflush(stdout);
    }
    // The widgets refer to the cells: they go first.
    ~FilmDemo() override { qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)); }

    void SelectFilmFrame(int i) override { current_ = i; }
    void ToggleFilmFrameZoom(int) override {}
    int CurrentFilmFrame() const override { return current_; }
    void RefreshStatus() override {}
    bool IsNegativeFilm() const override { return negative_; }
    bool IsAutoLevel() const override { return false; }
    ds::RenderInputs FrameRenderInputs(int i) override {
        ds::RenderInputs in;
        in.filmMode = true;
        in.negativeFilm = negative_;
        in.autoCrop = true;
        in.modeIndex = 2;
        if (i >= 0 && size_t(i) < cells_.size())
            return ds::FrameInputsFromTask(cells_[size_t(i)]->model().settings(), in);
        return in;
    }
    ds::IColorMatcher& Matcher() override { return matcher_; }

private:
    bool negative_;
    int current_ = -1;
    NoMatching matcher_;
    std::vector<std::unique_ptr<ds::FilmCellCore>> cells_;
};

}  // namespace

std::unique_ptr<QWidget> makeFilmDemo(const DemoArgs& args) {
    const bool negative = args.value("film", "neg") != "pos";
    return std::make_unique<FilmDemo>(negative, args.number("cells", 1, 0, 64), args.number("select", -1, -1, 63),
                                      args.number("highlight", -1, -1, 63));
}

}  // namespace k470::demo
