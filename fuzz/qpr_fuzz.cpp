// The scan settings reader over arbitrary bytes, with and without the header, for both host flags:
// it never crashes, and a record it accepts writes back to bytes that read as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "twain_source/ui/settings/QprFile.h"

using namespace k470::ds::settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the context, so one corpus reaches every form.
    const QprContext ctx{(data[0] & 1) == 0, (data[0] >> 1) & 1};
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    const QprParse p = ParseQpr(bytes, ctx);
    if (p.ok() != bool(p.record)) std::abort();
    if (!p.ok()) return 0;
    const auto again = SerialiseQpr(*p.record, ctx.header);
    const QprParse q = ParseQpr(again, ctx);
    if (!q.ok() || SerialiseQpr(*q.record, ctx.header) != again) std::abort();
    // What was read is what is written, up to the bytes after the last field.
    if (again.size() > bytes.size() || !std::equal(again.begin(), again.end(), bytes.begin())) std::abort();
    return 0;
}
