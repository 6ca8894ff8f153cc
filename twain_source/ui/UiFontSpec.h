#pragma once
// The shared user-interface font as the session keeps it (no font object before a window needs one).

#include <string>

namespace k470::ds {

struct UiFontSpec {
    std::string family = "DejaVu Sans";
    int pixelHeight = 13;
    int weight = 400;
};

}  // namespace k470::ds
