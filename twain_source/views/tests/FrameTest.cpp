// Hit test, the frame drag and the frame list.
#include <gtest/gtest.h>

#include <random>

#include "twain_source/views/FrameDragMachine.h"
#include "twain_source/views/FrameList.h"

namespace k470::ds {
namespace {

using ui::IPoint;
using ui::IRect;

// Each box reaches 4 pixels to either side of its edge or corner, and its right and bottom limits
// are excluded. On the frame 100..200 the right handle covers x 196 to 203, so 203 gives code 5
// and 204 gives 9; on the left, 96 still hits and 95 does not.
TEST(HitTest, HandlesOfAFrameAndTheirHalfOpenEdges) {
    const IRect f{100, 100, 200, 200};
    struct Case {
        IPoint p;
        int code;
    } cases[] = {{{97, 97}, 0},  {{203, 97}, 1},  {{97, 203}, 2},  {{203, 203}, 3}, {{96, 150}, 4}, {{203, 150}, 5},
                 {{150, 96}, 6}, {{150, 203}, 7}, {{150, 150}, 8}, {{204, 150}, 9}, {{95, 150}, 9}, {{150, 204}, 9}};
    for (const Case& c : cases) EXPECT_EQ(HitTestHandles(f, c.p), c.code) << c.p.x << "," << c.p.y;
}

// At 6 pixels wide the left boxes (x 96 to 103) and the right boxes (x 102 to 109) overlap, so x =
// 102 lies in both and the box tested first wins. The inside box would run from 104 to 102, so it
// is empty and cannot catch the point.
TEST(HitTest, ANarrowFrameIsSettledByTheOrderOfTheTests) {
    const IRect f{100, 100, 106, 200};
    EXPECT_EQ(HitTestHandles(f, {102, 150}), kHitLeft);
    EXPECT_EQ(HitTestHandles(f, {102, 100}), kHitTopRight);
    EXPECT_EQ(HitTestHandles(f, {102, 200}), kHitBottomLeft);
}

TEST(HitTest, MatchesTheFirstBoxInTestOrderForAnyRectangle) {
    std::mt19937 rng(22);
    std::uniform_int_distribution<int> c(-20, 60), d(-12, 12);
    // This order, not the numeric value of the codes, settles overlaps: the corners come first,
    // then the inside, then the sides. A different order in HitTestHandles changes which handle a
    // small frame offers.
    const int order[] = {2, 1, 3, 0, 8, 4, 6, 5, 7};
    for (int k = 0; k < 20000; ++k) {
        const IRect r{c(rng), c(rng), c(rng), c(rng)};  // any order: inside out and empty too
        // The point stays within 12 pixels of the left edge, near the top for even k and near the
        // bottom for odd k, so the boxes around those corners are hit often.
        const IPoint p{r.left + d(rng), r.top + d(rng) + (k % 2 ? r.Height() : 0)};
        int want = 9;
        for (int code : order) {
            const int L = r.left, T = r.top, R = r.right, B = r.bottom;
            // Rows are indexed by hit code, while `order` says which row is tried first. For a
            // rectangle 8 pixels wide or less, or inside out, the inside row has left >= right and
            // never matches the half-open comparison.
            const int bx[9][4] = {
                {L - 4, T - 4, L + 4, T + 4}, {R - 4, T - 4, R + 4, T + 4}, {L - 4, B - 4, L + 4, B + 4},
                {R - 4, B - 4, R + 4, B + 4}, {L - 4, T + 4, L + 4, B - 4}, {R - 4, T + 4, R + 4, B - 4},
                {L + 4, T - 4, R - 4, T + 4}, {L + 4, B - 4, R - 4, B + 4}, {L + 4, T + 4, R - 4, B - 4}};
            const int* b = bx[code];
            if (p.x >= b[0] && p.x < b[2] && p.y >= b[1] && p.y < b[3]) {
                want = code;
                break;
            }
        }
        ASSERT_EQ(HitTestHandles(r, p), want);
    }
}

TEST(HitTest, CursorPerCode) {
    const DragCursor want[] = {
        DragCursor::NwSe,     DragCursor::NeSw,       DragCursor::NeSw,       DragCursor::NwSe,    DragCursor::WestEast,
        DragCursor::WestEast, DragCursor::NorthSouth, DragCursor::NorthSouth, DragCursor::SizeAll, DragCursor::Cross};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(CursorForHit(c), want[c]) << c;
}

constexpr int W = 266, H = 364;

struct Drag {
    FrameDragMachine m;
    explicit Drag(IRect working) { m.SetWorking(working); }
    DragPressResult press(IPoint p, bool allowNew = true) { return m.Press(p, {0, 0}, allowNew); }
    DragMoveResult move(IPoint p, bool newFrame = false) { return m.Move(p, {0, 0}, W, H, newFrame); }
};

// Both axes must pass the threshold in the same move. From (50,50), (51,60) is only 1 across and
// (60,51) only 1 down, so the working frame stays zero; (52,52) is 2 on both and creates it.
TEST(Drag, ANewFrameNeedsMoreThanOnePixelOnBothAxes) {
    Drag d({});
    EXPECT_EQ(d.press({50, 50}).code, kHitOutside);
    d.move({51, 60});
    EXPECT_TRUE(d.m.working().IsZero());
    d.move({60, 51});
    EXPECT_TRUE(d.m.working().IsZero());
    d.move({52, 52});
    EXPECT_EQ(d.m.working(), (IRect{50, 50, 52, 52}));
    EXPECT_EQ(d.m.Release(), (IRect{50, 50, 52, 52}));
    EXPECT_EQ(d.m.hitCode(), kHitIdle);
}

// The anchor stays at (100,100) and the edges are put in order during the drag, not just at
// release. The cursor follows the signs of the movement: equal signs give NwSe, opposite signs
// NeSw.
TEST(Drag, ANewFrameDrawnUpAndLeftIsOrdered) {
    Drag d({});
    d.press({100, 100});
    d.move({40, 30});
    EXPECT_EQ(d.m.working(), (IRect{40, 30, 100, 100}));
    EXPECT_EQ(d.m.cursor(), DragCursor::NwSe);
    d.move({120, 20});  // dx > 0, dy < 0
    EXPECT_EQ(d.m.cursor(), DragCursor::NeSw);
}

// Moving the left side from 100 to 250 puts it past the right side at 200. The edges are swapped
// to 200..250 and the grabbed handle becomes the right one, so the next 10 pixels move the edge at
// 250 to 260 and leave 200 alone.
TEST(Drag, ASidePulledPastTheOtherTurnsTheFrameInsideOutAndSwapsTheHandle) {
    Drag d({100, 100, 200, 200});
    EXPECT_EQ(d.press({100, 150}).code, kHitLeft);
    d.move({250, 150});
    EXPECT_EQ(d.m.hitCode(), kHitRight);
    EXPECT_EQ(d.m.working(), (IRect{200, 100, 250, 200}));
    d.move({260, 150});
    EXPECT_EQ(d.m.working(), (IRect{200, 100, 260, 200}));
}

// The pulled side crosses the opposite one and is stopped at the bound, while the frame keeps 2
// pixels of thickness. A bottom side dragged to -300 therefore ends as 0..2, and a top side
// dragged to 900 as 362..364.
TEST(Drag, EdgeRulesKeepTwoPixelsInside) {
    struct Case {
        IRect start;
        IPoint press, to;
        IRect want;
    } cases[] = {
        {{100, 100, 200, 200}, {150, 200}, {150, -300}, {100, 0, 200, 2}},     // bottom above the top bound
        {{100, 100, 200, 200}, {150, 100}, {150, 900}, {100, 362, 200, 364}},  // top below the bottom bound
        {{100, 100, 200, 200}, {200, 150}, {-300, 150}, {0, 100, 2, 200}},     // right past the left bound
        {{100, 100, 200, 200}, {100, 150}, {900, 150}, {264, 100, 266, 200}},  // left past the right bound
    };
    for (const Case& c : cases) {
        Drag d(c.start);
        d.press(c.press);
        d.move(c.to);
        EXPECT_EQ(d.m.working(), c.want) << c.to.x << "," << c.to.y;
    }
}

// The axes are judged separately. Moving by (-30, +20) would put the left edge at -10, so the
// horizontal step is dropped whole, leaving 20 instead of sliding to 0, while the vertical step is
// applied.
TEST(Drag, MovingRefusesTheStepThatWouldCrossAnEdgeAndKeepsTheOther) {
    Drag d({20, 100, 120, 200});
    EXPECT_EQ(d.press({70, 150}).code, kHitInside);
    d.move({40, 170});
    EXPECT_EQ(d.m.working(), (IRect{20, 120, 120, 220}));
}

TEST(Drag, TinyFramesFromSettingsEndEveryMove) {
    // A frame of a pixel or less (as a settings file may restore it) with no movement on its thin
    // axis: no pass can give it size; the move must still end.
    for (int code = 0; code <= 8; ++code) {
        for (IRect start : {IRect{100, 100, 101, 101}, IRect{100, 100, 100, 100}, IRect{100, 100, 101, 200}}) {
            FrameDragMachine m;
            m.SetWorking(start);
            // Put the machine in `code` directly through a press on that handle's box.
            const auto boxes = GetHandleBoxes(start);
            if (boxes[code].IsEmpty()) continue;
            const IPoint at{boxes[code].left, boxes[code].top};
            // On such small frames the boxes overlap, and the test order may give the point to
            // another handle; that code is then skipped.
            if (m.Press(at, {0, 0}, true).code != code) continue;
            const DragMoveResult r = m.Move(at, {0, 0}, W, H, false);
            EXPECT_LE(r.passes, FrameDragMachine::kMaxPasses) << code;
        }
    }
}

// With new frames disallowed, a press outside must start no drag, or the following moves would
// draw a frame beyond the limit.
TEST(Drag, RefusedPressLeavesTheMachineIdle) {
    Drag d({100, 100, 200, 200});
    const DragPressResult r = d.press({10, 10}, false);
    EXPECT_TRUE(r.refused);
    EXPECT_EQ(d.m.hitCode(), kHitIdle);
    EXPECT_FALSE(d.m.tracking());
    // A handle is still editable at the limit.
    EXPECT_FALSE(d.press({150, 150}, false).refused);
}

TEST(Drag, SeededWalkStaysInBoundsAndEnds) {
    std::mt19937 rng(470);
    std::uniform_int_distribution<int> coord(-40, 420), delta(-400, 400), pick(0, 9);
    const IPoint bounds[] = {{266, 364}, {90, 360}, {188, 125}};
    for (int step = 0; step < 100000;) {
        // `step` grows by 20 per machine, so step % 3 still visits all three bounds, in the order
        // 0, 2, 1.
        const IPoint b = bounds[step % 3];
        FrameDragMachine m;
        IRect start{coord(rng), coord(rng), coord(rng), coord(rng)};
        // About one start in ten is 0 or 1 pixel wide; the others may be inside out or partly
        // outside the bounds.
        if (pick(rng) == 0) start.right = start.left + pick(rng) % 2;
        m.SetWorking(start);
        const auto boxes = GetHandleBoxes(start);
        const int want = pick(rng);
        IPoint p = want < 9 ? IPoint{boxes[want].left, boxes[want].top} : IPoint{coord(rng), coord(rng)};
        m.Press(p, {0, 0}, true);
        for (int k = 0; k < 20; ++k, ++step) {
            // Every fifth move has no vertical part, which exercises steps along a single axis.
            p = {p.x + delta(rng) / (k % 3 + 1), p.y + (k % 5 ? delta(rng) : 0)};
            const DragMoveResult r = m.Move(p, {0, 0}, b.x, b.y, false);
            ASSERT_LE(r.passes, FrameDragMachine::kMaxPasses);
            ASSERT_GE(m.hitCode(), 0);
            ASSERT_LE(m.hitCode(), 10);
            const IRect w = m.working();
            // The bounds must hold after each move, even when the starting frame lay outside them.
            ASSERT_TRUE(w.left >= 0 && w.right <= b.x && w.top >= 0 && w.bottom <= b.y);
        }
        const IRect done = m.Release();
        ASSERT_EQ(done, done.normalized());
    }
}

TEST(FrameList, IndexedAccessIsCheckedAndTheMirrorsFollow) {
    // The list writes its multi-task flag and frame count through to these two variables, so they
    // must outlive it.
    int32_t multi = 0, count = 0;
    FrameList list(multi, count);
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(list.at(0), nullptr);
    ScanTaskParams t;
    EXPECT_FALSE(list.GetTask(t, 0));
    EXPECT_EQ(list.GetTask(-1).modeIndex, 0);
    EXPECT_FALSE(list.SetCurrent(0));
    for (int i = 0; i < 8; ++i) {
        FrameEntry e;
        e.rect = {i, i, i + 10, i + 10};
        e.task.taskIndex = i;
        ASSERT_TRUE(list.Append(std::move(e)));
    }
    // Eight frames are the limit: a ninth is refused, and the count and the current index stay at
    // 8 and 7.
    EXPECT_FALSE(list.Append(FrameEntry{}));
    EXPECT_EQ(count, 8);
    EXPECT_EQ(list.current(), 7);
    EXPECT_EQ(list.GetTask(3).taskIndex, 3);
    EXPECT_FALSE(list.SetTask(8, t));
    list.SetMultiTask(1);
    EXPECT_EQ(multi, 1);
    // The result is 7 here, not the number of frames removed, which is 8.
    EXPECT_EQ(list.RemoveAll(), 7);
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(count, 0);
}

// The curves live on the heap behind each entry's unique_ptr, so appending may move the entries
// but not the curves. Pointers handed out by GetTaskBalance stay usable for as long as the entry
// keeps its curves.
TEST(FrameList, BalanceCurvesKeepTheirAddressWhileTheListGrows) {
    int32_t multi = 0, count = 0;
    FrameList list(multi, count);
    FrameEntry first;
    first.balance = std::make_unique<BalanceCurves>();
    list.Append(std::move(first));
    TaskBalanceRefs before;
    ASSERT_TRUE(list.GetTaskBalance(before, 0));
    for (int i = 0; i < 7; ++i) list.Append(FrameEntry{});
    TaskBalanceRefs after;
    ASSERT_TRUE(list.GetTaskBalance(after, 0));
    EXPECT_EQ(before.curves, after.curves);
    // An entry without curves still succeeds; callers have to check the pointers for null.
    ASSERT_TRUE(list.GetTaskBalance(after, 3));
    EXPECT_EQ(after.curves[0], nullptr);
}

}  // namespace
}  // namespace k470::ds
