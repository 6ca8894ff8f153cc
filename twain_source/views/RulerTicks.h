#pragma once
// The tick marks of the preview's rulers, computed without drawing: where each tick lies in the
// ruler's strip, how long it is and its label. The ruler widgets only paint this list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k470::ds {

// The scale block the window fills for its rulers.
struct RulerScale {
    double HorzScale = 0;  // screen pixels per ruler unit along x at the current zoom
    double VertScale = 0;
    int32_t ViewWidth = 0, ViewHeight = 0, VertOrigin = 0, HorzOrigin = 0;  // not read by the rulers
    int32_t HorzOffset = 0;  // first strip column shown, and the drawing's starting point
    int32_t VertOffset = 0;
    int32_t HorzLength = 0;  // pixels of scale to draw
    int32_t VertLength = 0;
    uint32_t MajorInterval = 0;  // ruler units between labelled ticks
    int32_t MidInterval = -1;    // ruler units between medium ticks; -1 none
    int32_t TicksPerMajor = 0;   // 1: every horizontal tick is labelled
    uint32_t Step = 0;           // ruler units from tick to tick
    float Zoom = 1.0f;
    uint32_t ResolutionDivisor = 1;
    uint32_t LabelDivisor = 0;  // ruler units per label unit
    double HorzPixelRatio = 1.0;
    double VertPixelRatio = 1.0;
};

enum class RulerAxis { Horizontal, Vertical };
enum class RulerUnit { Inch, Centimetre };
enum class TickKind { Long, Mid, Short };

struct Tick {
    int pos = 0;  // strip column (horizontal) or row (vertical)
    TickKind kind = TickKind::Short;
    std::optional<std::string> label;  // long ticks: " %d"
    friend bool operator==(const Tick&, const Tick&) = default;
};

// Ticks drawn 50 pixels past the scale's length. A block with a zero step, scale, pixel ratio, major
// interval, medium interval or label divisor gives no ticks.
std::vector<Tick> computeTicks(const RulerScale& s, RulerAxis axis);

// The unit's intervals and the two scales for a zoom and the screen's pixels per millimetre.
void SetRulerUnit(RulerScale& s, RulerUnit unit, float zoom, int pxPerMmX, int pxPerMmY);

// Ruler strips: 4 x the preview length, and the part a ruler window shows.
inline constexpr int kRulerThickness = 12;
inline constexpr int kVertStripLength = 1456;
inline constexpr int kHorzStripLength = 1064;
inline constexpr int kRulerShownLength = 364;

}  // namespace k470::ds
