#include "scanner_access/session/LineTools.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/simd/Intrinsics.h"
#include "common/image/LaneLevelChoice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace k470::velkaro {

namespace {

template <typename T>
T* as(uint8_t* p) {
    return reinterpret_cast<T*>(p);
}

// Samples are stored in host order; the library runs on little-endian hosts only.
static_assert(std::endian::native == std::endian::little);

template <typename T>
void planesToPixels(T* line, uint32_t p, T* scratch) {
    std::memcpy(scratch, line, 3 * p * sizeof(T));
    for (uint32_t x = 0; x < p; ++x) {
        line[3 * x] = scratch[x];
        line[3 * x + 1] = scratch[p + x];
        line[3 * x + 2] = scratch[2 * p + x];
    }
}

template <typename T>
void pixelsToPlanes(T* line, uint32_t p, T* scratch) {
    std::memcpy(scratch, line, 3 * p * sizeof(T));
    for (uint32_t x = 0; x < p; ++x) {
        line[x] = scratch[3 * x];
        line[p + x] = scratch[3 * x + 1];
        line[2 * p + x] = scratch[3 * x + 2];
    }
}

template <typename T>
void swapColours(bool planeOrder, T* buffer, uint32_t p, uint32_t lines, T* scratch) {
    if (planeOrder) {
        for (uint32_t l = 0; l < lines; ++l) {
            T* line = buffer + size_t{l} * 3 * p;
            std::memcpy(scratch, line, p * sizeof(T));
            std::memcpy(line, line + 2 * p, p * sizeof(T));
            std::memcpy(line + 2 * p, scratch, p * sizeof(T));
        }
    } else {
        const size_t n = size_t{p} * lines;
        for (size_t i = 0; i < n; ++i) std::swap(buffer[3 * i], buffer[3 * i + 2]);
    }
}

}  // namespace

LineTools::LineTools() : scratch8_(3 * kMaxLinePixels), scratch16_(3 * kMaxLinePixels) {}

bool LineTools::PlanesToPixels(uint32_t depth, uint32_t p, uint32_t lines, uint8_t* buffer) {
    if (p > kMaxLinePixels) return false;
    for (uint32_t l = 0; l < lines; ++l) {
        if (depth > 8)
            planesToPixels(as<uint16_t>(buffer) + size_t{l} * 3 * p, p, scratch16_.data());
        else
            planesToPixels(buffer + size_t{l} * 3 * p, p, scratch8_.data());
    }
    return true;
}

bool LineTools::PixelsToPlanes(uint32_t depth, uint32_t p, uint32_t lines, uint8_t* buffer) {
    if (p > kMaxLinePixels) return false;
    for (uint32_t l = 0; l < lines; ++l) {
        if (depth > 8)
            pixelsToPlanes(as<uint16_t>(buffer) + size_t{l} * 3 * p, p, scratch16_.data());
        else
            pixelsToPlanes(buffer + size_t{l} * 3 * p, p, scratch8_.data());
    }
    return true;
}

bool LineTools::SwapColourOrder(bool planeOrder, uint32_t depth, uint32_t p, uint32_t lines, uint8_t* buffer) {
    if (p > kMaxLinePixels) return false;
    if (depth > 8)
        swapColours(planeOrder, as<uint16_t>(buffer), p, lines, scratch16_.data());
    else
        swapColours(planeOrder, buffer, p, lines, scratch8_.data());
    return true;
}

namespace {

// Bit i set where sample i of the 64 is at least `level`.
uint64_t atLeast(const uint8_t* v, uint8_t level) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i l = _mm_set1_epi8(static_cast<char>(level));
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 16 * i));
        const __m128i ge = _mm_cmpeq_epi8(_mm_max_epu8(x, l), x);
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(ge)) & 0xFFFFu) << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) bits |= uint64_t{v[i] >= level} << i;
#endif
    return bits;
}

// Each byte's bits in the other order: the first pixel of a byte is its top bit.
uint64_t bitsReversedInBytes(uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// The thresholding of ThresholdLineArt. Lanes gives the test of 64 pixels against a level (a bit a
// pixel, the first in bit 0), and puts a line's bits in the order of the output (the first pixel in
// the top bit of its byte): a word at a time as they are found (inWord), or the whole line at the end
// (inLine).
template <typename Lanes>
[[gnu::always_inline]] inline void thresholdLines(uint32_t p, uint32_t lines, const uint8_t* grey, uint8_t* output) {
    const uint32_t bytes = p / 8;
    for (uint32_t l = 0; l < lines; ++l) {
        const uint8_t* in = grey + size_t{l} * p;
        uint8_t* out = output + size_t{l} * bytes;
        // Hysteresis keeps noise around the middle grey from speckling edges: a light run ends below
        // 120, a dark one turns light from 136. The pixel's bit is the run it leaves.
        bool light = p > 0 && in[0] >= 128;
        // 64 pixels at a time. A pixel is light where it starts a light run (at least 136) or where
        // the run before it is light and goes on (at least 120): the carry of an addition follows the
        // same rule, starts generating it and continuations passing it on.
        const auto bitsOf = [&light](const uint8_t* v) {
            const uint64_t starts = Lanes::atLeast(v, 136), goesOn = Lanes::atLeast(v, 120);
            const unsigned __int128 sum = static_cast<unsigned __int128>(starts) + goesOn + unsigned{light};
            const auto bits = static_cast<uint64_t>((sum ^ starts ^ goesOn) >> 1);
            light = (bits >> 63) != 0;
            return Lanes::inWord(bits);
        };
        uint32_t b = 0;
        for (; b + 8 <= bytes; b += 8) {
            const uint64_t bits = bitsOf(in + b * 8);
            std::memcpy(out + b, &bits, 8);
        }
        // The last pixels, fewer than 64, as a block of their own.
        if (b < bytes) {
            alignas(64) uint8_t last[64] = {};
            std::memcpy(last, in + b * 8, (bytes - b) * 8);
            const uint64_t bits = bitsOf(last);
            std::memcpy(out + b, &bits, bytes - b);
        }
        Lanes::inLine(out, bytes);
    }
}

struct NarrowLanes {
    static uint64_t atLeast(const uint8_t* v, uint8_t level) { return k470::velkaro::atLeast(v, level); }
    static uint64_t inWord(uint64_t bits) { return bitsReversedInBytes(bits); }
    static void inLine(uint8_t*, uint32_t) {}
};

void thresholdNarrow(uint32_t p, uint32_t lines, const uint8_t* grey, uint8_t* output) {
    thresholdLines<NarrowLanes>(p, lines, grey, output);
}

#if defined(__x86_64__)
// One AVX-512 comparison takes all 64 pixels, and the bits of a whole line are reversed in their
// bytes 64 bytes at a time, through a table of reversed nibbles.
struct WideLanes {
    [[gnu::target("arch=x86-64-v4")]] static uint64_t atLeast(const uint8_t* v, uint8_t level) {
        return _mm512_cmpge_epu8_mask(_mm512_loadu_si512(v), _mm512_set1_epi8(static_cast<char>(level)));
    }
    static uint64_t inWord(uint64_t bits) { return bits; }
    [[gnu::target("arch=x86-64-v4")]] static void inLine(uint8_t* out, uint32_t bytes) {
        const __m512i reversed = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF));
        const __m512i nibble = _mm512_set1_epi8(0x0F);
        for (uint32_t i = 0; i < bytes; i += 64) {
            const __mmask64 take = bytes - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (bytes - i)) - 1;
            const __m512i v = _mm512_maskz_loadu_epi8(take, out + i);
            const __m512i low = _mm512_shuffle_epi8(reversed, _mm512_and_si512(v, nibble));
            const __m512i high = _mm512_shuffle_epi8(reversed, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
            _mm512_mask_storeu_epi8(out + i, take, _mm512_or_si512(_mm512_slli_epi16(low, 4), high));
        }
    }
};

[[gnu::target("arch=x86-64-v4")]] void thresholdWide(uint32_t p, uint32_t lines, const uint8_t* grey, uint8_t* output) {
    thresholdLines<WideLanes>(p, lines, grey, output);
}
#else
constexpr auto thresholdWide = thresholdNarrow;
#endif

}  // namespace

std::vector<std::pair<std::string, ThresholdKernel>> thresholdLevelsThisMachineRuns() {
    return image::laneLevelsThisMachineRuns<ThresholdKernel>(thresholdWide, thresholdNarrow, thresholdNarrow);
}

void LineTools::ThresholdLineArt(uint32_t p, uint32_t lines, const uint8_t* grey, uint8_t* output) {
    static const ThresholdKernel kernel = thresholdLevelsThisMachineRuns().front().second;
    kernel(p, lines, grey, output);
}

void LineTools::Depth16To8(uint8_t scanMode, uint32_t pixels, uint32_t lines, const uint8_t* input, uint8_t* output) {
    const size_t n = size_t{pixels} * lines * (scanMode == 0 ? 3 : 1);
    for (size_t i = 0; i < n; ++i) output[i] = input[2 * i + 1];
}

void LineTools::ExpandLineArt(uint32_t pixels, uint32_t lines, const uint8_t* input, uint8_t* output) {
    const uint32_t bytes = pixels / 8;
    for (uint32_t l = 0; l < lines; ++l)
        for (uint32_t b = 0; b < bytes; ++b) {
            const uint8_t v = input[size_t{l} * bytes + b];
            for (uint32_t k = 0; k < 8; ++k) *output++ = (v & (0x80 >> k)) ? 0xFF : 0x00;
        }
}

void LineTools::GammaCurve(double gamma, uint16_t* curve) {
    for (uint32_t i = 0; i < 65536; ++i) {
        const double v = std::trunc(65535.0 * std::pow(i * 1.5259021896696422e-05, 1.0 / gamma) + 0.5);
        curve[i] = v >= 65535.0 ? 65535 : static_cast<uint16_t>(v);
    }
}

void LineTools::RecoverGaps(uint32_t S, uint32_t J, uint32_t L, uint32_t p, uint32_t rows, uint32_t spp,
                            uint8_t* buffer, uint8_t* scratch) {
    if (S == 0 || p < 4) return;
    const uint32_t g0 = L < J ? J - L : S - ((L - J) % S);
    uint32_t gaps[128];
    uint32_t count = 0;
    for (uint32_t g = g0; g <= p - 2 && count < 128; g += S + 1) gaps[count++] = g;
    if (count == 0) return;
    const uint32_t rowSamples = p * spp;
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t* row = buffer + size_t{r} * rowSamples;
        std::memcpy(scratch, row, rowSamples);
        // Each pixel after a joint moves right by one for every joint before it; the pixels pushed
        // past the end of the row are lost.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t from = g0 + i * S;
            const uint32_t length = i + 1 < count ? S : p - gaps[i] - 1;
            std::memcpy(row + (gaps[i] + 1) * spp, scratch + size_t{from} * spp, size_t{length} * spp);
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t g = gaps[i];
            for (uint32_t k = 0; k < spp; ++k) {
                auto s = [&](uint32_t x) { return static_cast<double>(row[x * spp + k]); };
                double v;
                if (g == 1)
                    v = 0.4 * (s(0) + s(2)) + 0.2 * s(3);
                else if (g == p - 2)
                    v = 0.4 * (s(g - 1) + s(g + 1)) + 0.2 * s(g - 2);
                else
                    v = 0.1 * (s(g - 2) + s(g + 2)) + 0.4 * (s(g - 1) + s(g + 1));
                row[g * spp + k] = static_cast<uint8_t>(std::trunc(v + 0.5));
            }
        }
    }
}

}  // namespace k470::velkaro
