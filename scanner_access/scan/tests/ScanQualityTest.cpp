// What the scans look like on the simulated K470: a document image comes back as itself, the colour
// rows register at 300 and 1200 dpi (and visibly do not with the rows swapped), the chip's gamma
// follows the caller's curves, and a second scan reuses the first one's calibration.

#include "scanner_access/scan/tests/ScanFixture.h"
#include "scanner_access/scan/tests/ScanImage.h"

#include "scanner_access/chip/AsicDevice.h"
#include "simulator/scanner/physics/SimDocument.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace k470::velkaro::test {
namespace {

using ScanQuality = ScanOnSim;

// Tables for the set-up record as the driver adapter hands them on: out = in^(1/gamma), per channel.
std::vector<uint16_t> gammaTables(double gamma) {
    std::vector<uint16_t> t(3 * 65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        const double v = std::trunc(65535.0 * std::pow(i / 65535.0, 1.0 / gamma) + 0.5);
        t[i] = t[65536 + i] = t[2 * 65536 + i] = static_cast<uint16_t>(std::min(65535.0, v));
    }
    return t;
}

// An sRGB document of smooth gradients, a wave and a few solid blocks with sharp edges.
struct Document {
    static constexpr int kSize = 360;  // 1.2 in at 300 dpi
    std::vector<uint8_t> rgb = std::vector<uint8_t>(size_t(kSize) * kSize * 3);
    Document() {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
                p[0] = static_cast<uint8_t>(30 + 190 * x / kSize);
                p[1] = static_cast<uint8_t>(30 + 190 * y / kSize);
                p[2] = static_cast<uint8_t>(std::lround(128 + 90 * std::sin(2 * M_PI * (x + y) / 180.0)));
                if (x >= 200 && x < 260 && y >= 80 && y < 140) p[0] = 20, p[1] = 60, p[2] = 200;
                if (x >= 60 && x < 150 && y >= 220 && y < 250) p[0] = 230, p[1] = 200, p[2] = 25;
            }
    }
    uint8_t at(int x, int y, int c) const { return rgb[(size_t(y) * kSize + x) * 3 + c]; }
    bool writePpm(const std::filesystem::path& file) const {
        std::ofstream out(file, std::ios::binary);
        out << "P6\n" << kSize << " " << kSize << "\n255\n";
        out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return bool(out);
    }
};

double psnr(double meanSquare) { return 10.0 * std::log10(255.0 * 255.0 / std::max(meanSquare, 1e-9)); }

// Where a scan of the document window (0.1, 0.1) in at 300 dpi sits best on what the document
// should give: scan pixel (i, j) covers document pixel (30 + i, 30 + j); the placements around it are
// tried and the best one's PSNR is kept.
struct Match {
    double db = 0;
    int dx = 0, dy = 0;
};
template <typename Expected>
Match bestMatch(const ImageView& v, Expected expected) {
    Match m;
    double best = 1e300;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            double sum = 0;
            for (uint32_t j = 0; j < v.lines; ++j)
                for (uint32_t i = 0; i < v.width; ++i)
                    for (uint32_t c = 0; c < 3; ++c) {
                        const double d = v.at(i, j, c) - expected(30 + int(i) + dx, 30 + int(j) + dy, int(c));
                        sum += d * d;
                    }
            const double mse = sum / (double(v.width) * v.lines * 3);
            if (mse < best) best = mse, m.dx = dx, m.dy = dy;
        }
    m.db = psnr(best);
    return m;
}

class DocumentScan : public ScanOnSim {
protected:
    // The document, given to the simulator the way a user gives it (K470_SIM_DOCUMENT).
    void SetUp() override {
        ScanOnSim::SetUp();
        const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "k470-scan-document.ppm";
        ASSERT_TRUE(doc.writePpm(file));
        ::setenv("K470_SIM_DOCUMENT", file.c_str(), 1);
        ::setenv("K470_SIM_DOCUMENT_DPI", "300", 1);
        sim::SimDocument fromUser = sim::SimDocument::fromEnvironment();
        ::unsetenv("K470_SIM_DOCUMENT");
        ::unsetenv("K470_SIM_DOCUMENT_DPI");
        std::filesystem::remove(file);
        ASSERT_FALSE(fromUser.isChart()) << fromUser.error();
        physics->setDocument(std::move(fromUser));
    }
    // 1 x 1 in at 300 dpi, 24-bit colour through the 2.2 curves.
    Scan scanDocument() {
        ScanSetupRecord r = window(0.1, 0.1, 1.1, 1.1, 300);
        r.gammaTables = curves.data();
        return scan(r);
    }
    // Down the page: the best placement within a pixel, and the block's top edge (document row 80,
    // line 50 of a window from row 30) between lines 49 and 50 within a line.
    void expectDownWithinAPixel(const Scan& img, const Match& m) {
        const ImageView v{img.bytes, img.width, img.lines, 3, 1};
        EXPECT_LE(std::abs(m.dy), 1);
        EXPECT_NEAR(fallingEdge(v.column(200, 0), 30), 49.5, 1.0);
    }
    const Document doc;
    const std::vector<uint16_t> curves = gammaTables(2.2);
};

// After calibration to the model's own target whites, a 300 dpi 24-bit colour scan through a 2.2
// curve gives back the document's sRGB codes: the best placement is within a pixel of where the
// window asks, and there it matches with at least 30 dB. Each channel's white maps the print paper
// to full scale, so neither a brighter nor a tinted rendering comes out.
TEST_F(DocumentScan, ScannedAtItsResolutionItReproducesTheDocument) {
    const Scan img = scanDocument();
    ASSERT_EQ(img.start, 0);
    EXPECT_EQ(s().lastStatus, 0u);
    ASSERT_EQ(img.width, 300u);
    ASSERT_EQ(img.lines, 300u);
    const ImageView v{img.bytes, img.width, img.lines, 3, 1};
    const Match m = bestMatch(v, [&](int x, int y, int c) { return double(doc.at(x, y, c)); });
    std::printf("document against scan: %.1f dB at (%d, %d) pixels\n", m.db, m.dx, m.dy);
    EXPECT_GE(m.db, 30.0);
    EXPECT_LE(std::abs(m.dx), 1);
    expectDownWithinAPixel(img, m);
    // In the light tones each channel gives the document's light within a few per cent (the dark
    // tones carry the black level the calibration leaves): white targets that rendered the paper
    // brighter or tinted would be off by up to 16 %.
    for (uint32_t c = 0; c < 3; ++c) {
        double ratio = 0;
        int n = 0;
        for (uint32_t j = 0; j < v.lines; ++j)
            for (uint32_t i = 0; i < v.width; ++i) {
                const double light = sim::srgbToLinear(doc.at(30 + int(i) + m.dx, 30 + int(j) + m.dy, int(c)));
                if (light < 0.35 || light > 0.8) continue;
                ratio += std::pow(v.at(i, j, c) / 255.0, 2.2) / light;
                ++n;
            }
        ASSERT_GT(n, 1000) << "channel " << c;
        EXPECT_NEAR(ratio / n, 1.0, 0.03) << "channel " << c;
    }
}

struct BarEdges {
    double top = -1, bottom = -1;
};

// The top and bottom edges of a horizontal dark bar, in lines, for one channel, from the column
// profile averaged over the columns of one parity (or all).
BarEdges barEdges(const ImageView& v, uint32_t c, int parity) {
    std::vector<double> profile(v.lines, 0.0);
    for (uint32_t x = 0; x < v.width; ++x) {
        if (parity >= 0 && int(x % 2) != parity) continue;
        for (uint32_t y = 0; y < v.lines; ++y) profile[y] += v.at(x, y, c);
    }
    BarEdges e;
    e.top = fallingEdge(profile, 0);
    std::vector<double> reversed(profile.rbegin(), profile.rend());
    const double fromEnd = fallingEdge(reversed, 0);
    if (fromEnd >= 0) e.bottom = double(v.lines - 1) - fromEnd;
    return e;
}

// The chart's bar at 3.5..3.6 in: the edges of R, G and B lie on the same line within one, at 300
// and at 1200 dpi (where the odd pixels come from the staggered rows, so each parity is checked on
// its own). With the sensor's red and blue rows swapped the same check sees the channels apart.
TEST_F(ScanQuality, ColourEdgesRegisterAcrossTheRowsAndNotWithTheRowsSwapped) {
    auto spread = [&](uint16_t dpi, bool perParity) {
        const Scan img = scan(window(1.0, 3.3, 1.25, 3.8, dpi), 200);
        EXPECT_EQ(img.start, 0) << dpi;
        if (img.start != 0) return 1e9;
        const ImageView v{img.bytes, img.width, img.lines, 3, 1};
        double lo = 1e9, hi = -1e9;
        for (int parity : perParity ? std::vector<int>{0, 1} : std::vector<int>{-1})
            for (uint32_t c = 0; c < 3; ++c) {
                const BarEdges e = barEdges(v, c, parity);
                EXPECT_NEAR(e.bottom - e.top, 0.1 * dpi, 1.0) << dpi << " dpi, channel " << c;
                lo = std::min({lo, e.top, e.bottom - 0.1 * dpi});
                hi = std::max({hi, e.top, e.bottom - 0.1 * dpi});
            }
        return hi - lo;
    };
    for (uint16_t dpi : {300, 1200}) EXPECT_LE(spread(dpi, dpi == 1200), 1.0) << dpi << " dpi";

    physics->sensor().setColourRowsSwapped(true);
    // Red and blue are each read 48 steps from where the library expects them.
    for (uint16_t dpi : {300, 1200}) EXPECT_GT(spread(dpi, false), 48.0 * dpi / 1200 - 2) << dpi << " dpi";
}

// The chip's gamma is the caller's curve: a 2.2 scan of the chart's greys and paper and ink gives, for
// every pixel, the 2.2 curve of what the 1.0 scan of the same place gave (within the 1.0 scan's
// 8-bit step, and one level); the tables the chip holds are the construction's.
TEST_F(ScanQuality, GammaTwoPointTwoIsTheCurveOfTheLinearScan) {
    // The lamp is hot, so its drift between the two scans stays well below a level.
    ASSERT_TRUE(s().asic->SetLampState(0, 1));
    bench.clock().advance(300'000);
    // Grey patches from 7.0 in on, paper and ink bars around them.
    const ScanSetupRecord area = window(4.3, 6.3, 8.3, 6.9, 100);
    const std::vector<uint16_t> linear = gammaTables(1.0), curve = gammaTables(2.2);
    ScanSetupRecord r1 = area;
    r1.gammaTables = linear.data();
    const Scan one = scan(r1);
    ASSERT_EQ(one.start, 0);
    for (int c = 0; c < 3; ++c) {
        const auto t = bench.device().gammaTable(c);
        for (int k = 0; k < 256; ++k) ASSERT_NEAR(t[k], 256 * k, 256) << "channel " << c << " level " << k;
    }
    ScanSetupRecord r2 = area;
    r2.gammaTables = curve.data();
    const Scan two = scan(r2);
    ASSERT_EQ(two.start, 0);
    ASSERT_EQ(one.bytes.size(), two.bytes.size());
    for (int c = 0; c < 3; ++c) {
        const auto t = bench.device().gammaTable(c);
        for (int k = 1; k < 256; ++k) ASSERT_LE(t[k - 1], t[k]) << "channel " << c;
        EXPECT_NEAR(t[128], 65535 * std::pow(128 / 255.0, 2.2), 300);
    }
    auto f = [](double level) { return 255.0 * std::pow(std::min(level, 255.0) / 255.0, 1 / 2.2); };
    int outside = 0, darkest = 255, lightest = 0;
    for (size_t i = 0; i < one.bytes.size(); ++i) {
        const int l = one.bytes[i], g = two.bytes[i];
        darkest = std::min(darkest, l);
        lightest = std::max(lightest, l);
        if (g < f(l) - 1 || g > f(l + 1) + 1) {
            if (++outside <= 5) ADD_FAILURE() << "sample " << i << ": linear " << l << ", with 2.2 " << g;
        }
    }
    EXPECT_EQ(outside, 0);
    // The area held both dark and light samples.
    EXPECT_LT(darkest, 40);
    EXPECT_GT(lightest, 180);
}

// A grey field across the bed, 16-bit linear, comes out at one level and flat at every resolution:
// the calibration samples each scan's pixels at the scan's own pixel merging, so 600 and 1200 dpi
// (merging 2 and 1) are shaded like 300 dpi (merging 4). Shaded with another merging's coefficients,
// a column gets another pixel's gain (or none) and the field's level and flatness move.
TEST_F(ScanQuality, GreyFieldIsShadedToOneFlatLevelAtEveryResolution) {
    sim::SimDocument doc;
    const int w = 425, h = 100;
    doc.setImage(w, h, std::vector<uint8_t>(size_t(w) * h * 3, 179), 50.0);  // 0.45 linear
    physics->setDocument(std::move(doc));
    const std::vector<uint16_t> linear = gammaTables(1.0);
    struct Field {
        double mean[3] = {0, 0, 0};
        double worstBlock = 0;  // the largest block mean's distance from the field mean, relative
    };
    auto field = [&](uint16_t dpi) {
        ScanSetupRecord r = window(0.3, 1.0, 8.2, 1.0 + 8.0 / dpi, dpi, kModeColour, kDepth16);
        r.gammaTables = linear.data();
        const Scan img = scan(r, 8);
        Field f;
        EXPECT_EQ(img.start, 0) << dpi << " dpi";
        if (img.start != 0 || img.lines == 0) return f;
        const ImageView v{img.bytes, img.width, img.lines, 3, 2};
        // Blocks of 1/20 in across the line, each the mean over its pixels and the lines.
        const uint32_t block = dpi / 20;
        for (uint32_t c = 0; c < 3; ++c) {
            std::vector<double> means;
            for (uint32_t x0 = 0; x0 + block <= v.width; x0 += block) {
                double sum = 0;
                for (uint32_t y = 0; y < v.lines; ++y)
                    for (uint32_t x = x0; x < x0 + block; ++x) sum += v.at(x, y, c);
                means.push_back(sum / (double(block) * v.lines));
            }
            for (double m : means) f.mean[c] += m / means.size();
            for (double m : means) f.worstBlock = std::max(f.worstBlock, std::abs(m / f.mean[c] - 1));
        }
        return f;
    };
    const Field base = field(300);
    for (uint32_t c = 0; c < 3; ++c) EXPECT_GT(base.mean[c], 80.0) << "channel " << c;
    EXPECT_LT(base.worstBlock, 0.01);
    for (uint16_t dpi : {600, 1200}) {
        const Field f = field(dpi);
        std::printf("%4u dpi: R %.1f G %.1f B %.1f (300 dpi: %.1f %.1f %.1f), worst block %.2f %%\n", dpi, f.mean[0],
                    f.mean[1], f.mean[2], base.mean[0], base.mean[1], base.mean[2], 100 * f.worstBlock);
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(f.mean[c] / base.mean[c], 1.0, 0.01) << dpi << " dpi, channel " << c;
        EXPECT_LT(f.worstBlock, 0.01) << dpi << " dpi";
    }
}

// The front end's register writes in a stretch of the wire log: (AFE address, value).
std::vector<std::pair<uint8_t, uint16_t>> afeWrites(const std::vector<sim::WireEntry>& wire) {
    std::vector<std::pair<uint8_t, uint16_t>> out;
    uint8_t address = 0, high = 0;
    for (const sim::WireEntry& e : wire) {
        if (e.kind != sim::WireKind::ControlOut || e.wValue != 0x83 || e.data.size() < 2) continue;
        for (size_t i = 0; i + 1 < e.data.size(); i += 2) {
            const uint8_t reg = e.data[i], value = e.data[i + 1];
            if (reg == 0x51)
                address = value;
            else if (reg == 0x3A)
                high = value;
            else if (reg == 0x3B)
                out.emplace_back(address, uint16_t(high << 8 | value));
        }
    }
    return out;
}

size_t countIn(const std::vector<std::pair<uint8_t, uint16_t>>& writes, uint8_t from, uint8_t to) {
    return size_t(
        std::count_if(writes.begin(), writes.end(), [&](auto& w) { return w.first >= from && w.first <= to; }));
}

// A second scan at the same resolution: no offset or gain search on the front end (at most the one
// setting of each), no warm-up, only the bright profile sampled, the shading uploaded again, the
// scan count 2 in the cache, and far less time.
TEST_F(ScanQuality, SecondScanReusesTheCalibrationOfTheFirst) {
    auto cacheCount = [&] {
        const std::vector<uint8_t> block = bench.device().cacheBlock();
        return block.size() >= cache::kScanCount + 2 ? block[cache::kScanCount] | block[cache::kScanCount + 1] << 8
                                                     : -1;
    };
    bench.device().clearWireLog();
    progress->text_.clear();
    uint64_t t0 = bench.clock().nowMs();
    ASSERT_EQ(scan(window(1, 1, 2, 2, 300)).start, 0);
    const uint64_t first = bench.clock().nowMs() - t0;
    const auto firstAfe = afeWrites(bench.device().wireLog());
    const std::string firstText = progress->text_;
    const auto firstSlots = bench.device().shadingSlots().size();
    EXPECT_EQ(cacheCount(), 1);

    bench.device().clearWireLog();
    progress->text_.clear();
    t0 = bench.clock().nowMs();
    ASSERT_EQ(scan(window(1, 1, 2, 2, 300)).start, 0);
    const uint64_t second = bench.clock().nowMs() - t0;
    const auto secondAfe = afeWrites(bench.device().wireLog());
    const std::string text = progress->text_;

    // The first scan searched offsets and gains, trying codes; the second one only sets codes the
    // first one arrived at (the cache's, then the calibration's), far fewer times.
    const size_t firstTries = countIn(firstAfe, 0x20, 0x22) + countIn(firstAfe, 0x28, 0x2A);
    const size_t secondTries = countIn(secondAfe, 0x20, 0x22) + countIn(secondAfe, 0x28, 0x2A);
    EXPECT_LT(secondTries * 2, firstTries);
    for (const auto& w : secondAfe) {
        if (w.first < 0x20 || w.first > 0x2A) continue;
        EXPECT_TRUE(std::find(firstAfe.begin(), firstAfe.end(), w) != firstAfe.end())
            << "front-end register " << int(w.first) << " := " << w.second << " was not a setting of the first scan";
        EXPECT_NE(w.second & 0xFF, 0xFF) << "an offset probe in the second scan";
    }
    EXPECT_NE(firstText.find("Warming Up Lamp"), std::string::npos) << firstText;
    EXPECT_EQ(text.find("Warming Up Lamp"), std::string::npos) << text;
    EXPECT_EQ(text.find("Deciding Analog Gain"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sampling DSNU Profile"), std::string::npos) << text;
    EXPECT_NE(text.find("Sampling PRNU Profile"), std::string::npos) << text;
    // The shading went to the chip again.
    const auto wire = bench.device().wireLog();
    EXPECT_TRUE(std::any_of(wire.begin(), wire.end(), [](const sim::WireEntry& e) {
        return e.kind == sim::WireKind::BulkOut && e.transferred > 4096;
    }));
    EXPECT_EQ(bench.device().shadingSlots().size(), firstSlots);
    EXPECT_EQ(cacheCount(), 2);
    EXPECT_EQ(s().scanCount, 2u);
    std::printf("first scan %.1f s, second %.1f s (virtual)\n", first / 1000.0, second / 1000.0);
    EXPECT_LT(second * 2, first);
}

}  // namespace
}  // namespace k470::velkaro::test
