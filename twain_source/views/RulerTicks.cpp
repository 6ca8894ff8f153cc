/*
 * Turns a scale block into a list of ruler ticks. SetRulerUnit fills in the intervals and the
 * pixels per ruler unit; computeTicks then walks whole steps across the strip, placing each tick
 * and choosing its length and label.
 */
#include "twain_source/views/RulerTicks.h"

#include <cstdio>
#include <cstdlib>

namespace k470::ds {

std::vector<Tick> computeTicks(const RulerScale& s, RulerAxis axis) {
    const bool horz = axis == RulerAxis::Horizontal;
    const double scale = horz ? s.HorzScale : s.VertScale;
    const double ratio = horz ? s.HorzPixelRatio : s.VertPixelRatio;
    const int offset = horz ? s.HorzOffset : s.VertOffset;
    const int length = (horz ? s.HorzLength : s.VertLength) + 50;
    std::vector<Tick> ticks;
    if (s.Step == 0 || scale == 0.0 || ratio == 0.0 || s.MajorInterval == 0 || s.MidInterval == 0 ||
        s.LabelDivisor == 0)
        return ticks;
    const double unit = double(s.Step) * scale;
    // With a positive offset, truncation starts at or before the strip's edge: offset 50 and unit
    // 20 give tick 2 at pixel -10.
    const long long first = static_cast<long long>(offset / unit);
    const long long last = static_cast<long long>(length / unit + double(first));
    // A block whose scale is so small that the strip would hold millions of ticks is not a ruler.
    if (last - first > 100000) return ticks;
    for (long long i = first; i <= last; ++i) {
        Tick t;
        t.pos = static_cast<int>((double(i) * unit - offset) / ratio);
        // The distance from zero decides kind and label, so ticks before zero count upward too. At
        // step 5, tick 10 is unit 50, labelled 5 when the divisor is 10.
        const unsigned long long u = static_cast<unsigned long long>(std::llabs(i)) * s.Step;
        if (u % s.MajorInterval == 0 || (horz && s.TicksPerMajor == 1)) {
            t.kind = TickKind::Long;
            char text[32];
            std::snprintf(text, sizeof text, " %llu", u / s.LabelDivisor);
            t.label = text;
        } else if (s.MidInterval != -1 && u % static_cast<uint32_t>(s.MidInterval) == 0) {
            t.kind = TickKind::Mid;
        }
        ticks.push_back(std::move(t));
    }
    return ticks;
}

void SetRulerUnit(RulerScale& s, RulerUnit unit, float zoom, int pxPerMmX, int pxPerMmY) {
    s.Zoom = zoom;
    if (s.ResolutionDivisor == 0) s.ResolutionDivisor = 1;
    const double div = s.ResolutionDivisor;
    if (unit == RulerUnit::Inch) {
        s.MajorInterval = 32, s.Step = 4, s.MidInterval = 8, s.TicksPerMajor = 8, s.LabelDivisor = 32;
        // A unit is 1/32 inch: 4 pixels per millimetre at zoom 1 give 3.175 pixels, so ticks lie
        // 12.7 pixels apart.
        s.HorzScale = pxPerMmX * 25.4 * zoom / div / 32.0;
        s.VertScale = pxPerMmY * 25.4 * zoom / div / 32.0;
        return;
    }
    s.TicksPerMajor = 10, s.LabelDivisor = 10;
    // Here a unit is a millimetre. The zoom is compared exactly, so 2.99 takes the last case, with
    // labels every 2 cm.
    if (zoom == 1.0f)
        s.MajorInterval = 50, s.Step = 5, s.MidInterval = 10;
    else if (zoom == 3.0f || zoom == 4.0f)
        s.MajorInterval = 10, s.Step = 1, s.MidInterval = 5;
    else
        s.MajorInterval = 20, s.Step = 2, s.MidInterval = 10;
    s.HorzScale = zoom * pxPerMmX / div;
    s.VertScale = zoom * pxPerMmY / div;
}

}  // namespace k470::ds
