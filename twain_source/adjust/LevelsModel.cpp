/*
 * Edits a channel's output and input ends and its gamma, by five handles or five edits, and scales
 * the histogram drawn with them. The stored channel values are the reference: cur_ holds the
 * numbers being edited, text_ their printed form and handleX_ the handle positions. A drag updates
 * all of these and the per-task table as the pointer moves, then leaves the preview to a timer or
 * the button's release. OnTimer reads cur_ back from text_, so the texts must be brought up to
 * date whenever cur_ changes.
 */
#include "twain_source/adjust/LevelsModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/image/CImageProcessor.h"

namespace k470::ds {

namespace {
std::string Tenth(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", double(v));
    return buf;
}
bool StrictlyInside(ui::IPoint p, int l, int t, int r, int b) { return p.x > l && p.x < r && p.y > t && p.y < b; }
}  // namespace

int LevelsModel::MidtoneFor(int inShadow, int inHighlight, float gamma) {
    return LevelsMidtone(inShadow, inHighlight, gamma);
}

std::array<int, 255> LevelsModel::HistogramBars(const image::ImageStatistics& stats, bool sixteenBit, int c) {
    std::array<int64_t, 256> counts{};
    for (int v = 0; v < 256; ++v) {
        if (sixteenBit) {
            // Folds 65536 fine counts into 256: entry v collects the values v * 256 to v * 256 +
            // 255, so 1000 counts under 3.
            for (int k = 0; k < 256; ++k) counts[size_t(v)] += stats.fineCounts[size_t(v * 256 + k)][size_t(c)];
        } else {
            counts[size_t(v)] = stats.counts[size_t(v)][size_t(c)];
        }
    }
    std::array<int, 255> bars{};
    double sum = 0.0;
    // Value 255 is left out of the mean, the spread and the bars.
    for (int v = 0; v < 255; ++v) sum += double(counts[size_t(v)]);
    const double mean = sum / 255.0;
    double var = 0.0;
    const double n = stats.pixelCount > 0 ? double(stats.pixelCount) : 1.0;
    for (int v = 0; v < 255; ++v) {
        const double d = mean - double(counts[size_t(v)]);
        // Each squared deviation is weighted by its own count, so a few tall peaks raise the scale
        // more than many low values do.
        var += d * d * double(counts[size_t(v)]) / n;
    }
    const double scale = mean + std::sqrt(var);
    if (scale <= 0.0) return bars;  // an empty channel draws no bars
    const int h = kHistogramBox.Height();
    for (int v = 0; v < 255; ++v) {
        // A count equal to the scale gets a bar of h - 1, and taller ones are cut off at h. If all
        // 255 counts are 100, the spread is 0, the scale is 100 and each bar is h - 1 high.
        const double len = std::trunc(double(h - 1) * double(counts[size_t(v)]) / scale);
        bars[size_t(v)] = len > h ? h : int(len);
    }
    return bars;
}

// Does not call basic_, so a gamma that arrives from the other page is not sent back. Handles and
// texts are not redrawn here.
void LevelsModel::SetGamma(int c, float g) {
    cur_.gamma = g;
    at(c).gamma = g;
    at(c).midtone = MidtoneFor(at(c).inputShadow, at(c).inputHighlight, g);
}

// Asking also updates the task: the fresh 1 or 0 is stored in levelsAdjusted and then returned.
int LevelsModel::IsAdjusted() { return env_.task.levelsAdjusted = LevelsAdjusted(env_.task) ? 1 : 0; }

// Loads the input ends and the gamma only; the output ends come from LoadChannelOutput, which does
// not refresh the texts. Call that one first, or the output edits keep the previous channel's
// numbers, and OnTimer would read those back.
void LevelsModel::SelectChannel(int c) {
    channel_ = c;
    cur_.inShadow = at(c).inputShadow;
    cur_.inHighlight = at(c).inputHighlight;
    cur_.gamma = at(c).gamma;
    showValues();
}

void LevelsModel::LoadChannelOutput(int c) {
    channel_ = c;
    cur_.outShadow = at(c).outputShadow;
    cur_.outHighlight = at(c).outputHighlight;
}

void LevelsModel::ActivateChannel(int c) {
    channel_ = c;
    if (env_.EffectiveMode() != 0)
        UpdateHandles();
    else
        ClearHandles();
}

// Positions come from the stored channel, not from cur_, so a new value must be stored before this
// is called.
void LevelsModel::placeHandles() {
    const int c = ch(channel_);
    handleX_[kOutShadow] = ValueToStripX(at(c).outputShadow);
    handleX_[kOutHighlight] = ValueToStripX(at(c).outputHighlight);
    handleX_[kInShadow] = ValueToStripX(at(c).inputShadow);
    handleX_[kInHighlight] = ValueToStripX(at(c).inputHighlight);
    handleX_[kMidtone] = ValueToStripX(int(at(c).midtone));
}

void LevelsModel::UpdateHandles() {
    placeHandles();
    handlesShown_ = true;
    host_.Redraw();
}

void LevelsModel::ClearHandles() {
    handlesShown_ = false;
    host_.Redraw();
}

void LevelsModel::ResetToDefaults() {
    env_.task.levelsAdjusted = 0;
    channel_ = 0;
    for (int c = 0; c < 4; ++c) {
        at(c).outputShadow = 0;
        at(c).outputHighlight = 255;
        at(c).inputShadow = 0;
        at(c).inputHighlight = 255;
        at(c).gamma = 1.0f;
        at(c).midtone = 128;
    }
    // Negative film starts darker in the middle; 58 is the film's own default, not the formula's 55.
    if (env_.preview.IsFilmMode() && env_.preview.IsNegativeFilm()) {
        at(0).gamma = 2.2f;
        at(0).midtone = 58;
    }
    cur_ = Current{};
    // Taken from the channel so that the gamma edit shows 2.2 after a reset with negative film.
    cur_.gamma = at(0).gamma;
    showValues();
    UpdateHandles();
}

void LevelsModel::showValues() {
    // The order must be that of Edit, because the loop below copies by index. Writing text_
    // directly starts no check timer.
    const std::string texts[kEditCount] = {std::to_string(cur_.outShadow), std::to_string(cur_.outHighlight),
                                           std::to_string(cur_.inShadow), std::to_string(cur_.inHighlight),
                                           Tenth(cur_.gamma)};
    for (int e = 0; e < kEditCount; ++e) text_[e] = texts[e];
    host_.Redraw();
}

// Used when an input end or a typed gamma changes: the gamma is kept and the midtone is worked out
// again from it, so the gamma must be stored first.
void LevelsModel::replaceMidtone(int c) {
    at(c).midtone = MidtoneFor(at(c).inputShadow, at(c).inputHighlight, at(c).gamma);
    handleX_[kMidtone] = ValueToStripX(int(at(c).midtone));
}

// Writes all five values even if one changed. The midtone is not written; it follows from the
// input ends and the gamma.
void LevelsModel::writeTable(int c) {
    const TaskRows rows = env_.Rows(AdjustWriter::Levels);
    WriteChannel(env_.table.outputShadow, rows, c, at(c).outputShadow);
    WriteChannel(env_.table.outputHighlight, rows, c, at(c).outputHighlight);
    WriteChannel(env_.table.inputShadow, rows, c, at(c).inputShadow);
    WriteChannel(env_.table.inputHighlight, rows, c, at(c).inputHighlight);
    WriteChannel(env_.table.gamma, rows, c, at(c).gamma);
}

void LevelsModel::refresh() {
    // In black and white the levels have nothing to show.
    if (env_.EffectiveMode() != 0) host_.RefreshPreview();
}

void LevelsModel::OnButtonDown(ui::IPoint p) {
    buttonDown_ = true;
    // Output handles are hit in rows 124 to 134 and input handles in rows 28 to 38, up to 7 pixels
    // to either side, since the box edges do not count.
    auto outHit = [&](Handle h) { return StrictlyInside(p, handleX_[h] - 8, 123, handleX_[h] + 8, 135); };
    auto inHit = [&](Handle h) { return StrictlyInside(p, handleX_[h] - 8, 27, handleX_[h] + 8, 39); };
    picked_[kOutShadow] = outHit(kOutShadow);
    picked_[kOutHighlight] = outHit(kOutHighlight);
    picked_[kInShadow] = inHit(kInShadow);
    picked_[kMidtone] = inHit(kMidtone);
    picked_[kInHighlight] = inHit(kInHighlight);
    // Overlapping input handles: the left half of the left handle's box picks it.
    if (picked_[kInShadow] && picked_[kMidtone]) {
        // With the shadow handle at 100 and the midtone at 104, a press at 99 picks the shadow,
        // while 100 and beyond picks the midtone.
        const bool left = StrictlyInside(p, handleX_[kInShadow] - 8, 27, handleX_[kInShadow], 39);
        (left ? picked_[kMidtone] : picked_[kInShadow]) = false;
    }
    if (picked_[kMidtone] && picked_[kInHighlight]) {
        const bool left = StrictlyInside(p, handleX_[kMidtone] - 8, 27, handleX_[kMidtone], 39);
        (left ? picked_[kInHighlight] : picked_[kMidtone]) = false;
    }
}

// Restarting gives a preview once the pointer has rested for 200 ms. The mark lets OnButtonUp stop
// the timers that a drag started.
void LevelsModel::dragTimer(int id) {
    host_.StopTimer(id);
    host_.StartTimer(id, 200);
    dragTimers_[size_t(id)] = true;
}

void LevelsModel::OnMouseMove(ui::IPoint p, bool insideClient) {
    if (env_.EffectiveMode() == 0 || !buttonDown_) return;
    const int c = ch(channel_);
    const int px = p.x;
    bool changed = false;
    if (picked_[kOutShadow]) {
        const int hx = handleX_[kOutHighlight];
        // A pointer at or past the other handle counts as 8 pixels short of it, so the two cannot
        // cross.
        const int x = px >= hx ? hx - 8 : std::max(px, 12);
        int v = StripXToValue(x);
        // The ends stay at least 10 apart: with the highlight at 200 the shadow stops at 190.
        v = std::min(std::max(v, 0), cur_.outHighlight - 10);
        at(c).outputShadow = cur_.outShadow = v;
        handleX_[kOutShadow] = ValueToStripX(v);
        dragTimer(kOutShadowTimer);
        changed = true;
    } else if (picked_[kOutHighlight]) {
        const int sx = handleX_[kOutShadow];
        const int x = px <= sx ? sx + 8 : std::min(px, 238);
        const int v = StripXToValue(x);
        // The same gap from the other side: with the shadow at 50, a pointer value of 55 becomes
        // 60.
        const int h = std::min(v - cur_.outShadow >= 10 ? v : cur_.outShadow + 10, 255);
        at(c).outputHighlight = cur_.outHighlight = h;
        handleX_[kOutHighlight] = ValueToStripX(h);
        dragTimer(kOutShadowTimer);
        changed = true;
    }
    if (picked_[kInShadow] && !picked_[kMidtone]) {
        const int hx = handleX_[kInHighlight];
        const int x = px >= hx ? hx - 8 : std::max(px, 12);
        int v = StripXToValue(x);
        v = std::min(std::max(v, 0), cur_.inHighlight - 10);
        at(c).inputShadow = cur_.inShadow = v;
        handleX_[kInShadow] = ValueToStripX(v);
        // The midtone handle moves along with the shadow, while the gamma stays as it was.
        replaceMidtone(c);
        dragTimer(kInShadowTimer);
        changed = true;
    } else if (picked_[kMidtone] && !picked_[kInHighlight]) {
        const int hx = handleX_[kInHighlight], sx = handleX_[kInShadow];
        // Past the shadow handle the pointer counts as 4 pixels left of it, which the next lines
        // turn into the shadow value itself.
        const int x = px >= hx ? hx - 4 : (px <= sx ? sx - 4 : px);
        const int v = StripXToValue(x);
        int m = v < cur_.inShadow ? cur_.inShadow : v;
        if (v > cur_.inHighlight) m = cur_.inHighlight - 1;
        at(c).midtone = m;
        handleX_[kMidtone] = ValueToStripX(m);
        float g;
        // Here the ratio below would be 0 and its logarithm infinite, so the largest gamma is set
        // directly.
        if (m == cur_.inShadow) {
            g = 9.9f;
        } else {
            // The gamma is the power to which 0.5 must be raised to give the midtone's place
            // between the input ends. With ends 0 and 255, a midtone of 64 gives 1.99, cut to 1.9.
            // A midtone on the highlight gives 0, which is raised to 0.1.
            const double r =
                std::log(double(m - cur_.inShadow) / double(cur_.inHighlight - cur_.inShadow)) / std::log(0.5);
            g = float(std::trunc(r * 10.0) / 10.0);
            if (g < 0.1f) g = 0.1f;
            if (g > 9.9f) g = 9.9f;
        }
        at(c).gamma = cur_.gamma = g;
        // Keeps the basic page's copy of the gamma in step with this one.
        if (basic_) basic_->SetGamma(c, g);
        dragTimer(kGammaTimer);
        changed = true;
    } else if (picked_[kInHighlight]) {
        const int sx = handleX_[kInShadow];
        const int x = px <= sx ? sx + 8 : std::min(px, 238);
        const int v = StripXToValue(x);
        const int h = v - cur_.inShadow >= 10 ? v : cur_.inShadow + 10;
        at(c).inputHighlight = cur_.inHighlight = h;
        handleX_[kInHighlight] = ValueToStripX(h);
        replaceMidtone(c);
        dragTimer(kInHighlightTimer);
        changed = true;
    }
    if (changed) {
        // OnTimer takes its numbers from the texts, so they must hold the dragged value before the
        // drag's timer fires.
        showValues();
        writeTable(c);
    }
    // Leaving the window ends the drag, but picked_ stays set, so OnButtonUp still refreshes the
    // preview.
    if (!insideClient) buttonDown_ = false;
}

void LevelsModel::OnButtonUp() {
    for (int id = 0; id < int(dragTimers_.size()); ++id)
        if (dragTimers_[size_t(id)]) host_.StopTimer(id);
    dragTimers_.fill(false);
    bool any = false;
    // Must be read before picked_ is cleared. A press on a handle without any movement refreshes
    // the preview too.
    for (bool p : picked_) any = any || p;
    if (any) refresh();
    picked_.fill(false);
    buttonDown_ = false;
}

void LevelsModel::OnEditChange(Edit edit, const std::string& text) {
    text_[edit] = text;
    // Timer ids do not follow the order of the edits. kEditOf in OnTimer is the reverse mapping,
    // so change both together.
    static constexpr int kTimerOf[kEditCount] = {kOutShadowTimer, kOutHighlightTimer, kInShadowTimer, kInHighlightTimer,
                                                 kGammaTimer};
    const int delay = edit == kEditGamma ? EditDelay(text, 2, 1000, true) : EditDelay(text, 3, 800);
    host_.StopTimer(kTimerOf[edit]);
    host_.StartTimer(kTimerOf[edit], delay);
}

void LevelsModel::OnTimer(int id) {
    host_.StopTimer(id);
    // Ids outside 0..5 fall back to entry 0, which keeps the index inside the array.
    dragTimers_[size_t(id >= 0 && id < 6 ? id : 0)] = false;
    // Indexed by timer id; entry 0 is only a filler, as the ids used here run from 1 to 5.
    static constexpr Edit kEditOf[6] = {kEditCount,       kEditOutHighlight, kEditOutShadow,
                                        kEditInHighlight, kEditGamma,        kEditInShadow};
    if (id < 1 || id > 5) return;
    const Edit e = kEditOf[id];
    // An empty edit leaves all of cur_ as it was. Otherwise all five texts are read, but only the
    // value of this timer is checked and stored.
    if (!text_[e].empty()) {
        cur_.outShadow = std::atoi(text_[kEditOutShadow].c_str());
        cur_.outHighlight = std::atoi(text_[kEditOutHighlight].c_str());
        cur_.inShadow = std::atoi(text_[kEditInShadow].c_str());
        cur_.inHighlight = std::atoi(text_[kEditInHighlight].c_str());
        cur_.gamma = float(std::atof(text_[kEditGamma].c_str()));
    }
    const int c = ch(channel_);
    // An out-of-range value becomes the given replacement, not the nearest limit: with output
    // shadow 50, a typed highlight of 55 brings up the range 60 to 255 and becomes 255.
    auto check = [&](int& v, int lo, int hi, int replacement) {
        if (v < lo || v > hi) {
            host_.ShowRangeMessage(lo, hi);
            v = replacement;
        }
    };
    switch (id) {
        case kOutHighlightTimer:
            check(cur_.outHighlight, cur_.outShadow + 10, 255, 255);
            at(c).outputHighlight = cur_.outHighlight;
            break;
        case kOutShadowTimer:
            check(cur_.outShadow, 0, cur_.outHighlight - 10, 0);
            at(c).outputShadow = cur_.outShadow;
            break;
        case kInHighlightTimer:
            check(cur_.inHighlight, cur_.inShadow + 10, 255, 255);
            at(c).inputHighlight = cur_.inHighlight;
            replaceMidtone(c);
            break;
        case kInShadowTimer:
            check(cur_.inShadow, 0, cur_.inHighlight - 10, 0);
            at(c).inputShadow = cur_.inShadow;
            replaceMidtone(c);
            break;
        case kGammaTimer:
            // Written as a negated comparison so that a NaN, which atof can return, is caught as
            // well; it then becomes 0.1.
            if (cur_.gamma > 9.9f || !(cur_.gamma >= 0.1f)) {
                host_.ShowGammaMessage();
                cur_.gamma = cur_.gamma > 9.9f ? 9.9f : 0.1f;
            }
            // Rounds to tenths, where the midtone drag cuts: a typed 1.26 becomes 1.3.
            at(c).gamma = float(std::trunc(double(cur_.gamma) * 10.0 + 0.5) / 10.0);
            cur_.gamma = at(c).gamma;
            if (basic_) basic_->SetGamma(c, at(c).gamma);
            replaceMidtone(c);
            break;
    }
    // Puts corrected numbers back into the edits without starting their timers, so no second check
    // follows.
    showValues();
    placeHandles();
    writeTable(c);
    refresh();
    handlesShown_ = env_.EffectiveMode() != 0;
}

}  // namespace k470::ds
