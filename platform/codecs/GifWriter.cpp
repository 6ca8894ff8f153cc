// GIF pages on giflib.
#include <gif_lib.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/codecs/ImageWriters.h"
#include "platform/codecs/ReplacingFile.h"
#include "platform/codecs/WriterSupport.h"

namespace k470::platform::codecs {

// Spreads the levels evenly over 0..255, rounding halves up: level 1 of 7 is (510 + 6) / 12 = 43,
// for an exact 42.5. levels must be at least 2, or the division is by zero.
uint8_t CubeLevel(int levels, int index) { return uint8_t((index * 255 * 2 + (levels - 1)) / (2 * (levels - 1))); }

namespace {

// For each sample value, the index of the nearest level (the lower one on a tie).
std::array<uint8_t, 256> NearestLevels(int levels) {
    std::array<uint8_t, 256> t{};
    // With 6 levels the steps are 51 apart, so 25 maps to level 0 and 26 to level 1.
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        for (int i = 1; i < levels; ++i)
            if (std::abs(v - CubeLevel(levels, i)) < std::abs(v - CubeLevel(levels, best))) best = i;
        t[size_t(v)] = uint8_t(best);
    }
    return t;
}

}  // namespace

bool WriteGif(const ImageView& page, const std::filesystem::path& path, std::string* error) {
    if (!page.valid()) return detail::Fail(error, "There is no page to write.");
    // GIF stores width and height in 16-bit fields.
    if (page.width > 0xFFFF || page.height > 0xFFFF) return detail::Fail(error, "The page is too large for GIF.");
    ReplacingFile file(path);
    if (!file.ok()) return detail::Fail(error, file.error());

    std::vector<GifColorType> colours;
    if (page.bitsPerPixel == 1) {
        const auto& c = page.twoColours;
        colours = {{c[0], c[1], c[2]}, {c[3], c[4], c[5]}};
    } else if (page.bitsPerPixel == 8) {
        for (int i = 0; i < 256; ++i) colours.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    } else {
        // The cube fills 6 x 7 x 6 = 252 entries and the last four stay black. The table still has
        // 256 because GifMakeMapObject accepts only powers of two.
        colours.resize(256, GifColorType{0, 0, 0});
        for (int r = 0; r < kCubeRedLevels; ++r)
            for (int g = 0; g < kCubeGreenLevels; ++g)
                for (int b = 0; b < kCubeBlueLevels; ++b)
                    colours[size_t((r * kCubeGreenLevels + g) * kCubeBlueLevels + b)] = {
                        CubeLevel(kCubeRedLevels, r), CubeLevel(kCubeGreenLevels, g), CubeLevel(kCubeBlueLevels, b)};
    }
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    if (!map) return detail::Fail(error, "Out of memory for the GIF colour table.");
    // The cube is a regular grid, so the nearest level in each channel gives the nearest entry
    // overall, without searching the 252 colours for each pixel.
    const auto red = NearestLevels(kCubeRedLevels), green = NearestLevels(kCubeGreenLevels),
               blue = NearestLevels(kCubeBlueLevels);
    std::vector<uint8_t> packed(page.rowBytes());
    std::vector<GifPixelType> line(size_t(page.width));
    int err = 0;
    GifFileType* gif = EGifOpenFileName(file.tempPath().c_str(), false, &err);
    bool ok = gif != nullptr;
    if (ok) {
        ok = EGifPutScreenDesc(gif, page.width, page.height, 8, 0, map) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, page.width, page.height, false, nullptr) == GIF_OK;
        for (int y = 0; ok && y < page.height; ++y) {
            page.packedRow(y, packed.data());
            for (size_t x = 0; x < line.size(); ++x) {
                // Bits and grey values are already table indexes. A 24-bit pixel (255, 128, 0) has
                // levels 5, 3 and 0, which gives (5 * 7 + 3) * 6 + 0 = 228.
                if (page.bitsPerPixel == 1)
                    line[x] = GifPixelType((packed[x / 8] >> (7 - x % 8)) & 1);
                else if (page.bitsPerPixel == 8)
                    line[x] = packed[x];
                else
                    line[x] = GifPixelType((red[packed[3 * x]] * kCubeGreenLevels + green[packed[3 * x + 1]]) *
                                               kCubeBlueLevels +
                                           blue[packed[3 * x + 2]]);
            }
            ok = EGifPutLine(gif, line.data(), page.width) == GIF_OK;
        }
        // The code must be read before the close, which releases gif.
        if (!ok) err = gif->Error;
        int closeErr = 0;
        // Closing also writes the end of the file, so its failure fails the page; an earlier error
        // keeps its own code.
        if (EGifCloseFile(gif, &closeErr) != GIF_OK) {
            if (ok) err = closeErr;
            ok = false;
        }
    }
    GifFreeMapObject(map);
    if (!ok) {
        const char* why = GifErrorString(err);
        return detail::Fail(error, std::string("Cannot write the GIF file: ") + (why ? why : "unknown error"));
    }
    // Reached only after giflib has closed the temporary file, so a partly written GIF does not
    // replace the target.
    if (!file.commit()) return detail::Fail(error, file.error());
    return true;
}

}  // namespace k470::platform::codecs
