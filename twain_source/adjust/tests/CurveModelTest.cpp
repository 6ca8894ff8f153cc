// The tone-curve page: fitting, the value/pixel mappings, dragging and typed points.

#include <gtest/gtest.h>

#include "twain_source/adjust/CurveModel.h"
#include "twain_source/adjust/tests/AdjustFakes.h"

namespace k470::ds {
namespace {

using testing::RecordingHost;
using ui::IPoint;

TEST(CurveFit, TwoPointsGiveTheTruncatedCubicAndTheDefaultsTheIdentity) {
    Curve256 c{};
    ASSERT_TRUE(CurveModel::FitCurve({80, 120}, {180, 220}, c));
    // These fit a cubic through 0, 0, the two points and 255, 255. It gives about 1.70 at 1 and
    // 6.79 at 4, which are cut to 1 and 6 where rounding would give 2 and 7.
    const int head[] = {0, 1, 3, 5, 6, 8};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c[size_t(i)], head[i]) << i;
    EXPECT_EQ(c[80], 120);
    EXPECT_EQ(c[180], 220);
    EXPECT_EQ(c[255], 254);  // truncated, not rounded
    ASSERT_TRUE(CurveModel::FitCurve(CurveModel::kDefaultP1, CurveModel::kDefaultP2, c));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(c[size_t(i)], i) << i;
    // Points in the wrong order leave the curve as it was.
    Curve256 before = c;
    // Equal x already counts as the wrong order, whatever the y values are.
    EXPECT_FALSE(CurveModel::FitCurve({100, 10}, {100, 200}, c));
    EXPECT_EQ(c, before);
}

TEST(CurveFit, MappingsBetweenValuesAndTheCurveBox) {
    // A value is halved, then scaled and measured from the corner 38, 142. For 80 that is 40
    // pixels each way, so 78, 102. For 255 it is 127, giving 167, 14, which is pulled in to 166,
    // 15.
    struct Case {
        IPoint value, client;
    } toClient[] = {
        {{0, 0}, {39, 141}},  // corners pulled inside the box
        {{255, 255}, {166, 14 + 1}},
        {{80, 80}, {38 + 40 * 129 / 127, 142 - 40 * 128 / 127}},
        {{1, 1}, {39, 141}},
    };
    for (const auto& c : toClient) EXPECT_EQ(CurveModel::ValueToClient(c.value), c.client) << c.value.x;
    struct Back {
        IPoint client, value;
    } toValue[] = {
        {{38, 142}, {1, 1}},     // clamped to 1
        {{99, 81}, {127, 125}},  // 61 pixels: 61 x 254 / 122 = 127, less 2 for y
        {{200, 0}, {254, 254}},
    };
    for (const auto& c : toValue) EXPECT_EQ(CurveModel::ClientToValue(c.client), c.value) << c.client.x;
    // The mappings are not inverses: a point goes a little farther from the corner.
    EXPECT_EQ(CurveModel::ValueToClient({120, 100}), (IPoint{98, 92}));
    // 60 pixels give 60 x 254 / 122 = 124, and 50 give 104, less 2. So 120, 100 comes back as 124,
    // 102, and drag tests have to work out their expected value from the pixel.
    EXPECT_EQ(CurveModel::ClientToValue({98, 92}), (IPoint{124, 102}));
}

TEST(CurveModel, DraggingP1RefitsCommitsAndRefreshesOnceAtRelease) {
    RecordingHost host;
    TaskSettings task;
    CurveModel m(host, task);
    m.SelectChannel(1);
    // Drops what selecting the channel recorded, so the counts below belong to the drag alone.
    host.clear();
    const IPoint p1 = CurveModel::ValueToClient(m.P1());
    m.OnButtonDown({p1.x + 2, p1.y - 3});
    ASSERT_EQ(m.GetSelection(), CurveModel::kP1);
    EXPECT_TRUE(m.EditsEnabled());
    EXPECT_EQ(m.XText(), "80");
    const IPoint to{p1.x, p1.y - 20};
    m.OnMouseMove(to, true);
    // From P1 at 80, 80 the target pixel is 78, 82, which reads back as 83, 122. x changes too,
    // although the pointer moved only upwards.
    EXPECT_EQ(m.P1(), CurveModel::ClientToValue(to));
    EXPECT_EQ(m.GetCurve(1), m.Working());
    EXPECT_EQ(m.GetPoint1Y(1), m.P1().y);
    EXPECT_GT(m.GetCurve(1)[80], 80);  // bent upwards
    EXPECT_EQ(m.GetCurve(0)[80], 80);  // the other channels keep theirs
    // The move commits the curve at once but only starts a timer for the preview; the release
    // brings the refresh without waiting for it.
    EXPECT_EQ(host.count("start 1 250"), 1);
    EXPECT_EQ(host.refreshes, 0);
    m.OnButtonUp();
    EXPECT_FALSE(m.IsDragging());
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(m.IsFitted(), 1);
}

TEST(CurveModel, DragsStopAtTheLimitsAndAtTheOtherPoint) {
    RecordingHost host;
    TaskSettings task;
    CurveModel m(host, task);
    m.SelectChannel(0);
    const IPoint p1 = CurveModel::ValueToClient(m.P1());
    m.OnButtonDown(p1);
    m.OnMouseMove({160, p1.y}, true);                                                // far past P2
    EXPECT_EQ(m.P1().x, 80);                                                         // refused: stays
    // Pixel 160 is 122 right of the corner, so it reads as 254. The edit shows that number even
    // though the point itself was refused and stays at 80.
    EXPECT_EQ(m.XText(), std::to_string(CurveModel::ClientToValue({160, p1.y}).x));  // the edit follows
    m.OnMouseMove({CurveModel::ValueToClient({176, 80}).x, p1.y}, true);
    EXPECT_LE(m.P1().x, m.P2().x - 2);
    m.OnButtonUp();
    // P2 dragged left stops at 9 and two right of P1.
    RecordingHost h2;
    TaskSettings task2;
    CurveModel n(h2, task2);
    // P1 at 3 makes the fixed limit of 9 the stricter one, since two right of P1 would be only 5.
    // The drag to pixel 40 asks for 2 x 254 / 122 = 4, below both.
    n.SetPoints(0, 3, 3, 180, 180);
    n.SelectChannel(0);
    n.OnButtonDown(CurveModel::ValueToClient(n.P2()));
    ASSERT_EQ(n.GetSelection(), CurveModel::kP2);
    n.OnMouseMove({40, 100}, true);
    EXPECT_GE(n.P2().x, 9);
}

TEST(CurveModel, TypedPointsAreCheckedAfterHalfASecond) {
    RecordingHost host;
    TaskSettings task;
    CurveModel m(host, task);
    m.SetPoints(0, 80, 80, 254, 200);
    m.SelectChannel(0);
    // Typed text applies to the selected point, so P1 is picked first. The release ends the drag
    // but keeps the selection.
    m.OnButtonDown(CurveModel::ValueToClient(m.P1()));
    m.OnButtonUp();
    host.clear();
    m.OnEditChange("250", "100");
    EXPECT_EQ(host.calls.back(), "start 3 500");
    m.OnTimer(CurveModel::kEditTimer);
    EXPECT_TRUE(host.ranges.empty());  // 250 is within 1..252
    // The range check and the point's own limit are separate: 250 is accepted without a message,
    // yet the point stops at 247.
    EXPECT_EQ(m.P1(), (IPoint{247, 100}));
    EXPECT_EQ(m.XText(), "250");  // the edit keeps what was typed
    EXPECT_EQ(host.refreshes, 1);
    EXPECT_EQ(m.GetPoint1X(0), 247);

    host.clear();
    m.OnEditChange("253", "300");
    m.OnTimer(CurveModel::kEditTimer);
    ASSERT_EQ(host.ranges.size(), 2u);
    // y is checked before x: 300 exceeds 254 and 253 exceeds 252, each with its own message. The
    // texts are then set to the limits, while the point's x stops at 247 again.
    EXPECT_EQ(host.ranges[0], (std::pair<int, int>{1, 254}));
    EXPECT_EQ(host.ranges[1], (std::pair<int, int>{1, 252}));
    EXPECT_EQ(m.P1(), (IPoint{247, 254}));
    EXPECT_EQ(m.XText(), "252");
}

TEST(CurveModel, DisabledPageIgnoresTheMouseAndChannelsKeepTheirOwnCurves) {
    RecordingHost host;
    TaskSettings task;
    CurveModel m(host, task);
    m.SetDisabled(1);
    m.OnButtonDown(CurveModel::ValueToClient(m.P1()));
    EXPECT_EQ(m.GetSelection(), CurveModel::kNone);
    m.SetDisabled(0);
    m.SetPoints(2, 60, 120, 200, 230);
    m.SelectChannel(2);
    // A copy, so the comparison below is against the curve as it was before the channels were
    // switched.
    const Curve256 green = m.GetCurve(2);
    m.SelectChannel(0);
    EXPECT_EQ(m.GetCurve(0)[60], 60);
    m.SelectChannel(2);
    EXPECT_EQ(m.GetCurve(2), green);
    EXPECT_EQ(m.GetCurve(2)[60], 120);
    m.ResetToDefaults();
    // A reset clears the fitted flag and brings back the straight line, so entry 60 falls from 120
    // to 60.
    EXPECT_EQ(m.IsFitted(), 0);
    EXPECT_EQ(m.GetCurve(2)[60], 60);
}

}  // namespace
}  // namespace k470::ds
