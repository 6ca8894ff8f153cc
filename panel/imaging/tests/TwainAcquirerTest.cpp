// The imaging control acquiring through our source manager from the built data source, which scans the
// simulated K470 (on virtual time) with its interface hidden, as the scan-to dialogs ask.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "panel/imaging/ImagingControl.h"
#include "panel/imaging/TwainAcquirer.h"
#include "platform/testsupport/TestRoot.h"

namespace k470::panel::imaging {
namespace {

namespace fs = std::filesystem;
using k470::test::TempRoot;

// The dialogs' frame: 8.5 x 11.69 in.
constexpr long kFrameWidth = 12240, kFrameHeight = 16834;

class TwainAcquirerTest : public ::testing::Test {
protected:
    TempRoot root{TempRoot::Options{.virtualClock = true, .withDeliverables = true}};
    fs::path log = root.path() / "dsm.log";

    void SetUp() override {
        // Colour matching is left out: these tests look at sizes, depths and levels.
        fs::remove_all(root.modelDir() / "ColorICM");
        set("K470_TWAIN_DIR", (root.path() / "windows" / "twain_32").string());
        set("TWAINDSM_LOG", log.string());
        set("K470_UI_SCRIPT", "");
        ::unsetenv("K470_TB01LLD");
        ::unsetenv("K470_SIM_DOCUMENT");
        ::unsetenv("K470_PROGRESS_CANCEL_AT_PUMP");
    }
    void TearDown() override {
        for (const char* name :
             {"K470_TWAIN_DIR", "TWAINDSM_LOG", "K470_UI_SCRIPT", "K470_SIM_DOCUMENT", "K470_PROGRESS_CANCEL_AT_PUMP"})
            ::unsetenv(name);
    }
    static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

    // A control set up as a scan-to dialog sets it before each acquisition.
    static std::unique_ptr<ImagingControl> Dialog(short dpi, short pixelType, long width = kFrameWidth,
                                                  long height = kFrameHeight) {
        auto c = std::make_unique<ImagingControl>(std::make_unique<TwainAcquirer>());
        c->setFlag(kIdFlag275, true);
        c->setSourceName("Velkaro_K470");
        c->setFlag(kIdShowSourceUi, false);
        c->setFlag(kIdFlag7, false);
        c->setFlag(kIdFlag545, false);
        c->setTransferOption(0);
        c->setResolution(dpi);
        c->setPixelType(pixelType);
        c->setFrameHeight(height);
        c->setFrameWidth(width);
        c->setAppName("Quintaven");
        return c;
    }

    std::vector<std::string> logLines() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static size_t count(const std::vector<std::string>& lines, const std::string& what) {
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(what) != std::string::npos; }));
    }
    // No triplet failed, and the manager was closed last.
    void expectCleanSession(const char* what) {
        const auto lines = logLines();
        ASSERT_FALSE(lines.empty()) << what;
        EXPECT_EQ(count(lines, " rc=1"), 0u) << what;
        EXPECT_NE(lines.back().find("DAT=0x0004 MSG=0x0302 rc=0"), std::string::npos) << what << ": " << lines.back();
        fs::remove(log);
    }
};

TEST_F(TwainAcquirerTest, AcquiresEachModeAtItsResolutionThroughTheManager) {
    struct Case {
        const char* name;
        short dpi;
        short pixelType;
        int bits;
        int width;  // the frame's 8.5 in, less the source's rounding of lines (4 pixels, 32 for 1-bit)
        size_t capabilitiesSet;
    };
    const Case cases[] = {
        {"colour 150 dpi", 150, 2, 24, 1272, 6},
        {"grey 150 dpi", 150, 1, 8, 1272, 6},
        {"black-and-white 200 dpi", 200, 0, 1, 1696, 6},
        {"pixel type -1 (the source's own: colour)", 100, kPixelTypeAsSource, 24, 848, 5},
    };
    for (const Case& c : cases) {
        auto control = Dialog(c.dpi, c.pixelType);
        ASSERT_EQ(control->acquire(nullptr), kAcquired) << c.name;
        EXPECT_EQ(control->bitsPerPixel(), c.bits) << c.name;
        EXPECT_EQ(control->width(), float(c.width)) << c.name;
        EXPECT_NEAR(control->height(), 11.69 * c.dpi, 4) << c.name;
        EXPECT_EQ(control->xResolution(), c.dpi) << c.name;
        EXPECT_EQ(control->yResolution(), c.dpi) << c.name;
        if (c.bits == 1) {
            const uint8_t* pal = control->page()->GetPalette();
            EXPECT_EQ(std::vector<uint8_t>(pal, pal + 6), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
        }
        const auto lines = logLines();
        EXPECT_EQ(count(lines, "DAT=0x0001 MSG=0x0006 rc=0"), c.capabilitiesSet) << c.name;  // MSG_SET
        EXPECT_EQ(count(lines, "DAT=0x0102 MSG=0x0006 rc=0"), 1u) << c.name;                 // the frame
        EXPECT_EQ(count(lines, "DAT=0x0104 MSG=0x0001 rc=6"), 1u) << c.name;                 // one native image
        expectCleanSession(c.name);
    }
}

// With its interface hidden the source thresholds black-and-white at 50: on a grey wedge, the bands a
// grey scan reads at 40 or below come out black, those at 60 or above white (128 would make the
// bands between 60 and 128 black as well).
TEST_F(TwainAcquirerTest, BlackAndWhiteIsThresholdedAtTheHiddenInterfacesFifty) {
    const int levels[] = {60, 100, 120, 140, 170, 200, 230, 255};
    const int bands = int(std::size(levels));
    QImage wedge(bands * 100, 300, QImage::Format_Grayscale8);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < 300; ++y) std::fill_n(wedge.scanLine(y) + b * 100, 100, uchar(levels[b]));
    wedge.setDotsPerMeterX(3937);
    wedge.setDotsPerMeterY(3937);
    const fs::path doc = root.path() / "wedge.png";
    ASSERT_TRUE(wedge.save(QString::fromStdString(doc.string())));
    set("K470_SIM_DOCUMENT", doc.string());

    const auto bandMeans = [&](short type) {
        auto control = Dialog(100, type, bands * 1440, 3 * 1440);
        EXPECT_EQ(control->acquire(nullptr), kAcquired);
        std::vector<double> means;
        const auto* page = control->page();
        if (!page) return means;
        const int w = page->GetWidth();
        for (int b = 0; b < bands; ++b) {
            double sum = 0;
            int n = 0;
            for (int y = 50; y < 250 && y < page->GetHeight(); ++y)
                for (int x = b * 100 + 20; x < b * 100 + 80 && x < w; ++x, ++n) {
                    const size_t i = size_t(y) * size_t(w) + size_t(x);
                    sum += type == 0 ? ((page->GetPixels()[i / 8] >> (7 - i % 8)) & 1) * 255 : page->GetPixels()[i];
                }
            means.push_back(n ? sum / n : -1);
        }
        expectCleanSession(type == 0 ? "black-and-white" : "grey");
        return means;
    };
    const std::vector<double> grey = bandMeans(1), bw = bandMeans(0);
    ASSERT_EQ(grey.size(), size_t(bands));
    ASSERT_EQ(bw.size(), size_t(bands));
    int between = 0;
    for (int b = 0; b < bands; ++b) {
        if (grey[b] <= 40) {
            EXPECT_LT(bw[b], 10) << "band " << b << " read " << grey[b];
        }
        if (grey[b] >= 60) {
            EXPECT_GT(bw[b], 245) << "band " << b << " read " << grey[b];
        }
        if (grey[b] >= 60 && grey[b] < 128) ++between;
    }
    EXPECT_GE(between, 1) << "the wedge must have a band that tells 50 from 128";
}

TEST_F(TwainAcquirerTest, FailuresAnswerTheirCodeAndUnwindEveryState) {
    // No source of that name.
    auto control = Dialog(150, 2);
    control->setSourceName("Velkaro_K471");
    EXPECT_EQ(control->acquire(nullptr), kNoSuchSource);
    EXPECT_EQ(control->hasImage(), 0);
    expectCleanSession("no such source");

    // The source's window asks to be closed (its interface shown, its Exit pressed).
    set("K470_UI_SCRIPT", "exit");
    control = Dialog(150, 2);
    control->setFlag(kIdShowSourceUi, true);
    EXPECT_EQ(control->acquire(nullptr), kCancelled);
    EXPECT_EQ(control->hasImage(), 0);
    expectCleanSession("close request");
    set("K470_UI_SCRIPT", "");

    // The scan cancelled part way: the transfer answers TWRC_CANCEL.
    set("K470_PROGRESS_CANCEL_AT_PUMP", "20");
    control = Dialog(150, 1);
    EXPECT_EQ(control->acquire(nullptr), kCancelled);
    EXPECT_EQ(control->hasImage(), 0);
    const auto lines = logLines();
    EXPECT_EQ(count(lines, "DAT=0x0104 MSG=0x0001 rc=3"), 1u);
    expectCleanSession("cancelled scan");
}

TW_UINT16 NoManager(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) { return TWRC_FAILURE; }

TEST(TwainAcquirer, AManagerThatWillNotOpenAnswersOne) {
    ImagingControl control(std::make_unique<TwainAcquirer>(TwainAcquirer::Options{.manager = &NoManager}));
    control.setSourceName("Velkaro_K470");
    EXPECT_EQ(control.acquire(nullptr), kNoSourceManager);
    EXPECT_EQ(control.hasImage(), 0);
}

}  // namespace
}  // namespace k470::panel::imaging
