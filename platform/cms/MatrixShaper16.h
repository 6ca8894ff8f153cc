#pragma once
// 16-bit RGB lines between two matrix-shaper profiles (three curves and a 3 x 3 matrix each): the
// input curves as tables of every code, the two matrices joined into one, and the output curves (the
// inverses of the output profile's) sampled finely enough that straight lines between the samples stay
// far inside half a level. Little CMS evaluates such a 16-bit transform stage by stage for every pixel;
// this gives the same colours to within one level at many times the rate.

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace k470::platform {

class MatrixShaper16 {
public:
    // False (and nothing usable) unless both profiles are RGB matrix-shapers whose curves the tables
    // follow to within a quarter of a level, and `reference` (the Little CMS transform of the same two
    // profiles, 16-bit RGB in and out) agrees to within one level on a spread of test pixels.
    bool build(cmsHPROFILE input, cmsHPROFILE output, cmsHTRANSFORM reference);
    // `pixels` RGB pixels of native-order 16-bit samples, changed in place.
    void apply(uint8_t* line, size_t pixels) const;

private:
    static constexpr int kOutputSteps = 16384;
    std::vector<float> in_[3];   // per channel, 65536 codes -> linear
    float m_[3][3] = {};         // linear input RGB -> linear output RGB
    std::vector<float> out_[3];  // per channel, kOutputSteps + 2 samples of the output curve, in levels
};

}  // namespace k470::platform
