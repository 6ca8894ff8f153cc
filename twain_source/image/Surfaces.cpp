/*
 * Turns image buffers into Qt images and keeps the off-screen surfaces they are drawn on.
 * DrawImageBuffer has the buffer prepare its display bits for a source rectangle, lets
 * DisplayImage convert them to a QImage, and paints that into the target. CMemDC and CBitmapHolder
 * each own one RGB32 image and replace it on Resize.
 */
#include "twain_source/image/Surfaces.h"

#include "common/image/ByteOrder.h"

namespace k470::image {

namespace {

// The screen's pixel format, so copying a surface to a window needs no conversion.
QImage::Format SurfaceFormat() { return QImage::Format_RGB32; }

}  // namespace

QImage DisplayImage(const CImageBuffer& image) {
    const auto& bits = image.GetDisplayBits();
    if (bits.empty()) return {};
    const uint8_t* h = image.GetDisplayHeader().data();
    const int w = int(getU32(h + 4));
    const int rows = int(getU32(h + 8));
    const int bitCount = getU16(h + 14);
    // Taking the row length from the total keeps any padding: 3200 bytes over 100 rows is 32 per
    // row, though 10 pixels at 24 bits need 30.
    const size_t stride = bits.size() / size_t(rows);
    const uint8_t* table = h + kBitmapInfoHeaderBytes;
    QList<QRgb> colours;
    for (int i = 0; i < image.GetDisplayColourEntries(); ++i)
        colours.push_back(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));
    QImage out;
    switch (bitCount) {
        case 1:
            // This constructor only borrows the buffer's bytes; copy() gives the result its own
            // pixels, independent of the buffer's lifetime.
            out = QImage(bits.data(), w, rows, qsizetype(stride), QImage::Format_Mono).copy();
            out.setColorTable(colours);
            break;
        case 4: {
            // No 4-bit image format: unpack the nibbles to 8-bit indices.
            out = QImage(w, rows, QImage::Format_Indexed8);
            for (int y = 0; y < rows; ++y) {
                const uint8_t* s = bits.data() + size_t(y) * stride;
                uchar* d = out.scanLine(y);
                // The high nibble is the left pixel: 0x3A unpacks to 3, then 10.
                for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
            }
            out.setColorTable(colours);
            break;
        }
        case 8:
            out = QImage(bits.data(), w, rows, qsizetype(stride), QImage::Format_Indexed8).copy();
            out.setColorTable(colours);
            break;
        case 24: out = QImage(bits.data(), w, rows, qsizetype(stride), QImage::Format_BGR888).copy(); break;
        default: return {};
    }
    // Display bits are bottom-up.
    return out.mirrored(false, true);
}

int DrawImageBuffer(CImageBuffer& image, QPainter& painter, const QRect& dst, const QRect& src) {
    // The far edges are exclusive. QRect::right() would be one too small: left 10 and width 5 give
    // 15 here but 14 there.
    ImageRect r{src.left(), src.top(), src.left() + src.width(), src.top() + src.height()};
    // This has to come first, as DisplayImage reads the bits and header it prepares.
    if (!image.PrepareDisplay(r)) return 1;
    const QImage shown = DisplayImage(image);
    if (shown.isNull()) return 1;
    painter.save();
    // Source mode overwrites the target instead of blending, and with smoothing off a stretched
    // image keeps hard pixel edges.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(dst, shown);
    painter.restore();
    return 1;
}

// Starting at 1 by 1 gives painters a real surface before the first Resize.
CMemDC::CMemDC() { Resize(1, 1); }
CMemDC::~CMemDC() = default;

int CMemDC::Resize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // The old surface is freed before the new one is allocated, so the two never take memory
    // together. If allocation fails, the surface is left empty with no size; a non-positive size
    // returns earlier and keeps the old one.
    bitmap_ = QImage();
    size_ = QSize();
    QImage next(width, height, SurfaceFormat());
    if (next.isNull()) return 0;
    bitmap_ = std::move(next);
    size_ = QSize(width, height);
    return 1;
}

void CMemDC::Fill(ColorRef colour, const QRect* area) {
    if (bitmap_.isNull()) return;
    QPainter p(&bitmap_);
    p.fillRect(area ? *area : QRect(QPoint(0, 0), size_), FromColorRef(colour));
}

CBitmapHolder::CBitmapHolder() = default;
CBitmapHolder::~CBitmapHolder() = default;

// Follows the same rules as CMemDC::Resize, but the holder starts without a bitmap until this
// succeeds.
int CBitmapHolder::Resize(const QSize& size) {
    if (size.width() <= 0 || size.height() <= 0) return 0;
    bitmap_ = QImage();
    size_ = QSize();
    QImage next(size, SurfaceFormat());
    if (next.isNull()) return 0;
    bitmap_ = std::move(next);
    size_ = size;
    return 1;
}

// Hands out the address of the member, not a copy, so drawing changes the holder's bitmap. The
// holder keeps ownership, and a later Resize swaps the image behind the same pointer.
int CBitmapHolder::GetDC(QImage** out) {
    if (!out) return 0;
    *out = &bitmap_;
    return 1;
}

}  // namespace k470::image
