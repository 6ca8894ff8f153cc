#pragma once
// What a task's resolution and document size are chosen from: the window's resolution list (its last
// entry stands for the custom resolution) and the document sizes, as the job builder and the task
// presets file read them.

namespace k470::ds {

inline constexpr int kResolutionTable[11] = {50, 100, 150, 200, 300, 400, 600, 1200, 2400, 4800, 25600};
inline constexpr int kCustomResolutionIndex = 10;
// The custom value's one range: the dialog's, and every reader's of a custom resolution.
inline constexpr int kCustomResolutionMin = 50;
inline constexpr int kCustomResolutionMax = 24000;
// The highest resolution a job may ask for: the resolution capability's maximum.
inline constexpr int kMaxJobResolution = 6400;
// Width and height in inches of a document size (A4, B5, Letter); false for an unknown index.
bool DocumentSizeInches(int sizeIndex, float* width, float* height);

}  // namespace k470::ds
