// Histograms, percentiles, automatic levels and the colour balance of film frames.

#include "common/image/CImageProcessor.h"

#include "platform/ui/MessageSink.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace k470::image {

namespace {

void ClearCounts(ImageStatistics* stats) {
    for (auto& c : stats->counts) c.fill(0);
    for (auto& c : stats->fineCounts) c.fill(0);
}

bool Ready(ImageStatistics* stats) {
    if (!stats) return false;
    if (stats->counts.size() != 256) stats->counts.assign(256, {});
    if (stats->fineCounts.size() != 65536) stats->fineCounts.assign(65536, {});
    return true;
}

void ResetIdentity16(CLookupTable* table) {
    table->SetDepth(16);
    auto d = table->Data16();
    std::iota(d.begin(), d.end(), uint16_t(0));
}

// The values of one count column below and above which the given shares of n samples lie, in 8-bit
// units whatever the sample width.
void FindPercentiles(const std::vector<std::array<int64_t, 4>>& table, size_t column, size_t n, int bits,
                     float lowPercent, float highPercent, int& low, int& high) {
    const double dn = double(n);
    const double lowFraction = double(lowPercent) / 100.0;
    const double highFraction = (100.0 - double(highPercent)) / 100.0;
    const int top = int(table.size()) - 1;
    const int unit = bits == 16 ? 256 : 1;
    int64_t sum = 0;
    int v = 0;
    for (; v < top; ++v) {
        sum += table[size_t(v)][column];
        if (double(sum) / dn >= lowFraction) break;
    }
    low = v / unit;
    sum = 0;
    v = top;
    for (; v > 0; --v) {
        sum += table[size_t(v)][column];
        if (double(sum) / dn >= highFraction) break;
    }
    high = v / unit;
}

}  // namespace

int CImageProcessor::ComputeHistogram(const CImageBuffer* image, ImageStatistics* stats) {
    if (!image || !Ready(stats)) return 0;
    stats->pixelCount = int64_t(image->GetWidth()) * int64_t(image->GetHeight());
    ClearCounts(stats);
    if (!image->GetPixels()) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    const int bits = image->GetBitsPerChannel();
    auto& table = bits == 8 ? stats->counts : stats->fineCounts;
    if (image->GetChannels() == 1) {
        if (bits == 8) {
            const uint8_t* p = image->GetPixels();
            for (size_t i = 0; i < n; ++i) ++table[p[i]][0];
        } else if (bits == 16) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(image->GetPixels());
            for (size_t i = 0; i < n; ++i) ++table[p[i]][0];
        }
    } else if (image->GetChannels() == 3) {
        if (bits == 8) {
            const uint8_t* p = image->GetPixels();
            for (size_t i = 0; i < n; ++i, p += 3) {
                ++table[(19 * p[0] + 38 * p[1] + 7 * p[2]) / 64][0];
                ++table[p[0]][1];
                ++table[p[1]][2];
                ++table[p[2]][3];
            }
        } else if (bits == 16) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(image->GetPixels());
            for (size_t i = 0; i < n; ++i, p += 3) {
                ++table[(19u * p[0] + 38u * p[1] + 7u * p[2]) / 64u][0];
                ++table[p[0]][1];
                ++table[p[1]][2];
                ++table[p[2]][3];
            }
        }
    }
    return 1;
}

int CImageProcessor::Percentiles(const CImageBuffer* image, ImageStatistics* stats, float lowPercent, float highPercent,
                                 int low[3], int high[3]) {
    if (!image || !Ready(stats) || !low || !high) return 0;
    stats->pixelCount = int64_t(image->GetWidth()) * int64_t(image->GetHeight());
    ClearCounts(stats);
    const int bits = image->GetBitsPerChannel();
    if (!image->GetPixels() || image->GetChannels() != 3 || (bits != 8 && bits != 16)) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    auto& table = bits == 8 ? stats->counts : stats->fineCounts;
    if (bits == 8) {
        const uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i, p += 3) {
            ++table[p[0]][0];
            ++table[p[1]][1];
            ++table[p[2]][2];
        }
    } else {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(image->GetPixels());
        for (size_t i = 0; i < n; ++i, p += 3) {
            ++table[p[0]][0];
            ++table[p[1]][1];
            ++table[p[2]][2];
        }
    }
    for (int c = 0; c < 3; ++c) FindPercentiles(table, size_t(c), n, bits, lowPercent, highPercent, low[c], high[c]);
    return 1;
}

int CImageProcessor::LutAutoLevel(const CImageBuffer* image, CLookupTable* table, int channel) {
    if (!table) return 0;
    int low = 0, high = 255;
    if (!AutoLevelRange(image, channel, &low, &high)) return 0;
    return LutStretch(low, high, table);
}

int CImageProcessor::AutoLevelRange(const CImageBuffer* image, int channel, int* low, int* high) {
    constexpr float kLow = 0.05f, kHigh = 99.95f;
    if (channel < 0 || channel > 3 || !low || !high) return 0;
    ImageStatistics stats;
    if (channel == 3) {
        // A grey table follows the luminance of a colour image, or the samples of a grey one: the
        // histogram's column 0 holds exactly that.
        if (!image || (image->GetChannels() != 1 && image->GetChannels() != 3)) return 0;
        const int bits = image->GetBitsPerChannel();
        if ((bits != 8 && bits != 16) || !ComputeHistogram(image, &stats)) return 0;
        const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
        if (n == 0) return 0;
        *low = 0;
        *high = 255;
        FindPercentiles(bits == 8 ? stats.counts : stats.fineCounts, 0, n, bits, kLow, kHigh, *low, *high);
        return 1;
    }
    int lows[3] = {0, 0, 0};
    int highs[3] = {255, 255, 255};
    if (!Percentiles(image, &stats, kLow, kHigh, lows, highs)) return 0;
    *low = lows[channel];
    *high = highs[channel];
    return 1;
}

namespace {
// Film density: entry i (light through the film) becomes -log(i / 65535) over the whole 16-bit range,
// so the densest film (no light) is the top entry and clear film 0.
void LutDensity(CLookupTable* table) {
    const double top = std::log(65535.0);
    auto d = table->Data16();
    for (size_t i = 0; i < 65536; ++i)
        d[i] = static_cast<uint16_t>(std::trunc(65535.0 * std::log(65535.0 / double(std::max<size_t>(d[i], 1))) / top));
}
// The extremes of a negative's picture, taken from its near-grey pixels. A photo's own extremes are
// rarely grey: a bright yellow or a shadow with no red in it stretched its channels apart, and every
// grey came back tinted (a cyan cast in most photos, warm highlights being common). Starting from
// each channel's own extremes, the pixels whose three channels sit within a small share of the range
// of each other are the picture's greys; their extremes, measured again, are the film's neutral black
// and white. Twice is enough for the greys to settle; a picture with too few of them keeps the
// extremes it has.
void NeutralExtremes(CImageProcessor& ip, const CImageBuffer& density, ImageStatistics& stats, int low[3],
                     int high[3]) {
    constexpr double kGreyShare = 0.08;
    constexpr int kRounds = 2;
    const size_t n = size_t(density.GetWidth()) * size_t(density.GetHeight());
    const auto* d = reinterpret_cast<const uint16_t*>(density.GetPixels());
    for (int round = 0; round < kRounds; ++round) {
        double from[3], span[3];
        for (int c = 0; c < 3; ++c) {
            from[c] = low[c] * 256.0;
            span[c] = std::max(1, high[c] - low[c]) * 256.0;
        }
        std::vector<uint16_t> greys;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t* p = d + i * 3;
            double x[3];
            for (int c = 0; c < 3; ++c) x[c] = (p[c] - from[c]) / span[c];
            if (std::max({x[0], x[1], x[2]}) - std::min({x[0], x[1], x[2]}) < kGreyShare)
                greys.insert(greys.end(), p, p + 3);
        }
        if (greys.size() / 3 < std::max<size_t>(n / 100, 1)) return;
        CImageBuffer row;
        if (!row.Create(3, 16, int(greys.size() / 3), 1, 0, 0)) return;
        std::copy(greys.begin(), greys.end(), reinterpret_cast<uint16_t*>(row.GetPixels()));
        ip.Percentiles(&row, &stats, 0.1f, 99.9f, low, high);
    }
}

}  // namespace

int CImageProcessor::AutoFilmBalance(FilmBalanceParams params) {
    CLookupTable** tables = params.tables;
    if (!params.filmFlag) {
        for (auto* t : {tables[0], tables[1], tables[2]})
            if (t) ResetIdentity16(t);
        if (params.gains) std::fill(std::begin(params.gains->gain), std::end(params.gains->gain), 1.5f);
        return 1;
    }
    for (int c = 0; c < 3; ++c) {
        if (!tables[c] || tables[c]->GetDepth() != 16) {
            platform::messageBox(kGammaMust16BitsText, kGammaMust16BitsCaption, platform::MsgButtons::Ok);
            return kFilmBalanceTablesNot16Bit;
        }
    }
    CImageBuffer* image = params.image;
    if (!image || image->GetFormat() != kFormat48 || !image->GetPixels()) return 0;
    for (int c = 0; c < 3; ++c) ResetIdentity16(tables[c]);

    const int w = image->GetWidth();
    const int h = image->GetHeight();
    ImageRect r = params.rect;
    if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.Width() > w || r.Height() > h || r.IsEmpty())
        r = ImageRect{0, 0, w, h};
    const int dx = r.Width() / 8;
    const int dy = r.Height() / 8;
    r = ImageRect{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
    auto crop = image->Clone();
    if (!crop || !Crop(crop.get(), r.left, r.top, r.right, r.bottom)) return 0;

    ImageStatistics stats;
    int low[3] = {0, 0, 0};
    int high[3] = {0, 0, 0};
    if (params.filmFlag == 1) {
        // A negative is inverted in density, not in light: the film laid its gamma times the log of
        // the picture's light on top of its base and orange mask, so in density each layer is the
        // picture's log light scaled alike and shifted by its own base. Inverted in light (scaled by
        // 220 / brightest and turned over), a photo came back with its mid-tones lifted (grey 108 as
        // about 200).
        for (int c = 0; c < 3; ++c) LutDensity(tables[c]);
        if (params.gains) std::fill(std::begin(params.gains->gain), std::end(params.gains->gain), 1.0f);
        ApplyLutsRgb(crop.get(), tables[0], tables[1], tables[2]);
        Percentiles(crop.get(), &stats, 0.1f, 99.9f, low, high);
        NeutralExtremes(*this, *crop, stats, low, high);
        // Each channel's base and mask are an offset in density, which its own stretch takes away.
        for (int c = 0; c < 3; ++c) {
            if (high[c] > low[c]) LutStretch(low[c], high[c], tables[c]);
            LutGamma(0.25f, tables[c]);
        }
        if (params.apply) ApplyLutsRgb(image, tables[0], tables[1], tables[2]);
    } else if (params.gains) {
        std::fill(std::begin(params.gains->gain), std::end(params.gains->gain), 1.0f);
    }
    return 1;
}

}  // namespace k470::image
