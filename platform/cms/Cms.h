#pragma once
// The colour-management library of the data source: colour matching of scan lines from the scanner's
// colour to sRGB through ICC profiles (Little CMS 2), and a descreen filter against halftone moire.
//
// A pass is begun with a parameter block, lines are matched in place one by one, and the pass is
// ended. There is one pass at a time in the process, as the data source runs on one thread.
// The profile folder holds one input profile per source type: "Reflective.icc" and "Film.icc".
// When they are missing the pass still runs and the lines pass through unchanged.

#include <cstdint>

namespace k470::platform {

// Processing flags of ColorMatchParams::mode.
inline constexpr uint32_t kCmsModeMatch = 0x002;           // colour matching
inline constexpr uint32_t kCmsModeDescreen = 0x200;        // descreening
inline constexpr uint32_t kCmsModeColour = 0x12;           // matching only
inline constexpr uint32_t kCmsModeGreyDescreen = 0x210;    // descreening of a grey image
inline constexpr uint32_t kCmsModeColourDescreen = 0x212;  // matching and descreening

// Sample formats of the format bytes.
inline constexpr uint8_t kCmsGrey8 = 1;
inline constexpr uint8_t kCmsGrey16 = 11;
inline constexpr uint8_t kCmsRgb8 = 2;
inline constexpr uint8_t kCmsRgb16 = 12;

// Source types.
inline constexpr uint32_t kCmsSourceReflective = 3;
inline constexpr uint32_t kCmsSourceFilm = 6;

// The parameter block of a pass. The library reads it during the whole pass, so it must stay valid
// until CmsEndPass returns. 16-bit samples are little-endian (native on this platform).
struct ColorMatchParams {
    uint8_t* (*lineCallback)() = nullptr;  // answers the address of the line being processed
    void (*callback2)() = nullptr;
    void (*callback3)() = nullptr;
    uint32_t mode = kCmsModeColour;
    uint32_t width = 0;  // pixels per line
    uint32_t constant1 = 1;
    uint32_t constant2 = 1;
    uint8_t inFormat = kCmsRgb8;
    uint8_t outFormat = kCmsRgb8;
    const char* profileFolder = nullptr;  // zero-terminated; a trailing separator ('/' or '\\') is allowed
    uint32_t sourceType = kCmsSourceReflective;
    uint8_t descreenScale = 1;  // the x resolution / 50
    uint8_t descreenLevel = 0;  // 1: 175 lpi, 2: 135 lpi, 3: 85 lpi
};

// Results of CmsBeginPass.
inline constexpr int kCmsOk = 0;
inline constexpr int kCmsBadParams = 1;  // null block, zero width, unknown format: no pass
inline constexpr int kCmsNoProfile = 2;  // profile missing or unreadable: lines pass through unmatched

// Begins a pass. After kCmsNoProfile the pass is open (descreening still runs, matching does not).
int CmsBeginPass(const ColorMatchParams* params);
// Processes lines in place: count lines one after the other at line (the scan passes one at a time,
// or a block where CmsLinesPerCall asks for it; the preview a whole image), index the first one's
// index within the image from 0. A block without descreening is matched in bands over a few threads.
// 0 when processed, -1 when no pass is open or line is null.
int CmsMatchLine(uint8_t* line, int count, int index);
// Ends the pass; 0. Ending without a pass is harmless.
int CmsEndPass();
// How many lines the open scan pass matches best in one call: more than 1 where it cuts its lines
// across threads (a block wakes them once instead of once per line), else 1 (also without a pass).
int CmsLinesPerCall();

// The same for the window's preview, in a pass of its own: a repaint that matches the preview in the
// middle of a scan leaves the scan's pass open and as it was.
int CmsBeginPreviewPass(const ColorMatchParams* params);
int CmsMatchPreviewLine(uint8_t* line, int count, int index);
int CmsEndPreviewPass();

// The input profile file for a source type ("Reflective.icc" or "Film.icc").
const char* CmsProfileFileName(uint32_t sourceType);

}  // namespace k470::platform
