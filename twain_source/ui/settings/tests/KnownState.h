/*
 * Computes complete settings records from small integers, with no randomness or shared state, so
 * equal arguments give equal bytes once serialised. Task fills the words of one scan task; Multi
 * puts it into preview frames and Film into film cells, k numbering the frame or cell. Single
 * fills a TaskSettings and a PanelView instead, its colour index deciding the adjustment family. A
 * change to a stored value changes the golden bytes, and the independent reader must follow it.
 */
#pragma once
// Records of a known state, every field a different value, for the golden files (the Python reader
// in this folder computes the same values on its own) and the benchmark.

#include <bit>
#include <cstdint>

#include "twain_source/ui/settings/FilmSettingsFile.h"
#include "twain_source/ui/settings/QprFile.h"

namespace k470::ds::settings::known {

inline ScanTaskParams Task(int k, bool film) {
    ScanTaskParams t;
    static constexpr int kBits[] = {1, 8, 16, 24, 48};
    t.source = k % 3;
    t.modeIndex = (k + 1) % 5;
    t.bitsPerPixel = kBits[k % 5];
    // Odd k takes the custom resolution, whose dpi must lie in 50..24000 (k = 1 gives 601); even k
    // takes list entry 4 with dpi 0.
    t.xResIndex = t.yResIndex = k % 2 ? kCustomResIndex : 4;
    t.sizeIndex = film ? k % 3 : 0;
    t.customDpi = k % 2 ? 600 + k : 0;
    t.descreenIndex = k % 4;
    t.sharpness = k % 3;
    t.autoCrop = k % 2;
    t.autoLevel = (k + 1) % 2;
    t.adjust.fitted = 1;
    t.adjust.adjusted = k % 2;
    AdjustValues& a = t.adjust;
    for (int c = 0; c < 4; ++c) {
        // Each channel steps at its own rate, so swapped channels or a transposed order change the
        // bytes: c = 1, k = 1, i = 200 gives 401 % 256 = 145.
        for (int i = 0; i < 256; ++i) t.curves[c][i] = (i * (c + 1) + k) % 256;
        t.curvePoint1[c] = {10 + c + k, 20 + c};
        t.curvePoint2[c] = {200 - c, 210 - c - k};
        a.outputShadow[c] = c + k;
        a.outputHighlight[c] = 250 - c;
        a.inputShadow[c] = 5 + c;
        a.inputHighlight[c] = 240 + c;
        a.levelsGamma[c] = 1.25f + 0.25f * float(c);
        a.lightness[c] = 100 + c;
        a.hue[c] = 30 * c + k;
        a.saturation[c] = 10 * c;
        a.brightness[c] = -20 + c + k;
        a.contrast[c] = 15 - c;
        a.gamma[c] = 2.5f - 0.5f * float(c);
    }
    a.threshold = 100 + k;
    if (film) {
        // Meaningless words that still travel bit for bit, a quiet NaN among them.
        a.spare2[1] = 0x3f000000 + k;
        a.spare2[2] = int32_t(0x7fc00001u);
        // All bits set reads as a NaN too.
        a.spare2[3] = -1;
        a.spare2[4] = k;
    }
    return t;
}

inline ScanSettingsRecord Single(int colourIndex) {
    ScanSettingsRecord r;
    TaskSettings& t = r.task;
    t.quarterTurns = 1;
    t.mirror = 1;
    t.frame = {10, 20, 200, 300};
    t.source = 0;
    t.customDpi = 600;
    SetResolutionIndex(t, 10);
    t.sizeIndex = 1;
    t.colourIndex = colourIndex;
    t.descreen = 2;
    t.autoLevel = 1;
    r.view.channel = 2;
    r.view.selected[0] = 0;
    r.view.selected[1] = 1;
    // The index alone is the mode m here because film mode is left unset.
    const AdjustFamily family = FamilyOf(colourIndex, false);
    t.threshold = family == AdjustFamily::BlackWhite ? 140 : 77;
    t.sharpness = 2;
    for (int c = 0; c < 4; ++c) {
        ChannelAdjust& ch = t.channel[size_t(c)];
        ch.brightness = -10 + c;
        ch.contrast = 5 + c;
        ch.gamma = 2.5f - 0.5f * float(c);
        ch.point1 = {60 + c, 70 + c};
        ch.point2 = {190 - c, 200 - c};
        for (int i = 0; i < 256; ++i) ch.curve[size_t(i)] = (255 - i + c) % 256;
        ch.outputShadow = c;
        ch.outputHighlight = 255 - c;
        ch.inputShadow = 2 + c;
        ch.inputHighlight = 250 - c;
        ch.midtone = 127.5f + float(c);
        ch.hue = 10 * c;
        ch.saturation = 20 + c;
        ch.lightness = 128 - c;
    }
    t.basicAdjusted = 1;
    t.levelsAdjusted = 1;
    r.view.page = family == AdjustFamily::BlackWhite ? 2 : 1;
    return r;
}

// Frames step by 20 and 30 pixels; an eighth would end at 200, 330, still inside the 266 by 364
// preview.
inline ScanSettingsRecord Multi(int frames) {
    ScanSettingsRecord r;
    r.multiTask = 1;
    r.task.flip = 1;
    for (int k = 0; k < frames; ++k)
        r.frames.push_back({{10 + 20 * k, 20 + 30 * k, 60 + 20 * k, 120 + 30 * k}, Task(k, false)});
    return r;
}

inline FilmSettingsRecord Film(int cells) {
    FilmSettingsRecord r;
    // No cells gives -1, one cell gives 0, more give 1.
    r.current = cells > 1 ? 1 : cells - 1;
    for (int k = 0; k < cells; ++k) {
        FilmCellRecord c;
        c.crop[0] = 0.125f;
        c.crop[1] = 0.25f;
        c.crop[2] = 0.875f;
        c.crop[3] = 0.75f;
        c.scanRect = {100 * k, 50, 100 * k + 400, 650};
        c.flip = k % 2;
        c.mirror = 1;
        c.quarterTurns = 3;
        c.valid = 1;
        c.task = Task(k, true);
        r.cells.push_back(c);
    }
    return r;
}

}  // namespace k470::ds::settings::known
