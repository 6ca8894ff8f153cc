// The page in every file format, judged by readers that share no code with ours: Pillow, libtiff's
// tiffinfo, ImageMagick's identify, netpbm's pcxtoppm and tgatoppm, libwmf's wmf2gd and emf2svg-conv.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "OracleTools.h"
#include "panel/imaging/ImagingError.h"
#include "panel/imaging/PageFiles.h"
#include "platform/codecs/ImageWriters.h"

namespace k470::panel::imaging {
namespace {

using image::CImageBuffer;
using panel::test::runTool;
using panel::test::TempFolder;

constexpr int kDpi = 200;
// JPEG at the default quality (75) keeps these small synthetic pages above this peak signal-to-noise
// ratio; a wrong colour order, a shifted row or a lost channel falls far below it.
constexpr double kJpegMinPsnr = 28.0;

struct Page {
    const char* name;
    std::shared_ptr<CImageBuffer> image;
};

std::shared_ptr<CImageBuffer> MakePage(int bits, int w, int h, int dpi, bool invertedPalette = false) {
    auto img = std::make_shared<CImageBuffer>();
    EXPECT_TRUE(img->Create(bits == 24 ? 3 : 1, bits == 24 ? 8 : uint16_t(bits), w, h, dpi, dpi));
    uint8_t* p = img->GetPixels();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            if (bits == 1) {
                if ((x * 7 + y * 3) % 5 < 2) p[i / 8] |= uint8_t(0x80 >> (i % 8));
            } else if (bits == 8) {
                p[i] = uint8_t(x * 255 / w / 2 + y * 255 / h / 2 + ((x / 3 + y / 3) % 2) * 20);
            } else {
                p[3 * i] = uint8_t(x * 255 / w);
                p[3 * i + 1] = uint8_t(y * 255 / h);
                p[3 * i + 2] = uint8_t(255 - (x + y) * 255 / (w + h));
            }
        }
    if (uint8_t* pal = img->GetPalette()) {
        if (bits == 1) {
            const uint8_t a = invertedPalette ? 255 : 0;
            std::memset(pal, a, 3);
            std::memset(pal + 3, 255 - a, 3);
        } else {
            for (int i = 0; i < 256; ++i) std::memset(pal + 3 * i, i, 3);
        }
    }
    return img;
}

// What a reader must see: the page's colours as RGB bytes.
std::vector<uint8_t> ExpectedRgb(const CImageBuffer& img) {
    std::vector<uint8_t> rgb;
    const size_t n = size_t(img.GetWidth()) * size_t(img.GetHeight());
    const uint8_t* p = img.GetPixels();
    for (size_t i = 0; i < n; ++i) {
        if (img.GetFormat() == 24) {
            rgb.insert(rgb.end(), p + 3 * i, p + 3 * i + 3);
        } else {
            const int index = img.GetFormat() == 1 ? (p[i / 8] >> (7 - i % 8)) & 1 : p[i];
            rgb.insert(rgb.end(), img.GetPalette() + 3 * index, img.GetPalette() + 3 * index + 3);
        }
    }
    return rgb;
}

struct Decoded {
    std::string format, mode;
    int width = 0, height = 0, xDpi = 0, yDpi = 0;
    std::vector<uint8_t> rgb;
};

Decoded ReadWithPillow(const std::filesystem::path& file, const TempFolder& dir) {
    const auto raw = dir / "decoded.rgb";
    const auto r = runTool("/usr/bin/python3", {K470_READ_IMAGE_SCRIPT, file.string(), raw.string()});
    EXPECT_EQ(r.exitCode, 0) << file << ": " << r.err;
    Decoded d;
    std::istringstream(r.out) >> d.format >> d.mode >> d.width >> d.height >> d.xDpi >> d.yDpi;
    d.rgb = panel::test::readFile(raw);
    return d;
}

std::vector<uint8_t> NetpbmRgb(const std::string& converter, const std::filesystem::path& file, const TempFolder& dir) {
    const auto r = runTool(converter, {file.string()});
    EXPECT_EQ(r.exitCode, 0) << converter << ": " << r.err;
    const auto ppm = dir / "netpbm.ppm";
    std::ofstream(ppm, std::ios::binary) << r.out;
    const auto pnm = panel::test::readPnm(ppm);
    EXPECT_EQ(pnm.channels, 3) << converter;
    return pnm.pixels;
}

// Every channel of a smoothing renderer's pixel lies within its source neighbourhood (3 x 3), give or
// take rounding: the page is placed, oriented and coloured right.
int OutsideNeighbourhood(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int w, int h) {
    int outside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int lo = 255, hi = 0;
                for (int j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j)
                    for (int i = std::max(0, x - 1); i <= std::min(w - 1, x + 1); ++i) {
                        const int v = want[(size_t(j) * size_t(w) + size_t(i)) * 3 + size_t(c)];
                        lo = std::min(lo, v), hi = std::max(hi, v);
                    }
                const int v = got[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)];
                if (v < lo - 2 || v > hi + 2) ++outside;
            }
    return outside;
}

std::vector<uint8_t> NearestOnCube(const std::vector<uint8_t>& rgb) {
    namespace c = platform::codecs;
    std::vector<uint8_t> out;
    const int levels[3] = {c::kCubeRedLevels, c::kCubeGreenLevels, c::kCubeBlueLevels};
    for (size_t i = 0; i < rgb.size(); ++i) {
        const int n = levels[i % 3];
        int best = 0;
        for (int k = 1; k < n; ++k)
            if (std::abs(rgb[i] - c::CubeLevel(n, k)) < std::abs(rgb[i] - c::CubeLevel(n, best))) best = k;
        out.push_back(c::CubeLevel(n, best));
    }
    return out;
}

TEST(PageFiles, EveryFormatOfEveryDepthReadsBackInIndependentReaders) {
    const Page pages[] = {
        {"1-bit", MakePage(1, 37, 11, kDpi)},
        {"1-bit white-first palette", MakePage(1, 37, 11, kDpi, true)},
        {"8-bit grey", MakePage(8, 29, 13, kDpi)},
        {"24-bit", MakePage(24, 31, 9, kDpi)},
    };
    TempFolder dir;
    for (const Page& page : pages) {
        const CImageBuffer& img = *page.image;
        const int w = img.GetWidth(), h = img.GetHeight();
        const std::vector<uint8_t> want = ExpectedRgb(img);
        const short bits = short(img.GetFormat());
        SCOPED_TRACE(page.name);
        const auto file = [&](const char* ext) { return dir / (std::string("page.") + ext); };
        std::string error;

        // Lossless through the control's format codes; resolution kept where the format has a field.
        struct Lossless {
            short format;
            const char* ext;
            short bits;
            const char* netpbm;
            bool hasDpi;
        };
        for (const Lossless& f :
             {Lossless{kFormatBmp, "bmp", bits, nullptr, true}, Lossless{kFormatTiff, "tif", bits, nullptr, true},
              Lossless{kFormatPng, "png", bits, nullptr, true}, Lossless{kFormatPcx, "pcx", bits, "pcxtoppm", true},
              Lossless{kFormatTga, "tga", short(std::max<int>(bits, 8)), "tgatoppm", false}}) {
            SCOPED_TRACE(f.ext);
            ASSERT_EQ(SavePage(img, file(f.ext), f.format, f.bits, kDefaultQuality, &error), 0) << error;
            const Decoded d = ReadWithPillow(file(f.ext), dir);
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
            EXPECT_TRUE(d.rgb == want);
            if (f.hasDpi) {
                EXPECT_EQ(d.xDpi, kDpi);
            }
            if (f.netpbm) {
                EXPECT_TRUE(NetpbmRgb(f.netpbm, file(f.ext), dir) == want);
            }
            const auto id = runTool("identify", {"-format", "%w %h", file(f.ext).string()});
            EXPECT_EQ(id.out, std::to_string(w) + " " + std::to_string(h)) << id.err;
        }
        const auto tiffinfo = runTool("tiffinfo", {file("tif").string()});
        EXPECT_NE(tiffinfo.out.find("Resolution: 200, 200 pixels/inch"), std::string::npos) << tiffinfo.out;
        if (bits == 1) {
            EXPECT_NE(tiffinfo.out.find(img.GetPalette()[0] == 0 ? "min-is-black" : "min-is-white"), std::string::npos)
                << tiffinfo.out;
        }

        // JPEG: 1-bit pages as 8-bit grey, as the dialogs ask; the density is the page's.
        ASSERT_EQ(SavePage(img, file("jpg"), kFormatJpeg, short(std::max<int>(bits, 8)), kDefaultQuality, &error), 0)
            << error;
        const Decoded jpeg = ReadWithPillow(file("jpg"), dir);
        EXPECT_EQ(jpeg.mode, bits == 24 ? "RGB" : "L");
        EXPECT_EQ(jpeg.xDpi, kDpi);
        EXPECT_GE(panel::test::psnr(jpeg.rgb, want), kJpegMinPsnr);

        // GIF: exact below 24 bits, the cube's nearest entries for colour.
        ASSERT_TRUE(platform::codecs::WriteGif(ViewOf(img), file("gif"), &error)) << error;
        const Decoded gif = ReadWithPillow(file("gif"), dir);
        EXPECT_EQ(gif.format, "GIF");
        EXPECT_TRUE(gif.rgb == (bits == 24 ? NearestOnCube(want) : want));

        // EMF: emf2svg-conv embeds the stretched bitmap, which must be the page.
        ASSERT_EQ(SavePage(img, file("emf"), kFormatEmf, bits, kDefaultQuality, &error), 0) << error;
        const auto svg = dir / "page.svg";
        const auto conv = runTool("emf2svg-conv", {"-i", file("emf").string(), "-o", svg.string()});
        ASSERT_EQ(conv.exitCode, 0) << conv.err;
        const Decoded emf = ReadWithPillow(svg, dir);
        EXPECT_EQ(emf.width, w);
        EXPECT_TRUE(emf.rgb == want);

        // WMF: libwmf renders the metafile at 72 dots per inch with smoothing, so the page is given that
        // resolution (one pixel a point) and each pixel must lie within its neighbourhood.
        auto at72 = img.Clone();
        auto page72 = std::make_unique<CImageBuffer>();
        ASSERT_TRUE(page72->Create(img.GetChannels(), img.GetBitsPerChannel(), w, h, 72, 72));
        std::memcpy(page72->GetPixels(), at72->GetPixels(), img.GetPixelBytes());
        if (img.GetPalette())
            std::memcpy(page72->GetPalette(), img.GetPalette(), size_t(image::PaletteEntries(bits)) * 3);
        ASSERT_EQ(SavePage(*page72, file("wmf"), kFormatWmf, bits, kDefaultQuality, &error), 0) << error;
        const auto png = dir / "wmf.png";
        const auto render = runTool("wmf2gd", {"-t", "png", "-o", png.string(), file("wmf").string()});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const Decoded wmf = ReadWithPillow(png, dir);
        ASSERT_EQ(wmf.width, w);
        ASSERT_EQ(wmf.height, h);
        EXPECT_EQ(OutsideNeighbourhood(wmf.rgb, want, w, h), 0);
    }
}

// The depth the dialogs ask for: bits 8 (or more) turns a 1-bit page into 8-bit grey of 0 and 255;
// other values keep the page's depth.
TEST(PageFiles, BitsEightOrMoreMakeA1BitPageGrey) {
    const auto page = MakePage(1, 21, 5, 300);
    TempFolder dir;
    for (const short bits : {short(1), short(8), short(24), short(-2)}) {
        std::string error;
        ASSERT_EQ(SavePage(*page, dir / "p.png", kFormatPng, bits, 2, &error), 0) << error;
        const Decoded d = ReadWithPillow(dir / "p.png", dir);
        EXPECT_EQ(d.mode, bits >= 8 ? "L" : "1") << bits;
        EXPECT_TRUE(d.rgb == ExpectedRgb(*page)) << bits;
    }
}

TEST(PageFiles, QualityIsLibjpegQualityTakenLiterally) {
    const auto page = MakePage(24, 64, 48, 150);
    TempFolder dir;
    std::map<int, uintmax_t> sizes;
    for (const short q :
         {short(8), short(30), kDefaultQuality, short(75), short(100), short(500), short(1), short(-7)}) {
        ASSERT_EQ(SavePage(*page, dir / "q.jpg", kFormatJpeg, 24, q), 0);
        sizes[q] = std::filesystem::file_size(dir / "q.jpg");
    }
    EXPECT_EQ(sizes[kDefaultQuality], sizes[75]);
    EXPECT_EQ(sizes[500], sizes[100]);  // clamped
    EXPECT_EQ(sizes[-7], sizes[1]);
    EXPECT_LT(sizes[8], sizes[30]);
    EXPECT_LT(sizes[30], sizes[75]);
}

TEST(PageFiles, AFailedWriteLeavesNoFileAndKeepsTheOldOne) {
    const auto page = MakePage(8, 16, 16, 100);
    TempFolder dir;
    std::string error;
    // A folder that does not exist: nothing written, a reason given.
    for (const short format :
         {kFormatPcx, kFormatTiff, kFormatTga, kFormatBmp, kFormatJpeg, kFormatWmf, kFormatPng, kFormatEmf}) {
        error.clear();
        EXPECT_NE(SavePage(*page, dir / "missing" / "x.out", format, 8, kDefaultQuality, &error), 0) << format;
        EXPECT_FALSE(error.empty()) << format;
    }
    // A target that cannot be replaced (a folder with something in it): it stays as it was, and no
    // temporary is left beside it.
    const auto target = dir / "taken";
    std::filesystem::create_directory(target);
    std::ofstream(target / "inside") << "old";
    for (const short format :
         {kFormatPcx, kFormatTiff, kFormatTga, kFormatBmp, kFormatJpeg, kFormatWmf, kFormatPng, kFormatEmf}) {
        error.clear();
        EXPECT_NE(SavePage(*page, target, format, 8, kDefaultQuality, &error), 0) << format;
        EXPECT_FALSE(error.empty()) << format;
        EXPECT_EQ(panel::test::readFile(target / "inside").size(), 3u);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_LE(entries, 1u);
    EXPECT_THROW(SavePage(*page, dir / "x", 2, 8, kDefaultQuality), ImagingError);
}

}  // namespace
}  // namespace k470::panel::imaging
