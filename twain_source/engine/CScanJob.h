/*
 * Carries the settings of a scan from the code that fills them in to the code that reads them,
 * with almost no logic of its own. The single-task settings and the per-task arrays are separate
 * stores: setting one never changes the other, so a reader must know which set applies. Values are
 * stored as given, without range checks. Only the tone tables are owned objects, copied in through
 * setTable and lent out as plain pointers.
 */
#pragma once
// One scan request from the window: the single-task settings, the settings of up to 8 tasks and, per
// task, four tone tables (red, green, blue, master) that the engine applies line by line.

#include <array>
#include <cstdint>
#include <memory>

#include "common/image/CLookupTable.h"

namespace k470::ds {

using image::CLookupTable;

// Sizes every per-task array, so a task number must be 0 to 7; the accessors index without
// checking it.
inline constexpr int kMaxTasks = 8;

// {top, left, right, bottom} of a task's frame, in inches.
struct TaskFrame {
    // The order matters because GetTaskFrame fills the struct by position; SetTaskGeometry takes
    // left and right before top and bottom.
    float top = 0, left = 0, right = 0, bottom = 0;
};

// Cannot be copied: it owns its 32 tables, four for each of 8 tasks, through unique pointers.
class CScanJob {
public:
    CScanJob();
    virtual ~CScanJob();
    CScanJob(const CScanJob&) = delete;
    CScanJob& operator=(const CScanJob&) = delete;

    // Tables: the job keeps its own copy of the given table (same depth); the caller keeps its table.
    void SetRedTable(const CLookupTable* table, int task) { setTable(red_, table, task); }
    void SetGreenTable(const CLookupTable* table, int task) { setTable(green_, table, task); }
    void SetBlueTable(const CLookupTable* table, int task) { setTable(blue_, table, task); }
    void SetMasterTable(const CLookupTable* table, int task) { setTable(master_, table, task); }
    // The job still owns the table. The pointer goes stale when the same table is set again for
    // that task, since setting replaces the object, so fetch it anew after a set.
    CLookupTable* GetRedTable(int task) const { return red_[task].get(); }
    CLookupTable* GetGreenTable(int task) const { return green_[task].get(); }
    CLookupTable* GetBlueTable(int task) const { return blue_[task].get(); }
    CLookupTable* GetMasterTable(int task) const { return master_[task].get(); }

    void SetMode(uint8_t v) { mode_ = v; }
    uint8_t GetMode() const { return mode_; }
    void SetBitsPerPixel(uint8_t v) { bits_ = v; }
    uint8_t GetBitsPerPixel() const { return bits_; }
    void SetXResolution(uint16_t v) { xRes_ = v; }
    uint16_t GetXResolution() const { return xRes_; }
    void SetYResolution(uint16_t v) { yRes_ = v; }
    uint16_t GetYResolution() const { return yRes_; }
    // The edges of the single-task area; the frames of the tasks are kept apart from them.
    void SetLeft(float v) { left_ = v; }
    void SetTop(float v) { top_ = v; }
    void SetRight(float v) { right_ = v; }
    void SetBottom(float v) { bottom_ = v; }
    float GetLeft() const { return left_; }
    float GetTop() const { return top_; }
    float GetRight() const { return right_; }
    float GetBottom() const { return bottom_; }
    void SetSharpen(int32_t v) { sharpen_ = v; }
    int32_t GetSharpen() const { return sharpen_; }
    void SetDescreen(int32_t v) { descreen_ = v; }
    int32_t GetDescreen() const { return descreen_; }
    void SetTableFlag(int32_t v) { tableFlag_ = v; }
    int32_t GetTableFlag() const { return tableFlag_; }
    void SetPreviewFlag(int32_t v) { previewFlag_ = v; }
    int32_t IsPreview() const { return previewFlag_; }
    void SetCurveUsed(int32_t v) { curveFlag_ = v; }
    int32_t IsCurveUsed() const { return curveFlag_; }
    // The four extras have no setter, so they keep their starting values: GetExtra3 answers 128
    // and the others 0.
    int32_t GetExtra1() const { return extra_[0]; }
    int32_t GetExtra2() const { return extra_[1]; }
    int32_t GetExtra3() const { return extra_[2]; }
    int32_t GetExtra4() const { return extra_[3]; }

    // Width and height are stored as passed, not worked out from the edges: left 1 and right 3 do
    // not make the width 2. The caller must keep them in agreement.
    void SetTaskGeometry(int task, float width, float height, float left, float right, float top, float bottom);
    // Not const because it also stores the frame it builds. The result is a copy, so a later
    // SetTaskGeometry does not alter it.
    TaskFrame GetTaskFrame(int task);
    void SetTaskMode(int task, uint8_t v) { taskMode_[task] = v; }
    uint8_t GetTaskMode(int task) const { return taskMode_[task]; }
    void SetTaskBitsPerPixel(int task, uint8_t v) { taskBits_[task] = v; }
    uint8_t GetTaskBitsPerPixel(int task) const { return taskBits_[task]; }
    void SetTaskXResolution(int task, uint16_t v) { taskXRes_[task] = v; }
    uint16_t GetTaskXResolution(int task) const { return taskXRes_[task]; }
    void SetTaskYResolution(int task, uint16_t v) { taskYRes_[task] = v; }
    uint16_t GetTaskYResolution(int task) const { return taskYRes_[task]; }
    // The plain value is the descreen setting and the second one below is the sharpen setting;
    // mixing them up compiles without complaint, as both are 32-bit integers.
    void SetTaskValue(int task, int32_t descreen) { taskDescreen_[task] = descreen; }
    int32_t GetTaskValue(int task) const { return taskDescreen_[task]; }
    void SetTaskValue2(int task, int32_t sharpen) { taskSharpen_[task] = sharpen; }
    int32_t GetTaskValue2(int task) const { return taskSharpen_[task]; }
    void SetTaskCurveUsed(int task, int32_t v) { taskCurve_[task] = v; }
    int32_t IsTaskCurveUsed(int task) const { return taskCurve_[task]; }
    void SetTaskAdjustUsed(int task, int32_t v) { taskAdjust_[task] = v; }
    int32_t IsTaskAdjustUsed(int task) const { return taskAdjust_[task]; }

    float GetTaskWidth(int task) const { return taskWidth_[task]; }
    float GetTaskHeight(int task) const { return taskHeight_[task]; }

private:
    using Tables = std::array<std::unique_ptr<CLookupTable>, kMaxTasks>;
    // Shared by the four table setters, which differ only in the array they pass.
    static void setTable(Tables& tables, const CLookupTable* table, int task);

    // These defaults serve the single-task settings only: a task whose mode, depth and resolution
    // were never set reads 0 for them, not 2, 8 and 75.
    uint8_t mode_ = 2;
    uint8_t bits_ = 8;
    uint16_t xRes_ = 75;
    uint16_t yRes_ = 75;
    Tables red_, green_, blue_, master_;
    float left_ = 0.0f, top_ = 0.0f, right_ = 8.5f, bottom_ = 11.69f;
    // All zero at the start, so a task has an empty frame until SetTaskGeometry is called.
    std::array<float, kMaxTasks> taskWidth_{}, taskHeight_{}, taskLeft_{}, taskTop_{}, taskRight_{}, taskBottom_{};
    std::array<TaskFrame, kMaxTasks> taskFrame_{};
    std::array<uint8_t, kMaxTasks> taskMode_{}, taskBits_{};
    std::array<uint16_t, kMaxTasks> taskXRes_{}, taskYRes_{};
    std::array<int32_t, kMaxTasks> taskDescreen_{}, taskSharpen_{};
    int32_t sharpen_ = 0;
    int32_t descreen_ = 0;
    int32_t tableFlag_ = 0;
    int32_t previewFlag_ = 0;
    int32_t curveFlag_ = 0;
    std::array<int32_t, 4> extra_{0, 0, 128, 0};
    std::array<int32_t, kMaxTasks> taskCurve_{}, taskAdjust_{};
};

}  // namespace k470::ds
