/*
 * Stores the one-touch presets as a fixed sequence of fields and reads them back, checking them
 * before use. Reader and writer must keep the same field order and widths, since the archive calls
 * here write no names or tags. A file that fails a check is replaced by the complete default set,
 * never by a mixture.
 */
#include "twain_source/engine/TaskPresetsFile.h"

#include "common/archive/CArchive.h"
#include "twain_source/engine/ScanChoices.h"

namespace k470::ds {

TaskPresets DefaultTaskPresets(bool basic) {
    const int colour = basic ? 2 : 3;
    TaskPresets t;
    t.defaultMode = colour;
    // Each row is mode, descreen, size, resolution index; the third is mode 0 on both kinds of
    // host.
    t.presets = {{{colour, 0, 0, 6}, {colour, 2, 0, 4}, {0, 0, 0, 4}, {colour, 0, 0, 1}, {colour, 0, 0, 4}}};
    return t;
}

TaskPresets ReadTaskPresets(const std::filesystem::path& file, bool basic) {
    const TaskPresets defaults = DefaultTaskPresets(basic);
    const archive::ArchiveFile f = archive::ReadArchiveFile(file, 4096);
    // A longer file passes, and the bytes after the last preset are not read.
    if (f.status != archive::ArchiveFile::Status::Ok || f.bytes.size() < kTaskPresetsFileBytes) return defaults;
    TaskPresets t;
    try {
        archive::CArchive ar(f.bytes);
        t.defaultMode = ar.ReadI32();
        for (auto& e : t.defaultExtras) e = ar.ReadI32();
        t.currentTask = ar.ReadI32();
        for (TaskPreset& s : t.presets) {
            s.mode = ar.ReadU8();
            s.descreen = ar.ReadU8();
            s.size = ar.ReadI32();
            s.resolutionIndex = ar.ReadI32();
        }
    } catch (const archive::ArchiveError&) {
        return defaults;
    }
    const int maxMode = 4;
    // A damaged file must not pick table entries that do not exist: any index out of range and the
    // whole file is set aside.
    if (t.defaultMode < 0 || t.defaultMode > maxMode || t.currentTask < 0 || t.currentTask > 4) return defaults;
    // Mode and descreen come from unsigned bytes, so only their upper bounds need a test.
    // DocumentSizeInches is called for its verdict on the size alone; w and h are dropped.
    for (TaskPreset& s : t.presets) {
        float w, h;
        if (s.mode > maxMode || s.descreen > 4 || !DocumentSizeInches(s.size, &w, &h) || s.resolutionIndex < 0 ||
            s.resolutionIndex > kCustomResolutionIndex)
            return defaults;
        // On a basic host mode 2 already means 24-bit colour, so a file saved with mode 3 keeps
        // its depth.
        if (basic && s.mode == 3) s.mode = 2;
    }
    if (basic && t.defaultMode == 3) t.defaultMode = 2;
    return t;
}

std::string WriteTaskPresets(const std::filesystem::path& file, const TaskPresets& t) {
    archive::CArchive ar;
    ar.WriteI32(t.defaultMode);
    for (int32_t e : t.defaultExtras) ar.WriteI32(e);
    ar.WriteI32(t.currentTask);
    for (const TaskPreset& s : t.presets) {
        // Mode and descreen must fit a byte: 256 would be read back as 0.
        ar.WriteU8(uint8_t(s.mode));
        ar.WriteU8(uint8_t(s.descreen));
        ar.WriteI32(s.size);
        ar.WriteI32(s.resolutionIndex);
    }
    return archive::WriteArchiveFile(file, ar.Data());
}

}  // namespace k470::ds
