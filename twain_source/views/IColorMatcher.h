#pragma once
// The colour-matching passes of the preview and the frame pictures, as the renderers call them on an
// image in place: the advanced-mode pass and the simple-mode pass.

#include "common/image/CImageBuffer.h"

namespace k470::ds {

class IColorMatcher {
public:
    virtual ~IColorMatcher() = default;
    virtual void ColorMatchAdvanced(image::CImageBuffer* img) = 0;
    virtual void ColorMatchSimple(image::CImageBuffer* img) = 0;
};

}  // namespace k470::ds
