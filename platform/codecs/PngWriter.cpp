// PNG pages on libpng.
#include <png.h>

#include <csetjmp>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

namespace {

struct PngErrors {
    std::string text;
};

// libpng requires an error callback not to return, so this one jumps back to the setjmp in
// WritePng. Only the first message is kept; it reaches the caller through the PngErrors registered
// with the write struct.
void pngError(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngErrors*>(png_get_error_ptr(png));
    if (e && e->text.empty()) e->text = message;
    png_longjmp(png, 1);
}

// Empty so that libpng does not print warnings on the standard error.
void pngWarning(png_structp, png_const_charp) {}

// Everything the jump may cross lives outside the function's frame.
struct PngState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngErrors errors;
    std::vector<uint8_t> row;
};

}  // namespace

bool WritePng(const ImageView& page, const std::filesystem::path& path, std::string* error) {
    if (!page.valid()) return detail::Fail(error, "There is no page to write.");
    ReplacingFile file(path);
    if (!file.ok()) return detail::Fail(error, file.error());
    std::FILE* out = file.stream();
    if (!out) return detail::Fail(error, file.error());

    PngState st;
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st.errors, pngError, pngWarning);
    if (!st.png) return detail::Fail(error, "Out of memory for the PNG file.");
    st.info = png_create_info_struct(st.png);
    st.row.resize(page.rowBytes());
    // Volatile because it changes between setjmp and a possible jump; an ordinary local would then
    // have an indeterminate value.
    volatile bool ok = false;
    // Zero on the direct pass; a jump from pngError returns here with non-zero and goes on to the
    // cleanup with ok still false.
    if (st.info && setjmp(png_jmpbuf(st.png)) == 0) {
        png_init_io(st.png, out);
        const auto& c = page.twoColours;
        // Two RGB triples, for bit 0 and bit 1. Only 0,0,0 then 255,255,255 matches PNG's 1-bit
        // grey; the reverse, 255,255,255 then 0,0,0, needs a palette, so the row bits are written
        // unchanged either way.
        const bool blackWhite = c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 255 && c[4] == 255 && c[5] == 255;
        int colourType = page.bitsPerPixel == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
        if (page.bitsPerPixel == 1 && !blackWhite) colourType = PNG_COLOR_TYPE_PALETTE;
        png_set_IHDR(st.png, st.info, png_uint_32(page.width), png_uint_32(page.height), page.bitsPerPixel == 1 ? 1 : 8,
                     colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            png_color palette[2] = {{c[0], c[1], c[2]}, {c[3], c[4], c[5]}};
            png_set_PLTE(st.png, st.info, palette, 2);
        }
        // PNG states resolution per metre: 300 dpi is 300 / 0.0254, stored as 11811. Unless both
        // values are known, the chunk is left out.
        if (page.xDpi > 0 && page.yDpi > 0)
            png_set_pHYs(st.png, st.info, detail::PixelsPerMetre(page.xDpi), detail::PixelsPerMetre(page.yDpi),
                         PNG_RESOLUTION_METER);
        png_write_info(st.png, st.info);
        for (int y = 0; y < page.height; ++y) {
            page.packedRow(y, st.row.data());
            png_write_row(st.png, st.row.data());
        }
        png_write_end(st.png, st.info);
        ok = true;
    }
    // Success and failure both pass here, before the commit closes the stream libpng wrote to.
    png_destroy_write_struct(&st.png, st.info ? &st.info : nullptr);
    if (!ok) return detail::Fail(error, "Cannot write the PNG file: " + st.errors.text);
    if (!file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
