#include "scanner_access/chip/LineInterleave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k470::velkaro {
namespace {

// Every length from none to a few runs of eight pixels past the last whole one, with and without a
// corrected stagger: each byte comes from its own channel's line, of the row the stagger names.
TEST(LineInterleave, EachByteComesFromItsChannelsLineOfItsRow) {
    std::vector<uint8_t> lines[2][3];
    for (int r = 0; r < 2; ++r)
        for (int ch = 0; ch < 3; ++ch) {
            lines[r][ch].resize(100);
            for (size_t i = 0; i < 100; ++i) lines[r][ch][i] = static_cast<uint8_t>(r * 128 + ch * 40 + i / 3);
        }
    const struct {
        StaggerPixels stagger;
        const char* name;
    } modes[] = {{StaggerPixels::None, "no stagger"}, {StaggerPixels::Odd, "odd"}, {StaggerPixels::Even, "even"}};
    for (const auto& mode : modes)
        for (uint32_t pixels = 0; pixels <= 33; ++pixels) {
            SCOPED_TRACE(std::string(mode.name) + ", " + std::to_string(pixels) + " pixels");
            const uint8_t* from[2][3];
            for (int r = 0; r < 2; ++r)
                for (int ch = 0; ch < 3; ++ch) from[r][ch] = lines[r][ch].data() + ch;
            std::vector<uint8_t> out(size_t(pixels) * 3 + 1, 0xEE);
            InterleaveColour8(out.data(), from, pixels, mode.stagger);
            for (uint32_t j = 0; j < pixels; ++j) {
                const bool odd = (j & 1) != 0;
                const int r =
                    (mode.stagger == StaggerPixels::Odd && odd) || (mode.stagger == StaggerPixels::Even && !odd);
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(out[j * 3 + ch], lines[r][ch][j * 3 + ch]) << "pixel " << j;
            }
            EXPECT_EQ(out.back(), 0xEE) << "nothing past the line";
        }
}

}  // namespace
}  // namespace k470::velkaro
