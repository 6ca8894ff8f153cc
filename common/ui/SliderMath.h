#pragma once
// The arithmetic of the bitmap slider, kept apart from the widget: where the thumb is drawn, which
// position a mouse point means, how the channel picture is shortened to the track, how the control is
// laid out, and what each key and mouse action does to the position and which trackbar code it
// reports. All divisions truncate toward zero, as the trackbar's users expect.
//
// An empty range, or a thumb at least as wide as its track, would divide by zero: the thumb then
// stays at x = 0 and every point means the minimum.

#include <cstdint>
#include <optional>

#include "common/ui/IRect.h"
#include "common/ui/SkinButtonFace.h"

namespace k470::ui {

// The trackbar notification codes the slider reports to its parent.
enum SliderCode : int {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

enum class SliderKey { PageUp, PageDown, End, Home, Left, Up, Right, Down, Other };

struct SliderMath {
    int minimum = 0, maximum = 100;
    int position = 0;
    int pageSize = 10;  // a page key's step
    // Picture sizes; a picture that did not load counts as 0 x 0.
    int channelW = 0, channelH = 0, thumbW = 0, thumbH = 0;
    int trackLength = 0;

    int range() const { return maximum - minimum; }
    int clamp(int v) const;
    void setRange(int mn, int mx);
    void setPos(int v) { position = clamp(v); }

    // Left edge of the thumb in a client area of the given width (painting).
    int thumbX(int clientWidth) const;
    // The thumb rectangle the mouse handling tests against (on the track length).
    IRect thumbHitRect() const;
    // The position a point x means (clamped).
    int posFromX(int x) const;

    // Track length from ResizeToLength's argument; the data-source slider gives up 5 pixels at each end.
    int trackLengthFor(int size, SkinVariant variant) const;
    // The control's new rectangle (in its parent) after ResizeToLength; sets trackLength.
    IRect resizeToLength(const IRect& current, int size, SkinVariant variant);

    // Painting the channel at length L: columns [0, a) then from column b on, drawn at x = a.
    struct ChannelCut {
        int a, b;
    };
    ChannelCut channelCut(int length) const;

    // Actions: they update the position and answer the code sent to the parent (none: nothing sent).
    std::optional<int> keyDown(SliderKey key);
    int keyUp() const { return TB_ENDTRACK; }
    int mouseDown(IPoint p);
    int mouseMove(IPoint p);
    int mouseUp(IPoint p);
};

}  // namespace k470::ui
