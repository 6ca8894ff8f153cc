// The film strip in the simulated holder: where its frames lie, what a negative and a positive
// transmit, the light it is seen in, and a bed that stays as it was without a strip.

#include "simulator/scanner/physics/K470Physics.h"
#include "simulator/scanner/physics/SimFilmStrip.h"

#include <gtest/gtest.h>

namespace k470::sim {
namespace {

using L = FilmHolderLayout;

// Bed coordinates of a point of frame k given in picture pixels (560 x 360, landscape).
std::pair<double, double> bedOfPicture(int k, double px, double py) {
    const double xIn = L::kFrameLeft + (L::kPictureHeight - py) / L::kDpi;
    const double yIn = L::kFrameTop + k * L::kFramePitch + px / L::kDpi;
    return {BedLayout::kOriginX + xIn * 1200.0, BedLayout::kOriginY + yIn * 1200.0};
}

TEST(FilmStrip, NegativeCarriesTheChartUnderAnOrangeMask) {
    SimFilmStrip strip(FilmKind::Negative);
    const SimDocument paper = SimDocument::chart();
    strip.setBase(&paper, 1.0f);
    // Grey steps: the lighter the picture, the denser the film, by the same factor in every channel.
    const auto light = strip.at(bedOfPicture(0, 80.5, 70.5).first, bedOfPicture(0, 80.5, 70.5).second);
    const auto dark = strip.at(bedOfPicture(0, 480.5, 70.5).first, bedOfPicture(0, 480.5, 70.5).second);
    for (size_t c = 0; c < 3; ++c) EXPECT_LT(light[c], dark[c]);
    EXPECT_NEAR(light[0] / dark[0], light[2] / dark[2], 1e-4);
    // The mask: red passes most, blue least.
    EXPECT_GT(dark[0], dark[1]);
    EXPECT_GT(dark[1], dark[2]);
    // Frame numbers: frame 2 has three bars, frame 0 one.
    auto bar = [&](int k, double px) {
        const auto [x, y] = bedOfPicture(k, px, 300.5);
        return strip.at(x, y)[0];
    };
    EXPECT_NEAR(bar(0, 46), bar(2, 94), 1e-6);
    EXPECT_LT(bar(0, 94), bar(2, 94)) << "no third bar on frame 0: white field, dense film";
    // Beside the strip the bed is seen as it is.
    EXPECT_EQ(strip.at(BedLayout::kOriginX + 1200.0, BedLayout::kOriginY + 1200.0),
              paper.at(BedLayout::kOriginX + 1200.0, BedLayout::kOriginY + 1200.0));
}

// The frame's exposure reaches past the holder's window on every side, continuing the picture's edge;
// beyond that lies unexposed film.
TEST(FilmStrip, TheExposureReachesPastTheWindow) {
    SimFilmStrip strip(FilmKind::Negative);
    const SimDocument paper = SimDocument::chart();
    strip.setBase(&paper, 1.0f);
    const auto t = [&](double px, double py) {
        const auto [x, y] = bedOfPicture(1, px, py);
        return strip.at(x, y);
    };
    const auto unexposed = FilmModel::negativeTransmittance({0, 0, 0});
    const double along = L::kExposureMarginAlong, across = L::kExposureMarginAcross;
    struct Case {
        double px, py;        // outside the window, within the margin
        double edgeX, edgeY;  // the picture pixel it continues
    };
    for (const Case& c : {Case{-along + 0.5, 70.5, 0.5, 70.5}, Case{559.5 + along, 70.5, 559.5, 70.5},
                          Case{80.5, -across + 1.5, 80.5, 0.5}, Case{80.5, 359.5 + across - 1, 80.5, 359.5}}) {
        SCOPED_TRACE(testing::Message() << c.px << ", " << c.py);
        EXPECT_EQ(t(c.px, c.py), t(c.edgeX, c.edgeY));
    }
    for (const auto& [px, py] : {std::pair{-along - 1.5, 70.5}, std::pair{80.5, 360.5 + across + 1}}) {
        const auto v = t(px, py);
        for (size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(v[c], unexposed[c]) << px << ", " << py;
    }
}

TEST(FilmStrip, PositiveTransmitsThePictureAndLinesMatchPoints) {
    SimFilmStrip strip(FilmKind::Positive);
    const SimDocument paper = SimDocument::chart();
    strip.setBase(&paper, 0.5f);
    const auto [x, y] = bedOfPicture(1, 80.5, 190.5);  // the red patch
    const auto red = strip.at(x, y);
    EXPECT_FLOAT_EQ(red[0], 0.5f * srgbToLinear(200));
    EXPECT_FLOAT_EQ(red[1], 0.5f * srgbToLinear(40));
    // A whole line across strip and bed gives what the points give.
    const int first = static_cast<int>(SimFilmStrip::leftPixel()) - 50, count = 2000;
    std::vector<float> out(count);
    const float* line = strip.line(y, 1, first, count, out.data());
    for (int i = 0; i < count; i += 37) EXPECT_FLOAT_EQ(line[i], strip.at(first + i + 0.5, y)[1]) << i;
}

TEST(FilmStrip, InTheUnitsLightShowsOnlyBelowTheHoldersEdge) {
    SimFilmStrip strip(FilmKind::Negative);
    const SimTransparencyUnit unit;
    strip.setBase(&unit, unit.opening, unit.bottom);
    // The strip's edge within the box's width: in the box's rows, where the unit calibrates, the bare
    // light of the box; below the box's lower edge, where the holder begins, the film. Lines agree.
    const double x = SimFilmStrip::leftPixel() + 100.5;
    const int first = static_cast<int>(SimFilmStrip::leftPixel()) - 50, count = 400;
    std::vector<float> out(count);
    for (const auto& [y, film] : {std::pair{unit.top + 100.0, false}, std::pair{unit.bottom + 100.0, true}}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(strip.at(x, y) != unit.at(x, y), film);
        const float* line = strip.line(y, 0, first, count, out.data());
        for (int i = 0; i < count; i += 23) EXPECT_FLOAT_EQ(line[i], strip.at(first + i + 0.5, y)[0]) << i;
    }
}

TEST(FilmStrip, ShowsInTheLightOfTheLitLamp) {
    K470Physics physics(SimDocument::chart());
    EXPECT_FALSE(physics.film()) << "no strip without the switch";
    physics.layFilm(SimFilmStrip(FilmKind::Positive));
    ASSERT_TRUE(physics.film());
    // The unit comes with the strip: its lamp lights.
    physics.lamp().register03Written(0x30, 0, 0);
    EXPECT_TRUE(physics.lamp().lit(0));
    physics.layFilm(std::nullopt);
    EXPECT_FALSE(physics.lamp().lit(0));
}

TEST(FilmStrip, SwitchesFromTheEnvironment) {
    std::string error;
    ::setenv("K470_SIM_FILM", "slide", 1);
    EXPECT_FALSE(SimFilmStrip::fromEnvironment(error));
    EXPECT_NE(error.find("neither"), std::string::npos);
    error.clear();
    ::setenv("K470_SIM_FILM", "neg", 1);
    ::setenv("K470_SIM_FILM_IMAGE", "/nonexistent/picture.png", 1);
    auto strip = SimFilmStrip::fromEnvironment(error);
    ASSERT_TRUE(strip) << "an unreadable picture leaves the chart";
    EXPECT_EQ(strip->kind(), FilmKind::Negative);
    EXPECT_FALSE(error.empty());
    ::unsetenv("K470_SIM_FILM");
    ::unsetenv("K470_SIM_FILM_IMAGE");
    error.clear();
    EXPECT_FALSE(SimFilmStrip::fromEnvironment(error));
    EXPECT_TRUE(error.empty());
}

}  // namespace
}  // namespace k470::sim
