/*
 * Reads and writes two small settings files as plain runs of values without names or tags, so each
 * reader must take the fields in exactly the order its writer puts them. A reader parses
 * everything, checks the ranges and then returns either all the file's values or all the defaults,
 * never a mixture. Writers check nothing and pass on the archive layer's error text.
 */
#include "twain_source/ui/WindowSettings.h"

#include "common/archive/CArchive.h"
#include "twain_source/engine/ScanJobBuilder.h"
#include "twain_source/ui/ResolutionModel.h"

namespace k470::ds {

namespace {
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }
}  // namespace

// The colour entry sits one place lower in the basic list, hence 2 instead of 3.
MainSettings DefaultMainSettings(bool basic) {
    MainSettings s;
    s.task.colourIndex = basic ? 2 : 3;
    s.task.autoLevel = 1;
    return s;
}

MainSettings ReadMainSettings(const std::filesystem::path& file, bool basic) {
    const MainSettings defaults = DefaultMainSettings(basic);
    const archive::ArchiveFile f = archive::ReadArchiveFile(file, 4096);
    if (f.status != archive::ArchiveFile::Status::Ok) return defaults;
    MainSettings s;
    TaskSettings& t = s.task;
    try {
        archive::CArchive ar(f.bytes);
        int32_t resIndex = 0;
        for (int* v : {&t.source, &t.colourIndex, &resIndex, &t.descreen, &t.sizeIndex, &t.autoLevel, &t.autoCrop,
                       &t.customDpi, &s.hostFlagAtWriting, &s.confirmFlag})
            *v = ar.ReadI32();
        // The list entry is read into a local first because the task does not take it as a plain
        // field; the conversion waits until all ten values have been read.
        SetResolutionIndex(t, resIndex);
    } catch (const archive::ArchiveError&) {
        return defaults;
    }
    // The film code takes source 1..4; the lists never hold more than five colour modes.
    const bool plausible = In(t.source, 0, 4) && In(t.colourIndex, 0, 4) && ResolutionIndexOf(t) >= 0 &&
                           In(t.descreen, 0, 3) && In(t.sizeIndex, 0, 2) && In(t.autoLevel, 0, 1) &&
                           In(t.autoCrop, 0, 1) && In(t.customDpi, kCustomResolutionMin, kCustomResolutionMax) &&
                           In(s.hostFlagAtWriting, 0, 1) && In(s.confirmFlag, 0, 1);
    // One value out of range discards the whole file: a descreen of 4 also loses a valid source
    // and size.
    return plausible ? s : defaults;
}

// hostFlagAtWriting must be set to 0 or 1 beforehand. Its initial -1 would be written as it is,
// and the next read would then refuse the file and return the defaults.
std::string WriteMainSettings(const std::filesystem::path& file, const MainSettings& s) {
    archive::CArchive ar;
    const TaskSettings& t = s.task;
    for (int v : {t.source, t.colourIndex, ResolutionIndexOf(t), t.descreen, t.sizeIndex, t.autoLevel, t.autoCrop,
                  t.customDpi, s.hostFlagAtWriting, s.confirmFlag})
        ar.WriteI32(v);
    return archive::WriteArchiveFile(file, ar.Data());
}

SimpleSettings ReadSimpleSettings(const std::filesystem::path& file) {
    const archive::ArchiveFile f = archive::ReadArchiveFile(file, 4096);
    if (f.status != archive::ArchiveFile::Status::Ok) return {};
    SimpleSettings s;
    try {
        archive::CArchive ar(f.bytes);
        s.simpleMode = ar.ReadI32();
        s.filmSource = ar.ReadI32();
        // The rectangle follows the two integers and completes the 24 bytes; a file ending early
        // throws and gives the defaults.
        s.frame = ar.ReadRect();
    } catch (const archive::ArchiveError&) {
        return {};
    }
    // The frame lies in the 266 x 364 preview; a frame pulled inside out is kept (dragging passes
    // through such states), one outside the preview is not.
    const ui::IRect n = s.frame.normalized();
    // The limits are inclusive, so the full default frame 0, 0, 266, 364 passes. Only the
    // normalised copy is tested: a frame of 200, 300, 50, 40 is checked as 50, 40, 200, 300 and
    // returned still inverted.
    const bool plausible = In(s.simpleMode, 0, 1) && In(s.filmSource, 0, 2) && n.left >= 0 && n.top >= 0 &&
                           n.right <= 266 && n.bottom <= 364;
    return plausible ? s : SimpleSettings{};
}

std::string WriteSimpleSettings(const std::filesystem::path& file, const SimpleSettings& s) {
    archive::CArchive ar;
    ar.WriteI32(s.simpleMode);
    ar.WriteI32(s.filmSource);
    ar.WriteRect(s.frame);
    return archive::WriteArchiveFile(file, ar.Data());
}

}  // namespace k470::ds
