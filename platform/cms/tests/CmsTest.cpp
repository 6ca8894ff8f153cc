#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/cms/Cms.h"
#include "platform/cms/MatrixShaper8.h"

#include <lcms2.h>
#include "platform/testsupport/TestRoot.h"
#include "tools/icc-gen/ProfileWriter.h"

namespace k470::platform {
namespace {

using iccgen::scannerCodeForSrgb;

class CmsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(iccgen::writeProfileFolders(root_.modelDir(), error)) << error;
        vivid_ = (root_.modelDir() / "ColorICM").string() + "/";
        neutral_ = (root_.modelDir() / "OriginalICM").string() + "\\";  // the window's folders end in a backslash
    }
    void TearDown() override { CmsEndPass(); }

    ColorMatchParams params(const std::string& folder, uint8_t format, uint32_t width) {
        ColorMatchParams p;
        p.mode = kCmsModeColour;
        p.width = width;
        p.inFormat = p.outFormat = format;
        p.profileFolder = folder.c_str();
        return p;
    }

    // Runs one RGB 8-bit line through a pass over the given folder.
    std::vector<uint8_t> match8(const std::string& folder, std::vector<uint8_t> line,
                                uint32_t source = kCmsSourceReflective) {
        ColorMatchParams p = params(folder, kCmsRgb8, static_cast<uint32_t>(line.size() / 3));
        p.sourceType = source;
        EXPECT_EQ(CmsBeginPass(&p), kCmsOk);
        EXPECT_EQ(CmsMatchLine(line.data(), 1, 0), 0);
        CmsEndPass();
        return line;
    }

    test::TempRoot root_;
    std::string vivid_, neutral_;
};

int spread(const uint8_t* px) { return std::max({px[0], px[1], px[2]}) - std::min({px[0], px[1], px[2]}); }

TEST_F(CmsTest, GreyStaysNeutralInEveryFolderAndSource) {
    std::vector<uint8_t> line;
    for (int v = 0; v < 256; ++v) line.insert(line.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    for (const std::string* folder : {&vivid_, &neutral_}) {
        for (uint32_t source : {kCmsSourceReflective, kCmsSourceFilm}) {
            const auto out = match8(*folder, line, source);
            for (int v = 0; v < 256; ++v) {
                EXPECT_LE(spread(&out[3 * v]), 1) << *folder << " grey " << v;
                if (v > 0) {
                    EXPECT_GE(out[3 * v + 1], out[3 * v - 2]) << *folder << " grey " << v;  // tone order kept
                }
            }
            EXPECT_LE(out[1], 1);
            EXPECT_GE(out[3 * 255 + 1], 254);
        }
    }
}

TEST_F(CmsTest, NeutralProfileGivesBackThePatchAndVividIsMoreSaturated) {
    // Mid-range patches: 8-bit linear codes are coarse in the darks (one code is several sRGB steps).
    const std::array<std::array<uint8_t, 3>, 5> patches = {
        {{200, 70, 60}, {60, 160, 80}, {70, 90, 190}, {180, 150, 90}, {120, 120, 120}}};
    std::vector<uint8_t> line;
    for (const auto& p : patches) {
        const auto code = scannerCodeForSrgb(p);
        line.insert(line.end(), code.begin(), code.end());
    }
    const auto neutral = match8(neutral_, line);
    const auto vivid = match8(vivid_, line);
    for (size_t i = 0; i < patches.size(); ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(neutral[3 * i + c], patches[i][c], 2) << "patch " << i;
        if (spread(patches[i].data()) > 0) {
            EXPECT_GT(spread(&vivid[3 * i]), spread(&neutral[3 * i])) << "patch " << i;
        } else {
            EXPECT_LE(spread(&vivid[3 * i]), 1) << "patch " << i;
        }
    }
}

TEST_F(CmsTest, SixteenBitLinesAreMatchedLikeEightBit) {
    const std::array<uint8_t, 3> patch = {200, 40, 40};
    const auto code = scannerCodeForSrgb<uint16_t>(patch);
    // Pixel 0: the patch; pixel 1: mid grey.
    std::vector<uint8_t> line(12);
    auto put = [&](int px, int c, uint16_t v) {
        line[2 * (3 * px + c)] = uint8_t(v & 0xFF);
        line[2 * (3 * px + c) + 1] = uint8_t(v >> 8);
    };
    for (int c = 0; c < 3; ++c) put(0, c, code[c]);
    for (int c = 0; c < 3; ++c) put(1, c, 0x8080);
    ColorMatchParams p = params(neutral_, kCmsRgb16, 2);
    ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
    ASSERT_EQ(CmsMatchLine(line.data(), 1, 0), 0);
    auto get = [&](int px, int c) { return line[2 * (3 * px + c)] | (line[2 * (3 * px + c) + 1] << 8); };
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(get(0, c) / 257.0, patch[c], 1.0) << c;  // dark channels exact too
    EXPECT_LE(std::max({get(1, 0), get(1, 1), get(1, 2)}) - std::min({get(1, 0), get(1, 1), get(1, 2)}), 257);
}

// The reference for 16-bit lines: the folder's reflective profile to sRGB as one transform.
std::vector<uint8_t> oneTransform16(const std::string& folder, std::vector<uint8_t> line) {
    const auto file =
        std::filesystem::path(folder.substr(0, folder.size() - 1)) / CmsProfileFileName(kCmsSourceReflective);
    cmsHPROFILE in = cmsOpenProfileFromFile(file.c_str(), "r");
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    EXPECT_NE(t, nullptr);
    if (t) cmsDoTransform(t, line.data(), line.data(), static_cast<cmsUInt32Number>(line.size() / 6));
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(out);
    cmsCloseProfile(in);
    return line;
}

std::vector<uint8_t> testLine(uint32_t width) {
    std::vector<uint8_t> line(size_t(width) * 6);
    for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i * 7919 % 251 + (i >> 9));
    return line;
}

// A folder with a scanner profile that has a curve (not the straight one of the generated profiles):
// Little CMS resamples such a transform, and the pass takes no tables for it.
std::string writeCurvedProfile(const std::filesystem::path& root) {
    std::string error;
    EXPECT_TRUE(iccgen::writeCurvedProfile(root / "Curved", error)) << error;
    return (root / "Curved").string() + "/";
}

TEST_F(CmsTest, WideLinesCutAcrossThreadsMatchAsOneTransformDoes) {
    // The curved 16-bit transform runs well below the scanner's rate: the pass cuts its lines across
    // threads.
    const std::string curved = writeCurvedProfile(root_.path());
    // Widths below and at the cut-over to slices, odd ones that leave uneven slices, a page width at
    // 600 and at 1200 dpi.
    for (uint32_t width : {1u, 5100u, 8191u, 8192u, 8193u, 10200u}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const std::vector<uint8_t> line = testLine(width);
        const std::vector<uint8_t> want = oneTransform16(curved, line);
        ColorMatchParams p = params(curved, kCmsRgb16, width);
        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        for (int index = 0; index < 3; ++index) {  // the workers serve line after line
            std::vector<uint8_t> got = line;
            ASSERT_EQ(CmsMatchLine(got.data(), 1, index), 0);
            ASSERT_EQ(got, want) << "line " << index;
        }
        CmsEndPass();
    }
}

// Only a pass that cuts its lines across threads asks the scan for blocks of lines: 16-bit lines wide
// enough to cut through a profile without tables. Tables, 8-bit and narrow lines, and no pass at all
// keep the scan's one line per call.
TEST_F(CmsTest, OnlyAPassThatCutsItsLinesAsksForBlocks) {
    const std::string curved = writeCurvedProfile(root_.path());
    struct Case {
        const std::string* folder;
        uint8_t format;
        uint32_t width;
        int linesPerCall;
    };
    for (const Case& c :
         {Case{&curved, kCmsRgb16, 10200, 16}, Case{&curved, kCmsRgb16, 8192, 16}, Case{&curved, kCmsRgb16, 8191, 1},
          Case{&curved, kCmsRgb8, 10200, 1}, Case{&vivid_, kCmsRgb16, 10200, 1}, Case{&curved, kCmsGrey16, 10200, 1}}) {
        SCOPED_TRACE(testing::Message() << *c.folder << " format " << int(c.format) << " width " << c.width);
        ColorMatchParams p = params(*c.folder, c.format, c.width);
        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        EXPECT_EQ(CmsLinesPerCall(), c.linesPerCall);
        CmsEndPass();
        EXPECT_EQ(CmsLinesPerCall(), 1);
    }
}

// A block of lines in one call (the window's whole preview, or a scan's lines read ahead where the
// pass cuts them across threads) comes out as its lines one by one do, whichever way the pass matches
// them: through tables at 8 and 16 bits, through Little CMS for a curved profile, on the calling thread
// or across threads for lines wide enough to cut, and line after line where descreening looks back at
// the lines before.
TEST_F(CmsTest, ABlockOfLinesMatchesAsItsLinesOneByOne) {
    const std::string curved = writeCurvedProfile(root_.path());
    struct Case {
        const std::string* folder;
        uint8_t format;
        uint8_t descreen;
        uint32_t width;
        int lines;
    };
    for (const Case& c : {Case{&vivid_, kCmsRgb8, 0, 701, 300}, Case{&vivid_, kCmsRgb16, 0, 701, 300},
                          Case{&curved, kCmsRgb8, 0, 701, 300}, Case{&curved, kCmsRgb16, 0, 701, 300},
                          Case{&neutral_, kCmsRgb8, 2, 701, 300}, Case{&curved, kCmsRgb16, 0, 10200, 19},
                          Case{&curved, kCmsRgb16, 2, 10200, 19}}) {
        SCOPED_TRACE(testing::Message() << *c.folder << " format " << int(c.format) << " descreen " << int(c.descreen)
                                        << " width " << c.width);
        const size_t lineBytes = c.width * (c.format == kCmsRgb8 ? 3 : 6);
        std::vector<uint8_t> image = testLine(c.width * c.lines);
        image.resize(lineBytes * c.lines);
        ColorMatchParams p = params(*c.folder, c.format, c.width);
        if (c.descreen) {
            p.mode = kCmsModeColourDescreen;
            p.descreenScale = 6;
            p.descreenLevel = c.descreen;
        }
        std::vector<uint8_t> oneByOne = image, block = image;
        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        for (int y = 0; y < c.lines; ++y) ASSERT_EQ(CmsMatchLine(oneByOne.data() + y * lineBytes, 1, y), 0);
        CmsEndPass();
        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        ASSERT_EQ(CmsMatchLine(block.data(), c.lines, 0), 0);
        CmsEndPass();
        EXPECT_NE(oneByOne, image);
        EXPECT_TRUE(block == oneByOne);
        if (c.folder == &curved && c.format == kCmsRgb16 && !c.descreen) {
            EXPECT_TRUE(block == oneTransform16(curved, image));
        }
    }
}

// Between the generated (matrix-shaper) profiles a 16-bit line is matched through tables: every
// sample within one level of the transform's, nearly all of them the same, darks and clipped
// out-of-gamut colours included.
TEST_F(CmsTest, SixteenBitMatrixShaperLinesStayWithinOneLevelOfTheTransform) {
    std::vector<uint8_t> line = testLine(5100);
    uint32_t state = 12345;
    for (size_t i = 0; i < line.size() / 2; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint16_t v = i % 5 == 0 ? uint16_t(state >> 26) : uint16_t(state >> 16);  // every fifth a dark one
        line[2 * i] = uint8_t(v);
        line[2 * i + 1] = uint8_t(v >> 8);
    }
    for (const std::string* folder : {&vivid_, &neutral_}) {
        SCOPED_TRACE(*folder);
        const std::vector<uint8_t> want = oneTransform16(*folder, line);
        ColorMatchParams p = params(*folder, kCmsRgb16, 5100);
        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        std::vector<uint8_t> got = line;
        ASSERT_EQ(CmsMatchLine(got.data(), 1, 0), 0);
        CmsEndPass();
        size_t same = 0, worst = 0;
        for (size_t i = 0; i < got.size(); i += 2) {
            const int a = got[i] | got[i + 1] << 8, b = want[i] | want[i + 1] << 8;
            same += a == b;
            worst = std::max(worst, size_t(std::abs(a - b)));
        }
        EXPECT_LE(worst, 1u);
        EXPECT_GT(same, got.size() / 2 * 99 / 100);
    }
}

// Between the generated profiles a 24-bit line is matched through tables: every one of the 16.7
// million colours comes out with the codes of the 8-bit transform, in both folders and both sources,
// whether a call's pixels fill whole vector blocks or end with a part of one.
TEST_F(CmsTest, EightBitMatrixShaperTablesGiveTheTransformsCodesForEveryColour) {
    constexpr uint32_t kWidth = 65536;
    std::vector<uint8_t> line(size_t(kWidth) * 3);
    for (const std::string* folder : {&vivid_, &neutral_}) {
        for (uint32_t source : {kCmsSourceReflective, kCmsSourceFilm}) {
            SCOPED_TRACE(testing::Message() << *folder << " source " << source);
            const auto file = std::filesystem::path(folder->substr(0, folder->size() - 1)) / CmsProfileFileName(source);
            cmsHPROFILE in = cmsOpenProfileFromFile(file.c_str(), "r");
            cmsHPROFILE out = cmsCreate_sRGBProfile();
            cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
            ASSERT_NE(t, nullptr);
            auto tables = std::make_unique<MatrixShaper8>();
            ASSERT_TRUE(tables->build(in, out, t));
            size_t differing = 0;
            for (uint32_t red = 0; red < 256; ++red) {
                for (uint32_t i = 0; i < kWidth; ++i) {
                    line[3 * i] = uint8_t(red);
                    line[3 * i + 1] = uint8_t(i >> 8);
                    line[3 * i + 2] = uint8_t(i);
                }
                std::vector<uint8_t> want = line;
                cmsDoTransform(t, want.data(), want.data(), kWidth);
                // Calls of 37 and 1,000 pixels, then the rest.
                tables->apply(line.data(), 37);
                tables->apply(line.data() + 3 * 37, 1000);
                tables->apply(line.data() + 3 * 1037, kWidth - 1037);
                for (size_t k = 0; k < line.size(); ++k) differing += line[k] != want[k];
            }
            EXPECT_EQ(differing, 0u);
            cmsDeleteTransform(t);
            cmsCloseProfile(out);
            cmsCloseProfile(in);
        }
    }
}

TEST_F(CmsTest, MissingProfilesReportFailureAndLeaveLinesUnchanged) {
    const std::string empty = (root_.path() / "nowhere").string() + "/";
    std::vector<uint8_t> line = {10, 200, 30, 40, 50, 60};
    const auto before = line;
    ColorMatchParams p = params(empty, kCmsRgb8, 2);
    EXPECT_EQ(CmsBeginPass(&p), kCmsNoProfile);
    EXPECT_EQ(CmsMatchLine(line.data(), 1, 0), 0);
    EXPECT_EQ(line, before);
    p.profileFolder = nullptr;
    EXPECT_EQ(CmsBeginPass(&p), kCmsNoProfile);
    // A garbage file in place of a profile is no profile either.
    std::filesystem::create_directories(root_.path() / "bad");
    FILE* f = std::fopen((root_.path() / "bad" / "Reflective.icc").c_str(), "wb");
    std::fputs("not a profile", f);
    std::fclose(f);
    const std::string bad = (root_.path() / "bad").string();
    p.profileFolder = bad.c_str();
    EXPECT_EQ(CmsBeginPass(&p), kCmsNoProfile);
    EXPECT_EQ(CmsMatchLine(line.data(), 1, 0), 0);
    EXPECT_EQ(line, before);
}

// A pass keeps the transform of the one before it while the profile is the same: a profile replaced
// or removed in between is what the next pass matches with, or reports.
TEST_F(CmsTest, APassFollowsAProfileChangedSinceTheLastOne) {
    namespace fs = std::filesystem;
    const fs::path folder = root_.path() / "changing";
    fs::create_directories(folder);
    const fs::path vividFile = root_.modelDir() / "ColorICM" / CmsProfileFileName(kCmsSourceReflective);
    const fs::path neutralFile = root_.modelDir() / "OriginalICM" / CmsProfileFileName(kCmsSourceReflective);
    const fs::path file = folder / CmsProfileFileName(kCmsSourceReflective);
    const std::string changing = folder.string() + "/";
    const std::vector<uint8_t> line = {200, 60, 40, 30, 90, 180, 120, 200, 70};
    const auto vivid = match8(vivid_, line), neutral = match8(neutral_, line);
    ASSERT_NE(vivid, neutral);

    fs::copy_file(vividFile, file);
    EXPECT_EQ(match8(changing, line), vivid);
    EXPECT_EQ(match8(changing, line), vivid);
    fs::copy_file(neutralFile, file, fs::copy_options::overwrite_existing);
    EXPECT_EQ(match8(changing, line), neutral);

    fs::remove(file);
    std::vector<uint8_t> unmatched = line;
    ColorMatchParams p = params(changing, kCmsRgb8, 3);
    EXPECT_EQ(CmsBeginPass(&p), kCmsNoProfile);
    EXPECT_EQ(CmsMatchLine(unmatched.data(), 1, 0), 0);
    EXPECT_EQ(unmatched, line);
    CmsEndPass();
    fs::copy_file(vividFile, file);
    EXPECT_EQ(match8(changing, line), vivid);
}

TEST_F(CmsTest, BadBlocksOpenNoPass) {
    std::vector<uint8_t> line(6, 7);
    EXPECT_EQ(CmsBeginPass(nullptr), kCmsBadParams);
    ColorMatchParams p = params(neutral_, kCmsRgb8, 0);
    EXPECT_EQ(CmsBeginPass(&p), kCmsBadParams);
    p = params(neutral_, 5, 2);
    EXPECT_EQ(CmsBeginPass(&p), kCmsBadParams);
    p = params(neutral_, kCmsRgb8, 2);
    p.outFormat = kCmsRgb16;
    EXPECT_EQ(CmsBeginPass(&p), kCmsBadParams);
    EXPECT_EQ(CmsMatchLine(line.data(), 1, 0), -1);
    EXPECT_EQ(CmsEndPass(), 0);
    EXPECT_EQ(CmsEndPass(), 0);
}

TEST_F(CmsTest, GreyIsNeverColourMatched) {
    std::vector<uint8_t> line = {0, 17, 128, 255};
    const auto before = line;
    ColorMatchParams p = params(neutral_, kCmsGrey8, 4);
    p.mode = kCmsModeColour;
    ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
    CmsMatchLine(line.data(), 1, 0);
    EXPECT_EQ(line, before);
}

// A halftone of period 4 pixels (600 dpi at 150 lpi, close to level 2's 135 lpi) averages out to flat
// grey across and down the image; a flat image is left alone.
TEST_F(CmsTest, DescreenFlattensAHalftoneAndKeepsFlatAreas) {
    struct Case {
        uint8_t format;
        int bytesPerSample;
        int channels;
    };
    for (const Case c : {Case{kCmsGrey8, 1, 1}, Case{kCmsGrey16, 2, 1}, Case{kCmsRgb8, 1, 3}}) {
        const uint32_t width = 64;
        ColorMatchParams p = params(neutral_, c.format, width);
        p.mode = kCmsModeGreyDescreen;  // descreening only, whatever the format
        p.descreenScale = 600 / 50;
        p.descreenLevel = 2;  // 600 / 135 rounds to a span of 4
        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        const size_t lineBytes = width * c.channels * c.bytesPerSample;
        for (int y = 0; y < 12; ++y) {
            std::vector<uint8_t> line(lineBytes);
            for (uint32_t x = 0; x < width; ++x) {
                const bool dot = ((x / 2) + (y / 2)) % 2 == 0;
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int b = 0; b < c.bytesPerSample; ++b)
                        line[(x * c.channels + ch) * c.bytesPerSample + b] = dot ? 200 : 40;
            }
            ASSERT_EQ(CmsMatchLine(line.data(), 1, y), 0);
            if (y >= 3) {  // once the history covers a whole period
                for (uint32_t x = 2; x + 2 < width; ++x)
                    EXPECT_NEAR(line[x * c.channels * c.bytesPerSample + c.bytesPerSample - 1], 120, 1)
                        << "format " << int(c.format) << " line " << y << " x " << x;
            }
        }
        CmsEndPass();

        ASSERT_EQ(CmsBeginPass(&p), kCmsOk);
        std::vector<uint8_t> flat(lineBytes, 99);
        for (int y = 0; y < 3; ++y) {
            auto line = flat;
            CmsMatchLine(line.data(), 1, y);
            EXPECT_EQ(line, flat);
        }
        CmsEndPass();
    }
}

}  // namespace
}  // namespace k470::platform
