#pragma once
// How much of an image file a reader may take: what the file's own header declares (its pixels at
// their depth, plus room for headers and tables), never a fixed amount. A header is believed only up
// to kMaxImagePixelBytes and only as far as the file really holds it.

#include "common/image/ImageLimits.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace k470::platform {
class FileReader;
}

namespace k470::image {

// Room beside the pixels for what a file may carry besides them: tag tables, colour profiles,
// comments, thumbnails.
inline constexpr uint64_t kImageHeaderRoom = uint64_t(16) << 20;

// The most bytes the open file may hold by what its header declares: for a BMP exactly where its rows
// end; for an uncompressed TIFF its strips plus kImageHeaderRoom; for coded kinds (JPEG, PNG, GIF,
// compressed TIFF) twice the raw pixels plus kImageHeaderRoom, since coding noise can grow a little
// past the raw size. 0, with a reason, for a kind not known here (BMP, TIFF, JPEG, PNG, GIF), a
// header that cannot be read, an empty image, more than kMaxImagePixelBytes of pixels, or an
// uncompressed image the file is too short to hold.
uint64_t DeclaredImageFileBytes(const platform::FileReader& file, std::string* error);

// The image file in memory, read no further than its header allows: a BMP's bytes after its last row
// are left unread; any other file that holds more than its header allows is refused. False, with a
// reason (the caller names the file), for no regular file (a device, a pipe, a folder), anything
// DeclaredImageFileBytes refuses, or a read error; out is then empty.
bool ReadImageFile(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);

}  // namespace k470::image
