#pragma once
// The processor levels a build of lane code (see LaneLevels.inc) is chosen from at run time.

#include <string>
#include <utility>
#include <vector>

namespace k470::image {

// The levels this machine runs, the widest first, each with its build of one lane function.
template <typename F>
std::vector<std::pair<std::string, F>> laneLevelsThisMachineRuns(F v4, F v3, F baseline) {
    std::vector<std::pair<std::string, F>> levels;
    if (__builtin_cpu_supports("x86-64-v4")) levels.emplace_back("x86-64-v4", v4);
    if (__builtin_cpu_supports("x86-64-v3")) levels.emplace_back("x86-64-v3", v3);
    levels.emplace_back("x86-64", baseline);
    return levels;
}

}  // namespace k470::image
