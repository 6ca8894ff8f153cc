// The preview image store and the ruler ticks.
#include <gtest/gtest.h>

#include <cstring>

#include "twain_source/views/PreviewStore.h"
#include "twain_source/views/RulerTicks.h"

namespace k470::ds {
namespace {

using image::CImageBuffer;

// Checks the store that holds the preview's display and source images, and the function that turns
// a ruler scale into ticks. The store keeps a display and source pair for each page size and one
// pair for film, and replaces the film pair only when the copy succeeds. For the rulers,
// SetRulerUnit fills a RulerScale from unit, zoom and pixel ratios, the test sets offsets and
// lengths, and computeTicks returns positions, kinds and labels.
TEST(PreviewStore, PageAndFilmImages) {
    PreviewStore s;
    EXPECT_EQ(s.IsPreviewAvailable(), 0);
    EXPECT_EQ(s.GetExtraImageA(), nullptr);
    EXPECT_EQ(s.GetExtraImageB(), nullptr);
    const int sizes[3][2] = {{424, 584}, {356, 504}, {424, 548}};
    for (int i = 0; i < 3; ++i) {
        for (CImageBuffer* b : {s.GetDisplayImage(i, false), s.GetSourceImage(i, false)}) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetWidth(), sizes[i][0]);
            EXPECT_EQ(b->GetHeight(), sizes[i][1]);
            EXPECT_EQ(b->GetFormat(), 24);
            EXPECT_EQ(b->GetXResolution(), 50);
        }
    }
    // An index outside the three sizes is held to the nearest end: 7 gives image 2 and -1 gives
    // image 0.
    EXPECT_EQ(s.GetDisplayImage(7, false), s.GetDisplayImage(2, false));
    EXPECT_EQ(s.GetSourceImage(-1, false), s.GetSourceImage(0, false));
    CImageBuffer* film = s.GetDisplayImage(1, true);
    // The film pair ignores the index, so 0 and 1 return the same image.
    EXPECT_EQ(film, s.GetDisplayImage(0, true));
    EXPECT_NE(film, s.GetSourceImage(0, true));
    EXPECT_EQ(film->GetWidth(), 600);
    EXPECT_EQ(film->GetHeight(), 2400);
    EXPECT_EQ(film->GetFormat(), 48);
    const auto* px = reinterpret_cast<const uint16_t*>(film->GetPixels());
    // Sampling every 997th value keeps the check quick; 997 is no multiple of 3, so the samples
    // move through all three channels.
    for (size_t i = 0; i < size_t(600) * 2400 * 3; i += 997) ASSERT_EQ(px[i], 65535);
}

TEST(PreviewStore, FilmImagesAreIndependentCopiesEvenOfThemselves) {
    PreviewStore s;
    CImageBuffer img;
    ASSERT_TRUE(img.Create(3, 8, 10, 4, 300, 300));
    std::memset(img.GetPixels(), 7, 120);
    ASSERT_TRUE(s.SetFilmImages(img));
    CImageBuffer* d = s.GetDisplayImage(0, true);
    CImageBuffer* src = s.GetSourceImage(0, true);
    EXPECT_EQ(d->GetFormat(), 24);
    // Writing to one image and reading the other two proves that display, source and the caller's
    // image have separate pixels.
    d->GetPixels()[0] = 1;
    EXPECT_EQ(src->GetPixels()[0], 7);
    EXPECT_EQ(img.GetPixels()[0], 7);
    // The store's own image handed back: copied before anything is released.
    ASSERT_TRUE(s.SetFilmImages(*s.GetDisplayImage(0, true)));
    // The images are fetched again because the call may have replaced those behind d and src. The
    // source held 7 before, so the 1 shows that both were copied from the display image.
    EXPECT_EQ(s.GetDisplayImage(0, true)->GetPixels()[0], 1);
    EXPECT_EQ(s.GetSourceImage(0, true)->GetPixels()[0], 1);
}

TEST(PreviewStore, ARefusedCopyKeepsTheOldImages) {
    PreviewStore s;
    CImageBuffer empty;  // no format: the copy is refused
    CImageBuffer* before = s.GetDisplayImage(0, true);
    EXPECT_FALSE(s.SetFilmImages(empty));
    // The same pointer as before means that the old image was not even replaced by an equal one.
    EXPECT_EQ(s.GetDisplayImage(0, true), before);
    EXPECT_EQ(before->GetWidth(), 600);
}

RulerScale inchScale(int offset) {
    RulerScale s;
    SetRulerUnit(s, RulerUnit::Inch, 1.0f, 3, 3);
    s.HorzOffset = s.VertOffset = offset;
    s.HorzLength = s.VertLength = 266;
    return s;
}

TEST(RulerTicks, InchesAtZoomOne) {
    const RulerScale s = inchScale(0);
    // One unit is 1/32 inch: 25.4 / 32 mm x 3 pixels per mm = 2.38125.
    EXPECT_DOUBLE_EQ(s.HorzScale, 2.38125);
    const auto ticks = computeTicks(s, RulerAxis::Horizontal);
    // Ticks are 1/8 inch or 9.525 pixels apart, and the list runs on past the length of 266: tick
    // 33 lies at 314.
    ASSERT_EQ(ticks.size(), 34u);
    for (int i = 0; i < 34; ++i) {
        EXPECT_EQ(ticks[i].pos, static_cast<int>(i * 9.525)) << i;
        // The long test has to come first, as every multiple of 8 is also even.
        const TickKind want = i % 8 == 0 ? TickKind::Long : i % 2 == 0 ? TickKind::Mid : TickKind::Short;
        EXPECT_EQ(ticks[i].kind, want) << i;
        EXPECT_EQ(ticks[i].label.has_value(), want == TickKind::Long);
    }
    EXPECT_EQ(ticks[0].label, " 0");
    EXPECT_EQ(ticks[8].pos, 76);
    EXPECT_EQ(ticks[8].label, " 1");
}

TEST(RulerTicks, NegativeOffsetsStartLeftOfZeroWithPositiveLabels) {
    auto ticks = computeTicks(inchScale(-80), RulerAxis::Vertical);
    ASSERT_FALSE(ticks.empty());
    // Tick -8 lies at -76.2; with the offset taken off that is 3.8, cut to 3. Its label drops the
    // sign.
    EXPECT_EQ(ticks[0].pos, 3);
    EXPECT_EQ(ticks[0].kind, TickKind::Long);
    EXPECT_EQ(ticks[0].label, " 1");
    ticks = computeTicks(inchScale(-20), RulerAxis::Vertical);
    // Tick -2 lies at -19.05, so 0.95 is cut to 0; it is even but no multiple of 8, hence a mid
    // tick.
    EXPECT_EQ(ticks[0].pos, 0);
    EXPECT_EQ(ticks[0].kind, TickKind::Mid);
}

TEST(RulerTicks, MidNoneAndLabelEveryTickOnlyAcross) {
    RulerScale s = inchScale(0);
    // A negative interval means no mid ticks, whereas 0 would give no ticks at all.
    s.MidInterval = -1;
    for (const Tick& t : computeTicks(s, RulerAxis::Vertical)) EXPECT_NE(t.kind, TickKind::Mid);
    s.TicksPerMajor = 1;
    for (const Tick& t : computeTicks(s, RulerAxis::Horizontal)) EXPECT_EQ(t.kind, TickKind::Long);
    int longs = 0;
    for (const Tick& t : computeTicks(s, RulerAxis::Vertical)) longs += t.kind == TickKind::Long;
    // The down ruler ignores TicksPerMajor: its long ticks stay at 0, 8, 16, 24 and 32.
    EXPECT_EQ(longs, 5);
}

TEST(RulerTicks, CentimetreTables) {
    struct Case {
        float zoom;
        uint32_t major, step;
        int mid;
    } cases[] = {{1.0f, 50, 5, 10}, {1.5f, 20, 2, 10}, {2.0f, 20, 2, 10}, {3.0f, 10, 1, 5}, {4.0f, 10, 1, 5}};
    // Intervals are in millimetres and the divisor of 10 turns them into centimetre labels. Each
    // row has ten steps to a long tick, such as 50 / 5, while the spacing narrows as the zoom
    // grows.
    for (const Case& c : cases) {
        RulerScale s;
        SetRulerUnit(s, RulerUnit::Centimetre, c.zoom, 3, 4);
        EXPECT_EQ(s.MajorInterval, c.major);
        EXPECT_EQ(s.Step, c.step);
        EXPECT_EQ(s.MidInterval, c.mid);
        EXPECT_EQ(s.LabelDivisor, 10u);
        EXPECT_DOUBLE_EQ(s.VertScale, c.zoom * 4.0);
        s.HorzLength = 266;
        const auto ticks = computeTicks(s, RulerAxis::Horizontal);
        ASSERT_GT(ticks.size(), 2u);
        EXPECT_EQ(ticks[0].label, " 0");
    }
    RulerScale s;
    SetRulerUnit(s, RulerUnit::Centimetre, 1.0f, 3, 3);
    s.HorzLength = 600;
    const auto ticks = computeTicks(s, RulerAxis::Horizontal);
    EXPECT_EQ(ticks[10].label, " 5");  // 50 mm: 5 cm
    // Tick 2 is at 10 mm, a multiple of the mid interval 10 but not of the major 50.
    EXPECT_EQ(ticks[2].kind, TickKind::Mid);
}

TEST(RulerTicks, ZeroDivisorsGiveNoTicks) {
    // Spoils one field of a scale that otherwise works, so an empty result can only come from that
    // field. The last call changes nothing and gets the full 34 ticks.
    const auto zeroed = [](void (*f)(RulerScale&)) {
        RulerScale s = inchScale(0);
        f(s);
        return computeTicks(s, RulerAxis::Horizontal).size();
    };
    EXPECT_EQ(zeroed([](RulerScale& s) { s.Step = 0; }), 0u);
    EXPECT_EQ(zeroed([](RulerScale& s) { s.HorzScale = 0; }), 0u);
    EXPECT_EQ(zeroed([](RulerScale& s) { s.HorzPixelRatio = 0; }), 0u);
    EXPECT_EQ(zeroed([](RulerScale& s) { s.MajorInterval = 0; }), 0u);
    EXPECT_EQ(zeroed([](RulerScale& s) { s.MidInterval = 0; }), 0u);
    EXPECT_EQ(zeroed([](RulerScale& s) { s.LabelDivisor = 0; }), 0u);
    EXPECT_EQ(zeroed([](RulerScale&) {}), 34u);
}

}  // namespace
}  // namespace k470::ds
