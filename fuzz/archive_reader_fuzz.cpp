// The archive reader over arbitrary bytes: every field type and every string prefix form, until the
// archive refuses. Nothing may read past the data or allocate for a length the data cannot hold.
#include <cstddef>
#include <cstdint>

#include "common/archive/CArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the order of the reads.
    const uint8_t plan = data[0];
    k470::archive::CArchive ar(std::span<const uint8_t>(data + 1, size - 1));
    try {
        for (int step = 0; step < 64; ++step) {
            switch ((plan >> (step % 4 * 2) ^ step) % 7) {
                case 0: ar.ReadString(1 << 20); break;
                case 1: ar.ReadI32(); break;
                case 2: ar.ReadRect(); break;
                case 3: ar.ReadPoint(); break;
                case 4: ar.ReadF32(); break;
                case 5: ar.ReadU16(); break;
                default: ar.ReadString(300); break;
            }
        }
    } catch (const k470::archive::ArchiveError&) {}
    return 0;
}
