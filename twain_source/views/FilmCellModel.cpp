/*
 * Turns a crop drawn on a displayed film frame into the rectangle and task record for a scan, and
 * places the cells and their inner boxes. AddScanTask runs the whole chain: UndoCellOrientation
 * takes the crop back to the scanned orientation, FilmScanWindow maps it into the scan rectangle,
 * and AddFrameTask converts that through holder inches to preview pixels x 1000. The turns, mirror
 * and flip it needs live in the settings record, while the shape of the view box decides which
 * flag Mirror changes.
 */
#include "twain_source/views/FilmCellModel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

namespace k470::ds {

// The old bottom edge becomes the new left one: left 0.1, top 0.2, right 0.5, bottom 0.6 gives
// left 0.4, top 0.1, right 0.8, bottom 0.5. Ordered edges stay ordered.
CropFractions TurnCropRight(const CropFractions& c) {
    return {.left = 1 - c.bottom, .top = c.left, .right = 1 - c.top, .bottom = c.right};
}

CropFractions TurnCropLeft(const CropFractions& c) {
    return {.left = c.top, .top = 1 - c.right, .right = c.bottom, .bottom = 1 - c.left};
}

CropFractions MirrorCropLeftRight(const CropFractions& c) {
    return {.left = 1 - c.right, .top = c.top, .right = 1 - c.left, .bottom = c.bottom};
}

namespace {

FilmCellGeometry placeAround(int cellW, int cellH, const ui::IRect& view) {
    FilmCellGeometry g;
    g.view = view;
    const int tl = cellW / 2 - 5, tt = cellH - 13;
    g.toggle = {tl, tt, tl + 10, tt + 10};
    g.number = {g.toggle.left + 12, g.toggle.top - 3, g.toggle.right + 12, g.toggle.bottom};
    return g;
}

}  // namespace

// A 250 x 300 cell gives a 225 x 150 box at (12, 37): a quarter of the free height goes above it
// and the rest below, where the toggle sits.
FilmCellGeometry LandscapeCellGeometry(int cellW, int cellH) {
    const int w = static_cast<int>(std::trunc(0.9 * cellW));
    const int h = static_cast<int>(std::trunc(2.0 * w / 3.0));
    const int left = (cellW - w) / 2;
    const int top = static_cast<int>(std::trunc(0.25 * (cellH - h)));
    return placeAround(cellW, cellH, {left, top, left + w, top + h});
}

FilmCellGeometry PortraitCellGeometry(int cellW, int cellH) {
    // 6 pixels stay free above the box and 8 below it, beside the toggle.
    const int avail = cellH - 14;
    const int h = static_cast<int>(std::trunc(0.98 * avail));
    const int w = static_cast<int>(std::trunc(2.0 * h / 3.0));
    const int left = (cellW - w) / 2;
    // The box's bottom lands exactly on avail, so the 2 percent cut from the height is left free
    // at the top.
    const int top = avail - h;
    return placeAround(cellW, cellH, {left, top, left + w, top + h});
}

ui::IRect ToggleHitBox(const ui::IRect& toggle) { return {toggle.left, toggle.top, toggle.left + 22, toggle.top + 10}; }

int ClampFilmCellCount(int count) { return std::clamp(count, 0, kMaxFilmCells); }

std::vector<ui::IRect> LayoutFilmFrames(int count) {
    // The clamp must come before the table lookup, since kBySize has entries for 0 to 5 only.
    count = ClampFilmCellCount(count);
    struct Sizes {
        int w, h, xgap, ygap;
    };
    // Five cells are not laid out by the window's own table; three rows of 100 x 100 keep them inside
    // the enlarged cell's place, clear of the status strip below.
    static constexpr Sizes kBySize[] = {{250, 300, 25, 10}, {250, 300, 25, 10}, {100, 125, 36, 80},
                                        {100, 125, 36, 36}, {100, 125, 36, 36}, {100, 100, 36, 10}};
    const Sizes s = kBySize[count];
    std::vector<ui::IRect> rects;
    int x = s.xgap / 2 + 25, y = s.ygap / 2 + 110;
    for (int i = 0; i < count; ++i) {
        rects.push_back({x, y, x + s.w, y + s.h});
        x += s.xgap + s.w;
        // A row ends when the next cell would reach past x = 295. With three cells the first two
        // start at x 43 and 179; a third at 315 would end at 415, so it wraps to x 43 and y 128 +
        // 161 = 289.
        if (295 < x + s.w) {
            x = s.xgap / 2 + 25;
            y += s.h + s.ygap;
        }
    }
    return rects;
}

CropFractions UndoCellOrientation(const CropFractions& crop, int quarterTurns, int mirror, int flip) {
    CropFractions c = crop;
    const int t = quarterTurns & 3;
    // Four clockwise steps are the identity, so 4 - t more steps complete the circle: the default
    // 3 turns need one step, 1 turn needs three. The turns must be undone before the mirror and
    // flip, because a quarter turn exchanges the axes those two act on.
    if (t != 0)
        for (int k = 0; k < 4 - t; ++k) c = TurnCropRight(c);
    if (mirror) c = MirrorCropLeftRight(c);
    if (flip) c = {.left = c.left, .top = 1 - c.bottom, .right = c.right, .bottom = 1 - c.top};
    return c;
}

ui::IRect FilmScanWindow(const CropFractions& c, const ui::IRect& scanRect) {
    const int w = scanRect.Width(), h = scanRect.Height();
    ui::IRect r;
    if (c.top == c.bottom || c.left == c.right)
        r = {0, 0, w, h};
    else
        r = {static_cast<int>(std::trunc(w * c.left)), static_cast<int>(std::trunc(h * c.top)),
             static_cast<int>(std::trunc(w * c.right)), static_cast<int>(std::trunc(h * c.bottom))};
    // The fractions count from the scan rectangle's own corner, so its offset is added last. For
    // {10, 20, 570, 380}, a crop of left 0.25, top 0.5, right 0.75, bottom 1 gives {150, 200, 430,
    // 380}.
    r.offset(scanRect.left, scanRect.top);
    return r;
}

HolderInches WindowToHolderInches(const ui::IRect& win, const ui::IRect& ref, float x0, float y0, float fw, float fh) {
    const double rw = ref.Width(), rh = ref.Height();
    return {x0 + fw * win.left / rw, y0 + fh * win.top / rh, x0 + fw * win.right / rw, y0 + fh * win.bottom / rh};
}

FilmFrameTask AddFrameTask(ScanTaskParams& record, const ui::IRect& window, const ui::IRect& reference, float x0,
                           float y0, float fw, float fh, const FilmTaskContext& ctx) {
    // Checked before anything is written, so a throw leaves the caller's record unchanged, and the
    // divisions below never meet a zero size.
    if (!(ctx.docWidthInches > 0 && ctx.docHeightInches > 0) || reference.Width() <= 0 || reference.Height() <= 0)
        throw std::invalid_argument("film frame task: the size table gives no document size");
    record.source = 1;
    record.negativeFilm = ctx.negative ? 1 : 0;
    FilmFrameTask out;
    out.task = record;
    // Only the copy gets the shifted mode index and the cleared auto level. The caller's record
    // keeps its own, so building a task twice does not add 1 twice.
    out.task.modeIndex = ctx.simpleMode ? 3 : record.modeIndex + 1;
    out.task.autoLevel = 0;
    const HolderInches in = WindowToHolderInches(window, reference, x0, y0, fw, fh);
    const double aw = ctx.previewArea.Width(), ah = ctx.previewArea.Height();
    // Inches become a share of the document, then preview pixels x 1000: 4.395 inches on an 8.5
    // inch wide document with a 266 pixel preview gives 137537.
    auto fx = [&](double x) { return static_cast<int>(std::trunc(aw * x / ctx.docWidthInches * 1000.0)); };
    auto fy = [&](double y) { return static_cast<int>(std::trunc(ah * y / ctx.docHeightInches * 1000.0)); };
    out.frameRect = {fx(in.left), fy(in.top), fx(in.right), fy(in.bottom)};
    return out;
}

ui::IRect FilmStatusWindow(const CropFractions& crop, int quarterTurns, bool negative) {
    const bool odd = quarterTurns != 0 && quarterTurns != 2;
    const int longSide = negative ? 280 : 277, shortSide = negative ? 185 : 179;
    const double X = odd ? longSide : shortSide, Y = odd ? shortSide : longSide;
    CropFractions c = crop;
    // A reversed crop is put in order first, so the status never shows a negative extent. Without
    // a crop, a negative frame at 3 turns reads {0, 0, 28000, 18500}.
    if (c.right < c.left) std::swap(c.left, c.right);
    if (c.bottom < c.top) std::swap(c.top, c.bottom);
    if (c.IsNone()) c.right = c.bottom = 1;
    return {static_cast<int>(std::trunc(X * c.left * 100)), static_cast<int>(std::trunc(Y * c.top * 100)),
            static_cast<int>(std::trunc(X * c.right * 100)), static_cast<int>(std::trunc(Y * c.bottom * 100))};
}

FilmCellModel::FilmCellModel() = default;

void FilmCellModel::SetIndex(int i) {
    index_ = std::clamp(i, 0, kMaxFilmCells - 1);
    settings_.taskIndex = index_;
}

void FilmCellModel::Reset(bool negative, bool basicDepthHost) {
    settings_.ResetFilmDefaults(negative, basicDepthHost);
    // Written after the defaults so that the record keeps naming this cell whatever they set.
    settings_.taskIndex = index_;
}

void FilmCellModel::SetFrame(const ui::IRect& scanRect, const ui::IRect& refRect, float widthInches, float heightInches,
                             const image::FrameGains& gains, int valid, bool negative) {
    // The reset has to come first: it sets the default turns that an invalid frame then clears,
    // and the gains stored at the end must outlast it.
    Reset(negative);
    valid_ = valid ? 1 : 0;
    if (!valid_) settings_.quarterTurns = 0;
    scanRect_ = scanRect;
    refRect_ = refRect;
    frameW_ = widthInches;
    frameH_ = heightInches;
    SetGains(gains);
}

void FilmCellModel::SetGains(const image::FrameGains& g) {
    std::copy(std::begin(g.gain), std::end(g.gain), settings_.frameGains);
}

void FilmCellModel::Mirror() {
    if (IsPortrait())
        settings_.mirror ^= 1;
    else
        settings_.flip ^= 1;
    // In a portrait view an invalid cell's mirror flag is toggled twice and so returns to its old
    // value, which leaves only flip changed; in a landscape view it is the reverse.
    if (!valid_) {
        settings_.mirror ^= 1;
        settings_.flip ^= 1;
    }
}

// A left turn adds 3 instead of subtracting 1, so the count stays in 0..3: from 0 it goes to 3.
void FilmCellModel::Rotate(bool right) { settings_.quarterTurns = (settings_.quarterTurns + (right ? 1 : 3)) % 4; }

void FilmCellModel::Layout(int cellW, int cellH, bool force) {
    // Read before geometry_ is overwritten, since the old box is the only record of how the view
    // stood.
    const bool landscape = geometry_.view.Height() < geometry_.view.Width();
    geometry_ = LandscapeCellGeometry(cellW, cellH);
    // A portrait view stays portrait: the landscape box is stored, and fitting turns it.
    if (!landscape && !force) FitView(cellW, cellH);
}

void FilmCellModel::FitView(int cellW, int cellH) {
    geometry_ = IsPortrait() ? LandscapeCellGeometry(cellW, cellH) : PortraitCellGeometry(cellW, cellH);
}

bool FilmCellModel::AddScanTask(const CropFractions& crop, const FilmTaskContext& ctx, FilmFrameTask& out) {
    if (!selected_) return false;
    const CropFractions undone =
        UndoCellOrientation(crop.OrWhole(), settings_.quarterTurns, settings_.mirror, settings_.flip);
    const ui::IRect window = FilmScanWindow(undone, scanRect_);
    // The fixed holder reference and frame size replace whatever SetFrame stored, so the task
    // depends on the crop, the orientation and scanRect_ alone.
    refRect_ = kFrameReferenceRect;
    frameW_ = kFrameWidthInches;
    frameH_ = kFrameHeightInches;
    out = AddFrameTask(settings_, window, refRect_, kHolderOriginX, kHolderOriginY, frameW_, frameH_, ctx);
    return true;
}

}  // namespace k470::ds
