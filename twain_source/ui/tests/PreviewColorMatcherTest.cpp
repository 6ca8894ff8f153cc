/*
 * Checks how PreviewColorMatcher runs a colour pass over an image: which contexts start one, the
 * parameter block given to the begin call, the matching line by line and the end call. The fixture
 * puts a recorder in place of the three library calls; its state is static, so it has to be reset
 * before each test or table row. The last two tests keep the real library, with profiles written
 * under a temporary root, and look at the resulting pixels and at a pass that is already open.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/image/CImageBuffer.h"
#include "platform/cms/Cms.h"
#include "platform/testsupport/TestRoot.h"
#include "platform/ui/MessageSink.h"
#include "tools/icc-gen/ProfileWriter.h"
#include "twain_source/ui/PreviewColorMatcher.h"

namespace k470::ds {
namespace {

using image::CImageBuffer;

// The colour library as the passes call it: the block it was given and every line index.
struct Library {
    static inline platform::ColorMatchParams block;
    // A copy of the text, because the block holds just a pointer to the folder name, which need
    // not outlive the begin call.
    static inline std::string folder;
    static inline std::vector<int> indexes;
    static inline int begins = 0, ends = 0, beginResult = 0;
    // Drops to false, until the next reset, once a matched line is not the very buffer that the
    // block's lineCallback returns, or the block has no callback.
    static inline bool lineIsCallbacks = true;
    // The block and folder of the last begin stay, so they mean something only after begins has
    // been checked.
    static void reset() { indexes.clear(), begins = ends = 0, beginResult = 0, lineIsCallbacks = true; }
    static int begin(const platform::ColorMatchParams* p) {
        block = *p;
        folder = p->profileFolder;
        ++begins;
        return beginResult;
    }
    static int match(uint8_t* line, int count, int index) {
        lineIsCallbacks = lineIsCallbacks && block.lineCallback && block.lineCallback() == line;
        // One entry per line covered: a call with index 4 and count 2 would log 4 and 5, so the
        // log doesn't depend on how lines are grouped into calls.
        for (int k = 0; k < count; ++k) indexes.push_back(index + k);
        // A grey line is darkened by one so the write-back shows.
        if (block.inFormat == platform::kCmsGrey8)
            for (uint32_t x = 0; x < block.width; ++x) line[x] = uint8_t(line[x] - 1);
        return 0;
    }
    static int end() { return ++ends; }
};

class ColorMatcher : public ::testing::Test {
protected:
    void SetUp() override {
        Library::reset();
        platform::setMessageSink(sink);
        // With the calls replaced on this matcher, its "/ds" folder never has to exist.
        m.BeginPass = Library::begin;
        m.MatchLine = Library::match;
        m.EndPass = Library::end;
        img.Create(3, 8, 5, 4, 50, 50);
        // The twenty pixels' bytes run from 40 to 99 without wrapping, so the expected green of a
        // pixel follows from its position.
        for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(40 + i);
    }
    void TearDown() override { platform::setMessageSink(nullptr); }
    std::shared_ptr<platform::RecordingMessageSink> sink = std::make_shared<platform::RecordingMessageSink>();
    PreviewColorMatcher m{"/ds"};
    CImageBuffer img;
};

TEST_F(ColorMatcher, TheGreyPassMatchesGreenAsGreyAndWritesItBackToEveryColour) {
    ColorMatchContext ctx;
    ctx.colourMode = 1;
    m.ColorMatchPreview(ctx, img);
    EXPECT_EQ(Library::block.mode, 0u);
    EXPECT_EQ(Library::block.inFormat, platform::kCmsGrey8);
    EXPECT_EQ(Library::block.width, 5u);
    EXPECT_EQ(Library::indexes, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(Library::lineIsCallbacks);
    EXPECT_EQ(Library::ends, 1);
    for (int p = 0; p < 20; ++p) {
        const uint8_t* px = img.GetPixels() + 3 * p;
        // Pixel 0 holds 40, 41, 42: its green 41 goes in as grey, comes back as 40 and is written
        // to all three bytes.
        const uint8_t green = uint8_t(40 + 3 * p + 1);
        ASSERT_TRUE(px[0] == green - 1 && px[1] == green - 1 && px[2] == green - 1) << p;
    }
    // Colour modes, film and 48-bit images are not the grey pass's.
    for (ColorMatchContext other : {ColorMatchContext{3}, ColorMatchContext{1, false, true}})
        m.ColorMatchPreview(other, img);
    // There was no reset since the first call, so a pass started for either of the other contexts
    // would have raised this count.
    EXPECT_EQ(Library::begins, 1);
}

TEST_F(ColorMatcher, ColourPassesChooseModeFormatSourceAndDescreen) {
    struct Case {
        ColorMatchContext ctx;
        int bits;
        bool simple;
        int begins;
        uint32_t mode;
        uint8_t format, level;
        uint32_t source;
    };
    // The context is filled by position. In the rows that start a pass, descreen level 2 goes with
    // mode 0x212 and level 0 with 0x12, and the image's bit depth decides between the 8-bit and
    // 16-bit formats.
    const Case cases[] = {
        {{3, false, false, false, false, 0, 2},
         8,
         false,
         1,
         0x212,
         platform::kCmsRgb8,
         2,
         platform::kCmsSourceReflective},
        {{2, false}, 8, false, 0, 0, 0, 0, 0},                     // grey 16: not a colour mode
        {{2, true}, 8, false, 1, 0x12, platform::kCmsRgb8, 0, 3},  // the three-mode host's colour
        {{2, false, true, false, false, 2}, 16, false, 1, 0x12, platform::kCmsRgb16, 0, platform::kCmsSourceFilm},
        {{2, false, true, true, false, 1}, 16, false, 0, 0, 0, 0, 0},  // negative film: never
        {{0, false, false, false, true}, 8, true, 1, 0x12, platform::kCmsRgb8, 0, 3},
    };
    for (const Case& c : cases) {
        Library::reset();
        CImageBuffer im;
        im.Create(3, uint16_t(c.bits), 4, 3, 50, 50);
        if (c.simple) {
            m.ColorMatchSimple(c.ctx, im);
            // Advanced mode has no simple pass.
            ColorMatchContext adv = c.ctx;
            adv.simpleMode = false;
            // The row expects one begin in total, so this second call, which differs only in
            // simpleMode, must add none.
            m.ColorMatchSimple(adv, im);
        } else {
            m.ColorMatchAdvanced(c.ctx, im);
        }
        ASSERT_EQ(Library::begins, c.begins) << c.ctx.colourMode;
        // Without a pass the block still holds an earlier row's values, so comparing it would tell
        // nothing.
        if (!c.begins) continue;
        EXPECT_EQ(Library::block.mode, c.mode);
        EXPECT_EQ(Library::block.inFormat, c.format);
        EXPECT_EQ(Library::block.outFormat, c.format);
        EXPECT_EQ(Library::block.descreenLevel, c.level);
        EXPECT_EQ(Library::block.sourceType, c.source);
        EXPECT_EQ(Library::indexes.size(), 3u);
    }
}

TEST_F(ColorMatcher, TheStyleChoosesTheFolderAndAFailedBeginIsShownOncePerOpening) {
    EXPECT_EQ(m.GetProfileFolder(), "/ds/ColorICM/");
    m.SetColorStyle(0);
    EXPECT_EQ(m.GetProfileFolder(), "/ds/OriginalICM/");
    Library::beginResult = platform::kCmsNoProfile;
    ColorMatchContext ctx;
    m.ColorMatchAdvanced(ctx, img);
    // The second failure is silent: the matcher remembers that it has shown the folder until
    // ResetFolderNotice, after which the third failure brings the second box.
    m.ColorMatchAdvanced(ctx, img);
    EXPECT_EQ(Library::folder, "/ds/OriginalICM/");
    ASSERT_EQ(sink->boxes().size(), 1u);
    EXPECT_EQ(sink->boxes()[0].text, "/ds/OriginalICM/");
    m.ResetFolderNotice();
    m.ColorMatchAdvanced(ctx, img);
    EXPECT_EQ(sink->boxes().size(), 2u);
}

TEST(ColorMatcherLibrary, AMissingFolderLeavesThePreviewAsItWas) {
    test::TempRoot root;
    PreviewColorMatcher m(root.path() / "nothing-here");
    auto sink = std::make_shared<platform::RecordingMessageSink>();
    platform::setMessageSink(sink);
    CImageBuffer img;
    img.Create(3, 8, 6, 2, 50, 50);
    // The 36 bytes climb from 0 to 245 in steps of 7, so a changed, moved or swapped byte would
    // show in the comparison.
    for (size_t i = 0; i < img.GetPixelBytes(); ++i) img.GetPixels()[i] = uint8_t(i * 7);
    const std::vector<uint8_t> before(img.GetPixels(), img.GetPixels() + img.GetPixelBytes());
    m.ColorMatchAdvanced(ColorMatchContext{}, img);
    EXPECT_EQ(std::vector<uint8_t>(img.GetPixels(), img.GetPixels() + img.GetPixelBytes()), before);
    EXPECT_EQ(sink->boxes().size(), 1u);

    // With the project's profiles the pass runs for real: a neutral grey stays neutral.
    std::string error;
    ASSERT_TRUE(iccgen::writeProfileFolders(root.modelDir(), error)) << error;
    PreviewColorMatcher real(root.modelDir());
    std::memset(img.GetPixels(), 128, img.GetPixelBytes());
    real.ColorMatchAdvanced(ColorMatchContext{}, img);
    const uint8_t* px = img.GetPixels();
    // Only the balance between the channels is checked, with one step allowed for rounding; the
    // common level may move away from 128.
    EXPECT_NEAR(px[0], px[1], 1);
    EXPECT_NEAR(px[1], px[2], 1);
    platform::setMessageSink(nullptr);
}

// The window repaints its preview while a scan's lines are being read (the scan's progress lets the
// window's events run): matching the preview then must leave the scan's pass open, so every later line
// of the scan is matched as the earlier ones were.
TEST(ColorMatcherLibrary, MatchingThePreviewInTheMiddleOfAScanLeavesTheScansPassOpen) {
    test::TempRoot root;
    std::string error;
    ASSERT_TRUE(iccgen::writeProfileFolders(root.modelDir(), error)) << error;
    // Named rather than temporary, because profileFolder points into this string.
    const std::string folder = (root.modelDir() / "ColorICM").string() + "/";
    platform::ColorMatchParams scan;
    scan.mode = platform::kCmsModeColour;
    scan.width = 2;
    scan.profileFolder = folder.c_str();
    ASSERT_EQ(platform::CmsBeginPass(&scan), platform::kCmsOk);
    const std::vector<uint8_t> raw = {200, 60, 40, 30, 90, 180};
    std::vector<uint8_t> first = raw;
    ASSERT_EQ(platform::CmsMatchLine(first.data(), 1, 0), 0);
    // If the profiles left these colours alone, an unmatched later line would equal the first one
    // and the final comparison would prove nothing.
    ASSERT_NE(first, raw);

    PreviewColorMatcher window(root.modelDir());
    CImageBuffer img;
    img.Create(3, 8, 6, 2, 50, 50);
    std::memset(img.GetPixels(), 128, img.GetPixelBytes());
    ColorMatchContext grey;
    grey.colourMode = 1;
    window.ColorMatchPreview(grey, img);
    // Both kinds of preview pass, grey and colour, begin and end here while the scan's own pass is
    // still open.
    window.ColorMatchAdvanced(ColorMatchContext{}, img);

    std::vector<uint8_t> later = raw;
    EXPECT_EQ(platform::CmsMatchLine(later.data(), 1, 1), 0);
    EXPECT_EQ(later, first);
    platform::CmsEndPass();
}

}  // namespace
}  // namespace k470::ds
