// The imaging control over a fake acquirer: its dispatch ids, the held page's life, brightness and
// drawing into an image and a PDF page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstring>
#include <functional>
#include <set>

#include "OracleTools.h"
#include "panel/imaging/FakeAcquirer.h"
#include "panel/imaging/ImagingControl.h"
#include "panel/imaging/PageFiles.h"

namespace k470::panel::imaging {
namespace {

using image::CImageBuffer;
using panel::test::runTool;
using panel::test::TempFolder;

// Builds a page with a predictable pattern. 24-bit pages get three channels of 8 bits, while 1-bit
// and 8-bit pages get one channel of that depth. EXPECT_TRUE is used because gtest's ASSERT macros
// return without a value and so cannot compile in a function that returns one.
std::shared_ptr<CImageBuffer> Fixture(int bits, int w, int h, int dpi) {
    auto img = std::make_shared<CImageBuffer>();
    EXPECT_TRUE(img->Create(bits == 24 ? 3 : 1, bits == 24 ? 8 : uint16_t(bits), w, h, dpi, dpi));
    // Byte i holds (i x 29 + 7) mod 256: 7, 36, 65 and so on, with byte 9 wrapping from 268 to 12.
    // As 29 is odd, 256 successive bytes all differ, so a shifted row or swapped channel shows up
    // in a comparison.
    for (size_t i = 0; i < img->GetPixelBytes(); ++i) img->GetPixels()[i] = uint8_t(i * 29 + 7);
    if (uint8_t* pal = img->GetPalette()) {
        // A grey palette in which the index gives the shade: for 1 bit, entry 0 is black and entry
        // 1 is 255; for 8 bits, entry i is grey i.
        for (int i = 0; i < image::PaletteEntries(bits); ++i) std::memset(pal + 3 * i, bits == 1 ? i * 255 : i, 3);
    }
    return img;
}

// One control over one fake. The control owns the acquirer, and fake is a plain pointer to the
// same object, usable only while control lives. The page member is initialised before the
// constructor body runs, so the default fake can be built from it.
struct Fixtures {
    std::shared_ptr<CImageBuffer> page = Fixture(24, 40, 30, 150);
    FakeAcquirer* fake = nullptr;
    std::unique_ptr<ImagingControl> control;
    explicit Fixtures(std::unique_ptr<FakeAcquirer> acquirer = nullptr) {
        if (!acquirer) acquirer = std::make_unique<FakeAcquirer>(page);
        // The pointer must be taken before the move two lines below, which leaves acquirer empty.
        fake = acquirer.get();
        control = std::make_unique<ImagingControl>(std::move(acquirer));
    }
};

// Each dispatch id the dialogs use and the method that plays it, shown doing its job.
TEST(ImagingControl, EveryDispatchIdHasItsMethod) {
    TempFolder dir;
    // A row passes when works returns true for a new control and the fake behind it. Settings are
    // checked by acquiring and then looking at the last call the fake recorded.
    struct Row {
        int id;
        std::function<bool(ImagingControl&, FakeAcquirer&)> works;
    };
    const Row rows[] = {
        {kIdFlag275,
         [](auto& c, auto&) {
             c.setFlag(275, true);
             return c.flag(275);
         }},
        {kIdSourceName,
         [](auto& c, auto& f) {
             c.setSourceName("Velkaro_K470");
             return c.acquire(nullptr) == 0 && f.calls().back().sourceName == "Velkaro_K470";
         }},
        {kIdShowSourceUi,
         [](auto& c, auto& f) {
             c.setFlag(20, true);
             c.acquire(nullptr);
             // Copied before the second acquisition, after which back() refers to the newer call.
             // Trying both states catches a control that passes a constant.
             const bool shown = f.calls().back().showSourceUi;
             c.setFlag(20, false);
             c.acquire(nullptr);
             return shown && !f.calls().back().showSourceUi && !c.flag(20);
         }},
        {kIdFlag7,
         [](auto& c, auto&) {
             c.setFlag(7, true);
             const bool on = c.flag(7);
             c.setFlag(7, false);
             return on && !c.flag(7);
         }},
        {kIdFlag545,
         [](auto& c, auto&) {
             c.setFlag(545, true);
             return c.flag(545);
         }},
        {kIdAutoRefresh,
         [](auto& c, auto&) {
             c.setFlag(2, false);
             return !c.flag(2);
         }},
        {kIdTransferOption,
         [](auto& c, auto&) {
             c.setTransferOption(0);
             return c.transferOption() == 0;
         }},
        {kIdResolution,
         [](auto& c, auto& f) {
             c.setResolution(200);
             c.acquire(nullptr);
             return f.calls().back().resolution == 200;
         }},
        {kIdPixelType,
         [](auto& c, auto& f) {
             c.setPixelType(1);
             c.acquire(nullptr);
             return f.calls().back().pixelType == 1;
         }},
        {kIdFrameHeight,
         [](auto& c, auto& f) {
             c.setFrameHeight(16834);
             c.acquire(nullptr);
             return f.calls().back().frameHeightTwips == 16834;
         }},
        {kIdFrameWidth,
         [](auto& c, auto& f) {
             // A twip is 1/1440 inch, so 12240 is a width of 8.5 inches.
             c.setFrameWidth(12240);
             c.acquire(nullptr);
             return f.calls().back().frameWidthTwips == 12240;
         }},
        {kIdAppName,
         [](auto& c, auto& f) {
             c.setAppName("Quintaven");
             c.acquire(nullptr);
             return f.calls().back().appName == "Quintaven";
         }},
        {kIdAcquire,
         [](auto& c, auto& f) {
             // Any distinct address will do as the parent; what counts is that the same pointer
             // reaches the acquirer.
             int parent = 0;
             return c.acquire(&parent) == 0 && f.calls().back().parent == &parent;
         }},
        {kIdHasImage,
         [](auto& c, auto&) {
             const bool none = c.hasImage() == 0;
             c.acquire(nullptr);
             return none && c.hasImage() != 0;
         }},
        {kIdBitsPerPixel,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             return c.bitsPerPixel() == 24;
         }},
        {kIdWidth,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             // The size is in pixels, whatever the 150 dpi, and a small whole number is exact in a
             // float, so == is sound here.
             return c.width() == 40.0f;
         }},
        {kIdHeight,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             return c.height() == 30.0f;
         }},
        {kIdXResolution,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             return c.xResolution() == 150;
         }},
        {kIdYResolution,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             return c.yResolution() == 150;
         }},
        {kIdSave,
         [&dir](auto& c, auto&) {
             c.acquire(nullptr);
             return c.save(dir / "s.bmp", kFormatBmp, 24, -2, 0) == 0 && std::filesystem::file_size(dir / "s.bmp") > 0;
         }},
        {kIdAdjustBrightness,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             const uint8_t before = c.page()->GetPixels()[0];
             // Setting the brightness only records it; the samples change in applyPending, which
             // the next row shows.
             return c.adjustBrightness(100) == 0 && c.page()->GetPixels()[0] == before;
         }},
        {kIdApplyPending,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             const int before = c.page()->GetPixels()[0];
             c.adjustBrightness(100);
             c.applyPending();
             // 100 x 255 / 1000 is 25.5, rounded to 26, so the fixture's first byte goes from 7 to
             // 33.
             return c.page()->GetPixels()[0] == std::min(255, before + 26);
         }},
        {kIdDraw,
         [](auto& c, auto&) {
             c.acquire(nullptr);
             QImage out(40, 30, QImage::Format_RGB888);
             // A new QImage has undefined contents. Black gives the first pixel a red of 0, which
             // differs from the page's 7, so the check fails if nothing is drawn.
             out.fill(Qt::black);
             QPainter p(&out);
             return c.draw(p, QRectF(0, 0, 40, 30)) == 0 && out.pixelColor(0, 0).red() == c.page()->GetPixels()[0];
         }},
    };
    std::set<int> seen;
    for (const Row& row : rows) {
        // Built anew for each row, so no flag, page or recorded call carries over from the row
        // before.
        Fixtures f;
        EXPECT_TRUE(row.works(*f.control, *f.fake)) << "dispatch id " << row.id;
        seen.insert(row.id);
    }
    // The numbers are spelled out so that a changed constant fails here. A set drops duplicates,
    // so two rows sharing an id would leave it one short.
    EXPECT_EQ(seen, (std::set<int>{1,  2,  7,  10, 11,  12,  20,  37,  38,  78,  79, 81,
                                   82, 85, 86, 89, 275, 306, 308, 313, 317, 331, 545}));
}

TEST(ImagingControl, TheHeldPageIsDroppedBeforeEachAcquisition) {
    Fixtures held;
    ASSERT_EQ(held.control->acquire(nullptr), 0);
    // A page from an earlier acquisition does not survive a failed or throwing one.
    for (const short code : {kCancelled, kNoSuchSource, kTransferFailed}) {
        Fixtures f(std::make_unique<FakeAcquirer>(code));
        // The page is planted with hold() because a fake built from a failure code delivers none.
        // Without it, hasImage() would be 0 whether or not the control dropped anything.
        f.control->hold(Fixture(8, 5, 5, 100)->Clone());
        EXPECT_EQ(f.control->acquire(nullptr), code);
        EXPECT_EQ(f.control->hasImage(), 0) << code;
        EXPECT_EQ(f.control->bitsPerPixel(), 0);
    }
    Fixtures thrower(FakeAcquirer::throwing("the source went away"));
    thrower.control->hold(Fixture(8, 5, 5, 100)->Clone());
    // The exception passes out through acquire(), so a drop placed only after the acquirer's call
    // would be skipped and the old page would remain.
    EXPECT_THROW(thrower.control->acquire(nullptr), std::runtime_error);
    EXPECT_EQ(thrower.control->hasImage(), 0);
    // Nothing held: save and draw refuse; an unknown format is refused with a page held.
    TempFolder dir;
    EXPECT_THROW(thrower.control->save(dir / "x.bmp", kFormatBmp, 8, -2), ImagingError);
    QImage out(4, 4, QImage::Format_RGB888);
    QPainter p(&out);
    // draw() checks for a page before it calls painter.save(), so the refusal leaves the painter's
    // state stack balanced.
    EXPECT_THROW(thrower.control->draw(p, QRectF(0, 0, 4, 4)), ImagingError);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bmp"));
    // This control still holds its page from the start of the test, so the refusal can only
    // concern the format code 2.
    EXPECT_THROW(held.control->save(dir / "x.gif", 2, 24, -2), ImagingError);
    EXPECT_FALSE(std::filesystem::exists(dir / "x.gif"));
}

TEST(ImagingControl, BrightnessMovesGreyAndColourSamplesAndLeavesBlackAndWhite) {
    struct Case {
        int bits;
        short value;
        // Halves round away from zero: 500 gives 127.5 and so 128, -300 gives -76.5 and so -77.
        // The 1-bit case expects 0 although 800 would work out at 204.
        int offset;  // round(value x 255 / 1000)
    };
    for (const Case c : {Case{8, 500, 128}, Case{24, -300, -77}, Case{24, 1000, 255}, Case{8, -1000, -255},
                         Case{8, 0, 0}, Case{24, 4, 1}, Case{1, 800, 0}}) {
        const auto page = Fixture(c.bits, 17, 9, 100);
        Fixtures f(std::make_unique<FakeAcquirer>(page));
        ASSERT_EQ(f.control->acquire(nullptr), 0);
        f.control->adjustBrightness(c.value);
        // The fake's page is the reference for the whole loop, which relies on the control holding
        // a separate copy.
        EXPECT_EQ(0, std::memcmp(f.control->page()->GetPixels(), page->GetPixels(), page->GetPixelBytes()))
            << "nothing changes before it is applied";
        f.control->applyPending();
        // The sum is made in int and then clamped, so nothing wraps: with offset 128, byte 0 goes
        // from 7 to 135 and byte 5 from 152 to 255 rather than 24.
        for (size_t i = 0; i < page->GetPixelBytes(); ++i)
            ASSERT_EQ(f.control->page()->GetPixels()[i],
                      c.bits == 1 ? page->GetPixels()[i] : std::clamp(page->GetPixels()[i] + c.offset, 0, 255))
                << c.bits << "-bit, " << c.value << ", byte " << i;
        // Applied once: a second apply without a new value changes nothing.
        const std::vector<uint8_t> once(f.control->page()->GetPixels(),
                                        f.control->page()->GetPixels() + page->GetPixelBytes());
        // The offset must be used up by the first apply. With 128 left pending, byte 0 would move
        // on from 135 to 255. The cases of 1000 and -1000 cannot show this, as every sample is
        // already at its limit.
        f.control->applyPending();
        EXPECT_EQ(0, std::memcmp(f.control->page()->GetPixels(), once.data(), once.size()));
    }
}

// Drawing scales the page without smoothing: each page pixel becomes a block of the target.
TEST(ImagingControl, DrawsThePageIntoAnImageScaledWithoutSmoothing) {
    for (const int bits : {1, 8, 24}) {
        // At 13 pixels a row, the 1-bit page's second row starts at bit 13, inside a byte, which
        // exercises the bit extraction in draw().
        const auto page = Fixture(bits, 13, 7, 100);
        Fixtures f(std::make_unique<FakeAcquirer>(page));
        ASSERT_EQ(f.control->acquire(nullptr), 0);
        // Three target pixels for each page pixel, plus a border one pixel wide: 41 x 23.
        QImage out(13 * 3 + 2, 7 * 3 + 2, QImage::Format_RGB888);
        out.fill(Qt::red);
        {
            // The inner scope ends the painter before the image is read.
            QPainter p(&out);
            ASSERT_EQ(f.control->draw(p, QRectF(1, 1, 13 * 3, 7 * 3)), 0);
        }
        const auto& view = ViewOf(*page);
        std::vector<uint8_t> row(view.rowBytes()), grey(13);
        for (int y = 0; y < 7 * 3; ++y) {
            view.packedRow(y / 3, row.data());
            view.greyRow(y / 3, grey.data());
            for (int x = 0; x < 13 * 3; ++x) {
                // The 1 skips the border and the division by 3 finds the page pixel: x = 4 is read
                // at column 5 and must show page column 1. A smoothed edge would give a blend of
                // neighbours and fail.
                const QColor c = out.pixelColor(x + 1, y + 1);
                const int px = x / 3;
                const QColor want = bits == 24 ? QColor(row[3 * px], row[3 * px + 1], row[3 * px + 2])
                                               : QColor(grey[px], grey[px], grey[px]);
                ASSERT_EQ(c, want) << bits << "-bit at " << x << "," << y;
            }
        }
        EXPECT_EQ(out.pixelColor(0, 0), QColor(Qt::red)) << "nothing drawn outside the target";
    }
}

// A copy printed to a PDF page: the page is embedded once, at its own size, and renders back as it is.
TEST(ImagingControl, DrawsThePageIntoAPdfPageLosslessly) {
    TempFolder dir;
    for (const int bits : {1, 8, 24}) {
        // At 72 dpi a pixel is one point, so this page measures exactly 72 x 36 points and can be
        // compared pixel for pixel after rendering.
        const auto page = Fixture(bits, 72, 36, 72);
        Fixtures f(std::make_unique<FakeAcquirer>(page));
        ASSERT_EQ(f.control->acquire(nullptr), 0);
        const auto pdf = dir / "page.pdf";
        {
            // The PDF is complete only once painting has ended. Leaving this scope destroys the
            // painter first and then the writer, before the tools below open the file.
            QPdfWriter writer(QString::fromStdString(pdf.string()));
            writer.setPageSize(QPageSize(QSizeF(72, 36), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            // One painter unit becomes one point, so with no margins the 72 x 36 target covers the
            // whole PDF page.
            writer.setResolution(72);
            QPainter p(&writer);
            ASSERT_EQ(f.control->draw(p, QRectF(0, 0, 72, 36)), 0);
        }
        const auto check = runTool("qpdf", {"--check", pdf.string()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const auto list = runTool("pdfimages", {"-list", pdf.string()});
        // These are the width and height columns of the listing, padded as pdfimages prints them;
        // an image resampled on its way into the PDF would show other numbers.
        EXPECT_NE(list.out.find("   72    36"), std::string::npos) << list.out;
        const auto render = panel::test::renderPage(pdf, true, dir);
        // The sizes are asserted first, since the byte comparison means nothing if the rendering
        // has another shape.
        ASSERT_EQ(render.width, 72);
        ASSERT_EQ(render.height, 36);
        const auto& view = ViewOf(*page);
        std::vector<uint8_t> row(view.rowBytes()), grey(72), want;
        for (int y = 0; y < 36; ++y) {
            view.packedRow(y, row.data());
            view.greyRow(y, grey.data());
            for (int x = 0; x < 72; ++x)
                for (int c = 0; c < 3; ++c)
                    want.push_back(bits == 24 ? row[3 * size_t(x) + size_t(c)] : grey[size_t(x)]);
        }
        // Exact equality over 72 x 36 x 3 = 7776 bytes; lossy coding of this pattern would alter
        // samples. Comparing inside EXPECT_TRUE keeps the vectors out of the failure message.
        EXPECT_TRUE(render.pixels == want) << bits << "-bit";
    }
}

}  // namespace
}  // namespace k470::panel::imaging
