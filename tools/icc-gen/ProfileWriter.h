#pragma once
// Writes the scanner's input profiles (matrix and tone curves) for a crosstalk model.

#include <filesystem>
#include <string>

#include "tools/icc-gen/ScannerColourModel.h"

namespace k470::iccgen {

// Writes an RGB input profile that turns scanner codes of the given crosstalk model into colours.
bool writeScannerProfile(const std::filesystem::path& file, Crosstalk crosstalk, const std::string& description,
                         std::string& error);

// Writes <modelDir>/ColorICM/ (vivid) and <modelDir>/OriginalICM/ (neutral), each with the
// reflective and film profiles.
bool writeProfileFolders(const std::filesystem::path& modelDir, std::string& error);

// Writes <folder>/Reflective.icc with the sRGB primaries behind a 2.2 curve instead of the scanner's
// straight one. Little CMS resamples the transform of such a profile, so the colour matching keeps the
// transform for it rather than tables: the profile for checking and timing that path.
bool writeCurvedProfile(const std::filesystem::path& folder, std::string& error);

}  // namespace k470::iccgen
