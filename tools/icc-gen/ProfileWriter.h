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

}  // namespace k470::iccgen
