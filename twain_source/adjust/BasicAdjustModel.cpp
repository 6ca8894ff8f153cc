/*
 * Takes typed and slider input for the basic page and delays its checking until a timer fires.
 * Typing enters through OnEditChange, which restarts the field's timer; OnTimer then parses the
 * texts, corrects the value, stores it and re-renders. With a preview present, a slider writes the
 * task at once and leaves the table to OnTimer after the scroll ends; without one it takes the
 * typing path. Brightness, contrast and gamma exist twice, as displayed members and as channel
 * values in the task, and each path must keep both in step; the threshold lives in the task only.
 */
#include "twain_source/adjust/BasicAdjustModel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "common/image/CImageProcessor.h"
#include "twain_source/views/TaskRecord.h"

namespace k470::ds {

namespace {
std::string Int(int v) { return std::to_string(v); }
std::string Tenth(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", double(v));
    return buf;
}
// A gamma rounded to one decimal, as the page stores it.
float RoundTenth(float g) { return float(std::floor(double(g) * 10.0 + 0.5) / 10.0); }
}  // namespace

// Only the threshold reaches the task here. The other three are display values, so the caller
// stores the channel's own through the setters.
void BasicAdjustModel::SetShown(int brightness, int contrast, float gamma, int threshold) {
    brightnessValue_ = brightness;
    contrastValue_ = contrast;
    gammaValue_ = gamma;
    task().threshold = threshold;
    showValues();
}

// Recomputes the flag and stores it in the task as well as returning it, so this query also
// writes.
int BasicAdjustModel::IsAdjusted() { return task().basicAdjusted = BasicAdjusted(task()) ? 1 : 0; }

int BasicAdjustModel::SliderPos(Field f) const {
    switch (f) {
        case kBrightness: return brightnessValue_;
        case kContrast: return contrastValue_;
        case kGamma: return GammaSliderPos(gammaValue_);
        case kThreshold: return task().threshold;
    }
    return 0;
}

// Also moves channel_, which the contrast and gamma loaders do not.
void BasicAdjustModel::LoadChannelBrightness(int c) {
    brightnessValue_ = at(c).brightness;
    channel_ = c;
}

void BasicAdjustModel::LoadForChannel(int c) {
    brightnessValue_ = at(c).brightness;
    contrastValue_ = at(c).contrast;
    // The rounding is written back to the task, so merely showing a channel turns a stored 2.26
    // into 2.3.
    at(c).gamma = RoundTenth(at(c).gamma);
    gammaValue_ = at(c).gamma;
    showValues();
}

// The constructor runs this too, so the preview and the host must already be usable when the model
// is created.
void BasicAdjustModel::ResetToDefaults() {
    task().basicAdjusted = 0;
    channel_ = 0;
    for (int c = 0; c < 4; ++c) {
        at(c).brightness = 0;
        at(c).contrast = 0;
        at(c).gamma = 1.0f;
    }
    task().threshold = 128;
    brightnessValue_ = contrastValue_ = 0;
    gammaValue_ = 1.0f;
    const bool film = env_.preview.IsFilmMode() != 0;
    // Negative film raises the master gamma alone; red, green and blue stay at 1.0.
    if (film && env_.preview.IsNegativeFilm()) at(0).gamma = gammaValue_ = 2.2f;
    task().sharpness = film ? 0 : 1;
    thresholdShown_ = false;
    showValues();
}

void BasicAdjustModel::show(Field f, const std::string& text) {
    // Unchanged text starts no timer, so repeated slider messages at one position do not postpone
    // the check.
    if (text_[f] == text) return;
    // The page's own writes notify like typing does.
    OnEditChange(f, text);
}

// Writes the texts directly instead of through show(), which would start a check timer for every
// text that changed and turn the HSB page off for a new threshold.
void BasicAdjustModel::showValues() {
    text_[kBrightness] = Int(brightnessValue_);
    text_[kContrast] = Int(contrastValue_);
    text_[kGamma] = Tenth(gammaValue_);
    text_[kThreshold] = Int(task().threshold);
    host_.Redraw();
}

// Parses all the fields, not just the one whose timer fired, so showValues() does not replace a
// pending edit elsewhere with an older value. An empty text keeps the previous value; text that is
// no number gives 0.
void BasicAdjustModel::readEdits() {
    if (!text_[kBrightness].empty()) brightnessValue_ = std::atoi(text_[kBrightness].c_str());
    if (!text_[kContrast].empty()) contrastValue_ = std::atoi(text_[kContrast].c_str());
    if (!text_[kGamma].empty()) gammaValue_ = float(std::atof(text_[kGamma].c_str()));
    if (!text_[kThreshold].empty()) task().threshold = std::atoi(text_[kThreshold].c_str());
}

void BasicAdjustModel::levelsGamma(int c, float g) {
    if (levels_) levels_->SetGamma(c, g);
}

void BasicAdjustModel::OnEditChange(Field field, const std::string& text) {
    text_[field] = text;
    const int delay = field == kGamma ? EditDelay(text, 2, 1000, true) : EditDelay(text, 3, 500);
    // Restarting the timer on each change means only the last keystroke of a burst is checked.
    host_.StopTimer(field);
    host_.StartTimer(field, delay);
    if (field == kThreshold) host_.SetHsbPageEnabled(false);
}

void BasicAdjustModel::OnTimer(int id) {
    // Field values double as timer ids, so the cast and the text_ index below depend on this
    // check.
    if (id < kBrightness || id > kThreshold) return;
    const Field f = Field(id);
    host_.StopTimer(id);
    if (!text_[f].empty()) readEdits();
    const int c = ch(env_.channel);
    // Announces the range before correcting the value: a typed brightness of 200 becomes 127, and
    // -300 becomes -127.
    auto clampInt = [&](int& v, int lo, int hi) {
        if (v > hi || v < lo) {
            host_.ShowRangeMessage(lo, hi);
            v = v > hi ? hi : lo;
        }
    };
    switch (f) {
        case kBrightness:
        case kContrast: {
            // A reference, so the clamp corrects the displayed member itself and the task, table
            // and text all receive the same number.
            int& value = f == kBrightness ? brightnessValue_ : contrastValue_;
            clampInt(value, -127, 127);
            (f == kBrightness ? at(c).brightness : at(c).contrast) = value;
            auto& array = f == kBrightness ? env_.table.brightness : env_.table.contrast;
            WriteChannel(array, env_.Rows(AdjustWriter::BasicValidation), c, value);
            showValues();
            host_.RefreshPreview();
            break;
        }
        case kGamma: {
            // The negated comparison also catches NaN, which atof can return and which would pass
            // a plain "less than" test; it ends up as 0.1.
            if (gammaValue_ > 9.9f || !(gammaValue_ >= 0.1f)) {
                host_.ShowGammaMessage();
                gammaValue_ = gammaValue_ > 9.9f ? 9.9f : 0.1f;
            }
            at(c).gamma = RoundTenth(gammaValue_);
            gammaValue_ = at(c).gamma;
            showValues();
            levelsGamma(c, at(c).gamma);
            WriteChannel(env_.table.gamma, env_.Rows(AdjustWriter::BasicValidation), c, at(c).gamma);
            host_.RefreshPreview();
            break;
        }
        // The threshold has its own re-render, so this case does not ask the host for the shared
        // one.
        case kThreshold:
            clampInt(task().threshold, 0, 255);
            showValues();
            WriteThreshold(env_.table, env_.Rows(AdjustWriter::BasicValidation), task().threshold);
            RefreshThresholdPreview();
            break;
    }
}

void BasicAdjustModel::OnSlider(Field field, int position, ScrollCode code) {
    const int c = ch(env_.channel);
    const bool moving = code != kScrollEnd;
    if (!env_.HasAnyPreview()) {
        // The edit takes the value and its change notification checks it as if typed.
        switch (field) {
            case kBrightness:
                at(c).brightness = position;
                show(field, Int(position));
                break;
            case kContrast:
                at(c).contrast = position;
                show(field, Int(position));
                break;
            case kGamma:
                at(c).gamma = float(position) / 10.0f;
                show(field, Tenth(at(c).gamma));
                break;
            // The task is not written here; the threshold reaches it when the timer parses the
            // text.
            case kThreshold: show(field, Int(position)); break;
        }
        return;
    }
    switch (field) {
        case kBrightness:
        case kContrast:
            (field == kBrightness ? at(c).brightness : at(c).contrast) = position;
            (field == kBrightness ? brightnessValue_ : contrastValue_) = position;
            text_[field] = Int(position);
            break;
        case kGamma: {
            // Positions are tenths of gamma: 23 gives 2.3, and 0 is raised to 1, giving 0.1. This
            // keeps the value within the limits OnTimer enforces, so dragging to the end raises no
            // message.
            const int p = position < 1 ? 1 : (position > 99 ? 99 : position);
            at(c).gamma = gammaValue_ = float(p) / 10.0f;
            text_[field] = Tenth(gammaValue_);
            levelsGamma(c, gammaValue_);
            if (!moving) host_.RefreshPreview();
            break;
        }
        case kThreshold:
            task().threshold = position;
            text_[field] = Int(position);
            break;
    }
    // While the thumb moves the edit's check waits; it runs when the scroll ends.
    host_.StopTimer(field);
    // A zero delay hands the final position to OnTimer, which writes the table; intermediate
    // positions never reach it.
    if (!moving) host_.StartTimer(field, 0);
    host_.Redraw();
}

void BasicAdjustModel::OnSharpnessChange(int index) {
    task().sharpness = index;
    // The choice is already stored, so without a preview it still counts later.
    if (!env_.HasAnyPreview()) return;
    host_.RefreshPreview();
}

void BasicAdjustModel::ApplySharpness(image::CImageBuffer* image) {
    const int sharpness = task().sharpness;
    if (sharpness == 0 || !image) return;
    image::CImageProcessor ip;
    float kernel[9];
    float scale = 1.0f;
    // Choice 1 takes kernel 1; every other nonzero choice takes kernel 2.
    ip.GetSharpenKernel(sharpness == 1 ? 1 : 2, kernel, &scale);
    try {
        ip.Filter3x3(image, kernel, scale);
    } catch (const std::bad_alloc&) {
        host_.ShowSharpenFailed();
    }
}

// Reads the threshold from the task, so OnTimer calls it only after clamping.
void BasicAdjustModel::RefreshThresholdPreview() {
    if (!env_.HasAnyPreview()) return;
    const int size = env_.preview.GetDocSizeIndex();
    image::CImageBuffer* dst = CopySourcePreview(env_.preview, size);
    if (!dst) return;
    image::CImageProcessor().ThresholdGreen(dst, task().threshold);
    env_.preview.ShowImage(dst);
}

}  // namespace k470::ds
