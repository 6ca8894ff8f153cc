#pragma once
// The small numeric operations every calibration step measures with: sums and means, stable
// binary-insertion sorts, extremes, median, histogram means and partial means, and the gathers of
// the bright sampling. Means divide by the count they are given; callers keep counts above 0.

#include <cstdint>

namespace k470::velkaro::calmath {

long double SumBytes(const uint8_t* a, uint32_t n);
long double SumWords(const uint16_t* a, uint32_t n);
long double SumFloats(const float* a, uint32_t n);
long double SumDoubles(const double* a, uint32_t n);
long double SumWordsStrided(const uint16_t* a, uint32_t n, uint8_t stride);
long double MeanBytes(const uint8_t* a, uint32_t n);
long double MeanWords(const uint16_t* a, uint32_t n);
long double MeanFloats(const float* a, uint32_t n);
long double MeanDoubles(const double* a, uint32_t n);
long double MeanWordsStrided(const uint16_t* a, uint32_t n, uint8_t stride);

// Stable: an element goes after the equal elements already placed.
void SortWordsDescending(uint16_t* a, uint16_t n);
void SortWordsAscending(uint16_t* a, uint16_t n);
void SortFloatsDescending(float* a, uint16_t n);
void SortFloatsAscending(float* a, uint16_t n);

uint16_t MaxWord(const uint16_t* a, uint32_t n);
uint16_t MinWord(const uint16_t* a, uint32_t n);
float MaxFloat(const float* a, uint32_t n);
float MinFloat(const float* a, uint32_t n);

// Sorts descending in place and answers the element at n / 2 (0 for n = 0).
uint16_t MedianWord(uint16_t* a, uint16_t n);

// Histogram means over 65536 counters (histogram: caller's buffer of 65536); the sum of the k
// brightest (darkest) values divided by k, even when fewer than k values exist.
long double MeanOfBrightest(const uint16_t* a, uint32_t n, uint32_t k, uint32_t* histogram);
long double MeanOfDarkest(const uint16_t* a, uint32_t n, uint32_t k, uint32_t* histogram);

// Partial means: k limited to n; sorts the first k in place and keeps the k extreme there.
long double MeanOfLargestWords(uint16_t* a, uint16_t n, uint16_t k);
long double MeanOfSmallestWords(uint16_t* a, uint16_t n, uint16_t k);
long double MeanOfLargestFloats(float* a, uint16_t n, uint16_t k);
long double MeanOfSmallestFloats(float* a, uint16_t n, uint16_t k);

// Move the words >= x (low <= w <= high) to the front by swapping; answer how many.
uint32_t GatherAtLeast(uint16_t* a, uint32_t n, float x);
uint32_t GatherInRange(uint16_t* a, uint32_t n, float high, float low);

}  // namespace k470::velkaro::calmath
