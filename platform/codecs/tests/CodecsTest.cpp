#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/codecs/ImageView.h"
#include "platform/codecs/ImageWriters.h"

namespace k470::platform::codecs {
namespace {

// 1-bit rows run on bit by bit, so each row starts at any bit of a byte: every row of every width up to
// 19 gives its pixels, nothing after them, and reads no byte beyond the page.
TEST(ImageView, PackedRowsOfAContinuousBitStream) {
    for (int w = 1; w <= 19; ++w) {
        const int h = 9;
        const size_t bytes = (size_t(w) * h + 7) / 8;
        std::vector<uint8_t> bits(bytes);
        for (size_t i = 0; i < bytes; ++i) bits[i] = uint8_t(std::rand());
        // The page's own buffer, exactly as long as its bits, so a read beyond it shows under the sanitizer.
        auto exact = std::make_unique<uint8_t[]>(bytes);
        std::copy(bits.begin(), bits.end(), exact.get());
        ImageView v;
        v.width = w, v.height = h, v.bitsPerPixel = 1, v.pixels = exact.get();
        std::vector<uint8_t> row(v.rowBytes());
        for (int y = 0; y < h; ++y) {
            v.packedRow(y, row.data());
            for (int x = 0; x < int(row.size()) * 8; ++x) {
                const size_t n = size_t(y) * size_t(w) + size_t(x);
                const int want = x < w ? (bits[n / 8] >> (7 - n % 8)) & 1 : 0;
                ASSERT_EQ((row[size_t(x) / 8] >> (7 - x % 8)) & 1, want) << "width " << w << " row " << y << " x " << x;
            }
        }
    }
}

// A bitmap handed to the metafile writers is outside data: one that lies about its size is refused
// and nothing is written.
TEST(Metafiles, DamagedBitmapsAreRefusedWithoutAFile) {
    std::vector<uint8_t> dib(40 + 8 + 4 * 2, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 40), put(4, 3), put(8, 2), dib[12] = 1, dib[14] = 1;  // 3 x 2, 1-bit, two colours, rows of 4 bytes
    const auto dir = std::filesystem::temp_directory_path() / ("k470-codecs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(WriteEmf(dib, dir / "ok.emf", &error)) << error;
    ASSERT_TRUE(WriteWmf(dib, dir / "ok.wmf", &error)) << error;
    const std::vector<std::function<void(std::vector<uint8_t>&)>> damage = {
        [](auto& d) { d.resize(d.size() - 1); },  // a row cut short
        [](auto& d) { d.resize(20); },            // the header cut
        [&](auto& d) {
            d[8] = 0;
            d[9] = 0;
            d[10] = 0;
            d[11] = 0x80;
        },                           // no rows (INT32_MIN)
        [](auto& d) { d[16] = 1; },  // compressed
        [](auto& d) { d[32] = 3; },  // three colours for one bit
        [](auto& d) {
            d[0] = 0xFF;
            d[1] = 0xFF;
        },  // a header longer than the bitmap
    };
    for (size_t i = 0; i < damage.size(); ++i) {
        auto bad = dib;
        damage[i](bad);
        EXPECT_FALSE(WriteEmf(bad, dir / "bad.emf", &error)) << i;
        EXPECT_FALSE(WriteWmf(bad, dir / "bad.wmf", &error)) << i;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.emf")) << i;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.wmf")) << i;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace k470::platform::codecs
