#pragma once
// What a skinned button shows, decided without a window: which of its pictures (or the plain button
// face when that picture is missing) goes with the button's state, and how the picture settings of
// SetBitmaps are normalised. The widget in qt/ only paints what this decides.

#include <cstdint>

namespace k470::ui {

// The data source's buttons and the panel program's: the panel's pressed look is its check state,
// and it also shows the down picture while the mouse holds the button.
enum class SkinVariant { DataSource, Panel };

// Push button, check box and radio button carry the numbers the button styles gave them.
enum class SkinKind { Push = 0, CheckBox = 2, Radio = 4 };

enum class SkinFace { Normal, Down, Hover, Focus, Disabled, ButtonFace };

// Stretching is the default: most pictures are drawn at the button's size.
enum class SkinDrawMode { Copy = 0, Stretch = 1, Tile = 2 };

struct SkinBitmapIds {
    int normal = 0, down = 0, hover = 0, disabled = 0, focus = 0, mask = 0;
};

struct SkinButtonSetup {
    SkinBitmapIds ids;
    SkinDrawMode drawMode = SkinDrawMode::Stretch;
    int border = 0;
    int focusInset = 0;  // 0: no focus rectangle
};

// SetBitmaps' arguments as the button keeps them: a missing disabled picture is the normal one, the
// draw mode is clamped to copy..tile and a negative focus inset means none.
SkinButtonSetup normalizeSetBitmaps(int normal, int down, int hover, int disabled, int focus, int mask, int drawMode,
                                    int border, int focusInset);

struct SkinFaceState {
    bool enabled = true;
    bool pressedLook = false;  // SetCheck (data source) or the check byte (panel)
    bool held = false;         // the mouse holds the button down over it
    bool hovering = false;
    bool focused = false;
};

// Which pictures actually loaded.
struct SkinFacePresence {
    bool normal = false, down = false, hover = false, disabled = false, focus = false;
};

SkinFace chooseFace(SkinVariant variant, const SkinFaceState& state, const SkinFacePresence& have);

// The text is drawn one pixel down and right on a pressed face.
bool faceShowsPressed(SkinVariant variant, const SkinFaceState& state);

}  // namespace k470::ui
