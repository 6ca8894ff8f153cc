#pragma once
// The resolution an image file states about itself: a PNG's physical-size chunk in pixels per metre,
// a JFIF header's density in dots per inch or centimetre, a BMP's pixels per metre, a TIFF's
// resolution tags. Nothing when the file states none (a PNG without the chunk, a JFIF with units 0,
// a BMP with 0, a TIFF without the tag or with no unit) or is of another kind: an image decoder
// answers its own default then, which is not the page's resolution.

#include <optional>
#include <string>

namespace k470::sim {

// Horizontal dots per inch, when the file states them.
std::optional<double> StatedResolution(const std::string& path);

}  // namespace k470::sim
