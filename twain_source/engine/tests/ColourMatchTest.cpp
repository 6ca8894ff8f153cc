// Scans through the engine with the generated profiles and the real colour-matching library, the
// pass begun and ended around the reading as the transfers do.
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

}  // namespace
}  // namespace k470::ds::test
