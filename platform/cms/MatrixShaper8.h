#pragma once
// 8-bit RGB lines between two matrix-shaper profiles: each input code to linear light as a 1.14
// fixed-point number, one 3 x 3 matrix in 1.14 for both profiles' matrices, and the output curve
// (the inverse of the output profile's) as a table of 16,385 steps straight to the 8-bit code. Little
// CMS reduces such an 8-bit transform to the same three stages but drives them pixel by pixel through
// its sample formatters; here a line goes through each stage in runs the compiler vectorises, or, on
// processors with AVX-512 and its byte permutes, 64 pixels at a time with every table look-up done by
// vector permutes (WideTables).
//
// The tables and the matrix are rounded as Little CMS rounds its own, so the codes come out the same;
// build() still compares the two on a spread of pixels and refuses when any code differs (and keeps
// the scalar form when only the vector one differs).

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

    // The tables as the vector form reads them, per channel: the input table's low and high bytes, the
    // matrix rows as pairs of 16-bit factors, and the output table as the least step of each code
    // (a code is then found by halving: the step tables of each halving in turn).
    struct WideTables {
        alignas(64) uint8_t inLow[3][256];
        alignas(64) uint8_t inHigh[3][256];
        int32_t redGreen[3];                      // the red and green factors of a matrix row
        int32_t blueRound[3];                     // its blue factor and the rounding
        alignas(64) uint16_t halving[3][8][128];  // [channel][7 - bit][decided bits above it]
    };

private:
    // The scalar form, for processors without the vector one.
    void applyRuns(uint8_t* line, size_t pixels) const;
    // The vector form's tables, where every table and factor fits it (16-bit linear values and
    // matrix factors, output codes that never fall as the step rises).
    bool buildWide();

    std::array<std::array<int32_t, 256>, 3> in_{};                // code -> linear, 1.14
    int32_t m_[3][3] = {};                                        // 1.14
    std::array<std::array<uint8_t, kOutputSteps + 1>, 3> out_{};  // linear 0..1 in 1.14 -> code
    WideTables wide_{};
    bool haveWide_ = false;
};

}  // namespace k470::platform
