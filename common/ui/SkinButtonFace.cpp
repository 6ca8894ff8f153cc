/*
 * Turns raw picture settings and a button's state into the one face to paint. The order of the
 * tests is the priority: disabled beats pressed, then come hover, focus and normal, and a missing
 * down or disabled picture gives the plain face.
 */
#include "common/ui/SkinButtonFace.h"

#include <algorithm>

namespace k470::ui {

SkinButtonSetup normalizeSetBitmaps(int normal, int down, int hover, int disabled, int focus, int mask, int drawMode,
                                    int border, int focusInset) {
    SkinButtonSetup s;
    s.ids = {normal, down, hover, disabled != 0 ? disabled : normal, focus, mask};
    s.drawMode = SkinDrawMode(std::clamp(drawMode, 0, 2));
    s.border = border;
    s.focusInset = std::max(focusInset, 0);
    return s;
}

bool faceShowsPressed(SkinVariant variant, const SkinFaceState& state) {
    if (!state.enabled) return false;
    return state.pressedLook || (variant == SkinVariant::Panel && state.held);
}

SkinFace chooseFace(SkinVariant variant, const SkinFaceState& state, const SkinFacePresence& have) {
    if (!state.enabled) return have.disabled ? SkinFace::Disabled : SkinFace::ButtonFace;
    if (faceShowsPressed(variant, state)) return have.down ? SkinFace::Down : SkinFace::ButtonFace;
    // Without a normal picture, hover and focus pictures are not used either.
    if (!have.normal) return SkinFace::ButtonFace;
    if (state.hovering && have.hover) return SkinFace::Hover;
    if (state.focused && have.focus) return SkinFace::Focus;
    return SkinFace::Normal;
}

}  // namespace k470::ui
