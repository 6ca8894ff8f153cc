/*
 * Builds one raster of film transmittance and shows it in front of another bed view. The
 * constructor takes a picture, or the chart of each frame, from 8-bit codes to linear light and on
 * to transmittance, and lays it turned into the frames on a field of unexposed film. at() and
 * line() look that raster up, scale it by the guided light and fall back to the view given to
 * setBase, so setBase has to come first if a real bed is to show around the strip.
 */
#include "simulator/scanner/physics/SimFilmStrip.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace k470::sim {

namespace {

using L = FilmHolderLayout;

// The strip raster is 600 columns by 2400 rows.
constexpr int kStripCols = static_cast<int>(L::kStripWidth * L::kDpi);
constexpr int kStripRows = static_cast<int>(L::kStripHeight * L::kDpi);
// The frames' first column and first rows within the strip raster.
constexpr int kFrameCol = static_cast<int>((L::kFrameLeft - L::kStripLeft) * L::kDpi + 0.5);
// 0.52 - 0.42 in at 400 dpi is row 40; the added 0.5 keeps a product just below 40 from being cut
// to 39.
constexpr int kFrameRow0 = static_cast<int>((L::kFrameTop - L::kStripTop) * L::kDpi + 0.5);
constexpr int kFramePitchRows = static_cast<int>(L::kFramePitch * L::kDpi + 0.5);

// Paints columns l to r - 1 and rows t to b - 1, clipped to the picture so that no write leaves
// the buffer.
void fill(std::vector<uint8_t>& p, int l, int t, int r, int b, std::array<uint8_t, 3> rgb) {
    for (int y = std::max(t, 0); y < std::min(b, L::kPictureHeight); ++y)
        for (int x = std::max(l, 0); x < std::min(r, L::kPictureWidth); ++x)
            std::memcpy(&p[(size_t(y) * L::kPictureWidth + x) * 3], rgb.data(), 3);
}

}  // namespace

std::array<float, 3> FilmModel::negativeTransmittance(const std::array<float, 3>& v) {
    std::array<float, 3> t{};
    for (size_t c = 0; c < 3; ++c) {
        // Light below the threshold is raised to it, so the ratio is at least 1 and its logarithm
        // never negative or infinite. Black gives 1 and leaves base and mask alone: red transmits
        // 10^-0.05 = 0.89, blue 10^-0.5 = 0.32. Full light gives 200, which adds 0.6 x 2.30 = 1.38
        // to the density, so red falls to 0.037.
        const double exposure = std::max(double(v[c]), double(kThreshold)) / kThreshold;
        const double density = kBaseDensity + kMaskDensity[c] + kGamma * std::log10(exposure);
        t[c] = static_cast<float>(std::pow(10.0, -density));
    }
    return t;
}

std::vector<uint8_t> SimFilmStrip::filmChart(int frame) {
    std::vector<uint8_t> p(size_t(L::kPictureWidth) * L::kPictureHeight * 3, 128);
    // Grey steps, light to dark, and six patches in hue order: red, yellow, green, cyan, blue, magenta.
    static constexpr uint8_t kSteps[6] = {245, 200, 155, 110, 65, 20};
    static constexpr std::array<uint8_t, 3> kPatches[6] = {{200, 40, 40},  {200, 200, 40}, {40, 160, 40},
                                                           {40, 180, 180}, {40, 40, 200},  {180, 40, 180}};
    for (int k = 0; k < 6; ++k) {
        fill(p, 40 + 80 * k, 20, 120 + 80 * k, 120, {kSteps[k], kSteps[k], kSteps[k]});
        fill(p, 40 + 80 * k, 140, 120 + 80 * k, 240, kPatches[k]);
    }
    // The frame number as bars (frame + 1 of them) on a white field.
    fill(p, 30, 255, 150, 345, {245, 245, 245});
    // At most five bars are drawn: the fifth ends at column 148, just inside the field's edge at
    // 150.
    for (int k = 0; k <= frame && k < 5; ++k) fill(p, 40 + 24 * k, 265, 52 + 24 * k, 335, {20, 20, 20});
    // A mark that changes under every turn and mirror: a bar along the top and one down the left.
    fill(p, 440, 255, 530, 345, {245, 245, 245});
    fill(p, 450, 265, 520, 285, {20, 20, 20});
    fill(p, 450, 265, 470, 335, {20, 20, 20});
    return p;
}

bool SimFilmStrip::loadPicture(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
    QImage image;
    // out is written only after the image has loaded, so a failure leaves the caller's buffer as
    // it was.
    if (!image.load(QString::fromStdString(path)) || image.width() <= 0 || image.height() <= 0) {
        error = "the film picture cannot be read: " + path;
        return false;
    }
    const QImage rgb =
        image.convertToFormat(QImage::Format_RGB888)
            .scaled(L::kPictureWidth, L::kPictureHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.assign(size_t(L::kPictureWidth) * L::kPictureHeight * 3, 0);
    for (int y = 0; y < L::kPictureHeight; ++y)
        std::memcpy(&out[size_t(y) * L::kPictureWidth * 3], rgb.constScanLine(y), size_t(L::kPictureWidth) * 3);
    return true;
}

std::optional<SimFilmStrip> SimFilmStrip::fromEnvironment(std::string& error) {
    const char* film = std::getenv("K470_SIM_FILM");
    // An unset or empty switch gives no strip and leaves error alone, which tells it apart from a
    // wrong value.
    if (!film || !*film) return std::nullopt;
    const std::string kind = film;
    if (kind != "neg" && kind != "pos") {
        error = "K470_SIM_FILM is neither neg nor pos: " + kind;
        return std::nullopt;
    }
    std::vector<uint8_t> picture;
    if (const char* path = std::getenv("K470_SIM_FILM_IMAGE"); path && *path)
        if (!loadPicture(path, picture, error)) picture.clear();  // the chart stays, and error says why
    // A strip can come back with error set, when its picture failed to load, so a caller must look
    // at both.
    return SimFilmStrip(kind == "neg" ? FilmKind::Negative : FilmKind::Positive, picture);
}

// A non-empty pictureSrgb must hold 560 x 360 x 3 bytes, since the pixel lookup below relies on
// that size.
SimFilmStrip::SimFilmStrip(FilmKind kind, const std::vector<uint8_t>& pictureSrgb)
    : kind_(kind), cols_(kStripCols), rows_(kStripRows) {
    const bool negative = kind == FilmKind::Negative;
    // Film between the frames: unexposed.
    const std::array<float, 3> clear =
        negative
            ? FilmModel::negativeTransmittance({0, 0, 0})
            : std::array<float, 3>{FilmModel::kPositiveClear, FilmModel::kPositiveClear, FilmModel::kPositiveClear};
    transmit_.resize(size_t(cols_) * rows_ * 3);
    // The whole strip starts as unexposed film; the frames then overwrite their own areas, and the
    // gaps and borders keep this value.
    for (size_t i = 0; i < transmit_.size(); i += 3) std::copy(clear.begin(), clear.end(), transmit_.begin() + long(i));
    float linear[256];
    for (int i = 0; i < 256; ++i) linear[i] = srgbToLinear(static_cast<uint8_t>(i));
    for (int k = 0; k < L::kFrames; ++k) {
        const std::vector<uint8_t> picture = pictureSrgb.empty() ? filmChart(k) : pictureSrgb;
        const int row0 = kFrameRow0 + k * kFramePitchRows;
        // Frame pixel (fx, fy) shows picture pixel (fy, 359 - fx); the exposure's margin beyond the
        // window shows the nearest picture pixel.
        constexpr int mx = L::kExposureMarginAcross, my = L::kExposureMarginAlong;
        // The row test matters for the last frame: it starts at row 40 + 3 x 600 = 1840 and its
        // window ends at 2400, the end of the raster, so its lower margin is dropped. As for the
        // turn, the frame's top left pixel (0, 0) shows picture pixel (0, 359), the bottom left
        // corner.
        for (int fy = -my; fy < L::kPictureWidth + my && row0 + fy < rows_; ++fy) {
            for (int fx = -mx; fx < L::kPictureHeight + mx; ++fx) {
                const int px = std::clamp(fy, 0, L::kPictureWidth - 1);
                const int py = L::kPictureHeight - 1 - std::clamp(fx, 0, L::kPictureHeight - 1);
                const uint8_t* s = &picture[(size_t(py) * L::kPictureWidth + px) * 3];
                const std::array<float, 3> v{linear[s[0]], linear[s[1]], linear[s[2]]};
                const std::array<float, 3> t = negative ? FilmModel::negativeTransmittance(v) : v;
                // fx is negative in the left margin, but the column stays inside the strip: 120 -
                // 9 = 111.
                std::copy(t.begin(), t.end(),
                          transmit_.begin() + long((size_t(row0 + fy) * cols_ + kFrameCol + fx) * 3));
            }
        }
    }
}

// Bed coordinates run at 1200 to the inch both ways, so the strip covers 1800 pixels by 7200
// steps.
double SimFilmStrip::leftPixel() { return BedLayout::kOriginX + L::kStripLeft * 1200.0; }
double SimFilmStrip::rightPixel() { return BedLayout::kOriginX + (L::kStripLeft + L::kStripWidth) * 1200.0; }
double SimFilmStrip::topStep() { return BedLayout::kOriginY + L::kStripTop * 1200.0; }
double SimFilmStrip::bottomStep() { return BedLayout::kOriginY + (L::kStripTop + L::kStripHeight) * 1200.0; }

std::optional<std::array<float, 3>> SimFilmStrip::transmittanceAt(double xInch, double yInch) const {
    const double cx = (xInch - L::kStripLeft) * L::kDpi, cy = (yInch - L::kStripTop) * L::kDpi;
    // Written as a negated test so that a NaN is also turned away, and done before the casts,
    // which are undefined for negative values. The casts then cut to the raster point that holds
    // the position, with no blending of neighbours.
    if (!(cx >= 0 && cy >= 0 && cx < cols_ && cy < rows_)) return std::nullopt;
    const float* t = &transmit_[(size_t(cy) * cols_ + size_t(cx)) * 3];
    return std::array<float, 3>{t[0], t[1], t[2]};
}

Reflectance SimFilmStrip::at(double x, double y) const {
    // On the strip the film's light replaces the base's value instead of multiplying it.
    if (y >= litFrom_)
        if (auto t = transmittanceAt((x - BedLayout::kOriginX) / 1200.0, (y - BedLayout::kOriginY) / 1200.0))
            return {light_ * (*t)[0], light_ * (*t)[1], light_ * (*t)[2]};
    return base_ ? base_->at(x, y) : Reflectance{BedLayout::kLid, BedLayout::kLid, BedLayout::kLid};
}

const float* SimFilmStrip::line(double y, int c, int first, int count, float* out) const {
    if (!base_ || c < 0 || c > 2 || count <= 0) return BedView::line(y, c, first, count, out);
    const float* under = base_->line(y, c, first, count, out);
    if (y < litFrom_) return under;
    // The same steps in the same order as at() with transmittanceAt, so both pick the same raster
    // row.
    const double cy = ((y - BedLayout::kOriginY) / 1200.0 - L::kStripTop) * L::kDpi;
    if (!(cy >= 0 && cy < rows_)) return under;
    // The base may hand back a pointer to its own storage; that must not be changed, so the line
    // is copied to out before the film is written over part of it.
    if (under != out) std::copy(under, under + count, out);
    // Starts at channel c of the row, so strides of three stay on that channel.
    const float* row = &transmit_[size_t(cy) * cols_ * 3 + size_t(c)];
    for (int i = 0; i < count; ++i) {
        // Sampled at the pixel's centre, hence the 0.5. Three bed pixels share one raster column,
        // 1200 against 400 dpi.
        const double cx = ((double(first + i) + 0.5 - BedLayout::kOriginX) / 1200.0 - L::kStripLeft) * L::kDpi;
        if (cx >= 0 && cx < cols_) out[i] = light_ * row[size_t(cx) * 3];
    }
    return out;
}

}  // namespace k470::sim
