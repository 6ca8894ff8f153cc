// Mirror, rotation, crop, grey and black-and-white conversions, 24 to 48 bits and cubic resizing.

#include "common/image/CImageProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace k470::image {

namespace {

// Bytes of one pixel for the formats whose pixels are whole bytes (8, 16, 24, 48), else 0.
size_t WholeBytePixel(const CImageBuffer* image) {
    if (!image || !image->GetPixels()) return 0;
    const int ch = image->GetChannels();
    const int bits = image->GetBitsPerChannel();
    if ((ch != 1 && ch != 3) || (bits != 8 && bits != 16)) return 0;
    // The sizes that can result are 1, 2, 3 and 6, which are the cases ReverseRun and Rotate
    // switch on. A new format accepted here needs a case in both.
    return size_t(ch) * size_t(bits / 8);
}

// Gate for the methods that step three samples per pixel; a grey image let through would be read
// past its end.
bool IsRgb(const CImageBuffer* image) {
    return image && image->GetPixels() && image->GetChannels() == 3 &&
           (image->GetBitsPerChannel() == 8 || image->GetBitsPerChannel() == 16);
}

// The pixel size is a template argument so that each memcpy has a constant length. With w = 3 and
// h = 2, source pixel (0, 0) lands in row 0, column 1, and source pixel (1, 2) in row 2, column 0:
// a clockwise turn. dst must be a separate block of the same size, since pixels are read after
// others have been written.
template <size_t B>
void RotateBlock90(const uint8_t* src, uint8_t* dst, int w, int h) {
    // Source (r, c) -> destination row c, column h-1-r; in tiles so both sides stay in cache.
    constexpr int kTile = 32;
    for (int r0 = 0; r0 < h; r0 += kTile) {
        // The last tile of a row or column may be narrower than kTile, so its end is cut to the
        // image.
        const int r1 = std::min(h, r0 + kTile);
        for (int c0 = 0; c0 < w; c0 += kTile) {
            const int c1 = std::min(w, c0 + kTile);
            for (int c = c0; c < c1; ++c) {
                uint8_t* drow = dst + (size_t(c) * size_t(h)) * B;
                for (int r = r0; r < r1; ++r)
                    std::memcpy(drow + size_t(h - 1 - r) * B, src + (size_t(r) * size_t(w) + size_t(c)) * B, B);
            }
        }
    }
}

template <size_t B>
void ReversePixels(uint8_t* p, size_t count) {
    // With a count of 0 the address of the last pixel below would lie before the block. A middle
    // pixel of an odd count stays where it is.
    if (count < 2) return;
    uint8_t* a = p;
    uint8_t* b = p + (count - 1) * B;
    uint8_t tmp[B];
    for (; a < b; a += B, b -= B) {
        std::memcpy(tmp, a, B);
        std::memcpy(a, b, B);
        std::memcpy(b, tmp, B);
    }
}

// Reverses the order of whole pixels and never the bytes inside them, so channel order and 16-bit
// samples survive. The 2-byte case needs p aligned for uint16_t.
void ReverseRun(uint8_t* p, size_t count, size_t pixelBytes) {
    switch (pixelBytes) {
        case 1: std::reverse(p, p + count); break;
        case 2: std::reverse(reinterpret_cast<uint16_t*>(p), reinterpret_cast<uint16_t*>(p) + count); break;
        case 3: ReversePixels<3>(p, count); break;
        case 6: ReversePixels<6>(p, count); break;
        default: break;
    }
}

}  // namespace

int CImageProcessor::Mirror(CImageBuffer* image) {
    const size_t px = WholeBytePixel(image);
    if (!px) return 0;
    const size_t w = size_t(image->GetWidth());
    // Rows lie end to end without padding, so row y starts at y * w * px, and each is reversed on
    // its own.
    for (int y = 0; y < image->GetHeight(); ++y) ReverseRun(image->GetPixels() + size_t(y) * w * px, w, px);
    return 1;
}

// Angles are compared exactly: 180 and 90 are carried out, and any other value leaves the image as
// it is and still returns 1.
int CImageProcessor::Rotate(CImageBuffer* image, float angle) {
    const size_t px = WholeBytePixel(image);
    if (!px) return 0;
    if (angle == 180.0f) {
        // A half turn moves pixel i to position w * h - 1 - i, which is the whole block reversed
        // as a single run, so no second block is needed.
        ReverseRun(image->GetPixels(), size_t(image->GetWidth()) * size_t(image->GetHeight()), px);
        return 1;
    }
    if (angle != 90.0f) return 1;
    const int w = image->GetWidth();
    const int h = image->GetHeight();
    // The turned pixels go straight into the block that becomes the image's: every byte is written,
    // so it needs no zeroing, and nothing is copied a second time.
    auto* out = static_cast<uint8_t*>(std::malloc(image->GetPixelBytes()));
    if (!out) return 0;
    switch (px) {
        case 1: RotateBlock90<1>(image->GetPixels(), out, w, h); break;
        case 2: RotateBlock90<2>(image->GetPixels(), out, w, h); break;
        case 3: RotateBlock90<3>(image->GetPixels(), out, w, h); break;
        default: RotateBlock90<6>(image->GetPixels(), out, w, h); break;
    }
    // Width and height change places, and so do the two resolutions, because the old rows now run
    // down the image.
    return image->TakePixels(out, h, w, image->GetYResolution(), image->GetXResolution());
}

// right and bottom are exclusive: left 10 and right 30 keep 20 columns, 10 to 29.
int CImageProcessor::Crop(CImageBuffer* image, int left, int top, int right, int bottom) {
    const size_t px = WholeBytePixel(image);
    if (!px) return 0;
    // A rectangle outside the image would copy from outside the block.
    if (left < 0 || top < 0 || right > image->GetWidth() || bottom > image->GetHeight() || right <= left ||
        bottom <= top)
        return 0;
    const size_t rowBytes = size_t(right - left) * px;
    const size_t srcStride = size_t(image->GetWidth()) * px;
    // The kept rows move down to the start of the block, each to an address at or below where it was
    // read, so one forward pass in place needs no second image; the tail is then given back.
    const int xres = image->GetXResolution();
    const int yres = image->GetYResolution();
    // From here until TakePixels the block belongs to this function, so an early return in between
    // would leak it. Stride and resolutions are read beforehand.
    uint8_t* block = image->ReleasePixels();
    // Full-width rows are contiguous, so a single move does for all of them. Source and
    // destination can overlap in both branches, hence memmove.
    if (rowBytes == srcStride) {
        std::memmove(block, block + size_t(top) * srcStride, rowBytes * size_t(bottom - top));
    } else {
        for (int y = top; y < bottom; ++y)
            std::memmove(block + size_t(y - top) * rowBytes, block + size_t(y) * srcStride + size_t(left) * px,
                         rowBytes);
    }
    // A failed realloc returns null but leaves the old block valid, so that block is handed over
    // instead, merely larger than needed.
    auto* shrunk = static_cast<uint8_t*>(std::realloc(block, rowBytes * size_t(bottom - top)));
    return image->TakePixels(shrunk ? shrunk : block, right - left, bottom - top, xres, yres);
}

// The image keeps its three channels, with green copied over red and blue. ThresholdGreen uses
// this as its first step.
int CImageProcessor::GreyFromGreen(CImageBuffer* image) {
    if (!IsRgb(image)) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (image->GetBitsPerChannel() == 8) {
        uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i, p += 3) p[0] = p[2] = p[1];
    } else {
        uint16_t* p = reinterpret_cast<uint16_t*>(image->GetPixels());
        for (size_t i = 0; i < n; ++i, p += 3) p[0] = p[2] = p[1];
    }
    return 1;
}

int CImageProcessor::ConvertToGrey(const CImageBuffer* src, CImageBuffer* dst) {
    // The destination may be created anew while the source is still to be read, so the two must be
    // different images.
    if (!IsRgb(src) || !dst || dst == src) return 0;
    const int w = src->GetWidth();
    const int h = src->GetHeight();
    const size_t n = size_t(w) * size_t(h);
    if (src->GetBitsPerChannel() == 8) {
        // The destination is expected as 8-bit grey of the source's size; any other is made so.
        if (!(dst->GetFormat() == kFormat8 && dst->GetPixels() && dst->GetWidth() == w && dst->GetHeight() == h) &&
            !dst->Create(1, 8, w, h, src->GetXResolution(), src->GetYResolution()))
            return 0;
        // Palette entry i becomes the grey (i, i, i), so a sample's code is also its brightness.
        // This is done for a reused destination too, whatever its palette held.
        for (int i = 0; i < 256; ++i)
            dst->GetPalette()[3 * i] = dst->GetPalette()[3 * i + 1] = dst->GetPalette()[3 * i + 2] = uint8_t(i);
        const uint8_t* s = src->GetPixels();
        uint8_t* d = dst->GetPixels();
        for (size_t i = 0; i < n; ++i) d[i] = s[3 * i + 1];
    } else {
        if (!dst->Create(1, 16, w, h, src->GetXResolution(), src->GetYResolution())) return 0;
        // The 16-bit grey is taken from the red sample (the 8-bit one from green).
        const uint16_t* s = reinterpret_cast<const uint16_t*>(src->GetPixels());
        uint16_t* d = reinterpret_cast<uint16_t*>(dst->GetPixels());
        for (size_t i = 0; i < n; ++i) d[i] = s[3 * i];
    }
    return 1;
}

int CImageProcessor::ThresholdRgb(CImageBuffer* image, int threshold) {
    if (!IsRgb(image)) return 0;
    // The threshold is cut to 16 bits, so -1 becomes 65535 and turns the whole image black.
    const unsigned t = uint16_t(threshold);
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (image->GetBitsPerChannel() == 8) {
        uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i, p += 3) {
            // The weights add up to 64, so white stays at full scale. For (100, 150, 50) the sum
            // is 7950 and l is 124: threshold 123 gives white, but 124 gives black, as the
            // comparison is strict.
            const unsigned l = (19u * p[0] + 38u * p[1] + 7u * p[2]) / 64u;
            p[0] = p[1] = p[2] = l > t ? 255 : 0;
        }
    } else {
        uint16_t* p = reinterpret_cast<uint16_t*>(image->GetPixels());
        for (size_t i = 0; i < n; ++i, p += 3) {
            const unsigned l = (19u * p[0] + 38u * p[1] + 7u * p[2]) / 64u;
            p[0] = p[1] = p[2] = l > t ? 65535 : 0;
        }
    }
    return 1;
}

int CImageProcessor::ThresholdGreen(CImageBuffer* image, int threshold) {
    // This also refuses anything but 8-bit or 16-bit RGB, so the table below is built for one of
    // those two depths.
    if (!GreyFromGreen(image)) return 0;
    CLookupTable table(image->GetBitsPerChannel());
    LutThreshold(threshold, &table);
    // One table serves the three channels, which are equal by now, so the result stays neutral.
    return ApplyLutsRgb(image, &table, &table, &table);
}

int CImageProcessor::Rgb24To48(CImageBuffer* dst, const CImageBuffer* src) {
    if (!dst || dst->GetChannels() != 3 || dst->GetBitsPerChannel() != 8) return 0;
    // Everything about the source is checked before Create, so a refused source leaves dst as it
    // was.
    if (!src || src == dst || src->GetFormat() != kFormat24 || !src->GetPixels() ||
        src->GetWidth() != dst->GetWidth() || src->GetHeight() != dst->GetHeight())
        return 0;
    if (!dst->Create(3, 16, dst->GetWidth(), dst->GetHeight(), dst->GetXResolution(), dst->GetYResolution())) return 0;
    const size_t n = size_t(src->GetWidth()) * size_t(src->GetHeight()) * 3;
    const uint8_t* s = src->GetPixels();
    uint16_t* d = reinterpret_cast<uint16_t*>(dst->GetPixels());
    // The sample becomes the high byte and the low byte is zero: 1 gives 256, and 255 gives 65280.
    for (size_t i = 0; i < n; ++i) d[i] = uint16_t(s[i] << 8);
    return 1;
}

// Each axis is decided by itself: 0 or more than 30000 keeps the source size at 100 percent. A
// width of 200 going to 300 gives an hScale of 150. The source sizes are divisors and must not be
// zero.
ResizeRecord CImageProcessor::ResizeParams(int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    ResizeRecord rec;
    if (dstWidth == 0 || dstWidth > 30000) {
        rec.width = srcWidth;
        rec.hScale = 100.0;
    } else {
        rec.width = dstWidth;
        rec.hScale = dstWidth * 100.0 / srcWidth;
    }
    if (dstHeight == 0 || dstHeight > 30000) {
        rec.height = srcHeight;
        rec.vScale = 100.0;
    } else {
        rec.height = dstHeight;
        rec.vScale = dstHeight * 100.0 / srcHeight;
    }
    return rec;
}

namespace {

// The four source positions along one axis that feed one output position, with their weights.
struct Taps {
    int idx[4];
    double w[4];
};

// Cubic convolution weights (a = -1) and edge-clamped taps for every output position of one axis.
std::vector<Taps> AxisTaps(int outCount, int srcCount, double scale) {
    const double a = -1.0;
    const double inv = 1.0 / scale;
    std::vector<Taps> taps(size_t(std::max(outCount, 0)));
    for (int j = 0; j < outCount; ++j) {
        // Output position j seen in source coordinates. At scale 2, j = 3 gives x = 1.5, so o = 1,
        // t = 0.5, and the taps are 0 to 3.
        const double x = j * inv;
        const double fl = std::floor(x);
        const double t = x - fl;
        const int o = std::clamp(int(fl), 0, srcCount - 1);
        Taps& tp = taps[size_t(j)];
        // Taps beyond an edge repeat the edge sample, so no index leaves 0 to srcCount - 1; with a
        // single source sample all four are 0.
        tp.idx[0] = std::max(o - 1, 0);
        tp.idx[1] = o;
        tp.idx[2] = std::min(o + 1, srcCount - 1);
        tp.idx[3] = std::min(o + 2, srcCount - 1);
        const double t3 = std::pow(t, 3.0);
        const double t2 = std::pow(t, 2.0);
        // The weights add up to 1, so flat areas keep their value. At t = 0 they are 0, 1, 0, 0
        // and the source sample is taken unchanged; at t = 0.5 they are -0.125, 0.625, 0.625,
        // -0.125.
        tp.w[0] = a * t3 - 2 * a * t2 + a * t;
        tp.w[1] = (a + 2) * t3 - (a + 3) * t2 + 1;
        tp.w[2] = -(a + 2) * t3 + (2 * a + 3) * t2 - a * t;
        tp.w[3] = -a * t3 + a * t2;
    }
    return taps;
}

}  // namespace

int CImageProcessor::ResampleBicubic(const uint8_t* src, uint8_t* dst, int srcWidth, int srcHeight,
                                     const ResizeRecord& rec, int outWidth, int outHeight) {
    if (!src || !dst || srcWidth <= 0 || srcHeight <= 0) return 0;
    const double sx = rec.hScale / 100.0;
    const double sy = rec.vScale / 100.0;
    // The size is worked out again from the percentages, rounded to the nearest pixel, and must
    // equal what the caller states. The caller sized dst by its own numbers, so a larger result
    // would write past the end.
    const int ow = int(srcWidth * sx + 0.5);
    const int oh = int(srcHeight * sy + 0.5);
    if (ow != outWidth || oh != outHeight || ow <= 0 || oh <= 0) return 0;
    // Weights depend only on the column or only on the row, so they are computed once per axis
    // rather than per pixel.
    const auto cols = AxisTaps(ow, srcWidth, sx);
    const auto rows = AxisTaps(oh, srcHeight, sy);
    const size_t stride = size_t(srcWidth) * 3;
    for (int i = 0; i < oh; ++i) {
        const Taps& ry = rows[size_t(i)];
        const uint8_t* r[4];
        for (int k = 0; k < 4; ++k) r[k] = src + size_t(ry.idx[k]) * stride;
        uint8_t* out = dst + size_t(i) * size_t(ow) * 3;
        for (int j = 0; j < ow; ++j) {
            const Taps& cx = cols[size_t(j)];
            for (int d = 0; d < 3; ++d) {
                double v = 0.0;
                for (int k = 0; k < 4; ++k) {
                    double rv = 0.0;
                    // Four taps across are summed within a row, then the four row results are
                    // weighted down the column: sixteen source samples per output sample.
                    for (int m = 0; m < 4; ++m) rv += cx.w[m] * r[k][size_t(cx.idx[m]) * 3 + size_t(d)];
                    v += ry.w[k] * rv;
                }
                // Negative weights can overshoot: samples 0, 255, 255, 0 at t = 0.5 give 318.75,
                // and 255, 0, 0, 255 give -63.75. Both are clamped, and values in between lose
                // their fraction.
                out[size_t(j) * 3 + size_t(d)] = (!(v > 0.0)) ? 0 : (v >= 255.0 ? 255 : uint8_t(v));
            }
        }
    }
    return 1;
}

// dst may be the same image as src: the result is built in a separate buffer, and src is not read
// again once Create runs. A failure before Create leaves dst unchanged.
int CImageProcessor::Resize(CImageBuffer* dst, const CImageBuffer* src, int width, int height) {
    // The resampler writes three bytes per pixel: only 24-bit RGB sources fit it.
    if (!dst || !src || src->GetFormat() != kFormat24 || !src->GetPixels()) return 0;
    const ResizeRecord rec = ResizeParams(src->GetWidth(), src->GetHeight(), width, height);
    auto bytes = PixelBlockBytes(kFormat24, rec.width, rec.height);
    // An empty result means the size cannot be used, and it must be caught before the value is
    // dereferenced.
    if (!bytes) return 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[*bytes]);
    if (!buffer) return 0;
    if (!ResampleBicubic(src->GetPixels(), buffer.get(), src->GetWidth(), src->GetHeight(), rec, rec.width, rec.height))
        return 0;
    // Read before Create, which would replace them if dst is src. The resolution is carried over
    // unscaled.
    const int xres = src->GetXResolution();
    const int yres = src->GetYResolution();
    if (!dst->Create(3, 8, rec.width, rec.height, xres, yres)) return 0;
    std::memcpy(dst->GetPixels(), buffer.get(), *bytes);
    return 1;
}

}  // namespace k470::image
