/*
 * Fills the per-task slots of a scan job: tone tables are copied in, so the job never depends on
 * the caller's, and frame edges are stored and handed back in another order.
 */
#include "twain_source/engine/CScanJob.h"

namespace k470::ds {

CScanJob::CScanJob() {
    // Every slot gets a table at once, so the getters have one to return before any is set.
    for (Tables* t : {&red_, &green_, &blue_, &master_})
        for (auto& table : *t) table = std::make_unique<CLookupTable>(8);
}

CScanJob::~CScanJob() = default;

void CScanJob::setTable(Tables& tables, const CLookupTable* table, int task) {
    // Null keeps the table already in the slot.
    if (!table) return;
    // A copy of the same depth: 256 bytes or 65,536 16-bit entries.
    tables[task] = std::make_unique<CLookupTable>(*table);
}

void CScanJob::SetTaskGeometry(int task, float width, float height, float left, float right, float top, float bottom) {
    taskWidth_[task] = width;
    taskHeight_[task] = height;
    taskLeft_[task] = left;
    taskRight_[task] = right;
    taskTop_[task] = top;
    taskBottom_[task] = bottom;
}

TaskFrame CScanJob::GetTaskFrame(int task) {
    taskFrame_[task] = {taskTop_[task], taskLeft_[task], taskRight_[task], taskBottom_[task]};
    return taskFrame_[task];
}

}  // namespace k470::ds
