#include "platform/thread/Bands.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace k470::platform {
namespace {

// The cores this process may run on (a pinned or confined process has fewer than the machine).
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void runInBands(size_t count, size_t minPerBand, unsigned maxBands, const std::function<void(size_t, size_t)>& fn) {
    const size_t bands =
        std::min({count / std::max<size_t>(minPerBand, 1), usableCores(), size_t(std::max(maxBands, 1u))});
    if (bands <= 1) {
        if (count > 0) fn(0, count);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(bands - 1);
    size_t done = bands;  // the bands from here on run on the calling thread
    for (size_t k = 1; k < bands; ++k) {
        try {
            threads.emplace_back([&fn, count, bands, k] { fn(count * k / bands, count * (k + 1) / bands); });
        } catch (const std::system_error&) {
            // No thread to be had: the calling thread does the rest.
            done = k;
            break;
        }
    }
    fn(0, count / bands);
    if (done < bands) fn(count * done / bands, count);
    for (std::thread& t : threads) t.join();
}

}  // namespace k470::platform
