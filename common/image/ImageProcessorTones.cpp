// Tone-table builders, table conversions and their application to images.

#include "common/image/CImageProcessor.h"

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace k470::image {

namespace {

// Stored entries: not-a-number and negatives become 0, values above the top become the top, the rest
// are truncated toward zero. Divisions by zero in the level formulas land here as +-inf or NaN.
inline int ClampTrunc(double x, int top) {
    if (std::isnan(x)) return 0;
    if (x > top) return top;
    if (x < 0) return 0;
    return int(x);
}

inline bool IsTableDepth(const CLookupTable* t) { return t && (t->GetDepth() == 8 || t->GetDepth() == 16); }

// Every builder maps each entry from its own current value, so builders compose.
template <typename F>
void MapEntries(CLookupTable* table, F f) {
    if (table->GetDepth() == 8) {
        for (auto& e : table->Data8()) e = uint8_t(f(int(e), 255));
    } else if (table->GetDepth() == 16) {
        for (auto& e : table->Data16()) e = uint16_t(f(int(e), 65535));
    }
}

// The per-pixel loop: samples of one colour, `stride` samples apart.
template <typename T>
void ApplyTable(T* p, size_t count, size_t stride, const T* table) {
    for (size_t i = 0; i < count; ++i, p += stride) *p = table[*p];
}

// A 16-bit step maps each of 65,536 entries through a formula with a division or a pow(); the tables
// of a strip of film frames, of a multi-task scan or of the three channels repeat the same steps with
// the same settings, so each step's map of every level is kept for the process (the last few used)
// and a table then only looks its entries up. 8-bit steps are cheap and run directly.
enum class Step { Gamma, Contrast, InputShadow, InputHighlight, OutputShadow, OutputHighlight, Stretch };

class LevelMaps {
public:
    using Map = std::shared_ptr<const std::vector<uint16_t>>;

    template <typename F>
    Map get(Step step, double a, double b, F f) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            for (auto it = maps_.begin(); it != maps_.end(); ++it) {
                if (it->step == step && it->a == a && it->b == b) {
                    maps_.splice(maps_.begin(), maps_, it);
                    return it->levels;
                }
            }
        }
        auto levels = std::make_shared<std::vector<uint16_t>>(65536);
        bool identity = true;
        for (int v = 0; v < 65536; ++v) {
            (*levels)[size_t(v)] = uint16_t(f(v, 65535));
            identity = identity && (*levels)[size_t(v)] == v;
        }
        // A step that keeps every level (a neutral setting) is kept as no map: tables skip it.
        if (identity) levels.reset();
        std::lock_guard<std::mutex> g(mutex_);
        maps_.push_front({step, a, b, levels});
        if (maps_.size() > kKept) maps_.pop_back();
        return levels;
    }

private:
    static constexpr size_t kKept = 16;  // 2 MB at most
    struct Entry {
        Step step;
        double a, b;
        Map levels;
    };
    std::mutex mutex_;
    std::list<Entry> maps_;
};

// MapEntries for a step whose formula depends on nothing but (a, b).
template <typename F>
void MapLevels(CLookupTable* table, Step step, double a, double b, F f) {
    if (table->GetDepth() != 16) {
        MapEntries(table, f);
        return;
    }
    static LevelMaps maps;
    const LevelMaps::Map levels = maps.get(step, a, b, f);
    if (!levels) return;
    const uint16_t* map = levels->data();
    for (auto& e : table->Data16()) e = map[e];
}

}  // namespace

const std::array<double, 256>& NormTable255() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        const double step = 1.0 / 255.0;
        for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] + step;
        return t;
    }();
    return table;
}

const std::vector<double>& NormTable65535() {
    static const std::vector<double> table = [] {
        std::vector<double> t(65536, 0.0);
        const double step = 1.0 / 65535.0;
        for (size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] + step;
        return t;
    }();
    return table;
}

// The normalisation tables are made at their first use (the 16-bit one is half a megabyte that only
// 16-bit colour shifts read), not with every processor.
CImageProcessor::CImageProcessor() = default;

CImageProcessor::~CImageProcessor() = default;

int CImageProcessor::LutBrightness(int offset, CLookupTable* table) {
    if (offset < -127 || offset > 127 || !IsTableDepth(table)) return 0;
    const int o = table->GetDepth() == 16 ? offset * 256 : offset;
    if (o == 0) return 1;  // entries are in range: each maps to itself
    MapEntries(table, [o](int v, int top) { return v + o < 0 ? 0 : (v + o > top ? top : v + o); });
    return 1;
}

int CImageProcessor::LutContrast(const CImageBuffer* image, int amount, CLookupTable* table) {
    if (amount < -127 || amount > 127 || !IsTableDepth(table)) return 0;
    int mean = 0;
    // No contrast maps every entry to itself whatever the mean: the pass over the image is not needed.
    if (!ContrastMean(image, table->GetDepth(), amount == 0 ? nullptr : &mean)) return 0;
    return amount == 0 ? 1 : LutContrastAbout(mean, amount, table);
}

int CImageProcessor::ContrastMean(const CImageBuffer* image, int depth, int* mean) {
    // The mean is taken over RGB samples of the table's width: anything else would be misread.
    if (!image || !image->GetPixels() || image->GetChannels() != 3 || image->GetBitsPerChannel() != depth) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (n == 0) return 0;
    if (!mean) return 1;
    double sum = 0.0;
    if (depth == 8) {
        const uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i, p += 3) sum += (19 * p[0] + 38 * p[1] + 7 * p[2]) / 64.0;
    } else {
        const uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i, p += 6) {
            uint16_t r, g, b;
            std::memcpy(&r, p, 2);
            std::memcpy(&g, p + 2, 2);
            std::memcpy(&b, p + 4, 2);
            sum += double((19 * int64_t(r) + 38 * int64_t(g) + 7 * int64_t(b)) / 64);
        }
    }
    const double dn = double(n);
    *mean = int((double(n / 2) + sum) / dn);
    return 1;
}

int CImageProcessor::LutContrastAbout(int mean, int amount, CLookupTable* table) {
    if (amount < -127 || amount > 127 || !IsTableDepth(table)) return 0;
    const int depth = table->GetDepth();
    const int m0 = mean;
    const int a = amount;
    if (a < 0) {
        const double den = depth == 8 ? 127.0 : 32768.0;
        const int num = depth == 8 ? a + 127 : 256 * a + 32768;
        MapLevels(table, Step::Contrast, m0, a,
                  [&](int v, int top) { return ClampTrunc(std::ceil(m0 + (v - m0) * num / den), top); });
    } else {
        const float k = depth == 8 ? float(255.0 / double(255 - 2 * a)) : float(65535.0 / double(65535 - 512 * a));
        const float c = float(double(m0) - double(m0) * double(k));
        MapLevels(table, Step::Contrast, m0, a,
                  [&](int v, int top) { return ClampTrunc(std::ceil(double(k) * double(v) + double(c)), top); });
    }
    return 1;
}

int CImageProcessor::LutGamma(float gamma, CLookupTable* table) {
    const double g = gamma;
    if (!(g >= 0.1 && g <= 10.0) || !IsTableDepth(table)) return 0;
    const double inv = 1.0 / g;
    MapLevels(table, Step::Gamma, g, 0, [inv](int v, int top) {
        const double m = top;
        return ClampTrunc(std::ceil(std::pow(v / m, inv) * m), top);
    });
    return 1;
}

int CImageProcessor::LutInputShadow(int level, CLookupTable* table) {
    if (!IsTableDepth(table)) return 1;
    const double s = table->GetDepth() == 16 ? 256.0 * level : double(level);
    MapLevels(table, Step::InputShadow, s, 0,
              [s](int v, int top) { return ClampTrunc((v - s) * double(top) / (double(top) - s), top); });
    return 1;
}

int CImageProcessor::LutInputHighlight(int level, CLookupTable* table) {
    if (!IsTableDepth(table)) return 1;
    const double h = table->GetDepth() == 16 ? 256.0 * level : double(level);
    MapLevels(table, Step::InputHighlight, h, 0, [h](int v, int top) { return ClampTrunc(v * double(top) / h, top); });
    return 1;
}

int CImageProcessor::LutOutputShadow(int level, CLookupTable* table) {
    if (!IsTableDepth(table)) return 1;
    const double s = table->GetDepth() == 16 ? 256.0 * level : double(level);
    MapLevels(table, Step::OutputShadow, s, 0,
              [s](int v, int top) { return ClampTrunc(v + (double(top) - v) / double(top) * s, top); });
    return 1;
}

int CImageProcessor::LutOutputHighlight(int level, CLookupTable* table) {
    if (!IsTableDepth(table)) return 1;
    // 64-bit product: 256 h v reaches 2^32 for bright 16-bit entries.
    const int64_t h = table->GetDepth() == 16 ? 256 * int64_t(level) : int64_t(level);
    MapLevels(table, Step::OutputHighlight, double(h), 0,
              [h](int v, int top) { return ClampTrunc(double(h * v) / double(top), top); });
    return 1;
}

int CImageProcessor::LutStretch(int low, int high, CLookupTable* table) {
    if (!IsTableDepth(table)) return 1;
    const int f = table->GetDepth() == 16 ? 256 : 1;
    const int l = low * f;
    const int h = high * f;
    MapLevels(table, Step::Stretch, l, h,
              [l, h](int v, int top) { return ClampTrunc((v - l) * double(top) / double(h - l), top); });
    return 1;
}

int CImageProcessor::LutScale(CLookupTable* table, float factor) {
    if (!IsTableDepth(table)) return 0;
    const double f = factor;
    MapEntries(table, [f](int v, int top) { return ClampTrunc(std::trunc(v * f), top); });
    return 1;
}

int CImageProcessor::LutInvert(CLookupTable* table) {
    MapEntries(table, [](int v, int top) { return top - v; });
    return 1;
}

int CImageProcessor::LutThreshold(int threshold, CLookupTable* table) {
    if (!IsTableDepth(table)) return 0;
    const int t = threshold;
    if (table->GetDepth() == 8) {
        const float k = 255.0f;
        const float c = float(double(t) - 255.0 * t);
        // A sample equal to the threshold is black, as in the luminance threshold (strictly above is
        // white): a grey level would show as grey in a black-and-white preview.
        MapEntries(table,
                   [&](int v, int top) { return v == t ? 0 : ClampTrunc(std::ceil(double(k) * v + double(c)), top); });
    } else {
        const float k = 128.24853515625f;  // the float nearest 65535/511
        const float c = float(256.0 * t - 256.0 * double(k) * t);
        MapEntries(table, [&](int v, int top) { return ClampTrunc(std::ceil(double(k) * v + double(c)), top); });
    }
    return 1;
}

int CImageProcessor::LutFromCurve(CLookupTable* table, const int curve[256]) {
    if (!table || !curve) return 0;
    if (table->GetDepth() == 8) {
        auto d = table->Data8();
        for (int i = 0; i < 256; ++i) d[i] = uint8_t(curve[i] & 0xFF);
        return 1;
    }
    if (table->GetDepth() == 16) {
        CLookupTable tmp(8);
        LutFromCurve(&tmp, curve);
        return Lut8To16(&tmp, table);
    }
    return 0;
}

int CImageProcessor::Lut8To16(const CLookupTable* src8, CLookupTable* dst16) {
    if (!src8 || !dst16 || src8->GetDepth() != 8 || dst16->GetDepth() != 16) return 0;
    auto s = src8->Data8();
    auto d = dst16->Data16();
    for (int i = 1; i < 256; ++i) {
        const int base = 255 * s[i - 1];
        const int step = int(s[i]) - int(s[i - 1]);
        for (int j = 0; j < 256; ++j) d[(i - 1) * 256 + j] = uint16_t(base + step * j);
    }
    // The top block (65280 and above) is left as it was: a fresh table keeps it at the identity.
    // Scans and settings made so far depend on that, so it stays.
    return 1;
}

int CImageProcessor::Lut16To8(CLookupTable* dst8, const CLookupTable* src16) {
    if (!dst8 || !src16 || dst8->GetDepth() != 8 || src16->GetDepth() != 16) return 0;
    auto s = src16->Data16();
    auto d = dst8->Data8();
    for (int k = 0; k < 255; ++k) {
        const int a = s[256 * k + 255] / 256;
        const int b = s[256 * k + 256] / 256;
        d[k] = uint8_t(a + (b - a) / 255);
    }
    // Entry 255 is left as it was (the identity in a fresh table), as the table has always been built.
    return 1;
}

int CImageProcessor::ComposeLut16(const CLookupTable* outer, const CLookupTable* inner, CLookupTable* dst) {
    if (!outer || !inner || !dst || outer->GetDepth() != 16 || inner->GetDepth() != 16 || dst->GetDepth() != 16)
        return 0;
    auto a = outer->Data16();
    auto d = dst->Data16();
    if (dst == inner || dst == outer) {
        // Composing into one of the inputs: work from a copy so no entry is read after it changed.
        CLookupTable copyIn(*inner), copyOut(*outer);
        return ComposeLut16(&copyOut, &copyIn, dst);
    }
    auto b = inner->Data16();
    for (size_t i = 0; i < 65536; ++i) d[i] = a[b[i]];
    return 1;
}

int CImageProcessor::ApplyLutRgb(CImageBuffer* image, int channel, const CLookupTable* table) {
    if (channel < 0 || channel > 2) return 0;
    if (!image || !table) return 0;
    const int bits = image->GetBitsPerChannel();
    if (bits != 8 && bits != 16) return 1;
    if (!image->GetPixels() || image->GetChannels() != 3 || table->GetDepth() != bits) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (bits == 8)
        ApplyTable(image->GetPixels() + channel, n, 3, table->Data8().data());
    else
        ApplyTable(reinterpret_cast<uint16_t*>(image->GetPixels()) + channel, n, 3, table->Data16().data());
    return 1;
}

int CImageProcessor::ApplyLutsRgb(CImageBuffer* image, const CLookupTable* red, const CLookupTable* green,
                                  const CLookupTable* blue) {
    if (!image || !image->GetPixels() || image->GetChannels() != 3) return 0;
    const int bits = image->GetBitsPerChannel();
    if (bits != 8 && bits != 16) return 0;
    const CLookupTable* t[3] = {red, green, blue};
    for (auto* table : t)
        if (table && table->GetDepth() != bits) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (bits == 8) {
        uint8_t ident[256];
        for (int i = 0; i < 256; ++i) ident[i] = uint8_t(i);
        const uint8_t* r = red ? red->Data8().data() : ident;
        const uint8_t* g = green ? green->Data8().data() : ident;
        const uint8_t* b = blue ? blue->Data8().data() : ident;
        uint8_t* p = image->GetPixels();
        for (size_t i = 0; i < n; ++i, p += 3) {
            p[0] = r[p[0]];
            p[1] = g[p[1]];
            p[2] = b[p[2]];
        }
    } else {
        for (int c = 0; c < 3; ++c)
            if (t[c]) ApplyTable(reinterpret_cast<uint16_t*>(image->GetPixels()) + c, n, 3, t[c]->Data16().data());
    }
    return 1;
}

int CImageProcessor::ApplyLutGrey(CImageBuffer* image, const CLookupTable* table) {
    if (!image || !table) return 0;
    const int bits = image->GetBitsPerChannel();
    if (bits != 8 && bits != 16) return 0;
    if (!image->GetPixels() || image->GetChannels() != 1 || table->GetDepth() != bits) return 0;
    const size_t n = size_t(image->GetWidth()) * size_t(image->GetHeight());
    if (bits == 8)
        ApplyTable(image->GetPixels(), n, 1, table->Data8().data());
    else
        ApplyTable(reinterpret_cast<uint16_t*>(image->GetPixels()), n, 1, table->Data16().data());
    return 1;
}

}  // namespace k470::image
