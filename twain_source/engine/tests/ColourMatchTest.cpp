// Scans through the engine with the generated profiles and the real colour-matching library, the
// pass begun and ended around the reading as the transfers do.
#include <lcms2.h>

#include "tools/icc-gen/ProfileWriter.h"
#include "twain_source/engine/tests/EngineFixture.h"

namespace k470::ds::test {
namespace {

class ColourMatch : public EngineFixture {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(iccgen::writeProfileFolders(root.modelDir(), error)) << error;
        state.cms = CmsFunctions{};  // the real library
    }
    void TearDown() override { platform::CmsEndPass(); }

    std::vector<uint8_t> scanFlat(const char* folder, uint8_t bits, int value) {
        ResetDriver();
        host.profiles = (root.modelDir() / folder).string() + "/";
        colourScan();
        params.bitsPerPixel = bits;
        Driver().script.flatSample = value;
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(platform::CmsBeginPass(&state.colorMatch), platform::kCmsOk);
        auto image = readAllStrips(8);
        engine->EndScan();
        platform::CmsEndPass();
        return image;
    }
};

TEST_F(ColourMatch, NeutralGreyComesBackNeutralThroughEveryProfileAndDepth) {
    for (const char* folder : {"OriginalICM", "ColorICM"}) {
        for (int value : {20, 128, 230}) {
            const auto rgb8 = scanFlat(folder, 24, value);
            ASSERT_EQ(rgb8.size(), 28u * 900);
            for (size_t px = 0; px < rgb8.size(); px += 3 * 97) {
                const int lo = std::min({rgb8[px], rgb8[px + 1], rgb8[px + 2]});
                const int hi = std::max({rgb8[px], rgb8[px + 1], rgb8[px + 2]});
                ASSERT_LE(hi - lo, 1) << folder << " grey " << value << " pixel " << px / 3;
            }
            // The lines were matched, not passed through: linear code 20 is sRGB 79.
            if (value == 20) {
                EXPECT_NEAR(rgb8[0], 79, 2) << folder;
            }
            const auto rgb16 = scanFlat(folder, 48, value);
            ASSERT_EQ(rgb16.size(), 28u * 1800);
            for (size_t px = 0; px < rgb16.size(); px += 6 * 97) {
                int v[3];
                for (int c = 0; c < 3; ++c) v[c] = rgb16[px + 2 * c] | (rgb16[px + 2 * c + 1] << 8);
                ASSERT_LE(std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]}), 257)
                    << folder << " grey " << value << " pixel " << px / 6;
            }
        }
    }
}

TEST_F(ColourMatch, MissingProfilesLeaveTheLinesAsScanned) {
    ResetDriver();
    host.profiles = (root.path() / "no-profiles").string() + "/";
    colourScan();
    ASSERT_EQ(start(), 0);
    EXPECT_EQ(platform::CmsBeginPass(&state.colorMatch), platform::kCmsNoProfile);
    const auto image = readAllStrips(8);
    ASSERT_EQ(image.size(), 28u * 900);
    EXPECT_EQ(image[900 * 4 + 17], ScriptedDriver::sample(4, 17));
}

// The real library, recording the blocks the engine hands it.
int recordAndMatch(uint8_t* lines, int count, int index) {
    CmsRecorder::indexes().push_back(index);
    CmsRecorder::counts().push_back(count);
    return platform::CmsMatchLine(lines, count, index);
}
int oneLineAtATime() { return 1; }

enum class Reader { Strips, Sharpened, Image };

// A 48-bit scan of 8.5 inches at 1200 dpi (10,200 pixels) through a profile the pass keeps Little CMS's
// transform for: the pass cuts such lines across threads, so the scan reads its lines ahead and hands
// them over in blocks, or (blocks false) one at a time as the engine did before it read ahead.
class WideColourMatch : public ColourMatch {
protected:
    static constexpr size_t kLineBytes = 10200 * 6;
    static constexpr int kLines = 36;  // two blocks and a part
    std::string curved;

    void SetUp() override {
        ColourMatch::SetUp();
        std::string error;
        curved = (root.path() / "Curved").string() + "/";
        ASSERT_TRUE(iccgen::writeCurvedProfile(root.path() / "Curved", error)) << error;
        state.cms.MatchLine = recordAndMatch;
    }

    std::vector<uint8_t> scanWide(Reader reader, int descreen, bool blocks) {
        ResetDriver();
        CmsRecorder::indexes().clear();
        CmsRecorder::counts().clear();
        host.profiles = curved;
        colourScan(1200, 10200, 38);
        params.bitsPerPixel = 48;
        params.descreen = descreen;
        params.sharpen = reader == Reader::Sharpened ? 1 : 0;
        state.cms.LinesPerCall = blocks ? CmsFunctions{}.LinesPerCall : oneLineAtATime;
        EXPECT_EQ(start(), 0);
        EXPECT_EQ(lineCount, kLines);
        EXPECT_EQ(platform::CmsBeginPass(&state.colorMatch), platform::kCmsOk);
        std::vector<uint8_t> image;
        if (reader == Reader::Image) {
            // Strips of 7 lines, so blocks reach across the reader's calls.
            std::vector<uint8_t> strip(7 * kLineBytes);
            int32_t written = 0, complete = 0;
            while (!complete &&
                   engine->ReadImageLines(strip.data(), static_cast<int32_t>(strip.size()), &written, &complete) == 0)
                image.insert(image.end(), strip.begin(), strip.begin() + written);
        } else {
            image = readAllStrips(7);
        }
        engine->EndScan();
        platform::CmsEndPass();
        return image;
    }

    // The driver's lines matched by one transform on the calling thread.
    static std::vector<uint8_t> oneTransform(const std::string& folder) {
        std::vector<uint8_t> image(kLines * kLineBytes);
        for (size_t y = 0; y < kLines; ++y)
            for (size_t k = 0; k < kLineBytes; ++k)
                image[y * kLineBytes + k] = k % 2 == 0 ? 0x5A : ScriptedDriver::sample(long(y), k / 2);
        cmsHPROFILE in = cmsOpenProfileFromFile((folder + "Reflective.icc").c_str(), "r");
        cmsHPROFILE out = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
        EXPECT_NE(t, nullptr);
        if (t) cmsDoTransform(t, image.data(), image.data(), static_cast<cmsUInt32Number>(image.size() / 6));
        if (t) cmsDeleteTransform(t);
        cmsCloseProfile(out);
        cmsCloseProfile(in);
        return image;
    }
};

TEST_F(WideColourMatch, BlocksReadAheadGiveTheImageOfLinesHandedOverOneByOne) {
    const auto want = oneTransform(curved);
    for (const Reader reader : {Reader::Strips, Reader::Sharpened, Reader::Image}) {
        for (const int descreen : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "reader " << int(reader) << " descreen " << descreen);
            const auto oneByOne = scanWide(reader, descreen, false);
            EXPECT_EQ(CmsRecorder::counts(), std::vector<int>(kLines, 1));
            const auto inBlocks = scanWide(reader, descreen, true);
            EXPECT_EQ(CmsRecorder::counts(), (std::vector<int>{16, 16, 4}));
            EXPECT_EQ(CmsRecorder::indexes(), (std::vector<int>{0, 16, 32}));
            ASSERT_GE(inBlocks.size(), kLines * kLineBytes);
            EXPECT_TRUE(inBlocks == oneByOne);
            if (reader != Reader::Sharpened && descreen == 0) EXPECT_TRUE(inBlocks == want);
        }
    }
}

}  // namespace
}  // namespace k470::ds::test
