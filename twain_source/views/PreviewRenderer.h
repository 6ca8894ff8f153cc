#pragma once
// The shown preview made from the scanned one: a copy of the unadjusted preview, then the film
// balance, the tone tables of the colour mode (gamma, brightness, auto level, contrast, levels, the
// drawn curves), hue/saturation/lightness, the black-and-white threshold or grey step, colour
// matching and sharpening, in the order the colour mode fixes. A render reads a value snapshot of the
// panels and never its own earlier output, so renders never accumulate and two give the same bytes.

#include <array>
#include <cstdint>
#include <functional>

#include "twain_source/engine/AdjustValues.h"
#include "twain_source/views/IColorMatcher.h"

namespace k470::image {
class CImageBuffer;
}

namespace k470::ds {

// The panels and the window's flags at the moment of a render.
struct RenderInputs {
    bool hasPreview = false;  // a stored or a scanned preview
    bool simpleMode = false;
    bool filmMode = false;
    bool negativeFilm = false;
    bool autoCrop = false;        // film: frames cut out automatically
    bool basicDepthHost = false;  // the host takes black and white, grey 8 and colour 24 only
    bool autoLevel = false;
    int modeIndex = 3;  // the general panel's colour mode (film: the film list position)
    int sourceSelection = 0;
    int descreen = 0;
    int sharpness = 0;  // 0 none, 1 sharpen, 2 and above strong
    AdjustValues values;
    std::array<std::array<int, 256>, 4> curves = identityCurves();  // master, red, green, blue

    static std::array<std::array<int, 256>, 4> identityCurves();
    // The colour-mode index the passes switch on: film lists have no black and white.
    int RenderMode() const { return modeIndex + (filmMode ? 1 : 0); }
    ColorMatchContext MatchContext() const;
};

// Counted wait cursor: a guard holds it for its lifetime, on every path out.
class IWaitCursor {
public:
    virtual ~IWaitCursor() = default;
    virtual void Push() = 0;
    virtual void Pop() = 0;
};

class WaitCursorGuard {
public:
    explicit WaitCursorGuard(IWaitCursor* c) : c_(c) {
        if (c_) c_->Push();
    }
    ~WaitCursorGuard() {
        if (c_) c_->Pop();
    }
    WaitCursorGuard(const WaitCursorGuard&) = delete;
    WaitCursorGuard& operator=(const WaitCursorGuard&) = delete;

private:
    IWaitCursor* c_;
};

class IPreviewRenderer {
public:
    virtual ~IPreviewRenderer() = default;
    // Rebuilds display from unadjusted; false (nothing touched) without a preview or an image.
    virtual bool render(const RenderInputs& in, const image::CImageBuffer& unadjusted,
                        image::CImageBuffer& display) = 0;
};

class PreviewRenderer final : public IPreviewRenderer {
public:
    explicit PreviewRenderer(IColorMatcher& matcher) : matcher_(matcher) {}

    bool render(const RenderInputs& in, const image::CImageBuffer& unadjusted, image::CImageBuffer& display) override;

    // The passes, also run by the adjustment panels and the preview scan on a display image. The
    // reference is the unadjusted image that auto level and contrast measure (null: no preview).
    void ApplyImageAdjustments(const RenderInputs& in, const image::CImageBuffer* reference, image::CImageBuffer& img);
    void ApplyColorMatchAndAdjustments(const RenderInputs& in, const image::CImageBuffer* reference,
                                       image::CImageBuffer& img);
    void ApplySimpleAdjustments(const RenderInputs& in, image::CImageBuffer& img);
    // The tone pass of the colour mode (none for black and white).
    void ApplyTonePass(const RenderInputs& in, const image::CImageBuffer* reference, image::CImageBuffer& img);
    // The mode's finishing steps: threshold, or grey, hue/saturation/lightness, match and sharpen.
    void ApplyModePass(const RenderInputs& in, image::CImageBuffer& img);
    // The sharpness selection's filter; a failing filter is reported and the image kept as it is.
    void ApplySharpness(int sharpness, image::CImageBuffer& img);

    // Film balance of the film strip (the film side sets it); runs on the display copy.
    std::function<void(image::CImageBuffer&)> filmBalance;
    // The wait cursor held while a film strip renders.
    IWaitCursor* waitCursor = nullptr;

private:
    IColorMatcher& matcher_;
};

// Copies the pixels of src over dst, making dst anew when its layout differs. False when dst cannot
// be made.
bool CopyPreviewPixels(const image::CImageBuffer& src, image::CImageBuffer& dst);

}  // namespace k470::ds
