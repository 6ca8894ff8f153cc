#include "OracleSupport.h"
#include "common/image/ByteOrder.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/TiffReader.h"
#include "common/image/TiffWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace k470::image;
using namespace k470::image::test;

namespace {

std::unique_ptr<CImageBuffer> Pattern(uint16_t ch, uint16_t bits, int w, int h, int dpi = 300) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(img->Create(ch, bits, w, h, dpi, dpi), 1);
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(i * 29 + 5);
    if (img->GetFormat() == 1) {
        const size_t used = size_t(w) * size_t(h);
        if (used % 8) img->GetPixels()[used / 8] &= uint8_t(0xFF << (8 - used % 8));
    }
    return img;
}

// Tag -> (type, count, value field) of the first IFD of a little-endian file.
std::map<int, std::array<uint32_t, 3>> Ifd(const std::vector<uint8_t>& f) {
    std::map<int, std::array<uint32_t, 3>> tags;
    const uint32_t at = getU32(&f[4]);
    for (int i = 0; i < getU16(&f[at]); ++i) {
        const uint8_t* e = &f[at + 2 + 12 * size_t(i)];
        tags[getU16(e)] = {getU16(e + 2), getU32(e + 4), getU32(e + 8)};
    }
    return tags;
}

}  // namespace

TEST(TiffWriter, FixedLayout) {
    auto f = EncodeTiff(*Pattern(3, 8, 100, 50));
    ASSERT_EQ(f.size(), 256u + 15000u);
    EXPECT_EQ(f[0], 'I');
    EXPECT_EQ(getU16(&f[2]), 42);
    EXPECT_EQ(getU32(&f[4]), 8u);
    EXPECT_EQ(getU16(&f[8]), 16);
    EXPECT_EQ(getU32(&f[202]), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(getU16(&f[206 + 2 * i]), 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[228])), "Pelmont Write TIF FILE 1.00");
    auto t = Ifd(f);
    ASSERT_EQ(t.size(), 16u);
    EXPECT_EQ(t[258], (std::array<uint32_t, 3>{3, 3, 206}));
    EXPECT_EQ(t[262][2], 2u);
    EXPECT_EQ(t[273][2], 256u);
    EXPECT_EQ(t[279][2], 15000u);
    EXPECT_EQ(t[315], (std::array<uint32_t, 3>{2, 28, 228}));
    EXPECT_EQ(getU32(&f[212]), 300u);

    struct Case {
        uint16_t ch, bits;
        int w, h;
        uint32_t photometric, strip;
    };
    for (const auto& c :
         {Case{1, 8, 10, 10, 1, 100}, Case{1, 16, 10, 10, 1, 200}, Case{1, 1, 13, 3, 1, 6}, Case{3, 16, 4, 2, 2, 48}}) {
        auto g = EncodeTiff(*Pattern(c.ch, c.bits, c.w, c.h, 150));
        auto tg = Ifd(g);
        EXPECT_EQ(tg[262][2], c.photometric);
        EXPECT_EQ(tg[279][2], c.strip);
        EXPECT_EQ(g.size(), 256u + c.strip);
        EXPECT_EQ(getU32(&g[212]), 150u);  // the image's own resolution
        if (c.ch == 1) {
            EXPECT_EQ(tg[258], (std::array<uint32_t, 3>{3, 1, c.bits}));
        }
    }
    // Sizes beyond 16 bits are LONG.
    CImageBuffer wide;
    ASSERT_EQ(wide.Create(1, 1, 70000, 2, 0, 0), 1);
    auto tw = Ifd(EncodeTiff(wide));
    EXPECT_EQ(tw[256], (std::array<uint32_t, 3>{4, 1, 70000}));
    EXPECT_EQ(tw[257], (std::array<uint32_t, 3>{3, 1, 2}));
    // Formats without a TIFF layout are refused, not written as a header alone.
    std::string err;
    EXPECT_TRUE(EncodeTiff(*Pattern(1, 4, 4, 4), &err).empty());
    EXPECT_FALSE(err.empty());
}

TEST(TiffCodec, OneBitRowsAreByteAlignedAndComeBack) {
    auto img = Pattern(1, 1, 13, 3);
    auto f = EncodeTiff(*img);
    ASSERT_EQ(f.size(), 262u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) {
            const size_t n = size_t(y) * 13 + size_t(x);
            const bool want = img->GetPixels()[n / 8] & (0x80 >> (n % 8));
            const bool got = f[256 + 2 * size_t(y) + size_t(x) / 8] & (0x80 >> (x % 8));
            ASSERT_EQ(got, want) << x << "," << y;
        }
    EXPECT_EQ(f[256 + 1] & 0x07, 0);  // padding bits zero
    std::string err;
    auto back = DecodeTiff(f, {}, &err);
    ASSERT_TRUE(back) << err;
    EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes()));
    EXPECT_EQ(back->GetPalette()[0], 0);  // a 1 bit is white
    EXPECT_EQ(back->GetPalette()[3], 255);
}

// The photometric tag follows the palette, so other readers show line art the right way round and our
// own reader gives back the same bits and palette.
TEST(TiffCodec, OneBitPhotometricFollowsThePalette) {
    const struct {
        uint8_t first, second;  // grey of palette entries 0 and 1
        uint32_t photometric;
    } cases[] = {{0, 255, 1}, {255, 0, 0}};
    for (const auto& c : cases) {
        auto img = Pattern(1, 1, 13, 3);
        std::memset(img->GetPalette(), c.first, 3);
        std::memset(img->GetPalette() + 3, c.second, 3);
        const auto f = EncodeTiff(*img);
        EXPECT_EQ(Ifd(f)[262][2], c.photometric) << int(c.first);
        std::string err;
        auto back = DecodeTiff(f, {}, &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes()));
        EXPECT_EQ(0, std::memcmp(back->GetPalette(), img->GetPalette(), 6)) << int(c.first);
    }
}

TEST(TiffCodec, RoundTripEveryFormatWithResolution) {
    for (auto [ch, bits] : std::vector<std::array<int, 2>>{{1, 1}, {1, 8}, {1, 16}, {3, 8}, {3, 16}}) {
        auto img = Pattern(uint16_t(ch), uint16_t(bits), 37, 11, 1200);
        std::string err;
        auto back = DecodeTiff(EncodeTiff(*img), {}, &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(back->GetFormat(), ch * bits);
        EXPECT_EQ(back->GetXResolution(), 1200);
        EXPECT_EQ(back->GetYResolution(), 1200);
        EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes())) << ch * bits;
    }
}

TEST(TiffReader, RefusalsKeepTheCallersImage) {
    auto good = EncodeTiff(*Pattern(3, 8, 8, 8));
    auto check = [&](std::vector<uint8_t> bad, const char* text) {
        TempDir dir;
        WriteFile(dir / "t.tif", bad);
        CImageBuffer target;
        target.Create(1, 8, 2, 2, 0, 0);
        target.GetPixels()[0] = 42;
        CImageFileCodec codec;
        EXPECT_EQ(codec.ReadTiff(dir / "t.tif", &target), 1);
        EXPECT_EQ(codec.GetLastError(), text);
        EXPECT_EQ(target.GetWidth(), 2);
        EXPECT_EQ(target.GetPixels()[0], 42);
    };
    auto setTag = [](std::vector<uint8_t>& f, int tag, uint32_t value) {
        for (int i = 0; i < 16; ++i) {
            uint8_t* e = &f[10 + 12 * size_t(i)];
            if (getU16(e) == tag) putU32(e + 8, value);
        }
    };
    auto b = good;
    setTag(b, 259, 5);
    check(b, kTiffCompressed);
    b = good;
    setTag(b, 273, 0xFFFFFF00u);
    check(b, kTiffDamaged);
    b = good;
    b.resize(300);
    check(b, kTiffDamaged);
    b = good;
    setTag(b, 256, 0xFFFF);
    check(b, kTiffDamaged);  // rows longer than the file
    b = good;
    putU32(&b[4], 0xFFFFFFF0u);
    check(b, kTiffDamaged);
    b = good;
    putU16(&b[8], 0xFFFF);
    check(b, kTiffDamaged);
    b = good;
    setTag(b, 277, 4);
    check(b, kTiffFormatUnsupported);
    b = good;
    setTag(b, 284, 2);
    check(b, kTiffFormatUnsupported);
    b.assign(good.begin(), good.begin() + 4);
    check(b, kTiffDamaged);
    auto pal = EncodeTiff(*Pattern(1, 8, 4, 4));
    setTag(pal, 262, 3);
    check(pal, kTiffPaletteUnsupported);
    // Only the sample layouts the writer makes: one 48- or 24-bit sample is no image, however large the
    // file (the 48-bit grey file is as large as that image would be).
    auto wide = EncodeTiff(*Pattern(1, 16, 12, 4));
    setTag(wide, 256, 4);
    setTag(wide, 258, 48);
    check(wide, kTiffFormatUnsupported);
    b = EncodeTiff(*Pattern(1, 8, 4, 4));
    setTag(b, 258, 24);
    check(b, kTiffFormatUnsupported);
}

TEST(TiffCodec, LibtiffAgreesWithOurFilesAndWeReadLibtiffs) {
    if (!HaveLibtiffTools()) GTEST_SKIP() << "libtiff tools not installed";
    TempDir dir;
    for (auto [ch, bits, w, h] : std::vector<std::array<int, 4>>{
             {1, 1, 13, 9}, {1, 8, 31, 17}, {1, 16, 31, 17}, {3, 8, 31, 17}, {3, 16, 31, 17}}) {
        auto img = Pattern(uint16_t(ch), uint16_t(bits), w, h, 400);
        const auto ours = dir / "ours.tif";
        CImageFileCodec codec;
        ASSERT_EQ(codec.WriteTiff(img.get(), ours), 0) << codec.GetLastError();
        auto info = TiffinfoBeyondPredictor(ours);
        EXPECT_EQ(info.status, 0) << info.out;
        EXPECT_EQ(info.out.find("Warning"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Resolution: 400, 400 pixels/inch"), std::string::npos) << info.out;
        // libtiff re-writes the file in other layouts; the pixels must stay the same and we must
        // read every layout that is uncompressed, chunky and in strips.
        struct Variant {
            const char* name;
            const char* options;
            const char* refusal;
        };
        const Variant variants[] = {
            {"strips", "-s -r 3", nullptr},
            {"bigendian", "-B -r 2", nullptr},
            {"lzw", "-c lzw", kTiffCompressed},
            {"tiled", "-t -w 16 -l 16", kTiffFormatUnsupported},
            {"planar", "-p separate", kTiffFormatUnsupported},
        };
        for (const auto& v : variants) {
            // tiffcp separates planes of 8-bit RGB only; one sample has nothing to separate.
            if (std::string(v.name) == "planar" && (ch == 1 || bits != 8)) continue;
            const auto out = dir / (std::string(v.name) + ".tif");
            auto cp = RunCommand("tiffcp " + std::string(v.options) + " " + ours.string() + " " + out.string());
            ASSERT_EQ(cp.status, 0) << cp.out;
            if (!v.refusal) {
                auto cmp = RunCommand("tiffcmp " + ours.string() + " " + out.string());
                EXPECT_EQ(cmp.status, 0) << v.name << ": " << cmp.out;
            }
            CImageBuffer back;
            CImageFileCodec reader;
            const int rc = reader.ReadTiff(out, &back);
            if (v.refusal) {
                EXPECT_EQ(rc, 1) << v.name;
                EXPECT_EQ(reader.GetLastError(), v.refusal) << v.name;
                continue;
            }
            ASSERT_EQ(rc, 0) << v.name << " " << ch * bits << ": " << reader.GetLastError();
            EXPECT_EQ(back.GetXResolution(), 400);
            ASSERT_EQ(back.GetPixelBytes(), img->GetPixelBytes());
            EXPECT_EQ(0, std::memcmp(back.GetPixels(), img->GetPixels(), img->GetPixelBytes()))
                << v.name << " " << ch * bits;
            EXPECT_EQ(reader.IsLittleEndian(), std::string(v.name) == "bigendian" ? 0 : 1);
        }
    }
}

TEST(TiffCodec, PillowReadsOurFiles) {
    if (!HavePillow()) GTEST_SKIP() << "Pillow not installed";
    TempDir dir;
    auto img = Pattern(3, 8, 9, 5, 72);
    CImageFileCodec codec;
    ASSERT_EQ(codec.WriteTiff(img.get(), dir / "p.tif"), 0);
    auto r = RunCommand(std::string(Python()) +
                        " -c 'import sys;from PIL import Image;im=Image.open(sys.argv[1]);"
                        "sys.stdout.write(im.mode+\" \"+im.tobytes().hex())' " +
                        (dir / "p.tif").string());
    ASSERT_EQ(r.status, 0) << r.out;
    std::string want = "RGB ";
    char hex[3];
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", img->GetPixels()[i]);
        want += hex;
    }
    EXPECT_EQ(r.out, want);
}
