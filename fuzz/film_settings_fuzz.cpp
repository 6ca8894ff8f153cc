// FilmSettings.dat's reader over arbitrary bytes: it never crashes, gives at most five cells with a
// current index the window can select, and a record it accepts writes back to bytes that read as
// the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "twain_source/ui/settings/FilmSettingsFile.h"

using namespace k470::ds::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const FilmSettingsContext ctx{data[0] & 1, (data[0] & 2) != 0};
    const FilmSettingsParse p = ParseFilmSettings(std::span(data + 1, size - 1), ctx);
    if (p.status != FilmSettingsParse::Status::Ok) return 0;
    const auto& r = p.record;
    if (r.cells.size() > size_t(kFilmCells) || r.current >= int(r.cells.size())) std::abort();
    const auto again = SerialiseFilmSettings(r);
    const FilmSettingsParse q = ParseFilmSettings(again, ctx);
    if (q.status != FilmSettingsParse::Status::Ok || q.defaulted != 0 || SerialiseFilmSettings(q.record) != again)
        std::abort();
    return 0;
}
