// Image files are read as far as their headers declare, and a header is believed only as far as the
// file holds it and no larger than any image here.
#include "OracleSupport.h"
#include "common/image/BmpCodec.h"
#include "common/image/ByteOrder.h"
#include "common/image/CImageFileCodec.h"
#include "common/image/ImageFileLimits.h"
#include "common/image/TiffReader.h"
#include "common/image/TiffWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace k470::image;
using namespace k470::image::test;

namespace {

std::unique_ptr<CImageBuffer> Pattern(uint16_t ch, int w, int h) {
    auto img = std::make_unique<CImageBuffer>();
    EXPECT_EQ(img->Create(ch, 8, w, h, 300, 300), 1);
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(i * 37 + 11);
    return img;
}

void PutBE16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void PutBE32(std::vector<uint8_t>& b, uint32_t v) {
    PutBE16(b, uint16_t(v >> 16));
    PutBE16(b, uint16_t(v));
}

// A little-endian TIFF header: the directory's size fields (LONG sizes, SHORT the rest), one strip of
// raw rows from offset 8 + the directory on.
std::vector<uint8_t> Tiff(uint32_t w, uint32_t h, uint16_t bits, uint16_t samples, uint16_t compression = 1) {
    const std::vector<std::array<uint32_t, 3>> fields = {{256, 4, w},
                                                         {257, 4, h},
                                                         {258, 3, bits},
                                                         {259, 3, compression},
                                                         {262, 3, samples == 3 ? 2u : 1u},
                                                         {273, 4, 8 + 2 + 9 * 12 + 4},
                                                         {277, 3, samples},
                                                         {278, 4, h},
                                                         {284, 3, 1}};
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    b.resize(b.size() + 2 + fields.size() * 12 + 4);
    putU16(&b[8], uint16_t(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* e = &b[10 + 12 * i];
        putU16(e, uint16_t(fields[i][0]));
        putU16(e + 2, uint16_t(fields[i][1]));
        putU32(e + 4, 1);
        if (fields[i][1] == 3)
            putU16(e + 8, uint16_t(fields[i][2]));
        else
            putU32(e + 8, fields[i][2]);
    }
    return b;
}

// A JPEG's markers up to its frame header, an APP segment of `appBytes` before it.
std::vector<uint8_t> Jpeg(uint16_t w, uint16_t h, uint8_t components, uint16_t appBytes = 16) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE1};
    PutBE16(b, appBytes);
    b.resize(b.size() + appBytes - 2, 'x');
    b.insert(b.end(), {0xFF, 0xFF, 0xC2});  // a fill byte, then a progressive frame
    PutBE16(b, uint16_t(8 + 3 * components));
    b.push_back(8);
    PutBE16(b, h);
    PutBE16(b, w);
    b.push_back(components);
    for (uint8_t c = 0; c < components; ++c) b.insert(b.end(), {uint8_t(c + 1), 0x11, 0});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

std::vector<uint8_t> Png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colourType) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutBE32(b, 13);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    PutBE32(b, w);
    PutBE32(b, h);
    b.insert(b.end(), {depth, colourType, 0, 0, 0, 0, 0, 0, 0});
    return b;
}

std::vector<uint8_t> Gif(uint16_t w, uint16_t h) {
    std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, ';'};
    putU16(&b[6], w);
    putU16(&b[8], h);
    return b;
}

// The file with `bytes` in front, made `size` bytes long (a sparse tail of zeros) when size is larger.
void MakeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, uint64_t size) {
    WriteFile(path, bytes);
    if (size > bytes.size()) {
        ASSERT_EQ(::truncate(path.c_str(), off_t(size)), 0);
    }
}

constexpr uint64_t kMiB = 1 << 20;

}  // namespace

TEST(ImageFileLimits, ReadsWhatTheHeaderDeclaresAndRefusesTheRest) {
    TempDir dir;
    auto bmp = EncodeBmpToVector(*Pattern(3, 5, 4));
    auto bmpHuge = bmp;  // 40000 x 40000 colour pixels: 4.8 GB
    putU32(&bmpHuge[18], 40000);
    putU32(&bmpHuge[22], 40000);
    const auto tiff = EncodeTiff(*Pattern(3, 6, 5));
    // Width 300 and length 200 as SHORT values, nothing else: 1-bit rows of 38 bytes.
    const std::vector<uint8_t> bigEndian = {'M', 'M', 0,  42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0,   0, 0,
                                            1,   1,   44, 0,  0, 1, 1, 0, 3, 0, 0, 0, 1, 0, 200, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t size;      // the file's length (a sparse tail), when longer than its bytes
        uint64_t read;      // bytes read when accepted; 0: refused
        const char* error;  // part of the reason when refused
    };
    const Case cases[] = {
        {"a BMP", bmp, 0, bmp.size(), ""},
        {"a BMP padded after its rows", bmp, bmp.size() + 100, bmp.size(), ""},
        {"a BMP missing rows", {bmp.begin(), bmp.end() - 10}, 0, 0, "shorter"},
        {"a BMP of 4.8 GB", bmpHuge, 5 * (kMiB << 10), 0, "4 GiB"},
        {"our TIFF", tiff, 0, tiff.size(), ""},
        {"a raw TIFF holding its rows", Tiff(100, 100, 8, 3), 40000, 40000, ""},
        {"a big-endian TIFF", bigEndian, 38 * 200, 38 * 200, ""},
        {"a big-endian TIFF missing rows", bigEndian, 38 * 200 - 1, 0, "shorter"},
        {"a raw TIFF missing rows", Tiff(1000, 1000, 8, 3), 40000, 0, "shorter"},
        {"a compressed TIFF", Tiff(1000, 1000, 8, 3, 5), 40000, 40000, ""},
        {"a TIFF of 30 GB", Tiff(100000, 100000, 8, 3), 0, 0, "4 GiB"},
        {"a TIFF of no rows", Tiff(100, 0, 8, 3), 0, 0, "empty"},
        {"a TIFF whose directory is cut", {tiff.begin(), tiff.begin() + 12}, 0, 0, "directory"},
        {"a JPEG behind a large APP segment", Jpeg(640, 480, 3, 60000), 0, Jpeg(640, 480, 3, 60000).size(), ""},
        {"a JPEG of one pixel in 20 MiB", Jpeg(1, 1, 1), 20 * kMiB, 0, "more than"},
        {"a JPEG of 12 GB", Jpeg(65535, 65535, 3), 0, 0, "4 GiB"},
        {"a JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9}, 0, 0, "no frame"},
        {"a PNG", Png(10, 10, 8, 2), 0, Png(10, 10, 8, 2).size(), ""},
        {"a PNG of one pixel in 17 MiB", Png(1, 1, 8, 0), 17 * kMiB, 0, "more than"},
        {"a PNG of 19 GB", Png(70000, 70000, 8, 6), 0, 0, "4 GiB"},
        {"a PNG of no columns", Png(0, 10, 8, 2), 0, 0, "empty"},
        {"a GIF", Gif(10, 10), 0, Gif(10, 10).size(), ""},
        {"text", {'h', 'e', 'l', 'l', 'o'}, 0, 0, "not a BMP, TIFF, JPEG, PNG or GIF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "image";
        MakeFile(path, c.bytes, c.size);
        std::vector<uint8_t> out = {1, 2, 3};
        std::string error;
        const bool ok = ReadImageFile(path, out, &error);
        EXPECT_EQ(ok, c.read != 0) << error;
        EXPECT_EQ(out.size(), c.read);
        if (ok)
            EXPECT_TRUE(std::equal(c.bytes.begin(),
                                   c.bytes.begin() + std::ptrdiff_t(std::min<size_t>(c.bytes.size(), c.read)),
                                   out.begin()));
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(ImageFileLimits, RefusesWhatIsNoRegularFileWithoutWaiting) {
    TempDir dir;
    const auto fifo = dir / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::filesystem::path, const char*> cases[] = {{"/dev/zero", "a device"},
                                                                   {fifo, "a pipe"},
                                                                   {dir.path(), "a folder"},
                                                                   {dir / "missing.bmp", "cannot be opened"}};
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path.string());
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(ReadImageFile(path, out, &error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
        EXPECT_TRUE(out.empty());
    }
}

// The BMP and TIFF readers of the data source take no image larger than any written here, even from
// a file that holds it (sparse here, so the test writes nothing of it).
TEST(ImageFileLimits, TheSourcesReadersRefuseImagesOverTheLimit) {
    TempDir dir;
    auto bmp = EncodeBmpToVector(*Pattern(3, 5, 4));
    putU32(&bmp[18], 40000);
    putU32(&bmp[22], 40000);
    MakeFile(dir / "huge.bmp", bmp, 5 * (kMiB << 10));
    auto tiff = EncodeTiff(*Pattern(3, 6, 5));
    ASSERT_FALSE(tiff.empty());
    // Our TIFF's width and length follow its first field; made LONG values of 40000.
    const uint32_t ifd = getU32(&tiff[4]);
    for (uint32_t field : {1u, 2u}) {
        putU16(&tiff[ifd + 2 + 12 * field + 2], 4);
        putU32(&tiff[ifd + 2 + 12 * field + 8], 40000);
    }
    MakeFile(dir / "huge.tif", tiff, 5 * (kMiB << 10));

    CImageFileCodec codec;
    std::unique_ptr<CImageBuffer> fromBmp;
    EXPECT_EQ(codec.ReadBmp(dir / "huge.bmp", &fromBmp), 1);
    EXPECT_NE(codec.GetLastError().find("4 GiB"), std::string::npos) << codec.GetLastError();
    EXPECT_FALSE(fromBmp);
    CImageBuffer fromTiff;
    EXPECT_EQ(codec.ReadTiff(dir / "huge.tif", &fromTiff), 1);
    EXPECT_EQ(codec.GetLastError(), kTiffTooLarge);
    EXPECT_EQ(fromTiff.GetPixels(), nullptr);
}
