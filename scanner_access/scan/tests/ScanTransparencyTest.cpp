// A scan of the transparency source straight through the library, on a simulated K470 fitted with a
// transparency unit of a test profile (the K470's own tables list none) and a negative strip in the
// film holder: the strip's film shows in the light of the unit's lamp with its orange mask, both where
// the calibration read the light box's bare light and beyond the box, while the bed beside the strip,
// which only the reflective lamp would light, stays dark.

#include "scanner_access/scan/tests/ScanFixture.h"

#include "scanner_access/model/ModelTables.h"

#include <algorithm>
#include <array>
#include <string>

namespace k470::velkaro::test {
namespace {

// A model like the K470 whose accessory codes name unit row 7, and that unit: a 70 x 60 mm light
// box 30 mm across and 40 mm down from the mark, the film window 2.6 mm in from the box's edge.
constexpr uint32_t kUnitRow = 7;
const TransparencyUnitProfile kTestUnit = {"TU-7", 0, 70.0f, 60.0f, 30.0f, 40.0f, 20.0f, 2.6f, 0xFF};

class TransparencyScan : public ScanOnSim {
protected:
    void SetUp() override {
        model_ = modelProfile(0);
        for (uint32_t& row : model_.transparencyUnitRows) row = kUnitRow;
        overrideModelForTest(&model_, kUnitRow, &kTestUnit);
        ScanOnSim::SetUp();
    }
    void TearDown() override {
        ScanOnSim::TearDown();
        overrideModelForTest(nullptr, 0, nullptr);
    }

    // The strip comes with the unit; the open of SetUp found no unit, so the device is opened again.
    void layStrip() {
        ASSERT_EQ(Vel_CloseDevice(), 0);
        physics->layFilm(sim::SimFilmStrip(sim::FilmKind::Negative));
        ASSERT_EQ(Vel_OpenDevice(), 0);
        ASSERT_EQ(s().transparencyUnitRow, kUnitRow);
    }

    // The window's right part lies over the strip's unexposed edge (the strip starts 3.645 in across
    // the bed), its left part over the bed beside it; 0.5 in down from the film window's top. The
    // frames themselves lie beyond the 70 mm this unit's windows may reach across.
    Scan scanStripEdge(uint16_t dpi) {
        const double stripLeft =
            (sim::BedLayout::kOriginX + sim::FilmHolderLayout::kStripLeft * 1200.0 - s().lightBoxX) / 1200.0;
        ScanSetupRecord r = window(stripLeft - 0.2, 0.5, stripLeft + 0.25, 0.7, dpi, kModeColour, kDepth8);
        r.source = kSourceTransparency;
        return scan(r);
    }

    // Mean RGB over columns [x0, x1) of every line.
    static std::array<double, 3> meanRgb(const Scan& out, uint32_t x0, uint32_t x1) {
        std::array<double, 3> m{};
        for (uint32_t y = 0; y < out.lines; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                for (int c = 0; c < 3; ++c) m[size_t(c)] += out.bytes[size_t(y) * out.lineBytes + x * 3 + c];
        for (double& v : m) v /= double(out.lines) * (x1 - x0);
        return m;
    }
    // The strip's edge 0.25 to 0.35 in into the window (0.05 to 0.15 in into the strip), within the
    // light box's width, where the calibration read the box's bare light.
    static std::array<double, 3> filmWithinTheBox(const Scan& out, uint32_t dpi) {
        return meanRgb(out, dpi / 4, dpi * 35 / 100);
    }

private:
    ModelProfile model_{};
};

// Resolutions across the unit's exposure row. The chip needs longer than the row's low-resolution
// exposures to clock a line out; a resolution the row has no exposure for is refused before any line
// is read.
struct DpiCase {
    uint16_t dpi;
    bool scans;
};

class TransparencyScanAtDpi : public TransparencyScan, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(TransparencyScanAtDpi, StripShowsInTheUnitsLightWithItsOrangeMask) {
    layStrip();
    const Scan out = scanStripEdge(GetParam().dpi);
    if (!GetParam().scans) {
        // The simulated chip fails the test on any line period it could not keep.
        EXPECT_NE(out.start, 0u);
        return;
    }
    ASSERT_EQ(out.start, 0u);
    // Sample 0.03 in, at least two pixels, in from each end: the bed beside the strip, and the strip's
    // edge beyond the light box (the box ends 0.2 in into the strip). And the strip's edge within the
    // box's width.
    const uint32_t dpi = GetParam().dpi, in = std::max<uint32_t>(2, dpi * 3 / 100),
                   band = std::max<uint32_t>(2, dpi / 50);
    const auto beside = meanRgb(out, in, in + band);
    struct Film {
        const char* where;
        std::array<double, 3> rgb;
    };
    const Film films[] = {{"within the box's width", filmWithinTheBox(out, dpi)},
                          {"beyond the box", meanRgb(out, out.width - in - band, out.width - in)}};
    EXPECT_LT(beside[0], 30.0) << "the bed beside the strip gets no light";
    for (const Film& f : films) {
        SCOPED_TRACE(f.where);
        EXPECT_GT(f.rgb[0], beside[0] + 60.0) << "the film is lit through";
        EXPECT_GT(f.rgb[0], f.rgb[1] + 10.0) << "orange mask: red above green";
        EXPECT_GT(f.rgb[1], f.rgb[2] + 10.0) << "orange mask: green above blue";
    }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, TransparencyScanAtDpi,
                         ::testing::Values(DpiCase{100, true}, DpiCase{150, false}, DpiCase{300, true},
                                           DpiCase{600, true}, DpiCase{1200, true}),
                         [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

// The calibration samples the box's light across the whole sensor line, which the chip needs longer
// to clock out than the unit's film exposures at 100 to 600 dpi last. The scan runs at the
// calibration's line period, so the film within the box's width comes out at the level of 1200 dpi
// (whose exposure outlasts any read-out) at every resolution; at the table's shorter exposure it
// came out darker by the ratio of the two periods (x0.77 to x0.80). The lamp's level follows the
// run's virtual time, which moves with the reader thread's timing, and the blue film sits near 80 of
// 255 where one 8-bit level is 1.25 %: runs land 1 to 4.5 % below the fine scan. The margin of 10 %
// keeps clear of that and still far from the fault.
TEST_F(TransparencyScan, FilmComesOutAtOneLevelWhateverTheResolutionsExposure) {
    layStrip();
    const Scan fine = scanStripEdge(1200);
    ASSERT_EQ(fine.start, 0u);
    const auto reference = filmWithinTheBox(fine, 1200);
    for (uint16_t dpi : {100, 300, 600}) {
        const Scan out = scanStripEdge(dpi);
        ASSERT_EQ(out.start, 0u) << dpi << " dpi";
        const auto film = filmWithinTheBox(out, dpi);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(film[size_t(c)] / reference[size_t(c)], 1.0, 0.10)
                << dpi << " dpi, channel " << c << ": " << film[size_t(c)] << " against " << reference[size_t(c)];
    }
}

}  // namespace
}  // namespace k470::velkaro::test
