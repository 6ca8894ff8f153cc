/*
 * Holds a page in a buffer of its own and adds grey starting palettes, errors for missing pixel
 * blocks, deep copies, storing and painting. Clone and loading both go through Create for the
 * format and blocks, then overwrite the palette and pixels. Draw has the buffer build display rows
 * for a rectangle, which DisplayImage turns into a QImage, so DisplayImage needs a successful
 * PrepareDisplay first. Both constructors set buffer_, so the methods use it without a null test.
 */
#include "panel/imagefiles/Image.h"

#include "common/image/ByteOrder.h"
#include "common/archive/CArchive.h"

#include <algorithm>
#include <cstring>

namespace k470::panel {

namespace {

// Tells a failed allocation from an image that rightly has no pixels: missing pixels are an error
// only for a supported format with a positive size.
bool hasPixelBlock(int bitsPerPixel, int32_t width, int32_t height) {
    return image::IsImageFormat(bitsPerPixel) && width > 0 && height > 0;
}

}  // namespace

CImage::CImage() : buffer_(std::make_unique<image::CImageBuffer>()) {}

CImage::CImage(std::unique_ptr<image::CImageBuffer> buffer)
    : buffer_(buffer ? std::move(buffer) : std::make_unique<image::CImageBuffer>()) {}

CImage::~CImage() { Free(); }

int CImage::Create(uint16_t channels, uint16_t bitsPerChannel, int32_t width, int32_t height, int32_t xResolution,
                   int32_t yResolution) {
    buffer_->Create(channels, bitsPerChannel, width, height, xResolution, yResolution);
    // The shared buffer answers 0 for a size it cannot hold; here that is the user's memory message.
    if (hasPixelBlock(GetBitsPerPixel(), width, height) && !GetPixels())
        throw ImageError(image::kCreateImageOutOfMemory);
    SetGreyPalette();
    return 1;
}

// A fresh palette is the grey ramp of its depth, so pixels written as grey levels show as such
// until a reader puts the file's colours in.
void CImage::SetGreyPalette() {
    const int entries = image::PaletteEntries(GetBitsPerPixel());
    uint8_t* palette = GetPalette();
    if (entries == 0 || !palette) return;
    // Dividing by entries - 1 puts the last entry at full white: 16 entries step by 17 from 0 to
    // 255, and 2 entries give 0 and 255.
    for (int i = 0; i < entries; ++i) std::memset(palette + size_t(i) * 3, i * 255 / (entries - 1), 3);
}

int CImage::AllocatePixels() {
    buffer_->AllocatePixels();
    if (hasPixelBlock(GetBitsPerPixel(), GetWidth(), GetHeight()) && !GetPixels())
        throw ImageError(image::kCreateImageOutOfMemory);
    return 1;
}

void CImage::Free() { buffer_->Free(); }

std::unique_ptr<CImage> CImage::Clone() const {
    // Callers must be ready for null: an image in an unsupported format is not copied.
    if (!image::IsImageFormat(GetBitsPerPixel())) return nullptr;
    auto copy = std::make_unique<CImage>();
    copy->Create(GetChannels(), GetBitsPerChannel(), GetWidth(), GetHeight(), GetXResolution(), GetYResolution());
    // Create has just put a grey ramp in the copy, so the real colours must be copied over it.
    if (GetPalette()) std::memcpy(copy->GetPalette(), GetPalette(), GetPaletteBytes());
    if (GetPixels()) std::memcpy(copy->GetPixels(), GetPixels(), GetPixelBytes());
    copy->SetValue(GetValue());
    copy->SetId(GetId());
    copy->SetRect(const_cast<CImage*>(this)->GetRect());
    return copy;
}

void CImage::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        CProjectObject::Serialize(ar);
        // Bits go before channels here, the reverse of Create's arguments; the loading half reads
        // them in this order.
        ar.WriteU16(GetBitsPerChannel());
        ar.WriteU16(GetChannels());
        ar.WriteI32(GetWidth());
        ar.WriteI32(GetHeight());
        ar.WriteI32(GetXResolution());
        ar.WriteI32(GetYResolution());
        // 1- and 4-bit images keep their palette and bit stream too, so every format loads back whole.
        if (GetPalette()) ar.WriteBytes(GetPalette(), GetPaletteBytes());
        if (GetPixels()) ar.WriteBytes(GetPixels(), GetPixelBytes());
        return;
    }
    // Everything is read into a temporary, so an exception on the way leaves this image as it was.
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
    size_t need = size_t(image::PaletteEntries(bpp)) * 3;
    if (hasPixelBlock(bpp, width, height)) {
        const auto pixels = image::PixelBlockBytes(bpp, width, height);
        if (!pixels) throw ArchiveError(ArchiveError::Kind::BadValue, "The archive's image size is impossible");
        need += *pixels;
    }
    // An 8-bit page of 40 x 30 needs 768 palette bytes and 1200 pixel bytes, so fewer than 1968
    // remaining bytes stop the load here.
    if (need > ar.Remaining()) throw ArchiveError(ArchiveError::Kind::EndOfArchive, "The archive ends before its data");
    loaded.Create(channels, bits, width, height, xres, yres);
    if (loaded.GetPalette()) ar.ReadBytes(loaded.GetPalette(), loaded.GetPaletteBytes());
    if (loaded.GetPixels()) ar.ReadBytes(loaded.GetPixels(), loaded.GetPixelBytes());
    CProjectObject::operator=(loaded);
    // The swap hands the old buffer to the temporary, which frees it on return.
    buffer_.swap(loaded.buffer_);
}

int CImage::Draw(QPainter& painter, const QRect& dst, const QRect& src, QPainter::CompositionMode mode) {
    buffer_->FreeDisplayData();
    // The right and bottom edges are exclusive. QRect::right() is left + width - 1, so they are
    // worked out from the size: left 10 and width 5 give 15, not 14.
    const image::ImageRect rect{src.left(), src.top(), src.left() + src.width(), src.top() + src.height()};
    // Nothing is painted in this case, yet the result is 1 as well, so callers cannot tell the two
    // apart.
    if (!buffer_->PrepareDisplay(rect)) return 1;
    const QImage shown = DisplayImage();
    painter.save();
    painter.setCompositionMode(mode);
    painter.drawImage(dst, shown);
    painter.restore();
    return 1;
}

QImage CImage::DisplayImage() const {
    // The offsets are those of a BITMAPINFOHEADER: width at 4, height at 8, bit count at 14.
    const uint8_t* header = GetInfo();
    const int w = int(image::getU32(header + 4));
    const int h = int(image::getU32(header + 8));
    const int bitCount = image::getU16(header + 14);
    const uint8_t* table = header + image::kBitmapInfoHeaderBytes;
    const size_t stride = image::DisplayStride(GetBitsPerPixel(), w);
    const std::vector<uint8_t>& bits = GetDisplayData();

    QList<QRgb> colours;
    // Table entries are four bytes in the order blue, green, red, unused, while qRgb wants red
    // first.
    for (int i = 0; i < buffer_->GetDisplayColourEntries(); ++i)
        colours.append(qRgb(table[4 * i + 2], table[4 * i + 1], table[4 * i]));

    QImage out;
    // QImage has no 4-bit format, so those pixels are widened to one byte each and share the
    // indexed format.
    switch (bitCount) {
        case 1: out = QImage(w, h, QImage::Format_Mono); break;
        case 4:
        case 8: out = QImage(w, h, QImage::Format_Indexed8); break;
        default: out = QImage(w, h, QImage::Format_BGR888); break;
    }
    if (bitCount <= 8) out.setColorTable(colours);
    // The two row lengths may be padded differently; the smaller one keeps the copy inside both.
    const size_t rowBytes = std::min(stride, size_t(out.bytesPerLine()));
    for (int y = 0; y < h; ++y) {
        // Display rows are bottom-up.
        const uint8_t* row = bits.data() + size_t(h - 1 - y) * stride;
        uchar* line = out.scanLine(y);
        if (bitCount == 4) {
            // The high nibble is the left pixel: byte 0xA3 gives index 10 at even x and 3 at the
            // next.
            for (int x = 0; x < w; ++x) line[x] = (x & 1) ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
        } else {
            std::memcpy(line, row, std::min(rowBytes, size_t(out.bytesPerLine())));
        }
    }
    return out;
}

}  // namespace k470::panel
