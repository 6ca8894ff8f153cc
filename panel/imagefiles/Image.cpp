#include "panel/imagefiles/Image.h"

#include "common/image/ByteOrder.h"
#include "panel/imagefiles/Archive.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace k470::panel {

namespace {

// Allocates a zero-filled block, turning every way an allocation can fail into the user's text.
std::vector<uint8_t> allocateBlock(size_t bytes, const char* text) {
    try {
        return std::vector<uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        throw ImageError(text);
    } catch (const std::length_error&) {
        throw ImageError(text);
    }
}

size_t checkedProduct(size_t a, size_t b) {
    size_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) throw ImageError(kCreateImageOutOfMemory);
    return r;
}

}  // namespace

CImage::CImage() { Init(); }

CImage::~CImage() { Free(); }

void CImage::Init() {
    channels_ = 0;
    bitsPerChannel_ = 0;
    width_ = height_ = 0;
    xResolution_ = yResolution_ = 0;
    pixels_.clear();
    palette_.clear();
    display_.clear();
    info_ = allocateBlock(kInfoBytes, kDisplayDataOutOfMemory);
}

bool CImage::IsKnownFormat(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 48: return true;
    default: return false;
    }
}

int CImage::PaletteEntries(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

size_t CImage::PixelBlockBytes(int bitsPerPixel, int32_t width, int32_t height) {
    if (!IsKnownFormat(bitsPerPixel) || width <= 0 || height <= 0) return 0;
    const size_t pixels = checkedProduct(size_t(width), size_t(height));
    switch (bitsPerPixel) {
    case 1: return pixels / 8 + (pixels % 8 != 0);
    case 4: return pixels / 2 + (pixels % 2 != 0);
    default: return checkedProduct(pixels, size_t(bitsPerPixel / 8));
    }
}

int CImage::Create(uint16_t channels, uint16_t bitsPerChannel, int32_t width, int32_t height,
                   int32_t xResolution, int32_t yResolution) {
    FreePixels();
    width_ = width;
    height_ = height;
    xResolution_ = xResolution;
    yResolution_ = yResolution;
    bitsPerChannel_ = bitsPerChannel;
    channels_ = channels;
    AllocatePalette();
    AllocatePixels();
    return 1;
}

void CImage::AllocatePalette() {
    const int entries = PaletteEntries(GetBitsPerPixel());
    if (entries == 0) return;
    palette_ = allocateBlock(size_t(entries) * 3, kCreatePaletteOutOfMemory);
    // A fresh palette is the grey ramp of its depth, so pixels written as grey levels show as such.
    for (int i = 0; i < entries; ++i) {
        const auto v = uint8_t(i * 255 / (entries - 1));
        std::memset(&palette_[size_t(i) * 3], v, 3);
    }
}

int CImage::AllocatePixels() {
    pixels_ = allocateBlock(PixelBlockBytes(GetBitsPerPixel(), width_, height_), kCreateImageOutOfMemory);
    return 1;
}

void CImage::FreePixels() {
    palette_.clear();
    palette_.shrink_to_fit();
    pixels_.clear();
    pixels_.shrink_to_fit();
}

void CImage::FreeDisplayData() {
    display_.clear();
    display_.shrink_to_fit();
}

void CImage::Free() {
    info_.clear();
    info_.shrink_to_fit();
    FreePixels();
    FreeDisplayData();
}

std::unique_ptr<CImage> CImage::Clone() const {
    auto copy = std::make_unique<CImage>();
    copy->Create(channels_, bitsPerChannel_, width_, height_, xResolution_, yResolution_);
    if (!IsKnownFormat(GetBitsPerPixel())) return nullptr;
    std::copy(palette_.begin(), palette_.end(), copy->palette_.begin());
    std::copy(pixels_.begin(), pixels_.end(), copy->pixels_.begin());
    copy->SetValue(GetValue());
    copy->SetId(GetId());
    copy->SetRect(const_cast<CImage*>(this)->GetRect());
    return copy;
}

void CImage::Swap(CImage& other) noexcept {
    pixels_.swap(other.pixels_);
    palette_.swap(other.palette_);
    info_.swap(other.info_);
    display_.swap(other.display_);
    std::swap(channels_, other.channels_);
    std::swap(bitsPerChannel_, other.bitsPerChannel_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(xResolution_, other.xResolution_);
    std::swap(yResolution_, other.yResolution_);
    const int id = GetId();
    const CRect rect = *GetRect();
    const double value = GetValue();
    SetId(other.GetId());
    SetRect(other.GetRect());
    SetValue(other.GetValue());
    other.SetId(id);
    other.SetRect(&rect);
    other.SetValue(value);
}

void CImage::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        CProjectObject::Serialize(ar);
        ar.WriteU16(bitsPerChannel_);
        ar.WriteU16(channels_);
        ar.WriteI32(width_);
        ar.WriteI32(height_);
        ar.WriteI32(xResolution_);
        ar.WriteI32(yResolution_);
        // 1- and 4-bit images keep their palette and bit stream too, so every format loads back whole.
        ar.WriteBytes(palette_.data(), palette_.size());
        ar.WriteBytes(pixels_.data(), pixels_.size());
        return;
    }
    CImage loaded;
    loaded.CProjectObject::Serialize(ar);
    const uint16_t bits = ar.ReadU16();
    const uint16_t channels = ar.ReadU16();
    const int32_t width = ar.ReadI32();
    const int32_t height = ar.ReadI32();
    const int32_t xres = ar.ReadI32();
    const int32_t yres = ar.ReadI32();
    const int bpp = int(channels) * int(bits);
    // The blocks must be in the archive before they are allocated: a damaged size field must
    // not make us allocate more than the archive could fill.
    size_t need = 0;
    try {
        need = size_t(PaletteEntries(bpp)) * 3 + PixelBlockBytes(bpp, width, height);
    } catch (const ImageError&) {
        throw ArchiveError("The archive's image size is impossible");
    }
    if (need > ar.Remaining()) throw ArchiveError("The archive ends before its data");
    loaded.Create(channels, bits, width, height, xres, yres);
    ar.ReadBytes(loaded.palette_.data(), loaded.palette_.size());
    ar.ReadBytes(loaded.pixels_.data(), loaded.pixels_.size());
    // The display data and header of this image describe what it last drew; keep them.
    loaded.info_.swap(info_);
    loaded.display_.swap(display_);
    Swap(loaded);
}

void CImage::BuildBitmapInfo(const QRect& src) {
    if (info_.size() != kInfoBytes) info_ = allocateBlock(kInfoBytes, kDisplayDataOutOfMemory);
    std::fill(info_.begin(), info_.begin() + kBitmapHeaderBytes, 0);
    uint8_t* h = info_.data();
    const int bpp = GetBitsPerPixel();
    const int w = src.width();
    const int rows = src.height();
    image::putU32(h + 0, kBitmapHeaderBytes);
    image::putU32(h + 4, uint32_t(w));
    image::putU32(h + 8, uint32_t(rows));
    image::putU16(h + 12, 1);
    // The resolution fields take the image's values as they stand.
    image::putU32(h + 24, uint32_t(xResolution_));
    image::putU32(h + 28, uint32_t(yResolution_));
    uint16_t bitCount = 0;
    int tableEntries = 0;
    uint32_t imageSize = 0;
    uint8_t* table = h + kBitmapHeaderBytes;
    switch (bpp) {
    case 1: bitCount = 1; tableEntries = 2; break;
    case 4: bitCount = 4; tableEntries = 16; break;
    case 8: bitCount = 8; tableEntries = 256; break;
    case 16: bitCount = 8; break;
    case 24: case 48: bitCount = 24; break;
    default: break;
    }
    for (int i = 0; i < tableEntries; ++i) {
        const uint8_t* rgb = &palette_[size_t(i) * 3];
        table[i * 4 + 0] = rgb[2];
        table[i * 4 + 1] = rgb[1];
        table[i * 4 + 2] = rgb[0];
        table[i * 4 + 3] = 0;
    }
    if (bpp == 16) {
        for (int i = 0; i < 256; ++i) {
            table[i * 4 + 0] = table[i * 4 + 1] = table[i * 4 + 2] = uint8_t(i);
            table[i * 4 + 3] = 0;
        }
    }
    if (bpp == 8) imageSize = uint32_t(rows) * ((uint32_t(w) + 3) & ~3u);
    if (bpp == 24 || bpp == 48) imageSize = uint32_t(rows) * ((uint32_t(w) * 3 + 3) & ~3u);
    image::putU16(h + 14, bitCount);
    image::putU32(h + 20, imageSize);
}

}  // namespace k470::panel
