#include "simulator/scanner/physics/SimDocument.h"

#include "platform/filemap/FileMap.h"
#include "platform/filemap/LargeFill.h"
#include "simulator/scanner/physics/StatedResolution.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace k470::sim {

float srgbToLinear(uint8_t code) {
    const double c = code / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

namespace {
template <int N>
constexpr std::array<double, N> barsEveryHalfInch(double first) {
    std::array<double, N> bars{};
    for (int k = 0; k < N; ++k) bars[k] = first + 0.5 * k;
    return bars;
}
constexpr auto kVerticalBars = barsEveryHalfInch<15>(0.5);
constexpr auto kHorizontalBars = barsEveryHalfInch<6>(3.5);
}  // namespace

std::span<const double> TestChart::verticalBars() { return kVerticalBars; }

std::span<const double> TestChart::horizontalBars() { return kHorizontalBars; }

const float* BedView::line(double y, int c, int first, int count, float* out) const {
    for (int i = 0; i < count; ++i) out[i] = at(double(first + i) + 0.5, y)[size_t(c)];
    return out;
}

Reflectance TestChart::at(double x, double y) { return across(rowAt(y), x); }

TestChart::Row TestChart::rowAt(double y) {
    if (y < 0 || y >= kHeight) return Row::Paper;
    if (y >= 0.5 && y < 3.0) return Row::VerticalBars;
    // The horizontal bars all end above the patches, so a row is never both.
    for (double b : horizontalBars())
        if (y >= b && y < b + kBarWidth) return Row::HorizontalBar;
    if (y >= 6.5 && y < 7.5) return Row::Patches;
    return Row::Paper;
}

Reflectance TestChart::across(Row row, double x) {
    const Reflectance paper{kPaper, kPaper, kPaper};
    const Reflectance ink{kInk, kInk, kInk};
    if (x < 0 || x >= kWidth) return paper;
    switch (row) {
        case Row::Paper: return paper;
        case Row::VerticalBars:
            for (double b : verticalBars())
                if (x >= b && x < b + kBarWidth) return ink;
            return paper;
        case Row::HorizontalBar: return x >= 0.5 && x < 8.0 ? ink : paper;
        case Row::Patches:
            if (x >= 0.5) {
                const int k = static_cast<int>(std::floor(x - 0.5));
                if (x - 0.5 - k < 0.9 && k < 8) {
                    static const Reflectance patches[8] = {
                        {0.60f, 0.05f, 0.05f}, {0.05f, 0.50f, 0.08f}, {0.05f, 0.08f, 0.55f}, {0.05f, 0.50f, 0.60f},
                        {0.55f, 0.06f, 0.50f}, {0.70f, 0.65f, 0.05f}, {0.50f, 0.50f, 0.50f}, {0.18f, 0.18f, 0.18f}};
                    return patches[k];
                }
            }
            return paper;
    }
    return paper;
}

SimDocument SimDocument::chart() { return SimDocument{}; }

SimDocument SimDocument::fromEnvironment() {
    SimDocument doc;
    const char* path = std::getenv("K470_SIM_DOCUMENT");
    if (!path || !*path) return doc;
    double dpi = 0.0;
    if (const char* d = std::getenv("K470_SIM_DOCUMENT_DPI"); d && *d) {
        char* end = nullptr;
        dpi = std::strtod(d, &end);
        if (end == d || *end != '\0' || !(dpi >= 10.0 && dpi <= 9600.0)) {
            doc.error_ = std::string("K470_SIM_DOCUMENT_DPI is not a resolution between 10 and 9600: ") + d;
            return doc;
        }
    }
    std::string error;
    if (!doc.loadImage(path, dpi, error)) doc.error_ = error;
    return doc;
}

namespace {

// The pixels of a binary PPM with 8-bit samples: its rows as this document keeps them, right after
// the header. Null for any other file, which goes to the decoder.
const uint8_t* portablePixmapPixels(std::span<const uint8_t> file, int& width, int& height) {
    size_t at = 2;
    if (file.size() < 2 || file[0] != 'P' || file[1] != '6') return nullptr;
    const auto space = [](uint8_t b) {
        return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f';
    };
    long fields[3] = {};
    for (long& field : fields) {
        // Blanks and comments (to the end of their line) before each number.
        while (at < file.size() && (space(file[at]) || file[at] == '#'))
            if (file[at++] == '#')
                while (at < file.size() && file[at] != '\n' && file[at] != '\r') ++at;
        const size_t digits = at;
        while (at < file.size() && file[at] >= '0' && file[at] <= '9' && at - digits < 9)
            field = field * 10 + (file[at++] - '0');
        if (at == digits || at >= file.size() || !space(file[at])) return nullptr;
    }
    ++at;  // the one blank that ends the header
    if (fields[0] <= 0 || fields[1] <= 0 || fields[2] != 255 || double(fields[0]) * double(fields[1]) > 400e6)
        return nullptr;
    if ((file.size() - at) / 3 / size_t(fields[0]) < size_t(fields[1])) return nullptr;
    width = int(fields[0]);
    height = int(fields[1]);
    return file.data() + at;
}

}  // namespace

bool SimDocument::mapPortablePixmap(const std::string& path, double dpi) {
    auto map = std::make_shared<platform::FileMap>();
    if (!map->Open(path)) return false;
    int width = 0, height = 0;
    const uint8_t* pixels = portablePixmapPixels(map->Bytes(), width, height);
    if (!pixels) return false;
    // The format states no resolution.
    adopt(width, height, dpi > 0.0 ? dpi : 300.0);
    codes_.clear();
    pixels_ = pixels;
    rowBytes_ = size_t(width) * 3;
    pixelsOwner_ = std::move(map);
    return true;
}

bool SimDocument::loadImage(const std::string& path, double dpi, std::string& error) {
    // Fresh memory for a decoded page costs more than the decoding: a file that already holds the
    // pixels as they are kept is read where the page cache holds it.
    if (mapPortablePixmap(path, dpi)) return true;
    // The image is read into a block made beforehand and marked for large pages: a page of fresh
    // memory a few kilobytes at a time costs more to map than to decode.
    QImageReader reader(QString::fromStdString(path));
    QImage image;
    if (const QSize size = reader.size(); size.isValid() && double(size.width()) * size.height() <= 400e6) {
        image = QImage(size, reader.imageFormat());
        if (!image.isNull()) platform::AdviseLargeFill(image.bits(), size_t(image.sizeInBytes()));
    }
    if (!reader.read(&image)) {
        error = "the document image cannot be read: " + path;
        return false;
    }
    if (image.width() <= 0 || image.height() <= 0 || double(image.width()) * image.height() > 400e6) {
        error = "the document image has an unusable size: " + path;
        return false;
    }
    if (!(dpi > 0.0)) {
        // Not the decoder's resolution: for a file that states none it answers its own default.
        const double fromFile = StatedResolution(path).value_or(0.0);
        dpi = fromFile >= 10.0 ? std::round(fromFile) : 300.0;
    }
    // Kept as Qt decoded it, converted in place: a copy would be another page of fresh memory.
    image.convertTo(QImage::Format_RGB888);
    const auto held = std::make_shared<const QImage>(std::move(image));
    adopt(held->width(), held->height(), dpi);
    codes_.clear();
    pixels_ = held->constBits();
    rowBytes_ = size_t(held->bytesPerLine());
    pixelsOwner_ = held;
    return true;
}

void SimDocument::setImage(int width, int height, std::vector<uint8_t> rgb, double dpi) {
    adopt(width, height, dpi);
    codes_ = std::move(rgb);
    codes_.resize(size_t(width) * height * 3);
    pixelsOwner_.reset();
    pixels_ = nullptr;
    rowBytes_ = size_t(width) * 3;
}

void SimDocument::adopt(int width, int height, double dpi) {
    for (int i = 0; i < 256; ++i)
        reflectanceOf_[size_t(i)] = BedLayout::kPrintWhite * srgbToLinear(static_cast<uint8_t>(i));
    width_ = width;
    height_ = height;
    dpi_ = dpi;
    error_.clear();
    columnRuns_.clear();
    columnsMapped_ = 0;
    imageLines_ = {};
    lastImageLine_ = {};
}

const uint8_t* SimDocument::rowCodes(long row) const {
    return (pixelsOwner_ ? pixels_ : codes_.data()) + size_t(row) * rowBytes_;
}

Reflectance SimDocument::document(double xInch, double yInch) const {
    if (width_ == 0) return TestChart::at(xInch, yInch);
    const long col = static_cast<long>(std::floor(xInch * dpi_));
    const long row = static_cast<long>(std::floor(yInch * dpi_));
    if (col < 0 || row < 0 || col >= width_ || row >= height_)
        return {BedLayout::kLid, BedLayout::kLid, BedLayout::kLid};
    const uint8_t* p = rowCodes(row) + size_t(col) * 3;
    return {reflectanceOf_[p[0]], reflectanceOf_[p[1]], reflectanceOf_[p[2]]};
}

Reflectance SimDocument::at(double x, double y) const {
    if (y < BedLayout::kOriginY) {
        const bool mark = markPrinted_ && x < BedLayout::kMarkRightEdge && y < markBottomEdge_;
        if (mark) return {BedLayout::kMark, BedLayout::kMark, BedLayout::kMark};
        return BedLayout::kStrip;
    }
    if (x < BedLayout::kOriginX) return {BedLayout::kLid, BedLayout::kLid, BedLayout::kLid};
    return document((x - BedLayout::kOriginX) / 1200.0, (y - BedLayout::kOriginY) / 1200.0);
}

}  // namespace k470::sim

namespace k470::sim {

const float* SimDocument::line(double y, int c, int first, int count, float* out) const {
    if (count <= 0 || first < 0 || c < 0 || c > 2) return BedView::line(y, c, first, count, out);
    const size_t end = size_t(first) + size_t(count);
    if (y < BedLayout::kOriginY) {
        // Above the document a row is the strip, with or without the mark at its left.
        const bool markRow = markPrinted_ && y < markBottomEdge_;
        auto& cached = stripLines_[markRow ? 1 : 0];
        for (size_t p = cached[0].size(); p < end; ++p) {
            const bool mark = markRow && double(p) + 0.5 < BedLayout::kMarkRightEdge;
            for (size_t k = 0; k < 3; ++k) cached[k].push_back(mark ? BedLayout::kMark : BedLayout::kStrip[k]);
        }
        return cached[size_t(c)].data() + first;
    }
    const double yInch = (y - BedLayout::kOriginY) / 1200.0;
    if (width_ == 0) {
        const TestChart::Row kind = TestChart::rowAt(yInch);
        auto& cached = chartLines_[static_cast<size_t>(kind)];
        for (size_t p = cached[0].size(); p < end; ++p) {
            const double x = double(p) + 0.5;
            const Reflectance r = x < BedLayout::kOriginX
                                      ? Reflectance{BedLayout::kLid, BedLayout::kLid, BedLayout::kLid}
                                      : TestChart::across(kind, (x - BedLayout::kOriginX) / 1200.0);
            for (size_t k = 0; k < 3; ++k) cached[k].push_back(r[k]);
        }
        return cached[size_t(c)].data() + first;
    }
    const long row = static_cast<long>(std::floor(yInch * dpi_));
    if (row < 0 || row >= height_) {
        std::fill(out, out + count, BedLayout::kLid);
        return out;
    }
    if (end > columnsMapped_) {
        if (!columnRuns_.empty()) columnRuns_.pop_back();  // the end mark
        for (size_t p = columnsMapped_; p < end; ++p) {
            const double x = double(p) + 0.5;
            long col = -1;
            if (x >= BedLayout::kOriginX) {
                col = static_cast<long>(std::floor((x - BedLayout::kOriginX) / 1200.0 * dpi_));
                if (col >= width_) col = -1;
            }
            if (columnRuns_.empty() || columnRuns_.back().column != col)
                columnRuns_.push_back({static_cast<int32_t>(p), static_cast<int32_t>(col < 0 ? -1 : col)});
        }
        columnsMapped_ = end;
        // A run that starts where the mapped pixels end closes the last one, so every run has a next.
        columnRuns_.push_back({static_cast<int32_t>(end), -1});
    }
    auto& kept = imageLines_[size_t(c)];
    size_t& last = lastImageLine_[size_t(c)];
    for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k].row == row && kept[k].first == first && kept[k].count == count) {
            last = k;
            return kept[k].values.data();
        }
    // A sensor line reads two rows, and the next line reads them or the ones below: the lowest row
    // goes, but never the answer of the call before, which the caller still holds (a scan up the bed
    // reads the lower row second).
    size_t victim = last == 0 ? 1 : 0;
    for (size_t k = 0; k < kept.size(); ++k)
        if (k != last && kept[k].row < kept[victim].row) victim = k;
    last = victim;
    ImageLine& l = kept[victim];
    l.row = row;
    l.first = first;
    l.count = count;
    // Room for a whole group of four past the end: each column's value goes out four at a time.
    l.values.resize(size_t(count) + 4);
    const uint8_t* pixels = rowCodes(row) + size_t(c);
    // One look-up per image column, spread over the sensor pixels that see it in groups of four; a
    // group that runs past its column's pixels is overwritten by the next column's.
    using Float4 = float __attribute__((vector_size(16)));
    float* values = l.values.data();
    const ColumnRun* run = std::upper_bound(columnRuns_.data(), columnRuns_.data() + columnRuns_.size(), first,
                                            [](int p, const ColumnRun& r) { return p < r.start; }) -
                           1;
    const int stop = first + count;
    for (int p = first; p < stop; ++run) {
        const int next = std::min(stop, int(run[1].start));
        const float r = run->column < 0 ? BedLayout::kLid : reflectanceOf_[pixels[size_t(run->column) * 3]];
        const Float4 v = {r, r, r, r};
        for (int q = p - first; q < next - first; q += 4) std::memcpy(values + q, &v, sizeof v);
        p = next;
    }
    return l.values.data();
}

}  // namespace k470::sim
