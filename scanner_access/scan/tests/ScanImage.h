#pragma once
// Reading samples and edges out of delivered scan lines.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace k470::velkaro::test {

struct ImageView {
    const std::vector<uint8_t>& bytes;
    uint32_t width, lines, channels, sampleBytes;
    double at(uint32_t x, uint32_t y, uint32_t c) const {
        const size_t i = (size_t(y) * width + x) * channels + c;
        if (sampleBytes == 1) return bytes[i];
        return (bytes[2 * i] | bytes[2 * i + 1] << 8) / 257.0;
    }
    std::vector<double> row(uint32_t y, uint32_t c) const {
        std::vector<double> p(width);
        for (uint32_t x = 0; x < width; ++x) p[x] = at(x, y, c);
        return p;
    }
    std::vector<double> column(uint32_t x, uint32_t c) const {
        std::vector<double> p(lines);
        for (uint32_t y = 0; y < lines; ++y) p[y] = at(x, y, c);
        return p;
    }
};

// Where the profile first falls from light to dark after `from`, as the position of the crossing of
// the midpoint between its light start and its darkest value (linear between samples).
inline double fallingEdge(const std::vector<double>& profile, size_t from) {
    if (from >= profile.size()) return -1;
    const double light = profile[from];
    double dark = light;
    for (size_t i = from; i < profile.size(); ++i) dark = std::min(dark, profile[i]);
    const double mid = (light + dark) / 2;
    for (size_t i = from + 1; i < profile.size(); ++i)
        if (profile[i] < mid) return double(i - 1) + (profile[i - 1] - mid) / (profile[i - 1] - profile[i]);
    return -1;
}

}  // namespace k470::velkaro::test
