#pragma once
// What lies under the simulated K470's sensor: the reference mark and the white calibration strip
// near home, the lid, and the document on the glass (the built-in test chart, or an image file).
// Reflectances are linear, 0 to 1, per channel R, G, B.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace k470::sim {

using Reflectance = std::array<float, 3>;

// What the sensor sees along its line: the lit bed (reflected light), or a transparency unit's light
// box (transmitted light); positions as the bed's.
class BedView {
public:
    virtual ~BedView() = default;
    virtual Reflectance at(double x, double y) const = 0;
    // Channel c of what at() gives at sensor pixels first .. first + count - 1 (x = p + 0.5) of row y,
    // a whole line at once. The answer points into out (count entries) or into the view's own
    // storage, which stays valid through one more call for the same channel, first and count (a sensor
    // line reads its even and its odd pixels' rows).
    virtual const float* line(double y, int c, int first, int count, float* out) const;
};

// Project's own data: the bed as the simulator lays it out, in sensor pixels across (1200 per inch
// from the sensor's first pixel) and motor steps down (1200 per inch from the home stop).
struct BedLayout {
    // The document's top-left corner.
    static constexpr double kOriginX = 354.0;
    static constexpr double kOriginY = 591.0;
    // The black reference mark fills the corner up to these edges. Its lower edge lies the K470's
    // mark offset (6.9 mm, 326 steps) above the document's top: the reference lines the access
    // library reads for the mark start 8 steps below home, and it counts them back in.
    static constexpr double kMarkRightEdge = 278.0;
    static constexpr double kMarkBottomEdge = kOriginY - 326.0;
    // A mark printed this near home leaves no room for the calibration strip above its edge.
    static constexpr double kMarkNearHomeBottomEdge = 68.0;
    static constexpr float kMark = 0.03f;
    // The white calibration strip is faintly warm: the K470 is made to read it, per channel, at its
    // target whites 273, 271 and 266 (on the 8-bit scale, so above full scale), and its reflectances
    // stand in that ratio.
    static constexpr Reflectance kStrip{0.92f, 0.92f * 271 / 273, 0.92f * 266 / 273};
    // The paper a document image is printed on: the white the calibrated K470 reads at full scale,
    // the strip's red x 65535 / (273 x 256). An image's sRGB white is this paper.
    static constexpr float kPrintWhite = 0.92f * 65535 / (273 * 256);
    static constexpr float kLid = 0.90f;
};

// The built-in chart, in inches from the document origin. Project's own data:
// - vertical black bars 0.1 in wide at x = 0.5, 1.0, ... 7.5 in, for y from 0.5 to 3.0 in;
// - horizontal black bars 0.1 in tall at y = 3.5, 4.0, ... 6.0 in, for x from 0.5 to 8.0 in;
// - colour patches 0.9 in wide at x = 0.5 + k in, y from 6.5 to 7.5 in: red, green, blue, cyan,
//   magenta, yellow, then greys;
// - paper white 0.85 elsewhere, up to 8.5 x 11.7 in.
struct TestChart {
    static constexpr double kWidth = 8.5;
    static constexpr double kHeight = 11.7;
    static constexpr float kPaper = 0.85f;
    static constexpr float kInk = 0.04f;
    static constexpr double kBarWidth = 0.1;
    static Reflectance at(double xInch, double yInch);
    // Along y the chart has a few kinds of row; within one kind it changes only across, so a line of
    // the chart is the same for every y of its kind.
    enum class Row { Paper, VerticalBars, HorizontalBar, Patches };
    static constexpr int kRowKinds = 4;
    static Row rowAt(double yInch);
    static Reflectance across(Row row, double xInch);
    // Left edges of the vertical bars and top edges of the horizontal bars, in inches. Constant data:
    // a scan still running while the process exits may read them after every destructor has run.
    static std::span<const double> verticalBars();
    static std::span<const double> horizontalBars();
};

class SimDocument final : public BedView {
public:
    // The chart, or the image named by K470_SIM_DOCUMENT (its resolution from K470_SIM_DOCUMENT_DPI,
    // else from the file, else 300 dpi). An image that cannot be read leaves the chart in place and
    // says why in error().
    static SimDocument fromEnvironment();
    static SimDocument chart();
    // An image file read as sRGB and turned into linear reflectance (its white the print paper's);
    // false with the reason.
    bool loadImage(const std::string& path, double dpi, std::string& error);
    // The same from 8-bit sRGB pixels (row-major RGB), kept as they are.
    void setImage(int width, int height, std::vector<uint8_t> rgb, double dpi);

    // Reflectance of the bed at sensor pixel x (fractional) and step y.
    Reflectance at(double x, double y) const override;
    const float* line(double y, int c, int first, int count, float* out) const override;

    // Bed faults: no mark printed (the strip runs uniform up to home), or the mark's lower edge
    // printed too near home.
    void setMarkPrinted(bool printed) { markPrinted_ = printed; }
    void setMarkNearHome(bool nearHome) {
        markBottomEdge_ = nearHome ? BedLayout::kMarkNearHomeBottomEdge : BedLayout::kMarkBottomEdge;
    }
    bool isChart() const { return width_ == 0; }
    const std::string& error() const { return error_; }

private:
    Reflectance document(double xInch, double yInch) const;
    // A binary PPM of 8-bit samples kept as its file's mapping; false (nothing changed) for any other.
    bool mapPortablePixmap(const std::string& path, double dpi);
    // Takes a new image's size and resolution, and forgets what was worked out for the last one.
    void adopt(int width, int height, double dpi);
    const uint8_t* rowCodes(long row) const;

    int width_ = 0, height_ = 0;
    double dpi_ = 300.0;
    // The image's sRGB codes (rows of width x 3, rowBytes_ apart) and the reflectance of each code: a
    // page kept as floats would be four times its file's size, all of it fresh memory to fill at load.
    // The codes are those given to setImage, or the decoded image a loaded file left (shared by the
    // copies of this document).
    std::vector<uint8_t> codes_;
    std::shared_ptr<const void> pixelsOwner_;
    const uint8_t* pixels_ = nullptr;
    size_t rowBytes_ = 0;
    std::array<float, 256> reflectanceOf_{};
    std::string error_;
    bool markPrinted_ = true;
    double markBottomEdge_ = BedLayout::kMarkBottomEdge;
    // Made on first use and kept: the strip's lines without and with the mark by channel, the chart's
    // lines by row kind and channel, the image columns under the sensor pixels (below), and the last
    // image lines read per channel (the staggered odd pixels read the row the even ones read a
    // line before), so that a line is a copy or a gather rather than a search per pixel.
    mutable std::array<std::array<std::vector<float>, 3>, 2> stripLines_;
    mutable std::array<std::array<std::vector<float>, 3>, TestChart::kRowKinds> chartLines_;
    struct ImageLine {
        long row = -1;
        int first = 0, count = 0;
        std::vector<float> values;  // count, and a few more as room for the last group of four
    };
    mutable std::array<std::array<ImageLine, 3>, 3> imageLines_;
    mutable std::array<size_t, 3> lastImageLine_{};  // the slot each channel answered from last
    // The image column under the sensor pixels from each run's start to the next run's (-1 off the
    // image), worked out for the first columnsMapped_ pixels; the last run starts there and only ends
    // the one before it.
    struct ColumnRun {
        int32_t start;
        int32_t column;
    };
    mutable std::vector<ColumnRun> columnRuns_;
    mutable size_t columnsMapped_ = 0;
};

// sRGB 8-bit code to linear light.
float srgbToLinear(uint8_t code);

}  // namespace k470::sim
