// A photo the project never saw, on the glass, taken by a user's clicks only: Preview, then Scan. The
// host must get the photo back (its normalised cross-correlation with the original at least 0.95), a
// darker one after brightness -50, and the progress window must be up while the scan runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <cmath>

#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

constexpr int kBrightnessEdit = 10040;
// The photo lies at the glass's top-left corner at 100 dpi.
constexpr int kPhotoDpi = 100, kPhotoW = 600, kPhotoH = 840;

// The normalised cross-correlation of the received page's photo area with the original scaled to it,
// over the three channels.
double Ncc(const Received& page, const QImage& original) {
    const int w = std::min(page.width(), int(std::lround(double(kPhotoW) / kPhotoDpi * page.dpi())));
    const int h = std::min(page.height(), int(std::lround(double(kPhotoH) / kPhotoDpi * page.dpi())));
    const QImage ref =
        original.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = 3.0 * w * h;
    for (int y = 0; y < h; ++y) {
        const uchar* r = ref.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const auto p = page.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const double a = p[size_t(c)], b = r[x * 3 + c];
                sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
            }
        }
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

double Mean(const Received& page) {
    const auto m = page.inchPatch(0, 0, double(kPhotoW) / kPhotoDpi, double(kPhotoH) / kPhotoDpi);
    return (m[0] + m[1] + m[2]) / 3;
}

// Watches, as a user's eyes would, for the scan's progress window while the host takes an image.
class ProgressWatch {
public:
    ProgressWatch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("k470::ds::CScanProgressDlg") && w->isVisible()) seen_ = true;
        });
        timer_.start(5);
    }
    bool seen() const { return seen_; }

private:
    QTimer timer_;
    bool seen_ = false;
};

TEST(PhotoRoad, AFreshPhotoComesBackByClicksOnly) {
    UserRoadsRig rig;
    const auto file = UserRoadsRig::writeTestPhoto(rig.dir() / "fresh.png", kPhotoW, kPhotoH, 31337);
    const QImage original(QString::fromStdString(file.string()));
    ASSERT_FALSE(original.isNull());
    rig.putDocument(file, kPhotoDpi);
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.click(kPreviewAdvanced));
    ASSERT_TRUE(rig.waitFor([&] { return rig.usable(kPreviewAdvanced) && rig.usable(kScan); }, 60000));
    ASSERT_TRUE(rig.pick(kResolutionList, "100dpi"));

    Received plain;
    {
        ProgressWatch watch;
        plain = rig.acquire();
        EXPECT_TRUE(watch.seen()) << "no progress window during the scan";
    }
    ASSERT_TRUE(plain.valid());
    ASSERT_EQ(plain.channels(), 3);
    EXPECT_GE(Ncc(plain, original), 0.95);

    ASSERT_TRUE(rig.waitFor([&] { return rig.usable(kScan); }, 10000));
    ASSERT_TRUE(rig.click(ds::kAdjustPage));
    ASSERT_TRUE(rig.type(kBrightnessEdit, "-50"));
    rig.pump(1200);  // a typed value takes effect after the page's short check delay
    const Received darker = rig.acquire();
    ASSERT_TRUE(darker.valid());
    EXPECT_LT(Mean(darker), Mean(plain) - 15) << "brightness -50 is not darker than 0";
    // Darker, still the photo.
    EXPECT_GE(Ncc(darker, original), 0.9);
}

}  // namespace
}  // namespace k470::roads
