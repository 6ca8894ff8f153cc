/*
 * Reduces sample arrays to sums, means, extremes, medians and means of the k largest or smallest
 * values. Typed functions hand their arrays to shared templates, which add up in long double and
 * order elements through a before(x, y) test, so one sort serves both directions. A mean of
 * extremes can be had two ways: through a histogram that leaves the samples alone, or a partial
 * sort that rewrites them. Nothing is kept between calls; arrays and histogram belong to the
 * caller.
 */
#include "scanner_access/calibration/CalibrationMath.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace k470::velkaro::calmath {

namespace {

// Word sums stay exact: 2^32 values of 65535 are below 2^48, which even a 53-bit mantissa holds.
template <typename T>
long double sum(const T* a, uint32_t n) {
    long double s = 0;
    for (uint32_t i = 0; i < n; ++i) s += a[i];
    return s;
}

template <typename T>
long double mean(const T* a, uint32_t n) {
    return n ? sum(a, n) / n : 0.0L;
}

// Position in the sorted a[0..n) after the last element that does not come after v.
template <typename T, typename Before>
uint32_t insertionPoint(const T* a, uint32_t n, T v, Before before) {
    // Binary search past equal elements, which is what makes the sorts stable. Descending {9, 7,
    // 7, 3} with v = 7: mid 2 holds 7, so lo = 3; mid 3 holds 3, so hi = 3; the answer is 3.
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (before(v, a[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

template <typename T, typename Before>
void insertionSort(T* a, uint32_t n, Before before) {
    for (uint32_t i = 1; i < n; ++i) {
        // a[0..i) is already sorted. v is copied out first because the move below overwrites a[i].
        const T v = a[i];
        const uint32_t at = insertionPoint(a, i, v, before);
        std::memmove(a + at + 1, a + at, (i - at) * sizeof(T));
        a[at] = v;
    }
}

// Keeps the best k values sorted in a[0..k) and lets a later value push out the weakest, a[k - 1],
// only when it is strictly better. {5, 9, 7, 8} with k = 2, descending, goes {9, 5}, {9, 7}, {9,
// 8}: mean 8.5. The array ends as {9, 8, 7, 8}, so it no longer holds the original set of values.
template <typename T, typename Before>
long double partialMean(T* a, uint32_t n, uint32_t k, Before before) {
    k = std::min(k, n);
    if (k == 0) return 0.0L;
    insertionSort(a, k, before);
    for (uint32_t i = k; i < n; ++i) {
        const T v = a[i];
        if (!before(v, a[k - 1])) continue;
        const uint32_t at = insertionPoint(a, k - 1, v, before);
        std::memmove(a + at + 1, a + at, (k - 1 - at) * sizeof(T));
        a[at] = v;
    }
    return sum(a, k) / k;
}

template <typename T>
bool descending(T x, T y) {
    return x > y;
}
template <typename T>
bool ascending(T x, T y) {
    return x < y;
}

// Counts each value, then takes from one end until min(n, k) samples are used. The divisor stays
// k: 100 and 200 with k = 4 give 300 / 4 = 75.
long double histogramMean(const uint16_t* a, uint32_t n, uint32_t k, uint32_t* histogram, bool brightest) {
    if (k == 0) return 0.0L;
    std::memset(histogram, 0, 65536 * sizeof(uint32_t));
    for (uint32_t i = 0; i < n; ++i) ++histogram[a[i]];
    uint32_t wanted = std::min(n, k);
    long double s = 0;
    if (brightest) {
        // Stopping at 1 keeps the unsigned v from wrapping below 0; skipped zeros would add
        // nothing to the sum.
        for (uint32_t v = 65535; v >= 1 && wanted; --v) {
            const uint32_t take = std::min(histogram[v], wanted);
            s += static_cast<long double>(v) * take;
            wanted -= take;
        }
    } else {
        for (uint32_t v = 0; v <= 65535 && wanted; ++v) {
            const uint32_t take = std::min(histogram[v], wanted);
            s += static_cast<long double>(v) * take;
            wanted -= take;
        }
    }
    return s / k;
}

}  // namespace

long double SumBytes(const uint8_t* a, uint32_t n) { return sum(a, n); }
long double SumWords(const uint16_t* a, uint32_t n) { return sum(a, n); }
long double SumFloats(const float* a, uint32_t n) { return sum(a, n); }
long double SumDoubles(const double* a, uint32_t n) { return sum(a, n); }
// n counts the samples taken, not the words spanned: the last read is a[(n - 1) * stride]. The
// index is widened to size_t before multiplying, so it is not cut to 32 bits where size_t is
// wider.
long double SumWordsStrided(const uint16_t* a, uint32_t n, uint8_t stride) {
    long double s = 0;
    for (uint32_t i = 0; i < n; ++i) s += a[size_t(i) * stride];
    return s;
}
long double MeanBytes(const uint8_t* a, uint32_t n) { return mean(a, n); }
long double MeanWords(const uint16_t* a, uint32_t n) { return mean(a, n); }
long double MeanFloats(const float* a, uint32_t n) { return mean(a, n); }
long double MeanDoubles(const double* a, uint32_t n) { return mean(a, n); }
long double MeanWordsStrided(const uint16_t* a, uint32_t n, uint8_t stride) {
    return n ? SumWordsStrided(a, n, stride) / n : 0.0L;
}

void SortWordsDescending(uint16_t* a, uint16_t n) { insertionSort(a, n, descending<uint16_t>); }
void SortWordsAscending(uint16_t* a, uint16_t n) { insertionSort(a, n, ascending<uint16_t>); }
void SortFloatsDescending(float* a, uint16_t n) { insertionSort(a, n, descending<float>); }
void SortFloatsAscending(float* a, uint16_t n) { insertionSort(a, n, ascending<float>); }

uint16_t MaxWord(const uint16_t* a, uint32_t n) { return n ? *std::max_element(a, a + n) : 0; }
uint16_t MinWord(const uint16_t* a, uint32_t n) { return n ? *std::min_element(a, a + n) : 0; }
float MaxFloat(const float* a, uint32_t n) { return n ? *std::max_element(a, a + n) : 0.0f; }
float MinFloat(const float* a, uint32_t n) { return n ? *std::min_element(a, a + n) : 0.0f; }

// For an even n this is the lower of the two middle values: {8, 6, 4, 2} gives a[2] = 4.
uint16_t MedianWord(uint16_t* a, uint16_t n) {
    if (n == 0) return 0;
    SortWordsDescending(a, n);
    return a[n / 2];
}

long double MeanOfBrightest(const uint16_t* a, uint32_t n, uint32_t k, uint32_t* histogram) {
    return histogramMean(a, n, k, histogram, true);
}
long double MeanOfDarkest(const uint16_t* a, uint32_t n, uint32_t k, uint32_t* histogram) {
    return histogramMean(a, n, k, histogram, false);
}

// Unlike MeanOfBrightest, this divides by the limited k: 100 and 200 with k = 4 give 150, not 75.
long double MeanOfLargestWords(uint16_t* a, uint16_t n, uint16_t k) {
    return partialMean(a, n, k, descending<uint16_t>);
}
long double MeanOfSmallestWords(uint16_t* a, uint16_t n, uint16_t k) {
    return partialMean(a, n, k, ascending<uint16_t>);
}
long double MeanOfLargestFloats(float* a, uint16_t n, uint16_t k) { return partialMean(a, n, k, descending<float>); }
long double MeanOfSmallestFloats(float* a, uint16_t n, uint16_t k) { return partialMean(a, n, k, ascending<float>); }

// Kept words stay in their order, the others may not: {5, 9, 3, 8} with x = 8 becomes {9, 8, 3, 5}
// and answers 2.
uint32_t GatherAtLeast(uint16_t* a, uint32_t n, float x) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] >= x) std::swap(a[kept++], a[i]);
    return kept;
}

// The upper bound comes first in the arguments; swapped bounds match nothing and answer 0.
uint32_t GatherInRange(uint16_t* a, uint32_t n, float high, float low) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] >= low && a[i] <= high) std::swap(a[kept++], a[i]);
    return kept;
}

}  // namespace k470::velkaro::calmath
