#include "fax_sender/engine/convert/BmpInput.h"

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

namespace k470::kelvane {

namespace {

constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kMaxInfoHeaderSize = 124;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitFields = 3;

int32_t getLe32s(const uint8_t* p) { return static_cast<int32_t>(getLe32(p)); }

TBmpInputState& stateOf(TAbsFaxCvt& rec) { return static_cast<TBmpInputState&>(*rec.inputState); }

}  // namespace

uint8_t BmpImage::Channel::value(uint32_t pixel) const
{
    if (max == 0)
        return 0;
    const uint32_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>(max == 255 ? v : (uint64_t(v) * 255) / max);
}

int BmpImage::parse(std::vector<uint8_t> fileBytes)
{
    const std::size_t size = fileBytes.size();
    const uint8_t* b = fileBytes.data();
    if (size < kBmpFileHeaderSize + kCoreHeaderSize || b[0] != 'B' || b[1] != 'M')
        return ecBadGraphicsFormat;
    const uint64_t pixelOffset = getLe32(b + 10);
    const uint32_t infoSize = getLe32(b + 14);
    const uint8_t* info = b + kBmpFileHeaderSize;

    uint64_t width = 0;
    int64_t height = 0;
    unsigned planes = 0;
    unsigned bpp = 0;
    uint32_t compression = kBiRgb;
    uint32_t colorsUsed = 0;
    std::size_t paletteEntrySize = 4;
    if (infoSize == kCoreHeaderSize) {
        width = getLe16(info + 4);
        height = getLe16(info + 6);
        planes = getLe16(info + 8);
        bpp = getLe16(info + 10);
        paletteEntrySize = 3;
    } else if (infoSize >= kInfoHeaderSize && infoSize <= kMaxInfoHeaderSize &&
               size >= kBmpFileHeaderSize + infoSize) {
        const int32_t w = getLe32s(info + 4);
        if (w <= 0)
            return ecBadGraphicsFormat;
        width = static_cast<uint64_t>(w);
        height = getLe32s(info + 8);
        planes = getLe16(info + 12);
        bpp = getLe16(info + 14);
        compression = getLe32(info + 16);
        colorsUsed = getLe32(info + 32);
    } else {
        return ecBadGraphicsFormat;
    }
    const bool topDown = height < 0;
    const uint64_t rows = static_cast<uint64_t>(topDown ? -height : height);
    if (planes != 1 || width == 0 || rows == 0 || width > kBmpMaxDimension || rows > kBmpMaxDimension)
        return ecBadGraphicsFormat;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return ecBadGraphicsFormat;
    if (compression != kBiRgb && !(compression == kBiBitFields && (bpp == 16 || bpp == 32)))
        return ecBadGraphicsFormat;

    std::size_t afterHeader = kBmpFileHeaderSize + infoSize;
    std::array<Channel, 3> channels{};
    if (bpp == 16 || bpp == 32) {
        uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
        if (bpp == 32) {
            masks[0] = 0xFF0000;
            masks[1] = 0x00FF00;
            masks[2] = 0x0000FF;
        }
        if (compression == kBiBitFields) {
            // The masks follow a 40-byte header; larger headers hold them in place.
            if (infoSize == kInfoHeaderSize)
                afterHeader += 12;
            if (size < kBmpFileHeaderSize + kInfoHeaderSize + 12)
                return ecBadGraphicsFormat;
            for (int i = 0; i < 3; ++i)
                masks[i] = getLe32(info + kInfoHeaderSize + 4 * i);
        }
        for (int i = 0; i < 3; ++i) {
            Channel& c = channels[i];
            c.mask = masks[i];
            if (c.mask == 0)
                continue;
            c.shift = static_cast<unsigned>(std::countr_zero(c.mask));
            // Wider channels keep their top eight bits.
            const unsigned bits = static_cast<unsigned>(std::bit_width(c.mask >> c.shift));
            if (bits > 8) {
                c.shift += bits - 8;
                c.mask &= ~((uint32_t(1) << c.shift) - 1);
            }
            c.max = c.mask >> c.shift;
        }
    }

    std::array<uint16_t, 256> paletteSum{};
    if (bpp <= 8) {
        const uint32_t maxEntries = 1u << bpp;
        const uint32_t entries = (colorsUsed == 0 || colorsUsed > maxEntries) ? maxEntries : colorsUsed;
        // A short palette is taken as far as the file holds it before the pixels.
        const uint64_t paletteEnd = std::min<uint64_t>(pixelOffset, size);
        for (uint32_t i = 0; i < entries; ++i) {
            const uint64_t at = afterHeader + uint64_t(i) * paletteEntrySize;
            if (at + 3 > paletteEnd)
                break;
            paletteSum[i] = static_cast<uint16_t>(b[at] + b[at + 1] + b[at + 2]);
        }
    }

    const uint64_t stride = ((width * bpp + 31) / 32) * 4;
    if (pixelOffset < afterHeader || pixelOffset > size || stride * rows > size - pixelOffset)
        return ecBadGraphicsFormat;

    bytes_ = std::move(fileBytes);
    width_ = static_cast<uint32_t>(width);
    height_ = static_cast<uint32_t>(rows);
    bpp_ = bpp;
    topDown_ = topDown;
    pixelOffset_ = static_cast<std::size_t>(pixelOffset);
    stride_ = static_cast<uint32_t>(stride);
    paletteSum_ = paletteSum;
    channels_ = channels;
    return ecOK;
}

int BmpImage::load(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return ecBadGraphicsFormat;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kBmpMaxFileSize) {
        ::close(fd);
        return ecBadGraphicsFormat;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return ecOutOfMemory;
    }
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t r = ::read(fd, data.data() + got, data.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    data.resize(got);
    return parse(std::move(data));
}

const uint8_t* BmpImage::row(uint32_t y) const
{
    const uint32_t fileRow = topDown_ ? y : height_ - 1 - y;
    return bytes_.data() + pixelOffset_ + std::size_t(fileRow) * stride_;
}

bool BmpImage::paletteDark(unsigned i) const { return 2 * paletteSum_[i & 0xFF] < 765; }

void BmpImage::rowSums(uint32_t y, uint32_t n, uint16_t* out) const
{
    n = std::min(n, width_);
    const uint8_t* p = row(y);
    switch (bpp_) {
    case 1:
        for (uint32_t x = 0; x < n; ++x)
            out[x] = paletteSum_[(p[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (uint32_t x = 0; x < n; ++x)
            out[x] = paletteSum_[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
    case 8:
        for (uint32_t x = 0; x < n; ++x)
            out[x] = paletteSum_[p[x]];
        break;
    case 16:
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t v = getLe16(p + 2 * x);
            out[x] = static_cast<uint16_t>(channels_[0].value(v) + channels_[1].value(v) + channels_[2].value(v));
        }
        break;
    case 24:
        for (uint32_t x = 0; x < n; ++x, p += 3)
            out[x] = static_cast<uint16_t>(p[0] + p[1] + p[2]);
        break;
    case 32:
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t v = getLe32(p + 4 * x);
            out[x] = static_cast<uint16_t>(channels_[0].value(v) + channels_[1].value(v) + channels_[2].value(v));
        }
        break;
    default:
        std::fill(out, out + n, 0);
    }
}

int bcInitBmpConverter(FaxCvtPtr& rec)
{
    return acInitFaxConverter(rec, std::make_unique<TBmpInputState>(), bcGetBitmapRasterLine, bcOpenFile,
                              bcCloseFile, "BMP");
}

void bcDoneBmpConverter(FaxCvtPtr& rec)
{
    if (rec)
        rec->inputState.reset();
    acDoneFaxConverter(rec);
}

int bcOpenFile(TAbsFaxCvt& rec, const std::string& name)
{
    TBmpInputState& st = stateOf(rec);
    int rc = ecOK;
    try {
        auto picture = std::make_unique<BmpImage>();
        rc = picture->load(name);
        if (rc == ecOK) {
            st.picture = std::move(picture);
            rc = bcSetInputBitmap(rec, nullptr);
            if (rc == ecOK)
                rc = bcOpenBitmap(rec, name);
        }
    } catch (const std::bad_alloc&) {
        rc = ecOutOfMemory;
    }
    st.picture.reset();
    return rc;
}

void bcCloseFile(TAbsFaxCvt& rec) { bcCloseBitmap(rec); }

int bcSetInputBitmap(TAbsFaxCvt& rec, std::unique_ptr<BmpImage> bitmap)
{
    TBmpInputState& st = stateOf(rec);
    if (!bitmap) {
        if (!st.picture)
            return ecBadArgument;
        bitmap = std::move(st.picture);
    }
    st.bitmap = std::move(bitmap);
    return ecOK;
}

int bcOpenBitmap(TAbsFaxCvt& rec, const std::string& /*name*/)
{
    TBmpInputState& st = stateOf(rec);
    if (!st.bitmap)
        return ecBadArgument;
    const BmpImage& bmp = *st.bitmap;
    st.width = bmp.width();
    st.height = bmp.height();
    const unsigned bpp = bmp.bitsPerPixel();
    // One-bit rows are kept word-aligned, as the platform's monochrome bitmaps are.
    st.bytesPerRow = bpp == 1 ? ((st.width + 15) / 16) * 2 : bmp.stride();
    const uint64_t total = uint64_t(st.bytesPerRow) * st.height;
    rec.bytesRead = 0;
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
    if (rec.flags & fcCenterImage) {
        const int64_t free = int64_t(rec.lineWidth) - int64_t(st.width) - int64_t(rec.leftMargin);
        rec.centerOfs = free > 0 ? static_cast<uint32_t>(free / 16) : 0;
    }

    try {
        if (st.dither) {
            st.sums.assign(std::min<uint32_t>(st.width, kRasterLineSize * 8), 0);
            st.pixels.clear();
            return ecOK;
        }
        st.pixels.assign(static_cast<std::size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        return ecOutOfMemory;
    }
    // Bring the rows into the white = 1 form whatever the palette order is.
    const bool dark0 = bmp.paletteDark(0);
    const bool dark1 = bmp.paletteDark(1);
    const std::size_t srcBytes = (st.width + 7) / 8;
    for (uint32_t y = 0; y < st.height; ++y) {
        const uint8_t* src = bmp.row(y);
        uint8_t* dst = st.pixels.data() + std::size_t(y) * st.bytesPerRow;
        if (dark0 && dark1)
            std::memset(dst, 0x00, srcBytes);
        else if (!dark0 && !dark1)
            std::memset(dst, 0xFF, srcBytes);
        else if (dark0)
            std::memcpy(dst, src, srcBytes);
        else
            for (std::size_t i = 0; i < srcBytes; ++i)
                dst[i] = static_cast<uint8_t>(~src[i]);
    }
    return ecOK;
}

int bcGetBitmapRasterLine(TAbsFaxCvt& rec, uint8_t* raster, int& byteCount, bool& endOfPage, bool& morePages)
{
    TBmpInputState& st = stateOf(rec);
    morePages = false;
    if (st.currRow > st.height) {
        endOfPage = true;
        return ecOK;
    }
    endOfPage = false;
    const std::size_t offset = rec.centerOfs;
    if (!st.dither) {
        // Copy, force the bits beyond the picture white, invert: afterwards set = black.
        const std::size_t room = offset < kRasterLineSize ? kRasterLineSize - offset : 0;
        const std::size_t n = std::min<std::size_t>(st.bytesPerRow, room);
        uint8_t* dst = raster + offset;
        std::memcpy(dst, st.pixels.data() + st.rowOfs, n);
        const std::size_t fullBytes = st.width / 8;
        const unsigned tailBits = st.width % 8;
        std::size_t i = fullBytes;
        if (tailBits != 0 && i < n) {
            dst[i] |= static_cast<uint8_t>(0xFF >> tailBits);
            ++i;
        }
        for (; i < n; ++i)
            dst[i] = 0xFF;
        for (std::size_t k = 0; k < n; ++k)
            dst[k] = static_cast<uint8_t>(~dst[k]);
    } else {
        // Pixels past the line never reach the coder, and none may pass the raster buffer.
        const uint64_t lineBits = uint64_t(rec.lineWidth);
        const uint64_t startBit = uint64_t(offset) * 8;
        const uint32_t visible =
            startBit >= lineBits ? 0 : static_cast<uint32_t>(std::min<uint64_t>(st.width, lineBits - startBit));
        const uint32_t y = st.currRow - 1;
        st.bitmap->rowSums(y, visible, st.sums.data());
        const auto& thr = st.threshold[y & 31];
        uint8_t* dst = raster + offset;
        uint32_t x = 0;
        for (; x + 8 <= visible; x += 8) {
            uint8_t byte = 0;
            for (uint32_t k = 0; k < 8; ++k)
                byte = static_cast<uint8_t>((byte << 1) | (st.sums[x + k] < thr[(x + k) & 31] ? 1 : 0));
            dst[x / 8] = byte;
        }
        if (x < visible) {
            uint8_t byte = 0;
            for (uint32_t k = 0; x + k < visible; ++k)
                if (st.sums[x + k] < thr[(x + k) & 31])
                    byte |= static_cast<uint8_t>(0x80 >> k);
            dst[x / 8] = byte;
        }
        if (rec.yield)
            rec.yield();  // keeps the window alive on big pictures; a quit is noticed by the engine
    }
    byteCount = static_cast<int>(rec.lineWidth / 8);
    st.rowOfs += st.bytesPerRow;
    ++st.currRow;
    rec.bytesRead = static_cast<int32_t>(std::min<int64_t>(int64_t(rec.bytesRead) + st.bytesPerRow, INT32_MAX));
    return ecOK;
}

int bcCloseBitmap(TAbsFaxCvt& rec)
{
    TBmpInputState& st = stateOf(rec);
    st.pixels.clear();
    st.pixels.shrink_to_fit();
    st.bitmap.reset();
    st.picture.reset();
    st.sums.clear();
    st.bytesPerRow = st.width = st.height = st.currRow = 0;
    st.rowOfs = 0;
    st.dither = false;
    return ecOK;
}

}  // namespace k470::kelvane
