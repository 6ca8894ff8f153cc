#include "OracleSupport.h"
#include "common/image/BmpCodec.h"
#include "common/image/ByteOrder.h"
#include "common/image/CImageFileCodec.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace k470::image;
using namespace k470::image::test;

namespace {

// Deterministic pixel content for any format.
std::unique_ptr<CImageBuffer> Pattern(uint16_t ch, uint16_t bits, int w, int h, int dpi = 300) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(img->Create(ch, bits, w, h, dpi, dpi), 1);
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(i * 37 + 11);
    if (uint8_t* pal = img->GetPalette())
        for (int i = 0; i < PaletteEntries(img->GetFormat()); ++i) {
            pal[3 * i] = uint8_t(i * 3);
            pal[3 * i + 1] = uint8_t(255 - i);
            pal[3 * i + 2] = uint8_t(i * 7);
        }
    return img;
}

// Pixel (x, y) as R, G, B through the palette (high bytes for 16-bit samples).
std::array<uint8_t, 3> Rgb(const CImageBuffer& img, int x, int y) {
    const size_t i = size_t(y) * size_t(img.GetWidth()) + size_t(x);
    const uint8_t* p = img.GetPixels();
    const uint8_t* pal = img.GetPalette();
    auto fromPal = [&](int k) { return std::array<uint8_t, 3>{pal[3 * k], pal[3 * k + 1], pal[3 * k + 2]}; };
    switch (img.GetFormat()) {
        case 1: return fromPal((p[i / 8] >> (7 - i % 8)) & 1);
        case 4: return fromPal((i & 1) ? (p[i / 2] & 15) : (p[i / 2] >> 4));
        case 8: return fromPal(p[i]);
        case 16: return {p[2 * i + 1], p[2 * i + 1], p[2 * i + 1]};
        case 24: return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        default: return {p[6 * i + 1], p[6 * i + 3], p[6 * i + 5]};
    }
}

}  // namespace

TEST(BmpWriter, HeaderAndRowLayout) {
    struct Case {
        uint16_t ch, bits;
        int w, h;
        size_t stride, offset, size;
    };
    const Case cases[] = {
        {3, 8, 3, 2, 12, 54, 78},   {3, 8, 6, 2, 20, 54, 94},  // colour rows go five pixels at a time, then two, then one
        {3, 8, 13, 3, 40, 54, 174}, {3, 8, 17, 2, 52, 54, 158},  {1, 1, 24, 5, 4, 62, 82},     {1, 1, 11, 3, 4, 62, 74},
        {1, 4, 5, 3, 4, 118, 130},  {1, 8, 5, 3, 8, 1078, 1102}, {1, 16, 5, 3, 8, 1078, 1102},  // written as 8-bit grey
        {3, 16, 3, 2, 12, 54, 78},                                                              // written as 24-bit
    };
    for (const auto& c : cases) {
        auto img = Pattern(c.ch, c.bits, c.w, c.h);
        const auto file = EncodeBmpToVector(*img);
        ASSERT_EQ(file.size(), c.size) << c.ch * c.bits << " " << c.w;
        EXPECT_EQ(getU32(&file[2]), c.size);
        EXPECT_EQ(getU32(&file[10]), c.offset);
        EXPECT_EQ(getU32(&file[38]), 11811u);  // 300 dpi as pixels per metre
        // Each written row equals the image row, bottom row first, padding zero.
        const int bpp = getU16(&file[28]);
        for (int r = 0; r < c.h; ++r) {
            const uint8_t* row = &file[c.offset + size_t(r) * c.stride];
            const int y = c.h - 1 - r;
            for (int x = 0; x < c.w; ++x) {
                std::array<uint8_t, 3> got{};
                if (bpp == 24)
                    got = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
                else {
                    int k = bpp == 8   ? row[x]
                            : bpp == 4 ? ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                       : (row[x / 8] >> (7 - x % 8)) & 1;
                    const uint8_t* e = &file[54 + 4 * size_t(k)];
                    got = {e[2], e[1], e[0]};
                    EXPECT_EQ(e[3], 1);
                }
                ASSERT_EQ(got, Rgb(*img, x, y)) << "format " << c.ch * c.bits << " x " << x << " y " << y;
            }
            const size_t used = (size_t(c.w) * size_t(bpp) + 7) / 8;
            for (size_t b = used; b < c.stride; ++b) EXPECT_EQ(row[b], 0);
            if (bpp < 8 && (c.w * bpp) % 8) {
                EXPECT_EQ(row[used - 1] & (0xFF >> ((c.w * bpp) % 8)), 0);
            }
        }
    }
}

TEST(BmpCodec, RoundTripEveryWrittenFormat) {
    for (auto [ch, bits, w, h] : std::vector<std::array<int, 4>>{{1, 1, 13, 7},
                                                                 {1, 1, 14, 2},
                                                                 {1, 1, 5, 7},
                                                                 {1, 4, 5, 3},
                                                                 {1, 8, 9, 4},
                                                                 {3, 8, 7, 5},
                                                                 {3, 8, 6, 3},
                                                                 {3, 8, 13, 4},
                                                                 {3, 8, 16, 2}}) {
        auto img = Pattern(uint16_t(ch), uint16_t(bits), w, h, 600);
        // Bits after the last pixel of the stream are not part of the image.
        if (ch * bits < 8) {
            const size_t used = size_t(w) * size_t(h) * size_t(bits);
            if (used % 8) img->GetPixels()[used / 8] &= uint8_t(0xFF << (8 - used % 8));
        }
        std::string err;
        auto back = DecodeBmp(EncodeBmpToVector(*img), &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(back->GetFormat(), ch * bits);
        EXPECT_EQ(back->GetXResolution(), 600);
        ASSERT_EQ(back->GetPixelBytes(), img->GetPixelBytes());
        EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes())) << ch * bits << " " << w;
        if (img->GetPalette()) {
            EXPECT_EQ(0, std::memcmp(back->GetPalette(), img->GetPalette(), size_t(PaletteEntries(ch * bits)) * 3));
        }
    }
}

// A native transfer's bitmap is the file without its 14-byte header; odd widths of 1-bit rows keep
// every pixel, and a table or rows cut short are refused.
TEST(BmpCodec, DibInMemoryDecodesLikeTheFile) {
    for (auto [ch, bits, w, h] :
         std::vector<std::array<int, 4>>{{1, 1, 13, 7}, {1, 1, 1700, 3}, {1, 8, 9, 4}, {3, 8, 7, 5}}) {
        auto img = Pattern(uint16_t(ch), uint16_t(bits), w, h, 200);
        if (bits == 1) {
            const size_t used = size_t(w) * size_t(h);
            if (used % 8) img->GetPixels()[used / 8] &= uint8_t(0xFF << (8 - used % 8));
        }
        const auto file = EncodeBmpToVector(*img);
        const std::span<const uint8_t> dib(file.data() + kBmpFileHeaderSize, file.size() - kBmpFileHeaderSize);
        std::string err;
        auto back = DecodeDib(dib, &err);
        ASSERT_TRUE(back) << err;
        EXPECT_EQ(back->GetWidth(), w);
        EXPECT_EQ(back->GetXResolution(), 200);
        ASSERT_EQ(back->GetPixelBytes(), img->GetPixelBytes());
        EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), img->GetPixelBytes())) << w;
        EXPECT_EQ(DecodeDib(dib.first(dib.size() - 1)), nullptr) << w;
        EXPECT_EQ(DecodeDib(dib.first(20)), nullptr) << w;
    }
}

// A bitmap as a source may hand it over: rows top-down or bottom-up, a colour table of `used` entries
// (0: full), and junk after each row's last pixel.
// A bitmap of the image, its row ends (padding, bits past the last pixel) set unless `clean`.
std::vector<uint8_t> LooseDib(const CImageBuffer& img, bool topDown, uint32_t used, bool clean = false) {
    const auto file = EncodeBmpToVector(img);
    const int bpp = getU16(&file[28]);
    const int w = img.GetWidth(), h = img.GetHeight();
    const size_t stride = (size_t(w) * size_t(bpp) + 31) / 32 * 4;
    const size_t fullTable = getU32(&file[10]) - 54;
    const size_t table = used ? size_t(used) * 4 : fullTable;
    std::vector<uint8_t> dib(40 + table + stride * size_t(h));
    std::memcpy(dib.data(), &file[14], 40 + table);
    putU32(&dib[8], uint32_t(topDown ? -h : h));
    putU32(&dib[32], used);
    for (int r = 0; r < h; ++r) {
        const size_t at = 40 + table + size_t(r) * stride;
        std::memcpy(&dib[at], &file[54 + fullTable + size_t(topDown ? h - 1 - r : r) * stride], stride);
        const size_t bits = size_t(w) * size_t(bpp);
        if (clean) continue;
        if (bits % 8) dib[at + bits / 8] |= uint8_t(0xFF >> (bits % 8));
        for (size_t b = (bits + 7) / 8; b < stride; ++b) dib[at + b] = 0xA5;
    }
    return dib;
}

// Written straight from the bitmap, the file is byte for byte the one written from the image read
// from it; bottom-up rows that end clean go out as they lie in the bitmap, without a copy; a bitmap
// that cannot be read is refused with the reader's reason and nothing written.
TEST(BmpCodec, DibWrittenAsFileMatchesDecodeThenEncode) {
    struct Case {
        uint16_t ch, bits;
        int w, h;
        bool topDown;
        uint32_t used;
        bool clean = false;
    };
    const Case cases[] = {
        {3, 8, 7, 5, false, 0},  {3, 8, 13, 4, true, 0},   {1, 8, 9, 4, false, 0},
        {1, 8, 9, 4, true, 100}, {1, 4, 5, 3, true, 0},    {1, 4, 6, 2, false, 9},
        {1, 1, 13, 7, false, 0}, {1, 1, 1700, 3, true, 1}, {3, 8, 1500, 800, false, 0},  // several chunks of rows
        {3, 8, 7, 5, false, 0, true}, {3, 8, 7, 5, true, 0, true}, {1, 1, 13, 7, false, 0, true},
        {1, 4, 5, 3, false, 0, true},
    };
    for (const auto& c : cases) {
        const auto dib = LooseDib(*Pattern(c.ch, c.bits, c.w, c.h, 300), c.topDown, c.used, c.clean);
        std::string err;
        const auto image = DecodeDib(dib, &err);
        ASSERT_TRUE(image) << err;
        std::vector<uint8_t> direct;
        bool handedTheRows = false;  // a block of the bitmap's own memory, all its rows
        ASSERT_EQ(EncodeDibAsBmp(dib,
                                 [&](const uint8_t* p, size_t n) {
                                     handedTheRows = handedTheRows || (p > dib.data() && p + n == dib.data() + dib.size());
                                     direct.insert(direct.end(), p, p + n);
                                     return true;
                                 }),
                  0);
        EXPECT_TRUE(direct == EncodeBmpToVector(*image)) << c.ch * c.bits << " bits, width " << c.w;
        const bool rowsEndClean = c.clean || c.w * c.bits * c.ch % 32 == 0;
        EXPECT_EQ(handedTheRows, rowsEndClean && !c.topDown) << c.ch * c.bits << " bits, width " << c.w;
    }
    const auto dib = LooseDib(*Pattern(3, 8, 7, 5), false, 0);
    const std::vector<std::vector<uint8_t>> bad = {{dib.begin(), dib.end() - 1}, {dib.begin(), dib.begin() + 30}, [&] {
                                                       auto b = dib;
                                                       putU16(&b[14], 32);
                                                       return b;
                                                   }()};
    for (const auto& b : bad) {
        std::string decodeErr, writeErr;
        bool wrote = false;
        EXPECT_EQ(DecodeDib(b, &decodeErr), nullptr);
        EXPECT_EQ(EncodeDibAsBmp(
                      b, [&](const uint8_t*, size_t) { return wrote = true; }, &writeErr),
                  1);
        EXPECT_FALSE(wrote);
        EXPECT_EQ(writeErr, decodeErr);
    }
}

TEST(BmpReader, RefusesDamagedFilesWithAReason) {
    auto img = Pattern(3, 8, 4, 4);
    const auto good = EncodeBmpToVector(*img);
    TempDir dir;
    // In memory and from a file read in blocks, with the same reason; the caller's image stays.
    auto mutate = [&](auto f) {
        auto bad = good;
        f(bad);
        std::string err;
        EXPECT_EQ(DecodeBmp(bad, &err), nullptr);
        EXPECT_FALSE(err.empty());
        WriteFile(dir / "bad.bmp", bad);
        auto mine = std::make_unique<CImageBuffer>();
        CImageBuffer* before = mine.get();
        CImageFileCodec codec;
        EXPECT_EQ(codec.ReadBmp(dir / "bad.bmp", &mine), 1);
        EXPECT_EQ(codec.GetLastError(), err);
        EXPECT_EQ(mine.get(), before);
    };
    mutate([](auto& b) { b.resize(70); });                 // rows missing
    mutate([](auto& b) { b.resize(20); });                 // header cut
    mutate([](auto& b) { putU32(&b[10], 0xFFFFFF00u); });  // data offset beyond the file
    mutate([](auto& b) { putU32(&b[18], 0x7FFFFFFF); });   // width far beyond the data
    mutate([](auto& b) { putU32(&b[22], 0); });            // no rows
    mutate([](auto& b) { putU32(&b[18], 0xFFFFFFF0u); });  // negative width
    mutate([](auto& b) { putU32(&b[30], 1); });            // RLE
    mutate([](auto& b) { putU16(&b[28], 32); });           // unsupported depth
    mutate([](auto& b) { putU32(&b[14], 0xFFFF); });       // header larger than the file
    mutate([](auto& b) { b[0] = 'X'; });
    auto pal = EncodeBmpToVector(*Pattern(1, 8, 4, 4));
    putU32(&pal[10], 100);  // colour table reaches past the pixel data
    EXPECT_EQ(DecodeBmp(pal), nullptr);
    putU32(&pal[46], 300);  // more colours than 8 bits can index
    EXPECT_EQ(DecodeBmp(pal), nullptr);
}

// Files read through a file a block of rows at a time give what the whole file in memory gives:
// images of several blocks with a short last one, padded rows, bottom-up and top-down, by path and by
// stream.
TEST(BmpReader, FilesReadInBlocksEqualTheWholeFileInMemory) {
    TempDir dir;
    for (auto [ch, bits, w, h] : std::vector<std::array<int, 4>>{{3, 8, 301, 1000},
                                                                 {3, 8, 90000, 3},
                                                                 {1, 8, 1001, 700},
                                                                 {1, 4, 999, 600},
                                                                 {1, 1, 2001, 900},
                                                                 {3, 8, 1, 1}}) {
        auto file = EncodeBmpToVector(*Pattern(uint16_t(ch), uint16_t(bits), w, h));
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(ch * bits) + " bits, " + std::to_string(w) + " x " + std::to_string(h) +
                         (topDown ? ", top-down" : ""));
            if (topDown) {
                // The same picture stored from its top row down.
                const size_t offset = getU32(&file[10]);
                const size_t stride = (file.size() - offset) / size_t(h);
                std::vector<uint8_t> flipped(file.begin(), file.begin() + std::ptrdiff_t(offset));
                putU32(&flipped[22], uint32_t(-h));
                for (int r = h - 1; r >= 0; --r) {
                    const auto row = file.begin() + std::ptrdiff_t(offset + size_t(r) * stride);
                    flipped.insert(flipped.end(), row, row + std::ptrdiff_t(stride));
                }
                file = flipped;
            }
            auto want = DecodeBmp(file);
            ASSERT_TRUE(want);
            WriteFile(dir / "f.bmp", file);
            auto same = [&](const CImageBuffer& got) {
                ASSERT_EQ(got.GetFormat(), want->GetFormat());
                ASSERT_EQ(got.GetWidth(), w);
                ASSERT_EQ(got.GetHeight(), h);
                EXPECT_EQ(got.GetXResolution(), want->GetXResolution());
                EXPECT_EQ(0, std::memcmp(got.GetPixels(), want->GetPixels(), want->GetPixelBytes()));
                if (want->GetPalette()) {
                    EXPECT_EQ(0,
                              std::memcmp(got.GetPalette(), want->GetPalette(), size_t(PaletteEntries(ch * bits)) * 3));
                }
            };
            CImageFileCodec codec;
            std::unique_ptr<CImageBuffer> byPath;
            ASSERT_EQ(codec.ReadBmp(dir / "f.bmp", &byPath), 0) << codec.GetLastError();
            same(*byPath);
            std::FILE* f = std::fopen((dir / "f.bmp").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            std::fseek(f, 100, SEEK_SET);  // a stream is read from the file's start whatever its position
            std::unique_ptr<CImageBuffer> byStream;
            ASSERT_EQ(codec.ReadBmp(f, &byStream), 0) << codec.GetLastError();
            std::fclose(f);
            same(*byStream);
        }
    }
}

TEST(BmpReader, TopDownAndShortColourTables) {
    auto img = Pattern(1, 8, 3, 2);
    auto file = EncodeBmpToVector(*img);
    // Flip to a top-down file with a 4-entry colour table.
    std::vector<uint8_t> td(file.begin(), file.begin() + 54);
    putU32(&td[22], uint32_t(-2));
    putU32(&td[46], 4);
    for (int i = 0; i < 4; ++i) td.insert(td.end(), file.begin() + 54 + 4 * i, file.begin() + 58 + 4 * i);
    putU32(&td[10], uint32_t(td.size()));
    td.insert(td.end(), file.begin() + 1078 + 4, file.begin() + 1078 + 8);  // image row 0
    td.insert(td.end(), file.begin() + 1078, file.begin() + 1078 + 4);      // image row 1
    auto back = DecodeBmp(td);
    ASSERT_TRUE(back);
    EXPECT_EQ(0, std::memcmp(back->GetPixels(), img->GetPixels(), 6));
    EXPECT_EQ(0, std::memcmp(back->GetPalette(), img->GetPalette(), 12));
    EXPECT_EQ(back->GetPalette()[12], 0);
}

TEST(BmpCodec, PillowReadsOurFilesAndWeReadPillows) {
    if (!HavePillow()) GTEST_SKIP() << "Pillow not installed";
    TempDir dir;
    for (auto [ch, bits, w, h] : std::vector<std::array<int, 4>>{
             {1, 1, 13, 5}, {1, 4, 7, 3}, {1, 8, 9, 4}, {3, 8, 7, 5}, {1, 16, 5, 3}, {3, 16, 6, 4}}) {
        auto img = Pattern(uint16_t(ch), uint16_t(bits), w, h);
        const auto path = dir / ("ours" + std::to_string(ch * bits) + ".bmp");
        CImageFileCodec codec;
        ASSERT_EQ(codec.WriteBmp(img.get(), path), 0) << codec.GetLastError();
        auto r =
            RunCommand(std::string(Python()) +
                       " -c 'import sys;from PIL import Image;im=Image.open(sys.argv[1]);"
                       "sys.stdout.write(\"%d %d %d \" % (im.size + (im.info.get(\"dpi\",(0,0))[0].__round__(),)));"
                       "sys.stdout.write(im.convert(\"RGB\").tobytes().hex())' " +
                       path.string());
        ASSERT_EQ(r.status, 0) << r.out;
        std::string want = std::to_string(w) + " " + std::to_string(h) + " 300 ";
        char hex[3];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (auto v : Rgb(*img, x, y)) {
                    std::snprintf(hex, sizeof hex, "%02x", v);
                    want += hex;
                }
        EXPECT_EQ(r.out, want) << "format " << ch * bits;
    }
    // Pillow writes 1-bit, palette, grey and RGB files; we must read the same pixels.
    const auto script = dir / "make.py";
    WriteFile(script, std::vector<uint8_t>([] {
                  std::string s =
                      "import sys\nfrom PIL import Image\nd=sys.argv[1]\n"
                      "rgb=Image.new('RGB',(11,6))\nrgb.putdata([((x*23)%256,(y*41)%256,(x*y*5)%256) for y in range(6) "
                      "for x in range(11)])\n"
                      "rgb.save(d+'/rgb.bmp',dpi=(150,150))\n"
                      "rgb.convert('L').save(d+'/grey.bmp')\n"
                      "rgb.convert('P',palette=Image.ADAPTIVE,colors=200).save(d+'/pal.bmp')\n"
                      "rgb.convert('1').save(d+'/mono.bmp')\n"
                      "for n in ('rgb','grey','pal','mono'):\n"
                      "  open(d+'/'+n+'.rgb','wb').write(Image.open(d+'/'+n+'.bmp').convert('RGB').tobytes())\n";
                  return std::vector<uint8_t>(s.begin(), s.end());
              }()));
    auto made = RunCommand(std::string(Python()) + " " + script.string() + " " + dir.path().string());
    ASSERT_EQ(made.status, 0) << made.out;
    for (const char* name : {"rgb", "grey", "pal", "mono"}) {
        CImageFileCodec codec;
        std::unique_ptr<CImageBuffer> img;
        ASSERT_EQ(codec.ReadBmp(dir / (std::string(name) + ".bmp"), &img), 0) << name << codec.GetLastError();
        const auto want = ReadFile(dir / (std::string(name) + ".rgb"));
        std::vector<uint8_t> got;
        for (int y = 0; y < img->GetHeight(); ++y)
            for (int x = 0; x < img->GetWidth(); ++x)
                for (auto v : Rgb(*img, x, y)) got.push_back(v);
        EXPECT_EQ(got, want) << name;
        if (std::string(name) == "rgb") {
            EXPECT_EQ(img->GetXResolution(), 150);
        }
    }
}

TEST(BmpCodec, WriteErrorsAreReported) {
    auto img = Pattern(3, 8, 64, 64);
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    CImageFileCodec codec;
    EXPECT_EQ(codec.WriteBmp(img.get(), full), 1);
    EXPECT_FALSE(codec.GetLastError().empty());
    std::fclose(full);
    TempDir dir;
    CImageBuffer none;
    EXPECT_EQ(codec.WriteBmp(&none, dir / "none.bmp"), 1);
}

// A file put together from bands of rows and pieces of rows, in any order, is the file of the whole
// image; what lies outside the image is left out, and a 1-bit piece that starts inside a byte refused.
TEST(BmpBandFile, BandsInAnyOrderMakeTheFileOfTheWholeImage) {
    TempDir dir;
    for (auto [ch, bits, w, h] : std::vector<std::array<int, 4>>{
             {1, 1, 13, 9}, {1, 4, 6, 5}, {1, 8, 9, 7}, {1, 16, 5, 6}, {3, 8, 7, 8}, {3, 16, 5, 7}}) {
        SCOPED_TRACE(ch * bits);
        auto img = Pattern(uint16_t(ch), uint16_t(bits), w, h, 200);
        const int format = ch * bits;
        // The rows as a memory transfer hands them: each starts on a byte.
        const size_t pitch = (size_t(w) * size_t(format) + 7) / 8 + 3;
        std::vector<uint8_t> rows(pitch * size_t(h));
        for (int y = 0; y < h; ++y) {
            if (format < 8)
                ExtractBitRun(img->GetPixels(), size_t(y) * size_t(w) * size_t(format), size_t(w) * size_t(format),
                              &rows[size_t(y) * pitch]);
            else
                std::memcpy(&rows[size_t(y) * pitch], img->GetPixels() + size_t(y) * size_t(w) * size_t(format / 8),
                            size_t(w) * size_t(format / 8));
        }
        // Bits after a row's last pixel are not part of the image.
        if ((w * format) % 8)
            for (int y = 0; y < h; ++y) rows[size_t(y) * pitch + size_t(w * format - 1) / 8] |= 0x01;
        CImageFileCodec codec;
        ASSERT_EQ(codec.WriteBmp(img.get(), dir / "whole.bmp"), 0);
        CBmpBandFile file;
        ASSERT_EQ(file.Create(dir / "bands.bmp", format, w, h, 200, 200, img->GetPalette()), 0) << file.GetLastError();
        const auto put = [&](int top, int count, int left, int columns) {
            const size_t leftByte = size_t(left) * size_t(format) / 8;
            return file.PutRows(top, count, left, columns, &rows[size_t(std::max(top, 0)) * pitch + leftByte], pitch);
        };
        const int split = (8 / std::min(format, 8)) * 2;  // a pixel column on a byte, inside the row
        EXPECT_EQ(put(h - 3, 3, 0, w), 0);                // the last rows first
        EXPECT_EQ(put(2, h - 5, 0, w + 40), 0);           // wider than the image
        EXPECT_EQ(put(0, 1, split, w - split), 0);        // the first row in two pieces, its right part first
        EXPECT_EQ(put(0, 1, 0, split), 0);
        EXPECT_EQ(put(1, 1, 0, w), 0);
        EXPECT_EQ(put(h, 4, 0, w), 0);  // below the image: nothing
        EXPECT_EQ(put(0, 1, w, 3), 0);  // right of it: nothing
        if (format == 1) EXPECT_EQ(put(0, 1, 3, 2), 1) << "a piece inside a byte";
        ASSERT_EQ(file.Close(), 0) << file.GetLastError();
        EXPECT_TRUE(ReadFile(dir / "bands.bmp") == ReadFile(dir / "whole.bmp"));
    }
}

// Red and blue change places in every pixel of rows of any length, in place or into another row,
// and nothing after the row is touched.
TEST(BmpWriter, SwapPixelBytesTurnsEveryPixelOfAnyRow) {
    for (size_t pixels = 0; pixels <= 70; ++pixels) {
        std::vector<uint8_t> row(3 * pixels + 8);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 29 + 3);
        std::vector<uint8_t> want = row;
        for (size_t x = 0; x < pixels; ++x) std::swap(want[3 * x], want[3 * x + 2]);
        std::vector<uint8_t> other(row.size(), 0xEE), otherWant = want;
        std::fill(otherWant.begin() + long(3 * pixels), otherWant.end(), 0xEE);
        SwapPixelBytes24(row.data(), other.data(), pixels);
        EXPECT_EQ(other, otherWant) << pixels;
        SwapPixelBytes24(row.data(), row.data(), pixels);
        EXPECT_EQ(row, want) << pixels;
    }
}
