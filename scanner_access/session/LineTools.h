#pragma once
// Reordering, colour exchange, thresholding and depth conversions of image lines, with a one-line
// scratch so no call allocates.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory/ZeroedAllocator.h"

namespace k470::velkaro {

inline constexpr uint32_t kMaxLinePixels = 43008;

// LineTools::ThresholdLineArt's builds at each processor level this machine runs, the widest first
// (the one it uses).
using ThresholdKernel = void (*)(uint32_t pixels, uint32_t lines, const uint8_t* grey, uint8_t* output);
std::vector<std::pair<std::string, ThresholdKernel>> thresholdLevelsThisMachineRuns();

class LineTools {
public:
    LineTools();

    // depth: bits per sample; above 8 means 16-bit little-endian samples. Lines are at most
    // kMaxLinePixels wide; wider requests are refused (false) and leave the buffer alone.
    bool PlanesToPixels(uint32_t depth, uint32_t pixels, uint32_t lines, uint8_t* buffer);
    bool PixelsToPlanes(uint32_t depth, uint32_t pixels, uint32_t lines, uint8_t* buffer);
    bool SwapColourOrder(bool planeOrder, uint32_t depth, uint32_t pixels, uint32_t lines, uint8_t* buffer);
    static void ThresholdLineArt(uint32_t pixels, uint32_t lines, const uint8_t* grey, uint8_t* output);
    static void Depth16To8(uint8_t scanMode, uint32_t pixels, uint32_t lines, const uint8_t* input, uint8_t* output);
    static void ExpandLineArt(uint32_t pixels, uint32_t lines, const uint8_t* input, uint8_t* output);
    static void GammaCurve(double gamma, uint16_t* curve);
    // Fills the missing pixel at each joint of a segmented sensor (segment length S, first joint J,
    // line starting at sensor pixel L) in rows of p pixels; scratch holds one row.
    static void RecoverGaps(uint32_t S, uint32_t J, uint32_t L, uint32_t p, uint32_t rows, uint32_t samplesPerPixel,
                            uint8_t* buffer, uint8_t* scratch);

private:
    // Pages only once a call uses them: the session holds its tools whatever it scans.
    platform::ZeroedVector<uint8_t> scratch8_;    // three rows of kMaxLinePixels bytes
    platform::ZeroedVector<uint16_t> scratch16_;  // three rows of kMaxLinePixels words
};

}  // namespace k470::velkaro
