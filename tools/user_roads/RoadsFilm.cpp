// Roads through the film holder: a strip of a photo in the simulated K470's holder, previewed with the
// Preview button into a frame cell and scanned with Scan; the host must receive the photo as a positive
// with neutral greys and its colours where they were, turned and mirrored as the cell shows it.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>

#include <cstring>
#include <memory>

#include <algorithm>
#include <cmath>

#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

// A frame cell's selection toggle.
constexpr int kCellToggle = 10080;

class FilmRoad : public ::testing::Test {
protected:
    // Film of the photo in the holder; the window in advanced mode with that film as its source.
    void openWithFilm(const std::string& kind, unsigned photoSeed = 0) {
        rig.putFilm(kind, UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png", 600, 840, photoSeed));
        ASSERT_TRUE(rig.open({.advanced = true}));
        ASSERT_TRUE(rig.pick(kSourceList, kind == "neg" ? "Negative Film" : "Positive Film"));
    }

    // The Preview button, until the frame's cell can be scanned.
    bool preview() {
        if (!rig.click(kPreviewAdvanced)) return false;
        return rig.waitFor([this] { return rig.usable(kPreviewAdvanced) && rig.usable(kScan); }, 60000);
    }

    // A box of the photo (fractions of it, as the photo lies) in the received frame, which shows it
    // turned `turns` quarters clockwise and then mirrored left to right when `mirrored`.
    static std::array<double, 3> photoPatch(const Received& img, std::array<double, 4> f, int turns = 0,
                                            bool mirrored = false) {
        for (int k = 0; k < turns; ++k) f = {1 - f[3], f[0], 1 - f[1], f[2]};
        if (mirrored) f = {1 - f[2], f[1], 1 - f[0], f[3]};
        return img.patch(f[0], f[1], f[2], f[3]);
    }

    // The photo as a positive: each wedge step grey (every channel within 12 levels of the step's
    // mean) and darker than the one before, the patches red, green and blue where the photo has them.
    static void expectThePhoto(const Received& img, int turns = 0, bool mirrored = false) {
        ASSERT_TRUE(img.valid());
        ASSERT_EQ(img.channels(), 3);
        if (turns % 2)
            EXPECT_LT(img.width(), img.height()) << "the landscape frame stands after a quarter turn";
        else
            EXPECT_GT(img.width(), img.height()) << "the frame lies as the photo does";
        double last = 256;
        for (int k = 0; k < TestPhotoLayout::kWedgeSteps; ++k) {
            const auto m = photoPatch(img, TestPhotoLayout::wedgeStep(k), turns, mirrored);
            const double mean = (m[0] + m[1] + m[2]) / 3;
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(m[size_t(c)] - mean), 12.0)
                    << "wedge step " << k << " is not grey: " << m[0] << " " << m[1] << " " << m[2];
            EXPECT_LT(mean, last) << "wedge step " << k << " is not darker than the one before";
            last = mean;
        }
        for (int k = 0; k < 3; ++k) {
            const auto m = photoPatch(img, TestPhotoLayout::patch(k), turns, mirrored);
            const double others = (m[0] + m[1] + m[2] - m[size_t(k)]) / 2;
            EXPECT_GT(m[size_t(k)], others + 40)
                << "patch " << k << " is not its colour: " << m[0] << " " << m[1] << " " << m[2];
        }
    }

    // The frame as the current cell shows it (its film view's picture), as an image to measure.
    Received cellPicture() {
        QWidget* toggle = rig.find(kCellToggle);
        if (!toggle) return {};
        for (QWidget* w : toggle->parentWidget()->findChildren<QWidget*>()) {
            if (!w->inherits("k470::ds::CFilmView")) continue;
            const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB888);
            auto img = std::make_unique<image::CImageBuffer>();
            if (!img->Create(3, 8, shot.width(), shot.height(), 72, 72)) return {};
            for (int y = 0; y < shot.height(); ++y)
                std::memcpy(img->GetPixels() + size_t(y) * shot.width() * 3, shot.constScanLine(y),
                            size_t(shot.width()) * 3);
            return Received(std::move(img));
        }
        return {};
    }
    // The cell shows the frame as the scan delivers it: each wedge step within 12 levels.
    static void expectTheCellShows(const Received& cell, const Received& scan) {
        ASSERT_TRUE(cell.valid() && scan.valid());
        for (int k = 0; k < TestPhotoLayout::kWedgeSteps; ++k) {
            const auto c = photoPatch(cell, TestPhotoLayout::wedgeStep(k)),
                       s = photoPatch(scan, TestPhotoLayout::wedgeStep(k));
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(c[size_t(ch)], s[size_t(ch)], 12.0) << "wedge step " << k << " channel " << ch;
        }
    }

    UserRoadsRig rig;
};

TEST_F(FilmRoad, NegativeFilmThroughThePreviewButtonGivesThePhoto) {
    openWithFilm("neg");
    ASSERT_TRUE(preview());
    rig.screenshot("film-negative-after-preview");
    // The cell is the window's preview now: the film buttons and Preview are usable again.
    for (int id : {kMirror, kRotateLeft, kRotateRight, kExit}) EXPECT_TRUE(rig.usable(id)) << id;
    // The cell shows the photo as a positive too, in the tones the scan delivers.
    const Received cell = cellPicture();
    expectThePhoto(cell);
    const Received img = rig.acquire();
    expectThePhoto(img);
    expectTheCellShows(cell, img);
}

// Photos the project never saw (shapes of any colour, grain, shifted gradients): the balance must not
// lean on the picture's own extremes, which in a photo are rarely grey.
class FreshFilmPhoto : public FilmRoad, public ::testing::WithParamInterface<unsigned> {};

TEST_P(FreshFilmPhoto, NegativeFrameGivesNeutralGreysInTheCellAndTheScan) {
    openWithFilm("neg", GetParam());
    ASSERT_TRUE(preview());
    rig.screenshot("film-negative-photo-" + std::to_string(GetParam()));
    expectThePhoto(cellPicture());
    expectThePhoto(rig.acquire());
}

INSTANTIATE_TEST_SUITE_P(Seeds, FreshFilmPhoto, ::testing::Values(7u, 99u, 20261217u));

// The edges of a frame are the photo's edges: none of the four outer lines (over the middle of its
// length) is more than a few levels darker than the two lines inside it. The film scans sideways, so
// the picture's left column is the first line the sensor read.
void expectNoDarkEdge(const Received& img, const char* what) {
    ASSERT_TRUE(img.valid()) << what;
    const double w = img.width(), h = img.height();
    const double px = 1 / w, py = 1 / h;
    struct Edge {
        const char* name;
        std::array<double, 4> outer, inner;
    };
    const Edge edges[] = {
        {"left column", {0, 0.1, px, 0.9}, {px, 0.1, 3 * px, 0.9}},
        {"right column", {1 - px, 0.1, 1, 0.9}, {1 - 3 * px, 0.1, 1 - px, 0.9}},
        {"top row", {0.1, 0, 0.9, py}, {0.1, py, 0.9, 3 * py}},
        {"bottom row", {0.1, 1 - py, 0.9, 1}, {0.1, 1 - 3 * py, 0.9, 1 - py}},
    };
    for (const Edge& e : edges) {
        const auto o = img.patch(e.outer[0], e.outer[1], e.outer[2], e.outer[3]);
        const auto i = img.patch(e.inner[0], e.inner[1], e.inner[2], e.inner[3]);
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(o[size_t(c)], i[size_t(c)] - 6)
                << what << ": the " << e.name << " is darker than the lines inside it in channel " << c << ": "
                << o[size_t(c)] << " against " << i[size_t(c)];
    }
}

class FilmFrameEdges : public FilmRoad, public ::testing::WithParamInterface<const char*> {};

TEST_P(FilmFrameEdges, TheCellAndTheScanHaveNoDarkLineAtTheFramesEdge) {
    openWithFilm(GetParam());
    ASSERT_TRUE(preview());
    expectNoDarkEdge(cellPicture(), "the cell");
    expectNoDarkEdge(rig.acquire(), "the scan");
}

INSTANTIATE_TEST_SUITE_P(Film, FilmFrameEdges, ::testing::Values("neg", "pos"));

TEST_F(FilmRoad, PositiveFilmThroughThePreviewButtonGivesThePhoto) {
    openWithFilm("pos");
    ASSERT_TRUE(preview());
    rig.screenshot("film-positive-after-preview");
    const Received cell = cellPicture();
    const Received img = rig.acquire();
    expectThePhoto(img);
    expectTheCellShows(cell, img);
}

// The preview's frame takes part in the scan until the user clicks its toggle (control 10080 of the
// cell); with no frame selected Scan says so, delivers nothing, and the user can still leave.
TEST_F(FilmRoad, ScanWithTheFramesToggleOffAsksForAFilmAndDeliversNothing) {
    openWithFilm("neg");
    ASSERT_TRUE(preview());
    QWidget* toggle = rig.find(kCellToggle);
    ASSERT_TRUE(toggle && toggle->isVisible());
    rig.clickAt(toggle->parentWidget(), toggle->geometry().center());
    rig.answerNextBox(platform::MsgAnswer::Ok);
    ASSERT_TRUE(rig.click(kScan));
    rig.pump(200);
    const auto boxes = rig.boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Please Select  Film !");
    // Nothing is scanned: the window is the user's again and Quit asks the host to close.
    EXPECT_TRUE(rig.usable(kPreviewAdvanced));
    EXPECT_TRUE(rig.click(kExit));
    EXPECT_TRUE(rig.waitFor([this] { return rig.closeRequested(); }, 5000));
}

// The frame's cell brings its own resolution (300 dpi for a new frame) into the general page: the page
// shows what the scan will use.
TEST_F(FilmRoad, TheGeneralPageShowsTheResolutionTheFrameScansAt) {
    openWithFilm("neg");
    ASSERT_TRUE(rig.pick(kResolutionList, "1200dpi"));
    ASSERT_TRUE(preview());
    auto* list = qobject_cast<QComboBox*>(rig.find(kResolutionList, "QComboBox"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentText().toStdString(), "300dpi");
    const Received img = rig.acquire();
    ASSERT_TRUE(img.valid());
    EXPECT_EQ(img.dpi(), 300);
}

// The next start after a film session is in film mode with the film lists: the colour list shows the
// film colour mode, and size and descreen cannot be chosen.
TEST_F(FilmRoad, TheNextStartAfterAFilmSessionShowsTheFilmLists) {
    openWithFilm("neg");
    ASSERT_TRUE(preview());
    ASSERT_TRUE(rig.reopen({.advanced = true}));
    auto* colour = qobject_cast<QComboBox*>(rig.find(kColourList, "QComboBox"));
    auto* source = qobject_cast<QComboBox*>(rig.find(kSourceList, "QComboBox"));
    ASSERT_TRUE(colour && source);
    EXPECT_EQ(source->currentText().toStdString(), "Negative Film");
    EXPECT_EQ(colour->currentText().toStdString(), "Color(24bit)");
    EXPECT_FALSE(rig.usable(kDescreenList, "QComboBox"));
    EXPECT_FALSE(rig.usable(kSizeList, "QComboBox"));
}

// The adjustment page's brightness, moved for the current cell, darkens the frame the host receives,
// on negative and on positive film.
TEST_F(FilmRoad, TheCellsBrightnessReachesTheScan) {
    constexpr int kBrightnessEdit = 10040;
    for (const char* kind : {"neg", "pos"}) {
        SCOPED_TRACE(kind);
        UserRoadsRig road;
        road.putFilm(kind, UserRoadsRig::writeTestPhoto(road.dir() / "photo.png"));
        ASSERT_TRUE(road.open({.advanced = true}));
        ASSERT_TRUE(road.pick(kSourceList, std::string(kind) == "neg" ? "Negative Film" : "Positive Film"));
        ASSERT_TRUE(road.click(kPreviewAdvanced));
        const auto idle = [&] {
            return road.waitFor([&] { return road.usable(kPreviewAdvanced) && road.usable(kScan); }, 60000);
        };
        ASSERT_TRUE(idle());
        const Received before = road.acquire();
        ASSERT_TRUE(idle());
        ASSERT_TRUE(road.click(ds::kAdjustPage));
        ASSERT_TRUE(road.type(kBrightnessEdit, "-60"));
        road.pump(1200);
        const Received after = road.acquire();
        ASSERT_TRUE(before.valid() && after.valid());
        for (int k : {1, 3}) {
            const auto was = photoPatch(before, TestPhotoLayout::wedgeStep(k)),
                       is = photoPatch(after, TestPhotoLayout::wedgeStep(k));
            EXPECT_LT(is[1], was[1] - 15) << "wedge step " << k << " is not darker";
        }
    }
}

TEST_F(FilmRoad, TheCellsTurnAndMirrorReachTheScan) {
    openWithFilm("neg");
    ASSERT_TRUE(preview());
    ASSERT_TRUE(rig.click(kRotateRight));
    ASSERT_TRUE(rig.click(kMirror));
    rig.screenshot("film-negative-turned-mirrored");
    expectThePhoto(rig.acquire(), 1, true);
}

}  // namespace
}  // namespace k470::roads
