/*
 * Turns drags on a colour wheel and a lightness strip, and numbers typed in three edits, into hue,
 * saturation and lightness. A drag stores its value in the task and the per-task table at once and
 * leaves the preview to a timer or the button's release; typed text is stored when its timer
 * fires. Both paths meet in OnTimer, which reads the numbers back from text_, so text_ has to be
 * current whenever a timer is started.
 */
#include "twain_source/adjust/HsbModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace k470::ds {

using ui::IPoint;

namespace {
// The edges themselves do not count: a thumb at x 118 with a margin of 6 is hit from 113 to 123.
bool StrictlyInside(IPoint p, int l, int t, int r, int b) { return p.x > l && p.x < r && p.y > t && p.y < b; }
}  // namespace

// The wheel's centre is (118, 67), and y is subtracted because client y grows downwards. Hue 0
// with saturation 128 has radius 28 and gives (146, 67).
IPoint HsbModel::HueSatToPoint(int hue, int saturation) {
    const int r = 56 * saturation / 255;
    const double a = double(hue) * 6.2831852 / 360.0;
    const int x = int(std::trunc(56.0 + (std::cos(a) * double(r) + 62.0)));
    const int y = int(std::trunc(double(56 + 11) - std::sin(a) * double(r)));
    return {x, y};
}

// Both results are truncated, so this does not exactly undo HueSatToPoint: (146, 67) is 28 pixels
// out and gives saturation 127, not 128. Near the rim the saturation can pass 255, so the caller
// clamps it.
void HsbModel::PointToHueSat(IPoint p, int* hue, int* saturation) {
    const int dx = p.x - 62 - 56;
    const int dy = 56 - (p.y - 11);
    const float dist = float(std::sqrt(double(dx * dx + dy * dy)));
    const float scaled = 255.0f * dist;
    *saturation = int(std::trunc(scaled / 56.0f));
    // Straight above or below the centre the division by dx is impossible; the centre itself gets
    // hue 0.
    if (dx == 0) {
        *hue = dy > 0 ? 90 : (dy < 0 ? 270 : 0);
        return;
    }
    int h = int(std::trunc(std::atan(double(dy) / double(dx)) * 360.0 / 2.0 / 3.1415926));
    // The arctangent covers only -90 to 90 degrees, so the left half is turned by 180: dx -10, dy
    // 10 gives -45 and then 135. The lower right quarter gets 360 added to stay positive.
    if (dx < 0) h += 180;
    if (dx > 0 && dy < 0) h += 360;
    *hue = h;
}

bool HsbModel::InWheel(IPoint p) {
    // Pixel centres inside the inscribed circle of the 112 x 112 wheel rectangle.
    const double cx = (kWheel.left + kWheel.right) / 2.0, cy = (kWheel.top + kWheel.bottom) / 2.0;
    const double rx = kWheel.Width() / 2.0, ry = kWheel.Height() / 2.0;
    const double dx = (p.x + 0.5 - cx) / rx, dy = (p.y + 0.5 - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

bool HsbModel::EditEnabled(Edit e) const {
    switch (env_.Kind()) {
        case ModeKind::BlackAndWhite: return false;
        case ModeKind::Grey: return e == kEditLightness;
        case ModeKind::Colour: return true;
    }
    return true;
}

// Writes the texts directly rather than through OnEditChange, so no check timer starts.
void HsbModel::showValues() {
    text_[kEditHue] = std::to_string(curH_);
    text_[kEditLightness] = std::to_string(curL_);
    text_[kEditSaturation] = std::to_string(curS_);
    host_.Redraw();
}

void HsbModel::ShowChannelValues() {
    if (env_.preview.GeneralModeSelection() == 0 && !env_.preview.IsFilmMode()) return;
    const int c = ch(env_.channel);
    curL_ = at(c).lightness;
    curH_ = at(c).hue;
    curS_ = at(c).saturation;
    marker_ = HueSatToPoint(curH_, curS_);
    thumbX_ = LightnessToX(curL_);
    thumbShown_ = true;
}

void HsbModel::ClearWheel() { thumbShown_ = false; }

// The argument is not used; ShowChannelValues takes the channel from env_.
void HsbModel::ActivateChannel(int) {
    if (env_.EffectiveMode() != 0)
        ShowChannelValues();
    else
        ClearWheel();
    host_.Redraw();
}

void HsbModel::ResetToDefaults() {
    setAll(&ChannelAdjust::lightness, 128);
    setAll(&ChannelAdjust::hue, 0);
    setAll(&ChannelAdjust::saturation, 0);
    curL_ = 128;
    curH_ = curS_ = 0;
    // ShowChannelValues can return early, so the texts are set separately first.
    showValues();
    ShowChannelValues();
}

// What was hit is decided once, at the press; the drag then goes on even when the pointer leaves
// the thumb's or marker's box.
void HsbModel::OnButtonDown(IPoint p) {
    if (env_.Kind() == ModeKind::BlackAndWhite) return;
    buttonDown_ = true;
    thumbPicked_ = StrictlyInside(p, thumbX_ - 6, 124, thumbX_ + 6, 133);
    markerPicked_ = StrictlyInside(p, marker_.x - 5, marker_.y - 5, marker_.x + 11, marker_.y + 11);
}

void HsbModel::OnMouseMove(IPoint p, bool insideClient) {
    if (env_.Kind() == ModeKind::BlackAndWhite || !buttonDown_) return;
    const TaskRows rows = env_.Rows(AdjustWriter::HslDrag);
    if (thumbPicked_) {
        // The thumb runs from x 52 to 185, which XToLightness maps to exactly 0 and 255.
        const int x = p.x >= kStrip.right - 6 ? kStrip.right - 6 : std::max(p.x, 52);
        const int l = std::clamp(XToLightness(x), 0, 255);
        setAll(&ChannelAdjust::lightness, l);
        curL_ = l;
        WriteAllChannels(env_.table.lightness, rows, l);
        // The thumb is placed from the rounded value, so it can trail the pointer: x 118 gives
        // lightness 126, drawn at 117.
        thumbX_ = LightnessToX(l);
        showValues();
        host_.StopTimer(kLightnessTimer);
        host_.StartTimer(kLightnessTimer, 200);
        // Leaving the window ends the drag, but thumbPicked_ stays set, so OnButtonUp still
        // refreshes the preview.
        if (!insideClient) buttonDown_ = false;
        return;
    }
    if (!markerPicked_ || env_.Kind() == ModeKind::Grey || !InWheel(p)) return;
    int h = 0, s = 0;
    PointToHueSat(p, &h, &s);
    h = std::clamp(h, 0, 360);
    // Needed at the rim: pixel (62, 60) is inside the wheel, yet its distance of 56.4 gives
    // saturation 256.
    s = std::clamp(s, 0, 255);
    setAll(&ChannelAdjust::hue, h);
    setAll(&ChannelAdjust::saturation, s);
    curH_ = h;
    curS_ = s;
    WriteAllChannels(env_.table.hue, rows, h);
    WriteAllChannels(env_.table.saturation, rows, s);
    marker_ = HueSatToPoint(h, s);
    // The rewritten edits start their own checks, which refresh the preview.
    const std::string ht = std::to_string(h), st = std::to_string(s);
    if (ht != text_[kEditHue]) OnEditChange(kEditHue, ht);
    if (st != text_[kEditSaturation]) OnEditChange(kEditSaturation, st);
    host_.Redraw();
}

void HsbModel::OnButtonUp() {
    if (env_.Kind() == ModeKind::BlackAndWhite) return;
    host_.StopTimer(kLightnessTimer);
    if (thumbPicked_ || markerPicked_) host_.RefreshPreview();
    thumbPicked_ = markerPicked_ = buttonDown_ = false;
}

void HsbModel::OnEditChange(Edit edit, const std::string& text) {
    text_[edit] = text;
    // Listed in the order of Edit; kEditOf in OnTimer is the reverse mapping and must change with
    // it.
    static constexpr int kTimerOf[kEditCount] = {kHueTimer, kLightnessTimer, kSaturationTimer};
    host_.StopTimer(kTimerOf[edit]);
    host_.StartTimer(kTimerOf[edit], EditDelay(text, 3, 800));
}

void HsbModel::OnTimer(int id) {
    if (id < kHueTimer || id > kSaturationTimer) return;
    host_.StopTimer(id);
    static constexpr Edit kEditOf[3] = {kEditHue, kEditLightness, kEditSaturation};
    // An empty edit leaves all three current values alone. Otherwise all three are read, but only
    // the one belonging to this timer is checked and stored.
    if (!text_[kEditOf[id]].empty()) {
        curH_ = std::atoi(text_[kEditHue].c_str());
        curL_ = std::atoi(text_[kEditLightness].c_str());
        curS_ = std::atoi(text_[kEditSaturation].c_str());
    }
    // A reference, so the range correction below lands in the current value that showValues()
    // prints.
    int& v = id == kHueTimer ? curH_ : (id == kLightnessTimer ? curL_ : curS_);
    const int high = id == kHueTimer ? 360 : 255;
    if (v < 0 || v > high) {
        host_.ShowRangeMessage(0, high);
        // A too low lightness or saturation becomes 255, as it always has.
        v = (v > high || id != kHueTimer) ? high : 0;
    }
    showValues();
    const TaskRows rows = env_.Rows(AdjustWriter::HslTyped);
    const auto field = id == kHueTimer
                           ? &ChannelAdjust::hue
                           : (id == kLightnessTimer ? &ChannelAdjust::lightness : &ChannelAdjust::saturation);
    setAll(field, v);
    auto& table =
        id == kHueTimer ? env_.table.hue : (id == kLightnessTimer ? env_.table.lightness : env_.table.saturation);
    WriteAllChannels(table, rows, v);
    if (id == kLightnessTimer) thumbX_ = LightnessToX(at(env_.channel).lightness);
    host_.RefreshPreview();
    marker_ = HueSatToPoint(curH_, curS_);
    host_.Redraw();
}

}  // namespace k470::ds
