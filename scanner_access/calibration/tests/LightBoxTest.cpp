// The transparency path's searches on a simulated scanner fitted with a transparency unit: the light
// box found and placed, a box out of view or an unlit unit left with the previous placement, and the
// check that the unit's lamp lights.

#include "scanner_access/calibration/tests/CalibrationFixture.h"
#include "scanner_access/chip/AsicDevice.h"
#include "scanner_access/model/ModelTables.h"

#include <cstdlib>
#include <optional>

namespace k470::velkaro::test {

namespace {

// A model like the K470 whose accessory codes name unit row 7 (70 mm light box, 10 mm search, its
// lamp without lumen control), and that unit: light box 30 mm across and 40 mm down from the mark,
// film window 2.6 mm in from the box's edge.
constexpr uint32_t kUnitRow = 7;
const TransparencyUnitProfile kTestUnit = {"TU-7", 0, 70.0f, 60.0f, 30.0f, 40.0f, 20.0f, 2.6f, 0xFF};

// Where the open places the light box of that unit (sensor pixels): 354 + round(30 mm) - round(2.6 mm).
constexpr int kExpectedWindowLeft = 354 + 1417 - 123;

}  // namespace

class TransparencyOnSim : public CalibrationOnSim {
protected:
    void SetUp() override {
        model_ = modelProfile(0);
        for (uint32_t& row : model_.transparencyUnitRows) row = kUnitRow;
        overrideModelForTest(&model_, kUnitRow, &kTestUnit);
        physics->fitTransparencyUnit(unit);
        CalibrationOnSim::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(s().transparencyUnitRow, kUnitRow);
        ASSERT_EQ(s().transparencyReferenceX, kExpectedWindowLeft);
        // What the set-up and the scan start leave for a film scan: the unit's lamp lit, the front end preset.
        s().transparency = true;
        ASSERT_FALSE(SelectLamp(s(), calibration()));
        ASSERT_FALSE(PresetAfe(s(), calibration()));
        s().lastStatus = 0;
        progress->take();
    }
    void TearDown() override {
        CalibrationOnSim::TearDown();
        overrideModelForTest(nullptr, 0, nullptr);
    }

    // The fields a search that finds nothing must leave alone.
    struct Placement {
        uint16_t windowLeft, x, y;
        int16_t calibration;
        bool operator==(const Placement&) const = default;
    };
    Placement placement() {
        return {s().transparencyReferenceX, s().lightBoxX, s().lightBoxY, s().transparencyCalibrationPosition};
    }

    std::optional<sim::SimTransparencyUnit> unit = sim::SimTransparencyUnit{};

private:
    ModelProfile model_{};
};

TEST_F(TransparencyOnSim, LightBoxFoundPlacesTheFilmWindowAndTheCalibrationAboveTheHolder) {
    const sim::SimTransparencyUnit box = *unit;
    const uint64_t t0 = nowMs();
    EXPECT_EQ(DetectLightBox(s(), calibration(), true), 0u);
    EXPECT_EQ(s().lastStatus, 0u);
    ASSERT_TRUE(s().lightBoxFound);
    EXPECT_LT(nowMs() - t0, 20000u);

    // Across: the box's left edge to a few pixels (the search reads at 300 dpi), the window 2.6 mm in.
    EXPECT_NEAR(s().transparencyReferenceX, box.left, 8);
    EXPECT_EQ(s().lightBoxX, s().transparencyReferenceX + 123);
    // Down: the holder's edge is where the light falls; the window lies 10 mm (472 steps) below it
    // and the calibration strip 7.6 mm (359 steps) above it, inside the lit opening.
    EXPECT_NEAR(s().lightBoxY, box.bottom + 472, 12);
    EXPECT_NEAR(s().transparencyCalibrationPosition, box.bottom - 359, 12);
    EXPECT_GT(s().transparencyCalibrationPosition, box.top);
    EXPECT_EQ(s().carriagePosition, 0);  // sent home

    const std::string text = progress->take();
    EXPECT_EQ(text.rfind("\n Detecting LightBox Position...", 0), 0u) << text;
    EXPECT_NE(text.find("Over!\n ==>> Mark Edge:(X:01"), std::string::npos) << text;

    // The scan start then goes to the calibration position and checks the unit's lamp there.
    ASSERT_EQ(s().MoveCarriage(s().transparencyCalibrationPosition, 1.2f), 0u);
    EXPECT_FALSE(CheckTransparencyKit(s(), calibration()));
    EXPECT_EQ(s().lastStatus, 0u);
}

TEST_F(TransparencyOnSim, SearchWithTheUnitDarkWarnsAndKeepsThePlacement) {
    physics->fitTransparencyUnit(std::nullopt);
    const Placement before = placement();
    const uint64_t t0 = nowMs();
    EXPECT_EQ(DetectLightBox(s(), calibration(), true), 0u);  // a dark lamp is no failure of this search
    const uint64_t spent = nowMs() - t0;
    EXPECT_GE(spent, 20000u);  // the luminance check waited for the lamp, then the search went on
    EXPECT_LT(spent, 30000u);
    EXPECT_EQ(s().lastStatus, 23u);
    EXPECT_FALSE(s().lightBoxFound);
    EXPECT_TRUE(placement() == before);
    const std::string text = progress->take();
    EXPECT_NE(text.find("Over!\n ==>> Mark Edge:(X:"), std::string::npos) << text;
}

struct MisplacedBox {
    const char* name;
    double left, bottom;
};

class LightBoxOutOfView : public TransparencyOnSim, public ::testing::WithParamInterface<MisplacedBox> {
protected:
    LightBoxOutOfView() {
        unit->left = GetParam().left;
        unit->bottom = GetParam().bottom;
    }
};

TEST_P(LightBoxOutOfView, LitButNotFoundWarnsWith23AndKeepsThePlacement) {
    const Placement before = placement();
    const uint64_t t0 = nowMs();
    EXPECT_EQ(DetectLightBox(s(), calibration(), true), 0u);
    EXPECT_LT(nowMs() - t0, 20000u);  // the lamp was seen lit at once
    EXPECT_EQ(s().lastStatus, 23u);
    EXPECT_FALSE(s().lightBoxFound);
    EXPECT_TRUE(placement() == before);
}

INSTANTIATE_TEST_SUITE_P(Boxes, LightBoxOutOfView,
                         ::testing::Values(MisplacedBox{"LeftEdgeBeyondTheInchSearched", 2400.0, 2040.0},
                                           MisplacedBox{"HolderEdgeBelowTheLinesSearched", 1660.0, 2600.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransparencyOnSim, KitWhoseLampStaysDarkFailsWith24AfterTwoChecks) {
    physics->fitTransparencyUnit(std::nullopt);
    ASSERT_EQ(s().MoveCarriage(s().transparencyCalibrationPosition, 1.2f), 0u);
    const uint64_t t0 = nowMs();
    EXPECT_TRUE(CheckTransparencyKit(s(), calibration()));
    const uint64_t spent = nowMs() - t0;
    EXPECT_EQ(s().lastStatus, 24u);
    EXPECT_GE(spent, 40000u);  // two luminance checks of 20 s each
    EXPECT_LT(spent, 45000u);
}

// The scan start relights the lamp of its light path: going from film to the bed and back must
// select the other lamp each time, though the device refuses the state of a lamp not selected.
TEST_F(TransparencyOnSim, LampSelectionFollowsTheLightPathBothWays) {
    for (const bool film : {false, true, false, true}) {
        SCOPED_TRACE(film ? "to the film lamp" : "to the bed lamp");
        s().transparency = film;
        ASSERT_FALSE(SelectLamp(s(), calibration()));
        EXPECT_EQ(physics->lamp().transparencySelected(), film);
        EXPECT_EQ(s().asic->GetLampState(film ? 1 : 0), 0xFFFFFFFFu);
        EXPECT_EQ(s().asic->GetLastError(), 0u);
    }
}

}  // namespace k470::velkaro::test
