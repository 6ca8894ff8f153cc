// Tone tables against an independent reference (gen_tone_golden.py recomputes every table from the
// formulas in Python), plus the refusals and the stale-block faults.

#include "common/image/CImageProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

using namespace k470::image;

namespace {

struct Golden {
    int depth;
    std::vector<int> entries;
};

std::map<std::string, Golden> LoadGolden() {
    std::map<std::string, Golden> out;
    std::ifstream f(K470_TONE_GOLDEN, std::ios::binary);
    std::string name;
    char c;
    while (f.get(c)) {
        if (c != '\0') {
            name += c;
            continue;
        }
        Golden g;
        g.depth = f.get();
        const size_t n = g.depth == 8 ? 256 : 65536;
        for (size_t i = 0; i < n; ++i) {
            if (g.depth == 8) {
                g.entries.push_back(f.get());
            } else {
                int lo = f.get();
                int hi = f.get();
                g.entries.push_back(lo | (hi << 8));
            }
        }
        out[name] = std::move(g);
        name.clear();
    }
    return out;
}

std::vector<int> Entries(const CLookupTable& t) {
    std::vector<int> v;
    if (t.GetDepth() == 8)
        for (auto e : t.Data8()) v.push_back(e);
    else
        for (auto e : t.Data16()) v.push_back(e);
    return v;
}

// The same fixture pixels as the generator.
const int kPix8[5][3] = {{10, 20, 30}, {200, 100, 50}, {255, 255, 255}, {0, 0, 0}, {90, 180, 45}};

std::unique_ptr<CImageBuffer> FixtureImage(int depth) {
    auto img = std::make_unique<CImageBuffer>();
    img->Create(3, uint16_t(depth), 5, 1, 300, 300);
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 3; ++c) {
            if (depth == 8) {
                img->GetPixels()[3 * i + c] = uint8_t(kPix8[i][c]);
            } else {
                uint16_t v = uint16_t(std::min(kPix8[i][c] * 257 + (c == 1 ? 3 : 0), 65535));
                std::memcpy(img->GetPixels() + 6 * i + 2 * c, &v, 2);
            }
        }
    return img;
}

std::vector<int> Curve(bool down) {
    std::vector<int> c(256);
    for (int i = 0; i < 256; ++i) c[i] = down ? 255 - i : std::min(255, int(255 * std::pow(i / 255.0, 0.5) + 0.5));
    return c;
}

using Builder = std::function<void(CImageProcessor&, CLookupTable&, const CImageBuffer&)>;

std::map<std::string, Builder> Builders() {
    std::map<std::string, Builder> b;
    b["brightness+127"] = [](auto& p, auto& t, auto&) { p.LutBrightness(127, &t); };
    b["brightness-127"] = [](auto& p, auto& t, auto&) { p.LutBrightness(-127, &t); };
    for (int a : {-127, -50, 0, 50, 127})
        b["contrast" + std::to_string(a)] = [a](auto& p, auto& t, auto& img) {
            ASSERT_EQ(p.LutContrast(&img, a, &t), 1);
        };
    for (auto [name, g] :
         std::map<std::string, float>{{"0.1", 0.1f}, {"0.45", 0.45f}, {"1.0", 1.0f}, {"2.2", 2.2f}, {"10.0", 10.0f}})
        b["gamma" + name] = [g](auto& p, auto& t, auto&) { ASSERT_EQ(p.LutGamma(g, &t), 1); };
    for (int s : {0, 30, 255})
        b["inshadow" + std::to_string(s)] = [s](auto& p, auto& t, auto&) { p.LutInputShadow(s, &t); };
    for (int h : {0, 200, 255})
        b["inhighlight" + std::to_string(h)] = [h](auto& p, auto& t, auto&) { p.LutInputHighlight(h, &t); };
    b["outshadow40"] = [](auto& p, auto& t, auto&) { p.LutOutputShadow(40, &t); };
    b["outhighlight200"] = [](auto& p, auto& t, auto&) { p.LutOutputHighlight(200, &t); };
    b["outhighlight255"] = [](auto& p, auto& t, auto&) { p.LutOutputHighlight(255, &t); };
    b["stretch10-20"] = [](auto& p, auto& t, auto&) { p.LutStretch(10, 20, &t); };
    b["stretch20-20"] = [](auto& p, auto& t, auto&) { p.LutStretch(20, 20, &t); };
    b["scale1.5"] = [](auto& p, auto& t, auto&) { p.LutScale(&t, 1.5f); };
    b["scale0.3"] = [](auto& p, auto& t, auto&) { p.LutScale(&t, 0.3f); };
    b["invert"] = [](auto& p, auto& t, auto&) { p.LutInvert(&t); };
    for (int th : {0, 128, 255})
        b["threshold" + std::to_string(th)] = [th](auto& p, auto& t, auto&) { p.LutThreshold(th, &t); };
    b["curve"] = [](auto& p, auto& t, auto&) { p.LutFromCurve(&t, Curve(false).data()); };
    b["curvedown"] = [](auto& p, auto& t, auto&) { p.LutFromCurve(&t, Curve(true).data()); };
    b["chain"] = [](auto& p, auto& t, auto& img) {
        p.LutBrightness(20, &t);
        p.LutGamma(2.2f, &t);
        p.LutContrast(&img, 30, &t);
    };
    return b;
}

}  // namespace

TEST(ToneTables, EveryBuilderMatchesTheIndependentReferenceAtBothDepths) {
    const auto golden = LoadGolden();
    ASSERT_GT(golden.size(), 60u);
    CImageProcessor p;
    int checked = 0;
    for (const auto& [name, build] : Builders()) {
        for (int depth : {8, 16}) {
            const std::string key = name + "/" + std::to_string(depth);
            auto it = golden.find(key);
            ASSERT_NE(it, golden.end()) << key;
            CLookupTable t(depth);
            auto img = FixtureImage(depth);
            build(p, t, *img);
            const auto got = Entries(t);
            const auto& want = it->second.entries;
            ASSERT_EQ(got.size(), want.size()) << key;
            size_t bad = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && bad++ < 3)
                    ADD_FAILURE() << key << " entry " << i << ": " << got[i] << " != " << want[i];
            EXPECT_EQ(bad, 0u) << key;
            ++checked;
        }
    }
    // Lut16To8 from shaped 16-bit tables.
    for (auto [key, shape] : std::map<std::string, std::function<void(CLookupTable&)>>{
             {"lut16to8gamma", [&](CLookupTable& t) { p.LutGamma(2.2f, &t); }},
             {"lut16to8invert", [&](CLookupTable& t) { p.LutInvert(&t); }}}) {
        CLookupTable t16(16), t8(8);
        shape(t16);
        ASSERT_EQ(p.Lut16To8(&t8, &t16), 1);
        EXPECT_EQ(Entries(t8), golden.at(key).entries) << key;
        ++checked;
    }
    EXPECT_EQ(checked, int(Builders().size()) * 2 + 2);
}

// 16-bit steps keep their maps of every level: a step with a setting one apart gets a map of its own,
// and a setting used again (after enough others that its map was let go, or not) gives the reference.
TEST(ToneTables, SixteenBitStepsUsedAgainGiveTheSameTables) {
    const auto golden = LoadGolden();
    CImageProcessor p;
    auto img = FixtureImage(16);
    const auto builders = Builders();
    struct Pair {
        std::string reference;
        Builder neighbour;
    };
    const Pair pairs[] = {
        {"gamma2.2", [](auto& q, auto& t, auto&) { q.LutGamma(2.3f, &t); }},
        {"contrast50", [](auto& q, auto& t, auto& i) { q.LutContrast(&i, 51, &t); }},
        {"contrast-50", [](auto& q, auto& t, auto& i) { q.LutContrast(&i, -51, &t); }},
        {"inshadow30", [](auto& q, auto& t, auto&) { q.LutInputShadow(31, &t); }},
        {"inhighlight200", [](auto& q, auto& t, auto&) { q.LutInputHighlight(201, &t); }},
        {"outshadow40", [](auto& q, auto& t, auto&) { q.LutOutputShadow(41, &t); }},
        {"outhighlight200", [](auto& q, auto& t, auto&) { q.LutOutputHighlight(201, &t); }},
        {"stretch10-20", [](auto& q, auto& t, auto&) { q.LutStretch(10, 21, &t); }},
    };
    auto run = [&](const Builder& b) {
        CLookupTable t(16);
        b(p, t, *img);
        return Entries(t);
    };
    for (int round = 0; round < 2; ++round) {
        for (const Pair& pair : pairs) {
            const auto& want = golden.at(pair.reference + "/16").entries;
            EXPECT_EQ(run(builders.at(pair.reference)), want) << pair.reference << " round " << round;
            EXPECT_NE(run(pair.neighbour), want) << pair.reference << " round " << round;
            EXPECT_EQ(run(builders.at(pair.reference)), want) << pair.reference << " round " << round;
        }
    }
}

TEST(ToneTables, RefusalsLeaveTheTableUntouched) {
    CImageProcessor p;
    auto img = FixtureImage(8);
    CLookupTable t8(8), empty(12);
    const auto before = Entries(t8);
    EXPECT_EQ(p.LutBrightness(128, &t8), 0);
    EXPECT_EQ(p.LutBrightness(-128, &t8), 0);
    EXPECT_EQ(p.LutContrast(img.get(), 128, &t8), 0);
    EXPECT_EQ(p.LutGamma(0.09f, &t8), 0);
    EXPECT_EQ(p.LutGamma(10.01f, &t8), 0);
    EXPECT_EQ(p.LutGamma(std::nanf(""), &t8), 0);
    // The mean must be read with the table's sample width, from an RGB image with pixels.
    auto img16 = FixtureImage(16);
    EXPECT_EQ(p.LutContrast(img16.get(), 10, &t8), 0);
    CImageBuffer grey;
    grey.Create(1, 8, 4, 4, 0, 0);
    EXPECT_EQ(p.LutContrast(&grey, 10, &t8), 0);
    CImageBuffer none;
    EXPECT_EQ(p.LutContrast(&none, 10, &t8), 0);
    EXPECT_EQ(Entries(t8), before);
    EXPECT_EQ(p.LutBrightness(10, &empty), 0);
    EXPECT_EQ(p.LutThreshold(10, &empty), 0);
    EXPECT_EQ(p.LutGamma(2.0f, &empty), 0);
    // Mismatched depths in conversions and composition.
    CLookupTable t16(16);
    EXPECT_EQ(p.Lut8To16(&t16, &t16), 0);
    EXPECT_EQ(p.Lut16To8(&t8, &t8), 0);
    EXPECT_EQ(p.ComposeLut16(&t8, &t16, &t16), 0);
}

TEST(ToneTables, WideningAndNarrowingLeaveTheirLastEntriesAsTheyWere) {
    CImageProcessor p;
    CLookupTable src(8), dst(16);
    p.LutInvert(&src);
    ASSERT_EQ(p.Lut8To16(&src, &dst), 1);
    auto d = dst.Data16();
    EXPECT_EQ(d[0], 255 * 255);
    EXPECT_EQ(d[65279], 0);
    for (int k = 65280; k < 65536; ++k) ASSERT_EQ(d[k], k) << k;  // the top block keeps the identity
    CLookupTable id8(8), id16(16);
    p.Lut8To16(&id8, &id16);
    for (int k = 0; k < 65280; ++k) ASSERT_EQ(id16.Data16()[k], 255 * (k / 256) + k % 256);
    CLookupTable inv16(16), narrow(8);
    p.LutInvert(&inv16);
    ASSERT_EQ(p.Lut16To8(&narrow, &inv16), 1);
    EXPECT_EQ(narrow.Data8()[0], 255);
    EXPECT_EQ(narrow.Data8()[254], 1);
    EXPECT_EQ(narrow.Data8()[255], 255);  // not written
}
