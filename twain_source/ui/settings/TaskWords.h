#pragma once
// The words of a scan task record that the settings files carry, field by field in file order, and
// the one table of what each of them may hold. Two forms share the body:
//   film cell (FilmSettings.dat): 12 ints with the size index, curves, channel groups, threshold, the
//                                 four spare words of the adjustment block, sharpness (4,400 bytes);
//   frame (.QPR, Param.dat):      11 ints without the size index, curves, channel groups, threshold,
//                                 sharpness (4,388 bytes).
// Words not named here are not stored; a reader starts from a freshly constructed record.

#include <bit>
#include <cmath>
#include <cstddef>
#include <string>

#include "common/archive/CArchive.h"
#include "twain_source/engine/ScanTaskParams.h"

namespace k470::ds::settings {

enum class TaskForm { FilmCell, Frame };

inline constexpr size_t kFilmCellTaskBytes = 4400;
inline constexpr size_t kFrameTaskBytes = 4388;

// One pass over the stored words for both directions: IO::i(int32_t&) and IO::f(float&) read or
// write one word. Writers hand a copy they may not change.
struct ArchiveOut {
    archive::CArchive& ar;
    void i(int32_t& v) { ar.WriteI32(v); }
    void f(float& v) { ar.WriteF32(v); }
    void rect(ui::IRect& r) { ar.WriteRect(r); }
};
struct ArchiveIn {
    archive::CArchive& ar;
    void i(int32_t& v) { v = ar.ReadI32(); }
    void f(float& v) { v = ar.ReadF32(); }
    void rect(ui::IRect& r) { r = ar.ReadRect(); }
};

template <class IO>
void TaskWords(IO& io, ScanTaskParams& t, TaskForm form) {
    io.i(t.source);
    io.i(t.modeIndex);
    io.i(t.bitsPerPixel);
    io.i(t.xResIndex);
    io.i(t.yResIndex);
    if (form == TaskForm::FilmCell) io.i(t.sizeIndex);
    io.i(t.customDpi);
    io.i(t.descreenIndex);
    io.i(t.autoCrop);
    io.i(t.autoLevel);
    io.i(t.adjust.fitted);    // word 1099
    io.i(t.adjust.adjusted);  // word 1097
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) io.i(t.curves[c][i]);
    AdjustValues& a = t.adjust;
    for (int c = 0; c < 4; ++c) {
        io.i(t.curvePoint1[c].x);
        io.i(t.curvePoint1[c].y);
        io.i(t.curvePoint2[c].x);
        io.i(t.curvePoint2[c].y);
        io.i(a.outputShadow[c]);
        io.i(a.outputHighlight[c]);
        io.i(a.inputShadow[c]);
        io.i(a.inputHighlight[c]);
        io.i(a.lightness[c]);
        io.i(a.hue[c]);
        io.i(a.saturation[c]);
        io.i(a.brightness[c]);
        io.i(a.contrast[c]);
        io.f(a.gamma[c]);
        io.f(a.levelsGamma[c]);
    }
    io.i(a.threshold);
    if (form == TaskForm::FilmCell) {
        // Words 1101..1104 mean nothing but travel bit for bit as floats.
        for (int k = 1; k < 5; ++k) {
            float v = std::bit_cast<float>(a.spare2[k]);
            io.f(v);
            a.spare2[k] = std::bit_cast<int32_t>(v);
        }
    }
    io.i(t.sharpness);
}

inline void WriteTask(archive::CArchive& ar, ScanTaskParams t, TaskForm form) {
    ArchiveOut out{ar};
    TaskWords(out, t, form);
}
inline ScanTaskParams ReadTask(archive::CArchive& ar, TaskForm form) {
    ScanTaskParams t;
    ArchiveIn in{ar};
    TaskWords(in, t, form);
    return t;
}

// The rules of the stored words. V is called once per field with (name, value, its default, rule);
// FilmCell adds the size index. Cross-field rules (the custom resolution) are part of the table.
struct Rule {
    enum Kind { Range, Bits, FloatRange } kind = Range;
    double lo = 0, hi = 0;
    bool holds(double v) const {
        if (kind == Bits) return v == 1 || v == 8 || v == 16 || v == 24 || v == 48;
        return std::isfinite(v) && v >= lo && v <= hi;
    }
};
inline constexpr Rule R(int lo, int hi) { return {Rule::Range, double(lo), double(hi)}; }
inline constexpr Rule F(float lo, float hi) { return {Rule::FloatRange, double(lo), double(hi)}; }

template <class V>
void TaskRules(ScanTaskParams& t, const ScanTaskParams& d, TaskForm form, V&& v) {
    v("source", t.source, d.source, R(0, 2));
    v("modeIndex", t.modeIndex, d.modeIndex, R(0, 4));
    v("bitsPerPixel", t.bitsPerPixel, d.bitsPerPixel, Rule{Rule::Bits});
    v("xResIndex", t.xResIndex, d.xResIndex, R(0, kCustomResolutionIndex));
    v("yResIndex", t.yResIndex, d.yResIndex, R(0, kCustomResolutionIndex));
    if (form == TaskForm::FilmCell) v("sizeIndex", t.sizeIndex, d.sizeIndex, R(0, 2));
    // The custom resolution's one range; 0 when the task does not use it.
    const bool custom = t.xResIndex == kCustomResolutionIndex || t.yResIndex == kCustomResolutionIndex;
    v("customDpi", t.customDpi, d.customDpi, custom ? R(50, 24000) : R(0, 24000));
    v("descreenIndex", t.descreenIndex, d.descreenIndex, R(0, 3));
    v("autoCrop", t.autoCrop, d.autoCrop, R(0, 1));
    v("autoLevel", t.autoLevel, d.autoLevel, R(0, 1));
    v("curveFitted", t.adjust.fitted, d.adjust.fitted, R(0, 1));
    v("adjusted", t.adjust.adjusted, d.adjust.adjusted, R(0, 1));
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 256; ++i) v("curve", t.curves[c][i], d.curves[c][i], R(0, 255));
    AdjustValues& a = t.adjust;
    const AdjustValues& b = d.adjust;
    for (int c = 0; c < 4; ++c) {
        v("curvePoint1.x", t.curvePoint1[c].x, d.curvePoint1[c].x, R(0, 255));
        v("curvePoint1.y", t.curvePoint1[c].y, d.curvePoint1[c].y, R(0, 255));
        v("curvePoint2.x", t.curvePoint2[c].x, d.curvePoint2[c].x, R(0, 255));
        v("curvePoint2.y", t.curvePoint2[c].y, d.curvePoint2[c].y, R(0, 255));
        v("outputShadow", a.outputShadow[c], b.outputShadow[c], R(0, 255));
        v("outputHighlight", a.outputHighlight[c], b.outputHighlight[c], R(0, 255));
        v("inputShadow", a.inputShadow[c], b.inputShadow[c], R(0, 255));
        v("inputHighlight", a.inputHighlight[c], b.inputHighlight[c], R(0, 255));
        v("lightness", a.lightness[c], b.lightness[c], R(0, 255));
        v("hue", a.hue[c], b.hue[c], R(0, 360));
        v("saturation", a.saturation[c], b.saturation[c], R(0, 255));
        v("brightness", a.brightness[c], b.brightness[c], R(-127, 127));
        v("contrast", a.contrast[c], b.contrast[c], R(-127, 127));
        v("gamma", a.gamma[c], b.gamma[c], F(0.1f, 9.9f));
        v("levelsGamma", a.levelsGamma[c], b.levelsGamma[c], F(0.1f, 9.9f));
    }
    v("threshold", a.threshold, b.threshold, R(0, 255));
    v("sharpness", t.sharpness, d.sharpness, R(0, 2));
}

// The first stored word of the task that breaks its rule, or empty.
std::string FirstBadTaskWord(const ScanTaskParams& t, TaskForm form);
// Every stored word that breaks its rule takes the word of `defaults`; the count of words replaced.
int DefaultBadTaskWords(ScanTaskParams& t, const ScanTaskParams& defaults, TaskForm form);

}  // namespace k470::ds::settings
