// The fax cover text as the send engine takes it: each line of a user's cover file has its
// replacement tags expanded and is drawn, row by row, into raster lines with the built-in font at
// both resolutions and both line widths, never outside the raster buffer.
#include "fax_sender/engine/convert/FaxConverter.h"
#include "fax_sender/engine/record/FaxRecord.h"
#include "fax_sender/engine/text/TextRasterizer.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

using namespace k470::kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool clockFixed = [] {
        setFaxWallClock([] {
            std::tm t{};
            t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 17, t.tm_hour = 20, t.tm_min = 30;
            return t;
        });
        return true;
    }();
    (void)clockFixed;
    // The first byte picks the resolution and width, the rest is the cover text.
    const bool fine = data[0] & 1, wide = data[0] & 2;
    TFaxData fax;
    FaxCvtPtr conv;
    fcInitTextConverter(conv);
    if (!conv || fcLoadFont(*conv, "KVFAX.FNT", (data[0] & 4) ? kStandardFontCode : kSmallFontCode, fine) != 0)
        __builtin_trap();
    conv->lineWidth = wide ? kWideWidth : kStandardWidth;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto* state = dynamic_cast<TTextInputState*>(conv->inputState.get());
    if (!state) __builtin_trap();
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string shown = afConvertHeaderString(fax, line);
        for (int row = 1; row <= state->glyph.height; ++row) {
            std::memset(conv->rasterLine.data(), 0, conv->rasterLine.size());
            // A line longer than the page runs on in the raster buffer; the coder takes the line's width.
            fcRasterizeText(*conv, shown.c_str(), row, conv->rasterLine.data());
        }
        at = end + 1;
    }
    fcDoneTextConverter(conv);
    return 0;
}
