/*
 * Builds RGB matrix profiles with Little CMS and saves them to disk. For a scanner profile, the
 * sRGB primaries go through the inverse of a crosstalk matrix before the profile is made, then the
 * result reaches its place through a temporary file and a rename. The folder writer repeats that
 * for two folders and two sources, stopping at the first failure, while the curved profile uses
 * fixed primaries and is saved directly.
 */
#include "tools/icc-gen/ProfileWriter.h"

#include <lcms2.h>

#include <system_error>

#include "platform/cms/Cms.h"

namespace k470::iccgen {
namespace {

// sRGB primaries (linear RGB to XYZ, D65).
constexpr double kSrgbToXyz[3][3] = {
    {0.4124, 0.3576, 0.1805},
    {0.2126, 0.7152, 0.0722},
    {0.0193, 0.1192, 0.9505},
};

}  // namespace

bool writeScannerProfile(const std::filesystem::path& file, Crosstalk c, const std::string& description,
                         std::string& error) {
    // Inverse of own*I + other*(J - I) = (own - other) I + other J:
    // ((1 / d) (I - other / (d + 3 other) J)) with d = own - other.
    const double d = c.own - c.other;
    // The vivid model (0.90, 0.05) gives d = 0.85 and k = 0.05, so the inverse has about 1.118 on
    // the diagonal and -0.059 elsewhere. Its rows still sum to 1, which keeps white in place. Own
    // and other must differ, or d is zero.
    const double k = c.other / (d + 3.0 * c.other);
    double inverse[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse[i][j] = ((i == j ? 1.0 : 0.0) - k) / d;

    // Each scanner primary is a column of sRGB-to-XYZ times the inverse crosstalk.
    cmsCIExyY primary[3];
    for (int col = 0; col < 3; ++col) {
        double xyz[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int m = 0; m < 3; ++m) xyz[r] += kSrgbToXyz[r][m] * inverse[m][col];
        const double sum = xyz[0] + xyz[1] + xyz[2];
        // Chromaticity is X and Y over the sum: without crosstalk, red gives 0.4124 / 0.6443 =
        // 0.640 and 0.2126 / 0.6443 = 0.330.
        primary[col] = {xyz[0] / sum, xyz[1] / sum, xyz[1]};
    }
    const cmsCIExyYTRIPLE primaries = {primary[0], primary[1], primary[2]};
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, kSensorGamma);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    // One curve fills all three slots, so it is freed once; the profile holds its own copies.
    cmsFreeToneCurve(gamma);
    if (!profile) {
        error = "cannot build the profile " + file.string();
        return false;
    }
    // Little CMS creates RGB profiles as display profiles, so the class is changed to input before
    // saving.
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);

    std::error_code ec;
    // The result is not checked here: if the folder cannot be made, the save below fails and
    // reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
    // The temporary file lies in the target's folder, so the rename replaces the old profile in
    // one step.
    const std::filesystem::path temp = file.string() + ".tmp";
    const bool saved = cmsSaveProfileToFile(profile, temp.c_str());
    cmsCloseProfile(profile);
    if (!saved) {
        error = "cannot write " + temp.string();
        return false;
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) {
        error = "cannot rename " + temp.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool writeProfileFolders(const std::filesystem::path& modelDir, std::string& error) {
    struct Folder {
        const char* name;
        Crosstalk crosstalk;
        const char* style;
    };
    // Both folders get the same file names; only the crosstalk and the style word in the
    // description differ.
    const Folder folders[] = {{"ColorICM", kVividCrosstalk, "vivid"}, {"OriginalICM", kSensorCrosstalk, "neutral"}};
    for (const Folder& f : folders) {
        for (uint32_t source : {platform::kCmsSourceReflective, platform::kCmsSourceFilm}) {
            const std::string description = std::string("K470 ") +
                                            (source == platform::kCmsSourceFilm ? "film" : "reflective") + " (" +
                                            f.style + ")";
            if (!writeScannerProfile(modelDir / f.name / platform::CmsProfileFileName(source), f.crosstalk, description,
                                     error))
                return false;
        }
    }
    return true;
}

bool writeCurvedProfile(const std::filesystem::path& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    const std::filesystem::path file = folder / platform::CmsProfileFileName(platform::kCmsSourceReflective);
    // A null profile skips the save and ends in the same error as a failed write.
    const bool saved = profile && cmsSaveProfileToFile(profile, file.c_str());
    if (profile) cmsCloseProfile(profile);
    if (!saved) error = "cannot write " + file.string();
    return saved;
}

}  // namespace k470::iccgen
