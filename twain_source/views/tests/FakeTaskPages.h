#pragma once
// The window's pages as the view tests see them: each showing of the task value, with the controls
// its mode asked for.

#include <vector>

#include "twain_source/views/ITaskPages.h"

namespace k470::ds::test {

struct FakeTaskPages : ITaskPages {
    std::vector<TaskShowState> shown;
    void ShowTask(const TaskShowState& s) override { shown.push_back(s); }
};

}  // namespace k470::ds::test
