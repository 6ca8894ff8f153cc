// The main window's settings readers (MainSettings.dat, SimpleSettings.dat, Settings.dat) over
// arbitrary bytes: whatever a file holds, they answer plausible values or their defaults.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "twain_source/engine/TaskPresetsFile.h"
#include "twain_source/ui/WindowSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("settings", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const k470::ds::MainSettings m = k470::ds::ReadMainSettings(path, size % 2 == 1);
    const k470::ds::SimpleSettings s = k470::ds::ReadSimpleSettings(path);
    const k470::ds::TaskPresets t = k470::ds::ReadTaskPresets(path, size % 3 == 1);
    close(fd);
    // What the window goes on with is always within its lists.
    const int resolution = k470::ds::ResolutionIndexOf(m.task);
    if (m.task.colourIndex < 0 || m.task.colourIndex > 4 || m.task.sizeIndex < 0 || m.task.sizeIndex > 2 ||
        resolution < 0 || resolution > 10)
        std::abort();
    if (s.filmSource < 0 || s.filmSource > 2 || t.currentTask < 0 || t.currentTask > 4) std::abort();
    for (const auto& p : t.presets)
        if (p.resolutionIndex < 0 || p.resolutionIndex > 10 || p.size < 0 || p.size > 2) std::abort();
    return 0;
}
