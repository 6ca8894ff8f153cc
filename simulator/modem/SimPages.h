#pragma once
// Received pages written for people and for the libtiff oracle: a TIFF (Group 3 1-D, the bytes as
// received) and a PBM of the decoded pixels.

#include "simulator/modem/SimModem.h"

#include <string>

namespace k470::sim::modem {

// False with a reason when the file cannot be written.
bool writePageTiff(const SimPage& page, const std::string& path, std::string& error);
// Decodes the page through libtiff and writes it as a plain PBM; false with the decoder's message.
bool writePagePbm(const SimPage& page, const std::string& tiffPath, const std::string& pbmPath, std::string& error);

}  // namespace k470::sim::modem
