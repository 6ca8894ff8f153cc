/*
 * Turns 16-bit RGB pixels from one profile's colour into another's with table lookups and one
 * matrix product. The build step joins the profiles' matrices, samples their curves into tables
 * and then runs the finished tables against a Little CMS transform, accepting them only if both
 * agree. The apply step reads those tables without changing them, so it depends on an earlier
 * build that returned true. A failed build may leave the tables partly filled.
 */
#include "platform/cms/MatrixShaper16.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace k470::platform {
namespace {

// The colorants as columns: linear RGB -> XYZ.
bool colorants(cmsHPROFILE p, double c[3][3]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int col = 0; col < 3; ++col) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[col]));
        if (!xyz) return false;
        c[0][col] = xyz->X;
        c[1][col] = xyz->Y;
        c[2][col] = xyz->Z;
    }
    return true;
}

// The inverse as the transposed cofactors over the determinant. The indexes wrap modulo 3, which
// already gives each cofactor its sign: for i = 0, j = 1 the term is a[2][1] * a[0][2] - a[2][2] *
// a[0][1]. A determinant near zero or not finite is refused before the division.
bool invert(const double a[3][3], double out[3][3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cofactor of (j, i) over the determinant.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            out[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    return true;
}

const cmsTagSignature kCurveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

}  // namespace

bool MatrixShaper16::build(cmsHPROFILE input, cmsHPROFILE output, cmsHTRANSFORM reference) {
    if (!input || !output || !reference || !cmsIsMatrixShaper(input) || !cmsIsMatrixShaper(output) ||
        cmsGetColorSpace(input) != cmsSigRgbData || cmsGetColorSpace(output) != cmsSigRgbData)
        return false;
    double cin[3][3], cout[3][3], inverse[3][3];
    if (!colorants(input, cin) || !colorants(output, cout) || !invert(cout, inverse)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += inverse[i][k] * cin[k][j];
            m_[i][j] = static_cast<float>(sum);
        }
    for (int c = 0; c < 3; ++c) {
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(input, kCurveTags[c]));
        const auto* shaper = static_cast<const cmsToneCurve*>(cmsReadTag(output, kCurveTags[c]));
        if (!curve || !shaper) return false;
        // One entry for each 16-bit code, so apply can index with any sample unchecked.
        in_[c].resize(65536);
        for (int v = 0; v < 65536; ++v)
            in_[c][size_t(v)] = cmsEvalToneCurveFloat(curve, static_cast<float>(v / 65535.0));
        // The reversed curve is a new object owned here, unlike the curves read from the tags,
        // which stay the profile's.
        cmsToneCurve* inverseCurve = cmsReverseToneCurve(shaper);
        if (!inverseCurve) return false;
        const auto level = [&](double x) {
            return std::clamp(double(cmsEvalToneCurveFloat(inverseCurve, static_cast<float>(x))) * 65535.0, 0.0,
                              65535.0);
        };
        out_[c].resize(kOutputSteps + 2);
        for (int i = 0; i <= kOutputSteps; ++i)
            out_[c][size_t(i)] = static_cast<float>(level(double(i) / kOutputSteps));
        // A full-scale value lands on k = kOutputSteps and still reads t[1]; this copy keeps that
        // read inside the table.
        out_[c][kOutputSteps + 1] = out_[c][kOutputSteps];
        // Between two samples the straight line must stay close to the curve.
        bool fine = true;
        // Checks each interval at its midpoint. The inverse of a pure 2.2 power curve fails in the
        // first one: the samples 0 and about 796 average 398, while the curve there is near 581.
        for (int i = 0; i < kOutputSteps && fine; ++i) {
            const double between = (double(out_[c][size_t(i)]) + out_[c][size_t(i) + 1]) / 2;
            fine = std::fabs(between - level((i + 0.5) / kOutputSteps)) <= 0.25;
        }
        // Freed before the verdict is returned, so a refused curve does not leak.
        cmsFreeToneCurve(inverseCurve);
        if (!fine) return false;
    }
    // Test pixels from black to white, darks closely, out-of-gamut mixtures included.
    static constexpr uint16_t kLevels[] = {0,    16,    64,    256,   700,   1024,  2048,  4096,
                                           8192, 16384, 24576, 32768, 40960, 49152, 57344, 65535};
    std::vector<uint16_t> probe;
    for (uint16_t r : kLevels)
        for (uint16_t g : kLevels)
            for (uint16_t b : kLevels) probe.insert(probe.end(), {r, g, b});
    std::vector<uint16_t> want = probe;
    const size_t pixels = probe.size() / 3;
    cmsDoTransform(reference, want.data(), want.data(), static_cast<cmsUInt32Number>(pixels));
    // Runs only now because apply needs the matrix and all six tables in place.
    apply(reinterpret_cast<uint8_t*>(probe.data()), pixels);
    for (size_t i = 0; i < probe.size(); ++i)
        if (std::abs(int(probe[i]) - int(want[i])) > 1) return false;
    return true;
}

void MatrixShaper16::apply(uint8_t* line, size_t pixels) const {
    const float* in0 = in_[0].data();
    const float* in1 = in_[1].data();
    const float* in2 = in_[2].data();
    for (size_t i = 0; i < pixels; ++i, line += 6) {
        uint16_t s[3];
        // Copied out and back because a byte pointer need not be aligned for 16-bit access.
        std::memcpy(s, line, sizeof s);
        const float r = in0[s[0]], g = in1[s[1]], b = in2[s[2]];
        for (int c = 0; c < 3; ++c) {
            float v = m_[c][0] * r + m_[c][1] * g + m_[c][2] * b;
            // Clips out-of-gamut results; written so that a NaN also becomes 0, which keeps the
            // table index in range.
            v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            const float x = v * float(kOutputSteps);
            const int k = static_cast<int>(x);
            const float* t = out_[c].data() + k;
            // Straight line between neighbouring samples, rounded by the added half: v = 0.3 gives
            // x = 4915.2, so sample 4915 plus a fifth of the way to 4916.
            s[c] = static_cast<uint16_t>(t[0] + (x - float(k)) * (t[1] - t[0]) + 0.5f);
        }
        std::memcpy(line, s, sizeof s);
    }
}

}  // namespace k470::platform
