#pragma once
// Wraps the coded pages of an APF file into a TIFF (Group 3 one-dimensional, fill order 2, EOLs
// byte-aligned), one TIFF page per fax page, so that any TIFF reader can decode them. The code
// bytes are copied, not re-coded: the TIFF shows exactly what a receiver would get.

#include <cstdint>
#include <string>

namespace k470::kelvane {

// 0 or a negative engine code; on failure the TIFF file is removed and error says why.
int writeApfAsTiff(const std::string& apfPath, const std::string& tiffPath, std::string& error);

}  // namespace k470::kelvane
