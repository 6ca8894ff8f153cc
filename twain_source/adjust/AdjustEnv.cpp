/*
 * Helpers shared by the adjustment pages: they bring a display preview back to its source pixels,
 * word the range messages for typed values and decide how soon an edit is checked. None of them
 * keeps state between calls.
 */
#include "twain_source/adjust/AdjustEnv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/image/CImageBuffer.h"
#include "twain_source/res/DsStrings.h"

namespace k470::ds {

using image::CImageBuffer;

CImageBuffer* CopySourcePreview(IPreviewPasses& preview, int sizeIndex) {
    CImageBuffer* src = preview.GetWorkingPreview(sizeIndex);
    CImageBuffer* dst = preview.GetOriginalPreview(sizeIndex);
    if (!src || !dst || !src->GetPixels()) return nullptr;
    const bool sameLayout = dst->GetPixels() && dst->GetChannels() == src->GetChannels() &&
                            dst->GetBitsPerChannel() == src->GetBitsPerChannel() &&
                            dst->GetWidth() == src->GetWidth() && dst->GetHeight() == src->GetHeight();
    if (!sameLayout && !dst->Create(src->GetChannels(), src->GetBitsPerChannel(), src->GetWidth(), src->GetHeight(),
                                    src->GetXResolution(), src->GetYResolution()))
        return nullptr;
    // The byte count is the source's; it fits because both images now agree in channels, depth,
    // width and height.
    std::memcpy(dst->GetPixels(), src->GetPixels(), src->GetPixelBytes());
    return dst;
}

std::string FormatRangeMessage(int low, int high) {
    return LoadDsString(IDS_INPUT_INTEGER_FROM) + " " + std::to_string(low) + LoadDsString(IDS_INPUT_INTEGER_TO) + " " +
           std::to_string(high) + LoadDsString(IDS_INPUT_INTEGER_END);
}

std::string FormatGammaMessage() {
    char low[16], high[16];
    std::snprintf(low, sizeof low, " %.1f", 0.1);
    std::snprintf(high, sizeof high, " %.1f", 9.9);
    return LoadDsString(IDS_INPUT_VALUE_FROM) + low + LoadDsString(IDS_INPUT_INTEGER_TO) + high +
           LoadDsString(IDS_INPUT_INTEGER_END);
}

int EditDelay(const std::string& text, int atOnceLength, int wait, bool decimal) {
    int length = int(text.size());
    // Only one point is taken off. With atOnceLength 3, "1.2" counts as 2 and waits, while "1.25"
    // counts as 3 and is checked at once; "1.2.5" counts as 4.
    if (decimal && std::find(text.begin(), text.end(), '.') != text.end()) --length;
    return length >= atOnceLength ? 0 : wait;
}

}  // namespace k470::ds
