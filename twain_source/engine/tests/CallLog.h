#pragma once
// The fake driver adapter's call log, one line per call.

#include <filesystem>
#include <fstream>
#include <string>

namespace k470::ds::test {

// The calls logged whose line starts with `prefix`.
inline int countCalls(const std::filesystem::path& log, const std::string& prefix) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

}  // namespace k470::ds::test
