/*
 * Looks up a document size's width and height in inches; an unknown index returns false and leaves
 * both outputs untouched.
 */
#include "twain_source/engine/ScanChoices.h"

#include <iterator>

namespace k470::ds {

bool DocumentSizeInches(int sizeIndex, float* width, float* height) {
    static constexpr float kSizes[][2] = {{8.5f, 11.69f}, {7.16f, 10.12f}, {8.5f, 11.0f}};
    if (sizeIndex < 0 || sizeIndex >= static_cast<int>(std::size(kSizes))) return false;
    *width = kSizes[sizeIndex][0];
    *height = kSizes[sizeIndex][1];
    return true;
}

}  // namespace k470::ds
