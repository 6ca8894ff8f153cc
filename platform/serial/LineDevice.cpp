#include "platform/serial/LineDevice.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace k470::platform::serial {

std::string configuredFaxLine()
{
    const char* v = std::getenv("K470_FAX_LINE");
    return v && *v ? std::string(v) : std::string("sim");
}

std::vector<std::string> lineDeviceNames(const std::string& configured, const std::filesystem::path& devDir)
{
    static const char* const kinds[] = {"ttyS", "ttyUSB", "ttyACM"};
    // (kind, number, path): ttyS2 before ttyS10.
    std::vector<std::tuple<int, long, std::string>> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(devDir, ec)) {
        const std::string name = e.path().filename().string();
        for (int k = 0; k < 3; ++k) {
            const std::string prefix = kinds[k];
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            const std::string digits = name.substr(prefix.size());
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            found.emplace_back(k, std::strtol(digits.c_str(), nullptr, 10), e.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    if (!configured.empty())
        out.push_back(configured);
    for (const auto& f : found)
        if (std::get<2>(f) != configured)
            out.push_back(std::get<2>(f));
    return out;
}

}  // namespace k470::platform::serial
