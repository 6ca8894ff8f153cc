#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/thread/Bands.h"

namespace k470::platform {
namespace {

// Every item is handed out exactly once, in bands no smaller than asked (a lone band may be), and
// never more bands than allowed, whatever the count.
TEST(Bands, EveryItemOnceInBandsOfTheAskedSize) {
    struct Case {
        size_t count, minPerBand;
        unsigned maxBands;
    };
    for (const Case& c : {Case{0, 10, 4}, Case{1, 10, 4}, Case{9, 10, 4}, Case{20, 10, 4}, Case{1000003, 1000, 4},
                          Case{1000, 1, 3}, Case{50, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items, bands of " << c.minPerBand << ", at most "
                                        << c.maxBands);
        const auto seen = std::make_unique<std::atomic<int>[]>(c.count + 1);
        std::mutex m;
        std::vector<std::pair<size_t, size_t>> bands;
        runInBands(c.count, c.minPerBand, c.maxBands, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) ++seen[i];
            std::lock_guard<std::mutex> g(m);
            bands.emplace_back(begin, end);
        });
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i], 1) << "item " << i;
        EXPECT_LE(bands.size(), std::max(c.maxBands, 1u));
        if (bands.size() > 1)
            for (const auto& [begin, end] : bands) EXPECT_GE(end - begin, c.minPerBand);
        EXPECT_EQ(bands.empty(), c.count == 0);
    }
}

}  // namespace
}  // namespace k470::platform
