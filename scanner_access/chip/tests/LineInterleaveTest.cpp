#include "scanner_access/chip/LineInterleave.h"

#include <gtest/gtest.h>

#include <vector>

namespace k470::velkaro {
namespace {

// Every length from none to a few runs of eight pixels past the last whole one, and a start that is
// not aligned: each byte comes from its own channel's line.
TEST(LineInterleave, EachByteComesFromItsChannelsLine) {
    std::vector<uint8_t> red(100), green(100), blue(100);
    for (size_t i = 0; i < 100; ++i) {
        red[i] = static_cast<uint8_t>(i);
        green[i] = static_cast<uint8_t>(100 + i);
        blue[i] = static_cast<uint8_t>(200 + i / 2);
    }
    for (size_t offset : {size_t(0), size_t(3)})
        for (size_t bytes = 0; bytes + offset <= 75; bytes += 3) {
            const uint8_t* const lines[3] = {red.data() + offset, green.data() + offset, blue.data() + offset};
            std::vector<uint8_t> out(bytes + 1, 0xEE);
            InterleaveColour8(out.data(), lines, bytes);
            for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(out[i], lines[i % 3][i]) << bytes << " bytes, byte " << i;
            EXPECT_EQ(out[bytes], 0xEE) << "nothing past the line";
        }
}

}  // namespace
}  // namespace k470::velkaro
