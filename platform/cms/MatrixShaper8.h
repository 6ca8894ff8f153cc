#pragma once
// 8-bit RGB lines between two matrix-shaper profiles: each input code to linear light as a 1.14
// fixed-point number, one 3 x 3 matrix in 1.14 for both profiles' matrices, and the output curve
// (the inverse of the output profile's) as a table of 16,385 steps straight to the 8-bit code. Little
// CMS reduces such an 8-bit transform to the same three stages but drives them pixel by pixel through
// its sample formatters; here a line goes through each stage in runs the compiler vectorises.
//
// The tables and the matrix are rounded as Little CMS rounds its own, so the codes come out the same;
// build() still compares the two on a spread of pixels and refuses when any code differs.

#include <lcms2.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace k470::platform {

class MatrixShaper8 {
public:
    // False (and nothing usable) unless both profiles are RGB matrix-shapers and `reference` (the Little
    // CMS transform of the same two profiles, 8-bit RGB in and out) gives the same codes on every
    // test pixel.
    bool build(cmsHPROFILE input, cmsHPROFILE output, cmsHTRANSFORM reference);
    // `pixels` RGB pixels of 8-bit samples, changed in place.
    void apply(uint8_t* line, size_t pixels) const;

    static constexpr int kOutputSteps = 16384;

private:
    std::array<std::array<int32_t, 256>, 3> in_{};                // code -> linear, 1.14
    int32_t m_[3][3] = {};                                        // 1.14
    std::array<std::array<uint8_t, kOutputSteps + 1>, 3> out_{};  // linear 0..1 in 1.14 -> code
};

}  // namespace k470::platform
