#pragma once
// A colour matcher that changes nothing and counts its calls by pass.

#include "twain_source/views/IColorMatcher.h"

namespace k470::ds::test {

struct CountingMatcher final : IColorMatcher {
    int preview = 0, advanced = 0, simple = 0;
    void ColorMatchPreview(const ColorMatchContext&, image::CImageBuffer&) override { ++preview; }
    void ColorMatchAdvanced(const ColorMatchContext&, image::CImageBuffer&) override { ++advanced; }
    void ColorMatchSimple(const ColorMatchContext&, image::CImageBuffer&) override { ++simple; }
    int total() const { return preview + advanced + simple; }
};

}  // namespace k470::ds::test
