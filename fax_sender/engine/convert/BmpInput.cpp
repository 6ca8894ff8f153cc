/*
 * Reads an uncompressed BMP picture and delivers it to the fax converter row by row as
 * black-and-white raster lines. BmpImage checks the headers, then serves rows from memory or
 * through a window over the open file. bcOpenFile loads the picture, bcSetInputBitmap makes it the
 * current one and bcOpenBitmap prepares the margins and conversion tables; these must be ready
 * before bcGetBitmapRasterLine is called. One-bit pictures are copied or inverted by their
 * palette, while deeper ones are dithered by comparing each pixel's channel sum, 0 to 765, with a
 * 32 by 32 threshold pattern. bcCloseBitmap releases it all.
 */
#include "fax_sender/engine/convert/BmpInput.h"

#include "common/image/BmpHeader.h"
#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/apf/ApfFormat.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace k470::kelvane {

namespace {

constexpr std::size_t kCoreHeaderSize = image::kBmpCoreHeaderSize;
constexpr std::size_t kInfoHeaderSize = image::kBmpInfoHeaderSize;
constexpr std::size_t kMaxInfoHeaderSize = 124;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;

// The cast is unchecked: it holds only while rec carries the TBmpInputState that
// bcInitBmpConverter installed.
TBmpInputState& stateOf(TAbsFaxCvt& rec) { return static_cast<TBmpInputState&>(*rec.inputState); }

}  // namespace

// Scales a channel to 0..255 whatever its width, so that sums are comparable across depths. In a
// 5-bit channel max is 31, and the value 16 becomes 16 * 255 / 31 = 131. A channel with an empty
// mask has max 0 and counts as 0, which also avoids the division.
uint8_t BmpImage::Channel::value(uint32_t pixel) const {
    if (max == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>(max == 255 ? v : (uint64_t(v) * 255) / max);
}

BmpImage::~BmpImage() {
    if (fd_ >= 0) ::close(fd_);
}

// Works on the first size bytes only, while fileSize bounds the pixel data, so load can pass a
// short prefix of a large file. The members are assigned after the last check, so a rejected
// header leaves them unchanged.
int BmpImage::parseHeaders(const uint8_t* b, std::size_t size, uint64_t fileSize) {
    const std::span<const uint8_t> bytes(b, size);
    image::BmpFileHeader file;
    image::BmpInfoHeader header;
    if (size < kBmpFileHeaderSize + kCoreHeaderSize || !image::ReadBmpFileHeader(bytes, &file) ||
        file.type != image::kBmpType || !image::ReadBmpInfoHeader(bytes.subspan(kBmpFileHeaderSize), &header))
        return ecBadGraphicsFormat;
    const uint64_t pixelOffset = file.pixelOffset;
    const uint32_t infoSize = header.headerSize;
    const uint8_t* info = b + kBmpFileHeaderSize;

    uint64_t width = 0;
    // Held in 64 bits so that negating even the lowest 32-bit height cannot overflow.
    const int64_t height = header.height;
    const unsigned planes = header.planes;
    const unsigned bpp = header.bitCount;
    const uint32_t compression = header.compression;
    const uint32_t colorsUsed = header.coloursUsed;
    std::size_t paletteEntrySize = 4;
    // Core headers have three-byte palette entries; the others have four, of which the last byte
    // is not used.
    if (header.core) {
        width = static_cast<uint32_t>(header.width);
        paletteEntrySize = 3;
    } else if (infoSize >= kInfoHeaderSize && infoSize <= kMaxInfoHeaderSize && size >= kBmpFileHeaderSize + infoSize) {
        if (header.width <= 0) return ecBadGraphicsFormat;
        width = static_cast<uint64_t>(header.width);
    } else {
        return ecBadGraphicsFormat;
    }
    // A negative height marks rows stored from the top down; otherwise the bottom row comes first
    // in the file.
    const bool topDown = height < 0;
    const uint64_t rows = static_cast<uint64_t>(topDown ? -height : height);
    if (planes != 1 || width == 0 || rows == 0 || width > kBmpMaxDimension || rows > kBmpMaxDimension)
        return ecBadGraphicsFormat;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return ecBadGraphicsFormat;
    if (compression != kBiRgb && !(compression == kBiBitFields && (bpp == 16 || bpp == 32))) return ecBadGraphicsFormat;

    std::size_t afterHeader = kBmpFileHeaderSize + infoSize;
    std::array<Channel, 3> channels{};
    if (bpp == 16 || bpp == 32) {
        // The layout used when the file gives no masks: five bits per channel at 16 bits, eight at
        // 32.
        uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (bpp == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
        if (compression == kBiBitFields) {
            // The masks follow a 40-byte header; larger headers hold them in place.
            if (infoSize == kInfoHeaderSize) afterHeader += 12;
            // Both layouts have the masks at the same place, right after the first 40 header
            // bytes, so one size check and one read serve them.
            if (size < kBmpFileHeaderSize + kInfoHeaderSize + 12) return ecBadGraphicsFormat;
            for (int i = 0; i < 3; ++i) masks[i] = getLe32(info + kInfoHeaderSize + 4 * i);
        }
        for (int i = 0; i < 3; ++i) {
            Channel& c = channels[i];
            c.mask = masks[i];
            if (c.mask == 0) continue;
            c.shift = static_cast<unsigned>(std::countr_zero(c.mask));
            // Wider channels keep their top eight bits.
            const unsigned bits = static_cast<unsigned>(std::bit_width(c.mask >> c.shift));
            if (bits > 8) {
                // For the mask 0x3FF00000 the shift is 20 and the width 10. The shift becomes 22,
                // the mask 0x3FC00000 and max 255, so the two lowest bits are dropped.
                c.shift += bits - 8;
                c.mask &= ~((uint32_t(1) << c.shift) - 1);
            }
            c.max = c.mask >> c.shift;
        }
    }

    std::array<uint16_t, 256> paletteSum{};
    if (bpp <= 8) {
        const uint32_t maxEntries = 1u << bpp;
        // Zero means a full palette, and a larger count than the depth can address is cut to that
        // limit, which keeps the index within paletteSum.
        const uint32_t entries = (colorsUsed == 0 || colorsUsed > maxEntries) ? maxEntries : colorsUsed;
        // A short palette is taken as far as the file holds it before the pixels.
        const uint64_t paletteEnd = std::min<uint64_t>(pixelOffset, size);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint64_t at = afterHeader + uint64_t(i) * paletteEntrySize;
            // Entries that are not reached keep the sum 0 and so count as black.
            if (at + 3 > paletteEnd) break;
            paletteSum[i] = static_cast<uint16_t>(b[at] + b[at + 1] + b[at + 2]);
        }
    }

    // Rows are padded to whole 32-bit units: 10 pixels of 24 bits take 240 bits, giving 271 / 32 =
    // 8 units or 32 bytes.
    const uint64_t stride = ((width * bpp + 31) / 32) * 4;
    // The order matters: the offset is compared with the file size before it is subtracted from
    // it, so the difference cannot wrap. Passing this check means every row lies inside the file.
    if (pixelOffset < afterHeader || pixelOffset > fileSize || stride * rows > fileSize - pixelOffset)
        return ecBadGraphicsFormat;

    width_ = static_cast<uint32_t>(width);
    height_ = static_cast<uint32_t>(rows);
    bpp_ = bpp;
    topDown_ = topDown;
    pixelOffset_ = pixelOffset;
    stride_ = static_cast<uint32_t>(stride);
    paletteSum_ = paletteSum;
    channels_ = channels;
    return ecOK;
}

int BmpImage::parse(std::vector<uint8_t> fileBytes) {
    if (const int rc = parseHeaders(fileBytes.data(), fileBytes.size(), fileBytes.size())) return rc;
    // Moved in only after the check, so a rejected buffer does not replace the current one.
    bytes_ = std::move(fileBytes);
    return ecOK;
}

int BmpImage::load(const std::string& path) {
    // Without blocking: a pipe under the name is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ecBadGraphicsFormat;
    struct stat st {};
    // Every header and the largest palette lie in the first kHeaderPrefix bytes.
    constexpr std::size_t kHeaderPrefix = 2048;
    uint8_t prefix[kHeaderPrefix];
    ssize_t got = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // pread leaves the descriptor's offset alone; row also reads by explicit position.
        do got = ::pread(fd, prefix, sizeof prefix, 0);
        while (got < 0 && errno == EINTR);
    }
    int rc = got < 0 ? ecBadGraphicsFormat
                     : parseHeaders(prefix, static_cast<std::size_t>(got), static_cast<uint64_t>(st.st_size));
    if (rc == ecOK) {
        try {
            // At least one full row must fit, or row would compute a window of zero rows for very
            // wide pictures.
            window_.resize(std::max<std::size_t>(stride_, kRowWindow));
            windowSize_ = 0;
        } catch (const std::bad_alloc&) {
            rc = ecOutOfMemory;
        }
    }
    if (rc != ecOK) {
        ::close(fd);
        return rc;
    }
    // The former file is given up only once the new one is accepted. Clearing bytes_ drops any
    // picture held in memory, as row chooses its source by fd_.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    bytes_.clear();
    return ecOK;
}

// Returns row y counted from the top, or null when y is outside the picture or the read fails.
// With a file behind it, the pointer is good only until the next call that refills the window.
const uint8_t* BmpImage::row(uint32_t y) const {
    if (y >= height_) return nullptr;
    const uint32_t fileRow = topDown_ ? y : height_ - 1 - y;
    const uint64_t at = pixelOffset_ + uint64_t(fileRow) * stride_;
    if (fd_ < 0) return bytes_.data() + at;
    if (at >= windowStart_ && at + stride_ <= windowStart_ + windowSize_) return window_.data() + (at - windowStart_);
    // Fill a window holding this row and the rows read next: those after it in a top-down file,
    // those before it in a bottom-up one.
    const uint64_t pixelEnd = pixelOffset_ + uint64_t(height_) * stride_;
    const std::size_t rowsPerWindow = window_.size() / stride_;
    const uint64_t span = uint64_t(rowsPerWindow) * stride_;
    uint64_t start = at;
    // The window ends with the wanted row. With pixels at 54, ten rows of 100 bytes and three rows
    // per window, the top row lies at 954 and the window starts at 1054 - 300 = 754. Near the
    // start of the pixels it is held at pixelOffset_.
    if (!topDown_) start = at + stride_ >= pixelOffset_ + span ? at + stride_ - span : pixelOffset_;
    // The last window of a top-down file may be shorter than the span; it stops at the end of the
    // pixels.
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(span, pixelEnd - start));
    std::size_t done = 0;
    // The read overwrites the old rows, so the window counts as empty until it is complete. A
    // failed read then cannot leave a mix that later calls would take as valid.
    windowSize_ = 0;
    while (done < want) {
        const ssize_t r = ::pread(fd_, window_.data() + done, want - done, static_cast<off_t>(start + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return nullptr;  // the file shrank under us
        done += static_cast<std::size_t>(r);
    }
    windowStart_ = start;
    windowSize_ = want;
    return window_.data() + (at - windowStart_);
}

// Dark means below half of 3 * 255 = 765: a sum of 382 is dark, 383 is not. Doubling the sum
// avoids rounding the half.
bool BmpImage::paletteDark(unsigned i) const { return 2 * paletteSum_[i & 0xFF] < 765; }

namespace {

#if defined(__x86_64__) || defined(__i386__)
// 24-bit pixels sixteen at a time: three byte shuffles gather each channel, the sums are compared
// in 16-bit lanes. Returns the number of pixels done (a multiple of 16).
__attribute__((target("ssse3"))) uint32_t below24Ssse3(const uint8_t* p, uint32_t n, const uint16_t* thr,
                                                       uint8_t* out) {
    // Source byte of channel c for pixel i of a 48-byte block is 3i + c; mask index k picks from
    // load k (bytes 16k..16k+15), -128 zeroes the lane.
    struct Masks {
        alignas(16) int8_t m[3][3][16];
    };
    static const Masks masks = [] {
        Masks r{};
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 16; ++i) {
                    // Channel 1 of pixel 5 is byte 16, so it comes from load 1 at position 0. The
                    // other two loads give zero in that lane, which lets the three results be
                    // joined with OR.
                    const int src = 3 * i + c;
                    r.m[c][k][i] = (src / 16 == k) ? int8_t(src % 16) : int8_t(-128);
                }
        return r;
    }();
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    uint32_t x = 0;
    // Each turn reads exactly 48 bytes and runs only with 16 pixels left, so nothing past pixel n
    // is touched.
    for (; x + 16 <= n; x += 16) {
        const uint8_t* q = p + 3 * x;
        const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
        const __m128i l2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
        __m128i ch[3];
        for (int c = 0; c < 3; ++c)
            ch[c] = _mm_or_si128(
                _mm_or_si128(_mm_shuffle_epi8(l0, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[c][0]))),
                             _mm_shuffle_epi8(l1, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[c][1])))),
                _mm_shuffle_epi8(l2, _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[c][2]))));
        // Widening to 16 bits leaves room for sums up to 765, which would not fit a byte.
        const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(ch[0], zero), _mm_unpacklo_epi8(ch[1], zero)),
                                         _mm_unpacklo_epi8(ch[2], zero));
        const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(ch[0], zero), _mm_unpackhi_epi8(ch[1], zero)),
                                         _mm_unpackhi_epi8(ch[2], zero));
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(thr + x + 8));
        // The comparison is signed, so thresholds must stay below 32768. Each true lane is all
        // ones, packs to the byte 0xFF and is cut to 1 by the mask.
        const __m128i b = _mm_packs_epi16(_mm_cmplt_epi16(lo, t0), _mm_cmplt_epi16(hi, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(b, one));
    }
    return x;
}
#endif

}  // namespace

// Sets out[x] to 1 where the pixel is darker than its threshold and to 0 elsewhere, for at most
// width_ pixels. The palette depths need one lookup because the table already holds channel sums.
// False means the row could not be read, and out is then untouched.
bool BmpImage::rowBelow(uint32_t y, uint32_t n, const uint16_t* thr, uint8_t* out) const {
    n = std::min(n, width_);
    const uint8_t* p = row(y);
    if (!p) return false;
    switch (bpp_) {
        case 1:
            // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 5.
            for (uint32_t x = 0; x < n; ++x) out[x] = paletteSum_[(p[x >> 3] >> (7 - (x & 7))) & 1] < thr[x];
            break;
        case 4:
            // The left pixel of a pair is the high half: byte 0x3A gives the indices 3 and 10.
            for (uint32_t x = 0; x < n; ++x) out[x] = paletteSum_[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F] < thr[x];
            break;
        case 8:
            for (uint32_t x = 0; x < n; ++x) out[x] = paletteSum_[p[x]] < thr[x];
            break;
        case 16:
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t v = getLe16(p + 2 * x);
                out[x] = channels_[0].value(v) + channels_[1].value(v) + channels_[2].value(v) < thr[x];
            }
            break;
        case 24: {
            uint32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
            static const bool ssse3 = __builtin_cpu_supports("ssse3");
            if (ssse3) x = below24Ssse3(p, n, thr, out);
#endif
            // Finishes what the vector routine left, such as the last 4 of 100 pixels, or does the
            // whole row when it did not run.
            for (; x < n; ++x) out[x] = uint16_t(p[3 * x] + p[3 * x + 1] + p[3 * x + 2]) < thr[x];
            break;
        }
        case 32:
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t v = getLe32(p + 4 * x);
                out[x] = channels_[0].value(v) + channels_[1].value(v) + channels_[2].value(v) < thr[x];
            }
            break;
        default: std::fill(out, out + n, 0);
    }
    return true;
}

int bcInitBmpConverter(FaxCvtPtr& rec) {
    return acInitFaxConverter(rec, std::make_unique<TBmpInputState>(), bcGetBitmapRasterLine, bcOpenFile, bcCloseFile,
                              "BMP");
}

void bcDoneBmpConverter(FaxCvtPtr& rec) {
    // The input state goes first, and the picture and open file it owns go with it.
    if (rec) rec->inputState.reset();
    acDoneFaxConverter(rec);
}

int bcOpenFile(TAbsFaxCvt& rec, const std::string& name) {
    TBmpInputState& st = stateOf(rec);
    int rc = ecOK;
    try {
        auto picture = std::make_unique<BmpImage>();
        rc = picture->load(name);
        if (rc == ecOK) {
            // Parked in st.picture because the null argument below tells bcSetInputBitmap to take
            // the picture from there.
            st.picture = std::move(picture);
            rc = bcSetInputBitmap(rec, nullptr);
            if (rc == ecOK) rc = bcOpenBitmap(rec, name);
        }
    } catch (const std::bad_alloc&) {
        rc = ecOutOfMemory;
    }
    st.picture.reset();
    return rc;
}

void bcCloseFile(TAbsFaxCvt& rec) { bcCloseBitmap(rec); }

// Takes ownership of the bitmap and drops the one before it. Null stands for the picture parked by
// bcOpenFile, and is an error when there is none.
int bcSetInputBitmap(TAbsFaxCvt& rec, std::unique_ptr<BmpImage> bitmap) {
    TBmpInputState& st = stateOf(rec);
    if (!bitmap) {
        if (!st.picture) return ecBadArgument;
        bitmap = std::move(st.picture);
    }
    st.bitmap = std::move(bitmap);
    return ecOK;
}

int bcOpenBitmap(TAbsFaxCvt& rec, const std::string& /*name*/) {
    TBmpInputState& st = stateOf(rec);
    if (!st.bitmap) return ecBadArgument;
    const BmpImage& bmp = *st.bitmap;
    st.width = bmp.width();
    st.height = bmp.height();
    const unsigned bpp = bmp.bitsPerPixel();
    // One-bit rows are kept word-aligned, as the platform's monochrome bitmaps are.
    st.bytesPerRow = bpp == 1 ? ((st.width + 15) / 16) * 2 : bmp.stride();
    const uint64_t total = uint64_t(st.bytesPerRow) * st.height;
    rec.bytesRead = 0;
    // The progress counts are signed 32-bit numbers, so larger totals are capped.
    rec.bytesToRead = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
    st.currRow = 1;
    st.rowOfs = 0;
    st.dither = bpp != 1;
    if (st.dither) {
        rec.getLine = bcGetBitmapRasterLine;
        fillThresholdTable(st.threshold);
    }
    rec.halfHeight = !rec.highRes && (rec.flags & fcHalfHeight) != 0;
    rec.doubleWidth = false;

    rec.centerOfs = 0;
    // Stays at this value when the whole margin fits beside the picture, and when the picture is
    // wider than the line.
    rec.fitMargin = UINT32_MAX;
    // Signed, because a picture wider than the line makes it negative. With a line of 1728, a
    // width of 1700 and a margin of 50, room is 28: the fitted margin is 14 when centred, else 28.
    const int64_t room = int64_t(rec.lineWidth) - int64_t(st.width);
    if (room >= 0 && room < int64_t(rec.leftMargin)) {
        // A picture that fits the line but not beside the whole margin (8.5 in at 200 dpi) keeps
        // every pixel: centred it gets half the room on the left, else the room is its margin.
        rec.fitMargin = static_cast<uint32_t>((rec.flags & fcCenterImage) ? room / 2 : room);
    } else if (rec.flags & fcCenterImage) {
        const int64_t free = room - int64_t(rec.leftMargin);
        // Dividing by 16 takes half the free pixels and turns them into whole bytes. A width of
        // 1000 on a 1728 line with margin 50 leaves 678 free, so the offset is 42 bytes or 336
        // pixels.
        rec.centerOfs = free > 0 ? static_cast<uint32_t>(free / 16) : 0;
    }

    if (st.dither) {
        try {
            const std::size_t n = std::min<uint32_t>(st.width, kRasterLineSize * 8);
            // The pattern is repeated across the full width in advance, so a row's thresholds can
            // be read in step with its pixels.
            st.thresholdRows.resize(32 * n);
            for (std::size_t y = 0; y < 32; ++y)
                for (std::size_t x = 0; x < n; ++x)
                    st.thresholdRows[y * n + x] = static_cast<uint16_t>(st.threshold[y][x & 31]);
            // The eight spare bytes let the packing step read whole groups of eight.
            // bcGetBitmapRasterLine also derives the length of a threshold row from this size, so
            // the two must change together.
            st.below.assign(n + 8, 0);
        } catch (const std::bad_alloc&) {
            return ecOutOfMemory;
        }
        return ecOK;
    }
    // Rows come straight from the picture; the palette decides how a bit becomes black.
    const bool dark0 = bmp.paletteDark(0);
    const bool dark1 = bmp.paletteDark(1);
    // When both colours fall on the same side of half, the bits carry no difference and the whole
    // row becomes all black or all white.
    st.constantBits = dark0 == dark1;
    st.darkBoth = dark0 && dark1 ? 0xFF : 0x00;
    // If only index 0 is dark, clear bits are the black ones and the row must be inverted; if only
    // index 1 is dark, it is copied unchanged.
    st.invertBits = dark0;
    return ecOK;
}

// Delivers the next row and moves currRow on; once the rows are used up it reports the end of the
// page, with no further pages. Only the picture's own bytes are written, so the caller must supply
// a raster whose margins are already white.
int bcGetBitmapRasterLine(TAbsFaxCvt& rec, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages) {
    TBmpInputState& st = stateOf(rec);
    morePages = false;
    if (st.currRow > st.height) {
        endOfPage = true;
        return ecOK;
    }
    endOfPage = false;
    const std::size_t offset = rec.centerOfs;
    const uint32_t y = st.currRow - 1;
    if (!st.dither) {
        // Copy the row as black = set, with the bits beyond the picture and the row's filler
        // bytes white.
        const uint8_t* src = st.bitmap->row(y);
        if (!src) return ecReadPastEnd;
        // Limits the copy to the raster buffer; an offset beyond it leaves nothing to copy.
        const std::size_t room = offset < kRasterLineSize ? kRasterLineSize - offset : 0;
        const std::size_t n = std::min<std::size_t>(st.bytesPerRow, room);
        const std::size_t pictureBytes = std::min<std::size_t>((st.width + 7) / 8, n);
        uint8_t* dst = raster + offset;
        if (st.constantBits)
            std::memset(dst, st.darkBoth, pictureBytes);
        else if (st.invertBits)
            for (std::size_t i = 0; i < pictureBytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
        else
            std::memcpy(dst, src, pictureBytes);
        const unsigned tailBits = st.width % 8;
        // Inversion and constant fill also set the unused bits of the last byte. For a width of 10
        // the mask is the low byte of 0xFF00 >> 2, which is 0xC0 and keeps the two real pixels.
        if (tailBits != 0 && st.width / 8 < n) dst[st.width / 8] &= static_cast<uint8_t>(0xFF00 >> tailBits);
        if (n > pictureBytes) std::memset(dst + pictureBytes, 0, n - pictureBytes);
    } else {
        // Pixels past the line never reach the coder, and none may pass the raster buffer.
        const uint64_t lineBits = uint64_t(rec.lineWidth);
        const uint64_t startBit = uint64_t(offset) * 8;
        const uint32_t visible =
            startBit >= lineBits ? 0 : static_cast<uint32_t>(std::min<uint64_t>(st.width, lineBits - startBit));
        // The pattern repeats every 32 rows; the size without the spare bytes is the length of one
        // threshold row.
        const uint16_t* thr = st.thresholdRows.data() + std::size_t(y & 31) * (st.below.size() - 8);
        if (!st.bitmap->rowBelow(y, visible, thr, st.below.data())) return ecReadPastEnd;
        // Eight 0/1 bytes become one raster byte, the first pixel in bit 7.
        std::fill(st.below.begin() + visible, st.below.begin() + visible + 8, 0);
        uint8_t* dst = raster + offset;
        for (uint32_t x = 0; x < visible; x += 8) {
            uint64_t v;
            std::memcpy(&v, st.below.data() + x, 8);
            // The multiplication needs the first pixel in the lowest byte, whatever the machine's
            // byte order.
            if constexpr (std::endian::native != std::endian::little) v = __builtin_bswap64(v);
            // The factor has its bits 9 apart, so pixel i, at bit 8i, is carried to bit 63 - i.
            // Pixel 0 lands in bit 7 of the result and pixel 7 in bit 0, and no two products meet,
            // so no carry disturbs them.
            dst[x / 8] = static_cast<uint8_t>((v * 0x8040201008040201ull) >> 56);
        }
        if (rec.yield) rec.yield();  // keeps the window alive on big pictures; a quit is noticed by the engine
    }
    // The count covers the whole line, not just the picture's part of it.
    byteCount = static_cast<int>(rec.lineWidth / 8);
    st.rowOfs += st.bytesPerRow;
    ++st.currRow;
    // Added in 64 bits and then capped, so the count cannot overflow on very large pictures.
    rec.bytesRead = static_cast<int32_t>(std::min<int64_t>(int64_t(rec.bytesRead) + st.bytesPerRow, INT32_MAX));
    return ecOK;
}

int bcCloseBitmap(TAbsFaxCvt& rec) {
    TBmpInputState& st = stateOf(rec);
    // Destroying the picture closes its file; the row buffers and counters are emptied so that
    // nothing carries over to the next picture.
    st.bitmap.reset();
    st.picture.reset();
    st.thresholdRows.clear();
    st.below.clear();
    st.bytesPerRow = st.width = st.height = st.currRow = 0;
    st.rowOfs = 0;
    st.dither = false;
    return ecOK;
}

}  // namespace k470::kelvane
