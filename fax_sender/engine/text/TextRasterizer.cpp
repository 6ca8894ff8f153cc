/*
 * Turns a text line into fax raster rows, one row per call, with all working state kept in the
 * TTextInputState that the converter record owns. A plain record is initialised, given a font by
 * fcLoadFont, and then looks its glyph rows up directly. An enhanced record is initialised, sized
 * by fcSetFont, and then draws the whole line when row 1 is asked for and hands out the stored
 * rows after that. Enhanced rows must therefore be requested in order from 1, while plain rows may
 * come in any order.
 */
#include "fax_sender/engine/text/TextRasterizer.h"

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/text/FaxFontData.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>

namespace k470::kelvane {

namespace {

TTextInputState* textState(TAbsFaxCvt& rec) { return dynamic_cast<TTextInputState*>(rec.inputState.get()); }

// Each source byte becomes two output bytes with every pixel doubled.
const std::array<uint16_t, 256>& doublingTable() {
    // Bit b of the source becomes bits 2b and 2b+1 of the result, so pixel order is kept: 0x81
    // gives 0xC003 and 0x05 gives 0x0033.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned v = 0; v < 256; ++v) {
            uint16_t w = 0;
            for (unsigned b = 0; b < 8; ++b)
                if (v & (1u << b)) w = static_cast<uint16_t>(w | (3u << (2 * b)));
            t[v] = w;
        }
        return t;
    }();
    return table;
}

// Only kind 0 gets a glyph buffer. fcLoadFont tests for that exact size, which is how it refuses
// an enhanced record.
int initText(FaxCvtPtr& rec, uint8_t kind) {
    auto st = std::make_unique<TTextInputState>();
    st->kind = kind;
    st->workBuffer.assign(kTextWorkBufferSize, 0);
    st->tabStop = 4;
    if (kind == 0) st->glyphs.assign(kGlyphBufferSize, 0);
    // The text-file reading routines serve whole text documents, which this system never converts.
    return acInitFaxConverter(rec, std::move(st), nullptr, nullptr, nullptr, "TXT");
}

// Draws with antialiasing off on an 8-bit canvas and then packs it to one bit per pixel. The
// baseline sits at the font's ascent, so the top of the text falls on row 0. Text wider than the
// bitmap is cut off at the right edge.
void renderEnhanced(TTextInputState& st, const char* text) {
    const int width = st.bitmap.width();
    const int height = st.bitmap.height();
    QImage canvas(width, height, QImage::Format_Grayscale8);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        QFont f = st.font;
        f.setStyleStrategy(QFont::NoAntialias);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(0, QFontMetrics(f).ascent(), QString::fromLatin1(text));
    }
    // Dark pixels become set bits, rows top first.
    std::fill(st.rowCopy.begin(), st.rowCopy.end(), 0);
    for (int y = 0; y < height; ++y) {
        const uchar* src = canvas.constScanLine(y);
        // Rows are packed at bytesPerBitmapRow, not at the canvas's own stride. Pixel x = 10 lands
        // in byte 1 under mask 0x20.
        uint8_t* dst = st.rowCopy.data() + std::size_t(y) * st.bytesPerBitmapRow;
        for (int x = 0; x < width; ++x)
            if (src[x] < 128) dst[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    st.nextRow = 0;
}

}  // namespace

int fcInitTextConverter(FaxCvtPtr& rec) { return initText(rec, 0); }

int fcInitTextExConverter(FaxCvtPtr& rec) {
    const int rc = initText(rec, 1);
    // glyph.height is still 0 here, so fcRasterizeText returns at once until fcSetFont has
    // succeeded.
    if (rc == ecOK) textState(*rec)->bitmap = QImage(1, 1, QImage::Format_Mono);
    return rc;
}

void fcDoneTextConverter(FaxCvtPtr& rec) {
    if (rec) rec->inputState.reset();
    acDoneFaxConverter(rec);
}

void fcDoneTextExConverter(FaxCvtPtr& rec) { fcDoneTextConverter(rec); }

// Any code other than 48 selects the small font. Each call copies afresh from the resource, so
// loading twice with fine set does not double the rows twice.
int fcLoadFont(TAbsFaxCvt& rec, const std::string& /*fileName*/, int fontCode, bool fine) {
    TTextInputState* st = textState(rec);
    if (!st || st->glyphs.size() != kGlyphBufferSize) return ecFontFileNotFound;
    const auto& resource = faxFontResource();
    std::size_t offset = kSmallFontOffset;
    st->glyph = {16, 12, 2, 8};
    if (fontCode == kStandardFontCode) {
        st->glyph = {48, 20, 3, 16};
        offset = kStandardFontOffset;
    }
    // 4096 bytes for the small font and 12288 for the standard one. Doubled by fine, the standard
    // font fills the 24576-byte buffer exactly.
    const std::size_t bytes = std::size_t(st->glyph.bytesPerGlyph) * 256;
    std::memcpy(st->glyphs.data(), resource.data() + offset, bytes);
    if (fine) {
        // In place from the last glyph and its last row down: nothing is overwritten before it moved.
        const int bpg = st->glyph.bytesPerGlyph;
        const int bpr = st->glyph.bytesPerRow;
        for (int g = 255; g >= 0; --g)
            for (int r = st->glyph.height - 1; r >= 0; --r) {
                // Row k of the whole font moves to rows 2k and 2k+1. In the standard font, glyph 1
                // row 0 goes from byte 48 to bytes 96 and 99.
                const uint8_t* src = st->glyphs.data() + g * bpg + r * bpr;
                uint8_t* dst = st->glyphs.data() + g * 2 * bpg + 2 * r * bpr;
                std::memmove(dst + bpr, src, bpr);
                std::memmove(dst, dst + bpr, bpr);
            }
        st->glyph.bytesPerGlyph *= 2;
        st->glyph.height *= 2;
    }
    st->fontLoaded = true;
    return ecOK;
}

int fcSetFont(TAbsFaxCvt& rec, const QFont& font, bool fine) {
    TTextInputState* st = textState(rec);
    if (!st || st->kind != 1) return ecBadArgument;
    QFont f = font;
    rec.highRes = fine;
    if (fine) {
        // Qt reports a pixel size of -1 for a font specified in points, so the size is doubled in
        // whichever unit the font uses.
        if (f.pixelSize() > 0)
            f.setPixelSize(f.pixelSize() * 2);
        else
            f.setPointSizeF(f.pointSizeF() * 2);
    }
    // The margin is capped at the line width, so the subtraction cannot go negative, and at least
    // one pixel remains. A width of 1728 gives rows of 216 bytes.
    const int width = std::max<int>(1, int(rec.lineWidth) - int(std::min(rec.leftMargin, rec.lineWidth)));
    const int height = QFontMetrics(f).height();
    // Rows are word-aligned, as the platform's monochrome bitmaps are.
    const std::size_t bytesPerRow = std::size_t((width + 15) / 16) * 2;
    const std::size_t size = bytesPerRow * std::size_t(std::max(height, 0));
    // The height travels in one byte to the send engine: more than 255 rows cannot be described.
    if (size > kMaxTextBitmapSize || height > kMaxTextHeight || height <= 0) return ecEnhFontTooBig;
    // Font, bitmap and height change only after the size check, so a refused font leaves the
    // previous ones in place.
    st->font = f;
    st->bitmap = QImage(width, height, QImage::Format_Mono);
    st->glyph.height = height;
    st->bytesPerBitmapRow = bytesPerRow;
    if (st->rowCopy.size() != size) st->rowCopy.assign(size, 0);
    st->nextRow = 0;
    return ecOK;
}

void fcRasterizeText(TAbsFaxCvt& rec, const char* text, int row, uint8_t* raster) {
    TTextInputState* st = textState(rec);
    if (!st || !text || row < 1 || row > st->glyph.height) return;
    if (st->kind == 0) {
        if (!st->fontLoaded) return;
        const TGlyphDescriptor& g = st->glyph;
        // Glyphs are placed by bit position because a 12-pixel advance does not end on a byte. The
        // second small glyph starts at bit 12, so its first byte is split between the low half of
        // raster byte 1 and the high half of byte 2. The zero bits that pad each glyph row make
        // the overlap with the next glyph harmless.
        std::size_t bit = 0;
        for (const char* p = text; *p; ++p) {
            // Without the cast, a signed char above 127 would give a negative glyph index.
            const uint8_t code = static_cast<uint8_t>(*p);
            const uint8_t* src =
                st->glyphs.data() + std::size_t(code) * g.bytesPerGlyph + std::size_t(row - 1) * g.bytesPerRow;
            for (int b = 0; b < g.bytesPerRow; ++b) {
                const std::size_t at = (bit + 8 * b) / 8;
                const unsigned shift = (bit + 8 * b) % 8;
                // The raster line is 4096 bytes: whatever would pass it is dropped.
                if (at >= kRasterLineSize) return;
                raster[at] |= uint8_t(src[b] >> shift);
                if (shift != 0 && at + 1 < kRasterLineSize) raster[at + 1] |= uint8_t(src[b] << (8 - shift));
            }
            bit += g.width;
        }
        return;
    }

    if (st->rowCopy.empty()) return;
    // The row number only triggers the drawing. Which row is delivered depends on nextRow, so
    // skipping or repeating a row would shift everything after it.
    if (row == 1) renderEnhanced(*st, text);
    if (st->nextRow + st->bytesPerBitmapRow > st->rowCopy.size()) return;
    const uint8_t* src = st->rowCopy.data() + st->nextRow;
    if (rec.highRes) {
        std::memcpy(raster, src, std::min(st->bytesPerBitmapRow, kRasterLineSize));
    } else {
        // Standard resolution halves the height, so the first half of the row is stretched to
        // twice its width to keep the text's proportions.
        const auto& dbl = doublingTable();
        // With 216-byte rows, the first 108 bytes are stretched to fill 216, so only text in the
        // left half of the bitmap is shown.
        const std::size_t half = std::min(st->bytesPerBitmapRow / 2, kRasterLineSize / 2);
        for (std::size_t i = 0; i < half; ++i) {
            const uint16_t w = dbl[src[i]];
            // The high byte goes first because the leftmost pixel is bit 7 of a byte.
            raster[2 * i] = uint8_t(w >> 8);
            raster[2 * i + 1] = uint8_t(w);
        }
    }
    st->nextRow += st->bytesPerBitmapRow;
}

}  // namespace k470::kelvane
