#pragma once
// Renders header and cover text lines one raster row at a time for the send engine, which codes
// each row with acCompressRasterLine. Plain kind: fixed-size glyphs of the built-in fax font.
// Enhanced kind: the text drawn once with a system font into a one-bit bitmap, then handed out
// row by row.

#include "fax_sender/engine/convert/FaxConverter.h"

#include <QFont>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace k470::kelvane {

inline constexpr std::size_t kGlyphBufferSize = 24576;
inline constexpr std::size_t kTextWorkBufferSize = 8192;
inline constexpr std::size_t kMaxTextBitmapSize = 65536;
inline constexpr int kMaxTextHeight = 255;

// Font codes of fcLoadFont.
inline constexpr int kSmallFontCode = 16;
inline constexpr int kStandardFontCode = 48;

struct TGlyphDescriptor {
    int bytesPerGlyph = 0;
    int width = 0;  // pixels a character advances
    int bytesPerRow = 0;
    int height = 0;  // rows of a text line
};

struct TTextInputState : TFaxInputState {
    uint8_t kind = 0;  // 0 plain, 1 enhanced
    std::vector<uint8_t> workBuffer;
    uint32_t tabStop = 4;
    TGlyphDescriptor glyph;
    // Plain kind.
    bool fontLoaded = false;
    std::vector<uint8_t> glyphs;
    // Enhanced kind.
    QImage bitmap;
    QFont font;
    std::size_t bytesPerBitmapRow = 0;
    std::size_t nextRow = 0;
    std::vector<uint8_t> rowCopy;
};

int fcInitTextConverter(FaxCvtPtr& rec);
int fcInitTextExConverter(FaxCvtPtr& rec);
void fcDoneTextConverter(FaxCvtPtr& rec);
void fcDoneTextExConverter(FaxCvtPtr& rec);

// Plain kind: loads font code 16 (12 x 8) or 48 (20 x 16) from the built-in font; fine doubles
// every glyph row. The file name is not used. 0 or -8052.
int fcLoadFont(TAbsFaxCvt& rec, const std::string& fileName, int fontCode, bool fine);
// Enhanced kind: prepares the drawing bitmap for the font (its size doubled when fine). 0, or
// -8055 when a line would need more than 65536 bytes or more than 255 rows.
int fcSetFont(TAbsFaxCvt& rec, const QFont& font, bool fine);
// ORs row `row` (from 1) of the text into the raster line (4096 bytes, cleared by the caller).
void fcRasterizeText(TAbsFaxCvt& rec, const char* text, int row, uint8_t* raster);

}  // namespace k470::kelvane
