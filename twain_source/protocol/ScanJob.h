#pragma once
// The scan job the window hands over when the user presses Scan: the single-task settings and, per
// task (at most 8), the frame, mode, depth, resolutions and the descreen and sharpening choices.
// Only what the protocol layer reads is here; the lookup tables each task owns join with the engine.

#include <cstdint>

namespace k470::ds {

class CScanJob {
public:
    struct Task {
        int32_t mode = 3;  // window colour-mode index (0 b/w, 1-2 grey, 3-4 colour; 0-2 for basic hosts)
        int32_t bits = 24;
        int32_t xRes = 100;
        int32_t yRes = 100;
        float left = 0, top = 0, right = 8.5f, bottom = 11.69f;  // inches
        int32_t descreen = 0;
        int32_t sharpen = 0;
    };

    int32_t GetMode() const { return single.mode; }
    void SetMode(int32_t mode) { single.mode = mode; }
    int32_t GetBits() const { return single.bits; }
    int32_t GetXResolution() const { return single.xRes; }
    int32_t GetYResolution() const { return single.yRes; }
    float GetLeft() const { return single.left; }
    float GetTop() const { return single.top; }
    float GetRight() const { return single.right; }
    float GetBottom() const { return single.bottom; }
    int32_t GetDescreen() const { return single.descreen; }
    int32_t GetSharpen() const { return single.sharpen; }

    const Task& GetTask(int i) const { return tasks[i & 7]; }
    int32_t GetTaskMode(int i) const { return tasks[i & 7].mode; }
    int32_t GetTaskValue(int i) const { return tasks[i & 7].descreen; }
    int32_t GetTaskValue2(int i) const { return tasks[i & 7].sharpen; }

    bool IsPreview() const { return preview; }
    void SetPreviewFlag(bool on) { preview = on; }

    Task single;
    Task tasks[8];
    // The four values every job carries after its task settings, copied into ScanParams.
    int32_t extras[4] = {0, 0, 128, 0};
    bool preview = false;
};

}  // namespace k470::ds
