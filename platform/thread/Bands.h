#pragma once
// Work over independent rows (or pixels) cut into bands that run side by side: a few threads made for
// the call, the calling thread taking a band of its own, all joined before the call returns, so
// nothing stays running between calls.

#include <cstddef>
#include <functional>

namespace k470::platform {

// fn(begin, end) over [0, count): one call when the work is small or the machine has one core,
// otherwise bands of at least minPerBand items, at most maxBands of them. fn must not throw; the bands
// touch disjoint ranges only.
void runInBands(size_t count, size_t minPerBand, unsigned maxBands, const std::function<void(size_t, size_t)>& fn);

}  // namespace k470::platform
