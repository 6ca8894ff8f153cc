/*
 * Maps between slider positions and pixels, and turns key and mouse actions into a new position
 * plus a notification code. The methods clamp each position they store to minimum..maximum.
 * Painting measures the thumb's travel on the client width, hit tests and mouse points on
 * trackLength.
 */
#include "common/ui/SliderMath.h"

#include <algorithm>

namespace k470::ui {

int SliderMath::clamp(int v) const {
    if (v < minimum) return minimum;
    if (v > maximum) return maximum;
    return v;
}

void SliderMath::setRange(int mn, int mx) {
    minimum = mn;
    // A reversed range collapses to one value: setRange(10, 5) gives 10..10.
    maximum = std::max(mn, mx);
    position = clamp(position);
}

int SliderMath::thumbX(int clientWidth) const {
    const int span = clientWidth - thumbW;
    if (range() <= 0 || span <= 0) return 0;
    return int(int64_t(position - minimum) * span / range());
}

IRect SliderMath::thumbHitRect() const {
    const int span = trackLength - thumbW;
    const int x = (range() <= 0 || span <= 0) ? 0 : int(int64_t(span) * (position - minimum) / range());
    return {x, 0, x + thumbW, thumbH};
}

int SliderMath::posFromX(int x) const {
    const int span = trackLength - thumbW;
    if (range() <= 0 || span <= 0) return minimum;
    // Taking off half the thumb puts its centre under the pointer. With 0..100, a track of 120 and
    // a thumb of 20, x = 60 gives 100 * 50 / 100 = 50.
    return clamp(int(int64_t(range()) * (x - thumbW / 2) / span + minimum));
}

int SliderMath::trackLengthFor(int size, SkinVariant variant) const {
    const int n = variant == SkinVariant::DataSource ? size - 10 : size;
    // A length outside 1..channelW means the whole channel.
    return (n >= 1 && n <= channelW) ? n : channelW;
}

IRect SliderMath::resizeToLength(const IRect& current, int size, SkinVariant variant) {
    trackLength = trackLengthFor(size, variant);
    const int left = variant == SkinVariant::DataSource ? current.left + 5 : current.left;
    return {left, current.top, left + trackLength, current.top + channelH};
}

SliderMath::ChannelCut SliderMath::channelCut(int length) const {
    const int half = channelW / 2, cut = (channelW - length) / 2;
    // For channelW 200 and length 120, cut is 40: columns 0..59 and 140..199 remain.
    return {half - cut, half + cut};
}

std::optional<int> SliderMath::keyDown(SliderKey key) {
    switch (key) {
        case SliderKey::PageUp: setPos(position - pageSize); return TB_PAGEUP;
        case SliderKey::PageDown: setPos(position + pageSize); return TB_PAGEDOWN;
        case SliderKey::End: setPos(maximum); return TB_BOTTOM;
        case SliderKey::Home: setPos(minimum); return TB_TOP;
        case SliderKey::Left:
        case SliderKey::Up: setPos(position - 1); return TB_LINEUP;
        case SliderKey::Right:
        case SliderKey::Down: setPos(position + 1); return TB_LINEDOWN;
        case SliderKey::Other: break;
    }
    return std::nullopt;
}

int SliderMath::mouseDown(IPoint p) {
    // Pressing the thumb itself leaves the position alone.
    if (!thumbHitRect().Contains(p)) setPos(posFromX(p.x));
    return TB_LINEUP;
}

int SliderMath::mouseMove(IPoint p) {
    setPos(posFromX(p.x));
    return TB_LINEUP;
}

int SliderMath::mouseUp(IPoint p) {
    if (!thumbHitRect().Contains(p)) setPos(posFromX(p.x));
    return TB_ENDTRACK;
}

}  // namespace k470::ui
