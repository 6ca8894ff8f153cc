/*
 * Fits, edits and draws a tone curve held as 256 entries. A mouse drag or a typed coordinate ends
 * as a move of p1_ or p2_; fit() then rebuilds working_, commit() copies it into the task's
 * channel and restarts the preview timer, and storePoints() saves the points. working_, p1_ and
 * p2_ are copies, so what SetCurve or SetPoints stores does not show until a channel is selected
 * or loaded again. Typed text waits in xText_ and yText_ for the edit timer, whose handler checks
 * it.
 */
#include "twain_source/adjust/CurveModel.h"

#include <cmath>
#include <cstdlib>

namespace k470::ds {

using ui::IPoint;

namespace {
Curve256 IdentityCurve() {
    Curve256 c{};
    for (int i = 0; i < 256; ++i) c[size_t(i)] = i;
    return c;
}
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The magnitude the pivot search compares: the absolute value of the element's whole part.
double Magnitude(double v) { return std::fabs(std::trunc(v)); }
// The framework's reading of an integer edit: leading blanks, a sign and digits; 0 otherwise.
int ParseInt(const std::string& s) { return int(std::strtol(s.c_str(), nullptr, 10)); }
ui::IPoint point(CurvePoint p) { return {p.x, p.y}; }
}  // namespace

// Two curve values share one pixel, and the integer divisions truncate: value (80, 80) gives 38 +
// 40 and 142 - 40, so (78, 102). The four tests move a result on the box's border one pixel
// inwards, so value 0 lands on x 39 and 255 on x 166.
IPoint CurveModel::ValueToClient(IPoint v) {
    const ui::IRect& b = kCurveBox;
    int px = b.left + (v.x / 2) * 129 / 127;
    int py = b.bottom - (v.y / 2) * 128 / 127;
    if (px == b.right) px = b.right - 1;
    if (px == b.left) px = b.left + 1;
    if (py == b.top) py = b.top + 1;
    if (py == b.bottom) py = b.bottom - 1;
    return {px, py};
}

// Dividing by 122 rather than the box's size lets the pointer reach 254 before the border. Pixel
// (78, 102) gives 83.3 and 81.3, so (83, 81). The clamp keeps points off 0 and 255, which belong
// to the curve's fixed ends.
IPoint CurveModel::ClientToValue(IPoint c) {
    const ui::IRect& b = kCurveBox;
    const double x = double(c.x - b.left) * 127.0 * 2.0 / 122.0;
    const double y = double(b.bottom - c.y) * 127.0 * 2.0 / 122.0 - 2.0;
    return {Clamp(int(std::trunc(x)), 1, 254), Clamp(int(std::trunc(y)), 1, 254)};
}

bool CurveModel::FitCurve(IPoint p1, IPoint p2, Curve256& curve) {
    if (p1.x >= p2.x) return false;
    const double xs[4] = {0.0, double(p1.x), double(p2.x), 255.0};
    double a[4][4];
    double b[4] = {0.0, double(p1.y), double(p2.y), 255.0};
    // Each row is 1, x, x², x³ for one of the four points, so the unknowns are the cubic's
    // coefficients, lowest power first.
    for (int i = 0; i < 4; ++i) {
        double power = 1.0;
        for (int j = 0; j < 4; ++j) {
            a[i][j] = power;
            power *= xs[i];
        }
    }
    int swappedWith[3] = {0, 1, 2};
    for (int k = 0; k < 3; ++k) {
        // Full pivoting on the whole parts of the elements; the first largest wins.
        int pr = k, pc = k;
        double best = -1.0;
        for (int i = k; i < 4; ++i)
            for (int j = k; j < 4; ++j)
                if (Magnitude(a[i][j]) > best) {
                    best = Magnitude(a[i][j]);
                    pr = i;
                    pc = j;
                }
        // Magnitude() drops fractions, so this is true when each remaining element is below 1 in
        // size. The curve has not been written yet and keeps its old entries.
        if (best < 1e-15) return false;
        // Swapping columns reorders the unknowns, so the whole column moves, finished rows
        // included, and swappedWith remembers the swap. Swapping rows only reorders the equations,
        // and b must follow.
        for (auto& row : a) std::swap(row[k], row[pc]);
        swappedWith[k] = pc;
        for (int j = 0; j < 4; ++j) std::swap(a[k][j], a[pr][j]);
        std::swap(b[k], b[pr]);
        for (int j = k + 1; j < 4; ++j) a[k][j] /= a[k][k];
        b[k] /= a[k][k];
        for (int i = k + 1; i < 4; ++i) {
            for (int j = k + 1; j < 4; ++j) a[i][j] -= a[i][k] * a[k][j];
            b[i] -= a[i][k] * b[k];
        }
    }
    if (Magnitude(a[3][3]) < 1e-15) return false;
    b[3] /= a[3][3];
    for (int i = 2; i >= 0; --i)
        for (int j = i + 1; j < 4; ++j) b[i] -= a[i][j] * b[j];
    // Undo the column swaps, last one first, so that b holds the coefficients in order of power
    // again.
    for (int k = 2; k >= 0; --k) std::swap(b[k], b[swappedWith[k]]);
    const double c0 = b[0], c1 = b[1], c2 = b[2], c3 = b[3];
    for (int v = 0; v < 256; ++v) {
        const double x = v;
        const double y = x * c3 * x * x + x * c2 * x + x * c1 + c0;
        // The cubic can overshoot between the points, hence the clamp to 0..255. The limits of 1e9
        // come first because converting a double outside int's range is undefined. Fractions are
        // cut, not rounded: 79.9 gives 79.
        curve[size_t(v)] = Clamp(int(std::trunc(std::fmax(std::fmin(y, 1e9), -1e9))), 0, 255);
    }
    return true;
}

// The reset overwrites the curves and points already in `task` and calls host.Redraw(), so the
// host must be usable by now.
CurveModel::CurveModel(IPanelHost& host, TaskSettings& task) : host_(host), task_(task) { ResetToDefaults(); }

void CurveModel::SetCurve(int channel, const Curve256& curve) {
    if (channel >= 0 && channel < 4) at(channel).curve = curve;
}

void CurveModel::GetCurveInto(int channel, Curve256& out) const {
    if (channel >= 0 && channel < 4) out = at(channel).curve;
}

void CurveModel::SetPoints(int channel, int p1x, int p1y, int p2x, int p2y) {
    if (channel >= 0 && channel < 4) {
        at(channel).point1 = {p1x, p1y};
        at(channel).point2 = {p2x, p2y};
    }
    selection_ = kNone;
}

// When FitCurve fails, working_ keeps its earlier curve, and a following commit() stores that one.
void CurveModel::fit() {
    // The flag says a fit was attempted, also when the points could not be fitted.
    task_.curveFitted = 1;
    FitCurve(p1_, p2_, working_);
}

// Stopping and restarting the timer makes a run of changes share one refresh, 250 ms after the
// last of them.
void CurveModel::commit() {
    at(channel_).curve = working_;
    host_.StopTimer(kPreviewTimer);
    host_.StartTimer(kPreviewTimer, 250);
}

void CurveModel::storePoints() {
    at(channel_).point1 = {p1_.x, p1_.y};
    at(channel_).point2 = {p2_.x, p2_.y};
}

void CurveModel::showInEdits(int x, int y) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    // Without this test OnTimer, which ends by calling here, would restart its own timer for ever.
    // A corrected value does differ from the text, so it gets one more round.
    if (xs == xText_ && ys == yText_) return;
    OnEditChange(xs, ys);
}

// Selecting refits: the stored curve is replaced by the cubic through the stored points and
// survives only if they cannot be fitted. It also raises the fitted flag and starts the preview
// timer.
void CurveModel::SelectChannel(int channel) {
    if (channel < 0 || channel > 3) return;
    channel_ = channel;
    working_ = at(channel).curve;
    p1_ = point(at(channel).point1);
    p2_ = point(at(channel).point2);
    selection_ = kNone;
    fit();
    commit();
    host_.Redraw();
}

// Unlike SelectChannel, this neither fits nor stores anything, and it leaves p1_ and p2_ to
// LoadChannelPoints.
void CurveModel::LoadChannelCurve(int channel) {
    channel_ = channel;
    selection_ = kNone;
    if (channel >= 0 && channel < 4) working_ = at(channel).curve;
}

void CurveModel::LoadChannelPoints(int channel) {
    if (channel < 0 || channel > 3) return;
    p1_ = point(at(channel).point1);
    p2_ = point(at(channel).point2);
}

void CurveModel::SetDisabled(int flag) {
    disabled_ = flag;
    xValue_ = yValue_ = 0;
    // Enabling drops the selection too, so the edits stay off until a point is picked.
    selection_ = kNone;
    showInEdits(0, 0);
    host_.Redraw();
}

void CurveModel::ResetToDefaults() {
    // No fit runs here; both default points lie on the diagonal, so the identity curve already
    // matches them.
    task_.curveFitted = 0;
    disabled_ = 0;
    channel_ = 0;
    selection_ = kNone;
    dragging_ = false;
    const Curve256 identity = IdentityCurve();
    for (ChannelAdjust& c : task_.channel) {
        c.curve = identity;
        c.point1 = {kDefaultP1.x, kDefaultP1.y};
        c.point2 = {kDefaultP2.x, kDefaultP2.y};
    }
    working_ = identity;
    p1_ = kDefaultP1;
    p2_ = kDefaultP2;
    xValue_ = yValue_ = 0;  // the edits keep their text until the next change
    host_.Redraw();
}

void CurveModel::OnButtonDown(IPoint c) {
    if (disabled_ || !kCurveBox.Contains(c)) return;
    // A point is hit within 3 pixels of where it is drawn: the default P1, at (78, 102), answers
    // to x 75..81 and y 99..105. P1 wins where both match.
    auto near = [&](IPoint p) {
        const IPoint q = ValueToClient(p);
        return std::abs(c.x - q.x) <= 3 && std::abs(c.y - q.y) <= 3;
    };
    selection_ = near(p1_) ? kP1 : (near(p2_) ? kP2 : kNone);
    if (selection_ != kNone) {
        dragging_ = true;
        const IPoint p = selection_ == kP1 ? p1_ : p2_;
        showInEdits(p.x, p.y);
    }
    host_.Redraw();
}

void CurveModel::OnMouseMove(IPoint c, bool buttonDown) {
    if (disabled_) return;
    const ui::IRect inner{kCurveBox.left + 1, kCurveBox.top + 1, kCurveBox.right - 1, kCurveBox.bottom - 1};
    const IPoint v = ClientToValue(c);
    // With nothing selected the edits follow the pointer; with a point selected they keep its
    // values unless it is being dragged.
    if (inner.Contains(c) && (selection_ == kNone || dragging_)) showInEdits(v.x, v.y);
    if (!(dragging_ && buttonDown && selection_ != kNone)) return;
    // A gap of 2 in x keeps p1.x below p2.x, which FitCurve requires: with P2 at 180, P1 stops at
    // 178. A move past a limit is ignored and the point stays put.
    if (selection_ == kP1 && v.x <= p2_.x - 2 && v.x <= 247) p1_ = v;
    if (selection_ == kP2 && v.x >= p1_.x + 2 && v.x >= 9) p2_ = v;
    if (std::abs(p1_.x - p2_.x) < 2 && std::abs(p1_.y - p2_.y) < 2) return;
    fit();
    storePoints();
    commit();
    host_.Redraw();
}

void CurveModel::OnButtonUp() {
    if (!(p1_.x <= p2_.x - 2 && dragging_)) return;
    dragging_ = false;
    storePoints();
    // Cancel the delayed refresh, since the preview is refreshed right here.
    host_.StopTimer(kPreviewTimer);
    host_.RefreshPreview();
    host_.Redraw();
}

void CurveModel::OnEditChange(const std::string& xText, const std::string& yText) {
    xText_ = xText;
    yText_ = yText;
    host_.StopTimer(kEditTimer);
    host_.StartTimer(kEditTimer, 500);
}

void CurveModel::OnTimer(int id) {
    if (id == kPreviewTimer) {
        host_.StopTimer(kPreviewTimer);
        host_.RefreshPreview();
        return;
    }
    if (id != kEditTimer) return;
    host_.StopTimer(kEditTimer);
    // If either edit is empty, both earlier numbers stay in force.
    if (!xText_.empty() && !yText_.empty()) {
        xValue_ = ParseInt(xText_);
        yValue_ = ParseInt(yText_);
    }
    int x = xValue_, y = yValue_;
    if (y > 254 || y <= 0) {
        host_.ShowRangeMessage(1, 254);
        y = y > 254 ? 254 : 1;
    }
    if (selection_ == kP1) {
        // A bad x on either side gets the same replacement: with P2 at 180, both 200 and 0 become
        // 178.
        if (x > p2_.x - 2 || x > 254 || x <= 0) {
            host_.ShowRangeMessage(1, p2_.x - 2);
            x = p2_.x - 2;
        }
        p1_ = {x, y};
        if (p1_.x > 247) p1_.x = 247;  // the edit goes on showing what was typed
    } else if (selection_ == kP2) {
        if (x < p1_.x + 2 || x > 254 || x <= 0) {
            host_.ShowRangeMessage(p1_.x + 2, 254);
            x = p1_.x + 2;
        }
        p2_ = {x, y};
        if (p2_.x < 9) p2_.x = 9;
    }
    xValue_ = x;
    yValue_ = y;
    showInEdits(x, y);
    if (selection_ != kNone) {
        fit();
        commit();
        // commit() has just started the delayed refresh; the immediate one replaces it.
        host_.StopTimer(kPreviewTimer);
        host_.RefreshPreview();
        storePoints();
    }
    host_.Redraw();
}

std::array<IPoint, 127> CurveModel::Polyline() const {
    std::array<IPoint, 127> pts{};
    // ValueToClient halves its input, so an odd entry would fall in the same pixel column as the
    // even one before it.
    for (int k = 0; k < 127; ++k) pts[size_t(k)] = ValueToClient({2 * k, working_[size_t(2 * k)]});
    return pts;
}

}  // namespace k470::ds
