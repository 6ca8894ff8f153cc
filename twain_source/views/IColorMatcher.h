#pragma once
// The preview's colour-matching passes as the rendering calls them. The real matcher runs the colour
// library's pass over the preview's lines; tests use a counting fake.

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

// What the passes' entry tests and parameter blocks read of the window.
struct ColorMatchContext {
    int colourMode = 3;  // the general panel's colour-mode selection (film: the film list position)
    bool basicDepthHost = false;
    bool filmSource = false;
    bool negativeFilm = false;
    bool simpleMode = false;
    int sourceSelection = 0;  // 0 the flatbed
    int descreen = 0;         // 0 none, 1 to 3 the level
};

class IColorMatcher {
public:
    virtual ~IColorMatcher() = default;
    // The grey pass: grey modes only, never for film.
    virtual void ColorMatchPreview(const ColorMatchContext& ctx, image::CImageBuffer& img) = 0;
    // The colour pass of advanced mode: colour modes only, never for negative film.
    virtual void ColorMatchAdvanced(const ColorMatchContext& ctx, image::CImageBuffer& img) = 0;
    // The colour pass of simple mode: always colour, never for negative film.
    virtual void ColorMatchSimple(const ColorMatchContext& ctx, image::CImageBuffer& img) = 0;
};

}  // namespace k470::ds
