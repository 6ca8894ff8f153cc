#pragma once
// A film strip in the simulated K470's film holder. The holder is a passive light guide: the strip
// shows in the light of whichever lamp a scan lights (the reflective lamp through the guide, or a
// transparency unit's lamp), and everywhere else the bed is seen as without it. Every frame of the
// strip carries one picture: a built-in film chart, or an image file.

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulator/scanner/physics/SimDocument.h"

namespace k470::sim {

// Project's own data: where the holder keeps the strip, in inches from the document origin. A strip
// 1.5 x 6 in runs down the bed; its frames, 0.9 in across and 1.4 in down with 0.1 in between, start
// at the holder origin (3.945, 0.52), which is where the data source's film window lies.
struct FilmHolderLayout {
    static constexpr double kStripLeft = 3.645;
    static constexpr double kStripTop = 0.42;
    static constexpr double kStripWidth = 1.5;
    static constexpr double kStripHeight = 6.0;
    static constexpr double kFrameLeft = 3.945;
    static constexpr double kFrameTop = 0.52;
    static constexpr double kFrameWidth = 0.9;
    static constexpr double kFrameHeight = 1.4;
    static constexpr double kFramePitch = 1.5;
    static constexpr int kFrames = 4;
    // The strip is kept at 400 dpi; a frame's picture is 560 x 360 (1.4 x 0.9 in, landscape), laid
    // into the portrait frame turned a quarter clockwise, so the film preview's quarter turn back
    // shows it upright.
    static constexpr int kDpi = 400;
    static constexpr int kPictureWidth = 560;
    static constexpr int kPictureHeight = 360;
    // A 35 mm frame is exposed 36 x 24 mm, a little larger than the holder's window: the picture goes
    // on past the window's edges (its edge pixels continued), so a scan line that reaches a fraction
    // of a line beyond the window (the sensor's staggered row, the window rounded to the scan's
    // pixels) still sees the picture, not the unexposed film between the frames.
    static constexpr int kExposureMarginAlong = 3;   // raster rows above and below the window
    static constexpr int kExposureMarginAcross = 9;  // raster columns left and right of it
};

// Project's own film model. A negative's density per channel is its base, the orange mask of that
// channel, and the film gamma times the log exposure above the film's threshold (picture light below
// the threshold leaves only base and mask); it transmits 10^-density. A positive transmits the
// picture's linear light.
struct FilmModel {
    static constexpr float kBaseDensity = 0.05f;
    static constexpr std::array<float, 3> kMaskDensity{0.0f, 0.2f, 0.45f};  // red, green, blue
    static constexpr float kGamma = 0.6f;
    static constexpr float kThreshold = 0.005f;  // linear light that starts to expose the film
    // A positive's unexposed film between frames is black.
    static constexpr float kPositiveClear = 0.003f;
    static std::array<float, 3> negativeTransmittance(const std::array<float, 3>& linearLight);
};

enum class FilmKind { Negative, Positive };

class SimFilmStrip final : public BedView {
public:
    // pictureSrgb: 560 x 360 RGB 8-bit codes (sRGB), the picture every frame carries; empty for the
    // built-in chart (which numbers the frames).
    SimFilmStrip(FilmKind kind, const std::vector<uint8_t>& pictureSrgb = {});
    // K470_SIM_FILM=neg|pos (and K470_SIM_FILM_IMAGE); nothing without the switch. An unusable value
    // or image sets error.
    static std::optional<SimFilmStrip> fromEnvironment(std::string& error);
    // The built-in film chart of frame k as 560 x 360 sRGB codes.
    static std::vector<uint8_t> filmChart(int frame);
    // What a 560 x 360 picture file becomes (read as sRGB, stretched to the frame); false with why.
    static bool loadPicture(const std::string& path, std::vector<uint8_t>& out, std::string& error);

    FilmKind kind() const { return kind_; }
    // What the strip is seen against, the light the holder guides onto it, and the step from which
    // down the holder carries that light (above it only the base is seen).
    void setBase(const BedView* base, float light, double litFromStep = -std::numeric_limits<double>::infinity()) {
        base_ = base;
        light_ = light;
        litFrom_ = litFromStep;
    }
    // Transmittance at a point of the strip (inches from the document origin), or nothing outside it.
    std::optional<std::array<float, 3>> transmittanceAt(double xInch, double yInch) const;
    // The bed pixels and steps the strip covers.
    static double leftPixel();
    static double rightPixel();
    static double topStep();
    static double bottomStep();

    Reflectance at(double x, double y) const override;
    const float* line(double y, int c, int first, int count, float* out) const override;

private:
    FilmKind kind_;
    int cols_ = 0, rows_ = 0;
    std::vector<float> transmit_;  // cols_ x rows_ x 3 at kDpi
    const BedView* base_ = nullptr;
    float light_ = 1.0f;
    double litFrom_ = -std::numeric_limits<double>::infinity();
};

}  // namespace k470::sim
