// Roads of the adjustments and the scan's own window: a scan with no preview, a preview kept from
// one session to the next, each adjustment panel's control changing what the host receives, black
// and white with its threshold, and the progress window's Cancel.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "tools/user_roads/UserRoadsRig.h"

namespace k470::roads {
namespace {

namespace tw = platform::twain;

using ds::kAdjustPage, ds::kFrameTool, ds::kLoadSettings, ds::kSaveSettings, ds::kTaskWeb;

// The adjustment page's tools, its channel list and the controls the roads use.
constexpr int kBasicTool = 10030, kCurveTool = 10031, kLevelsTool = 10032, kHsbTool = 10033, kChannelList = 10034;
constexpr int kBrightnessEdit = 10040, kThresholdEdit = 10049, kCurveYEdit = 10043, kInHighlightEdit = 10047,
              kLightnessEdit = 10108, kSharpnessList = 10102;

// The photo lies at the glass's top-left corner at 100 dpi: 6 x 8.4 inches.
constexpr int kPhotoDpi = 100;
constexpr double kPhotoW = 6.0, kPhotoH = 8.4;

std::array<double, 3> photoPatch(const Received& img, const std::array<double, 4>& f) {
    return img.inchPatch(f[0] * kPhotoW, f[1] * kPhotoH, f[2] * kPhotoW, f[3] * kPhotoH);
}

double grey(const std::array<double, 3>& m) { return (m[0] + m[1] + m[2]) / 3.0; }

// The whole page as the photo on the glass, in colour.
void expectThePage(const Received& img, int dpi) {
    ASSERT_TRUE(img.valid());
    EXPECT_EQ(img.dpi(), dpi);
    EXPECT_NEAR(img.width(), 8.5 * dpi, 0.05 * dpi) << "the page's width";
    EXPECT_NEAR(img.height(), 11.69 * dpi, 0.05 * dpi) << "the page's height";
    ASSERT_EQ(img.channels(), 3);
    const auto red = photoPatch(img, TestPhotoLayout::patch(0)), blue = photoPatch(img, TestPhotoLayout::patch(2));
    EXPECT_GT(red[0], red[1] + 60) << "the red patch where the photo has it";
    EXPECT_GT(blue[2], blue[1] + 60) << "the blue patch where the photo has it";
}

// The photo on the glass and the rig's hands.
struct Desk {
    Desk() { rig.putDocument(UserRoadsRig::writeTestPhoto(rig.dir() / "photo.png"), kPhotoDpi); }

    bool idle() {
        return rig.waitFor([this] { return rig.usable(kPreviewAdvanced) && rig.usable(kScan); }, 60000);
    }
    // A typed value takes effect after the page's short check delay.
    void typeAndSettle(int id, const QString& text) {
        ASSERT_TRUE(rig.type(id, text));
        rig.pump(1200);
    }

    UserRoadsRig rig;
};

class AdjustRoad : public ::testing::Test, public Desk {};

TEST_F(AdjustRoad, ScanWithoutAPreviewDeliversThePageInAdvancedAndInSimpleMode) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.pick(kResolutionList, "100dpi"));
    expectThePage(rig.acquire(), 100);
    ASSERT_TRUE(rig.reopen({.advanced = false}));
    // The web task scans the page at 100 dpi in colour.
    expectThePage(rig.acquire(kTaskWeb), 100);
}

// The preview a session took is there in the next: the user sees the photo in the preview area at
// once (its red patch where the photo has it), before any new preview.
TEST_F(AdjustRoad, RestartRestoresTheSavedPreview) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.click(kPreviewAdvanced));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(rig.reopen({.advanced = true}));
    rig.pump(200);
    rig.screenshot("adjust-restored-preview");
    EXPECT_TRUE(rig.usable(kFrameTool)) << "the restored preview offers the frame tool";
    QWidget* view = rig.previewViewport();
    ASSERT_NE(view, nullptr);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB888);
    // The red patch: photo fractions (0.08..0.30, 0.05..0.18) of 6 x 8.4 in, on the 266 x 364 pixel
    // area of an 8.5 x 11.69 in page; its middle part.
    const int x0 = int(0.12 * kPhotoW / 8.5 * 266), x1 = int(0.26 * kPhotoW / 8.5 * 266);
    const int y0 = int(0.08 * kPhotoH / 11.69 * 364), y1 = int(0.15 * kPhotoH / 11.69 * 364);
    double r = 0, g = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const QColor c = shown.pixelColor(x, y);
            r += c.red(), g += c.green(), ++n;
        }
    ASSERT_GT(n, 0);
    EXPECT_GT(r / n, g / n + 60) << "the preview area shows the photo's red patch";
}

// One control of each panel, moved as a user moves it, changes the scan the way it says.
TEST_F(AdjustRoad, EachPanelsControlChangesTheScan) {
    struct Case {
        const char* name;
        std::function<void(Desk&)> move;
        bool brighter;
    };
    const Case cases[] = {
        {"basic: brightness -50", [](Desk& r) { r.typeAndSettle(kBrightnessEdit, "-50"); }, false},
        {"tone curve: the lower point raised",
         [](Desk& r) {
             ASSERT_TRUE(r.rig.click(kCurveTool));
             // The lower point (80, 80) of the curve box, picked, then given the value 160.
             QWidget* y = r.rig.find(kCurveYEdit, "QLineEdit");
             ASSERT_NE(y, nullptr);
             QWidget* page = y->parentWidget();
             const QPoint p1(38 + 80 * (167 - 38) / 255, 142 - 80 * (142 - 14) / 255);
             r.rig.clickAt(page, p1);
             r.typeAndSettle(kCurveYEdit, "160");
         },
         true},
        {"levels: input highlight 128",
         [](Desk& r) {
             ASSERT_TRUE(r.rig.click(kLevelsTool));
             r.typeAndSettle(kInHighlightEdit, "128");
         },
         true},
        {"hue/saturation/lightness: lightness 200",
         [](Desk& r) {
             ASSERT_TRUE(r.rig.click(kHsbTool));
             r.typeAndSettle(kLightnessEdit, "200");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk road;
        ASSERT_TRUE(road.rig.open({.advanced = true}));
        ASSERT_TRUE(road.rig.pick(kResolutionList, "50dpi"));
        const Received before = road.rig.acquire();
        ASSERT_TRUE(road.idle());
        ASSERT_TRUE(road.rig.click(kAdjustPage));
        c.move(road);
        if (::testing::Test::HasFatalFailure()) return;
        const Received after = road.rig.acquire();
        ASSERT_TRUE(before.valid() && after.valid());
        // The photo's middle field and its grey wedge's middle step.
        const double was = grey(photoPatch(before, {0.2, 0.3, 0.8, 0.7})),
                     is = grey(photoPatch(after, {0.2, 0.3, 0.8, 0.7}));
        const double wedgeWas = grey(photoPatch(before, TestPhotoLayout::wedgeStep(3)));
        const double wedgeIs = grey(photoPatch(after, TestPhotoLayout::wedgeStep(3)));
        if (c.brighter) {
            EXPECT_GT(is, was + 15) << "the photo is not brighter";
            EXPECT_GT(wedgeIs, wedgeWas + 15) << "the grey wedge is not brighter";
        } else {
            EXPECT_LT(is, was - 15) << "the photo is not darker";
            EXPECT_LT(wedgeIs, wedgeWas - 15) << "the grey wedge is not darker";
        }
    }
}

// The mean step between neighbouring pixels along the photo's grey wedge: sharpening steepens the
// edges between its steps.
double wedgeEdges(const Received& img) {
    const int dpi = img.dpi();
    const int y0 = int((TestPhotoLayout::kWedgeTop + 0.03) * kPhotoH * dpi);
    const int y1 = int((TestPhotoLayout::kWedgeBottom - 0.03) * kPhotoH * dpi);
    const int x1 = std::min(img.width(), int(kPhotoW * dpi)) - 1;
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < x1; ++x, ++n) sum += std::abs(img.at(x + 1, y)[1] - img.at(x, y)[1]);
    return n ? sum / n : 0;
}

// The basic panel's sharpness list decides how sharp the scan is: "Sharpen More" against "None".
TEST_F(AdjustRoad, TheSharpnessListSharpensTheScan) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.pick(kResolutionList, "100dpi"));
    ASSERT_TRUE(rig.click(kAdjustPage));
    ASSERT_TRUE(rig.pick(kSharpnessList, "None"));
    const Received plain = rig.acquire();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(rig.pick(kSharpnessList, "Sharpen More"));
    const Received sharp = rig.acquire();
    ASSERT_TRUE(plain.valid() && sharp.valid());
    EXPECT_GT(wedgeEdges(sharp), 1.5 * wedgeEdges(plain)) << "the scan is no sharper";
    EXPECT_NEAR(grey(photoPatch(sharp, {0.2, 0.3, 0.8, 0.7})), grey(photoPatch(plain, {0.2, 0.3, 0.8, 0.7})), 3.0)
        << "sharpening keeps the photo's tones";
}

// The adjustments a user set in advanced mode stay there: the one-touch tasks of simple mode scan
// without them.
TEST_F(AdjustRoad, SimpleModeScansTakeNoneOfTheAdvancedAdjustments) {
    ASSERT_TRUE(rig.open({.advanced = false}));
    const Received plain = rig.acquire(kTaskWeb);
    ASSERT_TRUE(rig.waitFor([this] { return rig.usable(kTaskWeb); }));
    ASSERT_TRUE(rig.click(kModeSwitch));
    ASSERT_TRUE(rig.click(kAdjustPage));
    typeAndSettle(kBrightnessEdit, "-60");
    ASSERT_TRUE(rig.click(kModeSwitch));
    const Received simple = rig.acquire(kTaskWeb);
    ASSERT_TRUE(plain.valid() && simple.valid());
    const double was = grey(photoPatch(plain, {0.2, 0.3, 0.8, 0.7})),
                 is = grey(photoPatch(simple, {0.2, 0.3, 0.8, 0.7}));
    EXPECT_NEAR(is, was, 3.0) << "the advanced page's brightness reached a simple-mode scan";
}

// The user's file dialog: when it opens, the name is typed into its name field and Enter pressed.
void typeIntoTheNextFileDialog(const std::filesystem::path& file, bool* typed) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [file, typed, timer, seen = 0]() mutable {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible()) return;
        // The user reads the dialog first (it fills its folder list as it opens).
        if (++seen < 30) return;
        timer->stop();
        timer->deleteLater();
        auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return;
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QString::fromStdString(file.string()));
        // The name field's completion list holds the Return, and the first click only closes it: the
        // dialog's Save or Open button, pressed again as a user would.
        auto* box = dlg->findChild<QDialogButtonBox*>();
        QAbstractButton* accept = nullptr;
        if (box)
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) accept = b;
        if (!accept) return;
        for (int i = 0; i < 2 && dlg->isVisible(); ++i)
            QTest::mouseClick(accept, Qt::LeftButton, Qt::NoModifier, accept->rect().center());
        *typed = !dlg->isVisible();
        if (!*typed) dlg->reject();
    });
    timer->start(10);
}

// A brightness saved in a settings file through the save button and its file dialog (after a
// preview, which saving asks for), undone by hand, comes back with the load button: the page shows it
// and the next scan is darker again.
TEST_F(AdjustRoad, SavedSettingsLoadedBackChangeTheNextScan) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.click(kPreviewAdvanced));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(rig.pick(kResolutionList, "50dpi"));
    ASSERT_TRUE(rig.click(kAdjustPage));
    typeAndSettle(kBrightnessEdit, "-60");
    const std::filesystem::path file = rig.dir() / "darker.QPR";
    bool typed = false;
    typeIntoTheNextFileDialog(file, &typed);
    ASSERT_TRUE(rig.click(kSaveSettings));
    ASSERT_TRUE(rig.waitFor([&] { return typed; }, 5000)) << "no file dialog to type the name into";
    rig.pump(100);
    ASSERT_TRUE(std::filesystem::exists(file)) << "the settings file was not written";

    typeAndSettle(kBrightnessEdit, "0");
    const Received plain = rig.acquire();
    ASSERT_TRUE(idle());
    typed = false;
    typeIntoTheNextFileDialog(file, &typed);
    ASSERT_TRUE(rig.click(kLoadSettings));
    ASSERT_TRUE(rig.waitFor([&] { return typed; }, 5000)) << "no file dialog to type the name into";
    rig.pump(300);
    auto* brightness = qobject_cast<QLineEdit*>(rig.find(kBrightnessEdit, "QLineEdit"));
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->text().toStdString(), "-60") << "the page shows the loaded brightness";
    rig.screenshot("adjust-settings-loaded");
    const Received loaded = rig.acquire();
    ASSERT_TRUE(plain.valid() && loaded.valid());
    const double was = grey(photoPatch(plain, {0.2, 0.3, 0.8, 0.7})),
                 is = grey(photoPatch(loaded, {0.2, 0.3, 0.8, 0.7}));
    EXPECT_LT(is, was - 15) << "the loaded brightness did not reach the scan";
    const double wedgeWas = grey(photoPatch(plain, TestPhotoLayout::wedgeStep(2)));
    EXPECT_LT(grey(photoPatch(loaded, TestPhotoLayout::wedgeStep(2))), wedgeWas - 15);
}

// Black and white: the threshold row takes the sharpness list's place, the channel list goes, and the
// threshold decides which greys turn black.
TEST_F(AdjustRoad, BlackAndWhiteWithAThreshold) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    ASSERT_TRUE(rig.pick(kResolutionList, "50dpi"));
    ASSERT_TRUE(rig.pick(kColourList, "Black and White"));
    ASSERT_TRUE(rig.click(kAdjustPage));
    EXPECT_TRUE(rig.usable(kThresholdEdit)) << "the threshold row shows";
    EXPECT_FALSE(rig.usable(kSharpnessList)) << "in the sharpness list's place";
    EXPECT_FALSE(rig.usable(kChannelList)) << "black and white has no channels";
    EXPECT_FALSE(rig.usable(kCurveYEdit, "QLineEdit")) << "nor a tone curve";
    rig.screenshot("adjust-black-and-white");

    // Wedge steps of the photo: 240, 196, 152, 108, 64, 20.
    auto whiteSteps = [](const Received& img) {
        int n = 0;
        for (int k = 0; k < TestPhotoLayout::kWedgeSteps; ++k)
            n += grey(photoPatch(img, TestPhotoLayout::wedgeStep(k))) > 128;
        return n;
    };
    typeAndSettle(kThresholdEdit, "60");
    const Received low = rig.acquire();
    ASSERT_TRUE(low.valid());
    ASSERT_TRUE(idle());
    typeAndSettle(kThresholdEdit, "200");
    const Received high = rig.acquire();
    ASSERT_TRUE(high.valid());
    EXPECT_EQ(low.channels(), 1);
    EXPECT_GE(whiteSteps(low), 3) << "threshold 60 keeps the light and middle steps white";
    EXPECT_LT(whiteSteps(high), whiteSteps(low)) << "threshold 200 turns more steps black";
    EXPECT_LE(whiteSteps(high), 2);

    // Back to colour: the threshold row goes again and the channels return.
    ASSERT_TRUE(rig.click(ds::kGeneralPage));
    ASSERT_TRUE(rig.pick(kColourList, "Color(24bit)"));
    ASSERT_TRUE(rig.click(kAdjustPage));
    EXPECT_FALSE(rig.usable(kThresholdEdit));
    EXPECT_TRUE(rig.usable(kChannelList));
}

// During a scan the progress window is up with its bar; its Cancel ends the scan, the host hears
// that the transfer was cancelled, and the window is the user's again.
TEST_F(AdjustRoad, CancelInTheProgressWindowEndsTheScan) {
    ASSERT_TRUE(rig.open({.advanced = true}));
    // Large enough to take a while, small enough to need no confirmation (100 MB).
    ASSERT_TRUE(rig.pick(kResolutionList, "400dpi"));
    ASSERT_TRUE(rig.usable(kScan));
    QWidget* scan = rig.find(kScan, "QAbstractButton");
    QTest::mouseClick(scan, Qt::LeftButton, Qt::NoModifier, scan->rect().center());
    tw::TwainHost* host = rig.host();
    ASSERT_TRUE(rig.waitFor([host] { return host->poll(true).msg == MSG_XFERREADY; }, 30000)) << "no image announced";

    // The user's hand, waiting for the window and its Cancel while the scan runs.
    bool seen = false, pressed = false;
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [&seen, &pressed, timer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->inherits("k470::ds::CScanProgressDlg") || !w->isVisible()) continue;
            seen = true;
            // Lines are being read once the bar shows and moves (the warm-up form has none).
            QWidget* bar = nullptr;
            for (QWidget* c : w->findChildren<QWidget*>())
                if (c->inherits("k470::ds::CTextProgressCtrl")) bar = c;
            if (!bar || !bar->isVisible() || bar->property("position").toInt() < 5) continue;
            for (auto* b : w->findChildren<QAbstractButton*>()) {
                if (!b->isVisible() || !b->isEnabled()) continue;
                QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
                pressed = true;
                timer->stop();
                timer->deleteLater();
                return;
            }
        }
    });
    timer->start(5);
    (void)host->imageInfo();
    tw::HandedBlock dib;
    const TW_UINT16 rc = host->transferNative(&dib);
    if (!pressed) {
        timer->stop();
        timer->deleteLater();
    }
    EXPECT_TRUE(seen) << "no progress window during the scan";
    EXPECT_TRUE(pressed) << "no Cancel to press while the bar showed";
    EXPECT_EQ(rc, TWRC_CANCEL) << "the host is told the transfer was cancelled";
    EXPECT_EQ(dib.block, nullptr);
    try {
        host->resetPending();
    } catch (const tw::TwainError&) {
        // Nothing pending after a cancelled scan is as good as a reset.
    }
    EXPECT_TRUE(rig.waitFor([this] { return rig.usable(kScan); }, 10000)) << "the window is usable again";
}

}  // namespace
}  // namespace k470::roads
